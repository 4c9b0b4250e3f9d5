// "korvane" and "test": the Korvane proof-of-stake networks.
//
// Their founder stake is a public key with its BLS key and proof of
// possession; the matching secrets are not part of this tree, so these
// networks cannot produce blocks from it alone.
#include <chainparams_chains.h>

#include <chainparams_globals.h>
#include <chainparams_internal.h>
#include <common/args.h>
#include <crypto/check.h>
#include <hash.h>
#include <issuance.h>
#include <pos/staking_script.h>
#include <primitives/chainmode.h>
#include <tinyformat.h>
#include <util/strencodings.h>

#include <cstdio>
#include <stdexcept>

namespace {

/** The fixed values of one Korvane network. */
struct NetworkConstants {
    // Hex in the byte order that uint256S reads and GetHex prints. It depends on the three founder
    // fields below, which go into the stake script, so a change to one of them needs a new hash
    // and root here.
    const char* genesis_hash;
    const char* genesis_root;
    // A 33-byte compressed key as 66 hex digits. It goes into the stake script, and its hash
    // receives the spendable output.
    const char* founder_pubkey;
    const char* founder_bls_pubkey;
    const char* founder_bls_pop;
};

// The initialisers follow the member order, and since the members are all plain strings the
// compiler would not notice two of them swapped; the genesis assertions would.
constexpr NetworkConstants KORVANE_NETWORK{
    "f7912fbd124cb0cea03519704a20deb6bc11f3f2194bba65d39b726586dffc1a",
    "2d492bfc8efbdb89caa3331dc4a1840d9d956f84a3a625f90701178c49c9e7af",
    "0272ba1a52e37ec6121a63ddd0e1421927b6a693b1e0a475c0f5a2f98506199424",
    "8de152822625ca5145306f2077f6e60c7c79273947b4a20c88d532cf3291a30c1d0bf58a07293d0aed7af00f7c96f274",
    "ae7e7430026e7a5d8e2fb88810328357c66288157b7d12b107c479285d1aea57f469c86f8ab9f6f1c0f257c5a3cb3dab"
    "094340b2f0255a83b128a44b198aeff72894ad8f946134937e9a06ae78c268ab4df9afbc09575444c6c735f28ce64cd7",
};

constexpr NetworkConstants TEST_NETWORK{
    "29fdbba7831980aca3be68835866b72ce1b8e4199d91eaaeca6dc3943789b027",
    "4095dac8a90c6be01991a942c22f55306fbc610bf1efac04ebded74b6626dc45",
    "0227ac4f26a9d9df5a1d54d6b02f495133320cee7f9d831253b302d37bef427511",
    "8b2d6faf5770c88b309db815c695d87e70848649cbfc0ceebfaa1c68134caf275a5c020f775078c79160e09aea2bba91",
    "87f9090d363e72b665350f4159e972073ba3997596ccc73965662ff7a30eb7817cfaeb1e456a76e96d6074ac7b47dfa0"
    "0b2be455baa8d21d3ea9429a417a5b259c405abd6e777860af76581f7b6d3ae2a0826cd27c187e418d9ce261211fde3e",
};

// The test network's recovery record: values derived from fixed text
// (SHA-256 of "korvane testnet retired transaction", "... recovered second
// asset", and the first 20 bytes of "... recovery key"), and the native
// asset the genesis issues.
constexpr const char* TEST_RECOVERY_NATIVE_ASSET = "c8eccacf0953e1931cd31e434d8319101cc36e6c38b0e2104d8687552fae3e40";
constexpr const char* TEST_RECOVERY_RETIRED_TX = "408cfb087469b0d26d467ecc70f9e4fe98c6670ff6e63d422177b3b6ad9b49ea";
constexpr const char* TEST_RECOVERY_SECOND_ASSET = "ffc9e54c92b2d2ac03910d254a9002bf6aa6294604e08390448244dd1440d6a8";
constexpr const char* TEST_RECOVERY_KEY_HASH = "d19d9164465639f2cdb815a67c9ce835983eb2b5";

/** 0x004009E4: the time-based relative lock of 2532 units of 512 seconds. */
constexpr uint32_t FOUNDER_STAKE_LOCK = 0x004009E4;
// 1,000,000 coins at 100,000,000 atoms each. With the 399,000,000 spendable coins below it makes
// 400,000,000, exactly KORVANE_MAX_MONEY, so raising either amount alone would issue more than the
// ceiling allows.
constexpr CAmount FOUNDER_STAKE = 100000000000000;
constexpr CAmount FOUNDER_SPENDABLE = 39900000000000000;
constexpr CAmount KORVANE_MAX_MONEY = 400000000 * COIN;

// OP_0 followed by a 20-byte hash is the pay-to-witness-key-hash form. The length is not checked
// here, so the caller has to pass exactly 20 bytes.
CScript WitnessKeyHashScript(const std::vector<unsigned char>& key_hash)
{
    return CScript() << OP_0 << key_hash;
}

/** The values both networks share. */
void SetCommonConsensus(Consensus::Params& consensus)
{
    consensus.subsidy_halving_interval = 210000;
    consensus.bip16_exception.SetNull();
    consensus.bip34_height = 1;
    consensus.bip34_hash.SetNull();
    consensus.bip65_height = 1;
    consensus.bip66_height = 1;
    consensus.csv_height = 1;
    consensus.min_bip9_warning_height = 0;
    consensus.pow_target_spacing = 600;
    // 1209600 / 600 gives 2016 blocks per retarget period.
    consensus.pow_target_timespan = 1209600;
    consensus.minimum_chain_work.SetNull();
    consensus.default_assume_valid.SetNull();
    consensus.signet_blocks = false;
    consensus.signet_challenge.clear();
    // Paired with pos_block_spacing_height, which each constructor sets for itself; the slot gate
    // and coinbase maturity below have their own heights in the same way.
    consensus.pos_block_spacing = 60;
    consensus.pos_slot_gate_seconds = 10;
    consensus.coinbase_maturity = 1000;
    consensus.pos_unbond_depth = 2016;
    // No subsidy, so the halving interval above has nothing to halve; the founder's coins come
    // from the genesis issuance instead.
    consensus.block_subsidy = 0;
    consensus.max_block_weight = 400000;
    consensus.connect_genesis_outputs = true;
    consensus.has_parent_chain = false;
}

} // namespace

