// The option reader and genesis of "rerarevi1vide": the custom-chain
// options read over the federated values this chain starts from. Options
// that could only undo the federation's defaults are read when set, the
// rest default to the chain's current values; proof of stake, recovery and
// MAX_MONEY are not read at all.
#include <chainparams_chains.h>

#include <chainparams_internal.h>
#include <common/args.h>
#include <issuance.h>
#include <primitives/chainmode.h>
#include <tinyformat.h>
#include <util/strencodings.h>

using chainparams_internal::Require;

namespace {

// Leaves the field alone when the option is absent, so the value the chain started with survives
// without being turned into text and parsed back.
void HashIfSet(const ArgsManager& args, const std::string& name, uint256& field)
{
    if (args.IsArgSet(name)) field = uint256S(args.GetArg(name, ""));
}

void ByteIfSet(const ArgsManager& args, const std::string& name, std::vector<unsigned char>& field)
{
    // The assignment replaces the whole prefix with a single byte. The mask keeps the low eight
    // bits, so 57 is stored as 57 and 256 as 0.
    if (args.IsArgSet(name)) field = {static_cast<unsigned char>(args.GetIntArg(name, 0) & 0xff)};
}

// Takes the script as hex and swaps out the whole field; nothing is appended to the script the
// chain already had.
void ScriptIfSet(const ArgsManager& args, const std::string& name, CScript& field)
{
    if (!args.IsArgSet(name)) return;
    const std::vector<unsigned char> bytes = ParseHexBytes(args.GetArg(name, ""));
    field = CScript(std::span<const unsigned char>(bytes));
}

// Turns eight hex characters into four bytes: "143EFCB1" becomes 14, 3E, FC, B1. Unlike the
// helpers above it yields a value even when the option is absent, namely the caller's default.
std::vector<unsigned char> Hex4Arg(const ArgsManager& args, const std::string& name, const std::string& default_hex)
{
    const std::optional<MessageStartChars> bytes = chainparams_internal::ParseHex4(args.GetArg(name, default_hex));
    // The check has to come before the dereference below, since an empty optional holds no bytes
    // to copy.
    Require(bytes.has_value(), name + " must be hex string of length 8");
    return {bytes->begin(), bytes->end()};
}

} // namespace

