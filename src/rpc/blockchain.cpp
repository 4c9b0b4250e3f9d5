// The blockchain command table and its shared routines, the chain-state
// queries and the chain control commands.
#include <rpc/blockchain.h>

#include <anchor_checkpoints.h>
#include <chain.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <common/args.h>
#include <consensus/params.h>
#include <consensus/validation.h>
#include <core_io.h>
#include <deploymentinfo.h>
#include <dynafed.h>
#include <logging.h>
#include <net_processing.h>
#include <node/blockstorage.h>
#include <node/context.h>
#include <primitives/block.h>
#include <primitives/chainmode.h>
#include <rpc/blockchain_commands.h>
#include <rpc/server.h>
#include <rpc/server_util.h>
#include <tinyformat.h>
#include <util/strencodings.h>
#include <util/translation.h>
#include <validation_chainstate.h>
#include <validation_checks.h>
#include <validation_verify.h>
#include <validationinterface.h>
#include <versionbits.h>
#include <warnings.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <vector>

using namespace rpc_blockchain;

namespace {

/** Blocks a manual prune always leaves below the tip. */
constexpr int MIN_BLOCKS_TO_KEEP = 288;

// Shared by getblockchaininfo (softforks) and getdeploymentinfo (deployments), since both send
// what DeploymentsToJson builds. The fields marked optional mirror the conditions in
// BuriedDeploymentToJson and VersionBitsDeploymentToJson, so a field added or made conditional
// there needs the same change here.
RPCResult DeploymentResultDescription(const std::string& key, const std::string& description)
{
    // The key is only a placeholder for the help text: the callers pass "xxxx" inside an
    // OBJ_USER_KEYS result, while the real keys are deployment names such as "segwit".
    return {RPCResult::Type::OBJ, key, description,
        {
            {RPCResult::Type::STR, "type", "one of \"buried\", \"bip9\""},
            {RPCResult::Type::NUM, "height", /*optional=*/true, "height of the first block which the rules are or will be enforced (only for \"buried\" type, or \"bip9\" type with \"active\" status)"},
            {RPCResult::Type::BOOL, "active", "true if the rules are enforced for the mempool and the next block"},
            {RPCResult::Type::OBJ, "bip9", /*optional=*/true, "status of bip9 softforks (only for \"bip9\" type)",
                {
                    {RPCResult::Type::NUM, "bit", /*optional=*/true, "the bit (0-28) in the block version field used to signal this softfork (only for \"started\" and \"locked_in\" status)"},
                    {RPCResult::Type::TIMESTAMP, "start_time", "the minimum median time past of a block at which the bit gains its meaning"},
                    {RPCResult::Type::TIMESTAMP, "timeout", "the median time past of a block at which the deployment is considered failed if not yet locked in"},
                    {RPCResult::Type::NUM, "min_activation_height", "minimum height of blocks for which the rules may be enforced"},
                    {RPCResult::Type::STR, "status", "status of deployment at specified block (one of \"defined\", \"started\", \"locked_in\", \"active\", \"failed\")"},
                    {RPCResult::Type::NUM, "since", "height of the first block to which the status applies"},
                    {RPCResult::Type::STR, "status_next", "status of deployment at the next block"},
                    {RPCResult::Type::OBJ, "statistics", /*optional=*/true, "numeric statistics about signalling for a softfork (only for \"started\" and \"locked_in\" status)",
                        {
                            {RPCResult::Type::NUM, "period", "the length in blocks of the signalling period"},
                            {RPCResult::Type::NUM, "threshold", /*optional=*/true, "the number of blocks with the version bit set required to activate the feature (only for \"started\" status)"},
                            {RPCResult::Type::NUM, "elapsed", "the number of blocks elapsed since the beginning of the current period"},
                            {RPCResult::Type::NUM, "count", "the number of blocks with the version bit set in the current period"},
                            {RPCResult::Type::BOOL, "possible", /*optional=*/true, "returns false if there are not enough blocks left in this period to pass activation threshold (only for \"started\" status)"},
                        }},
                    {RPCResult::Type::STR, "signalling", "indicates blocks that signalled with a # and blocks that did not with a -"},
                }},
        }};
}

// Puts the same argument string into both example forms. Commands whose two examples differ, such
// as getchaintxstats, call the two formatters themselves.
std::string CliAndCurl(const std::string& name, const std::string& args = "")
{
    return FormatCliExample(name, args) + FormatCurlExample(name, args);
}

/** The entry of a hash argument in the block index: -5 "Block not found". */
CBlockIndex* LookupOrThrow(ChainstateManager& chainman, const uint256& hash)
{
    // The lock covers just the lookup and is released on return, so preciousblock and
    // invalidateblock go on to call the chainstate without holding it. A caller that must read the
    // entry's status together with the lookup, as getblockfrompeer does, needs its own lock scope.
    ChainLock lock(g_chain_lock);
    CBlockIndex* entry = chainman.m_blockman.LookupBlockIndex(hash);
    if (!entry) throw MakeRPCError(-5, "Block not found");
    return entry;
}

/** The lowest height of the unbroken run of stored blocks that ends at
 *  tip. Caller holds g_chain_lock. */
int LowestStoredHeight(const CBlockIndex* tip)
{
    // Walks back from the tip until the parent is missing or has no stored data. With blocks 700
    // to 1000 stored, 699 gone and the tip at 1000, it stops at 700. Blocks stored below a gap do
    // not count, and the tip's own data flag is not tested. The cost grows with the length of the
    // stored run.
    const CBlockIndex* block = tip;
    while (block->pprev && (block->pprev->nStatus & BLOCK_HAVE_DATA)) block = block->pprev;
    return block->nHeight;
}

// Turns a failed validation state into an RPC error, -20 with the state's own text. The chain
// control commands call it after each chainstate call that fills a state, so a failure reaches the
// caller instead of a null result.
void ThrowIfInvalid(const BlockValidationState& state)
{
    if (!state.IsValid()) throw MakeRPCError(-20, state.ToString());
}

// Guard for commands that make sense only under proof of stake. It belongs at the start of the
// handler, before arguments are read, so that on another chain the caller gets this message and
// not a complaint about a parameter.
void RequirePos()
{
    if (!g_con_pos) throw MakeRPCError(-1, "Proof-of-Stake (con_pos) is not enabled on this chain");
}

} // namespace

// ---- Shared routines --------------------------------------------------------

double GetDifficulty(const CBlockIndex* blockindex)
{
    // Ratio of the target for difficulty 1, compact form 0x1d00ffff, to the block's target. The
    // compact form holds an exponent in the top byte and a mantissa in the low three, so the
    // mantissas are divided first and the exponents then brought to 29. The index must not be
    // null.
    BLOCKCHAIN_CHECK(blockindex);
    // For nBits 0x1b0404cb the exponent is 27 and the mantissa 0x0404cb, which is 263371.
    int shift = int((blockindex->nBits >> 24) & 0xff);
    const uint32_t mantissa = blockindex->nBits & 0x00ffffff;
    // Signed-block chains carry nBits 0: no target, no difficulty to speak of.
    if (mantissa == 0) return 0.0;
    // The division works on doubles, as easy targets give a result below 1. For 0x1b0404cb it
    // yields about 0.2488, before the exponent is applied.
    double diff = double(0x0000ffff) / double(mantissa);
    // An exponent below 29 means a smaller target, so each missing byte multiplies the difficulty
    // by 256. From 27 that is two rounds: 0.2488 times 65536 gives about 16307.4.
    while (shift < 29) {
        diff *= 256.0;
        shift++;
    }
    // An exponent above 29 means a target easier than difficulty 1. For 0x207fffff the exponent is
    // 32, so the quotient is divided by 256 three times and ends near 4.66e-10. At most one of the
    // two loops runs.
    while (shift > 29) {
        diff /= 256.0;
        shift--;
    }
    return diff;
}

