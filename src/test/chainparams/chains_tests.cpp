// Each named chain and a custom chain built offline: network identity,
// money limit, deployments and process-wide values; the genesis relations
// between chains and the pinned genesis values.
#include <chainparams.h>
#include <chainparams_chains.h>
#include <chainparams_globals.h>
#include <chainprefixes.h>
#include <consensus/amount.h>
#include <hash.h>
#include <issuance.h>
#include <primitives/chainmode.h>
#include <util/strencodings.h>

#include <test/chainparams/chainparams_test_util.h>

#include <test/util/process_state.h> // every test starts from the state at rest

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using Dep = Consensus::VersionBitsDeployment;

// Builds chains by name and compares their parameters with pinned values and with each other. A
// ChainRow holds what one chain is expected to have, and the table test builds the chains in turn
// and checks both the returned object and the process-wide values. Those globals describe the
// object built last, so a test has to read them before it builds another chain. Build works on a
// fresh argument manager, so options do not carry over from one call to the next.
struct ChainRow {
    std::string chain;
    std::string magic_hex;
    uint16_t port;
    std::string bech32;
    std::string blech32;
    std::vector<unsigned char> pubkey, script, secret, blinded;
    CAmount max_money;
    bool quillon, signed_blocks, pos, anchor, height_in_header;
    int committee;
    int64_t dynafed_start;
};

// Fields are given by position, in the order of ChainRow. In the prefix columns {111} expects a
// single byte and {} expects no prefix, as for the blinded prefix of "regtest". "mychain" stands
// for a name without a class of its own, so its row pins the custom chain defaults.
const std::vector<ChainRow>& ChainTable()
{
    static const std::vector<ChainRow> rows{
        {"korvane", "4b525631", 7333, "dx", "kvb", {0}, {5}, {128}, {12}, 400000000 * COIN, true, true, true, true, true, 250, Dep::NEVER_ACTIVE},
        {"test", "ef01bae0", 18777, "td", "tkvb", {111}, {196}, {239}, {70}, 400000000 * COIN, true, true, true, true, true, 250, Dep::NEVER_ACTIVE},
        {"regtest", "fabfb5da", 18444, "dxrt", "dxrt", {111}, {196}, {239}, {}, 21000000 * COIN, false, false, false, false, false, 1, Dep::NEVER_ACTIVE},
        {"mychain", "5319f20e", 18444, "qrt", "ql", {235}, {75}, {239}, {4}, 400000000 * COIN, true, true, false, false, true, 1, Dep::ALWAYS_ACTIVE},
        {"zizovova1", "fabfb5da", 7042, "ex", "ml", {57}, {39}, {128}, {12}, 21000000 * COIN, true, true, false, false, true, 1, 1000000},
        {"redoredarevuza", "410edd62", 18891, "tex", "tml", {36}, {19}, {239}, {23}, 400000000 * COIN, true, true, false, false, true, 1, 0},
        {"rerarevi1vide", "143efcb1", 7042, "qrt", "ql", {235}, {75}, {239}, {4}, 21000000 * COIN, true, true, false, false, true, 1, Dep::ALWAYS_ACTIVE},
    };
    return rows;
}

std::string Hex(const std::vector<unsigned char>& bytes) { return ToHexString(bytes); }

// Inherits the TearDown that reselects "regtest", so the globals changed by one test do not reach
// the next.
class ChainsTest : public ChainParamsTest
{
};

