/*
 * Checks message hashing against a preimage assembled by hand and hashed with a local double
 * SHA-256, so the expected values never come from the function under test. Fixed texts for signing
 * outcomes and the sequence-number rule for replaceability follow. The tests share no state and
 * can run in any order.
 */
#include <util/message.h>
#include <util/rbf.h>

#include <crypto/sha256.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
uint256 DoubleSha256(const std::string& bytes)
{
    unsigned char first[32];
    CSHA256().Write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()).Finalize(first);
    uint256 out;
    CSHA256().Write(first, 32).Finalize(out.data());
    return out;
}
} // namespace

TEST(MessageTest, HashCoversTheMagicAndTheLengthPrefixedMessage)
{
    const std::string magic = "Rudezu Signed Message:\n";
    ASSERT_EQ(TEXT_MESSAGE_MAGIC, magic);
    // A single length byte is enough because the magic is 23 bytes long, under the 253 where
    // compact sizes grow.
    const std::string prefix = std::string(1, static_cast<char>(magic.size())) + magic;

    EXPECT_EQ(TextMessageHash(""), DoubleSha256(prefix + std::string(1, '\0')));
    EXPECT_EQ(TextMessageHash("hello"), DoubleSha256(prefix + "\x05hello"));
    // 253 bytes and more take the three-byte compact size.
    const std::string long_message(300, 'x');
    // 300 is 0x012c, so the marker fd is followed by 2c 01, low byte first.
    EXPECT_EQ(TextMessageHash(long_message), DoubleSha256(prefix + std::string("\xfd\x2c\x01", 3) + long_message));
    EXPECT_NE(TextMessageHash("a"), TextMessageHash("b"));
}

TEST(MessageTest, SigningOutcomeTexts)
{
    EXPECT_EQ(SigningOutcomeText(SigningOutcome::SIGNING_OK), "No error");
    EXPECT_EQ(SigningOutcomeText(SigningOutcome::SIGNING_NO_PRIVATE_KEY), "Private key not available");
    EXPECT_EQ(SigningOutcomeText(SigningOutcome::SIGN_FAILED), "Sign failed");
}

TEST(RbfTest, AnyInputAtOrBelowTheThresholdSignals)
{
    struct In {
        uint32_t nSequence;
    };
    struct Tx {
        std::vector<In> vin;
    };
    EXPECT_FALSE(SignalsReplaceability(Tx{}));
    // 0xfffffffe sits one above the threshold, 0xfffffffd.
    EXPECT_FALSE(SignalsReplaceability(Tx{{{0xffffffff}, {0xfffffffe}}}));
    EXPECT_TRUE(SignalsReplaceability(Tx{{{0xffffffff}, {0xfffffffd}}}));
    EXPECT_TRUE(SignalsReplaceability(Tx{{{0}}}));
}