// Tells a block whose data was removed from one that never arrived. Both lack BLOCK_HAVE_DATA, but
// a transaction count above zero shows that the block was once received. Without the nTx test a
// header-only entry on a pruned node would be reported as pruned.
bool BlockDataWasPruned(const node::BlockManager& blockman, const CBlockIndex& entry)
{
    return blockman.fHavePruned && !(entry.nStatus & BLOCK_HAVE_DATA) && entry.nTx > 0;
}

// Reads a full block or throws; it never returns an empty one. The pruned case is tested first
// because the disk read would fail as well, and the caller would then see the less helpful "not
// found on disk" message.
CBlock ReadBlockOrThrow(const node::BlockManager& blockman, const CBlockIndex& entry)
{
    if (BlockDataWasPruned(blockman, entry)) throw MakeRPCError(-1, "Block not available (pruned data)");
    CBlock block;
    if (!blockman.ReadBlockFromDisk(block, entry)) throw MakeRPCError(-1, "Block not found on disk");
    return block;
}

// Accepts a number as a height on the active chain, or anything else as a block hash. A height can
// therefore only name an active block, while a hash may also name one on a side branch; a caller
// that needs an active block has to check that itself.
const CBlockIndex* ResolveHashOrHeight(const UniValue& param, ChainstateManager& chainman)
{
    // Held through the whole function, so the tip height used for the range check and the chain
    // that is then indexed cannot drift apart.
    ChainLock lock(g_chain_lock);
    const CChain& active = chainman.ActiveChain();
    if (param.isNum()) {
        const int height = param.getInt<int>();
        // Negative heights are refused before the chain is looked at. With the tip at 100, height
        // 100 is accepted and 101 gets the second message.
        if (height < 0) throw MakeRPCError(-8, tinyformat::format("Target block height %d is negative", height));
        const int tip = active.Height();
        if (height > tip) throw MakeRPCError(-8, tinyformat::format("Target block height %d after current tip %d", height, tip));
        return active[height];
    }
    // A string of digits is not a JSON number, so it comes here and is parsed as a hash, not as a
    // height.
    const uint256 hash = ParseHashValue(param, "hash_or_height");
    const CBlockIndex* entry = chainman.m_blockman.LookupBlockIndex(hash);
    if (!entry) throw MakeRPCError(-5, "Block not found");
    return entry;
}

// The match is exact and case-sensitive, and an unknown name is an error instead of falling back
// to a default. "none" is a real choice here, not the absence of one.
node::UtxoHashType ParseCoinsHashKind(const std::string& hash_type)
{
    if (hash_type == "hash_serialized_2") return node::UtxoHashType::HASH_SERIALIZED;
    if (hash_type == "muhash") return node::UtxoHashType::MUHASH;
    if (hash_type == "none") return node::UtxoHashType::NONE;
    throw MakeRPCError(-8, tinyformat::format("'%s' is not a valid hash_type", hash_type));
}

// Finds the scores at the 10th, 25th, 50th, 75th and 90th percentile, where each score counts by
// its weight and not once per entry. The vector is sorted in place, so the caller's order is lost.
void ComputePercentilesByWeight(CAmount (&result)[5], std::vector<std::pair<CAmount, int64_t>>& scores, int64_t total_weight)
{
    // On empty input the result array is left untouched, so the caller must have initialised it.
    if (scores.empty()) return;
    std::sort(scores.begin(), scores.end());
    const double weights[5] = {
        total_weight / 10.0, total_weight * 0.25, total_weight * 0.5, total_weight * 3 * 0.25, total_weight * 9 / 10.0,
    };
    // Worked example with a total of 100: the marks are 10, 25, 50, 75 and 90. For the pairs (1,
    // 20), (2, 30), (5, 50) the running weight goes 20, 50, 100 and the result is 1, 2, 2, 5, 5.
    int64_t running = 0;
    size_t next = 0;
    for (const auto& [score, weight] : scores) {
        // One heavy entry can pass several marks at once, which is why the step after this is a
        // loop and not a single test. The comparison includes equality, so a running weight of
        // exactly 50 out of 100 settles the median.
        running += weight;
        while (next < 5 && double(running) >= weights[next]) result[next++] = score;
    }
    // Reached with slots left over only when the weights add up to less than the marks ask for.
    // With a total of 100 but weights summing to 80, the 90 mark is never met and that slot takes
    // the highest score.
    for (; next < 5; ++next) result[next] = scores.back().first;
}

// Reads the tip under the chain lock but publishes it after the lock is released, so
// PublishLatestBlock does not run inside this function's lock scope. The tip may have moved on by
// then; what is published is the tip at the moment of reading.
void NotifyRpcTip(ChainstateManager& chainman)
{
    const CBlockIndex* tip;
    {
        ChainLock lock(g_chain_lock);
        tip = chainman.ActiveTip();
    }
    PublishLatestBlock(tip);
}

// ---- Deployments ------------------------------------------------------------

