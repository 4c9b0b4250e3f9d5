// The blockchain commands: the command table that reads and steers the
// block tree, the active chain, blocks, the unspent-output set and the
// mempool, and the routines those commands share with REST (block, header
// and mempool JSON) and with start-up (the latest-block record the waiting
// commands sleep on).
//
// Handlers reach the node only through the request's node::NodeContext.
// They read the block index and the active chain under the re-entrant
// g_chain_lock and take the mempool's lock after it where they take both;
// the JSON of a block is built with the lock released, on a copy read
// under it. Errors are thrown as JSON-RPC error objects (MakeRPCError);
// nothing a caller sends stops the process.
#ifndef KORVANE_RPC_BLOCKCHAIN_H
#define KORVANE_RPC_BLOCKCHAIN_H

#include <consensus/amount.h>
#include <fs.h>
#include <node/coinstats.h>
#include <rpc/util.h>
#include <univalue.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

class CBlock;
class CBlockIndex;
class CChainState;
class ChainstateManager;
class ConsensusParamEntry;
class CTxMemPool;
class CTxMemPoolEntry;
class DynamicFederationParams;
class RPCCommandTable;
class uint256;
namespace Consensus {
struct Params;
} // namespace Consensus
namespace node {
class BlockManager;
struct NodeContext;
} // namespace node

/** Appends the blockchain command set to table, in its fixed order; the
 *  entries are built once per process and live until it exits. Call before
 *  the server runs (the table refuses additions afterwards). */
void RegisterBlockchainCommands(RPCCommandTable& table);

namespace rpc_blockchain {
/** getblockchaininfo's description and handler (REST's chain information). */
RPCHelpMan getblockchaininfo();
} // namespace rpc_blockchain

// ---- Shared routines --------------------------------------------------------

/** Difficulty of an entry's compact target relative to 0x1d00ffff. A zero
 *  mantissa (signed-block chains carry nBits 0) gives 0, not infinity, so
 *  the value stays a JSON number. A null entry is an internal bug. */
double GetDifficulty(const CBlockIndex* blockindex);

/** The entry's block from the block files. Caller holds g_chain_lock.
 *  -1 "Block not available (pruned data)", -1 "Block not found on disk". */
CBlock ReadBlockOrThrow(const node::BlockManager& blockman, const CBlockIndex& entry);

/** Whether the node pruned the entry's data away (it had some). */
bool BlockDataWasPruned(const node::BlockManager& blockman, const CBlockIndex& entry);

/** A "hash_or_height" argument: a JSON number is a height on the active
 *  chain, anything else a block hash in the index (not necessarily on the
 *  active chain). Never null. Takes g_chain_lock itself. */
const CBlockIndex* ResolveHashOrHeight(const UniValue& param, ChainstateManager& chainman);

/** "hash_serialized_2", "muhash" or "none", exactly; else -8 "'%s' is not
 *  a valid hash_type". */
node::UtxoHashType ParseCoinsHashKind(const std::string& hash_type);

/** The 10/25/50/75/90 % weight percentiles of (score, weight) pairs, which
 *  are sorted in place; result left alone for an empty list. */
void ComputePercentilesByWeight(CAmount (&result)[5], std::vector<std::pair<CAmount, int64_t>>& scores, int64_t total_weight);

// ---- Block and header JSON (also REST's) ------------------------------------

/** Transaction detail of BlockToJson: ids only, full transactions, and full
 *  transactions with the outputs their inputs spend. */
enum class BlockTxDetail { IDS = 0, FULL = 1, FULL_WITH_PREVOUT = 2 };

/** The header object of entry as seen from tip (both read under
 *  g_chain_lock; the caller need not hold it now). A trimmed entry is
 *  described in full from a scratch copy and stays trimmed. */
UniValue BlockHeaderToJson(node::BlockManager& blockman, const CBlockIndex* tip, const CBlockIndex& entry);
/** The header object followed by sizes, weight and the transactions. */
UniValue BlockToJson(node::BlockManager& blockman, const CBlock& block, const CBlockIndex* tip, const CBlockIndex& entry,
                     BlockTxDetail detail);
/** {"current": ..., "proposed": ...}. */
UniValue DynaFedParamsToJson(const DynamicFederationParams& params);
UniValue DynaFedParamEntryToJson(const ConsensusParamEntry& entry);

// ---- Mempool JSON (also REST's) ---------------------------------------------

/** The entry object of one pool entry. Caller holds the pool lock. */
void MempoolEntryToJson(const CTxMemPool& pool, UniValue& info, const CTxMemPoolEntry& entry);
/** The help rows of that object. */
std::vector<RPCResult> MempoolEntryDescription();
/** Ids (depth-and-score order), ids with the sequence number, or the map
 *  txid -> entry object. -8 for verbose together with sequence. */
UniValue MempoolToJson(const CTxMemPool& pool, bool verbose = false, bool include_mempool_sequence = false);
/** The pool summary of getmempoolinfo. */
UniValue MempoolInfoToJson(const CTxMemPool& pool);

// ---- Deployments ------------------------------------------------------------

/** One object per deployment not disabled, as it applies to the block
 *  after entry. Caller holds g_chain_lock. */
UniValue DeploymentsToJson(const CBlockIndex* entry, const Consensus::Params& params);

// ---- The latest block the waiting commands report ---------------------------

struct LatestBlock {
    uint256 hash;
    int height{0};
};

/** Records entry (when given) as the latest block, then wakes every waiting
 *  command so it re-checks its condition (and sees a stopped server). */
void PublishLatestBlock(const CBlockIndex* entry);
/** The name start-up's RPC-started slot and OnRPCStopped call it by. */
inline void NotifyRpcBlockChange(const CBlockIndex* entry) { PublishLatestBlock(entry); }
/** Hands the active tip to the waiting commands (start-up, before the
 *  warm-up ends). Takes g_chain_lock. */
void NotifyRpcTip(ChainstateManager& chainman);
/** A copy of the record. */
LatestBlock GetLatestBlock();

// ---- Unspent-output set snapshot --------------------------------------------

/** Writes chainstate's coin set, as of its tip, to the open file: the
 *  header {base hash, count} then every coin. The count and the hash are
 *  taken while writing from the same cursor, so the header always states
 *  the records that follow; a coin that cannot be read fails the dump
 *  (-32603 "Unable to read UTXO set"). The result object of dumptxoutset
 *  (path filled with final_path). */
UniValue CreateUTXOSnapshot(node::NodeContext& node, CChainState& chainstate, FILE* file, const fs::path& final_path,
                            const fs::path& temp_path);

#endif // KORVANE_RPC_BLOCKCHAIN_H
