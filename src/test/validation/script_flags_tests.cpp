// Script flags of a block and of the block after the tip: the standard sets'
// known values, buried heights, deployments asked of the parent, the script
// flag gate on the chain it names, the records-v2 height, and the block
// exempt from the script-hash rules.
#include <validation_scripts.h>

#include <test/chainrules/block_tree.h>

#include <chain.h>
#include <chainparams.h>
#include <consensus/params.h>
#include <script/verify_flags.h>
#include <validation_checks.h>
#include <versionbits.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Deployment = Consensus::VersionBitsDeployment;

constexpr uint32_t GATE = SCRIPT_VERIFY_SIMPLICITY_WEIGHT_X4;
constexpr uint32_t V2 = SCRIPT_VERIFY_STAKE_RECORDS_V2;
constexpr uint32_t DYNAFED = SCRIPT_VERIFY_RANGEPROOF_HASHTYPE;

class ScriptFlags : public ::testing::Test
{
protected:
    Consensus::Params consensus;
    BlockTree tree;
    CBlockIndex* genesis{nullptr};
    CBlockIndex* tip{nullptr};

    void SetUp() override
    {
        SelectParams("regtest");
        consensus = Params().GetConsensus();
        consensus.bip16_exception.SetNull();
        consensus.bip65_height = 3;
        consensus.bip66_height = 2;
        consensus.csv_height = 4;
        consensus.segwit_height = 5;
        consensus.simplicity_weight_height = 0;
        consensus.pos_records_v2_height = 0;
        SetDeployment(Consensus::DEPLOYMENT_TAPROOT, true);
        SetDeployment(Consensus::DEPLOYMENT_DYNA_FED, false);
        SetDeployment(Consensus::DEPLOYMENT_SIMPLICITY, true);
        genesis = tree.Add(nullptr, {});
        tip = tree.Extend(genesis, 20);
        g_versionbitscache.Clear();
    }
    void TearDown() override { g_versionbitscache.Clear(); }

    void SetDeployment(Consensus::DeploymentPos pos, bool active)
    {
        consensus.deployments[pos].start_time = active ? Deployment::ALWAYS_ACTIVE : Deployment::NEVER_ACTIVE;
        g_versionbitscache.Clear();
    }

    const CBlockIndex& At(int height) const { return *tip->GetAncestor(height); }
};

TEST_F(ScriptFlags, StandardFlagsKnownValues)
{
    // Before the genesis block neither the gate nor the records bit is added.
    EXPECT_EQ(NextBlockStandardFlags(nullptr, consensus, 0), 0x89FFFDFu);
    SetDeployment(Consensus::DEPLOYMENT_DYNA_FED, true);
    EXPECT_EQ(NextBlockStandardFlags(nullptr, consensus, 0), 0x8DFFFDFu);
    EXPECT_EQ(STANDARD_SCRIPT_VERIFY_FLAGS, 0x89FFFDFu);
    EXPECT_EQ(STANDARD_SCRIPT_VERIFY_FLAGS_DYNAFED, 0x8DFFFDFu);

    // The standard set is the mandatory block rules plus every policy bit.
    const uint32_t block_rules = SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_WITNESS | SCRIPT_VERIFY_DER_SIGNATURES |
                                 SCRIPT_VERIFY_ENABLE_CHECKLOCKTIMEVERIFY | SCRIPT_VERIFY_ENABLE_CHECKSEQUENCEVERIFY |
                                 SCRIPT_VERIFY_ZERO_MULTISIG_DUMMY | SCRIPT_VERIFY_TAPROOT_RULES | SCRIPT_VERIFY_SIMPLICITY_LEAVES;
    EXPECT_EQ(block_rules | SCRIPT_VERIFY_POLICY_ONLY_MASK, 0x89FFFDFu);
    // Neither the scriptSig push-only rule nor the no-hash-type rule is in any set.
    EXPECT_EQ(0x8DFFFDFu & (SCRIPT_VERIFY_PUSH_ONLY_SCRIPTSIG | SCRIPT_VERIFY_NO_HASHTYPE_BYTE), 0u);
}

TEST_F(ScriptFlags, BlockFlagsFollowHeightsAndDeployments)
{
    struct Case {
        int height;
        bool dynafed;
        uint32_t expected;
    };
    const uint32_t base = SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_WITNESS | SCRIPT_VERIFY_TAPROOT_RULES | SCRIPT_VERIFY_SIMPLICITY_LEAVES | GATE;
    const Case cases[] = {
        {1, false, base},
        {2, false, base | SCRIPT_VERIFY_DER_SIGNATURES},
        {3, false, base | SCRIPT_VERIFY_DER_SIGNATURES | SCRIPT_VERIFY_ENABLE_CHECKLOCKTIMEVERIFY},
        {4, false, base | SCRIPT_VERIFY_DER_SIGNATURES | SCRIPT_VERIFY_ENABLE_CHECKLOCKTIMEVERIFY | SCRIPT_VERIFY_ENABLE_CHECKSEQUENCEVERIFY},
        {5, false,
         base | SCRIPT_VERIFY_DER_SIGNATURES | SCRIPT_VERIFY_ENABLE_CHECKLOCKTIMEVERIFY | SCRIPT_VERIFY_ENABLE_CHECKSEQUENCEVERIFY |
             SCRIPT_VERIFY_ZERO_MULTISIG_DUMMY},
        {5, true,
         base | SCRIPT_VERIFY_DER_SIGNATURES | SCRIPT_VERIFY_ENABLE_CHECKLOCKTIMEVERIFY | SCRIPT_VERIFY_ENABLE_CHECKSEQUENCEVERIFY |
             SCRIPT_VERIFY_ZERO_MULTISIG_DUMMY | DYNAFED},
    };
    for (const Case& c : cases) {
        SetDeployment(Consensus::DEPLOYMENT_DYNA_FED, c.dynafed);
        EXPECT_EQ(ScriptFlagsForBlock(At(c.height), consensus), c.expected) << "height " << c.height << " dynafed " << c.dynafed;
    }
    // No policy-only bit is ever part of a block's flags.
    SetDeployment(Consensus::DEPLOYMENT_DYNA_FED, true);
    EXPECT_EQ(ScriptFlagsForBlock(*tip, consensus) & SCRIPT_VERIFY_POLICY_ONLY_MASK, 0u);
}

