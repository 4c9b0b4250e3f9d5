// Custom chains: any chain name that is not reserved. They start from
// "regtest", apply the custom defaults and then read almost every setting
// from the -con_* and related options.
#include <chainparams_chains.h>

#include <chainparams_globals.h>
#include <chainparams_internal.h>
#include <common/args.h>
#include <issuance.h>
#include <primitives/chainmode.h>
#include <tinyformat.h>
#include <util/strencodings.h>

#include <limits>
#include <set>
#include <stdexcept>

using chainparams_internal::Require;

namespace {

// The .invalid top-level domain is reserved never to resolve, so this seed finds no peers.
constexpr const char* CUSTOM_PLACEHOLDER_SEED = "seed.custom.invalid.";
constexpr int64_t MAX_CUSTOM_BLOCK_WEIGHT = 4000000;

uint256 HashArg(const ArgsManager& args, const std::string& name, const std::string& default_value)
{
    return uint256S(args.GetArg(name, default_value));
}

// Yields a one-byte prefix. The first byte of current supplies the default, or 0 when it is empty,
// and only the low eight bits of the number are kept: 300 becomes 44.
std::vector<unsigned char> ByteArg(const ArgsManager& args, const std::string& name, const std::vector<unsigned char>& current)
{
    const int64_t fallback = current.empty() ? 0 : current[0];
    return {static_cast<unsigned char>(args.GetIntArg(name, fallback) & 0xff)};
}

std::vector<unsigned char> Hex4Arg(const ArgsManager& args, const std::string& name, const std::string& default_hex)
{
    const std::optional<MessageStartChars> bytes = chainparams_internal::ParseHex4(args.GetArg(name, default_hex));
    Require(bytes.has_value(), name + " must be hex string of length 8");
    return {bytes->begin(), bytes->end()};
}

// The default applies only when the option is absent; an option given with an empty value yields
// an empty script. ScriptFromHexOrDefault differs in falling back on its default in that case too.
CScript ScriptArg(const ArgsManager& args, const std::string& name, const std::string& default_hex)
{
    const std::vector<unsigned char> bytes = ParseHexBytes(args.GetArg(name, default_hex));
    return CScript(std::span<const unsigned char>(bytes));
}

bool IsHex64(const std::string& text) { return text.size() == 64 && IsHex(text); }

COutPoint ParseRecoveryRetire(const std::string& value)
{
    // The last colon separates the two parts; any earlier colon stays in txid and fails the
    // 64-digit test.
    const size_t colon = value.rfind(':');
    Require(colon != std::string::npos, "-con_utxo_recovery_retire must be <txid>:<vout>");
    const std::string txid = value.substr(0, colon);
    uint32_t vout;
    Require(IsHex64(txid) && ParseDecimalUInt32(value.substr(colon + 1), &vout),
            "-con_utxo_recovery_retire must be <64-hex-char txid>:<vout>");
    return COutPoint(uint256S(txid), vout);
}

Consensus::UtxoRecoveryOutput ParseRecoveryCreate(const std::string& value)
{
    const std::vector<std::string> fields = SplitByChar(value, ':');
    const std::string message = "-con_utxo_recovery_create must be <64-hex-char asset>:<atoms>:<spkhex>";
    Require(fields.size() == 3, message);
    int64_t amount;
    // The text is checked here because the conversions below report no error: ParseHexBytes, for
    // one, just stops at the first bad character.
    Require(IsHex64(fields[0]) && ParseDecimalInt64(fields[1], &amount) && IsHex(fields[2]), message);
    // A created output outside the money range could never be valid.
    Require(MoneyRange(amount), message);
    Consensus::UtxoRecoveryOutput out;
    out.asset = CAsset(uint256S(fields[0]));
    out.amount = amount;
    const std::vector<unsigned char> script = ParseHexBytes(fields[2]);
    out.script = CScript(std::span<const unsigned char>(script));
    return out;
}

} // namespace