/** Builds the genesis (commitment, native asset, coinbase, founder stake and
 *  spendable founder output) and checks it against the network's values. */
static void BuildKorvaneGenesis(Consensus::Params& consensus, CBlock& genesis, const std::string& network_id,
                                const NetworkConstants& net, const char* mismatch_text)
{
    // Hashes network_id and the fedpeg and signblock scripts, so these must have their final
    // values before this function is called.
    const uint256 commitment = CommitToArguments(consensus, network_id);
    uint256 entropy;
    // The asset follows from output 0 of the commitment and an all-zero contract hash. The
    // issuance further down must be given the same two values, or it would issue an asset other
    // than subsidy_asset. Nothing here needs the genesis hash, which avoids a circle: the genesis
    // can contain the asset.
    GenerateAssetEntropy(entropy, COutPoint(commitment, 0), uint256());
    CalculateAsset(consensus.subsidy_asset, entropy);
    consensus.pegged_asset = consensus.subsidy_asset;
    consensus.genesis_style = "quillon";

    const CScript input_script = CScript() << std::vector<unsigned char>(commitment.begin(), commitment.end());
    // The same time, nonce and bits as the REGTEST_GENESIS constants. The zero-value OP_RETURN
    // output leaves the money to the issuance.
    genesis = CreateGenesisBlock(consensus, input_script, CScript() << OP_RETURN, 1296688602, 2, 0x207fffff, 0);

    const std::vector<unsigned char> founder_bytes = ParseHexBytes(net.founder_pubkey);
    const CPubKey founder(founder_bytes);
    const CScript stake_script = MakeStakingScript(founder, FOUNDER_STAKE_LOCK, ParseHexBytes(net.founder_bls_pubkey),
                                                   ParseHexBytes(net.founder_bls_pop), 0);
    const CKeyHash founder_id = founder.GetID();
    const CScript spendable = WitnessKeyHashScript(std::vector<unsigned char>(founder_id.begin(), founder_id.end()));
    AddGenesisIssuance(genesis, COutPoint(commitment, 0), uint256(),
                       {{stake_script, FOUNDER_STAKE}, {spendable, FOUNDER_SPENDABLE}});
    // Taken after the issuance, which changes the block's contents; a hash computed earlier would
    // belong to a different block.
    consensus.hashGenesisBlock = genesis.GetHash();

    const uint256 expected_genesis = uint256S(net.genesis_hash);
    if (consensus.hashGenesisBlock != expected_genesis) {
        // mismatch_text is used as the printf format, so it has to hold exactly two %s: the
        // computed hash, then the expected one. The flush gets the line out before the assertion
        // below can end the process.
        std::printf(mismatch_text, consensus.hashGenesisBlock.GetHex().c_str(), expected_genesis.GetHex().c_str());
        std::fflush(stdout);
    }
    KORVANE_CRYPTO_ASSERT(consensus.hashGenesisBlock == expected_genesis);
    // The string literal is always true; it is there to show up in the text of a failed assertion.
    KORVANE_CRYPTO_ASSERT(genesis.hashMerkleRoot == uint256S(net.genesis_root) && "the network's genesis merkle root");
}