TEST_F(ChainsTest, EachChainHasItsIdentityMoneyLimitAndModes)
{
    for (const ChainRow& row : ChainTable()) {
        // Adds the chain name to any failure in this pass of the loop, as the checks themselves do
        // not show the row.
        SCOPED_TRACE(row.chain);
        const auto params = Build(row.chain);
        EXPECT_EQ(params->NetworkIDString(), row.chain);
        EXPECT_EQ(Hex({params->MessageStart().begin(), params->MessageStart().end()}), row.magic_hex);
        EXPECT_EQ(params->GetDefaultPort(), row.port);
        EXPECT_EQ(params->Bech32HRP(), row.bech32);
        EXPECT_EQ(params->Blech32HRP(), row.blech32);
        EXPECT_EQ(params->Base58Prefix(CChainParameters::PUBKEY_ADDRESS), row.pubkey);
        EXPECT_EQ(params->Base58Prefix(CChainParameters::SCRIPT_ADDRESS), row.script);
        EXPECT_EQ(params->Base58Prefix(CChainParameters::SECRET_KEY), row.secret);
        EXPECT_EQ(params->Base58Prefix(CChainParameters::BLINDED_ADDRESS), row.blinded);
        // From here several checks read globals rather than params. They hold the values of this
        // row because its chain was the last one built.
        EXPECT_EQ(MAX_MONEY, row.max_money);
        EXPECT_EQ(g_con_quillonmode, row.quillon);
        // The mode is kept both as a global and in the consensus parameters, and the two must
        // agree.
        EXPECT_EQ(params->GetConsensus().quillon_mode, row.quillon);
        EXPECT_EQ(g_signed_blocks, row.signed_blocks);
        EXPECT_EQ(g_con_pos, row.pos);
        EXPECT_EQ(g_con_rudezu_anchor, row.anchor);
        EXPECT_EQ(g_con_blockheightinheader, row.height_in_header);
        EXPECT_EQ(g_pos_committee_size, row.committee);
        EXPECT_EQ(params->GetConsensus().deployments[Consensus::DEPLOYMENT_DYNA_FED].start_time, row.dynafed_start);
        // The table has no column for these three, so they are just required to be positive.
        EXPECT_GT(params->GetConsensus().dynamic_epoch_length, 0u);
        EXPECT_GT(params->GetConsensus().miner_confirmation_window, 0u);
        EXPECT_GT(params->GetConsensus().pow_target_spacing, 0);
    }
}

TEST_F(ChainsTest, SelectionFeedsThePrefixesAndTheFeeFlag)
{
    SelectParams("test");
    EXPECT_EQ(Params().NetworkIDString(), "test");
    EXPECT_EQ(SelectedChainPrefixes().blech32_hrp, "tkvb");
    EXPECT_EQ(SelectedChainPrefixes().base58Prefixes[ChainPrefixes::BLINDED_ADDRESS], std::vector<unsigned char>{70});
    EXPECT_TRUE(g_con_any_asset_fees);
    EXPECT_EQ(g_supervised_assets_height, 94600);
    // Switching chains must also clear the fee flag that "test" has set, not merely set it where
    // it applies.
    SelectParams("regtest");
    EXPECT_FALSE(g_con_any_asset_fees);
    EXPECT_EQ(SelectedChainPrefixes().bech32_hrp, "dxrt");
}

TEST_F(ChainsTest, NamesAreCaseSensitiveAndExact)
{
    // "Main" differs from "main" in case alone, so it is taken as a custom chain and gets the same
    // bech32 prefix as "mychain".
    const auto main_custom = Build("Main");
    EXPECT_EQ(main_custom->NetworkIDString(), "Main");
    EXPECT_EQ(main_custom->Bech32HRP(), "qrt");
    // One extra character is enough to miss the named chain: the port is 18444 and the magic
    // 5319f20e, as for "mychain", instead of 18891 and 410edd62.
    const auto digit = Build("redoredarevuza2");
    EXPECT_EQ(digit->GetDefaultPort(), 18444);
    EXPECT_EQ(main_custom->GetConsensus().max_block_signature_size, 74u);
    EXPECT_EQ(Hex({digit->MessageStart().begin(), digit->MessageStart().end()}), "5319f20e");
    // The temporary returned by Build lives to the end of the full expression, so the cast pointer
    // is still valid when it is compared.
    EXPECT_NE(dynamic_cast<const RedoredArevuzaChainParameters*>(Build("redoredarevuza").get()), nullptr);
    EXPECT_EQ(dynamic_cast<const RedoredArevuzaChainParameters*>(digit.get()), nullptr);
}

TEST_F(ChainsTest, TheLastObjectBuiltSetsTheProcessWideValues)
{
    SelectParams("korvane");
    ASSERT_TRUE(g_con_pos);
    // The object is discarded at once, but its writes to the globals remain. The selected chain is
    // still "korvane" while the money limit is already that of "regtest".
    Build("regtest");
    EXPECT_EQ(MAX_MONEY, 21000000 * COIN);
    EXPECT_FALSE(g_signed_blocks);
    EXPECT_FALSE(g_con_pos);
    EXPECT_EQ(Params().NetworkIDString(), "korvane");
    // Selecting the chain again writes its values back, which is how a caller recovers after
    // building another one.
    SelectParams("korvane");
    EXPECT_EQ(MAX_MONEY, 400000000 * COIN);
    EXPECT_TRUE(g_con_pos);

    // A block-signing script for the parent chain turns its proof-of-work flag off. The next build
    // has to set the flag again, or the option would leak into a chain that never received it.
    Build("mychain", {"-con_parent_chain_signblockscript=51"});
    EXPECT_FALSE(g_con_parent_chain_pow);
    Build("regtest");
    EXPECT_TRUE(g_con_parent_chain_pow);
}