TEST_F(ScriptFlags, GateIsClosedBelowItsHeightOnlyOnItsOwnChain)
{
    consensus.simplicity_weight_height = 10;
    consensus.simplicity_weight_genesis = consensus.hashGenesisBlock;
    // Tip at H - 1: the next block (height H) gets the bit, the standard
    // flags, which look at the tip's height, do not.
    EXPECT_TRUE(ScriptFlagsForBlock(At(10), consensus) & GATE);
    EXPECT_FALSE(ScriptFlagsForBlock(At(9), consensus) & GATE);
    EXPECT_FALSE(NextBlockStandardFlags(&At(9), consensus, 10) & GATE);
    EXPECT_TRUE(NextBlockStandardFlags(&At(10), consensus, 11) & GATE);

    // On any other chain the gate is open everywhere.
    consensus.simplicity_weight_genesis = uint256::ONE;
    EXPECT_TRUE(ScriptFlagsForBlock(At(1), consensus) & GATE);
    EXPECT_TRUE(NextBlockStandardFlags(&At(1), consensus, 2) & GATE);
}

TEST_F(ScriptFlags, RecordsV2FollowsItsHeight)
{
    // R = 0: never.
    for (int h : {0, 1, 7, 20}) {
        EXPECT_FALSE(ScriptFlagsForBlock(At(h), consensus) & V2);
        EXPECT_FALSE(NextBlockStandardFlags(&At(h), consensus, h + 1) & V2);
    }
    consensus.pos_records_v2_height = 7;
    EXPECT_FALSE(ScriptFlagsForBlock(At(6), consensus) & V2);
    EXPECT_TRUE(ScriptFlagsForBlock(At(7), consensus) & V2);
    // The standard flags look at the next block's height.
    EXPECT_FALSE(NextBlockStandardFlags(&At(5), consensus, 6) & V2);
    EXPECT_TRUE(NextBlockStandardFlags(&At(6), consensus, 7) & V2);
    EXPECT_FALSE(NextBlockStandardFlags(nullptr, consensus, 7) & V2);
}

TEST_F(ScriptFlags, ExceptionBlockGetsNoScriptHashRules)
{
    consensus.bip16_exception = At(8).GetBlockHash();
    const uint32_t exempt = ScriptFlagsForBlock(At(8), consensus);
    EXPECT_EQ(exempt & (SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_WITNESS), 0u);
    // The other rules of its height still apply; its neighbours are not exempt.
    EXPECT_TRUE(exempt & SCRIPT_VERIFY_DER_SIGNATURES);
    EXPECT_EQ(ScriptFlagsForBlock(At(9), consensus) & (SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_WITNESS),
              SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_WITNESS);
}

TEST_F(ScriptFlags, DeploymentsAreAskedOfTheParent)
{
    // A deployment signalled by version bits: regtest's short windows let it
    // lock in and activate within the tree; the flag of a block follows the
    // state computed for its parent, the standard flags that for the tip.
    Consensus::VersionBitsDeployment& dynafed = consensus.deployments[Consensus::DEPLOYMENT_DYNA_FED];
    dynafed.start_time = 0;
    dynafed.timeout = Deployment::NO_TIMEOUT;
    dynafed.period = 2;
    dynafed.threshold = 1;
    dynafed.bit = 5;
    BlockTree signalling;
    CBlockIndex* entry = signalling.Extend(nullptr, 12, 600, 1'600'000'000, 0x207fffff, int32_t(0x20000000 | (1 << 5)));
    g_versionbitscache.Clear();
    int first_active = -1;
    for (int h = 0; h <= entry->nHeight; ++h) {
        const CBlockIndex& e = *entry->GetAncestor(h);
        const bool active = g_versionbitscache.State(e.pprev, consensus, Consensus::DEPLOYMENT_DYNA_FED) == ThresholdState::ACTIVE;
        EXPECT_EQ(bool(ScriptFlagsForBlock(e, consensus) & DYNAFED), active) << h;
        if (active && first_active < 0) first_active = h;
        if (e.pprev) {
            EXPECT_EQ(bool(NextBlockStandardFlags(e.pprev, consensus, h) & DYNAFED), active) << h;
        }
    }
    EXPECT_GT(first_active, 0);
}

} // namespace