namespace {

// Reports a deployment whose activation height is fixed in the parameters. The maximum int marks
// one that has no activation height on this chain, and such a deployment is left out of the output
// altogether.
void BuriedDeploymentToJson(const CBlockIndex* entry, UniValue& out, int height, const std::string& name)
{
    if (height == std::numeric_limits<int>::max()) return;
    UniValue rv(UniValue::VOBJ);
    rv.pushKV("type", "buried");
    // The question is whether the rules hold for the block after entry, hence the plus one. With
    // an activation height of 100, an entry at 99 already gives true and one at 98 gives false. A
    // null entry stands for an empty chain, whose next block has height 0.
    rv.pushKV("active", (entry ? entry->nHeight + 1 : 0) >= height);
    rv.pushKV("height", height);
    out.pushKV(name, std::move(rv));
}

// Reports a deployment decided by version bits. It adds nothing when the deployment can never
// become active or when entry is null, because the code below reads entry->pprev.
void VersionBitsDeploymentToJson(const CBlockIndex* entry, UniValue& out, const Consensus::Params& params,
                                 Consensus::DeploymentPos pos)
{
    if (params.deployments[pos].start_time == Consensus::VersionBitsDeployment::NEVER_ACTIVE || !entry) return;
    // The cache answers for the block that follows the index it is given. Passing entry gives the
    // state of the next block, and passing its parent gives the state that applies to entry
    // itself.
    const ThresholdState next = g_versionbitscache.State(entry, params, pos);
    const ThresholdState current = g_versionbitscache.State(entry->pprev, params, pos);
    // Signalling matters only while the deployment is started or locked in. This one flag governs
    // the bit, the statistics and the signalling text, so in the other states all three are
    // missing together.
    const bool signalling = current == ThresholdState::STARTED || current == ThresholdState::LOCKED_IN;

    UniValue bip9(UniValue::VOBJ);
    if (signalling) bip9.pushKV("bit", params.deployments[pos].bit);
    bip9.pushKV("start_time", params.deployments[pos].start_time);
    bip9.pushKV("timeout", params.deployments[pos].timeout);
    bip9.pushKV("min_activation_height", params.deployments[pos].min_activation_height);
    bip9.pushKV("status", ThresholdStateName(current));
    // Asked with the parent, to match "status", which also describes entry itself. Using entry
    // here would give the start of the next block's state instead.
    bip9.pushKV("since", g_versionbitscache.StateSinceHeight(entry->pprev, params, pos));
    bip9.pushKV("status_next", ThresholdStateName(next));
    if (signalling) {
        std::vector<bool> signals;
        // The call also fills signals with one flag for each block it counted, which becomes the
        // text further down.
        const BIP9Stats stats = VersionBitsCache::Statistics(entry, params, pos, &signals);
        UniValue statistics(UniValue::VOBJ);
        statistics.pushKV("period", stats.period);
        statistics.pushKV("elapsed", stats.elapsed);
        statistics.pushKV("count", stats.count);
        // Once locked in, the threshold has been met, so threshold and possible would say nothing
        // more and are sent only while the state is started.
        if (current == ThresholdState::STARTED) {
            statistics.pushKV("threshold", stats.threshold);
            statistics.pushKV("possible", stats.possible);
        }
        bip9.pushKV("statistics", std::move(statistics));
        std::string text;
        text.reserve(signals.size());
        // One character for each flag, in the order Statistics delivered them: true, false, true
        // becomes "#-#".
        for (const bool s : signals) text.push_back(s ? '#' : '-');
        bip9.pushKV("signalling", text);
    }

    UniValue rv(UniValue::VOBJ);
    rv.pushKV("type", "bip9");
    // Uses next, not current, because the height and "active" speak of the block to come. If the
    // rules start at 2000 and entry is 1999, "status" is still "locked_in" while "active" is true
    // and "height" is 2000.
    if (next == ThresholdState::ACTIVE) rv.pushKV("height", g_versionbitscache.StateSinceHeight(entry, params, pos));
    rv.pushKV("active", next == ThresholdState::ACTIVE);
    rv.pushKV("bip9", std::move(bip9));
    out.pushKV(DeploymentName(pos), std::move(rv));
}

} // namespace

// Builds one object keyed by deployment name, the buried ones first and then the version-bits
// ones. Deployments disabled on this chain are skipped by the helpers, so callers cannot count on
// a key being present. A new deployment shows up only when a line is added here.
UniValue DeploymentsToJson(const CBlockIndex* entry, const Consensus::Params& params)
{
    UniValue out(UniValue::VOBJ);
    BuriedDeploymentToJson(entry, out, params.bip34_height, "bip34");
    BuriedDeploymentToJson(entry, out, params.bip66_height, "bip66");
    BuriedDeploymentToJson(entry, out, params.bip65_height, "bip65");
    BuriedDeploymentToJson(entry, out, params.csv_height, "csv");
    BuriedDeploymentToJson(entry, out, params.segwit_height, "segwit");
    VersionBitsDeploymentToJson(entry, out, params, Consensus::DEPLOYMENT_DYNA_FED);
    VersionBitsDeploymentToJson(entry, out, params, Consensus::DEPLOYMENT_TESTDUMMY);
    VersionBitsDeploymentToJson(entry, out, params, Consensus::DEPLOYMENT_TAPROOT);
    VersionBitsDeploymentToJson(entry, out, params, Consensus::DEPLOYMENT_SIMPLICITY);
    return out;
}

// ---- Chain-state queries ----------------------------------------------------