// Sets consensus fields and globals, then refuses options that would alter the network's rules,
// then fills in the remaining values and builds the genesis. network_id, signblockscript and
// g_signed_blocks must be set before BuildKorvaneGenesis, because the commitment and the block's
// proof are made from them.
KorvaneChainParameters::KorvaneChainParameters(const ArgsManager& args)
{
    using Dep = Consensus::VersionBitsDeployment;
    network_id = "korvane";
    consensus.signet_blocks = false;
    consensus.signet_challenge.clear();

    SetCommonConsensus(consensus);
    consensus.segwit_height = 0;
    // 90% of the 2016-block window: 1814.4 rounded up.
    consensus.rule_change_activation_threshold = 1815;
    consensus.miner_confirmation_window = 2016;
    consensus.deployments[Consensus::DEPLOYMENT_TESTDUMMY] = Dep{28, Dep::NEVER_ACTIVE, Dep::NO_TIMEOUT, 0, {}, {}};
    consensus.deployments[Consensus::DEPLOYMENT_TAPROOT] = Dep{2, Dep::ALWAYS_ACTIVE, Dep::NO_TIMEOUT, 0, {}, {}};
    consensus.deployments[Consensus::DEPLOYMENT_DYNA_FED] = Dep{25, Dep::NEVER_ACTIVE, Dep::NO_TIMEOUT, 0, {}, {}};
    consensus.deployments[Consensus::DEPLOYMENT_SIMPLICITY] = Dep{21, Dep::ALWAYS_ACTIVE, Dep::NO_TIMEOUT, 0, {}, {}};
    consensus.pow_limit = uint256S("00000000ffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
    consensus.pow_allow_min_difficulty_blocks = false;
    consensus.pow_no_retargeting = false;
    consensus.coinbase_payee_height = 0;
    // The rules switched by these heights begin right after the genesis here, while the test
    // network gives the same fields much later heights; code that reads them has to cope with
    // both.
    consensus.pos_exp_race_height = 1;
    consensus.pos_escape_stall_mtp_height = 1;
    consensus.supervised_assets_height = 1;
    consensus.pos_block_spacing_height = 1;
    consensus.pos_slot_gate_height = 1;
    consensus.coinbase_maturity_height = 1;
    consensus.pos_unbond_height = 1;
    consensus.pos_hardening_height = 1;
    consensus.pos_records_v2_height = 1;
    anyonecanspend_aremine = false;
    enforce_pak = false;
    accept_unlimited_issuances = false;
    multi_data_permitted = false;
    accept_discount_ct = false;
    create_discount_ct = false;

    g_con_quillonmode = true;
    g_con_blockheightinheader = true;
    g_con_rudezu_anchor = true;
    g_con_pos = true;
    g_con_parent_chain_pow = true;
    MAX_MONEY = KORVANE_MAX_MONEY;
    g_pos_vrf = true;
    g_pos_agg_committee = true;
    g_pos_bls = true;
    g_pos_public_committee = true;
    g_pos_committee_size = 250;
    g_pos_split_epoch = 1440;
    // These globals repeat consensus values set above and in SetCommonConsensus; change both sides
    // together, or readers of the global and of the field will disagree.
    g_coinbase_maturity = 1000;
    g_coinbase_maturity_height = 1;
    g_pos_escape_stall_mtp_height = 1;
    g_pos_hardening_height = 1;
    g_pos_records_v2_height = 1;

    for (const char* option : {"-posbls", "-pospubliccommittee", "-poscommitteesize", "-posvrf", "-posaggcommittee",
                               "-posunbonding", "-posminstake", "-pospayoutnotice", "-posslotinterval",
                               "-poscheckpointdepth", "-posescapestallmtpgap", "-poscheckpointscan",
                               "-con_max_block_sig_size"}) {
        // Presence alone is enough to throw, even when the value equals the fixed one. The test
        // network is more lenient and accepts a matching value for these options.
        if (args.IsArgSet(option)) {
            throw std::runtime_error(tinyformat::format(
                "%s is a consensus rule of the Korvane network and cannot be overridden; remove it from the configuration", option));
        }
    }
    for (const char* option : {"-posbyzantineequivocate", "-posbyzantineinvalid", "-posdebugroundskewms"}) {
        if (args.IsArgSet(option)) {
            throw std::runtime_error(tinyformat::format("%s is a test-only fault injection and is refused on the Korvane network", option));
        }
    }
    if (args.IsArgSet("-poscheckpoint")) {
        throw std::runtime_error("-poscheckpoint is only available on custom chains; on the Korvane network the long-range defense is the parent-chain checkpoints");
    }

    default_port = 7333;
    // 40,000 coins; the founder stake of 1,000,000 coins is 25 times this floor.
    g_pos_min_stake = 4000000000000;
    g_split_payout_height = 0;
    consensus.dynamic_epoch_length = 10;
    g_pos_slot_interval = 30;
    message_start = {0x4B, 0x52, 0x56, 0x31};
    g_pos_unbonding = 43200;
    consensus.total_valid_epochs = 0;
    assumed_chain_state_size = 1;
    g_pos_payout_notice = 1440;
    prune_after_height = 100000;
    assumed_blockchain_size = 1;
    consensus.quillon_mode = g_con_quillonmode;
    consensus.signblockscript = CScript() << OP_TRUE;
    consensus.max_block_signature_size = g_pos_bls ? 32000 : 200;
    // Has to come before the genesis is built: without it CreateGenesisBlock would leave the proof
    // out.
    g_signed_blocks = true;

    BuildKorvaneGenesis(consensus, genesis, network_id, KORVANE_NETWORK,
                        "korvane genesis hash mismatch: computed %s, expected %s\n");

    seeds.clear();
    // The public-key, script and secret-key numbers and the two extended-key prefixes match
    // Bitcoin's main network, so such strings look alike on both; the segwit prefixes below
    // differ.
    base58Prefixes[PUBKEY_ADDRESS] = {0};
    base58Prefixes[SCRIPT_ADDRESS] = {5};
    base58Prefixes[SECRET_KEY] = {128};
    base58Prefixes[BLINDED_ADDRESS] = {12};
    base58Prefixes[EXT_PUBLIC_KEY] = {0x04, 0x88, 0xB2, 0x1E};
    base58Prefixes[EXT_SECRET_KEY] = {0x04, 0x88, 0xAD, 0xE4};
    bech32_hrp = "dx";
    blech32_hrp = "kvb";
    default_blinded_addresses = false;
    seed_fee_whitelist = false;
    fixed_seeds.clear();
    default_consistency_checks = false;
    require_standard = true;
    is_test_chain = false;
    is_mockable_chain = false;
    checkpoints.clear();
    assumeutxo_data.clear();
    chain_tx_data = ChainTxData{0, 0, 0};
}

namespace {

std::string PinFailure(const char* option, const std::string& value)
{
    return tinyformat::format("%s is a consensus rule of the Korvane testnet and must be %s on this network; a different value "
                              "forks this node off in silence. Remove it from the configuration, or use -chain=regtest / "
                              "a custom chain to experiment.",
                              option, value);
}

} // namespace

// Unlike the main constructor, accepts several consensus options when their value equals the fixed
// one. Some globals are first read from the options and the pins checked afterwards, so a
// conflicting value throws before the genesis is built and what remains is the fixed
// configuration.
KorvaneTestChainParameters::KorvaneTestChainParameters(const ArgsManager& args)
{
    using Dep = Consensus::VersionBitsDeployment;
    network_id = "test";
    consensus.signet_blocks = false;
    consensus.signet_challenge.clear();

    SetCommonConsensus(consensus);
    consensus.segwit_height = 1;
    // 75% of the 144-block window.
    consensus.rule_change_activation_threshold = 108;
    consensus.miner_confirmation_window = 144;
    consensus.deployments[Consensus::DEPLOYMENT_TESTDUMMY] = Dep{28, Dep::NEVER_ACTIVE, Dep::NO_TIMEOUT, 0, {}, {}};
    consensus.deployments[Consensus::DEPLOYMENT_TAPROOT] = Dep{2, Dep::ALWAYS_ACTIVE, Dep::NO_TIMEOUT, 0, 10080, 10080};
    consensus.deployments[Consensus::DEPLOYMENT_DYNA_FED] = Dep{25, Dep::NEVER_ACTIVE, Dep::NO_TIMEOUT, 0, {}, {}};
    // Start time 0 with its own window of 144 blocks and threshold of 108, so this deployment is
    // decided by signalling here, whereas the main network has it active from the start.
    consensus.deployments[Consensus::DEPLOYMENT_SIMPLICITY] = Dep{21, 0, Dep::NO_TIMEOUT, 0, 144, 108};
    consensus.pow_limit = uint256S("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
    consensus.pow_allow_min_difficulty_blocks = true;
    consensus.pow_no_retargeting = true;

    // The rules start at staggered heights on this network, and moving one changes which blocks
    // count as valid, splitting this node from the others. Spacing, slot gate and maturity share
    // 93800; hardening and records share 163000.
    consensus.coinbase_payee_height = 3500;
    consensus.pos_exp_race_height = 44300;
    consensus.pos_escape_stall_mtp_height = 80000;
    consensus.supervised_assets_height = 94600;
    consensus.pos_block_spacing_height = 93800;
    consensus.pos_slot_gate_height = 93800;
    consensus.coinbase_maturity_height = 93800;
    consensus.pos_unbond_height = 159000;
    consensus.pos_hardening_height = 163000;
    consensus.pos_records_v2_height = 163000;
    anyonecanspend_aremine = false;
    enforce_pak = false;
    accept_unlimited_issuances = false;
    multi_data_permitted = false;
    accept_discount_ct = false;
    create_discount_ct = false;
    // Must repeat the consensus heights above; g_split_payout_height gets its final value only
    // after the genesis is built.
    g_pos_escape_stall_mtp_height = 80000;
    g_pos_hardening_height = 163000;
    g_pos_records_v2_height = 163000;
    g_pos_split_epoch = 1440;
    g_coinbase_maturity = 1000;
    g_coinbase_maturity_height = 93800;
    g_con_blockheightinheader = true;
    g_con_rudezu_anchor = true;
    g_con_pos = true;
    g_con_quillonmode = true;
    g_con_parent_chain_pow = true;
    MAX_MONEY = KORVANE_MAX_MONEY;
    g_pos_vrf = true;
    g_pos_agg_committee = true;

    g_pos_bls = args.GetBoolArg("-posbls", true);
    g_pos_min_stake = 4000000000000;
    g_split_payout_height = 0;
    g_pos_committee_size = static_cast<int>(args.GetIntArg("-poscommitteesize", 250));
    g_pos_public_committee = args.GetBoolArg("-pospubliccommittee", true);

    struct BoolPin {
        const char* option;
        bool value;
    };
    // Throws when the option is given with another value: -posbls=0 fails, while -posbls=1 or no
    // option at all passes.
    for (const BoolPin& pin : {BoolPin{"-posbls", true}, BoolPin{"-pospubliccommittee", true}}) {
        if (args.IsArgSet(pin.option) && args.GetBoolArg(pin.option, pin.value) != pin.value) {
            throw std::runtime_error(PinFailure(pin.option, pin.value ? "1" : "0"));
        }
    }
    struct IntPin {
        const char* option;
        int64_t value;
    };
    // Compares the full 64-bit option, so 4294967546, which the cast to int above would turn into
    // 250, is still refused.
    if (args.IsArgSet("-poscommitteesize") && args.GetIntArg("-poscommitteesize", 250) != 250) {
        throw std::runtime_error(PinFailure("-poscommitteesize", "250"));
    }
    for (const BoolPin& pin : {BoolPin{"-posvrf", true}, BoolPin{"-posaggcommittee", true}}) {
        if (args.IsArgSet(pin.option) && args.GetBoolArg(pin.option, pin.value) != pin.value) {
            throw std::runtime_error(PinFailure(pin.option, pin.value ? "1" : "0"));
        }
    }
    // Compared but not stored. The slot interval, unbonding delay, minimum stake and payout notice
    // are assigned as literals elsewhere in this constructor, so a change to a number here has to
    // be made there too. 64 bits are needed because 4000000000000 does not fit in 32.
    for (const IntPin& pin : {IntPin{"-posslotinterval", 30}, IntPin{"-posunbonding", 43200},
                              IntPin{"-posminstake", 4000000000000}, IntPin{"-pospayoutnotice", 1440},
                              IntPin{"-poscheckpointdepth", 2016}, IntPin{"-posescapestallmtpgap", 600}}) {
        if (args.IsArgSet(pin.option) && args.GetIntArg(pin.option, pin.value) != pin.value) {
            throw std::runtime_error(PinFailure(pin.option, tinyformat::format("%d", pin.value)));
        }
    }
    // A lower bound rather than a fixed value: 99 throws, 100 and above are accepted.
    if (args.IsArgSet("-poscheckpointscan") && args.GetIntArg("-poscheckpointscan", 100) < 100) {
        throw std::runtime_error(tinyformat::format(
            "-poscheckpointscan cannot be lowered below %d on the Korvane testnet: a narrower scan can miss the checkpoint "
            "that holds the finality floor and accept forks the network refuses.",
            100));
    }
    if (g_pos_public_committee && !g_pos_bls) throw std::runtime_error("-pospubliccommittee requires -posbls");
    // The cap follows the committee kind: 1000 for a public one, 100 for an aggregated one, 16
    // otherwise. The fixed size of 250 fits the first alone.
    const int committee_cap = g_pos_public_committee ? 1000 : (g_pos_agg_committee || g_pos_bls) ? 100 : 16;
    if (g_pos_committee_size < 1 || g_pos_committee_size > committee_cap) {
        throw std::runtime_error(tinyformat::format("-poscommitteesize must be between 1 and %d", committee_cap));
    }

    consensus.total_valid_epochs = 0;
    consensus.dynamic_epoch_length = 10;
    g_pos_slot_interval = 30;
    message_start = {0xEF, 0x01, 0xBA, 0xE0};
    g_pos_unbonding = 43200;
    assumed_chain_state_size = 2;
    g_pos_payout_notice = 1440;
    prune_after_height = 1000;
    assumed_blockchain_size = 2;
    consensus.quillon_mode = g_con_quillonmode;
    default_port = 18777;
    consensus.signblockscript = CScript() << OP_TRUE;

    const int64_t signature_size = g_pos_bls ? 32000 : 200;
    if (args.IsArgSet("-con_max_block_sig_size") && args.GetIntArg("-con_max_block_sig_size", signature_size) != signature_size) {
        throw std::runtime_error(tinyformat::format(
            "-con_max_block_sig_size is a consensus rule of the Korvane testnet and must be %d on this network; a different "
            "value forks this node off in silence. Remove it from the configuration, or use -chain=regtest / a custom chain "
            "to experiment.",
            signature_size));
    }
    consensus.max_block_signature_size = static_cast<uint32_t>(signature_size);

    for (const char* option : {"-posbyzantineequivocate", "-posbyzantineinvalid", "-posdebugroundskewms"}) {
        if (args.IsArgSet(option)) {
            throw std::runtime_error(tinyformat::format("%s is a test-only fault injection and is refused on the Korvane testnet", option));
        }
    }
    if (args.IsArgSet("-poscheckpoint")) {
        throw std::runtime_error("-poscheckpoint is only available on custom chains; on the Korvane testnet the long-range defense is the parent-chain checkpoints");
    }

    g_signed_blocks = true;
    // Sets hashGenesisBlock and subsidy_asset, which the recovery checks below compare against, so
    // it has to run first.
    BuildKorvaneGenesis(consensus, genesis, network_id, TEST_NETWORK,
                        "testnet genesis hash mismatch: computed %s, expected %s\n");

    // Activation records bound to this network's genesis.
    const uint256 expected_genesis = uint256S(TEST_NETWORK.genesis_hash);
    consensus.simplicity_weight_height = 101810;
    consensus.simplicity_weight_genesis = expected_genesis;
    consensus.split_payout_height = 102150;
    consensus.split_payout_genesis = expected_genesis;
    // Replaces the 0 assigned earlier, so the global agrees with the consensus field again.
    g_split_payout_height = 102150;

    const CScript recovery_script = WitnessKeyHashScript(ParseHexBytes(TEST_RECOVERY_KEY_HASH));
    Consensus::UtxoRecovery& recovery = consensus.utxo_recovery;
    recovery.height = 89500;
    recovery.bound_genesis = expected_genesis;
    recovery.retire = {COutPoint(uint256S(TEST_RECOVERY_RETIRED_TX), 0), COutPoint(uint256S(TEST_RECOVERY_RETIRED_TX), 1)};
    // 398,000,000 coins of the native asset, 2,000,000 under MAX_MONEY, and 100,000,000 atoms of
    // the second asset, both paid to one script.
    recovery.create = {{CAsset(uint256S(TEST_RECOVERY_NATIVE_ASSET)), 39800000000000000, recovery_script},
                       {CAsset(uint256S(TEST_RECOVERY_SECOND_ASSET)), 100000000, recovery_script}};
    // The native asset is written out as a constant but also derived from the commitment; this
    // catches the two drifting apart.
    KORVANE_CRYPTO_ASSERT(consensus.utxo_recovery.create[0].asset == consensus.subsidy_asset);
    KORVANE_CRYPTO_ASSERT(consensus.utxo_recovery.create[0].amount <= MAX_MONEY);
    // Drops the whole record when it names another genesis, so retiring and creating coins cannot
    // apply to a different chain.
    if (recovery.bound_genesis != consensus.hashGenesisBlock) recovery = Consensus::UtxoRecovery{};

    seeds.clear();
    fixed_seeds.clear();
    // The public-key, script and secret-key numbers are those of Bitcoin's test network, as are
    // the extended-key prefixes.
    base58Prefixes[PUBKEY_ADDRESS] = {111};
    base58Prefixes[SCRIPT_ADDRESS] = {196};
    base58Prefixes[SECRET_KEY] = {239};
    base58Prefixes[BLINDED_ADDRESS] = {70};
    base58Prefixes[EXT_PUBLIC_KEY] = {0x04, 0x35, 0x87, 0xCF};
    base58Prefixes[EXT_SECRET_KEY] = {0x04, 0x35, 0x83, 0x94};
    bech32_hrp = "td";
    blech32_hrp = "tkvb";
    default_blinded_addresses = false;
    default_consistency_checks = false;
    require_standard = true;
    is_test_chain = true;
    is_mockable_chain = false;
    chain_tx_data = ChainTxData{0, 0, 0};
}