// RegTestChainParameters has already run in full, so the body only overrides. The values set here
// double as option defaults, since ReadOptions passes the current fields to the argument readers;
// they must therefore be assigned before it runs.
CustomChainParameters::CustomChainParameters(const std::string& chain, const ArgsManager& args)
    : RegTestChainParameters(args)
{
    default_message_start_hex = "5319F20E";
    default_signblockscript_hex = "51";
    add_placeholder_seed = true;
    genesis_stake.reset();

    // Needed before ReadOptions, which hashes the name into the pegged asset through
    // CommitToArguments; two custom chains that differ only in name get different assets.
    network_id = chain;
    anyonecanspend_aremine = true;
    consensus.has_parent_chain = true;
    initial_free_coins = 0;
    consensus.max_block_signature_size = 74;
    consensus.dynamic_epoch_length = 10;
    // Must be non-zero while has_parent_chain is true, or the agreement check in ReadOptions
    // throws.
    parent_genesis_hash = uint256S(chainparams_internal::REGTEST_GENESIS_HASH);
    bech32_hrp = "qrt";
    blech32_hrp = "ql";
    base58Prefixes[PUBKEY_ADDRESS] = {235};
    base58Prefixes[SCRIPT_ADDRESS] = {75};
    base58Prefixes[BLINDED_ADDRESS] = {4};
    base58Prefixes[SECRET_KEY] = {239};
    auto& dynafed = consensus.deployments[Consensus::DEPLOYMENT_DYNA_FED];
    dynafed.bit = 25;
    dynafed.start_time = Consensus::VersionBitsDeployment::ALWAYS_ACTIVE;
    dynafed.timeout = Consensus::VersionBitsDeployment::NO_TIMEOUT;
    dynafed.min_activation_height = 0;
    accept_discount_ct = false;
    create_discount_ct = false;

    ReadOptions(args);
    // Genesis needs the final scripts, style and amounts from ReadOptions, and its hash has to be
    // taken after any issuance has been added.
    BuildGenesis();
    consensus.hashGenesisBlock = genesis.GetHash();
    // The recovery is tied to this genesis only when it has a positive height and at least one
    // coin to retire; otherwise bound_genesis keeps its initial value.
    if (consensus.utxo_recovery.height > 0 && !consensus.utxo_recovery.retire.empty()) {
        consensus.utxo_recovery.bound_genesis = consensus.hashGenesisBlock;
    }
}

