/*
 * Tests FileKeyDataProtector, which seals bytes with a key kept in a file. The first Protect
 * creates the key with mode 0600 and kKeySize bytes, and later calls reuse it. Each blob is 29
 * bytes longer than its clear data and differs between calls. Any changed byte, truncation or
 * foreign key makes Unprotect return EBADMSG without touching the output. Unprotect never creates
 * a key, and a malformed key file is left in place. An empty key path yields ENOENT. Separate
 * processes creating the key at the same moment end up sharing one key.
 */
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/FileKeyDataProtector.h"
#include "support/ChildProcesses.h"
#include "support/TemporaryFolder.h"

using tpn_test::TemporaryFolder;

namespace {

std::string bytesOf(const DataBlob& blob)
{
    // Copies exactly cbData bytes, so zero bytes inside the blob are kept.
    return std::string(reinterpret_cast<const char*>(blob.pbData.get()), blob.cbData);
}

const unsigned char* asBytes(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as binary; a missing file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

class FileKeyDataProtectorTest : public ::testing::Test {
protected:
    // The key sits in a subfolder that does not exist yet, so the first Protect must create it.
    std::string KeyPath() const { return _folder.File("Vizirivo Zivav/protection.key"); }

    TemporaryFolder _folder;
};

TEST_F(FileKeyDataProtectorTest, RoundTripCreatesAPrivateKeyOnce)
{
    FileKeyDataProtector protector(KeyPath());
    // Six bytes: four UTF-8 characters' bytes plus the zero byte.
    const std::string secret("p\xC3\xA4ss\0", 6);
    DataBlob first;
    DataBlob second;
    ASSERT_EQ(protector.Protect(asBytes(secret), secret.size(), first), 0);
    const std::string key = readFile(KeyPath());
    ASSERT_EQ(protector.Protect(asBytes(secret), secret.size(), second), 0);
    EXPECT_EQ(readFile(KeyPath()), key) << "the key is made once";
    EXPECT_EQ(key.size(), FileKeyDataProtector::kKeySize);
    struct stat info {};
    ASSERT_EQ(::stat(KeyPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // 6 clear bytes give a 35-byte blob.
    EXPECT_EQ(first.cbData, secret.size() + 29);
    EXPECT_NE(bytesOf(first), bytesOf(second)) << "every blob has its own nonce";
    for (const DataBlob* blob : {&first, &second}) {
        DataBlob clear;
        ASSERT_EQ(FileKeyDataProtector(KeyPath()).Unprotect(blob->pbData.get(), blob->cbData, clear), 0);
        EXPECT_EQ(bytesOf(clear), secret);
    }
}

TEST_F(FileKeyDataProtectorTest, EmptyClearDataRoundTrips)
{
    FileKeyDataProtector protector(KeyPath());
    DataBlob blob;
    ASSERT_EQ(protector.Protect(nullptr, 0, blob), 0);
    DataBlob clear;
    ASSERT_EQ(protector.Unprotect(blob.pbData.get(), blob.cbData, clear), 0);
    EXPECT_EQ(clear.cbData, 0u);
}

TEST_F(FileKeyDataProtectorTest, AnyChangedByteOrForeignKeyFails)
{
    FileKeyDataProtector protector(KeyPath());
    const std::string secret("secret", 7);
    DataBlob blob;
    ASSERT_EQ(protector.Protect(asBytes(secret), secret.size(), blob), 0);
    const std::string original = bytesOf(blob);
    // Flips the lowest bit of each byte in turn; every position must be rejected.
    for (size_t i = 0; i < original.size(); ++i) {
        std::string tampered = original;
        tampered[i] ^= 0x01;
        DataBlob clear;
        // A sentinel size, to show a failed Unprotect leaves the output as it was.
        clear.cbData = 99;
        EXPECT_EQ(protector.Unprotect(asBytes(tampered), tampered.size(), clear), EBADMSG) << "byte " << i;
        EXPECT_EQ(clear.cbData, 99u) << "output left alone";
    }
    DataBlob clear;
    // Truncated by one byte, cut to 10 bytes, or empty: all are rejected as EBADMSG.
    EXPECT_EQ(protector.Unprotect(asBytes(original), original.size() - 1, clear), EBADMSG);
    EXPECT_EQ(protector.Unprotect(asBytes(original), 10, clear), EBADMSG);
    EXPECT_EQ(protector.Unprotect(nullptr, 0, clear), EBADMSG);

    FileKeyDataProtector otherUser(_folder.File("other/protection.key"));
    DataBlob foreign;
    ASSERT_EQ(otherUser.Protect(asBytes(secret), secret.size(), foreign), 0);
    EXPECT_EQ(protector.Unprotect(foreign.pbData.get(), foreign.cbData, clear), EBADMSG);
}

TEST_F(FileKeyDataProtectorTest, UnprotectNeverCreatesAKeyAndABrokenKeyIsKept)
{
    FileKeyDataProtector protector(KeyPath());
    const std::string blob(40, '\x01');
    DataBlob clear;
    // With no key file, Unprotect reports ENOENT and does not create one.
    EXPECT_EQ(protector.Unprotect(asBytes(blob), blob.size(), clear), ENOENT);
    EXPECT_FALSE(std::filesystem::exists(KeyPath()));

    std::filesystem::create_directories(_folder.File("Vizirivo Zivav"));
    // A five-byte key is too short; Protect rejects it with EBADMSG and keeps the file unchanged.
    std::ofstream(KeyPath()) << "short";
    DataBlob out;
    EXPECT_EQ(protector.Protect(asBytes(blob), blob.size(), out), EBADMSG);
    EXPECT_EQ(readFile(KeyPath()), "short");
}

TEST_F(FileKeyDataProtectorTest, WithoutAKeyPathNothingIsProtected)
{
    // An empty path gives ENOENT and leaves the blob empty.
    FileKeyDataProtector protector("");
    DataBlob blob;
    EXPECT_EQ(protector.Protect(asBytes("x"), 1, blob), ENOENT);
    EXPECT_EQ(blob.cbData, 0u);
}

TEST_F(FileKeyDataProtectorTest, ProcessesCreatingTheKeyAtOnceShareIt)
{
    constexpr int kProcesses = 4;
    // Four child processes each protect their own text and save the blob. The parent then opens
    // all of them with one protector, which succeeds only if every child used the same key.
    ASSERT_TRUE(tpn_test::RunInChildProcesses(kProcesses, [this](int p) {
        const std::string text = "from " + std::to_string(p);
        DataBlob blob;
        if (FileKeyDataProtector(KeyPath()).Protect(asBytes(text), text.size(), blob) != 0)
            return 1;
        std::ofstream(_folder.File("blob" + std::to_string(p)), std::ios::binary) << bytesOf(blob);
        return 0;
    }));
    FileKeyDataProtector protector(KeyPath());
    for (int p = 0; p < kProcesses; ++p) {
        const std::string blob = readFile(_folder.File("blob" + std::to_string(p)));
        DataBlob clear;
        ASSERT_EQ(protector.Unprotect(asBytes(blob), blob.size(), clear), 0) << p;
        EXPECT_EQ(bytesOf(clear), "from " + std::to_string(p));
    }
}