// Works from top to bottom over the values already in the object, and the order matters: later
// steps derive the pegged asset from what earlier ones stored. BuildGenesis uses the results, so
// it has to run afterwards.
void RerarevI1VideChainParameters::ReadOptions(const ArgsManager& args)
{
    consensus.subsidy_halving_interval = static_cast<int>(args.GetIntArg("-con_nsubsidyhalvinginterval", consensus.subsidy_halving_interval));
    HashIfSet(args, "-con_bip16exception", consensus.bip16_exception);
    consensus.bip34_height = static_cast<int>(args.GetIntArg("-con_bip34height", consensus.bip34_height));
    HashIfSet(args, "-con_bip34hash", consensus.bip34_hash);
    consensus.bip65_height = static_cast<int>(args.GetIntArg("-con_bip65height", consensus.bip65_height));
    consensus.bip66_height = static_cast<int>(args.GetIntArg("-con_bip66height", consensus.bip66_height));
    HashIfSet(args, "-con_powlimit", consensus.pow_limit);
    consensus.pow_target_timespan = args.GetIntArg("-con_npowtargettimespan", consensus.pow_target_timespan);
    consensus.pow_target_spacing = args.GetIntArg("-con_npowtargetspacing", consensus.pow_target_spacing);
    // Spacing is the divisor in timespan / spacing, the number of blocks between retargets, so
    // zero must be ruled out first. The next check keeps the quotient at one or more: 300 / 600
    // would give an interval of 0 blocks.
    Require(consensus.pow_target_spacing > 0, "-con_npowtargetspacing must be a positive number of seconds");
    Require(consensus.pow_target_timespan >= consensus.pow_target_spacing,
            "-con_npowtargettimespan must be at least -con_npowtargetspacing");
    consensus.pow_allow_min_difficulty_blocks = args.GetBoolArg("-con_fpowallowmindifficultyblocks", consensus.pow_allow_min_difficulty_blocks);
    consensus.pow_no_retargeting = args.GetBoolArg("-con_fpownoretargeting", consensus.pow_no_retargeting);
    consensus.rule_change_activation_threshold = static_cast<uint32_t>(
        args.GetIntArg("-con_nrulechangeactivationthreshold", consensus.rule_change_activation_threshold));
    consensus.miner_confirmation_window = static_cast<uint32_t>(
        args.GetIntArg("-con_nminerconfirmationwindow", consensus.miner_confirmation_window));
    Require(consensus.miner_confirmation_window > 0, "-con_nminerconfirmationwindow must be positive");
    HashIfSet(args, "-con_nminimumchainwork", consensus.minimum_chain_work);
    HashIfSet(args, "-con_defaultassumevalid", consensus.default_assume_valid);
    consensus.dynamic_epoch_length = static_cast<uint32_t>(args.GetIntArg("-dynamic_epoch_length", consensus.dynamic_epoch_length));
    Require(consensus.dynamic_epoch_length > 0, "-dynamic_epoch_length must be positive");

    const std::vector<std::string> paks = args.GetArgs("-pak");
    if (!paks.empty()) {
        // The first -pak discards the chain's own list, and the given entries then go in by
        // command order. Without -pak the list stays as it was.
        consensus.initial_extension_space.clear();
        for (const std::string& pak : paks) consensus.initial_extension_space.push_back(ParseHexBytes(pak));
    }

    prune_after_height = static_cast<uint64_t>(args.GetIntArg("-npruneafterheight", static_cast<int64_t>(prune_after_height)));
    default_consistency_checks = args.GetBoolArg("-fdefaultconsistencychecks", default_consistency_checks);
    // The option name speaks of mining on demand, but the flag it drives is is_test_chain.
    is_test_chain = args.GetBoolArg("-fmineblocksondemand", is_test_chain);
    bech32_hrp = args.GetArg("-bech32_hrp", bech32_hrp);
    blech32_hrp = args.GetArg("-blech32_hrp", blech32_hrp);
    ByteIfSet(args, "-pubkeyprefix", base58Prefixes[PUBKEY_ADDRESS]);
    ByteIfSet(args, "-scriptprefix", base58Prefixes[SCRIPT_ADDRESS]);
    ByteIfSet(args, "-blindedprefix", base58Prefixes[BLINDED_ADDRESS]);
    ByteIfSet(args, "-secretprefix", base58Prefixes[SECRET_KEY]);
    ByteIfSet(args, "-parentpubkeyprefix", base58Prefixes[PARENT_PUBKEY_ADDRESS]);
    ByteIfSet(args, "-parentscriptprefix", base58Prefixes[PARENT_SCRIPT_ADDRESS]);
    parent_bech32_hrp = args.GetArg("-parent_bech32_hrp", parent_bech32_hrp);
    parent_blech32_hrp = args.GetArg("-parent_blech32_hrp", parent_blech32_hrp);
    // These two prefixes and the message start below fall back to fixed text, not to the chain's
    // current value, so leaving the option out still overwrites what the object held.
    base58Prefixes[EXT_PUBLIC_KEY] = Hex4Arg(args, "-extpubkeyprefix", "043587CF");
    base58Prefixes[EXT_SECRET_KEY] = Hex4Arg(args, "-extprvkeyprefix", "04358394");
    const std::vector<unsigned char> magic = Hex4Arg(args, "-pchmessagestart", "143EFCB1");
    std::copy(magic.begin(), magic.end(), message_start.begin());

    // The inherited seeds go in every case. A lone "0" means no seeds, while "0" next to another
    // entry is kept as an ordinary list member.
    seeds.clear();
    const std::vector<std::string> seednodes = args.GetArgs("-seednode");
    if (!seednodes.empty() && !(seednodes.size() == 1 && seednodes[0] == "0")) seeds = seednodes;

    consensus.genesis_style = args.GetArg("-con_genesis_style", consensus.genesis_style);
    ScriptIfSet(args, "-signblockscript", consensus.signblockscript);
    consensus.max_block_signature_size = static_cast<uint32_t>(
        args.GetIntArg("-con_max_block_sig_size", consensus.max_block_signature_size));
    g_signed_blocks = args.GetBoolArg("-con_signed_blocks", g_signed_blocks);
    g_con_blockheightinheader = args.GetBoolArg("-con_blockheightinheader", g_con_blockheightinheader);
    g_con_rudezu_anchor = args.GetBoolArg("-con_rudezu_anchor", g_con_rudezu_anchor);

    // Leaving the option out or setting it to 1 passes. The option can only confirm the mode,
    // which is why the two assignments below use a constant.
    Require(args.GetBoolArg("-con_quillonmode", true),
            "-con_quillonmode cannot be 0 on rerarevi1vide: the chain uses the confidential-asset transaction format");
    g_con_quillonmode = true;
    consensus.quillon_mode = true;
    consensus.block_subsidy = args.GetIntArg("-con_blocksubsidy", consensus.block_subsidy);
    ScriptIfSet(args, "-con_mandatorycoinbase", consensus.mandatory_coinbase_destination);
    // Read as an integer, so any non-zero number counts as true; the bool default becomes 0 or 1
    // on the way in.
    consensus.connect_genesis_outputs = args.GetIntArg("-con_connect_genesis_outputs", consensus.connect_genesis_outputs) != 0;
    initial_free_coins = args.GetIntArg("-initialfreecoins", initial_free_coins);
    anyonecanspend_aremine = args.GetBoolArg("-anyonecanspendaremine", anyonecanspend_aremine);
    consensus.has_parent_chain = args.GetBoolArg("-con_has_parent_chain", consensus.has_parent_chain);
    enforce_pak = args.GetBoolArg("-enforce_pak", enforce_pak);
    multi_data_permitted = args.GetBoolArg("-multi_data_permitted", multi_data_permitted);
    HashIfSet(args, "-parentgenesisblockhash", parent_genesis_hash);
    // Passes only when exactly one side is true: a parent chain with a non-zero hash, or no parent
    // chain with a null hash. It must stay below both reads, or it would compare stale values.
    Require(consensus.has_parent_chain != parent_genesis_hash.IsNull(),
            "-con_has_parent_chain and -parentgenesisblockhash disagree: a parent chain needs a non-zero "
            "-parentgenesisblockhash, and no parent chain needs it to be zero");
    HashIfSet(args, "-con_parentpowlimit", consensus.parent_chain_pow_limit);
    ScriptIfSet(args, "-con_parent_chain_signblockscript", consensus.parent_chain_signblockscript);
    // Derived rather than read: a parent without a block-signing script is taken to use proof of
    // work, so the two settings cannot contradict each other.
    g_con_parent_chain_pow = consensus.parent_chain_signblockscript.empty();
    consensus.pegin_min_depth = static_cast<uint32_t>(args.GetIntArg("-peginconfirmationdepth", consensus.pegin_min_depth));
    ScriptIfSet(args, "-fedpegscript", consensus.fedpeg_script);
    consensus.start_p2wsh_script = args.GetIntArg("-con_start_p2wsh_script", consensus.start_p2wsh_script) != 0;
    create_discount_ct = args.GetBoolArg("-creatediscountct", create_discount_ct);
    // Creating discounted transactions forces accepting them, even with -acceptdiscountct=0, so
    // the node does not refuse what it makes itself. The create flag must be read first.
    accept_discount_ct = args.GetBoolArg("-acceptdiscountct", accept_discount_ct) || create_discount_ct;

    // Taken once the options above are in consensus. Moving an option read across this line can
    // change the commitment and with it the pegged asset id; parent_genesis_hash must be final
    // too, as it enters the entropy.
    const uint256 commitment = CommitToArguments(consensus, network_id);
    uint256 entropy;
    GenerateAssetEntropy(entropy, COutPoint(commitment, 0), parent_genesis_hash);
    consensus.total_valid_epochs = args.GetIntArg("-total_valid_epochs", consensus.total_valid_epochs);
    CalculateAsset(consensus.pegged_asset, entropy);
    if (args.IsArgSet("-con_parent_pegged_asset")) {
        consensus.parent_pegged_asset = CAsset(uint256S(args.GetArg("-con_parent_pegged_asset", "")));
    }
    initial_reissuance_tokens = args.GetIntArg("-initialreissuancetokens", initial_reissuance_tokens);
    if (args.IsArgSet("-subsidyasset")) consensus.subsidy_asset = CAsset(uint256S(args.GetArg("-subsidyasset", "")));

    // Set without consulting an option. Period and threshold are not touched and keep the chain's
    // values.
    auto& dynafed = consensus.deployments[Consensus::DEPLOYMENT_DYNA_FED];
    dynafed.bit = 25;
    dynafed.start_time = Consensus::VersionBitsDeployment::ALWAYS_ACTIVE;
    dynafed.timeout = Consensus::VersionBitsDeployment::NO_TIMEOUT;
    dynafed.min_activation_height = 0;

    // Runs last so that activation overrides land on top of the dynafed values just assigned.
    UpdateQuillonActivationParametersFromArgs(consensus, args);
}

// Builds the genesis from the finished consensus values, then adds an issuance transaction if
// coins or tokens were requested.
void RerarevI1VideChainParameters::BuildGenesis()
{
    const std::optional<uint256> commitment = chainparams_internal::BuildArgumentGenesis(genesis, consensus, network_id);
    // Without a commitment there is no outpoint for the issuance to spend, so the genesis stays as
    // built.
    if (!commitment) return;
    if (initial_free_coins != 0 || initial_reissuance_tokens != 0) {
        // The outpoint index and parent hash mirror those behind pegged_asset in ReadOptions; they
        // must stay in step for the issued coins to be that asset. With 5000 coins and 0 tokens
        // the call asks for one asset output and no token output. OP_TRUE lets anyone spend the
        // outputs.
        AddGenesisIssuanceWithTokens(genesis, COutPoint(*commitment, 0), parent_genesis_hash, initial_free_coins > 0 ? 1 : 0,
                                     initial_free_coins, initial_reissuance_tokens > 0 ? 1 : 0, initial_reissuance_tokens,
                                     CScript() << OP_TRUE);
    }
}
