/*
 * Tests how UserPreferences turns integers, texts, multi-string path lists and protected passwords
 * into UTF-16LE byte values under one fixed key, and how it reads them back. The fixture hands a
 * MemoryPreferenceStore to UserPreferences but keeps a raw pointer to it. Tests then plant raw
 * bytes with Store and StoreText, and inspect written values with Stored, without going through
 * the class under test. Passwords are protected by a FileKeyDataProtector whose key file lives in
 * a temporary folder. ProtectedHex builds hex text with a second protector on that same file.
 * LogCapture checks the messages and levels that each failure path logs.
 */
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "persistence/UserPreferences.h"
#include "platform/FileKeyDataProtector.h"
#include "platform/FilePreferenceStore.h"
#include "platform/MemoryPreferenceStore.h"
#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"

using namespace std::string_literals;
using tpn_test::LogCapture;
using tpn_test::ScopedUserHome;
using tpn_test::TemporaryFolder;

namespace {

// Every value is read from and written to under this key, and the store failure messages quote it.
const std::string kKey = "SOFTWARE\\Vizirivo Zivav";

// The UTF-16LE bytes of the units, as the store keeps them.
std::vector<unsigned char> utf16Bytes(const std::u16string& units)
{
    std::vector<unsigned char> bytes;
    for (char16_t unit : units) {
        // Low byte first: unit 0x00FC becomes 0xFC then 0x00.
        bytes.push_back(static_cast<unsigned char>(unit & 0xff));
        bytes.push_back(static_cast<unsigned char>(unit >> 8));
    }
    return bytes;
}

// Two hex digits per byte, in order. Bytes {0x0a, 0xff} give "0aff", or "0AFF" when upperCase is
// set.
std::string hexOf(const DataBlob& blob, bool upperCase)
{
    std::string hex;
    char pair[3];
    for (size_t i = 0; i < blob.cbData; ++i) {
        // The three-char buffer holds two digits plus the terminator; %.2x zero-pads single-digit
        // bytes.
        std::snprintf(pair, sizeof pair, upperCase ? "%.2X" : "%.2x", blob.pbData[i]);
        hex += pair;
    }
    return hex;
}

// A store whose every write fails in the given way.
class FailingStore : public PreferenceStore {
public:
    // Reads return the same result as writes, so one instance drives both the open-key path
    // (reads) and the create/set paths (writes).
    explicit FailingStore(PreferenceResult result) : _result(result) {}
    PreferenceResult ReadValue(const std::string&, const std::string&, PreferenceValue&) override { return _result; }
    PreferenceResult WriteValue(const std::string&, const std::string&, const PreferenceValue&) override
    {
        return _result;
    }

private:
    PreferenceResult _result;
};

} // namespace

class UserPreferencesTest : public ::testing::Test {
protected:
    // _store is taken before ownership moves and stays valid while _preferences lives. _folder is
    // declared first, so it exists when the key file path is built and is destroyed after
    // _preferences.
    UserPreferencesTest()
    {
        auto store = std::make_unique<MemoryPreferenceStore>();
        _store = store.get();
        _preferences = std::make_unique<UserPreferences>(
            std::move(store), std::make_unique<FileKeyDataProtector>(_folder.File("protection.key")));
    }

    void Store(const std::string& name, std::vector<unsigned char> bytes,
               PreferenceType type = PreferenceType::String)
    {
        // ASSERT_TRUE inside this void helper only returns from the helper; the calling test keeps
        // running.
        ASSERT_TRUE(_store->WriteValue(kKey, name, PreferenceValue{type, std::move(bytes)}).Succeeded());
    }
    void StoreText(const std::string& name, const std::u16string& text)
    {
        // Adds one zero unit the way written texts end: "ab" becomes 61 00 62 00 00 00.
        Store(name, utf16Bytes(text + u'\0'));
    }
    PreferenceValue Stored(const std::string& name)
    {
        PreferenceValue value;
        // On a failed read the default value is returned and the failure names the value.
        EXPECT_TRUE(_store->ReadValue(kKey, name, value).Succeeded()) << name;
        return value;
    }
    // Stores an ASCII text as "Account Settings".
    void StoreAccountSettings(const std::string& text)
    {
        // Each byte becomes one unit, so only ASCII text is written faithfully.
        StoreText("Account Settings", std::u16string(text.begin(), text.end()));
    }
    // The protected form of text as the desktop program stores it.
    std::string ProtectedHex(const std::string& clear, bool upperCase = false,
                             const std::string& keyFile = "protection.key")
    {
        DataBlob blob;
        // A protector on the fixture's key file shares its key, so the fixture can open the blob.
        // Another keyFile yields a blob under a different key.
        FileKeyDataProtector protector(_folder.File(keyFile));
        EXPECT_EQ(protector.Protect(reinterpret_cast<const unsigned char*>(clear.data()), clear.size(), blob), 0);
        return hexOf(blob, upperCase);
    }

