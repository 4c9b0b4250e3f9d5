/*
 * Checks text message signing against verification by address. A fixture builds repeatable keys
 * and the address strings made from them; the tests sign with SignTextMessage and hand address,
 * signature and message to VerifyTextMessage, which answers with a single TextVerifyResult. No
 * public key is passed in: it is recovered from the signature and its hash compared with the one
 * in the address. The elliptic curve state is shared by the suite and must exist before a key is
 * used.
 */
#include <common/signmessage.h>

#include <chainprefixes.h>
#include <key.h>
#include <key_io.h>
#include <pubkey.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class SignMessageTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ECC_Start();
        s_verify = std::make_unique<ECCVerifyHandle>();
    }
    static void TearDownTestSuite()
    {
        // Teardown runs in reverse of setup. Left to static destruction, the handle would outlive
        // ECC_Stop.
        s_verify.reset();
        ECC_Stop();
    }
    static inline std::unique_ptr<ECCVerifyHandle> s_verify;

    // Equal bytes make the key the same on each run. The fill must give a valid secret: 32 bytes
    // of 0x00 (zero) or 0xff (above the curve order) would leave the key invalid.
    static CKey KeyFrom(unsigned char fill, bool compressed)
    {
        const std::vector<unsigned char> secret(32, fill);
        CKey key;
        key.Set(secret.begin(), secret.end(), compressed);
        return key;
    }
    static std::string AddressOf(AddressKind kind, const std::vector<unsigned char>& program,
                                 const CPubKey& blinding = CPubKey())
    {
        AddressData addr;
        addr.kind = kind;
        addr.program = program;
        addr.blinding_pubkey = blinding;
        return EncodeAddress(addr, SelectedChainPrefixes(), /*for_parent=*/false);
    }
    static std::string PKHashAddress(const CKey& key, const CPubKey& blinding = CPubKey())
    {
        // The hash covers the serialized public key, so the compressed and uncompressed forms of
        // one secret have different addresses.
        const CKeyHash id = key.GetPubKey().GetID();
        return AddressOf(AddressKind::PKHASH, {id.begin(), id.end()}, blinding);
    }
};

TEST_F(SignMessageTest, SignatureIsBase64OfTheRecoverableCompactForm)
{
    for (const bool compressed : {true, false}) {
        const CKey key = KeyFrom(0x11, compressed);
        std::string signature;
        ASSERT_TRUE(SignTextMessage(key, "hello", signature));
        // Starts as true so that the assertion below passes only if the decoder clears it.
        bool invalid = true;
        const std::vector<unsigned char> raw = ParseBase64Bytes(signature.c_str(), &invalid);
        ASSERT_FALSE(invalid);
        // One header byte and two 32-byte numbers. Stopping here on another size also keeps raw[0]
        // within bounds.
        ASSERT_EQ(raw.size(), 65u);
        // The header is 27 plus a recovery id of 0 to 3, plus 4 for a compressed key. A first byte
        // of 32 gives 5: compressed, recovery id 1.
        const int header = raw[0] - 27;
        EXPECT_GE(header, compressed ? 4 : 0);
        EXPECT_LE(header, compressed ? 7 : 3);

        CPubKey recovered;
        ASSERT_TRUE(recovered.RecoverCompact(TextMessageHash("hello"), raw));
        EXPECT_EQ(recovered, key.GetPubKey());
        EXPECT_EQ(VerifyTextMessage(PKHashAddress(key), signature, "hello"), TextVerifyResult::VERIFY_OK)
            << "compressed=" << compressed;
    }
}

TEST_F(SignMessageTest, AnInvalidKeyLeavesTheSignatureUntouched)
{
    // A non-empty start value shows a failed call that clears or overwrites the output.
    std::string signature = "unchanged";
    EXPECT_FALSE(SignTextMessage(CKey(), "hello", signature));
    EXPECT_EQ(signature, "unchanged");
}

