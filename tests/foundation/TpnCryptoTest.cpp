/*
 * Tests TpnCrypto's Encrypt and Decrypt as AES-256-CBC with a zero IV: a known single-block
 * answer, the padded output size, round trips, and refusal of malformed padding and bad
 * parameters. The helpers wrap the raw calls and take ownership of each returned buffer with
 * unique_ptr<unsigned char[]>. encryptRawBlocks calls OpenSSL directly with padding off, so it can
 * forge ciphertexts whose decrypted last block carries chosen padding bytes.
 */
#include "foundation/TpnCrypto.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "support/LogCapture.h"

using tpn_test::LogCapture;

namespace {

using Bytes = std::vector<unsigned char>;

// Key bytes 0, 1, ..., 31, the key of the known-answer vector.
Bytes sequentialKey()
{
    Bytes key(32);
    for (int i = 0; i < 32; ++i)
        key[i] = static_cast<unsigned char>(i);
    return key;
}

Bytes encrypt(const Bytes& key, const Bytes& plain)
{
    unsigned char* out = nullptr;
    int length = 0;
    EXPECT_TRUE(TpnCrypto::Encrypt(&out, &length, key.data(), plain.data(), static_cast<int>(plain.size())));
    // The buffer from Encrypt is freed with delete[] when the function returns, after the vector
    // copy has been built.
    std::unique_ptr<unsigned char[]> owned(out);
    return Bytes(out, out + length);
}

// Whole blocks encrypted without any padding, to build ciphertexts whose
// decrypted padding is malformed.
Bytes encryptRawBlocks(const Bytes& key, const Bytes& blocks)
{
    const unsigned char iv[16] = {};
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key.data(), iv);
    // With padding off the input is encrypted exactly as given, so its last block can hold any
    // padding bytes the test wants.
    EVP_CIPHER_CTX_set_padding(context, 0);
    Bytes out(blocks.size());
    int length = 0;
    EVP_EncryptUpdate(context, out.data(), &length, blocks.data(), static_cast<int>(blocks.size()));
    EVP_CIPHER_CTX_free(context);
    return out;
}

bool decrypt(const Bytes& key, const Bytes& cipher, Bytes* plain)
{
    // A non-null marker, so the checks below prove that Decrypt resets out to null and length to 0
    // on failure.
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    int length = -1;
    bool ok = TpnCrypto::Decrypt(&length, key.data(), cipher.data(), static_cast<int>(cipher.size()), &out);
    std::unique_ptr<unsigned char[]> owned(out);
    if (!ok) {
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(length, 0);
        return false;
    }
    plain->assign(out, out + length);
    return true;
}

} // namespace

TEST(TpnCrypto, FirstBlockIsPlainAesOfTheFirstInputBlock)
{
    // AES-256 known answer: key 00..1f, plaintext 00112233..eeff.
    const Bytes plain = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                         0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    const Bytes expected = {0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf,
                            0xea, 0xfc, 0x49, 0x90, 0x4b, 0x49, 0x60, 0x89};
    Bytes cipher = encrypt(sequentialKey(), plain);
    // 16 input bytes give 32, because a whole block of padding is added.
    ASSERT_EQ(cipher.size(), 32u);
    // Under CBC the first ciphertext block is AES of the first input block XORed with the IV, so
    // matching the single-block answer means the IV is zero.
    EXPECT_EQ(Bytes(cipher.begin(), cipher.begin() + 16), expected);
    EXPECT_EQ(encrypt(sequentialKey(), plain), cipher) << "zero IV: equal inputs give equal outputs";
}

TEST(TpnCrypto, OutputSizeRuleAndRoundTrip)
{
    const Bytes key = sequentialKey();
    for (size_t n : {1u, 15u, 16u, 17u, 31u, 32u, 1000u}) {
        Bytes plain(n);
        for (size_t i = 0; i < n; ++i)
            plain[i] = static_cast<unsigned char>(i * 7 + 3);
        Bytes cipher = encrypt(key, plain);
        // There is always at least one padding byte: 15 gives 16, 16 gives 32, and 1000 gives
        // 1008.
        EXPECT_EQ(cipher.size(), 16 * (n / 16 + 1)) << n;
        Bytes back;
        ASSERT_TRUE(decrypt(key, cipher, &back)) << n;
        EXPECT_EQ(back, plain) << n;
    }
}

TEST(TpnCrypto, MalformedCiphertextsFailWithPadDecrypt)
{
    const Bytes key = sequentialKey();
    // Each block decrypts to a last byte that cannot be padding: 0, a value above the block size,
    // or 3 while the byte two places earlier says 2.
    Bytes withZeroPad(16, 'a');
    withZeroPad[15] = 0;
    Bytes withPadAbove16(16, 'a');
    withPadAbove16[15] = 17;
    Bytes withUnequalPad(16, 'a');
    withUnequalPad[13] = 2;
    withUnequalPad[14] = 3;
    withUnequalPad[15] = 3;
    // This block decrypts to a full block of padding, which would leave an empty plaintext, and
    // that is refused too.
    const Bytes lonePaddingBlock(16, 16);

    struct Case {
        const char* name;
        Bytes cipher;
    } cases[] = {
        {"20 bytes", Bytes(20, 0x42)},
        {"padding byte 0", encryptRawBlocks(key, withZeroPad)},
        {"padding byte 17", encryptRawBlocks(key, withPadAbove16)},
        {"unequal padding bytes", encryptRawBlocks(key, withUnequalPad)},
        {"lone padding block", encryptRawBlocks(key, lonePaddingBlock)},
    };
    // The 20-byte input is not a whole number of blocks, yet it fails with the same single
    // padDecrypt line as the forged cases.
    for (const auto& c : cases) {
        LogCapture capture;
        Bytes plain;
        EXPECT_FALSE(decrypt(key, c.cipher, &plain)) << c.name;
        EXPECT_EQ(capture.Messages(), std::vector<std::string>{"Error calling padDecrypt"}) << c.name;
    }
}

TEST(TpnCrypto, AnotherKeyNeverGivesThePlaintextBack)
{
    const Bytes plain(40, 'x');
    Bytes cipher = encrypt(sequentialKey(), plain);
    Bytes otherKey(32, 0x5a);
    Bytes back;
    // A wrong key can by chance leave padding that looks valid, so decryption may succeed; only
    // the plaintext has to differ.
    if (decrypt(otherKey, cipher, &back)) {
        EXPECT_NE(back, plain);
    }
}

TEST(TpnCrypto, InvalidParametersAreRefused)
{
    const Bytes key = sequentialKey();
    const unsigned char data[16] = {};
    unsigned char* out = nullptr;
    int length = 0;
    LogCapture capture;
    // Zero length, a null output slot and null input are each refused on both calls, with one log
    // line apiece, 6 in all, and out is never set.
    EXPECT_FALSE(TpnCrypto::Encrypt(&out, &length, key.data(), data, 0));
    EXPECT_FALSE(TpnCrypto::Encrypt(nullptr, &length, key.data(), data, 16));
    EXPECT_FALSE(TpnCrypto::Encrypt(&out, &length, key.data(), nullptr, 16));
    EXPECT_FALSE(TpnCrypto::Decrypt(&length, key.data(), data, 0, &out));
    EXPECT_FALSE(TpnCrypto::Decrypt(&length, key.data(), nullptr, 16, &out));
    EXPECT_FALSE(TpnCrypto::Decrypt(&length, key.data(), data, 16, nullptr));
    EXPECT_EQ(capture.Count("Invalid function parameters"), 6u);
    EXPECT_EQ(out, nullptr);
}