TEST_F(ChainsTest, ParentStyleChainsShareTheirCoinbase)
{
    // The Merkle root commits to the transactions of the block, so equal roots show that the three
    // chains have the same genesis transactions, although their headers may differ.
    const uint256 main_root = Build("main")->GenesisBlock().hashMerkleRoot;
    const uint256 signet_root = Build("signet")->GenesisBlock().hashMerkleRoot;
    const auto regtest = Build("regtest");
    EXPECT_EQ(main_root, signet_root);
    EXPECT_EQ(main_root, regtest->GenesisBlock().hashMerkleRoot);
    const CTransaction& coinbase = *regtest->GenesisBlock().vtx[0];
    ASSERT_EQ(coinbase.vin.size(), 1u);
    const std::vector<unsigned char> script(coinbase.vin[0].scriptSig.begin(), coinbase.vin[0].scriptSig.end());
    // As script, 04 pushes the four bytes ffff001d and 01 pushes the single byte 04, which makes 2
    // + 5 = 7 bytes.
    EXPECT_EQ(Hex(std::vector<unsigned char>(script.begin(), script.begin() + 7)), "04ffff001d0104");
    // After the 7-byte start come one push opcode and its 69 bytes, 77 in total.
    EXPECT_EQ(script.size(), 7u + 1 + 69);
    EXPECT_EQ(coinbase.vout[0].scriptPubKey.size(), 67u);
}

TEST_F(ChainsTest, CustomChainsNameTheirParentGenesis)
{
    // The hashes are stored by value because the object returned by Build is destroyed at the end
    // of the statement.
    const uint256 regtest_genesis = Build("regtest")->GetConsensus().hashGenesisBlock;
    const uint256 main_genesis = Build("main")->GetConsensus().hashGenesisBlock;
    EXPECT_EQ(Build("mychain")->ParentGenesisBlockHash(), regtest_genesis);
    EXPECT_EQ(Build("zizovova1")->ParentGenesisBlockHash(), main_genesis);
    EXPECT_EQ(Build("rerarevi1vide")->ParentGenesisBlockHash(), regtest_genesis);
}

TEST_F(ChainsTest, GenesisStyles)
{
    // With these four options a custom chain must reproduce the genesis block of "regtest"
    // exactly. The check is made under two names to show that the name plays no part in this
    // style.
    const std::vector<std::string> plain{"-con_genesis_style=rudezu", "-con_signed_blocks=0", "-con_quillonmode=0",
                                         "-con_blockheightinheader=0"};
    const uint256 regtest_genesis = Build("regtest")->GetConsensus().hashGenesisBlock;
    EXPECT_EQ(Build("mychain", plain)->GetConsensus().hashGenesisBlock, regtest_genesis);
    EXPECT_EQ(Build("otherchain", plain)->GetConsensus().hashGenesisBlock, regtest_genesis);

    // Without those options the genesis depends on the chain name, so two chains built with the
    // same defaults still get different hashes and different pegged assets.
    const auto one = Build("mychain");
    const auto two = Build("otherchain");
    EXPECT_NE(one->GetConsensus().hashGenesisBlock, two->GetConsensus().hashGenesisBlock);
    EXPECT_NE(one->GetConsensus().pegged_asset, two->GetConsensus().pegged_asset);
    EXPECT_EQ(one->GenesisBlock().vtx.size(), 1u);
    // The federation script enters the genesis as well: changing it gives the same chain name
    // another hash.
    EXPECT_NE(Build("mychain", {"-fedpegscript=52"})->GetConsensus().hashGenesisBlock, one->GetConsensus().hashGenesisBlock);

    // The signed-block challenge is the block-signing script at build time.
    EXPECT_EQ(one->GenesisBlock().proof.challenge, CScript() << OP_TRUE);
    // With signed blocks off there is no challenge to store, and the proof stays null.
    EXPECT_TRUE(Build("mychain", {"-con_signed_blocks=0"})->GenesisBlock().proof.IsNull());

    // Initial coins add a second transaction to the genesis. Its single output carries the full
    // 1000 in the pegged asset, and the issuance creates no inflation keys.
    const auto free_coins = Build("mychain", {"-initialfreecoins=1000"});
    ASSERT_EQ(free_coins->GenesisBlock().vtx.size(), 2u);
    const CTransaction& issuance = *free_coins->GenesisBlock().vtx[1];
    ASSERT_EQ(issuance.vout.size(), 1u);
    EXPECT_EQ(issuance.vout[0].nValue, CBlindableValue(1000));
    EXPECT_EQ(issuance.vout[0].nAsset, CBlindableAsset(free_coins->GetConsensus().pegged_asset));
    EXPECT_EQ(issuance.vin[0].assetIssuance.nInflationKeys, CBlindableValue(0));

    // With this mode off neither asset id is set, and the genesis transactions hash to another
    // Merkle root.
    const auto plain_format = Build("mychain", {"-con_quillonmode=0"});
    EXPECT_TRUE(plain_format->GetConsensus().pegged_asset.IsNull());
    EXPECT_TRUE(plain_format->GetConsensus().subsidy_asset.IsNull());
    EXPECT_NE(plain_format->GenesisBlock().hashMerkleRoot, one->GenesisBlock().hashMerkleRoot);
}

