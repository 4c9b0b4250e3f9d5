// Shutdown: stops every thread that could call into the node's services,
// then writes the node's state (peers, mempool, fee estimates, chain state)
// and releases the services in a fixed order. Every step tolerates a member
// start-up never created.
#include <init.h>

#include <addrman.h>
#include <banman.h>
#include <checkqueue.h>
#include <common/args.h>
#include <common/init.h>
#include <httprpc.h>
#include <httpserver.h>
#include <index/blockfilterindex.h>
#include <index/coinstatsindex.h>
#include <index/txindex.h>
#include <interfaces/chain.h>
#include <logging.h>
#include <mapport.h>
#include <net.h>
#include <torcontrol.h>
#include <net_processing.h>
#include <node/context.h>
#include <node/mempool_persist.h>
#include <node/pos_control.h>
#include <policy/fees.h>
#include <rest.h>
#include <rpc/server.h>
#include <scheduler.h>
#include <txmempool.h>
#include <util/check.h>
#include <util/thread.h>
#include <validation.h>
#include <validation_chainstate.h>
#include <validation_import.h>
#include <validationinterface.h>
#include <zmq/zmqnotificationinterface.h>

#include <mutex>

namespace {

//! Whether a flush of the chain state would write anything: cached coins,
//! a best block the database does not have yet, or dirty block-index
//! entries or file records.
bool HasUnwrittenState(CChainState& chainstate)
{
    node::BlockManager& blockman = chainstate.m_blockman;
    bool files_dirty;
    {
        std::lock_guard lock(blockman.cs_BlockFileState);
        files_dirty = !blockman.m_dirty_fileinfo.empty();
    }
    return chainstate.CoinsTip().CachedEntryCount() > 0 || chainstate.CoinsTip().GetBestBlock() != chainstate.CoinsDB().GetBestBlock() ||
           !blockman.m_dirty_blockindex.empty() || files_dirty;
}

//! Writes every chain state; the second pass (drop_views) writes only what
//! changed since the first and then destroys the coin views.
void FlushChainstates(ChainstateManager& chainman, bool drop_views)
{
    ChainLock lock(g_chain_lock);
    for (CChainState* chainstate : chainman.GetAllChainstates()) {
        if (!chainstate->CanFlushToDisk()) continue;
        if (!drop_views || HasUnwrittenState(*chainstate)) chainstate->ForceFlushStateToDisk();
        if (drop_views) chainstate->m_coins_views.reset();
    }
}

} // namespace

void WriteNodeState(node::NodeContext& node, const ArgsManager& args)
{
    // A mempool whose load never finished is not written, so an
    // interrupted load never replaces the previous file.
    if (node.mempool && node.mempool->HasFinishedLoading() && args.GetBoolArg("-persistmempool", DEFAULT_PERSIST_MEMPOOL)) {
        if (!node::DumpMempool(*node.mempool)) LogPrintf("Failed to write the mempool to disk\n");
    }
    if (node.fee_estimator) node.fee_estimator->Flush();
    if (node.chainman) FlushChainstates(*node.chainman, /*drop_views=*/false);
    if (node.scheduler) MainSignalsInstance().RunQueuedCallbacksNow();
    if (g_txindex) {
        g_txindex->Stop();
        g_txindex.reset();
    }
    if (g_coin_stats_index) {
        g_coin_stats_index->Stop();
        g_coin_stats_index.reset();
    }
    ForEachBlockFilterIndex([](BlockFilterIndex& index) { index.Stop(); });
    DestroyAllBlockFilterIndexes();
    if (node.chainman) FlushChainstates(*node.chainman, /*drop_views=*/true);
}

void Shutdown(node::NodeContext& node)
{
    // Single entry: a concurrent second call returns at once.
    static std::mutex g_shutdown_mutex;
    std::unique_lock guard(g_shutdown_mutex, std::try_to_lock);
    if (!guard.owns_lock()) return;
    LogPrintf("%s: In progress...\n", "Shutdown");
    CHECK_NONFATAL(node.args);
    ArgsManager& args = *node.args;
    ThreadRename("shutoff");
    if (node.mempool) node.mempool->AddToUpdateCount(1);

    // No RPC handler runs from here on.
    StopHTTPRPC();
    StopREST();
    StopRPC();
    StopHTTPServer();
    // Chain clients flush here.
    for (const auto& client : node.chain_clients) client->flush();
    StopPortMapping();
    node::StopPosProducer(node.pos_producer);
    if (node.peerman) RemoveValidationListener(node.peerman.get());
    if (node.connman) {
        node.connman->JoinThreads();
        node.connman->ReleaseNodes();
    }
    FinishTorControl();
    // Every thread that could still reach a service.
    if (node.anchor_watch_thread.joinable()) node.anchor_watch_thread.join();
    if (node.anchor_retry_thread.joinable()) node.anchor_retry_thread.join();
    if (node.chainman && node.chainman->m_load_block.joinable()) node.chainman->m_load_block.join();
    if (node.scheduler) node.scheduler->stop();
    if (node.reverification_scheduler) node.reverification_scheduler->stop();
    g_script_check_queue.StopWorkers();
    node.peerman.reset();
    node.connman.reset();
    node.banman.reset();
    node.addrman.reset();
    WriteNodeState(node, args);
    // Chain clients stop here.
    for (const auto& client : node.chain_clients) client->stop();
    if (g_zmq_interface) {
        RemoveValidationListener(g_zmq_interface.get());
        g_zmq_interface.reset();
    }
    node.chain_clients.clear();
    node.wallet_loader = nullptr;
    // Every raiser of events has stopped: only now may the bus go.
    RemoveAllValidationListeners();
    if (node.scheduler) MainSignalsInstance().DetachScheduler();
    UnsetGlobals();
    node.mempool.reset();
    node.fee_estimator.reset();
    node.chainman.reset();
    node.scheduler.reset();
    node.reverification_scheduler.reset();
    RemovePidFile(args);
    node.args = nullptr;
    LogPrintf("%s: done\n", "Shutdown");
}
