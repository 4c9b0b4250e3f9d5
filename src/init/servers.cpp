// Joining the node to its HTTP, JSON-RPC and REST servers, the first phase
// of shutdown (Interrupt), the node's chain interface, and the hook through
// which start-up learns that the genesis block has arrived.
#include <init.h>
#include <init/startup_state.h>

#include <chain.h>
#include <common/args.h>
#include <httprpc.h>
#include <httpserver.h>
#include <index/blockfilterindex.h>
#include <index/coinstatsindex.h>
#include <index/txindex.h>
#include <interfaces/chain.h>
#include <interfaces/init.h>
#include <logging.h>
#include <mapport.h>
#include <net.h>
#include <torcontrol.h>
#include <node/context.h>
#include <rest.h>
#include <rpc/server.h>
#include <util/check.h>
#include <util/ui_signals.h>
#include <validation_chainstate.h>

#include <any>
#include <mutex>

namespace {

std::once_flag g_rpc_hooks_once;
boost::signals2::connection g_rpc_block_change_connection;

void RpcStartedHook()
{
    g_rpc_block_change_connection.disconnect();
    g_rpc_block_change_connection = g_ui_signals.ConnectNotifyBlockTip([](SynchronizationState, const CBlockIndex* tip) {
        if (const auto& notify = RpcBlockChangeNotifier()) notify(tip);
    });
}

void RpcStoppedHook()
{
    g_rpc_block_change_connection.disconnect();
    if (const auto& notify = RpcBlockChangeNotifier()) notify(nullptr);
    {
        std::lock_guard lock(g_best_block_mutex);
        g_best_block_cv.notify_all();
    }
    LogPrint(BCLog::RPC, "RPC stopped.\n");
}

} // namespace

RpcBlockChangeFn& RpcBlockChangeNotifier()
{
    static RpcBlockChangeFn notifier;
    return notifier;
}

bool StartNodeServers(node::NodeContext& node)
{
    CHECK_NONFATAL(node.args);
    std::call_once(g_rpc_hooks_once, [] {
        OnRPCStarted(RpcStartedHook);
        OnRPCStopped(RpcStoppedHook);
    });
    // The cookie first: once a socket listens, a client may connect, and
    // it must find this run's cookie rather than none or a stale one.
    if (!InitRPCAuthentication()) return false;
    if (!InitHTTPServer()) return false;
    StartRPC();
    node.rpc_interruption_point = RPCInterruptionPoint;
    const std::any context{&node};
    if (!StartHTTPRPC(context)) return false;
    if (node.args->GetBoolArg("-rest", false)) StartREST(context);
    StartHTTPServer();
    return true;
}

void Interrupt(node::NodeContext& node)
{
    InterruptHTTPServer();
    InterruptHTTPRPC();
    InterruptRPC();
    InterruptREST();
    InterruptTorControl();
    InterruptPortMapping();
    if (node.connman) node.connman->InterruptAll();
    if (g_txindex) g_txindex->Interrupt();
    ForEachBlockFilterIndex([](BlockFilterIndex& index) { index.Interrupt(); });
    if (g_coin_stats_index) g_coin_stats_index->Interrupt();
}

bool InitNodeInterfaces(node::NodeContext& node)
{
    if (node.init_interface) node.chain_interface = node.init_interface->makeChain();
    return true;
}

void NotifyGenesisBlockArrived(const CBlockIndex* new_tip)
{
    if (!new_tip) return;
    GenesisWait& wait = GetGenesisWait();
    {
        std::lock_guard lock(wait.mutex);
        wait.arrived = true;
    }
    wait.cv.notify_all();
}