TEST_F(ChainsTest, KorvaneGenesisIssuesTheWholeMoneySupply)
{
    // The asset id is pinned by its first and last 8 hex digits. The full text has 64 digits, so
    // the tail starts at position 56.
    struct Case {
        const char* chain;
        const char* asset_head;
        const char* asset_tail;
    };
    for (const Case& c : {Case{"korvane", "b0563500", "dcf69962"}, Case{"test", "c8eccacf", "2fae3e40"}}) {
        SCOPED_TRACE(c.chain);
        const auto params = Build(c.chain);
        const Consensus::Params& consensus = params->GetConsensus();
        const std::string asset = consensus.subsidy_asset.GetHex();
        EXPECT_EQ(asset.substr(0, 8), c.asset_head);
        EXPECT_EQ(asset.substr(56), c.asset_tail);
        EXPECT_EQ(consensus.pegged_asset, consensus.subsidy_asset);
        const CBlock& genesis = params->GenesisBlock();
        ASSERT_EQ(genesis.vtx.size(), 2u);
        const CTransaction& issuance = *genesis.vtx[1];
        ASSERT_EQ(issuance.vout.size(), 2u);
        CAmount total = 0;
        for (const CTxOut& out : issuance.vout) {
            EXPECT_EQ(out.nAsset, CBlindableAsset(consensus.subsidy_asset));
            total += out.nValue.GetAmount();
        }
        // MAX_MONEY is the limit written by the Build call of this pass. As there are two outputs
        // and the first is pinned below, the second must hold the whole remainder.
        EXPECT_EQ(total, MAX_MONEY);
        EXPECT_EQ(issuance.vout[0].nValue.GetAmount(), 100000000000000);
        EXPECT_EQ(genesis.proof.challenge, CScript() << OP_TRUE);
    }
}

TEST_F(ChainsTest, TestNetworkRecordsAreBoundToItsGenesis)
{
    const auto test = Build("test");
    const Consensus::Params& c = test->GetConsensus();
    // These records name the genesis block they belong to. If the genesis changed and a record
    // kept the old hash, the comparison would fail.
    EXPECT_EQ(c.simplicity_weight_genesis, c.hashGenesisBlock);
    EXPECT_EQ(c.split_payout_genesis, c.hashGenesisBlock);
    EXPECT_EQ(c.utxo_recovery.bound_genesis, c.hashGenesisBlock);
    EXPECT_EQ(c.utxo_recovery.height, 89500);
    // The sizes are asserted before the elements are read, so a shorter list ends the test instead
    // of indexing past its end.
    ASSERT_EQ(c.utxo_recovery.retire.size(), 2u);
    EXPECT_EQ(c.utxo_recovery.retire[0].n, 0u);
    EXPECT_EQ(c.utxo_recovery.retire[1].n, 1u);
    ASSERT_EQ(c.utxo_recovery.create.size(), 2u);
    EXPECT_EQ(c.utxo_recovery.create[0].asset, c.subsidy_asset);
    // These globals must be checked before "korvane" is built below, since that build overwrites
    // them.
    EXPECT_EQ(g_split_payout_height, 102150);
    EXPECT_EQ(g_pos_committee_size, 250);
    EXPECT_TRUE(g_pos_bls);
    EXPECT_TRUE(g_pos_public_committee);

    const auto korvane = Build("korvane");
    // Height 0 is what a chain without such a record reports, so the settings of "test" must not
    // show up here.
    EXPECT_EQ(korvane->GetConsensus().utxo_recovery.height, 0);
    EXPECT_EQ(korvane->GetConsensus().simplicity_weight_height, 0);
    EXPECT_EQ(korvane->GetConsensus().split_payout_height, 0);
}