    TemporaryFolder _folder;
    MemoryPreferenceStore* _store;
    std::unique_ptr<UserPreferences> _preferences;
};

TEST_F(UserPreferencesTest, IntegersAreDecimalTextReadWithAtoi)
{
    StoreText("HTTP Port", u"4689");
    // Non-numeric text still counts as found and reads as 0, as atoi gives.
    StoreText("NAT Category", u"abc");
    int value = 77;
    EXPECT_TRUE(_preferences->GetIntValue(u"HTTP Port", value));
    EXPECT_EQ(value, 4689);
    EXPECT_TRUE(_preferences->GetIntValue(u"NAT Category", value));
    EXPECT_EQ(value, 0);

    LogCapture capture;
    value = 77;
    // A missing value fails, leaves value untouched, and logs error 2 once at level 2.
    EXPECT_FALSE(_preferences->GetIntValue(u"Scan Status", value));
    EXPECT_EQ(value, 77);
    ASSERT_EQ(capture.Count("RegQueryValueExW failed with error 2 for query <Scan Status>"), 1u);
    EXPECT_EQ(capture.Records()[0].level, 2);

    ASSERT_TRUE(_preferences->SetIntValue(u"Scan Status", -5));
    // Integers are written as decimal text with its zero unit, not as binary numbers.
    EXPECT_EQ(Stored("Scan Status"), (PreferenceValue{PreferenceType::String, utf16Bytes(u"-5\0"s)}));
    EXPECT_TRUE(_preferences->GetIntValue(u"Scan Status", value));
    EXPECT_EQ(value, -5);
}

TEST_F(UserPreferencesTest, ReadingDropsTheLastUnitAndNeverGoesNegative)
{
    // Units are bytes/2, and count is units minus one, floored at 0. "ab\0" has 6 bytes, so 3
    // units and count 2. Four zero bytes give count 1 with one zero unit kept. Three bytes give 1
    // unit, so count 0, and the odd byte is ignored. Seven bytes give 3 units, so count 2 "ab".
    // One byte gives 0 units, still found with count 0. Only an empty value is not found, and then
    // count and text stay as they were.
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        bool found;
        int count;
        std::u16string text;
    } cases[] = {
        {"text", utf16Bytes(u"ab\0"s), true, 2, u"ab"},
        {"four zero bytes", {0, 0, 0, 0}, true, 1, u"\0"s},
        {"one unit", {'a', 0}, true, 0, u""},
        {"three bytes", {'a', 0, 0}, true, 0, u""},
        {"odd size", {'a', 0, 'b', 0, 0, 0, 7}, true, 2, u"ab"},
        {"one byte", {'a'}, true, 0, u""},
        {"no bytes", {}, false, -1, u"unchanged"},
    };
    for (const Case& c : cases) {
        Store(c.name, c.bytes);
        TpnUtf16String text(u"unchanged");
        int count = -1;
        TpnUtf16String key(TpnUtf8String(c.name));
        // A null subkey reads under kKey.
        EXPECT_EQ(_preferences->GetStringValue(nullptr, key.c_str(), text, &count), c.found) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
        EXPECT_EQ(text.ToU16String(), c.text) << c.name;
    }
}

