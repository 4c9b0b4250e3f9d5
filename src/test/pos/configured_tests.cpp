// -staker specs, the static checkpoint table and the genesis stakes.
#include <bls/bls.h>
#include <pos/configured.h>
#include <pos/stake_registry.h>
#include <pos/staking_script.h>
#include <primitives/block.h>
#include <util/strencodings.h>

#include <test/pos/pos_test_util.h>
#include <test/primitives/robustness.h>

#include <gtest/gtest.h>

using namespace pos_test;

namespace {

// Works on the process-wide registry through a reference, with one staker key and one BLS key pair
// in the hex form that specs use. The secret has to stay declared above the BLS key and the proof,
// because members are initialised in declaration order and both are derived from it.
class ConfiguredTest : public PosTest
{
protected:
    StakeRegistry& m_reg = GetStakeRegistry();
    const std::string m_key = ToHexString(std::span<const uint8_t>(TestKey(1).begin(), 33));
    const std::vector<unsigned char> m_secret = std::vector<unsigned char>(32, 0x17);
    const std::string m_bls = ToHexString(BlsPublicKeyFromSecret(m_secret));
    const std::string m_pop = ToHexString(BlsProvePossession(m_secret));
};

TEST_F(ConfiguredTest, StakerSpecs)
{
    // A well-formed proof made with a different secret, so that only the pairing of key and proof
    // is wrong in the case that uses it.
    const std::string other_pop = ToHexString(BlsProvePossession(std::vector<unsigned char>(32, 0x18)));
    struct Case {
        std::string spec;
        std::string error; // empty: accepted
    };
    // The texts are compared in full. The trailing colons separate two refusals: ':5:' makes three
    // fields and fails on the shape of the spec, while ':5::' makes four and fails on the empty
    // hex. Dropping two hex digits of the BLS key leaves 47 bytes, which is valid hex of the wrong
    // size.
    const std::vector<Case> cases{
        {m_key + ":5", ""},
        {m_key + ":5:" + m_bls + ":" + m_pop, ""},
        {m_key + ":0", "staker weight '0' must be a positive integer"},
        {m_key + ":-3", "staker weight '-3' must be a positive integer"},
        {m_key + ":5:", "staker spec '" + m_key + ":5:' must be <pubkeyhex>:<weight> or <pubkeyhex>:<weight>:<blspubkeyhex>:<pophex>"},
        {m_key + ":5::", "staker BLS registration for '" + m_key + "' is not valid hex"},
        {"zz:5", "staker pubkey 'zz' is not valid hex"},
        {"04" + m_key.substr(2) + ":5", "staker pubkey '04" + m_key.substr(2) + "' is not a structurally valid public key"},
        {m_key + ":5:" + m_bls.substr(2) + ":" + m_pop, "staker BLS key/pop for '" + m_key + "' have wrong sizes (want 48/96 bytes)"},
        // A proof of possession of another key: a rogue key is refused.
        {m_key + ":5:" + m_bls + ":" + other_pop, "staker BLS proof of possession for '" + m_key + "' does not verify"},
    };
    for (const Case& c : cases) {
        // Starts each case from an empty registry, so the emptiness checks below speak about this
        // spec alone.
        m_reg.Clear();
        std::string error;
        const bool ok = AddConfiguredStaker(m_reg, c.spec, error);
        EXPECT_EQ(ok, c.error.empty()) << c.spec;
        if (!ok) {
            EXPECT_EQ(error, c.error);
            EXPECT_TRUE(m_reg.GetConfiguredWeights().empty()) << "nothing stored for " << c.spec;
            EXPECT_TRUE(m_reg.GetConfiguredBls().empty()) << "nothing stored for " << c.spec;
        }
    }

    // The last weight holds; a later two-field spec keeps the BLS key.
    m_reg.Clear();
    std::string error;
    ASSERT_TRUE(AddConfiguredStaker(m_reg, m_key + ":5:" + m_bls + ":" + m_pop, error));
    ASSERT_TRUE(AddConfiguredStaker(m_reg, m_key + ":8", error));
    // Both specs name the same key, so there is one entry, and it holds 8 rather than the sum 13.
    EXPECT_EQ(m_reg.GetConfiguredWeights().begin()->second, 8);
    EXPECT_EQ(ToHexString(m_reg.GetBlsPubKey(TestKey(1))), m_bls);
    const std::string uncompressed = ToHexString(std::span<const uint8_t>(TestKey(2, false).begin(), 65));
    EXPECT_TRUE(AddConfiguredStaker(m_reg, uncompressed + ":1", error)) << error;
}

TEST_F(ConfiguredTest, StakerSpecsFromNoise)
{
    // Truncations and random edits of a valid four-field spec, and random
    // strings over the staker-spec alphabet: each is accepted or refused with a
    // message, and a refused one stores nothing.
    const std::string valid = m_key + ":5:" + m_bls + ":" + m_pop;
    const std::string alphabet = "0123456789abcdefABCDEFxz:-+ ";
    robustness::Rng rng(0x7374616b);
    std::vector<std::string> specs;
    // A valid spec has 358 characters, 66 + 3 + 96 + 1 + 192, so the cuts run from the empty
    // string to 357 characters, one digit short of the whole. No cut falls at 68, where the
    // two-field form would end.
    for (size_t len = 0; len < valid.size(); len += 7) specs.push_back(valid.substr(0, len));
    for (int i = 0; i < 120; ++i) {
        std::string spec = valid;
        // The bound is drawn again on each pass. The first edit is certain, a second follows with
        // odds of 2 in 3 and a third after that with 1 in 3; a fourth cannot happen. An edit may
        // also write the character that was already there.
        for (int c = 0; c < 1 + int(rng.Below(3)); ++c) spec[rng.Below(spec.size())] = alphabet[rng.Below(alphabet.size())];
        specs.push_back(spec);
        std::string noise(rng.Below(80), ' ');
        for (char& ch : noise) ch = alphabet[rng.Below(alphabet.size())];
        specs.push_back(noise);
    }
    for (const std::string& spec : specs) {
        m_reg.Clear();
        std::string error;
        bool ok = false;
        // The assignment sits inside the macro so that an exception is reported together with the
        // spec that caused it.
        ASSERT_NO_THROW(ok = AddConfiguredStaker(m_reg, spec, error)) << spec;
        if (!ok) {
            EXPECT_FALSE(error.empty());
            EXPECT_TRUE(m_reg.GetConfiguredWeights().empty() && m_reg.GetConfiguredBls().empty()) << spec;
        }
    }
}

TEST_F(ConfiguredTest, StaticCheckpoints)
{
    // The table outlives a single test, so it is emptied before and after.
    ClearStaticCheckpoints();
    std::string error;
    EXPECT_FALSE(AddStaticCheckpoint(-1, uint256S("01"), error));
    EXPECT_EQ(error, "checkpoint height must be non-negative");
    EXPECT_TRUE(AddStaticCheckpoint(100, uint256S("01"), error));
    // Repeating a height with the same hash is accepted; a different hash at that height is a
    // conflict.
    EXPECT_TRUE(AddStaticCheckpoint(100, uint256S("01"), error));
    EXPECT_FALSE(AddStaticCheckpoint(100, uint256S("02"), error));
    EXPECT_EQ(error, "conflicting checkpoint at height 100");
    // The whole map is compared: the refused height -1 left no entry, and the conflict did not
    // replace the first hash.
    EXPECT_EQ(GetStaticCheckpoints(), (std::map<int, uint256>{{100, uint256S("01")}}));
    ClearStaticCheckpoints();
    EXPECT_TRUE(GetStaticCheckpoints().empty());
}

TEST_F(ConfiguredTest, GenesisStakes)
{
    const CPubKey staker = TestKey(3);
    const std::vector<unsigned char> bls = BlsPublicKeyFromSecret(m_secret), pop = BlsProvePossession(m_secret);
    CMutableTransaction tx;
    // The first three outputs belong to the same staker. Counting the other asset or the short
    // lock would give 750, 760 or 810 instead of 700.
    tx.vout.push_back(ExplicitOut(MakeStakingScript(staker, 10, bls, pop), 700));
    tx.vout.push_back(ExplicitOut(MakeStakingScript(staker, 10), 50, CAsset(uint256S("09")))); // another asset
    tx.vout.push_back(ExplicitOut(MakeStakingScript(staker, 9), 60));                          // lock too short
    tx.vout.push_back(ExplicitOut(MakeStakingScript(TestKey(4), 10), 80));
    CBlock genesis;
    genesis.vtx.push_back(MakeTransactionRef(tx));
    RegisterGenesisStakes(m_reg, genesis);
    const auto state = m_reg.GetChainState();
    EXPECT_EQ(state.stake, (StakeRegistry::StakeMap{{staker, 700}, {TestKey(4), 80}}));
    // Genesis stake enters the history at height 0.
    EXPECT_EQ(state.stake_history.at(staker), (std::map<int32_t, int64_t>{{0, 700}}));
    EXPECT_EQ(state.bls.at(staker), bls);
    // One counted output carries the BLS key, hence one reference.
    EXPECT_EQ(state.bls_refs.at(staker), 1u);
}

} // namespace