TEST_F(ChainsTest, GenesisValuesMatchTheGoldenFile)
{
    std::ifstream file(std::string(KORVANE_TEST_DATA_DIR) + "/chainparams/genesis.txt");
    ASSERT_TRUE(file.good());
    std::string line;
    int checked = 0;
    while (std::getline(file, line)) {
        // Blank lines and lines starting with "#" are not records and do not count as checked.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string chain, hash, root;
        // A record is the chain name, the genesis hash and the Merkle root, separated by spaces.
        fields >> chain >> hash >> root;
        SCOPED_TRACE(chain);
        const auto params = Build(chain);
        EXPECT_EQ(params->GetConsensus().hashGenesisBlock.GetHex(), hash);
        EXPECT_EQ(params->GenesisBlock().hashMerkleRoot.GetHex(), root);
        ++checked;
    }
    // A lower bound lets records be added to the file without touching the test, while a file that
    // lost records still fails.
    EXPECT_GE(checked, 9);
}

TEST_F(ChainsTest, RegtestOptions)
{
    EXPECT_EQ(Build("regtest")->PruneAfterHeight(), 1000u);
    EXPECT_EQ(Build("regtest", {"-fastprune=1"})->PruneAfterHeight(), 100u);
    // The same deployment is given two heights, and the later value wins: segwit ends up at 9, not
    // 7.
    const auto regtest = Build("regtest", {"-testactivationheight=segwit@7", "-testactivationheight=segwit@9",
                                           "-vbparams=taproot:1:2"});
    EXPECT_EQ(regtest->GetConsensus().segwit_height, 9);
    const auto& taproot = regtest->GetConsensus().deployments[Consensus::DEPLOYMENT_TAPROOT];
    EXPECT_EQ(taproot.start_time, 1);
    EXPECT_EQ(taproot.timeout, 2);
    // The option "taproot:1:2" gives the start and the timeout. The minimum activation height is
    // left out and becomes 0.
    EXPECT_EQ(taproot.min_activation_height, 0);
    EXPECT_EQ(taproot.period, 128);
    // Chains other than the test and custom ones ignore the overrides.
    EXPECT_EQ(Build("main", {"-vbparams=taproot:1:2"})->GetConsensus().deployments[Consensus::DEPLOYMENT_TAPROOT].start_time, 1700000000);
}

TEST_F(ChainsTest, SignetMagicFollowsItsChallenge)
{
    const auto default_signet = Build("signet");
    const auto custom = Build("signet", {"-signetchallenge=51"});
    EXPECT_NE(default_signet->MessageStart(), custom->MessageStart());
    // The challenge changes the network magic but not the genesis block, so both networks start
    // from the same hash.
    EXPECT_EQ(default_signet->GetConsensus().hashGenesisBlock, custom->GetConsensus().hashGenesisBlock);
    EXPECT_EQ(default_signet->GetConsensus().signet_challenge.size(), 71u);
    EXPECT_EQ(default_signet->DNSSeeds().size(), 3u);
    // A custom challenge means a different chain, so the assumed-valid block of the default
    // network must not be carried over.
    EXPECT_TRUE(custom->GetConsensus().default_assume_valid.IsNull());
    EXPECT_FALSE(default_signet->GetConsensus().default_assume_valid.IsNull());
    // The magic is the first 4 bytes of the double SHA-256 of 01 51.
    const unsigned char serialized[] = {0x01, 0x51};
    // The first byte is the length of the challenge and the second is the challenge itself, the
    // one-byte script 51.
    const uint256 digest = Hash256(serialized);
    EXPECT_TRUE(std::equal(digest.begin(), digest.begin() + 4, custom->MessageStart().begin()));
    // Seed nodes given as options replace the three default seeds and keep their order.
    EXPECT_EQ(Build("signet", {"-signetseednode=a.example", "-signetseednode=b.example"})->DNSSeeds(),
              (std::vector<std::string>{"a.example", "b.example"}));
}