TEST_F(UserPreferencesTest, MissingKeysAndTheWinampFolderAreNotFound)
{
    LogCapture capture;
    TpnUtf16String text;
    // An explicit subkey the store lacks fails to open, and that is logged once with error 2.
    EXPECT_FALSE(_preferences->GetStringValue(u"SOFTWARE\\Winamp", u"", text));
    EXPECT_EQ(capture.Count("RegOpenKeyEx failed with error 2 for key SOFTWARE\\Winamp"), 1u);
    // A null value name trips the assertion on key instead of reading.
    EXPECT_FALSE(_preferences->GetStringValue(nullptr, nullptr, text));
    EXPECT_TRUE(capture.Has(LogCapture::Assertion("key")));
}

TEST_F(UserPreferencesTest, WritingTextsFollowsTheByteRules)
{
    ASSERT_TRUE(_preferences->SetStringValue(u"Empty", TpnUtf16String()));
    // An empty text is written as two zero units (4 bytes), yet reads back as empty.
    EXPECT_EQ(Stored("Empty"), (PreferenceValue{PreferenceType::String, {0, 0, 0, 0}}));
    TpnUtf8String readBack("x");
    ASSERT_TRUE(_preferences->GetUtf8StringValue(u"Empty", readBack));
    EXPECT_EQ(readBack.ToStdString(), std::string());
    ASSERT_TRUE(_preferences->SetStringValue(u"Cut", TpnUtf16String(u"ab\0cd"s)));
    // Plain text stops at its first zero unit and keeps just that one terminator.
    EXPECT_EQ(Stored("Cut").data, utf16Bytes(u"ab\0"s));
    ASSERT_TRUE(_preferences->SetStringValue(u"List", TpnUtf16String(u"ab\0cd\0\0"s), true, 7));
    // A multi-string writes exactly count units and is typed MultiString.
    EXPECT_EQ(Stored("List"), (PreferenceValue{PreferenceType::MultiString, utf16Bytes(u"ab\0cd\0\0"s)}));
    ASSERT_TRUE(_preferences->SetArpAddress(TpnUtf8String("00:1a:2b")));
    EXPECT_EQ(Stored("ARP Address").data, utf16Bytes(u"00:1a:2b\0"s));

    LogCapture capture;
    // A zero count for a multi-string and a null name fail the same assertion, which is why it is
    // counted twice.
    EXPECT_FALSE(_preferences->SetStringValue(u"List", TpnUtf16String(u"x"), true, 0));
    EXPECT_FALSE(_preferences->SetStringValue(nullptr, TpnUtf16String(u"x")));
    EXPECT_EQ(capture.Count(LogCapture::Assertion("key && (!isMultiString || (isMultiString && count))")), 2u);
    // A count larger than the one-unit text fails, and the earlier list stays stored.
    EXPECT_FALSE(_preferences->SetStringValue(u"List", TpnUtf16String(u"x"), true, 5)) << "count beyond the text";
    EXPECT_EQ(Stored("List").data, utf16Bytes(u"ab\0cd\0\0"s));
}

TEST_F(UserPreferencesTest, StoreFailuresAreLoggedWithTheirTexts)
{
    LogCapture capture;
    // No protector is needed for these paths. KeyUnavailable with EACCES (13) is logged as a
    // key-create failure on write and a key-open failure on read.
    UserPreferences noKey(std::make_unique<FailingStore>(PreferenceResult{PreferenceStatus::KeyUnavailable, EACCES}),
                          nullptr);
    EXPECT_FALSE(noKey.SetIntValue(u"HTTP Port", 1));
    EXPECT_EQ(capture.Count("RegCreateKeyExW failed with error 13 for key SOFTWARE\\Vizirivo Zivav"), 1u);
    TpnUtf16String text;
    EXPECT_FALSE(noKey.GetStringValue(nullptr, u"HTTP Port", text));
    EXPECT_EQ(capture.Count("RegOpenKeyEx failed with error 13 for key SOFTWARE\\Vizirivo Zivav"), 1u);

    UserPreferences full(std::make_unique<FailingStore>(PreferenceResult{PreferenceStatus::ValueFailed, ENOSPC}),
                         nullptr);
    // ValueFailed with ENOSPC (28) is logged against the value name.
    EXPECT_FALSE(full.SetIntValue(u"HTTP Port", 1));
    EXPECT_EQ(capture.Count("RegSetValueExW failed with error 28 for string <HTTP Port>"), 1u);
    // Open failures are logged at level 2 and every other store failure at level 3.
    for (const auto& record : capture.Records())
        EXPECT_EQ(record.level, record.message.rfind("RegOpenKeyEx", 0) == 0 ? 2 : 3) << record.message;
}

