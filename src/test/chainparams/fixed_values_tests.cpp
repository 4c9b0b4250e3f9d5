// The fixed values the chains carry: keys chosen without a secret, the
// founder stake, the federation scripts, and the small helpers the option
// readers share.
#include <bls/bls.h>
#include <chainparams.h>
#include <chainparams_chains.h>
#include <chainparams_globals.h>
#include <crypto/sha256.h>
#include <pos/configured.h>
#include <pos/stake_registry.h>
#include <pos/staking_script.h>
#include <pubkey.h>
#include <util/strencodings.h>

#include <test/chainparams/chainparams_test_util.h>

#include <gtest/gtest.h>

namespace {

// CPubKey::IsFullyValid needs the verification context this handle sets up, so it is a fixture
// member and lives as long as the test body that checks keys.
class FixedValuesTest : public ChainParamsTest
{
protected:
    ECCVerifyHandle m_verify;
};

/** The first x = SHA-256("<label>:<n>") with 02||x on the curve. */
std::vector<unsigned char> KeyWithoutSecret(const std::string& label)
{
    // Roughly half of all x values lie on the curve, so the search ends after a few rounds.
    // Because x comes out of a hash, nobody learns a matching secret on the way, and anyone can
    // repeat the search from the label.
    for (int n = 0;; ++n) {
        const std::string text = label + ":" + std::to_string(n);
        // All 33 bytes start as 0x02, but the digest overwrites bytes 1 to 32, which leaves the
        // 0x02 in front as the compressed-key prefix.
        std::vector<unsigned char> key(33, 0x02);
        CSHA256().Write(reinterpret_cast<const unsigned char*>(text.data()), text.size()).Finalize(key.data() + 1);
        if (CPubKey(key).IsFullyValid()) return key;
    }
}

TEST_F(FixedValuesTest, DefaultPegOutKeyIsHashedFromFixedText)
{
    const auto params = Build("mychain");
    const std::vector<unsigned char> key = KeyWithoutSecret("korvane unspendable peg-out key");
    // The expected entry is the same key twice in a row, 33 + 33 = 66 bytes.
    std::vector<unsigned char> entry(key);
    entry.insert(entry.end(), key.begin(), key.end());
    // An ASSERT, because the next line reads element 0 and must not run on an empty list.
    ASSERT_EQ(params->GetConsensus().initial_extension_space.size(), 1u);
    EXPECT_EQ(params->GetConsensus().initial_extension_space[0], entry);
    const auto rerarevi1vide = Build("rerarevi1vide");
    EXPECT_EQ(rerarevi1vide->GetConsensus().initial_extension_space, (std::vector<std::vector<unsigned char>>{entry}));
    // -pak replaces the default entry.
    EXPECT_EQ(Build("mychain", {"-pak=00ff"})->GetConsensus().initial_extension_space,
              (std::vector<std::vector<unsigned char>>{{0x00, 0xff}}));
}

TEST_F(FixedValuesTest, FederationScriptsHaveTheirShapes)
{
    const auto params = Build("zizovova1");
    const Consensus::Params& c = params->GetConsensus();
    EXPECT_EQ(c.signblockscript.size(), 513u);
    EXPECT_EQ(c.fedpeg_script.size(), 628u);
    EXPECT_EQ(c.mandatory_coinbase_destination.size(), 25u);
    ASSERT_EQ(c.initial_extension_space.size(), 40u);
    // 66 bytes is again the length of two compressed keys, as in the default entry tested above.
    for (const auto& entry : c.initial_extension_space) EXPECT_EQ(entry.size(), 66u);
    // Two bytes stand before the first key, so it fills offsets 2 to 34, and the end iterator at
    // 35 is exclusive: 35 - 2 = 33 bytes.
    const std::vector<unsigned char> first(c.signblockscript.begin() + 2, c.signblockscript.begin() + 35);
    EXPECT_EQ(first, KeyWithoutSecret("zizovova1 federation key 1"));
    EXPECT_EQ(c.pegged_asset, c.subsidy_asset);
    EXPECT_EQ(params->FixedSeeds().size(), 64u);
    EXPECT_EQ(params->DNSSeeds().size(), 2u);
    EXPECT_TRUE(params->GetEnforcePak());
}

TEST_F(FixedValuesTest, MarlithDiscountFlags)
{
    struct Case {
        std::vector<std::string> options;
        bool accept, create;
    };
    // The last row shows that the two flags are linked: -creatediscountct=1 turns acceptance on
    // even though -acceptdiscountct=0 asks for the opposite. With no options the chain accepts but
    // does not create.
    for (const Case& c : {Case{{}, true, false}, Case{{"-acceptdiscountct=0"}, false, false},
                          Case{{"-acceptdiscountct=0", "-creatediscountct=1"}, true, true}}) {
        const auto params = Build("zizovova1", c.options);
        EXPECT_EQ(params->GetAcceptDiscountCT(), c.accept);
        EXPECT_EQ(params->GetCreateDiscountCT(), c.create);
    }
    // The prefix is kept as one byte, so 300 wraps to 300 - 256 = 44 instead of being refused.
    EXPECT_EQ(Build("rerarevi1vide", {"-pubkeyprefix=300"})->Base58Prefix(CChainParameters::PUBKEY_ADDRESS), std::vector<unsigned char>{44});
}

TEST_F(FixedValuesTest, FounderStakeCarriesAValidProofOfPossession)
{
    for (const char* chain : {"korvane", "test"}) {
        SCOPED_TRACE(chain);
        const auto params = Build(chain);
        // Transaction 1 holds the issuance. Its output 0 is the stake script taken apart below,
        // and output 1 pays the founder directly.
        const CTransaction& issuance = *params->GenesisBlock().vtx[1];
        const CScript& stake = issuance.vout[0].scriptPubKey;
        // lock CSV DROP <48> DROP <96> DROP <key> CHECKSIG
        std::vector<std::vector<unsigned char>> pushes;
        // GetOp clears data for an opcode that pushes nothing, so ops and pushes grow together and
        // one index means the same script position in both.
        std::vector<ScriptOpcode> ops;
        CScript::const_iterator pc = stake.begin();
        ScriptOpcode op;
        std::vector<unsigned char> data;
        while (stake.GetOp(pc, op, data)) {
            ops.push_back(op);
            pushes.push_back(data);
        }
        // The fixed indexes below depend on this count: lock 0, CSV 1, 48-byte key 3, 96-byte
        // proof 5, founder key 7, CHECKSIG 8, with the DROPs at 2, 4 and 6.
        ASSERT_EQ(ops.size(), 9u);
        // Script numbers are little-endian, so the push reads 0x4009e4. Bit 22 makes it a time
        // lock in units of 512 seconds, and the low 16 bits are 0x09e4 = 2532, so the lock lasts
        // 2532 * 512 = 1296384 seconds, just over 15 days.
        EXPECT_EQ(pushes[0], (std::vector<unsigned char>{0xe4, 0x09, 0x40}));
        EXPECT_EQ(ops[1], OP_CHECKSEQUENCEVERIFY);
        ASSERT_EQ(pushes[3].size(), 48u);
        ASSERT_EQ(pushes[5].size(), 96u);
        EXPECT_TRUE(BlsVerify(pushes[3], pushes[5]));
        const CPubKey founder(pushes[7]);
        EXPECT_TRUE(founder.IsFullyValid());
        EXPECT_EQ(ops[8], OP_CHECKSIG);
        const CKeyHash id = founder.GetID();
        // OP_0 with the 20-byte key hash is a P2WPKH output, so the key that signs for the stake
        // also controls this one.
        EXPECT_EQ(issuance.vout[1].scriptPubKey, CScript() << OP_0 << std::vector<unsigned char>(id.begin(), id.end()));
    }
}

TEST_F(FixedValuesTest, SplittingAndHexScripts)
{
    // Empty pieces are kept, so the result has one element more than there are separators: two
    // colons give three pieces, and an empty text still gives one.
    EXPECT_EQ(SplitByChar("a::b", ':'), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(SplitByChar("", ':'), (std::vector<std::string>{""}));
    EXPECT_EQ(SplitByChar(":", ':'), (std::vector<std::string>{"", ""}));
    const CScript fallback = CScript() << OP_2;
    // The fallback is for an empty text alone. Hex reading stops at the first bad digit: 51zz
    // yields the byte 0x51, which is OP_TRUE, and zz yields an empty script rather than the
    // fallback.
    EXPECT_EQ(ScriptFromHexOrDefault("", fallback), fallback);
    EXPECT_EQ(ScriptFromHexOrDefault("51zz", fallback), CScript() << OP_TRUE);
    EXPECT_EQ(ScriptFromHexOrDefault("zz", fallback), CScript());
}

TEST_F(FixedValuesTest, ExtendedActivationOverrides)
{
    const auto base = Build("mychain");
    // An override for dynafed on this chain is dropped without an error: the period stays unset
    // despite the 144, and the start time equals that of a chain built without the option.
    const auto ignored = Build("mychain", {"-evbparams=dynafed:::144:108"});
    const auto& dynafed = ignored->GetConsensus().deployments[Consensus::DEPLOYMENT_DYNA_FED];
    EXPECT_FALSE(dynafed.period.has_value());
    EXPECT_EQ(dynafed.start_time, base->GetConsensus().deployments[Consensus::DEPLOYMENT_DYNA_FED].start_time);

    // The first entry for a deployment settles it. The second does not even fill the fields the
    // first left empty, so timeout, period and threshold keep their defaults instead of becoming
    // 9, 1 and 1.
    const auto first_wins = Build("mychain", {"-evbparams=taproot:1:::", "-evbparams=taproot:5:9:1:1"});
    const auto& taproot = first_wins->GetConsensus().deployments[Consensus::DEPLOYMENT_TAPROOT];
    EXPECT_EQ(taproot.start_time, 1);
    EXPECT_EQ(taproot.timeout, Consensus::VersionBitsDeployment::NO_TIMEOUT);
    EXPECT_EQ(taproot.period, 128);
    EXPECT_EQ(taproot.threshold, 128);

    const auto window = Build("mychain", {"-evbparams=simplicity:::64:48"});
    EXPECT_EQ(window->GetConsensus().deployments[Consensus::DEPLOYMENT_SIMPLICITY].period, 64);
    EXPECT_EQ(window->GetConsensus().deployments[Consensus::DEPLOYMENT_SIMPLICITY].threshold, 48);
    // Custom chains re-read the buried heights from their own options: only segwit lasts.
    const auto heights = Build("mychain", {"-testactivationheight=segwit@7", "-testactivationheight=csv@9"});
    EXPECT_EQ(heights->GetConsensus().segwit_height, 7);
    EXPECT_EQ(heights->GetConsensus().csv_height, 1);
}

TEST_F(FixedValuesTest, ConfiguredStakersAndCheckpoints)
{
    const std::string key = "0279" + std::string(62, '1');
    // A BLS key is kept only with a proof of possession that verifies.
    const std::vector<unsigned char> bls_secret(32, 0x42);
    const std::string bls = ToHexString(BlsPublicKeyFromSecret(bls_secret)), pop = ToHexString(BlsProvePossession(bls_secret));
    // The same key is registered twice. The later weight, 7, replaces 5, while the BLS key from
    // the first entry stays, although the second entry names none. Build is called for its side
    // effect on the process-wide registry and checkpoint list.
    Build("mychain", {"-con_pos=1", "-staker=" + key + ":5:" + bls + ":" + pop, "-staker=" + key + ":7",
                      "-poscheckpoint=3:" + std::string(64, 'd')});
    const auto weights = StakeRegistry::Instance().GetConfiguredWeights();
    ASSERT_EQ(weights.size(), 1u);
    EXPECT_EQ(weights.begin()->second, 7);
    EXPECT_EQ(StakeRegistry::Instance().GetConfiguredBls().size(), 1u);
    EXPECT_EQ(GetStaticCheckpoints().size(), 1u);
    // A second build empties what the first one loaded.
    Build("mychain", {"-con_pos=1"});
    EXPECT_TRUE(StakeRegistry::Instance().GetConfiguredWeights().empty());
    EXPECT_TRUE(GetStaticCheckpoints().empty());
    // 04 and 128 digits make the 65 bytes of an uncompressed key, a form the staker option takes
    // as well.
    const std::string uncompressed = "04" + std::string(128, '1');
    std::string error;
    EXPECT_TRUE(AddConfiguredStaker(StakeRegistry::Instance(), uncompressed + ":1", error)) << error;
    // The registry outlives this test, so the staker added by hand is removed again.
    StakeRegistry::Instance().Clear();
    // The values fit a strict majority, n / 2 + 1 in integers: 1 gives 1 and 100 gives 51. An
    // empty committee is the exception and gives 0, not 1.
    EXPECT_EQ(CommitteeQuorum(0), 0u);
    EXPECT_EQ(CommitteeQuorum(1), 1u);
    EXPECT_EQ(CommitteeQuorum(100), 51u);
}

} // namespace