namespace rpc_blockchain {

// Like the other commands here, it returns a description object whose last member is the handler.
// The handler runs when the command is called, and gets the node's objects from the request
// context instead of from globals.
RPCHelpMan getblockcount()
{
    return RPCHelpMan{"getblockcount",
        "\nReturns the height of the most-work fully-validated chain.\nThe genesis block has height 0.\n",
        {},
        RPCResult{RPCResult::Type::NUM, "", "The current block count"},
        RPCExampleText{CliAndCurl("getblockcount")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            ChainLock lock(g_chain_lock);
            return chainman.ActiveHeight();
        }};
}

RPCHelpMan getbestblockhash()
{
    return RPCHelpMan{"getbestblockhash",
        "\nReturns the hash of the best (tip) block in the most-work fully-validated chain.\n",
        {},
        RPCResult{RPCResult::Type::STR_HEX, "", "the block hash, hex-encoded"},
        RPCExampleText{CliAndCurl("getbestblockhash")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            ChainLock lock(g_chain_lock);
            const CBlockIndex* tip = chainman.ActiveTip();
            // The tip is dereferenced right below, so an empty active chain has to be caught
            // first.
            BLOCKCHAIN_CHECK(tip);
            return tip->GetBlockHash().GetHex();
        }};
}

RPCHelpMan getdifficulty()
{
    return RPCHelpMan{"getdifficulty",
        "\nReturns the proof-of-work difficulty as a multiple of the minimum difficulty.\n",
        {},
        RPCResult{RPCResult::Type::NUM, "", "the proof-of-work difficulty as a multiple of the minimum difficulty."},
        RPCExampleText{CliAndCurl("getdifficulty")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            ChainLock lock(g_chain_lock);
            // GetDifficulty does its own null check on the tip. On a chain whose tip carries nBits
            // 0 the answer is 0, whereas getblockchaininfo drops the field when blocks are signed.
            return GetDifficulty(chainman.ActiveTip());
        }};
}

RPCHelpMan getblockhash()
{
    return RPCHelpMan{"getblockhash",
        "\nReturns hash of block in best-block-chain at height provided.\n",
        {
            {"height", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "The height index"},
        },
        RPCResult{RPCResult::Type::STR_HEX, "", "The block hash"},
        RPCExampleText{CliAndCurl("getblockhash", "1000")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            ChainLock lock(g_chain_lock);
            const CChain& active = chainman.ActiveChain();
            const int height = request.m_params[0].getInt<int>();
            // The chain is indexed and dereferenced right after, so both ends must be checked. The
            // tip's own height is valid: with the tip at 100, the range is 0 to 100. The lock
            // taken above keeps the tip from changing between the check and the lookup.
            if (height < 0 || height > active.Height()) throw MakeRPCError(-8, "Block height out of range");
            return active[height]->GetBlockHash().GetHex();
        }};
}

RPCHelpMan getblockchaininfo()
{
    return RPCHelpMan{"getblockchaininfo",
        "Returns an object containing various state info regarding blockchain processing.\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
            {
                {RPCResult::Type::STR, "chain", "current network name (main, test, signet, regtest, zizovova1, rerarevi1vide, redoredarevuza)"},
                {RPCResult::Type::NUM, "blocks", "the height of the most-work fully-validated chain. The genesis block has height 0"},
                {RPCResult::Type::NUM, "headers", "the current number of headers we have validated"},
                {RPCResult::Type::STR, "bestblockhash", "the hash of the currently best block"},
                {RPCResult::Type::NUM, "difficulty", "the current difficulty"},
                {RPCResult::Type::TIMESTAMP, "time", "The block time expressed in " + UNIX_EPOCH_TIME},
                {RPCResult::Type::TIMESTAMP, "mediantime", "The median block time expressed in " + UNIX_EPOCH_TIME},
                {RPCResult::Type::NUM, "verificationprogress", "estimate of verification progress [0..1]"},
                {RPCResult::Type::BOOL, "initialblockdownload", "(debug information) estimate of whether this node is in Initial Block Download mode"},
                {RPCResult::Type::STR_HEX, "chainwork", "total amount of work in active chain, in hexadecimal"},
                {RPCResult::Type::NUM, "size_on_disk", "the estimated size of the block and undo files on disk"},
                {RPCResult::Type::BOOL, "pruned", "if the blocks are subject to pruning"},
                {RPCResult::Type::STR_HEX, "current_params_root", "the root of the currently active dynafed params"},
                {RPCResult::Type::STR, "signblock_asm", "ASM of sign block challenge data from genesis block"},
                {RPCResult::Type::STR_HEX, "signblock_hex", "Hex of sign block challenge data from genesis block"},
                {RPCResult::Type::STR, "current_signblock_asm", "ASM of sign block challenge data enforced on the next block"},
                {RPCResult::Type::STR_HEX, "current_signblock_hex", "Hex of sign block challenge data enforced on the next block"},
                {RPCResult::Type::NUM, "max_block_witness", "maximum sized block witness serialized size for the next block"},
                {RPCResult::Type::NUM, "epoch_length", "length of dynamic federations epoch, or signaling period"},
                {RPCResult::Type::NUM, "total_valid_epochs", "number of epochs a given fedpscript is valid for, defined per chain"},
                {RPCResult::Type::NUM, "epoch_age", "number of blocks into a dynamic federation epoch chain tip is. This number is between 0 to epoch_length-1"},
                {RPCResult::Type::ARR, "extension_space", "array of extension fields in dynamic blockheader",
                    {{RPCResult::Type::ELLIPSIS, "", ""}}},
                {RPCResult::Type::NUM, "pruneheight", /*optional=*/true, "lowest-height complete block stored (only present if pruning is enabled)"},
                {RPCResult::Type::BOOL, "automatic_pruning", /*optional=*/true, "whether automatic pruning is enabled (only present if pruning is enabled)"},
                {RPCResult::Type::NUM, "prune_target_size", /*optional=*/true, "the target size used by pruning (only present if automatic pruning is enabled)"},
                {RPCResult::Type::OBJ_USER_KEYS, "softforks", "(DEPRECATED, returned only if config option -deprecatedrpc=softforks is passed) status of softforks",
                    {DeploymentResultDescription("xxxx", "name of the softfork")}},
                {RPCResult::Type::STR, "warnings", "any network and blockchain warnings"},
            }},
        RPCExampleText{CliAndCurl("getblockchaininfo")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const ArgsManager& args = GetArgsOrThrow(request.m_context);
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            // Held until the reply is complete, so the height, the best hash, the dynafed values
            // and the prune height all describe the same tip.
            ChainLock lock(g_chain_lock);
            CChainState& active = chainman.GetActiveChainstate();
            const CBlockIndex* tip = active.m_chain.Tip();
            BLOCKCHAIN_CHECK(tip);
            const Consensus::Params& consensus = Params().GetConsensus();
            node::BlockManager& blockman = chainman.m_blockman;

            UniValue obj(UniValue::VOBJ);
            obj.pushKV("chain", Params().NetworkIDString());
            obj.pushKV("blocks", active.m_chain.Height());
            // The best header can be ahead of the validated chain while blocks are still coming
            // in. When there is no best header yet the field is -1.
            obj.pushKV("headers", blockman.pindexBestHeader ? blockman.pindexBestHeader->nHeight : -1);
            obj.pushKV("bestblockhash", tip->GetBlockHash().GetHex());
            // Blocks that are signed carry no proof of work, so difficulty, and chainwork below,
            // are omitted there and not sent as meaningless figures.
            if (!g_signed_blocks) obj.pushKV("difficulty", GetDifficulty(tip));
            obj.pushKV("time", tip->GetBlockTime());
            obj.pushKV("mediantime", tip->GetMedianTimePast());
            obj.pushKV("verificationprogress", EstimateSyncProgress(tip, consensus.pow_target_spacing));
            obj.pushKV("initialblockdownload", active.IsInitialBlockDownload());
            if (!g_signed_blocks) obj.pushKV("chainwork", tip->nChainWork.GetHex());
            obj.pushKV("size_on_disk", blockman.CalculateCurrentUsage());
            obj.pushKV("pruned", blockman.fPruneMode);
            obj.pushKV("trim_headers", blockman.HeaderTrimming());
            if (g_signed_blocks) {
                UniValue extension(UniValue::VARR);
                // The state is asked for the tip, so it holds for the next block. That is why the
                // parameters shown are those the next block must obey, and why they can change one
                // block before the first block under the new rules exists.
                if (g_versionbitscache.State(tip, consensus, Consensus::DEPLOYMENT_DYNA_FED) == ThresholdState::ACTIVE) {
                    // Only this branch can send the parameter root, the fedpeg fields and the
                    // epoch fields. Before activation the fixed values from the consensus
                    // parameters are shown instead, under the same names for the sign-block
                    // script, the witness limit and the extension space.
                    const ConsensusParamEntry entry = ComputeNextBlockFullCurrentParameters(tip, consensus);
                    obj.pushKV("current_params_root", entry.CalculateRoot().GetHex());
                    obj.pushKV("current_signblock_asm", ScriptToAsmString(entry.m_signblockscript));
                    obj.pushKV("current_signblock_hex", ToHex(entry.m_signblockscript));
                    obj.pushKV("max_block_witness", uint64_t(entry.m_max_block_witness));
                    obj.pushKV("current_fedpeg_program", ToHex(entry.m_fedpeg_program));
                    obj.pushKV("current_fedpeg_script", ToHex(entry.m_fedpegscript));
                    for (const auto& item : entry.m_extension_space) extension.push_back(ToHex(item));
                    obj.pushKV("extension_space", std::move(extension));
                    obj.pushKV("epoch_length", uint64_t(consensus.dynamic_epoch_length));
                    obj.pushKV("total_valid_epochs", consensus.total_valid_epochs);
                    // Position of the tip inside its epoch, counted from 0. With an epoch length
                    // of 10, a tip at height 25 gives 5 and a tip at 30 gives 0.
                    obj.pushKV("epoch_age", uint64_t(uint32_t(tip->nHeight) % consensus.dynamic_epoch_length));
                } else {
                    // Until dynamic federation is active the signing rules are static, so they
                    // come straight from the chain's parameters and no epoch applies.
                    obj.pushKV("current_signblock_asm", ScriptToAsmString(consensus.signblockscript));
                    obj.pushKV("current_signblock_hex", ToHex(consensus.signblockscript));
                    obj.pushKV("max_block_witness", uint64_t(consensus.max_block_signature_size));
                    for (const auto& item : consensus.initial_extension_space) extension.push_back(ToHex(item));
                    obj.pushKV("extension_space", std::move(extension));
                }
            }
            if (blockman.fPruneMode) {
                // Walks back over all stored blocks with the chain lock held, so on a node that
                // keeps many blocks this is the costly part of the call.
                obj.pushKV("pruneheight", LowestStoredHeight(tip));
                // The value 1 for -prune means manual pruning, where blocks go only on a
                // pruneblockchain call. Other values set a size target, and only then is there a
                // target to report.
                const bool automatic = args.GetIntArg("-prune", 0) != 1;
                obj.pushKV("automatic_pruning", automatic);
                if (automatic) obj.pushKV("prune_target_size", blockman.nPruneTarget);
            }
            // Sent only on request through -deprecatedrpc=softforks. It is the same object that
            // getdeploymentinfo returns under "deployments" for the tip.
            if (IsDeprecatedRpcEnabled("softforks")) obj.pushKV("softforks", DeploymentsToJson(tip, consensus));
            obj.pushKV("warnings", GetWarnings(false).untranslated);
            return obj;
        }};
}