TEST_F(UserPreferencesTest, MusicFolderListsAreMultiStrings)
{
    // Each path keeps its zero unit and one more ends the list: 4+1+4+1+1 = 11 units, 22 bytes.
    ASSERT_TRUE(_preferences->SetITunesMusicFolders({TpnFilePath(u"C:\\A"), TpnFilePath(u"D:\\B")}));
    const PreferenceValue stored = Stored("iTunes Music Folders");
    EXPECT_EQ(stored.type, PreferenceType::MultiString);
    EXPECT_EQ(stored.data, utf16Bytes(u"C:\\A\0D:\\B\0\0"s));
    EXPECT_EQ(stored.data.size(), 11u * 2);

    // An empty list writes a single zero unit, 2 bytes.
    ASSERT_TRUE(_preferences->SetITunesMusicFolders({}));
    EXPECT_EQ(Stored("iTunes Music Folders").data, utf16Bytes(u"\0"s));
}

TEST_F(UserPreferencesTest, NewSharedFoldersAreReadInOrder)
{
    std::vector<TpnFilePath> folders{TpnFilePath(u"/keep")};
    // A missing value fails and keeps the caller's list.
    EXPECT_FALSE(_preferences->GetNewSharedFolders(folders));
    Store("New Shared Folders", utf16Bytes(u"a\0"s), PreferenceType::MultiString); // two characters
    // Two units hold no path after the last unit is dropped, so this fails and the list is again
    // kept.
    EXPECT_FALSE(_preferences->GetNewSharedFolders(folders));
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].ToU16String(), u"/keep");

    // A valid list replaces the old contents in stored order, with non-ASCII units preserved.
    Store("New Shared Folders", utf16Bytes(u"/music/one\0/m\u00FCsic/two\0\0"s), PreferenceType::MultiString);
    ASSERT_TRUE(_preferences->GetNewSharedFolders(folders));
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].ToU16String(), u"/music/one");
    EXPECT_EQ(folders[1].ToU16String(), u"/m\u00FCsic/two");

    // A list that lost its terminators ends at the stored data.
    Store("New Shared Folders", utf16Bytes(u"/abc\0/def"s), PreferenceType::MultiString);
    // The last unit is dropped as for texts: 9 units leave "/abc\0/de", so the final 'f' is lost.
    ASSERT_TRUE(_preferences->GetNewSharedFolders(folders));
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[1].ToU16String(), u"/de");
}

TEST_F(UserPreferencesTest, EncryptedStringRoundTripsInEitherCase)
{
    for (bool upperCase : {false, true}) {
        // Five UTF-8 bytes plus the zero byte. Hex in both cases must decode to the same clear
        // text.
        StoreAccountSettings(ProtectedHex(std::string("p\xC3\xA4ss", 5) + '\0', upperCase));
        TpnUtf8String password;
        ASSERT_TRUE(_preferences->GetEncryptedString(password)) << upperCase;
        EXPECT_EQ(password.ToStdString(), "p\xC3\xA4ss");
    }
}

