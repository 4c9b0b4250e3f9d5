// "main" and "signet": networks of the parent chain run by this node's own
// software, without any sidechain feature.
//
// The network-identity values below (heights, hashes, magic, ports,
// prefixes, seeds, genesis header values) are this tree's definition of the
// parent networks, chosen once here. The block hashes are placeholders
// derived from fixed text (SHA-256 of "rudezu main ..."), not blocks of any
// existing chain. The seed names lie under the reserved .example domain and
// never resolve: nodes of these networks are pointed at peers by hand.
#include <chainparams_chains.h>

#include <chainparams_globals.h>
#include <chainparams_internal.h>
#include <common/args.h>
#include <crypto/check.h>
#include <hash.h>
#include <logging.h>
#include <primitives/chainmode.h>
#include <streams.h>
#include <tinyformat.h>
#include <util/strencodings.h>

#include <stdexcept>

const char* const chainparams_internal::MAIN_GENESIS_HASH = "cc756d7f9dce7e484cda0235b6a3666264a964ef791a2d86851abf3b68461d41";

namespace {

using chainparams_internal::MAIN_GENESIS_HASH;

constexpr uint32_t MAIN_GENESIS_TIME = 1262304000;
constexpr uint32_t MAIN_GENESIS_NONCE = 7;
constexpr uint32_t MAIN_GENESIS_BITS = 0x1d00ffff;
constexpr const char* PARENT_STYLE_GENESIS_ROOT = "ea1f030fe89295103a0adf7199d62143f1cbc1d948e846d65d8696ac05c9bafb";

constexpr uint32_t SIGNET_GENESIS_TIME = 1577836800;
constexpr uint32_t SIGNET_GENESIS_NONCE = 3;
constexpr uint32_t SIGNET_GENESIS_BITS = 0x1e0fffff;
constexpr const char* SIGNET_GENESIS_HASH = "8fa0801d1df4b9316beae8d7e49565fe62d0948848cea8afc8bd3116c4f09960";

// The default signet challenge: a bare 1-of-2 multisignature over two keys
// whose x is the first SHA-256 of "korvane default signet key <i>:<n>" on
// the curve (no one holds their secrets).
constexpr const char* SIGNET_KEY_1 = "0238b384bfc8d1f7e513815dc52a2e036f071ee725047850a8dda16dbd7761286f";
constexpr const char* SIGNET_KEY_2 = "02405ea7ca3608e2a7e05aff0245c26175615fcdd9b87c93db89997912008f3708";

uint256 TextHash(const std::string& text)
{
    return Hash256(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

void SetParentNetworkGlobals()
{
    g_signed_blocks = false;
    g_con_quillonmode = false;
    g_con_blockheightinheader = false;
    g_con_parent_chain_pow = true;
    chainparams_internal::SetNoStakeGlobals();
}

void SetParentNetworkDeployments(Consensus::Params& consensus)
{
    using Dep = Consensus::VersionBitsDeployment;
    consensus.deployments[Consensus::DEPLOYMENT_TESTDUMMY] = Dep{28, Dep::NEVER_ACTIVE, Dep::NO_TIMEOUT, 0, {}, {}};
    consensus.deployments[Consensus::DEPLOYMENT_DYNA_FED] = Dep{25, Dep::NEVER_ACTIVE, Dep::NO_TIMEOUT, 0, {}, {}};
    consensus.deployments[Consensus::DEPLOYMENT_SIMPLICITY] = Dep{21, Dep::NEVER_ACTIVE, Dep::NO_TIMEOUT, 0, {}, {}};
}

void SetNoSidechainFeatures(Consensus::Params& consensus)
{
    consensus.subsidy_halving_interval = 210000;
    consensus.rule_change_activation_threshold = 1815;
    consensus.miner_confirmation_window = 2016;
    consensus.pow_allow_min_difficulty_blocks = false;
    consensus.pow_no_retargeting = false;
    consensus.pow_target_spacing = 600;
    consensus.pow_target_timespan = 1209600;
    consensus.block_subsidy = 50 * COIN;
    consensus.connect_genesis_outputs = false;
    consensus.has_parent_chain = false;
    consensus.quillon_mode = false;
    consensus.subsidy_asset.SetNull();
    consensus.total_valid_epochs = 0;
}

} // namespace

MainChainParameters::MainChainParameters()
{
    network_id = "main";
    SetNoSidechainFeatures(consensus);
    consensus.bip16_exception = TextHash("rudezu main bip16 exception block");
    consensus.bip34_height = 1200;
    consensus.bip34_hash = TextHash("rudezu main bip34 block");
    consensus.bip65_height = 3800;
    consensus.bip66_height = 3600;
    consensus.csv_height = 41900;
    consensus.segwit_height = 48100;
    consensus.min_bip9_warning_height = 48100 + 2016;
    SetParentNetworkDeployments(consensus);
    using Dep = Consensus::VersionBitsDeployment;
    consensus.deployments[Consensus::DEPLOYMENT_TAPROOT] = Dep{2, 1700000000, 1731536000, 160000, {}, {}};
    consensus.pow_limit = uint256S("00000000ffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
    consensus.minimum_chain_work = uint256S("0000000000000000000000000000000000000000000000000000100010001000");
    consensus.default_assume_valid = TextHash("rudezu main assumed-valid block");
    consensus.signet_blocks = false;
    consensus.signet_challenge.clear();
    anyonecanspend_aremine = false;
    enforce_pak = false;
    accept_unlimited_issuances = false;
    multi_data_permitted = false;
    accept_discount_ct = false;
    create_discount_ct = false;

    SetParentNetworkGlobals();

    genesis = CreateParentStyleGenesisBlock(MAIN_GENESIS_TIME, MAIN_GENESIS_NONCE, MAIN_GENESIS_BITS, 50 * COIN, consensus);
    consensus.hashGenesisBlock = genesis.GetHash();
    KORVANE_CRYPTO_ASSERT(consensus.hashGenesisBlock == uint256S(MAIN_GENESIS_HASH) && MAIN_GENESIS_HASH);
    KORVANE_CRYPTO_ASSERT(genesis.hashMerkleRoot == uint256S(PARENT_STYLE_GENESIS_ROOT) && PARENT_STYLE_GENESIS_ROOT);

    message_start = {0xd2, 0x5a, 0x0b, 0x9e};
    default_port = 7633;
    prune_after_height = 100000;
    assumed_blockchain_size = 40;
    assumed_chain_state_size = 4;
    for (int i = 1; i <= 9; ++i) seeds.push_back(tinyformat::format("seed%d.main.rudezu.example.", i));
    // Two documentation-range (2001:db8::/32) addresses, 16 bytes each.
    fixed_seeds = ParseHexBytes("20010db8000000000000000000000001" "20010db8000000000000000000000002");
    base58Prefixes[PUBKEY_ADDRESS] = {0};
    base58Prefixes[SCRIPT_ADDRESS] = {5};
    base58Prefixes[SECRET_KEY] = {128};
    base58Prefixes[EXT_PUBLIC_KEY] = {0x04, 0x88, 0xB2, 0x1E};
    base58Prefixes[EXT_SECRET_KEY] = {0x04, 0x88, 0xAD, 0xE4};
    bech32_hrp = "dx";
    blech32_hrp = "dx";
    default_consistency_checks = false;
    require_standard = true;
    is_test_chain = false;
    is_mockable_chain = false;
    for (int i = 1; i <= 13; ++i) {
        checkpoints[i * 3700] = TextHash(tinyformat::format("rudezu main checkpoint %d", i * 3700));
    }
    chain_tx_data = ChainTxData{1700000000, 60000000, 1.5};
}

SigNetParams::SigNetParams(const ArgsManager& args)
{
    std::vector<unsigned char> challenge;
    seeds.clear();
    if (args.IsArgSet("-signetchallenge")) {
        const std::vector<std::string> values = args.GetArgs("-signetchallenge");
        if (values.size() != 1) {
            throw std::runtime_error(tinyformat::format("%s: -signetchallenge cannot be multiple values.", "SigNetParams"));
        }
        challenge = ParseHexBytes(values[0]);
        consensus.minimum_chain_work.SetNull();
        consensus.default_assume_valid.SetNull();
        assumed_blockchain_size = 0;
        assumed_chain_state_size = 0;
        chain_tx_data = ChainTxData{0, 0, 0};
        LogPrintf("Signet with challenge %s\n", values[0]);
    } else {
        const CScript script = CScript() << OP_1 << ParseHexBytes(SIGNET_KEY_1) << ParseHexBytes(SIGNET_KEY_2) << OP_2
                                         << OP_CHECKMULTISIG;
        challenge.assign(script.begin(), script.end());
        seeds = {"seed.signet.rudezu.example.", "192.0.2.1", "signetseedexampleonionaddressxxxxxxxxxxxxxxxxxxxxxxxxxx.onion"};
        consensus.minimum_chain_work = uint256S("0000000000000000000000000000000000000000000000000000000100000000");
        consensus.default_assume_valid = TextHash("rudezu signet assumed-valid block");
        assumed_blockchain_size = 1;
        assumed_chain_state_size = 0;
        chain_tx_data = ChainTxData{1700000000, 2000000, 0.02};
    }
    if (args.IsArgSet("-signetseednode")) seeds = args.GetArgs("-signetseednode");

    network_id = "signet";
    consensus.signet_blocks = true;
    consensus.signet_challenge = challenge;
    SetNoSidechainFeatures(consensus);
    consensus.bip16_exception.SetNull();
    consensus.bip34_height = 1;
    consensus.bip34_hash.SetNull();
    consensus.bip65_height = 1;
    consensus.bip66_height = 1;
    consensus.csv_height = 1;
    consensus.segwit_height = 1;
    consensus.min_bip9_warning_height = 0;
    SetParentNetworkDeployments(consensus);
    using Dep = Consensus::VersionBitsDeployment;
    consensus.deployments[Consensus::DEPLOYMENT_TAPROOT] = Dep{2, Dep::ALWAYS_ACTIVE, Dep::NO_TIMEOUT, 0, {}, {}};
    consensus.pow_limit = uint256S("00000fffff000000000000000000000000000000000000000000000000000000");
    anyonecanspend_aremine = false;
    enforce_pak = false;
    accept_unlimited_issuances = false;
    multi_data_permitted = false;
    accept_discount_ct = false;
    create_discount_ct = false;

    // The magic: the first four bytes of the double SHA-256 of the
    // challenge as a byte vector (compact-size length, then the bytes).
    std::vector<unsigned char> serialized;
    ByteVectorWriter(SER_NETWORK, NET_PROTOCOL_VERSION, serialized, 0) << consensus.signet_challenge;
    const uint256 digest = Hash256(serialized);
    std::copy(digest.begin(), digest.begin() + 4, message_start.begin());

    SetParentNetworkGlobals();

    genesis = CreateParentStyleGenesisBlock(SIGNET_GENESIS_TIME, SIGNET_GENESIS_NONCE, SIGNET_GENESIS_BITS, 50 * COIN, consensus);
    consensus.hashGenesisBlock = genesis.GetHash();
    KORVANE_CRYPTO_ASSERT(consensus.hashGenesisBlock == uint256S(SIGNET_GENESIS_HASH) && SIGNET_GENESIS_HASH);
    KORVANE_CRYPTO_ASSERT(genesis.hashMerkleRoot == uint256S(PARENT_STYLE_GENESIS_ROOT) && PARENT_STYLE_GENESIS_ROOT);

    default_port = 38633;
    prune_after_height = 1000;
    fixed_seeds.clear();
    base58Prefixes[PUBKEY_ADDRESS] = {111};
    base58Prefixes[SCRIPT_ADDRESS] = {196};
    base58Prefixes[SECRET_KEY] = {239};
    base58Prefixes[EXT_PUBLIC_KEY] = {0x04, 0x35, 0x87, 0xCF};
    base58Prefixes[EXT_SECRET_KEY] = {0x04, 0x35, 0x83, 0x94};
    bech32_hrp = "td";
    blech32_hrp = "td";
    default_consistency_checks = false;
    require_standard = true;
    is_test_chain = true;
    is_mockable_chain = false;
}