RPCHelpMan getchaintips()
{
    return RPCHelpMan{"getchaintips",
        "Return information about all known tips in the block tree, including the main chain as well as orphaned branches.\n",
        {},
        RPCResult{RPCResult::Type::ARR, "", "",
            {{RPCResult::Type::OBJ, "", "",
                {
                    {RPCResult::Type::NUM, "height", "height of the chain tip"},
                    {RPCResult::Type::STR_HEX, "hash", "block hash of the tip"},
                    {RPCResult::Type::NUM, "branchlen", "zero for main chain, otherwise length of branch connecting the tip to the main chain"},
                    {RPCResult::Type::STR, "status", "status of the chain, \"active\" for the main chain\n"
                        "Possible values for status:\n"
                        "1.  \"invalid\"               This branch contains at least one invalid block\n"
                        "2.  \"headers-only\"          Not all blocks for this branch are available, but the headers are valid\n"
                        "3.  \"valid-headers\"         All blocks are available for this branch, but they were never fully validated\n"
                        "4.  \"valid-fork\"            This branch is not part of the active chain, but is fully validated\n"
                        "5.  \"active\"                This is the tip of the active main chain, which is certainly valid"},
                }}}},
        RPCExampleText{CliAndCurl("getchaintips")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            ChainLock lock(g_chain_lock);
            const CChain& active = chainman.ActiveChain();

            // Entries off the active chain that no other such entry builds on.
            std::set<const CBlockIndex*> orphans;
            // Parents of the entries off the active chain. It also collects the active blocks
            // where branches split off, and a null if such an entry has no parent; neither does
            // harm, since the set is only searched for members of orphans.
            std::set<const CBlockIndex*> predecessors;
            for (const auto& [hash, entry] : chainman.m_blockman.m_block_index) {
                if (!active.Contains(entry.get())) {
                    orphans.insert(entry.get());
                    predecessors.insert(entry->pprev);
                }
            }
            std::vector<const CBlockIndex*> tips;
            for (const CBlockIndex* orphan : orphans) {
                // An entry that is nobody's parent is the end of its branch. If blocks A and B
                // follow each other on a side branch, A is found among the predecessors and
                // dropped, and only B is listed.
                if (predecessors.erase(orphan) == 0) tips.push_back(orphan);
            }
            tips.push_back(active.Tip());
            // The set is ordered by pointer value, which differs from run to run. Sorting by
            // height, highest first, and then by hash makes the output order depend on the blocks
            // alone.
            std::stable_sort(tips.begin(), tips.end(), [](const CBlockIndex* a, const CBlockIndex* b) {
                if (a->nHeight != b->nHeight) return a->nHeight > b->nHeight;
                return a->GetBlockHash() < b->GetBlockHash();
            });

            UniValue res(UniValue::VARR);
            for (const CBlockIndex* block : tips) {
                UniValue obj(UniValue::VOBJ);
                obj.pushKV("height", block->nHeight);
                obj.pushKV("hash", block->GetBlockHash().GetHex());
                const CBlockIndex* fork = active.FindFork(block);
                // Length of the branch beyond the last block shared with the active chain: a tip
                // at 103 that split off at 100 gives 3. The active tip is its own fork point and
                // gives 0. With no common block, -1 makes the whole branch count, genesis
                // included.
                obj.pushKV("branchlen", block->nHeight - (fork ? fork->nHeight : -1));
                std::string status;
                // The order of these tests decides the status. A failed branch is called invalid
                // even if its blocks are missing, and missing blocks are reported before the level
                // of validation is looked at, so the two validity levels are compared only for
                // branches whose blocks are all there.
                if (active.Contains(block)) {
                    status = "active";
                } else if (block->nStatus & BLOCK_FAILED_MASK) {
                    status = "invalid";
                } else if (!block->HaveTxsDownloaded()) {
                    status = "headers-only";
                } else if (block->IsValid(BLOCK_VALID_SCRIPTS)) {
                    // Script validity is the stronger level and is tested first. Tested the other
                    // way round, a fully validated fork would already match the header level and
                    // be shown as "valid-headers".
                    status = "valid-fork";
                } else if (block->IsValid(BLOCK_VALID_TREE)) {
                    status = "valid-headers";
                } else {
                    status = "unknown";
                }
                obj.pushKV("status", status);
                res.push_back(std::move(obj));
            }
            return res;
        }};
}