TEST_F(UserPreferencesTest, EncryptedStringEdgeCases)
{
    LogCapture capture;
    TpnUtf8String password("old");
    // A missing value fails, clears the password, and logs at level 1.
    EXPECT_FALSE(_preferences->GetEncryptedString(password));
    EXPECT_TRUE(password.IsEmpty());
    EXPECT_TRUE(capture.Has("Encrypted string not set in registry"));

    Store("Account Settings", {0, 0, 0, 0}); // what an empty text is written as
    password = TpnUtf8String("old");
    // Four zero bytes read as an empty text, which succeeds with an empty password.
    EXPECT_TRUE(_preferences->GetEncryptedString(password));
    EXPECT_TRUE(password.IsEmpty());
    EXPECT_TRUE(capture.Has("Encrypted string empty in registry"));

    const std::string blobHex = ProtectedHex(std::string("secret") + '\0');
    struct Corrupt {
        std::u16string text;
        std::string logged;
    } corrupt[] = {
        {u"abc", "Encrypted string is corrupted (abc)"},
        {u"zz00", "Encrypted string is corrupted (zz00)"},
        {u"0x12", "Encrypted string is corrupted (0x12)"},
        {u"\u0130\u0130", "Encrypted string is corrupted (\xC4\xB0\xC4\xB0)"},
    };
    for (const Corrupt& c : corrupt) {
        StoreText("Account Settings", c.text);
        password = TpnUtf8String("old");
        EXPECT_FALSE(_preferences->GetEncryptedString(password));
        EXPECT_EQ(password.ToStdString(), "old");
        EXPECT_EQ(capture.Count(c.logged), 1u) << c.logged;
    }

    std::string tampered = blobHex;
    // The 7-byte clear protects to 36 bytes, so 72 hex digits. Digit 30 lies inside the blob, and
    // changing it makes unprotect fail with EBADMSG.
    tampered[30] = tampered[30] == '0' ? '1' : '0';
    StoreAccountSettings(tampered);
    EXPECT_FALSE(_preferences->GetEncryptedString(password));
    EXPECT_EQ(password.ToStdString(), "old");
    EXPECT_EQ(capture.Count("Error decrypting " + tampered + ". Error " + std::to_string(EBADMSG)), 1u);

    // Protected for another user: another key.
    const std::string foreignHex = ProtectedHex(std::string("x") + '\0', false, "other.key");
    StoreAccountSettings(foreignHex);
    EXPECT_FALSE(_preferences->GetEncryptedString(password));
    EXPECT_EQ(password.ToStdString(), "old");
    EXPECT_EQ(capture.Count("Error decrypting " + foreignHex + ". Error " + std::to_string(EBADMSG)), 1u);
    // Corruption and decrypt errors are logged at level 3. The not-set and empty notes are logged
    // at level 1.
    for (const auto& record : capture.Records()) {
        if (record.message.rfind("Encrypted string is", 0) == 0 || record.message.rfind("Error decrypting", 0) == 0) {
            EXPECT_EQ(record.level, 3) << record.message;
        } else if (record.message.rfind("Encrypted string", 0) == 0) {
            EXPECT_EQ(record.level, 1) << record.message;
        }
    }
}

TEST_F(UserPreferencesTest, DecryptedDataIsBoundedAndChecked)
{
    struct Case {
        std::string clear;
        std::string expected;
        int error;
        bool assertion;
    } cases[] = {
        {std::string("abc"), "abc", 0, false},                 // no zero byte at all
        {std::string("ab\0cd", 5), "ab", 0, false},           // stops at the first zero
        {std::string("\xC3(", 2) + '\0', "", -1, false},      // invalid UTF-8
        {std::string(), "", 0, true},                         // nothing protected
    };
    for (const Case& c : cases) {
        // A capture per case, so each assertion check sees only its own case.
        LogCapture capture;
        StoreAccountSettings(ProtectedHex(c.clear));
        TpnUtf8String password("old");
        EXPECT_TRUE(_preferences->GetEncryptedString(password));
        EXPECT_EQ(password.ToStdString(), c.expected);
        EXPECT_EQ(password.GetErrorCode(), c.error);
        EXPECT_EQ(capture.Has(LogCapture::Assertion("DataOut.cbData")), c.assertion);
    }
}

TEST(UserPreferencesFiles, BothProgramsShareTheFileUnderTheConfigHome)
{
    TemporaryFolder folder;
    ScopedUserHome home(folder);
    // Both default-constructed objects use the same file under the overridden home, so a write by
    // either is seen by the other.
    UserPreferences peer;
    UserPreferences desktop;
    ASSERT_TRUE(desktop.SetStringValue(u"Account Name", TpnUtf16String(u"m\u00E9lanie")));
    TpnUtf8String name;
    ASSERT_TRUE(peer.GetUtf8StringValue(u"Account Name", name));
    EXPECT_EQ(name.ToStdString(), "m\xC3\xA9lanie");
    ASSERT_TRUE(peer.SetIntValue(u"HTTP Port", 50123));
    int port = 0;
    ASSERT_TRUE(desktop.GetIntValue(u"HTTP Port", port));
    EXPECT_EQ(port, 50123);

    EXPECT_TRUE(std::filesystem::exists(home.ConfigHome() + "/Vizirivo Zivav/preferences"));
    // The file is placed under the config home and nothing is created directly in the home folder.
    EXPECT_TRUE(std::filesystem::is_empty(home.Home()));
}

