// The per-user settings both programs share: typed readers and writers over
// the preference store, and the protected account password.
//
// Every value is kept as UTF-16 text with its terminating zero unit (a list
// as texts each ending in a zero unit, then one more zero unit); integers as
// their decimal text. Readers do not look at the stored type. One mutex is
// held for the whole of each operation, so the store sees one access at a
// time from this process; the other program writes the same values from its
// own process, and readers get whatever is stored at that moment.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/Mutex.h"
#include "foundation/TpnFilePath.h"
#include "foundation/TpnString.h"
#include "platform/DataProtector.h"
#include "platform/PreferenceStore.h"

class UserPreferences {
public:
    // The user's own store and protection key, in the user's configuration folder.
    UserPreferences();
    UserPreferences(std::unique_ptr<PreferenceStore> store, std::unique_ptr<DataProtector> protector);
    UserPreferences(const UserPreferences&) = delete;
    UserPreferences& operator=(const UserPreferences&) = delete;

    // Reads a value of keyPath (nullptr: the product key) as text without its
    // terminating zero unit; count, when given, receives its unit count.
    bool GetStringValue(const char16_t* keyPath, const char16_t* key, TpnUtf16String& value, int* count = nullptr);
    // Writes a value of the product key: a text up to its first zero unit,
    // or with isMultiString exactly count units of value (a list).
    bool SetStringValue(const char16_t* key, const TpnUtf16String& value, bool isMultiString = false, int count = 0);
    // Missing values return false and leave the output as it was.
    bool GetIntValue(const char16_t* key, int& value);
    bool SetIntValue(const char16_t* key, int value);
    bool GetUtf8StringValue(const char16_t* key, TpnUtf8String& value);
    // Writes the UTF-8 text as a text value of the product key.
    bool SetUtf8StringValue(const char16_t* key, const TpnUtf8String& value);
    bool SetArpAddress(const TpnUtf8String& address);
    bool GetNewSharedFolders(std::vector<TpnFilePath>& folders);
    // A list value's paths in stored order; false and an empty list when missing.
    bool GetPathListValue(const char16_t* key, std::vector<TpnFilePath>& paths);
    // Writes the list (an empty one as an empty list).
    bool SetNewSharedFolders(const std::vector<TpnFilePath>& folders);
    bool SetITunesMusicFolders(const std::vector<TpnFilePath>& folders);
    // The clear text of the protected "Account Settings" value.
    bool GetEncryptedString(TpnUtf8String& value);
    // Stores value protected for this user as "Account Settings" (lowercase
    // hexadecimal text of the protected bytes); the empty text is stored as
    // it is, which removes the password.
    bool SetEncryptedString(const TpnUtf8String& value);

private:
    // The store and key in `folder`; an empty folder stores and protects nothing.
    explicit UserPreferences(const std::string& folder);

    // The operations below run with _mutex held.
    bool ReadString(const char16_t* keyPath, const char16_t* key, TpnUtf16String& value, int* count);
    bool WriteString(const char16_t* key, const TpnUtf16String& value, bool isMultiString, int count);
    bool WritePathList(const char16_t* key, const std::vector<TpnFilePath>& paths);

    Mutex _mutex;
    std::unique_ptr<PreferenceStore> _store;
    std::unique_ptr<DataProtector> _protector;
};
