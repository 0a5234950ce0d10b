/*
 * Reads and writes the user's settings as UTF-16LE byte values in a PreferenceStore, with one
 * mutex held for each public call. Public getters and setters lock _mutex and go through
 * ReadString or WriteString. These convert the key path and name to UTF-8, turn the store's status
 * into logged failures, and convert between char16_t units and little-endian bytes. Path lists are
 * packed into one multi-string value and split back apart by splitPathList. The account password
 * passes through the DataProtector and is stored as lowercase hexadecimal text, which
 * GetEncryptedString decodes and unprotects before returning the clear text.
 */
#include "persistence/UserPreferences.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/TpnLog.h"
#include "platform/FileKeyDataProtector.h"
#include "platform/FilePreferenceStore.h"
#include "platform/HexDigit.h"
#include "platform/UserFolders.h"

namespace {

// Key path for every write, and for reads whose keyPath is nullptr.
constexpr const char16_t* kProductKey = u"SOFTWARE\\Vizirivo Zivav";
constexpr const char16_t* kArpAddress = u"ARP Address";
constexpr const char16_t* kNewSharedFolders = u"New Shared Folders";
constexpr const char16_t* kITunesMusicFolders = u"iTunes Music Folders";
constexpr const char16_t* kAccountSettings = u"Account Settings";
constexpr const char* kProtectionKeyFile = "/protection.key";

// An empty text is stored as this many zero bytes.
constexpr size_t kEmptyValueSize = 4;

// The store names keys and values in UTF-8, so every UTF-16 name passes through here before
// reaching it.
std::string toUtf8(const char16_t* text)
{
    return TpnUtf8String(TpnUtf16String(text)).ToStdString();
}

// The units of a stored value as UTF-16LE bytes.
std::vector<unsigned char> toBytes(const char16_t* units, size_t count)
{
    std::vector<unsigned char> bytes;
    // Each unit takes two bytes, low byte first: u'A' (0x0041) becomes 0x41, 0x00.
    bytes.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        bytes.push_back(static_cast<unsigned char>(units[i] & 0xff));
        bytes.push_back(static_cast<unsigned char>(units[i] >> 8));
    }
    return bytes;
}

