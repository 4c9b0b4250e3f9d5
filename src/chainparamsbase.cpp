/*
 * Maps a chain name to its base settings, a data sub-directory and three port numbers, and keeps
 * the chosen set for the whole process. SelectBaseParams has to run first: it builds the set
 * through CreateBaseChainParams, stores it in one global pointer and points g_args at the matching
 * config section. BaseParams then hands out a reference to the stored object and reports a failed
 * check if nothing was selected. SetupChainParamsBaseOptions does not touch that state; it
 * registers option names, flags and help text, while the values are read where the chain
 * parameters are built.
 */
#include <chainparamsbase.h>

#include <common/args.h>
#include <common/args_internal.h>
#include <tinyformat.h>

const std::string CBaseChainParams::MAIN = "main";
const std::string CBaseChainParams::KORVANE = "korvane";
const std::string CBaseChainParams::TESTNET = "test";
const std::string CBaseChainParams::SIGNET = "signet";
const std::string CBaseChainParams::REGTEST = "regtest";
const std::string CBaseChainParams::ZIZOVOVA1 = "zizovova1";
const std::string CBaseChainParams::RERAREVI1VIDE = "rerarevi1vide";
const std::string CBaseChainParams::REDOREDAREVUZA = "redoredarevuza";
// Copies TESTNET, so it must stay below it: strings in one source file are initialised from top to
// bottom, and an earlier position would copy a string not yet constructed.
const std::string CBaseChainParams::DEFAULT = CBaseChainParams::TESTNET;

namespace {
// Sole owner of the selected settings, and null until SelectBaseParams has run.
std::unique_ptr<CBaseChainParams> globalChainBaseParams;
} // namespace

// Compares the name with the known chains in turn and returns a new object owned by the caller.
// The three port numbers go in by position, so swapping two of them would still compile.
std::unique_ptr<CBaseChainParams> CreateBaseChainParams(const std::string& chain)
{
    if (chain == CBaseChainParams::MAIN) return std::make_unique<CBaseChainParams>("", 8332, 18332, 8334);
    if (chain == CBaseChainParams::KORVANE) return std::make_unique<CBaseChainParams>("korvane", 7332, 18332, 7334);
    // The directory is "testnet3" although the chain is called "test", so a chain name cannot be
    // used as a path without going through this function.
    if (chain == CBaseChainParams::TESTNET) return std::make_unique<CBaseChainParams>("testnet3", 18776, 18332, 18778);
    if (chain == CBaseChainParams::SIGNET) return std::make_unique<CBaseChainParams>("signet", 38332, 18332, 38334);
    if (chain == CBaseChainParams::REGTEST) return std::make_unique<CBaseChainParams>("regtest", 18443, 18332, 18445);
    if (chain == CBaseChainParams::ZIZOVOVA1) return std::make_unique<CBaseChainParams>("zizovova1", 7041, 8332, 37041);
    if (chain == CBaseChainParams::RERAREVI1VIDE) {
        // Gives the same result as the custom-chain fallback would for this name. The separate
        // branch pins the values, so changing the fallback ports does not move this chain. With
        // default ports it collides with a custom chain on the same host.
        return std::make_unique<CBaseChainParams>("rerarevi1vide", 7040, 18332, 37040);
    }
    if (chain == CBaseChainParams::REDOREDAREVUZA) return std::make_unique<CBaseChainParams>(chain, 7039, 18331, 37039);
    // Any other name is a custom chain kept in a sub-directory of its own name.
    return std::make_unique<CBaseChainParams>(chain, 7040, 18332, 37040);
}

void SelectBaseParams(const std::string& chain)
{
    // The new object is built before the old one is released. A reference obtained from BaseParams
    // before a second call dangles afterwards, so callers should fetch it again.
    globalChainBaseParams = CreateBaseChainParams(chain);
    // Uses the same name as the line above, so that config file settings in this chain's section
    // match the selected directory and ports.
    g_args.SelectNetworkSection(chain);
}

// Returns a reference into the global object, valid until the next SelectBaseParams.
const CBaseChainParams& BaseParams()
{
    // Catches a call made before any chain was selected, which would otherwise dereference a null
    // pointer.
    if (!globalChainBaseParams) common_internal::CheckFailed("globalChainBaseParams", __FILE__, __LINE__, __func__);
    return *globalChainBaseParams;
}

