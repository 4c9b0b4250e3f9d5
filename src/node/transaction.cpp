#include <node/transaction.h>

#include <assets/exchange_rates.h>
#include <chainparams_globals.h>
#include <coins.h>
#include <index/txindex.h>
#include <node/blockstorage.h>
#include <node/context.h>
#include <pos/policy_asset.h>
#include <primitives/block.h>
#include <primitives/chainmode.h>
#include <txmempool.h>
#include <util/check.h>
#include <validation_chainstate.h>
#include <validation_mempool_accept.h>
#include <validationinterface.h>

#include <future>

namespace node {
namespace {

/** The broadcast's value for a refused acceptance, with its text. */
TransactionError HandleRefusal(const MempoolAcceptResult& result, std::string& err_string)
{
    err_string = result.m_state.ToString();
    if (!result.m_state.IsInvalid()) return TransactionError::MEMPOOL_FAILURE;
    if (result.m_state.GetResult() == TxValidationResult::TX_MISSING_INPUTS) return TransactionError::INPUTS_MISSING;
    return TransactionError::MEMPOOL_REFUSED;
}

/** Whether the coin cache holds an output of this id and index. */
bool OutputExists(const CCoinsViewCache& coins, const COutPoint& outpoint)
{
    const CTxOut& out = coins.GetCoinOrEmpty(outpoint).out;
    if (g_con_quillonmode) return !out.nAsset.IsNull() || !out.nValue.IsNull() || !out.nNonce.IsNull() || !out.scriptPubKey.empty();
    return !out.nValue.IsNull() || !out.scriptPubKey.empty();
}

} // namespace

CAsset FeeAsset(const CTransaction& tx)
{
    CAsset asset = g_policy_asset;
    if (!g_con_quillonmode) return asset;
    for (const CTxOut& out : tx.vout) {
        if (out.scriptPubKey.empty() && out.nValue.IsExplicit() && out.nAsset.IsExplicit()) asset = out.nAsset.GetAsset();
    }
    return asset;
}

TransactionError BroadcastTransaction(NodeContext& node, const SharedTransaction tx, std::string& err_string, const CAmount& max_tx_fee,
                                      bool relay, bool wait_callback)
{
    CHECK_NONFATAL(node.chainman);
    CHECK_NONFATAL(node.mempool);
    if (relay) CHECK_NONFATAL(node.relay_transaction);

    std::promise<void> promise;
    uint256 txid = tx->GetHash();
    uint256 wtxid = tx->GetFullHash();
    bool callback_set = false;

    {
        ChainLock lock(g_chain_lock);
        CCoinsViewCache& coins = node.chainman->GetActiveChainstate().CoinsTip();
        for (size_t o = 0; o < tx->vout.size(); ++o) {
            // A coin of ours already exists: the transaction is confirmed.
            if (OutputExists(coins, COutPoint(txid, uint32_t(o)))) return TransactionError::ALREADY_CONFIRMED;
        }

        if (const SharedTransaction pending = node.mempool->GetTxInfo(txid)) {
            // Already pending, perhaps with another witness: announce that one.
            wtxid = pending->GetFullHash();
            // Taken earlier without relay (a wallet's submission at load):
            // retried until a peer asks for it, as a new one is, since no
            // peer may be connected to hear this announcement.
            if (relay) {
                std::lock_guard<std::recursive_mutex> pool_lock(node.mempool->m_pool_lock);
                node.mempool->AddUnbroadcastTx(txid);
            }
        } else {
            if (max_tx_fee > 0) {
                const MempoolAcceptResult test = node.chainman->ProcessMempoolTransaction(tx, /*test_accept=*/true);
                if (test.m_result_type != MempoolAcceptResult::ResultType::ACCEPTED) return HandleRefusal(test, err_string);
                const CAmount base_fee = test.m_base_fees.value_or(0);
                CAmount fee = base_fee;
                if (g_con_any_asset_fees) fee = ExchangeRateMap::GetInstance().ValueInPolicyAsset(base_fee, FeeAsset(*tx));
                if (max_tx_fee < fee) return TransactionError::FEE_ABOVE_MAXIMUM;
            }
            const MempoolAcceptResult result = node.chainman->ProcessMempoolTransaction(tx, /*test_accept=*/false);
            if (result.m_result_type != MempoolAcceptResult::ResultType::ACCEPTED &&
                result.m_result_type != MempoolAcceptResult::ResultType::MEMPOOL_ENTRY) {
                return HandleRefusal(result, err_string);
            }
            if (relay) {
                std::lock_guard<std::recursive_mutex> pool_lock(node.mempool->m_pool_lock);
                if (node.mempool->exists(GenTxid::Txid(txid))) node.mempool->AddUnbroadcastTx(txid);
            }
            if (wait_callback) {
                RunInValidationQueue([&promise] { promise.set_value(); });
                callback_set = true;
            }
        }
    }

    // Every subscriber (wallets, indexes, publishers) has seen the entry
    // once the queue reaches this callback.
    if (callback_set) promise.get_future().wait();

    if (relay) node.relay_transaction(txid, wtxid);
    return TransactionError::OK;
}

SharedTransaction LookupTransaction(const BlockManager& blockman, const CBlockIndex* block_index, const CTxMemPool* mempool,
                                    const uint256& hash, const Consensus::Params& params, uint256& block_hash)
{
    if (mempool && !block_index) {
        if (SharedTransaction tx = mempool->GetTxInfo(hash)) return tx;
    }
    if (g_txindex) {
        SharedTransaction tx;
        uint256 indexed_block;
        // A transaction indexed in another block than the one given is not
        // taken from the index: the given block is read instead.
        if (g_txindex->FindTx(hash, indexed_block, tx) && (!block_index || block_index->GetBlockHash() == indexed_block)) {
            block_hash = indexed_block;
            return tx;
        }
    }
    if (block_index) {
        CBlock block;
        if (blockman.ReadBlockFromDisk(block, *block_index)) {
            for (const SharedTransaction& tx : block.vtx) {
                if (tx->GetHash() == hash) {
                    block_hash = block_index->GetBlockHash();
                    return tx;
                }
            }
        }
    }
    return nullptr;
}

} // namespace node
