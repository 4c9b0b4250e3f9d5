// "regtest": the private parent-style chain at the lowest difficulty, and
// the starting point of every custom chain.
#include <chainparams_chains.h>

#include <chainparams_globals.h>
#include <chainparams_internal.h>
#include <common/args.h>
#include <crypto/check.h>
#include <primitives/chainmode.h>

// The genesis the parent-style builder yields for the regtest header values.
const char* const chainparams_internal::REGTEST_GENESIS_HASH = "b003aed12f243bc34fb516d2eb0c227a7afa234001331c6598e78051d8814388";

namespace {

// The block hash covers this root because the root is a header field. A change to the genesis
// transactions therefore moves both constants, and they have to be updated together.
constexpr const char* REGTEST_GENESIS_ROOT = "ea1f030fe89295103a0adf7199d62143f1cbc1d948e846d65d8696ac05c9bafb";
// Coin-set snapshots of this tree's deterministic regression-test chain.
constexpr const char* REGTEST_ASSUMEUTXO_110 = "3f5439221ac2a96c5d619498ed97715919639e332caf2b718cdea820f32d7a9a";
constexpr const char* REGTEST_ASSUMEUTXO_200 = "7c51af51c709a14b9393929a4ed2869f8bc52dfbe9e5336279fe2301faba9943";
// The .invalid top-level domain is reserved, so this name does not resolve, and the trailing dot
// keeps a resolver from appending a local search domain.
constexpr const char* PLACEHOLDER_SEED = "dummySeed.invalid.";

} // namespace