// Registers options only. The defaults named in the help strings are plain text with no effect on
// behaviour, so changing a real default means editing both the text here and the code that reads
// the option.
void SetupChainParamsBaseOptions(ArgsManager& args)
{
    using C = ArgCategory;
    constexpr unsigned A = ArgsManager::ANY_VALUE;
    // Refuses the negated spelling, such as -nosignetchallenge, for options where "off" has no
    // meaning.
    constexpr unsigned N = ArgsManager::NO_NEGATION;
    // Hides the option from the ordinary help output; it is still accepted on the command line.
    constexpr unsigned D = ArgsManager::DEBUG_ONLY;
    const std::string K = "KORVANE: ";

    args.AddArg("-chain=<chain>", "Use the chain <chain> (default: test, the Korvane testnet). Reserved values: main, test, signet, regtest, zizovova1, rerarevi1vide, redoredarevuza", A, C::CHAINPARAMS);
    args.AddArg("-regtest", "Enter regression test mode, which uses a special chain in which blocks can be solved instantly. "
                 "This is intended for regression testing tools and app development. Equivalent to -chain=regtest.", A | D, C::CHAINPARAMS);
    // Only the part before the equals sign is the option name; the rest is a hint for the help
    // output.
    args.AddArg("-testactivationheight=name@height.", "Set the activation height of 'name' (segwit, bip34, dersig, cltv, csv). (regtest-only)", A | D, C::DEBUG_TEST);
    args.AddArg("-testnet", "Use the test chain. Equivalent to -chain=test.", A, C::CHAINPARAMS);
    args.AddArg("-vbparams=deployment:start:end[:min_activation_height]", "Use given start/end times and min_activation_height for specified version bits deployment (regtest or custom only)", A | D, C::CHAINPARAMS);
    // The rerarevi1vide option reader treats a single "0" as an empty seed list.
    args.AddArg("-seednode=<ip>", "Use specified node as seed node. This option can be specified multiple times to connect to multiple nodes. (custom only)", A | D, C::CHAINPARAMS);
    args.AddArg("-signet", "Use the signet chain. Equivalent to -chain=signet. Note that the network is defined by the -signetchallenge parameter", A, C::CHAINPARAMS);
    args.AddArg("-signetchallenge", "Blocks must satisfy the given script to be considered valid (only for signet networks; defaults to the global default signet test network challenge)", A | N, C::CHAINPARAMS);
    args.AddArg("-signetseednode", "Specify a seed node for the signet network, in the hostname[:port] format, e.g. sig.net:1234 (may be used multiple times to specify multiple seed nodes; defaults to the global default signet test network seed node(s))", A | N, C::CHAINPARAMS);
    args.AddArg("-con_mandatorycoinbase", "All non-zero valued coinbase outputs must go to this scriptPubKey, if set.", A, C::QUILLON);
    // Base units, not whole coins: a subsidy of 50 coins is written 5000000000.
    args.AddArg("-con_blocksubsidy", "Defines the amount of block subsidy to start with, at genesis block, in base units.", A, C::QUILLON);
    args.AddArg("-con_connect_genesis_outputs", "Connect outputs in genesis block to utxo database.", A, C::QUILLON);
    args.AddArg("-con_quillonmode", "Use Quillon-like instead of Raze-like witness encoding.  This is required for CA/CT. (default: 1)", A, C::QUILLON);
    args.AddArg("-con_blockheightinheader", "Whether the chain includes the block height directly in the header, for easier validation of block height in low-resource environments. (default: 1)", A, C::CHAINPARAMS);
    args.AddArg("-con_genesis_style=<style>", "Use genesis style <style> (default: quillon). Results in genesis block compatibility with various networks. Allowed values: quillon, rudezu", A | D, C::QUILLON);
    args.AddArg("-con_signed_blocks", "Signed blockchain. Uses input of `-signblockscript` to define what signatures are necessary to solve it.", A, C::CHAINPARAMS);
    args.AddArg("-signblockscript", "Signed blockchain enumberance. Only active when `-con_signed_blocks` set to true.", A, C::CHAINPARAMS);
    args.AddArg("-con_max_block_sig_size", "Max allowed witness data for the signed block header.", A, C::CHAINPARAMS);
    // Registers the main switch for most of the -pos options below, whose help says they are used
    // only when it is set.
    args.AddArg("-con_pos", K + "enable Proof-of-Stake leader election. Each block must be signed by the stake-weighted leader elected for its slot from a seed derived from the previous block and its Rudezu anchor. Implies signed blocks and disables dynamic federations. (default: 0)", A, C::CHAINPARAMS);
    args.AddArg("-staker=<pubkeyhex:weight>", K + "register a staker public key and its stake weight for Proof-of-Stake leader election. May be specified multiple times. Only used when -con_pos is set.", A, C::CHAINPARAMS);
    // By this text, with the default of 30, slot 2 opens 60 seconds after the parent block. The
    // same number turns the default 10 blocks of -posunbonding into 300 seconds, so raising it
    // also lengthens that delay.
    args.AddArg("-posslotinterval=<n>", K + "seconds per Proof-of-Stake leader slot: the leader of slot s may produce a block only once n*s seconds have passed since the parent block, unless -posslotgateseconds sets a separate unit. Also converts the block count of -posunbonding into wall-clock time. Not the chain's block cadence, which -posblockspacing sets. Only used when -con_pos is set. (default: 30)", A, C::CHAINPARAMS);
    args.AddArg("-posvrf", K + "use private VRF sortition for Proof-of-Stake leader election: each block carries the leader's VRF proof over the slot seed in a tagged coinbase OP_RETURN, and the proof output determines the leader's time-gated slot. Requires -con_pos. (default: 0)", A, C::CHAINPARAMS);
    args.AddArg("-posunbonding=<n>", K + "minimum CSV unbonding delay, in blocks, for an output to count as on-chain stake (the staking script's relative timelock must be at least this). Only used when -con_pos is set. (default: 10)", A, C::CHAINPARAMS);
    // At the 60-second blocks named under -con_maxblockweight, 2880 blocks come to 172800 seconds,
    // or two days.
    args.AddArg("-pospayoutnotice=<n>", K + "notice period, in blocks, before a block producer's newly announced payout policy may take effect. Lets delegators audit a pool and leave before a hostile change binds. Only used when -con_pos is set. (default: 2880)", A, C::CHAINPARAMS);
    args.AddArg("-con_genesis_stake=<pubkeyhex:atoms:csv>", K + "seed a genesis staking output of the policy asset (a CSV-locked stake for <pubkey>), making it the sole genesis staker so the chain bootstraps PoS with no -staker config. The spendable remainder is set via -initialfreecoins. Only used when -con_pos is set on a custom chain.", A, C::CHAINPARAMS);
    // A strict majority of 16 members is 9, and of 100 members 51.
    args.AddArg("-poscommitteesize=<n>", K + "number of committee members (the first n stakers of each slot's leader schedule) that certify a block; a strict majority of them must countersign. 1 turns committee certification off (leader-only signing). Range 1-16, or 1-100 with -posaggcommittee or -posbls. Only used when -con_pos is set. (default: 1)", A, C::CHAINPARAMS);
    args.AddArg("-posaggcommittee", K + "certify blocks with a single MuSig2 (BIP340) aggregate signature of the VRF-sortitioned committee instead of script multisig, lifting the committee-size cap from 16 to 100 (the paper's scale). Requires -posvrf. (default: 0)", A, C::CHAINPARAMS);
    args.AddArg("-posbls", K + "certify blocks with one non-interactive BLS12-381 aggregate signature of the VRF-sortitioned committee. Each member's BLS key is derived from its staking key; the BLS public key and proof of possession travel in the certificate or, with -pospubliccommittee, are registered once in the staking output. Supersedes -posaggcommittee. Requires -posvrf. (default: 0)", A, C::CHAINPARAMS);
    // Worked through the rule in the text: 4 members need 3 signatures; 5 need 3 plus one, so 4.
    // With 3 stakers and a size of 100 the committee is 3, not 100, and needs 2 plus one, so 3.
    // Nodes that disagree on this switch would count different quorums for the same block.
    args.AddArg("-pospubliccommittee", K + "use a public fixed-size committee: membership is the first min(number of stakers, -poscommitteesize) entries of the deterministic public schedule instead of private threshold VRF sortition, and the certification quorum follows that actual size (strict majority, plus one at odd sizes), so the eligible set never exceeds the cap and two disjoint quorums cannot certify rival blocks of one height. Leader election stays private-VRF. A network-wide consensus rule that every node of a chain must share. Requires -posbls. (default: 0)", A, C::CHAINPARAMS);
    // The value is in atoms while the example is in whole KRV, so 40,000 has to be multiplied by
    // the atoms per KRV before it is passed.
    args.AddArg("-posminstake=<n>", K + "minimum stake weight, in policy-asset atoms, that a key needs to be an eligible block signer (leader or committee member); smaller stake is ignored by election and sortition. For example 0.01% of supply = 40,000 KRV. 0 turns the floor off. Only used when -con_pos is set. (default: 0)", A, C::CHAINPARAMS);
    // Heights here follow one convention: 0 disables the rule, and a positive H leaves blocks
    // below H under the old one. Nodes given different heights would disagree from the lower
    // height on.
    args.AddArg("-posexpraceheight=<n>", K + "height from which leader election uses the exponential-race (weighted-sampling) sortition instead of the older raw-beta election: exactly stake-proportional and split-neutral. Changes which block wins, so it is a coordinated hard fork. 0 turns it off. Custom and regtest chains only (the real chains fix it in code). Only used when -con_pos is set. (default: 0)", A, C::CHAINPARAMS);
    args.AddArg("-posescapestallmtpheight=<n>", K + "height from which the escaping-stall rule on the parent chain's median-time-past gap is enforced. 0 = not gated (off); a positive H enforces it from H and exempts the history below; a chain launched with the rule uses 1. Custom and regtest chains only. Only used when -con_pos is set. (default: 1)", A, C::CHAINPARAMS);
    // The bound is on the gap between block and parent timestamps: with 60, a block stamped 59
    // seconds after its parent is invalid and one at 60 passes.
    args.AddArg("-posblockspacing=<n>", K + "consensus minimum number of seconds between a block and its parent; a block stamped closer is invalid (bad-pos-spacing). Separate from -posslotinterval. 0 turns the rule off. Custom and regtest chains only. Only used when -con_pos is set. (default: 0)", A, C::CHAINPARAMS);
    args.AddArg("-posblockspacingheight=<n>", K + "height from which -posblockspacing is enforced, with the same convention as -posescapestallmtpheight; the producer's own clamp follows the spacing value, not this height. Custom and regtest chains only. Only used when -con_pos is set. (default: 1)", A, C::CHAINPARAMS);
    // The score is rounded down before multiplying: a score of 2.7 with n = 5 delays the leader by
    // 10 seconds. With n = 0 the unit falls back to -posslotinterval, so at 30 the same score
    // waits 60 seconds.
    args.AddArg("-posslotgateseconds=<n>", K + "seconds of leader time-gate per unit of sortition score from -posslotgateheight on: the gate delays a leader by floor(score) times this after the parent. Not -posslotinterval, which also scales the unbonding requirement. 0 keeps the whole-interval unit. Custom and regtest chains only. Only used when -con_pos is set. (default: 0)", A, C::CHAINPARAMS);
    // The 1440 is a literal here and again in the regtest constructor, which assigns it to
    // g_pos_split_epoch. Change both, or the help text and the chain drift apart. At 60-second
    // blocks it spans one day.
    args.AddArg("-possplitepoch=<n>", K + tinyformat::format("blocks per split-payout epoch: a second-generation round holds one epoch's pots of a split pool and pays those who stood behind it when the epoch began. Only on custom/regtest chains. (default: %d)", 1440), A, C::CHAINPARAMS);
    args.AddArg("-posrecordsv2height=<n>", K + "height from which the second generation of stake records is enforced: a signature spending a staking, unbonding, delegation or payout output commits to the amount spent, and the spending scriptSig is canonical. 0 = off. Custom and regtest chains only. (default: 1)", A, C::CHAINPARAMS);
    args.AddArg("-poshardeningheight=<n>", K + "height from which a set of consensus hardenings is enforced: controller-authorised delegations, one supervision rotation per asset and role per block, no identical record re-creation, a full anchor re-check on a height change, and no issuance on a supervision record. 0 = off. Custom and regtest chains only. (default: 1)", A, C::CHAINPARAMS);
    args.AddArg("-posunbondheight=<n>", K + "height from which two-step unbonding is enforced: a staking output may only be spent into stake or into an unbonding output of the same key, which carries no weight and unlocks after -posunbonddepth parent-chain blocks. 0 = off. Custom and regtest chains only. (default: 1)", A, C::CHAINPARAMS);
    // Counted in parent-chain blocks, so the wait follows the parent's pace: at 600 seconds per
    // block, 2016 blocks take about two weeks.
    args.AddArg("-posunbonddepth=<n>", K + "parent-chain blocks (Korvane blocks on a chain without anchoring) an unbonding output must wait, counted from the anchor of the block that created it. Only on custom/regtest chains. (default: 2016)", A, C::CHAINPARAMS);
    args.AddArg("-posslotgateheight=<n>", K + "height from which -posslotgateseconds is the leader time-gate unit; meaningful only under the exponential-race election. Custom and regtest chains only. Only used when -con_pos is set. (default: 1)", A, C::CHAINPARAMS);
    // The height changes how an asset id is derived, not just whether a block is valid, so the
    // same issuance gets a different id on either side of it.
    args.AddArg("-supervisedassetsheight=<n>", K + "height from which supervised assets exist: an issuance carrying a supervision declaration derives its asset id over that declaration and becomes freezable by its issuer. Below the height a declaration is inert and the asset id is the plain one, so the height is a hard fork. 0 = off. Custom and regtest chains only. (default: 1)", A, C::CHAINPARAMS);
    args.AddArg("-con_seed_fee_whitelist", K + "whether an unconfigured node starts with a fee whitelist that already accepts the policy asset. 0 = the product's main-network behavior: an empty whitelist, so the node sends and relays nothing until its operator fills it through exchangerates.json, setfeeexchangerates or a price server. Custom chains only. (default: 1)", A, C::CHAINPARAMS);
    args.AddArg("-con_default_blinded_addresses", K + "whether wallets give blinded (confidential) addresses by default on this chain. 1 = historical Marlith/Quillon behavior (CT opt-out); 0 = Korvane behavior (CT opt-in; the default address format matches Rudezu's). Custom chains only. (default: 1)", A, C::CHAINPARAMS);
    // A tenth of the weight at a tenth of the 600-second spacing keeps throughput level: 400000
    // per 60 seconds equals 4000000 per 600.
    args.AddArg("-con_maxblockweight=<n>", K + "per-chain maximum block weight in BIP141 weight units; 0 uses the global maximum. The product's chains use 400000, a tenth of the parent chain's, for 60-second blocks. Custom chains only. (default: 0)", A, C::CHAINPARAMS);
    // Tied to -parentgenesisblockhash: the rerarevi1vide reader accepts both or neither, so
    // setting only one of them can stop startup.
    args.AddArg("-con_has_parent_chain", "Whether or not there is a parent chain.", A, C::CHAINPARAMS);
    args.AddArg("-parentgenesisblockhash", "The genesis blockhash of the parent chain.", A, C::CHAINPARAMS);
    args.AddArg("-con_parentpowlimit", "The proof-of-work limit value for the parent chain.", A, C::CHAINPARAMS);
    // Doubles as the proof-of-work switch, since the rerarevi1vide reader sets
    // g_con_parent_chain_pow from whether this script is empty.
    args.AddArg("-con_parent_chain_signblockscript", "Whether parent chain uses pow or signed blocks. If the parent chain uses signed blocks, the challenge (scriptPubKey) script. If not, an empty string. (default: empty script [ie parent uses pow])", A, C::CHAINPARAMS);
    args.AddArg("-fedpegscript", "The script for the federated peg enforce from genesis block. This script may stop being enforced once dynamic federations activates.", A, C::CHAINPARAMS);
    args.AddArg("-enforce_pak", "Causes standardness checks to enforce Pegout Authorization Key(PAK) validation before dynamic federations, and consensus enforcement after.", A, C::QUILLON);
    // May be repeated; the rerarevi1vide reader stores one hex entry per use and drops the chain's
    // own list.
    args.AddArg("-pak", "Sets the 'first extension space' field to the pak entries ala pre-dynamic federations. Only used for testing in custom chains.", A, C::QUILLON);
    args.AddArg("-multi_data_permitted", "Allow relay of multiple OP_RETURN outputs. (default: -enforce_pak)", A, C::QUILLON);
    args.AddArg("-con_csv_deploy_start", "Starting height for CSV deployment. (default: -1, which means ACTIVE from genesis)", A, C::QUILLON);
    args.AddArg("-con_dyna_deploy_signal", "Whether to signal for the Dynamic Federations deployment (default: 1).", A, C::QUILLON);
    // Zero is refused by the rerarevi1vide reader, which requires an epoch of at least one block.
    args.AddArg("-dynamic_epoch_length", "Per-chain parameter that sets how many blocks dynamic federation voting and enforcement are in effect for.", A, C::QUILLON);
    // That reader picks this value up after computing the argument commitment, so it does not
    // influence the pegged asset id derived there.
    args.AddArg("-total_valid_epochs", "Per-chain parameter that sets how long a particular fedpegscript is in effect for.", A, C::QUILLON);
    // Takes period and threshold on top of the fields of -vbparams, matching deployments such as
    // taproot that carry their own pair instead of relying on the chain-wide window.
    args.AddArg("-evbparams=deployment:start:end:period:threshold", "Use given start/end times for specified version bits deployment (regtest or custom only)", A | D, C::QUILLON);
    args.AddArg("-con_start_p2wsh_script", "Create p2wsh addresses when starting in dynafed mode (regtest or custom only)", A | D, C::QUILLON);
    args.AddArg("-acceptunlimitedissuances", "Allow unblinded issuance amounts to exceed 21 million units", A, C::QUILLON);
}