TEST_F(UserPreferencesTest, TextsAndPathListsOfTheDesktopProgram)
{
    ASSERT_TRUE(_preferences->SetUtf8StringValue(u"Peer Location", TpnUtf8String("K\xC3\xBC" "che")));
    // UTF-8 input is stored as UTF-16 units: ü becomes the single unit 0x00FC.
    EXPECT_EQ(Stored("Peer Location").data, utf16Bytes(u"K\u00FCche\0"s));
    TpnUtf8String location;
    ASSERT_TRUE(_preferences->GetUtf8StringValue(u"Peer Location", location));
    EXPECT_EQ(location.ToStdString(), "K\xC3\xBC" "che");

    std::vector<TpnFilePath> paths{TpnFilePath(u"/stale")};
    // Unlike GetNewSharedFolders, a missing value clears the caller's list.
    EXPECT_FALSE(_preferences->GetPathListValue(u"New Shared Folders", paths));
    EXPECT_TRUE(paths.empty());

    ASSERT_TRUE(_preferences->SetNewSharedFolders({TpnFilePath(u"/music/a"), TpnFilePath(u"/m\u00FCsic/b")}));
    EXPECT_EQ(Stored("New Shared Folders").type, PreferenceType::MultiString);
    EXPECT_EQ(Stored("New Shared Folders").data, utf16Bytes(u"/music/a\0/m\u00FCsic/b\0\0"s));
    ASSERT_TRUE(_preferences->GetPathListValue(u"New Shared Folders", paths));
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[1].ToU16String(), u"/m\u00FCsic/b");

    // The first set-up page clears the list: an empty list reads back as present and empty.
    ASSERT_TRUE(_preferences->SetNewSharedFolders({}));
    EXPECT_EQ(Stored("New Shared Folders").data, utf16Bytes(u"\0"s));
    ASSERT_TRUE(_preferences->GetPathListValue(u"New Shared Folders", paths));
    EXPECT_TRUE(paths.empty());
}

TEST_F(UserPreferencesTest, EncryptedStringIsStoredAsLowercaseHexAndReadBack)
{
    const std::string clear = "p\xC3\xA4ssw0rd";
    ASSERT_TRUE(_preferences->SetEncryptedString(TpnUtf8String(clear)));
    TpnUtf16String stored;
    ASSERT_TRUE(_preferences->GetStringValue(nullptr, u"Account Settings", stored));
    const std::u16string hex = stored.ToU16String();
    // Only lowercase hex digits, two per blob byte.
    EXPECT_EQ(hex.find_first_not_of(u"0123456789abcdef"), std::u16string::npos);
    ASSERT_EQ(hex.size() % 2, 0u);
    // Twice the protected blob's length: the blob opens to the text and its zero byte.
    std::vector<unsigned char> blob;
    for (size_t i = 0; i < hex.size(); i += 2)
        blob.push_back(static_cast<unsigned char>(std::stoi(std::string(hex.begin() + i, hex.begin() + i + 2), nullptr, 16)));
    DataBlob opened;
    ASSERT_EQ(FileKeyDataProtector(_folder.File("protection.key")).Unprotect(blob.data(), blob.size(), opened), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(opened.pbData.get()), opened.cbData), clear + '\0');

    TpnUtf8String password;
    ASSERT_TRUE(_preferences->GetEncryptedString(password));
    EXPECT_EQ(password.ToStdString(), clear);

    // The empty text removes the password.
    ASSERT_TRUE(_preferences->SetEncryptedString(TpnUtf8String("")));
    // Same bytes as any empty text, so GetEncryptedString then succeeds with an empty password.
    EXPECT_EQ(Stored("Account Settings").data, std::vector<unsigned char>(4, 0));
    ASSERT_TRUE(_preferences->GetEncryptedString(password));
    EXPECT_TRUE(password.IsEmpty());
}