RPCHelpMan getchaintxstats()
{
    return RPCHelpMan{"getchaintxstats",
        "\nCompute statistics about the total number and rate of transactions in the chain.\n",
        {
            {"nblocks", RPCArg::Type::NUM, RPCArg::DefaultText{"one month"}, "Size of the window in number of blocks"},
            {"blockhash", RPCArg::Type::STR_HEX, RPCArg::DefaultText{"chain tip"}, "The hash of the block that ends the window."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
            {
                {RPCResult::Type::TIMESTAMP, "time", "The timestamp for the final block in the window, expressed in " + UNIX_EPOCH_TIME},
                {RPCResult::Type::NUM, "txcount", "The total number of transactions in the chain up to that point"},
                {RPCResult::Type::STR_HEX, "window_final_block_hash", "The hash of the final block in the window"},
                {RPCResult::Type::NUM, "window_final_block_height", "The height of the final block in the window."},
                {RPCResult::Type::NUM, "window_block_count", "Size of the window in number of blocks"},
                {RPCResult::Type::NUM, "window_tx_count", /*optional=*/true, "The number of transactions in the window. Only returned if \"window_block_count\" is > 0"},
                {RPCResult::Type::NUM, "window_interval", /*optional=*/true, "The elapsed time in the window in seconds. Only returned if \"window_block_count\" is > 0"},
                {RPCResult::Type::NUM, "txrate", /*optional=*/true, "The average rate of transactions per second in the window. Only returned if \"window_interval\" is > 0"},
            }},
        RPCExampleText{FormatCliExample("getchaintxstats", "") + FormatCurlExample("getchaintxstats", "2016")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            const int64_t spacing = Params().GetConsensus().pow_target_spacing;
            const CBlockIndex* pindex;
            if (request.m_params.size() > 1 && !request.m_params[1].isNull()) {
                // The hash is parsed before the lock is taken, so a malformed argument fails
                // without waiting for it.
                const uint256 hash = ParseHashValue(request.m_params[1], "blockhash");
                ChainLock lock(g_chain_lock);
                pindex = chainman.m_blockman.LookupBlockIndex(hash);
                if (!pindex) throw MakeRPCError(-5, "Block not found");
                // The window is measured against the main chain, so a known block on a side branch
                // is refused with a different code than an unknown one.
                if (!chainman.ActiveChain().Contains(pindex)) throw MakeRPCError(-8, "Block is not in main chain");
            } else {
                ChainLock lock(g_chain_lock);
                pindex = chainman.ActiveTip();
            }
            BLOCKCHAIN_CHECK(pindex != nullptr);

            int blockcount;
            if (request.m_params.size() > 0 && !request.m_params[0].isNull()) {
                blockcount = request.m_params[0].getInt<int>();
                // The window must start above genesis. For a block at height 100 the accepted
                // counts are 0 to 99, and 99 reaches back to block 1. Zero is allowed at all
                // heights and yields only the totals.
                if (blockcount < 0 || (blockcount > 0 && blockcount >= pindex->nHeight)) {
                    throw MakeRPCError(-8, "Invalid block count: should be between 0 and the block's height - 1");
                }
            } else {
                // 2592000 is thirty days in seconds. A spacing of 60 seconds gives 43200 blocks.
                // The test for a positive spacing avoids a division by zero.
                const int64_t month = spacing > 0 ? 2592000 / spacing : 0;
                // A short chain shrinks the default to height minus one, the same limit as for an
                // explicit count. At genesis that would be -1, which the outer maximum turns into
                // 0.
                blockcount = int(std::max<int64_t>(0, std::min<int64_t>(month, pindex->nHeight - 1)));
            }

            // The block just before the window. With a count of 0 it is the final block itself,
            // and it is not used further.
            const CBlockIndex* past = pindex->GetAncestor(pindex->nHeight - blockcount);
            UniValue ret(UniValue::VOBJ);
            ret.pushKV("time", pindex->GetBlockTime());
            ret.pushKV("txcount", uint64_t(pindex->nChainTx));
            ret.pushKV("window_final_block_hash", pindex->GetBlockHash().GetHex());
            ret.pushKV("window_final_block_height", pindex->nHeight);
            ret.pushKV("window_block_count", blockcount);
            if (blockcount > 0) {
                // nChainTx is the running total up to and including a block, so the difference
                // leaves out the transactions of past itself. Both sides are made signed before
                // subtracting.
                const int64_t tx_count = int64_t(pindex->nChainTx) - int64_t(past->nChainTx);
                // Median times are used because a single block's timestamp may lie before that of
                // its parent, which could distort or even reverse a short window.
                const int32_t interval = int32_t(pindex->GetMedianTimePast() - past->GetMedianTimePast());
                ret.pushKV("window_tx_count", tx_count);
                ret.pushKV("window_interval", interval);
                // The interval can be 0 in a short window, so the rate is left out instead of
                // dividing by zero. A window of 1000 transactions over 500 seconds gives 2.
                if (interval > 0) ret.pushKV("txrate", double(tx_count) / interval);
            }
            return ret;
        }};
}

RPCHelpMan getdeploymentinfo()
{
    return RPCHelpMan{"getdeploymentinfo",
        "Returns an object containing various state info regarding deployments of consensus changes.",
        {
            {"blockhash", RPCArg::Type::STR_HEX, RPCArg::DefaultValue{UniValue("hash of current chain tip")}, "The block hash at which to query deployment state"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
            {
                {RPCResult::Type::STR, "hash", "requested block hash (or tip)"},
                {RPCResult::Type::NUM, "height", "requested block height (or tip)"},
                {RPCResult::Type::OBJ_USER_KEYS, "deployments", "", {DeploymentResultDescription("xxxx", "name of the deployment")}},
            }},
        RPCExampleText{CliAndCurl("getdeploymentinfo")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            // Kept for the whole reply: the deployment states are worked out from the block index
            // and the shared version-bits cache.
            ChainLock lock(g_chain_lock);
            const CBlockIndex* blockindex;
            if (request.m_params.size() > 0 && !request.m_params[0].isNull()) {
                const uint256 hash = ParseHashValue(request.m_params[0], "blockhash");
                // The block need not be on the active chain. The states are derived from the given
                // block and its own ancestors, so a side branch gets the answer that is right for
                // that branch.
                blockindex = chainman.m_blockman.LookupBlockIndex(hash);
                if (!blockindex) throw MakeRPCError(-5, "Block not found");
            } else {
                blockindex = chainman.ActiveTip();
            }
            BLOCKCHAIN_CHECK(blockindex);
            UniValue out(UniValue::VOBJ);
            out.pushKV("hash", blockindex->GetBlockHash().GetHex());
            out.pushKV("height", blockindex->nHeight);
            out.pushKV("deployments", DeploymentsToJson(blockindex, Params().GetConsensus()));
            return out;
        }};
}

// ---- Chain control ----------------------------------------------------------

RPCHelpMan preciousblock()
{
    return RPCHelpMan{"preciousblock",
        "\nTreats a block as if it were received before others with the same work.\n"
        "\nA later preciousblock call can override the effect of an earlier one.\n"
        "\nThe effects of preciousblock are not retained across restarts.\n",
        {
            {"blockhash", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "the hash of the block to mark as precious"},
        },
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{CliAndCurl("preciousblock", "\"blockhash\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // A malformed hash is rejected before the node context or the block index is touched.
            const uint256 hash = ParseHashValue(request.m_params[0], "blockhash");
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            // LookupOrThrow has already given up the lock when it returns, so PreferBlock is
            // entered without one taken here.
            CBlockIndex* entry = LookupOrThrow(chainman, hash);
            BlockValidationState state;
            chainman.GetActiveChainstate().PreferBlock(state, entry);
            ThrowIfInvalid(state);
            return UniValue::VNULL;
        }};
}

RPCHelpMan getblockfrompeer()
{
    return RPCHelpMan{"getblockfrompeer",
        "\nAttempt to fetch block from a given peer.\n"
        "\nWe must have the header for this block, e.g. using submitheader.\n"
        "\nReturns an empty JSON object if the request was successfully scheduled.",
        {
            {"blockhash", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The block hash to try to fetch"},
            {"peer_id", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "The peer to fetch it from (see getpeerinfo for peer IDs)"},
        },
        RPCResult{RPCResult::Type::OBJ, "", /*optional=*/true, "", {}},
        RPCExampleText{CliAndCurl("getblockfrompeer", "\"00000000c937983704a73af28acdec37b049d214adbda81d7e2a3dd146f6ed09\" 0")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            ChainstateManager& chainman = GetChainmanFromContext(node);
            PeerManager& peerman = GetPeermanFromContext(node);
            const uint256 hash = ParseHashValue(request.m_params[0], "blockhash");
            const NodeId peer_id = request.m_params[1].getInt<int64_t>();
            // Declared outside the lock scope because the request to the peer needs it after the
            // lock is released.
            const CBlockIndex* entry;
            {
                ChainLock lock(g_chain_lock);
                // The lookup and the status test share one lock, so both see the same state of the
                // entry. An unknown block gives -1 here and not the -5 of LookupOrThrow, because
                // the complaint is that its header has to be supplied first.
                entry = chainman.m_blockman.LookupBlockIndex(hash);
                if (!entry) throw MakeRPCError(-1, "Block header missing");
                if (entry->nStatus & BLOCK_HAVE_DATA) throw MakeRPCError(-1, "Block already downloaded");
            }
            // A returned text means that the request was not made, and it is passed on as the
            // error. No value means that it was scheduled, not that the block has arrived; the
            // empty object tells the caller nothing about delivery.
            if (const std::optional<std::string> error = peerman.FetchBlock(peer_id, *entry)) throw MakeRPCError(-1, *error);
            return UniValue(UniValue::VOBJ);
        }};
}

RPCHelpMan invalidateblock()
{
    return RPCHelpMan{"invalidateblock",
        "\nPermanently marks a block as invalid, as if it violated a consensus rule.\n",
        {
            {"blockhash", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "the hash of the block to mark as invalid"},
        },
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{CliAndCurl("invalidateblock", "\"blockhash\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const uint256 hash = ParseHashValue(request.m_params[0], "blockhash");
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            CBlockIndex* entry = LookupOrThrow(chainman, hash);
            CChainState& active = chainman.GetActiveChainstate();
            BlockValidationState state;
            // The result and the state are separate signals. The state may be clean although the
            // call returned false, so both are examined before anything is reported as done.
            const bool invalidated = active.InvalidateFromBlock(state, entry);
            ThrowIfInvalid(state);
            // Genesis is exempt: it has no parent to fall back to, so it stays on the active
            // chain.
            if (!invalidated && entry->nHeight > 0) {
                // The block could not be taken off the active chain (the
                // debug log says why): never report that as done.
                bool still_active;
                {
                    ChainLock lock(g_chain_lock);
                    // Asked again under a fresh lock, since the chain may have changed since the
                    // call above. Only a block that is still active is an error; false for a block
                    // that is off the chain passes.
                    still_active = chainman.ActiveChain().Contains(entry);
                }
                if (still_active) {
                    throw MakeRPCError(-20, tinyformat::format("Failed to disconnect block %s from the active chain", hash.GetHex()));
                }
            }
            // Marking the block only takes it and what builds on it out of the running. This step
            // lets the node move to the best chain that remains; the inner lock scope has ended by
            // now.
            active.ActivateBestChain(state);
            ThrowIfInvalid(state);
            return UniValue::VNULL;
        }};
}

RPCHelpMan reconsiderblock()
{
    return RPCHelpMan{"reconsiderblock",
        "\nRemoves invalidity status of a block, its ancestors and its descendants, reconsider them for activation.\n"
        "This can be used to undo the effects of invalidateblock.\n",
        {
            {"blockhash", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "the hash of the block to reconsider"},
        },
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{CliAndCurl("reconsiderblock", "\"blockhash\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const uint256 hash = ParseHashValue(request.m_params[0], "blockhash");
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            CChainState& active = chainman.GetActiveChainstate();
            {
                // Lookup and clearing happen under one lock, which ends before ActivateBestChain
                // is called.
                ChainLock lock(g_chain_lock);
                CBlockIndex* entry = chainman.m_blockman.LookupBlockIndex(hash);
                if (!entry) throw MakeRPCError(-5, "Block not found");
                // Clearing the flags only makes the blocks candidates again. The active chain does
                // not change until the activation below, so leaving that out would keep the node
                // on its current tip for the time being.
                active.ClearFailureFlags(entry);
            }
            BlockValidationState state;
            active.ActivateBestChain(state);
            ThrowIfInvalid(state);
            return UniValue::VNULL;
        }};
}

RPCHelpMan pruneblockchain()
{
    return RPCHelpMan{"pruneblockchain", "",
        {
            {"height", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED,
             "The block height to prune up to. May be set to a discrete height, or to a " + UNIX_EPOCH_TIME +
                 "\n                  to prune blocks whose block time is at least 2 hours older than the provided timestamp."},
        },
        RPCResult{RPCResult::Type::NUM, "", "Height of the last block pruned"},
        RPCExampleText{CliAndCurl("pruneblockchain", "1000")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            // Tested before the lock and the argument, since nothing can be pruned in another mode
            // whatever height is given.
            if (!chainman.m_blockman.fPruneMode) {
                throw MakeRPCError(-1, "Cannot prune blocks because node is not in prune mode.");
            }
            ChainLock lock(g_chain_lock);
            CChainState& active = chainman.GetActiveChainstate();
            CChain& chain = active.m_chain;
            int height = request.m_params[0].getInt<int>();
            if (height < 0) throw MakeRPCError(-8, "Negative block height.");
            if (height > 1000000000) {
                // A time: the first block whose running maximum time is at
                // least two hours before it.
                const CBlockIndex* pindex = chain.FindEarliestAtLeast(int64_t(height) - 7200, 0);
                if (!pindex) throw MakeRPCError(-8, "Could not find block with at least the specified timestamp.");
                height = pindex->nHeight;
            }
            const int chain_height = chain.Height();
            // The minimum chain length comes from the chain parameters and is compared as signed
            // 64-bit, so neither side wraps.
            if (chain_height < int64_t(Params().PruneAfterHeight())) {
                throw MakeRPCError(-1, "Blockchain is too short for pruning.");
            }
            if (height > chain_height) throw MakeRPCError(-8, "Blockchain is shorter than the attempted prune height.");
            // Signed: on a chain shorter than the kept window (pruning may
            // start below it, -fastprune at 100) the limit is 0, not a
            // wrapped unsigned value that would skip the clamp.
            if (height > chain_height - MIN_BLOCKS_TO_KEEP) {
                // With the tip at 1000 the limit is 712, so a request for 900 is lowered to 712.
                // The caller gets no error for this, only a line in the RPC log category.
                LogPrint(BCLog::RPC, "Attempt to prune blocks close to the tip.  Retaining the minimum number of blocks.\n");
                height = std::max(0, chain_height - MIN_BLOCKS_TO_KEEP);
            }
            // Called with the lock still held, so the tip against which the height was clamped
            // cannot change before the pruning is done.
            PruneBlockFilesManual(active, height);
            const CBlockIndex* block = chain.Tip();
            BLOCKCHAIN_CHECK(block);
            return LowestStoredHeight(block);
        }};
}

RPCHelpMan verifychain()
{
    static const char* const CHECK_LEVEL_TEXTS[] = {
        "level 0 reads the blocks from disk",
        "level 1 verifies block validity",
        "level 2 verifies undo data",
        "level 3 checks disconnection of tip blocks",
        "level 4 tries to reconnect the blocks",
        "each level includes the checks of the previous levels",
    };
    // Joins the level texts into one dashed list for the help of "checklevel". The newline goes
    // before each entry except the first, so the text has no blank line at its end.
    std::string levels;
    for (const char* text : CHECK_LEVEL_TEXTS) {
        if (!levels.empty()) levels += "\n";
        levels += std::string("- ") + text;
    }
    return RPCHelpMan{"verifychain",
        "\nVerifies blockchain database.\n",
        {
            {"checklevel", RPCArg::Type::NUM, RPCArg::DefaultText{tinyformat::format("%d, range=0-4", DEFAULT_CHECKLEVEL)},
             tinyformat::format("How thorough the block verification is:\n%s", levels)},
            {"nblocks", RPCArg::Type::NUM, RPCArg::DefaultText{tinyformat::format("%d, 0=all", DEFAULT_CHECKBLOCKS)}, "The number of blocks to check."},
        },
        RPCResult{RPCResult::Type::BOOL, "", "Verified or not"},
        RPCExampleText{CliAndCurl("verifychain")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // A missing argument and an explicit null both select the default. This lets a caller
            // set nblocks alone by passing null for the level.
            const int check_level = request.m_params.size() > 0 && !request.m_params[0].isNull() ? request.m_params[0].getInt<int>() : int(DEFAULT_CHECKLEVEL);
            const int check_depth = request.m_params.size() > 1 && !request.m_params[1].isNull() ? request.m_params[1].getInt<int>() : DEFAULT_CHECKBLOCKS;
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            // Held for the whole verification. A deep or thorough check can take long, and other
            // commands that need the chain lock wait until it ends.
            ChainLock lock(g_chain_lock);
            CChainState& active = chainman.GetActiveChainstate();
            return ChainVerifier().VerifyDB(active, Params().GetConsensus(), active.CoinsTip(), check_level, check_depth);
        }};
}

RPCHelpMan getcheckpointpayload()
{
    return RPCHelpMan{"getcheckpointpayload",
        "\nFor Proof-of-Stake chains: returns the OP_RETURN payload (\"VIRAREZ\" || block hash || height) that commits a block of this chain into the parent chain as a checkpoint.\n"
        "Embed it in any parent-chain transaction (for example a \"data\" output of createrawtransaction). Once the commitment is\n"
        "buried -poscheckpointdepth deep, nodes that have the block on their active chain treat it as finalized and reject forks\n"
        "below it. See doc/proof-of-stake.md.\n",
        {
            {"blockhash", RPCArg::Type::STR_HEX, RPCArg::DefaultText{"the chain tip"}, "The block to checkpoint."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
            {
                {RPCResult::Type::STR_HEX, "payload", "the checkpoint payload to embed in a parent-chain OP_RETURN"},
                {RPCResult::Type::STR_HEX, "blockhash", "the committed block"},
                {RPCResult::Type::NUM, "height", "its height"},
            }},
        RPCExampleText{FormatCliExample("getcheckpointpayload", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RequirePos();
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            // Copied out of the index entry so that the payload and the reply can be built after
            // the lock is released.
            uint256 hash;
            int height;
            {
                ChainLock lock(g_chain_lock);
                const CBlockIndex* entry;
                if (request.m_params.size() > 0 && !request.m_params[0].isNull()) {
                    const uint256 wanted = ParseHashValue(request.m_params[0], "blockhash");
                    entry = chainman.m_blockman.LookupBlockIndex(wanted);
                    if (!entry) throw MakeRPCError(-5, "Block not found");
                    // Nodes honour a checkpoint for a block on their active chain, so a block from
                    // a side branch is refused instead of producing a payload for it.
                    if (!chainman.ActiveChain().Contains(entry)) throw MakeRPCError(-8, "Block is not on the active chain");
                } else {
                    entry = chainman.ActiveTip();
                }
                BLOCKCHAIN_CHECK(entry);
                hash = entry->GetBlockHash();
                height = entry->nHeight;
            }
            // The hash and the height were read from the same entry, so the pair in the payload
            // always belongs together. Nothing is sent to the parent chain here; the caller has to
            // embed the bytes in a transaction.
            const auto payload = MakeCheckpointCommitment(hash, uint32_t(height));
            UniValue out(UniValue::VOBJ);
            out.pushKV("payload", ToHex(payload));
            out.pushKV("blockhash", hash.GetHex());
            out.pushKV("height", height);
            return out;
        }};
}

RPCHelpMan syncwithvalidationinterfacequeue()
{
    return RPCHelpMan{"syncwithvalidationinterfacequeue",
        "\nWaits for the validation interface queue to catch up on everything that was there when we entered this function.\n",
        {},
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{CliAndCurl("syncwithvalidationinterfacequeue")},
        [](const RPCHelpMan&, const JSONRPCRequest&) -> UniValue {
            // Blocks the calling thread until the callbacks queued so far have run. The chain lock
            // must not be held around this: a queued callback that needs it could not finish, and
            // the wait would never end.
            SyncWithValidationInterfaceQueue();
            return UniValue::VNULL;
        }};
}

} // namespace rpc_blockchain

// ---- The table --------------------------------------------------------------

void RegisterBlockchainCommands(RPCCommandTable& table)
{
    // The proof-of-stake, anchoring and sidechain-information rows of the
    // set (getmempoolcongestion, getsidechaininfo … getpayoutinfo,
    // getcheckpointinfo, getposfinality) register from their own unit.
    static const CRPCCommand commands[] = {
        {"blockchain", &getblockchaininfo},
        {"blockchain", &getchaintxstats},
        {"blockchain", &getblockstats},
        {"blockchain", &getbestblockhash},
        {"blockchain", &getblockcount},
        {"blockchain", &getblock},
        {"blockchain", &getblockfrompeer},
        {"blockchain", &getblockhash},
        {"blockchain", &getblockheader},
        {"blockchain", &getchaintips},
        {"blockchain", &getdifficulty},
        {"blockchain", &getdeploymentinfo},
        {"blockchain", &getmempoolancestors},
        {"blockchain", &getmempooldescendants},
        {"blockchain", &getmempoolentry},
        {"blockchain", &getmempoolinfo},
        {"blockchain", &getrawmempool},
        {"blockchain", &gettxout},
        {"blockchain", &gettxoutsetinfo},
        {"blockchain", &pruneblockchain},
        {"blockchain", &savemempool},
        {"blockchain", &verifychain},
        {"blockchain", &preciousblock},
        {"blockchain", &scantxoutset},
        {"blockchain", &getblockfilter},
        {"blockchain", &getcheckpointpayload},
        {"hidden", &invalidateblock},
        {"hidden", &reconsiderblock},
        {"hidden", &waitfornewblock},
        {"hidden", &waitforblock},
        {"hidden", &waitforblockheight},
        {"hidden", &syncwithvalidationinterfacequeue},
        {"hidden", &dumptxoutset},
    };
    // Each row gives only the category and the function; the key used here is the name held by the
    // command object. The array is static, so the addresses handed to the table stay valid after
    // this function returns.
    for (const CRPCCommand& command : commands) table.appendCommand(command.m_name, &command);
}
