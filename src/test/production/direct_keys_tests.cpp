// The committee BLS key a staking key gives, and the public committee's
// seats and certificate for a set of member keys, on the generated
// proof-of-stake chain's registry.
#include <bls/bls.h>
#include <pos/block_challenge.h>
#include <pos/next_height_seed.h>
#include <pos/params.h>
#include <pos/sortition.h>
#include <pos/stake_registry.h>
#include <pos_producer_keys.h>
#include <util/strencodings.h>

#include <test/util/seed_keys.h>
#include <test/production/pos_node_fixture.h>
#include <test/util/chain/generated_pos_chain.h>

#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace {

// Gives secret bytes as text, so that a failed comparison prints readable hex. The span only views
// the bytes; a temporary argument lives until the call returns.
std::string Hex(const SecureByteVector& bytes) { return ToHexString(std::span<const uint8_t>(bytes.data(), bytes.size())); }

// Nothing is reported when the bytes are out of range: the key is then left invalid, so callers
// check IsValid() themselves. The flag sets how the public key is written and leaves the secret
// bytes as they are.
CKey KeyOf(const std::vector<unsigned char>& secret, bool compressed)
{
    CKey key;
    key.Set(secret.begin(), secret.end(), compressed);
    return key;
}

TEST(DirectKeysTest, CommitteeBlsSecretIsTheTaggedHashOfTheSecretBytes)
{
    std::vector<unsigned char> secret(32);
    std::iota(secret.begin(), secret.end(), 1); // 01 02 … 20
    // SHA-256("korvane/pos-bls/v1" || 01 02 … 20), computed outside the tree.
    const std::string expected = "34c7df3a5a6fa65705ccf9cf8da833c5d5243fc021bc603c4caa91aba9b4701f";

    const CKey compressed = KeyOf(secret, true);
    const CKey uncompressed = KeyOf(secret, false);
    ASSERT_TRUE(compressed.IsValid());
    ASSERT_TRUE(uncompressed.IsValid());
    EXPECT_EQ(Hex(DeriveCommitteeBlsSecret(compressed)), expected);
    EXPECT_EQ(Hex(DeriveCommitteeBlsSecret(uncompressed)), expected) << "only the 32 secret bytes are hashed";

    // A key above the group order is invalid: no secret, and so no BLS key.
    const CKey invalid = KeyOf(std::vector<unsigned char>(32, 0xff), true);
    ASSERT_FALSE(invalid.IsValid());
    // An empty secret passes through both BLS functions as an empty result, so a caller may chain
    // the calls and test only the last one.
    const SecureByteVector none = DeriveCommitteeBlsSecret(invalid);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(BlsPublicKeyFromSecret(none).empty());
    EXPECT_TRUE(BlsProvePossession(none).empty());
    // A key that was never set is the other way to be invalid and must give the same empty answer.
    EXPECT_TRUE(DeriveCommitteeBlsSecret(CKey()).empty());
}

// Ties three sources together for each staker: the secret derived from the staking key, the
// material the test chain holds, and the public key in the registry. If they drifted apart, shares
// signed with derived keys would not match the registered ones.
TEST(DirectKeysTest, TheTestChainRegistersTheBlsKeysTheNodeDerives)
{
    PosChainOptions options;
    options.height = 0;
    options.stakers = 4;
    PosTestChain chain(options);
    for (const PosStaker& staker : chain.Stakers()) {
        const SecureByteVector secret = DeriveCommitteeBlsSecret(staker.key);
        EXPECT_EQ(std::vector<unsigned char>(secret.begin(), secret.end()), staker.bls_material);
        EXPECT_EQ(BlsPublicKeyFromSecret(secret), GetStakeRegistry().GetBlsPubKey(staker.pubkey));
    }
}

/** A public committee with a dozen or more seat holders. */
class PublicSeatsTest : public ::testing::Test
{
protected:
    // Weights may be fewer than stakers, as with {4000} for 20 stakers below. The hardening height
    // is compared with the height of the certificate, which is 1 in these tests.
    static PosChainOptions Options(int hardening, std::vector<int64_t> weights = {}, int stakers = 12, int committee = 12)
    {
        PosChainOptions options;
        options.height = 0;
        options.stakers = stakers;
        options.committee_size = committee;
        options.hardening_height = hardening;
        options.weights = std::move(weights);
        return options;
    }
};