// Fills the object field by field, but also writes process-wide g_ variables. Constructing it
// therefore changes state outside the object, and whichever chain writes those variables last
// decides their values.
RegTestChainParameters::RegTestChainParameters(const ArgsManager& args)
{
    using namespace chainparams_internal;
    network_id = "regtest";
    consensus.signet_blocks = false;
    consensus.signet_challenge.clear();
    // Zero is the "off" value in the help text of the height options, so both rule sets start
    // disabled here rather than active from genesis.
    g_pos_hardening_height = 0;
    g_pos_records_v2_height = 0;
    g_pos_split_epoch = 1440;

    consensus.subsidy_halving_interval = 150;
    consensus.bip16_exception.SetNull();
    // Height 1 puts these rules in force from the first block after genesis, while segwit_height 0
    // covers genesis as well.
    consensus.bip34_height = 1;
    consensus.bip34_hash.SetNull();
    consensus.bip65_height = 1;
    consensus.bip66_height = 1;
    consensus.csv_height = 1;
    consensus.segwit_height = 0;
    consensus.min_bip9_warning_height = 0;
    // 108 of the 144 blocks in a window is 75 percent. The two values belong together: a threshold
    // above the window could not be reached.
    consensus.rule_change_activation_threshold = 108;
    consensus.miner_confirmation_window = 144;
    using Dep = Consensus::VersionBitsDeployment;
    auto& testdummy = consensus.deployments[Consensus::DEPLOYMENT_TESTDUMMY];
    testdummy.bit = 28;
    testdummy.start_time = 0;
    testdummy.timeout = Dep::NO_TIMEOUT;
    testdummy.min_activation_height = 0;
    auto& taproot = consensus.deployments[Consensus::DEPLOYMENT_TAPROOT];
    taproot.bit = 2;
    // ALWAYS_ACTIVE skips signalling altogether, so the period and threshold below matter only if
    // the start time is changed. They would then demand 128 signalling blocks out of 128.
    taproot.start_time = Dep::ALWAYS_ACTIVE;
    taproot.timeout = Dep::NO_TIMEOUT;
    taproot.min_activation_height = 0;
    taproot.period = 128;
    taproot.threshold = 128;
    auto& dynafed = consensus.deployments[Consensus::DEPLOYMENT_DYNA_FED];
    dynafed.bit = 25;
    dynafed.start_time = Dep::NEVER_ACTIVE;
    dynafed.timeout = Dep::NO_TIMEOUT;
    dynafed.min_activation_height = 0;
    auto& simplicity = consensus.deployments[Consensus::DEPLOYMENT_SIMPLICITY];
    simplicity.bit = 21;
    simplicity.start_time = Dep::NEVER_ACTIVE;
    simplicity.timeout = Dep::NO_TIMEOUT;
    simplicity.min_activation_height = 0;
    simplicity.period = 128;
    simplicity.threshold = 128;
    // With only the top bit clear, about every second hash meets this target, which lets tests
    // mine blocks at once.
    consensus.pow_limit = uint256S("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
    consensus.pow_allow_min_difficulty_blocks = true;
    consensus.pow_no_retargeting = true;
    // 1209600 / 600 gives the usual interval of 2016 blocks, but pow_no_retargeting keeps the
    // difficulty unchanged at its end.
    consensus.pow_target_spacing = 600;
    consensus.pow_target_timespan = 1209600;
    consensus.minimum_chain_work.SetNull();
    consensus.default_assume_valid.SetNull();
    consensus.block_subsidy = 50 * COIN;
    consensus.subsidy_asset.SetNull();
    consensus.connect_genesis_outputs = false;
    consensus.has_parent_chain = false;
    consensus.quillon_mode = false;
    consensus.total_valid_epochs = 0;

    g_con_quillonmode = false;
    g_con_blockheightinheader = false;
    g_signed_blocks = false;
    g_con_parent_chain_pow = true;
    SetNoStakeGlobals();

    prune_after_height = args.GetBoolArg("-fastprune", false) ? 100 : 1000;
    assumed_blockchain_size = 0;
    assumed_chain_state_size = 0;

    // Has to follow the defaults above, which would otherwise overwrite the overrides, and to
    // precede the genesis, whose builder is handed consensus.
    UpdateActivationParametersFromArgs(*this, args);

    genesis = CreateParentStyleGenesisBlock(REGTEST_GENESIS_TIME, REGTEST_GENESIS_NONCE, REGTEST_GENESIS_BITS, 50 * COIN, consensus);
    consensus.hashGenesisBlock = genesis.GetHash();
    // Any edit to the header values or the builder that alters the genesis is caught here, before
    // the hash is reused as the checkpoint at height 0.
    KORVANE_CRYPTO_ASSERT(consensus.hashGenesisBlock == uint256S(REGTEST_GENESIS_HASH) && REGTEST_GENESIS_HASH);
    KORVANE_CRYPTO_ASSERT(genesis.hashMerkleRoot == uint256S(REGTEST_GENESIS_ROOT) && REGTEST_GENESIS_ROOT);

    message_start = {0xfa, 0xbf, 0xb5, 0xda};
    default_port = 18444;
    fixed_seeds.clear();
    seeds.clear();
    seeds.emplace_back(PLACEHOLDER_SEED);
    default_consistency_checks = true;
    require_standard = true;
    is_test_chain = true;
    is_mockable_chain = true;

    checkpoints = {{0, uint256S(REGTEST_GENESIS_HASH)}};
    // Keyed by block height: a snapshot is described only for heights 110 and 200, and its
    // coin-set hash must match the constant.
    assumeutxo_data = {{110, {uint256S(REGTEST_ASSUMEUTXO_110), 110}}, {200, {uint256S(REGTEST_ASSUMEUTXO_200), 200}}};
    chain_tx_data = ChainTxData{0, 0, 0};

    base58Prefixes[PUBKEY_ADDRESS] = {111};
    base58Prefixes[SCRIPT_ADDRESS] = {196};
    base58Prefixes[SECRET_KEY] = {239};
    // Extended keys take four prefix bytes where the entries above take one. The same two values
    // are the fallbacks in the rerarevi1vide option reader.
    base58Prefixes[EXT_PUBLIC_KEY] = {0x04, 0x35, 0x87, 0xCF};
    base58Prefixes[EXT_SECRET_KEY] = {0x04, 0x35, 0x83, 0x94};
    bech32_hrp = "dxrt";
    blech32_hrp = bech32_hrp;

    anyonecanspend_aremine = false;
    enforce_pak = false;
    accept_unlimited_issuances = false;
    multi_data_permitted = false;
    accept_discount_ct = false;
    create_discount_ct = false;
    // Blocks are not signed on this chain; custom chains set their own size.
    consensus.max_block_signature_size = 0;
}