TEST_F(SignMessageTest, VerificationChecksInOrder)
{
    const CKey key = KeyFrom(0x22, true);
    const CKey other = KeyFrom(0x33, true);
    const std::string message = "pay the bearer";
    std::string good, by_other;
    ASSERT_TRUE(SignTextMessage(key, message, good));
    // A sound signature of the same message, so that its row differs from the good one in the key
    // alone.
    ASSERT_TRUE(SignTextMessage(other, message, by_other));
    const std::string address = PKHashAddress(key);
    const std::string script_address = AddressOf(AddressKind::SCRIPTHASH, std::vector<unsigned char>(20, 0x44));
    const std::string witness_address =
        AddressOf(AddressKind::WITNESS_V0_KEYHASH, std::vector<unsigned char>(20, 0x55));
    // An empty string would be reported as a bad address, and the rows about address kinds would
    // then fail for a misleading reason.
    ASSERT_FALSE(script_address.empty());
    ASSERT_FALSE(witness_address.empty());
    // Valid base64 but one byte short of 65, so it passes decoding and stops at key recovery.
    const std::string sig64 = EncodeBase64(std::vector<unsigned char>(64, 0x01));

    struct Case {
        const char* what;
        std::string address;
        std::string signature;
        std::string message;
        TextVerifyResult expected;
    };
    // Rows follow the stages: address decoding, address kind, base64, key recovery, hash
    // comparison. The damaged address swaps its last character for 1, or for 2 if it already was
    // 1, so the text always changes. An empty signature counts as decodable and fails at recovery.
    const Case cases[] = {
        {"good", address, good, message, TextVerifyResult::VERIFY_OK},
        {"empty address", "", good, message, TextVerifyResult::VERIFY_BAD_ADDRESS},
        {"garbage address", "not an address", good, message, TextVerifyResult::VERIFY_BAD_ADDRESS},
        {"damaged address", address.substr(0, address.size() - 1) + (address.back() == '1' ? "2" : "1"), good, message,
         TextVerifyResult::VERIFY_BAD_ADDRESS},
        // The address kind is decided before the signature is looked at.
        {"script hash", script_address, "!!!", message, TextVerifyResult::VERIFY_ADDRESS_HAS_NO_KEY},
        {"witness key hash", witness_address, good, message, TextVerifyResult::VERIFY_ADDRESS_HAS_NO_KEY},
        {"null data", "null", good, message, TextVerifyResult::VERIFY_ADDRESS_HAS_NO_KEY},
        {"trailing garbage", address, good + "x", message, TextVerifyResult::VERIFY_MALFORMED_SIGNATURE},
        {"not base64", address, "@@@@", message, TextVerifyResult::VERIFY_MALFORMED_SIGNATURE},
        {"64 bytes", address, sig64, message, TextVerifyResult::VERIFY_KEY_NOT_RECOVERED},
        {"empty signature", address, "", message, TextVerifyResult::VERIFY_KEY_NOT_RECOVERED},
        {"other key", address, by_other, message, TextVerifyResult::VERIFY_NOT_SIGNED},
        {"other message", address, good, message + ".", TextVerifyResult::VERIFY_NOT_SIGNED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VerifyTextMessage(c.address, c.signature, c.message), c.expected) << c.what;
    }
}

TEST_F(SignMessageTest, TheBlindingKeyOfAConfidentialAddressPlaysNoPart)
{
    const CKey key = KeyFrom(0x66, true);
    const CPubKey blinding = KeyFrom(0x77, true).GetPubKey();
    const std::string confidential = PKHashAddress(key, blinding);
    // Without this difference the check below would merely repeat the plain address case.
    ASSERT_NE(confidential, PKHashAddress(key));
    std::string signature;
    // The empty message is signed and verified like any other.
    ASSERT_TRUE(SignTextMessage(key, "", signature));
    EXPECT_EQ(VerifyTextMessage(confidential, signature, ""), TextVerifyResult::VERIFY_OK);
}

} // namespace