TEST_F(PublicSeatsTest, SeatsAndSignerFieldOfAMemberSet)
{
    // An uneven weight, so that from the hardening height on one holder
    // holds several seats.
    PosTestChain chain(Options(1, {4000}, 20, 16));
    const StakeRegistry& registry = GetStakeRegistry();
    // The seating follows from registry, seed and height together. All calls below must get the
    // same three, or the positions in seats.members would not be those of the bitfield.
    const uint256 seed = NextHeightSeed(chain.Tip());
    const int height = 1;
    const CommitteeSeats seats = ComputeCommitteeSeats(registry, seed, height);
    // The cases index holders up to position 9, so fewer than ten must stop the test here.
    ASSERT_GE(seats.members.size(), 10u);
    // If everyone held one seat, counting keys and counting seats would give the same number and
    // the checks could not tell them apart.
    ASSERT_GT(*std::max_element(seats.seats.begin(), seats.seats.end()), 1u) << "the weights should give someone several seats";
    const CPubKey stranger = SeedKey(777);

    struct Case {
        std::string name;
        std::vector<size_t> holders; // positions in seat order
        bool with_stranger;
        std::vector<unsigned char> field;
    };
    // Bit i stands for holder i, lowest bit first. Holders 0 and 3 give 0x01 + 0x08 = 0x09, and
    // holder 9 is bit 1 of the second byte, 0x02. The field ends at the last byte with a bit set,
    // so holder 0 alone takes one byte and no holder takes none.
    const std::vector<Case> cases{
        {"holders 0, 3 and 9", {0, 3, 9}, false, {0x09, 0x02}},
        {"holder 0 alone", {0}, false, {0x01}},
        {"holder 8 alone starts the second byte", {8}, false, {0x00, 0x01}},
        {"a key without a seat adds nothing", {3}, true, {0x08}},
        {"no member", {}, false, {}},
        {"a stranger alone", {}, true, {}},
    };
    for (const Case& c : cases) {
        // The set sorts by key and not by seat, so the functions have to find each member's
        // position again.
        std::set<CPubKey> members;
        int32_t expected_seats = 0;
        for (size_t i : c.holders) {
            members.insert(seats.members[i]);
            // A holder adds all of its seats here but only one bit to the field.
            expected_seats += int32_t(seats.seats[i]);
        }
        if (c.with_stranger) members.insert(stranger);
        EXPECT_EQ(CountHeldSeats(registry, seed, height, members), expected_seats) << c.name;
        const PublicCommitteeSigners signers = PublicCommitteeSignersOf(registry, seed, height, members);
        EXPECT_EQ(signers.bitfield, c.field) << c.name;
        EXPECT_EQ(signers.seats, expected_seats) << c.name;
    }
    std::set<CPubKey> everyone(seats.members.begin(), seats.members.end());
    EXPECT_EQ(CountHeldSeats(registry, seed, height, everyone), int32_t(seats.total_seats));
}

TEST_F(PublicSeatsTest, CertificateCarriesTheSeatCountFromTheHardeningHeight)
{
    // These signatures are filler. The certificate is built and parsed but not verified here, so
    // they only have to come back unchanged.
    const std::vector<unsigned char> leader_sig(71, 0x30), aggregate(96, 0xaa);
    struct Case {
        int hardening;
        bool counted;
    };
    // The chain's tip is the genesis block: the certificate is of height 1.
    for (const Case& c : std::vector<Case>{{1, true}, {2, false}, {0, false}}) {
        // Each case builds its own chain, because the hardening height is a chain option.
        PosTestChain chain(Options(c.hardening));
        const StakeRegistry& registry = GetStakeRegistry();
        const uint256 seed = NextHeightSeed(chain.Tip());
        const CommitteeSeats seats = ComputeCommitteeSeats(registry, seed, 1);
        const std::set<CPubKey> members{seats.members[0], seats.members[3], seats.members[9]};
        const CScript script = BuildPublicCommitteeCertificate(leader_sig, aggregate, registry, seed, 1, members);
        const std::optional<CommitteeCertificate> cert = ParseCommitteeCertificate(script);
        ASSERT_TRUE(cert) << "hardening " << c.hardening;
        EXPECT_EQ(cert->leader_signature, leader_sig);
        EXPECT_EQ(cert->aggregate_signature, aggregate);
        EXPECT_EQ(cert->signer_bitmap, (std::vector<unsigned char>{0x09, 0x02}));
        // -1 is what the parser gives for a certificate without a count. Hardening at 1 already
        // covers height 1, hardening at 2 starts one block too late, and 0 gives no count either.
        EXPECT_EQ(cert->seat_count, c.counted ? CountHeldSeats(registry, seed, 1, members) : -1) << "hardening " << c.hardening;
    }
}

} // namespace