// Reads in dependency order: later defaults and checks use fields set earlier. Options whose
// default is the current field keep an earlier value on a second run, while those with a fixed
// default, such as -con_splitpayoutheight, go back to it. An exception leaves the object and the
// globals partly updated.
void CustomChainParameters::ReadOptions(const ArgsManager& args)
{
    UpdateActivationParametersFromArgs(*this, args);

    consensus.subsidy_halving_interval = static_cast<int>(args.GetIntArg("-con_nsubsidyhalvinginterval", consensus.subsidy_halving_interval));
    consensus.split_payout_height = static_cast<int>(args.GetIntArg("-con_splitpayoutheight", 0));
    // The global mirrors the consensus field, as do the two coinbase maturity globals below. Set
    // each pair together, or code that reads one will disagree with code that reads the other.
    g_split_payout_height = consensus.split_payout_height;
    const int64_t maturity = args.GetIntArg("-con_coinbase_maturity", 0);
    const int64_t maturity_height = args.GetIntArg("-con_coinbase_maturity_height", 1);
    // Checked as 64-bit values before the narrowing casts: 4294967297 would otherwise turn into 1.
    Require(maturity >= 0 && maturity_height >= 0 && maturity <= std::numeric_limits<int>::max() &&
                maturity_height <= std::numeric_limits<int>::max(),
            "-con_coinbase_maturity and -con_coinbase_maturity_height must be non-negative");
    // Height 0 passes only with maturity 0. With -con_coinbase_maturity=100 alone the height
    // defaults to 1, which is accepted.
    Require(maturity == 0 || maturity_height >= 1,
            "-con_coinbase_maturity_height must be at least 1 when -con_coinbase_maturity is set (1 applies it from the first block)");
    consensus.coinbase_maturity = static_cast<int>(maturity);
    consensus.coinbase_maturity_height = static_cast<int>(maturity_height);
    g_coinbase_maturity = consensus.coinbase_maturity;
    g_coinbase_maturity_height = consensus.coinbase_maturity_height;

    consensus.bip16_exception = HashArg(args, "-con_bip16exception", "0x0");
    consensus.bip34_height = static_cast<int>(args.GetIntArg("-con_bip34height", 0));
    consensus.bip34_hash = HashArg(args, "-con_bip34hash", "0x0");
    consensus.bip65_height = static_cast<int>(args.GetIntArg("-con_bip65height", 0));
    consensus.bip66_height = static_cast<int>(args.GetIntArg("-con_bip66height", 0));
    consensus.csv_height = static_cast<int>(args.GetIntArg("-con_csv_deploy_start", 1));
    consensus.pow_limit = HashArg(args, "-con_powlimit", "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
    consensus.pow_target_timespan = args.GetIntArg("-con_npowtargettimespan", consensus.pow_target_timespan);
    consensus.pow_target_spacing = args.GetIntArg("-con_npowtargetspacing", consensus.pow_target_spacing);
    // The adjustment interval is timespan / spacing: both must be positive
    // and the interval at least one block, or retargeting divides by zero.
    Require(consensus.pow_target_spacing > 0, "-con_npowtargetspacing must be a positive number of seconds");
    // 600 over 600 gives an interval of 1 block, while 599 over 600 would give 0 in integer
    // division.
    Require(consensus.pow_target_timespan >= consensus.pow_target_spacing,
            "-con_npowtargettimespan must be at least -con_npowtargetspacing");
    consensus.pow_allow_min_difficulty_blocks = args.GetBoolArg("-con_fpowallowmindifficultyblocks", consensus.pow_allow_min_difficulty_blocks);
    consensus.pow_no_retargeting = args.GetBoolArg("-con_fpownoretargeting", consensus.pow_no_retargeting);
    consensus.rule_change_activation_threshold = static_cast<uint32_t>(
        args.GetIntArg("-con_nrulechangeactivationthreshold", consensus.rule_change_activation_threshold));
    consensus.miner_confirmation_window = static_cast<uint32_t>(
        args.GetIntArg("-con_nminerconfirmationwindow", consensus.miner_confirmation_window));
    Require(consensus.miner_confirmation_window > 0, "-con_nminerconfirmationwindow must be positive");
    consensus.minimum_chain_work = HashArg(args, "-con_nminimumchainwork", "0x0");
    consensus.default_assume_valid = HashArg(args, "-con_defaultassumevalid", "0x00");
    consensus.dynamic_epoch_length = static_cast<uint32_t>(args.GetIntArg("-dynamic_epoch_length", consensus.dynamic_epoch_length));
    Require(consensus.dynamic_epoch_length > 0, "-dynamic_epoch_length must be positive");

    consensus.initial_extension_space = {chainparams_internal::UnspendablePakEntry()};
    // Any -pak replaces the whole list, so the unspendable entry stays only when no key was given.
    const std::vector<std::string> paks = args.GetArgs("-pak");
    if (!paks.empty()) {
        consensus.initial_extension_space.clear();
        for (const std::string& pak : paks) consensus.initial_extension_space.push_back(ParseHexBytes(pak));
    }

    prune_after_height = static_cast<uint64_t>(args.GetIntArg("-npruneafterheight", static_cast<int64_t>(prune_after_height)));
    default_consistency_checks = args.GetBoolArg("-fdefaultconsistencychecks", default_consistency_checks);
    is_test_chain = args.GetBoolArg("-fmineblocksondemand", is_test_chain);
    bech32_hrp = args.GetArg("-bech32_hrp", bech32_hrp);
    blech32_hrp = args.GetArg("-blech32_hrp", blech32_hrp);
    base58Prefixes[PUBKEY_ADDRESS] = ByteArg(args, "-pubkeyprefix", base58Prefixes[PUBKEY_ADDRESS]);
    base58Prefixes[SCRIPT_ADDRESS] = ByteArg(args, "-scriptprefix", base58Prefixes[SCRIPT_ADDRESS]);
    base58Prefixes[BLINDED_ADDRESS] = ByteArg(args, "-blindedprefix", base58Prefixes[BLINDED_ADDRESS]);
    base58Prefixes[SECRET_KEY] = ByteArg(args, "-secretprefix", base58Prefixes[SECRET_KEY]);
    base58Prefixes[PARENT_PUBKEY_ADDRESS] = ByteArg(args, "-parentpubkeyprefix", {111});
    base58Prefixes[PARENT_SCRIPT_ADDRESS] = ByteArg(args, "-parentscriptprefix", {196});
    parent_bech32_hrp = args.GetArg("-parent_bech32_hrp", "dxrt");
    parent_blech32_hrp = args.GetArg("-parent_blech32_hrp", "dxrt");
    base58Prefixes[EXT_PUBLIC_KEY] = Hex4Arg(args, "-extpubkeyprefix", "043587CF");
    base58Prefixes[EXT_SECRET_KEY] = Hex4Arg(args, "-extprvkeyprefix", "04358394");
    const std::vector<unsigned char> magic = Hex4Arg(args, "-pchmessagestart", default_message_start_hex);
    std::copy(magic.begin(), magic.end(), message_start.begin());

    seeds.clear();
    if (add_placeholder_seed) seeds.emplace_back(CUSTOM_PLACEHOLDER_SEED);
    const std::vector<std::string> seednodes = args.GetArgs("-seednode");
    // Given nodes replace the placeholder instead of joining it. A single "0" leaves the list as
    // it is; beside other values it is taken as an ordinary seed.
    if (!seednodes.empty() && !(seednodes.size() == 1 && seednodes[0] == "0")) seeds = seednodes;

    consensus.genesis_style = args.GetArg("-con_genesis_style", "quillon");
    consensus.signblockscript = ScriptArg(args, "-signblockscript", default_signblockscript_hex);
    consensus.max_block_signature_size = static_cast<uint32_t>(
        args.GetIntArg("-con_max_block_sig_size", consensus.max_block_signature_size));
    // CreateGenesisBlock reads this flag, so it has to be set before BuildGenesis runs.
    g_signed_blocks = args.GetBoolArg("-con_signed_blocks", true);

    ReadProofOfStakeOptions(args);

    g_con_blockheightinheader = args.GetBoolArg("-con_blockheightinheader", true);
    g_con_rudezu_anchor = args.GetBoolArg("-con_rudezu_anchor", false);
    default_blinded_addresses = args.GetBoolArg("-con_default_blinded_addresses", true);
    seed_fee_whitelist = args.GetBoolArg("-con_seed_fee_whitelist", true);
    const int64_t max_block_weight = args.GetIntArg("-con_maxblockweight", 0);
    Require(max_block_weight >= 0 && max_block_weight <= MAX_CUSTOM_BLOCK_WEIGHT,
            tinyformat::format("-con_maxblockweight must be between 0 and %u", uint32_t(MAX_CUSTOM_BLOCK_WEIGHT)));
    consensus.max_block_weight = static_cast<uint32_t>(max_block_weight);

    // A fresh object empties both lists; without it a second run would append the coins and
    // outputs again.
    consensus.utxo_recovery = Consensus::UtxoRecovery{};
    consensus.utxo_recovery.height = static_cast<int>(args.GetIntArg("-con_utxo_recovery_height", 0));
    std::set<COutPoint> retired;
    for (const std::string& value : args.GetArgs("-con_utxo_recovery_retire")) {
        // Parsed before the comparison, so two spellings of one coin, such as upper and lower case
        // hex, count as the same.
        const COutPoint outpoint = ParseRecoveryRetire(value);
        // Retiring one coin twice would spend it twice and leave the
        // recovery impossible to undo.
        Require(retired.insert(outpoint).second, "-con_utxo_recovery_retire names " + value + " twice");
        consensus.utxo_recovery.retire.push_back(outpoint);
    }
    for (const std::string& value : args.GetArgs("-con_utxo_recovery_create")) {
        consensus.utxo_recovery.create.push_back(ParseRecoveryCreate(value));
    }

    // Read before the asset section below, which tests the global, and before BuildGenesis, since
    // the genesis builder reads it.
    g_con_quillonmode = args.GetBoolArg("-con_quillonmode", true);
    consensus.quillon_mode = g_con_quillonmode;
    consensus.block_subsidy = args.GetIntArg("-con_blocksubsidy", 0);
    consensus.mandatory_coinbase_destination = ScriptArg(args, "-con_mandatorycoinbase", "");
    consensus.connect_genesis_outputs = args.GetIntArg("-con_connect_genesis_outputs", 1) != 0;
    initial_free_coins = args.GetIntArg("-initialfreecoins", initial_free_coins);
    anyonecanspend_aremine = args.GetBoolArg("-anyonecanspendaremine", anyonecanspend_aremine);
    consensus.has_parent_chain = args.GetBoolArg("-con_has_parent_chain", consensus.has_parent_chain);
    enforce_pak = args.GetBoolArg("-enforce_pak", false);
    accept_unlimited_issuances = args.GetBoolArg("-acceptunlimitedissuances", accept_unlimited_issuances);
    // Follows enforce_pak unless set explicitly, so enforce_pak must be read first.
    multi_data_permitted = args.GetBoolArg("-multi_data_permitted", enforce_pak);
    parent_genesis_hash = HashArg(args, "-parentgenesisblockhash", parent_genesis_hash.GetHex());
    // Passes when exactly one of the two is true. The preset hash is the regtest one, so
    // -con_has_parent_chain=0 alone throws; it needs -parentgenesisblockhash=0 beside it.
    Require(consensus.has_parent_chain != parent_genesis_hash.IsNull(),
            "-con_has_parent_chain and -parentgenesisblockhash disagree: a parent chain needs a non-zero "
            "-parentgenesisblockhash, and no parent chain needs it to be zero");
    consensus.parent_chain_pow_limit = HashArg(args, "-con_parentpowlimit", "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
    consensus.parent_chain_signblockscript = ScriptFromHexOrDefault(args.GetArg("-con_parent_chain_signblockscript", ""), CScript());
    g_con_parent_chain_pow = consensus.parent_chain_signblockscript.empty();
    consensus.pegin_min_depth = static_cast<uint32_t>(args.GetIntArg("-peginconfirmationdepth", 8));
    consensus.fedpeg_script = ScriptFromHexOrDefault(args.GetArg("-fedpegscript", ""), CScript() << OP_TRUE);
    consensus.start_p2wsh_script = args.GetIntArg("-con_start_p2wsh_script", consensus.start_p2wsh_script) != 0;
    create_discount_ct = args.GetBoolArg("-creatediscountct", create_discount_ct);
    // Creating implies accepting: -creatediscountct=1 with -acceptdiscountct=0 still gives
    // accept_discount_ct true.
    accept_discount_ct = args.GetBoolArg("-acceptdiscountct", accept_discount_ct) || create_discount_ct;

    // The hash covers the chain name, fedpeg_script and signblockscript, so all three must be
    // final here. Together with the parent genesis hash it fixes the pegged asset: changing any of
    // them gives the chain a different asset.
    const uint256 commitment = CommitToArguments(consensus, network_id);
    uint256 entropy;
    GenerateAssetEntropy(entropy, COutPoint(commitment, 0), parent_genesis_hash);
    consensus.total_valid_epochs = args.GetIntArg("-total_valid_epochs", 2);
    // Without the confidential-asset format there are no assets: the
    // pegged asset is null (and so is the subsidy asset unless given).
    if (g_con_quillonmode) {
        CalculateAsset(consensus.pegged_asset, entropy);
    } else {
        consensus.pegged_asset.SetNull();
    }
    consensus.parent_pegged_asset = CAsset(HashArg(args, "-con_parent_pegged_asset", "0x00"));
    initial_reissuance_tokens = args.GetIntArg("-initialreissuancetokens", 0);
    // Follows the pegged asset, null included, unless -subsidyasset is given, which wins in either
    // mode.
    consensus.subsidy_asset = consensus.pegged_asset;
    if (args.IsArgSet("-subsidyasset")) consensus.subsidy_asset = CAsset(HashArg(args, "-subsidyasset", "0x00"));

    // Runs after -vbparams, which was applied at the top, so for a deployment named in both, a
    // start or timeout given here wins and an empty piece keeps the -vbparams value.
    UpdateQuillonActivationParametersFromArgs(consensus, args);
}

// Builds the block for consensus.genesis_style, then adds at most one issuance. Without a
// commitment no issuance is added, whatever amounts are set.
void CustomChainParameters::BuildGenesis()
{
    const std::optional<uint256> commitment = chainparams_internal::BuildArgumentGenesis(genesis, consensus, network_id);
    if (!commitment) return;
    // ReadOptions derives pegged_asset from output 0 of its commitment and parent_genesis_hash.
    // The issuance is given the same form of prevout and the same hash, so the two places must be
    // changed together.
    const COutPoint prevout(*commitment, 0);
    if (genesis_stake) {
        // Both amounts land in one issuance: a negative free-coin amount
        // would be a negative genesis output, and the total must not wrap.
        Require(initial_free_coins >= 0 && initial_free_coins <= std::numeric_limits<CAmount>::max() - genesis_stake->amount,
                "-initialfreecoins must be non-negative beside -con_genesis_stake, and the genesis issuance must fit in 64 bits");
        std::vector<std::pair<CScript, CAmount>> destinations{{genesis_stake->script, genesis_stake->amount}};
        // The stake output comes first; a zero free-coin amount adds no second output.
        if (initial_free_coins != 0) destinations.emplace_back(CScript() << OP_TRUE, initial_free_coins);
        AddGenesisIssuance(genesis, prevout, parent_genesis_hash, destinations);
        return;
    }
    // With both amounts zero, genesis stays without an issuance. The 1 or 0 before each amount is
    // its number of outputs: 0 free coins and 5 tokens give no asset output and one token output.
    if (initial_free_coins != 0 || initial_reissuance_tokens != 0) {
        AddGenesisIssuanceWithTokens(genesis, prevout, parent_genesis_hash, initial_free_coins > 0 ? 1 : 0, initial_free_coins,
                                     initial_reissuance_tokens > 0 ? 1 : 0, initial_reissuance_tokens, CScript() << OP_TRUE);
    }
}