TEST_F(ChainsTest, CustomChainDefaults)
{
    const auto params = Build("mychain");
    const Consensus::Params& c = params->GetConsensus();
    EXPECT_EQ(c.signblockscript, CScript() << OP_TRUE);
    EXPECT_EQ(c.fedpeg_script, CScript() << OP_TRUE);
    EXPECT_EQ(params->DNSSeeds().size(), 1u);
    ASSERT_EQ(c.initial_extension_space.size(), 1u);
    EXPECT_EQ(c.initial_extension_space[0].size(), 66u);
    EXPECT_EQ(params->Base58Prefix(CChainParameters::PARENT_PUBKEY_ADDRESS), std::vector<unsigned char>{111});
    EXPECT_EQ(params->Base58Prefix(CChainParameters::PARENT_SCRIPT_ADDRESS), std::vector<unsigned char>{196});
    EXPECT_TRUE(params->AnyoneCanSpendAreMine());
    EXPECT_EQ(c.total_valid_epochs, 2);
    // The prefix is cut to one byte: 300 - 256 = 44.
    EXPECT_EQ(Build("mychain", {"-pubkeyprefix=300"})->Base58Prefix(CChainParameters::PUBKEY_ADDRESS), std::vector<unsigned char>{44});
    // Creating discounted transactions implies accepting them, so the explicit 0 for accepting is
    // overridden.
    EXPECT_TRUE(Build("mychain", {"-creatediscountct=1", "-acceptdiscountct=0"})->GetAcceptDiscountCT());
    EXPECT_EQ(Build("mychain", {"-seednode=0"})->DNSSeeds().size(), 1u);
    // Next to a second value, "0" is kept as an ordinary entry and does not clear the list.
    EXPECT_EQ(Build("mychain", {"-seednode=0", "-seednode=x.example"})->DNSSeeds(), (std::vector<std::string>{"0", "x.example"}));
    // Without a parent chain the short parent genesis hash is no reason to refuse the build.
    EXPECT_NO_THROW(Build("mychain", {"-con_has_parent_chain=0", "-parentgenesisblockhash=00"}));
    EXPECT_NO_THROW(Build("mychain", {"-con_maxblockweight=4000000"}));
    EXPECT_NO_THROW(Build("mychain", {"-con_coinbase_maturity=0", "-con_coinbase_maturity_height=0"}));
}

TEST_F(ChainsTest, ProofOfStakeCustomChain)
{
    // Proof of stake changes other defaults of a custom chain: dynamic federation becomes never
    // active, where the "mychain" row has it always active, and the signature size limit rises
    // from 74 to 880.
    const auto params = Build("mychain", {"-con_pos=1", "-posvrf=1", "-poscommitteesize=16"});
    EXPECT_TRUE(g_con_pos);
    EXPECT_TRUE(g_signed_blocks);
    EXPECT_EQ(params->GetConsensus().max_block_signature_size, 880u);
    EXPECT_EQ(params->GetConsensus().deployments[Consensus::DEPLOYMENT_DYNA_FED].start_time, Dep::NEVER_ACTIVE);
    // An explicit size limit takes precedence over the one worked out from the proof-of-stake
    // options.
    EXPECT_EQ(Build("mychain", {"-con_pos=1", "-con_max_block_sig_size=999"})->GetConsensus().max_block_signature_size, 999u);
    EXPECT_EQ(Build("mychain", {"-con_pos=1", "-posvrf=1", "-posbls=1", "-poscommitteesize=100"})->GetConsensus().max_block_signature_size, 4240u);
    // Zero is accepted for both options here because proof of stake is off.
    EXPECT_NO_THROW(Build("mychain", {"-poscommitteesize=0", "-posslotinterval=0"}));
    // Proof of stake needs signed blocks, so the request to turn them off has no effect.
    Build("mychain", {"-con_pos=1", "-con_signed_blocks=0"});
    EXPECT_TRUE(g_signed_blocks);
    EXPECT_EQ(MAX_MONEY, 400000000 * COIN);
}

} // namespace