// Needs bytes.size() >= 2 * count; ReadString passes size/2 - 1 units, so an odd trailing byte and
// the terminating zero unit are never read.
std::u16string toUnits(const std::vector<unsigned char>& bytes, size_t count)
{
    std::u16string units(count, u'\0');
    for (size_t i = 0; i < count; ++i)
        units[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return units;
}

// Two hexadecimal digits per byte; false on anything that is not a digit.
bool decodeHex(const char16_t* text, size_t length, std::vector<unsigned char>& bytes)
{
    // An odd final digit is ignored here; GetEncryptedString rejects odd lengths before calling.
    // For example "a1ff" gives {0xa1, 0xff}, and any character with a negative digit value stops
    // the decode.
    bytes.resize(length / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        int high = HexDigitValue(text[2 * i]);
        int low = HexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

// The paths of a list value: texts each ending in a zero unit, the list
// ending at an empty one; the walk never leaves the units read.
void splitPathList(const std::u16string& units, std::vector<TpnFilePath>& paths)
{
    paths.clear();
    size_t consumed = 0;
    // Worked case: the written list "a\0bc\0\0" reads back without its last zero unit as "a\0bc\0"
    // (5 units), giving "a", then "bc", after which consumed equals 5 and the loop ends. A final
    // text with no zero unit is still taken whole.
    while (consumed < units.size()) {
        const size_t end = units.find(u'\0', consumed);
        const size_t length = (end == std::u16string::npos ? units.size() : end) - consumed;
        // Two zero units in a row mark the end of the list, so nothing after them is read.
        if (length == 0)
            break;
        paths.emplace_back(units.substr(consumed, length));
        consumed += length + 1;
    }
}

} // namespace

UserPreferences::UserPreferences() : UserPreferences(UserConfigFolder())
{
}

// The key file is the folder plus "/protection.key". An empty folder gives an empty key path, for
// which LoadKey returns ENOENT and no key is ever created.
UserPreferences::UserPreferences(const std::string& folder)
    : UserPreferences(std::make_unique<FilePreferenceStore>(folder),
                      std::make_unique<FileKeyDataProtector>(folder.empty() ? folder : folder + kProtectionKeyFile))
{
}

UserPreferences::UserPreferences(std::unique_ptr<PreferenceStore> store, std::unique_ptr<DataProtector> protector)
    : _store(std::move(store)), _protector(std::move(protector))
{
}

bool UserPreferences::GetStringValue(const char16_t* keyPath, const char16_t* key, TpnUtf16String& value, int* count)
{
    // ReadString takes no lock itself, so the public wrappers hold _mutex around it and around any
    // conversion of its result.
    ScopedMutexLock lock(_mutex);
    return ReadString(keyPath, key, value, count);
}

bool UserPreferences::ReadString(const char16_t* keyPath, const char16_t* key, TpnUtf16String& value, int* count)
{
    TPN_ASSERT(key);
    if (!key)
        return false;
    // A null keyPath selects the product key; key is required.
    const std::string path = toUtf8(keyPath ? keyPath : kProductKey);
    const std::string name = toUtf8(key);
    PreferenceValue stored;
    PreferenceResult result = _store->ReadValue(path, name, stored);
    // Key-level failures and a missing value are logged as warnings, a failed read as an error;
    // each returns false and leaves value unchanged.
    switch (result.status) {
    case PreferenceStatus::KeyNotFound:
    case PreferenceStatus::KeyUnavailable:
        TPN_LOG(TPN_WARNING, "RegOpenKeyEx failed with error %ld for key %s", static_cast<long>(result.error),
                path.c_str());
        return false;
    case PreferenceStatus::ValueNotFound:
        TPN_LOG(TPN_WARNING, "RegQueryValueExW failed with error %ld for query <%s>", static_cast<long>(result.error),
                name.c_str());
        return false;
    case PreferenceStatus::ValueFailed:
        TPN_LOG(TPN_ERROR, "RegQueryValueExW failed with error %ld for query <%s>", static_cast<long>(result.error),
                name.c_str());
        return false;
    case PreferenceStatus::Ok:
        break;
    }
    // A value with no bytes is treated as missing and logged with error 0.
    if (stored.data.empty()) {
        TPN_LOG(TPN_WARNING, "RegQueryValueExW failed with error %ld for query <%s>", 0L, name.c_str());
        return false;
    }
    // The last unit is the terminating zero; a value too short to hold one reads as empty text.
    const size_t units = stored.data.size() / 2;
    // Stored "ab" plus its zero unit is 6 bytes, giving 3 units and 2 kept. A 1-byte value gives 0
    // units and an empty text. The four-zero-byte empty value gives 1 kept unit, a lone zero.
    const size_t kept = units > 0 ? units - 1 : 0;
    value = TpnUtf16String(toUnits(stored.data, kept));
    if (count)
        *count = static_cast<int>(kept);
    return true;
}

bool UserPreferences::SetStringValue(const char16_t* key, const TpnUtf16String& value, bool isMultiString, int count)
{
    ScopedMutexLock lock(_mutex);
    return WriteString(key, value, isMultiString, count);
}

bool UserPreferences::WriteString(const char16_t* key, const TpnUtf16String& value, bool isMultiString, int count)
{
    TPN_ASSERT(key && (!isMultiString || (isMultiString && count)));
    // A list write needs a nonzero count. The assert catches this in debug builds, while release
    // builds return false.
    if (!key || (isMultiString && !count))
        return false;
    const std::string name = toUtf8(key);
    PreferenceValue stored;
    stored.type = isMultiString ? PreferenceType::MultiString : PreferenceType::String;
    // An empty text is written as kEmptyValueSize zero bytes (two zero units) whatever
    // isMultiString says, so it reads back as an empty text and as an empty list.
    if (value.IsEmpty()) {
        stored.data.assign(kEmptyValueSize, 0);
    } else if (isMultiString) {
        // The units of the text and its terminating zero unit are all there is to take.
        if (count < 0 || count > value.UnitCount() + 1) {
            // count must lie in 0..UnitCount()+1; anything else is logged as EINVAL and nothing is
            // written.
            TPN_LOG(TPN_ERROR, "RegSetValueExW failed with error %ld for string <%s>", static_cast<long>(EINVAL),
                    name.c_str());
            return false;
        }
        stored.data = toBytes(value.c_str(), static_cast<size_t>(count));
    } else {
        // A plain text is cut at its first zero unit and written with exactly one terminating zero
        // unit.
        stored.data = toBytes(value.c_str(), std::char_traits<char16_t>::length(value.c_str()) + 1);
    }
    // Writes always target the product key; only reads accept another key path.
    const std::string path = toUtf8(kProductKey);
    PreferenceResult result = _store->WriteValue(path, name, stored);
    // A failure to open or create the key is reported apart from a failure to set the value.
    if (result.status == PreferenceStatus::KeyUnavailable || result.status == PreferenceStatus::KeyNotFound) {
        TPN_LOG(TPN_ERROR, "RegCreateKeyExW failed with error %ld for key %s", static_cast<long>(result.error),
                path.c_str());
        return false;
    }
    if (!result.Succeeded()) {
        TPN_LOG(TPN_ERROR, "RegSetValueExW failed with error %ld for string <%s>", static_cast<long>(result.error),
                name.c_str());
        return false;
    }
    return true;
}

bool UserPreferences::GetIntValue(const char16_t* key, int& value)
{
    ScopedMutexLock lock(_mutex);
    TpnUtf16String text;
    if (!ReadString(nullptr, key, text, nullptr))
        return false;
    // atoi yields 0 for text that is not a number, so such a value reads as 0 and still returns
    // true.
    value = std::atoi(TpnUtf8String(text).c_str());
    return true;
}

bool UserPreferences::SetIntValue(const char16_t* key, int value)
{
    ScopedMutexLock lock(_mutex);
    // Sixteen bytes hold the longest 32-bit int, "-2147483648", and its zero byte.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return WriteString(key, TpnUtf16String(TpnUtf8String(text)), false, 0);
}

bool UserPreferences::GetUtf8StringValue(const char16_t* key, TpnUtf8String& value)
{
    ScopedMutexLock lock(_mutex);
    TpnUtf16String text;
    if (!ReadString(nullptr, key, text, nullptr))
        return false;
    // The text ends at its first zero unit: an empty text is stored as two
    // zero units and must read back empty, not as one zero character.
    value = TpnUtf8String(TpnUtf16String(text.c_str()));
    return true;
}

bool UserPreferences::SetArpAddress(const TpnUtf8String& address)
{
    ScopedMutexLock lock(_mutex);
    return WriteString(kArpAddress, TpnUtf16String(address), false, 0);
}

bool UserPreferences::GetNewSharedFolders(std::vector<TpnFilePath>& folders)
{
    ScopedMutexLock lock(_mutex);
    TpnUtf16String text;
    int count = 0;
    // count excludes the terminating zero unit. The stored empty value reads as count 1 and a
    // one-character path "a\0\0" reads as count 2, so both return false with folders unchanged.
    if (!ReadString(nullptr, kNewSharedFolders, text, &count) || count < 3)
        return false;
    splitPathList(text.ToU16String(), folders);
    return true;
}

bool UserPreferences::GetPathListValue(const char16_t* key, std::vector<TpnFilePath>& paths)
{
    ScopedMutexLock lock(_mutex);
    // Cleared before reading, so a missing value leaves an empty list, unlike GetNewSharedFolders,
    // which leaves its output as it was.
    paths.clear();
    TpnUtf16String text;
    if (!ReadString(nullptr, key, text, nullptr))
        return false;
    splitPathList(text.ToU16String(), paths);
    return true;
}

bool UserPreferences::SetUtf8StringValue(const char16_t* key, const TpnUtf8String& value)
{
    ScopedMutexLock lock(_mutex);
    return WriteString(key, TpnUtf16String(value), false, 0);
}

bool UserPreferences::SetNewSharedFolders(const std::vector<TpnFilePath>& folders)
{
    ScopedMutexLock lock(_mutex);
    return WritePathList(kNewSharedFolders, folders);
}

bool UserPreferences::SetITunesMusicFolders(const std::vector<TpnFilePath>& folders)
{
    ScopedMutexLock lock(_mutex);
    return WritePathList(kITunesMusicFolders, folders);
}

bool UserPreferences::WritePathList(const char16_t* key, const std::vector<TpnFilePath>& paths)
{
    // Each path is followed by a zero unit, then one more closes the list: {"a", "bc"} becomes
    // "a\0bc\0\0", 6 units.
    std::u16string list;
    for (const TpnFilePath& path : paths) {
        list += path.ToU16String();
        list += u'\0';
    }
    list += u'\0';
    // The count passed includes the closing zero unit, so WriteString writes the whole list
    // despite its embedded zeros.
    return WriteString(key, TpnUtf16String(list), true, static_cast<int>(list.size()));
}

bool UserPreferences::GetEncryptedString(TpnUtf8String& value)
{
    ScopedMutexLock lock(_mutex);
    TpnUtf16String text;
    if (!ReadString(nullptr, kAccountSettings, text, nullptr)) {
        TPN_LOG(TPN_INFO, "Encrypted string not set in registry");
        value.Clear();
        return false;
    }
    // Length up to the first zero unit, so the stored empty value (one zero unit) gives 0.
    const size_t length = std::char_traits<char16_t>::length(text.c_str());
    // An empty value is a successful read of no password, matching how SetEncryptedString stores
    // the empty text.
    if (length == 0) {
        TPN_LOG(TPN_INFO, "Encrypted string empty in registry");
        value.Clear();
        return true;
    }
    // Kept only so that failures can log the stored text.
    const TpnUtf8String hexText(text);
    std::vector<unsigned char> blob;
    // An odd number of digits cannot form whole bytes.
    if (length % 2 != 0 || !decodeHex(text.c_str(), length, blob)) {
        TPN_LOG(TPN_ERROR, "Encrypted string is corrupted (%s)", hexText.c_str());
        return false;
    }
    DataBlob DataOut;
    // Fails when the blob was changed or the key cannot be loaded; value is then left as it was.
    int error = _protector->Unprotect(blob.data(), blob.size(), DataOut);
    if (error != 0) {
        TPN_LOG(TPN_ERROR, "Error decrypting %s. Error %d", hexText.c_str(), error);
        return false;
    }
    TPN_ASSERT(DataOut.cbData);
    // The writer protects the text with its zero byte; never look past the clear data.
    const char* clear = reinterpret_cast<const char*>(DataOut.pbData.get());
    // For clear bytes "pw\0", cbData is 3 and the length is 2.
    const size_t clearLength = DataOut.cbData ? strnlen(clear, DataOut.cbData) : 0;
    if (clearLength == 0)
        value.Clear();
    else
        value = TpnUtf8String(clear, static_cast<int>(clearLength));
    return true;
}

bool UserPreferences::SetEncryptedString(const TpnUtf8String& value)
{
    ScopedMutexLock lock(_mutex);
    // The empty text bypasses the protector, so clearing the password never creates a key file.
    if (value.IsEmpty())
        return WriteString(kAccountSettings, TpnUtf16String(), false, 0);
    // The zero byte is protected too: the reader finds the text's end in it.
    const auto* clear = reinterpret_cast<const unsigned char*>(value.c_str());
    DataBlob DataOut;
    const int error = _protector->Protect(clear, static_cast<size_t>(value.Length()) + 1, DataOut);
    if (error != 0) {
        TPN_LOG(TPN_ERROR, "Error encrypting password. Error %d", error);
        return false;
    }
    TPN_ASSERT(DataOut.cbData);
    // Each protected byte becomes two lowercase digits, high nibble first: 0xa1 becomes "a1". The
    // result is twice cbData units long.
    static const char16_t kDigits[] = u"0123456789abcdef";
    std::u16string hex;
    hex.reserve(DataOut.cbData * 2);
    for (size_t i = 0; i < DataOut.cbData; ++i) {
        hex += kDigits[DataOut.pbData[i] >> 4];
        hex += kDigits[DataOut.pbData[i] & 0x0f];
    }
    // Stored as an ordinary text value, which GetEncryptedString decodes with decodeHex.
    return WriteString(kAccountSettings, TpnUtf16String(hex), false, 0);
}
