#include <node/interfaces.h>

#include <anchor.h>
#include <anchor_escape.h>
#include <anchor_flags.h>
#include <banman.h>
#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <common/args.h>
#include <interfaces/handler.h>
#include <interfaces/node.h>

#include <assets/asset_info.h>
#include <banentry.h>
#include <netaddress.h>
#include <node/mempool_fee_summary.h>
#include <policy/feerate.h>
#include <univalue.h>
#include <interfaces/wallet.h>
#include <logging.h>
#include <mapport.h>
#include <net.h>
#include <netproxy.h>
#include <node/context.h>
#include <node/interfaces_check.h>
#include <node/transaction.h>
#include <policy/policy.h>
#include <primitives/chainmode.h>
#include <rpc/server.h>
#include <shutdown.h>
#include <txmempool.h>
#include <txmempool_fee_state.h>
#include <util/check.h>
#include <validation_accept.h>
#include <validation_chainstate.h>
#include <validation_finality.h>
#include <warnings.h>

#include <utility>

namespace node {
namespace {

NodeStartupOps& StartupOps()
{
    static NodeStartupOps ops;
    return ops;
}


interfaces::BlockTip TipOf(const CBlockIndex* block)
{
    return {block->nHeight, block->GetBlockTime(), block->GetBlockHash()};
}

class NodeImpl : public interfaces::Node
{
public:
    explicit NodeImpl(NodeContext* context) : m_context(context) {}

    ChainstateManager& chainman() { return CHECKED(m_context->chainman.get(), "\"m_context->chainman\" && check"); }

    ArgsManager& args() { return CHECKED(m_context->args, "\"m_context->args\" && check"); }
    const NodeStartupOps& startup()
    {
        const NodeStartupOps& ops = StartupOps();
        return CHECKED(ops.app_init_main ? &ops : nullptr, "node start-up installed");
    }

    void initLogging() override { startup().init_logging(args()); }
    void initParameterInteraction() override { startup().init_parameter_interaction(args()); }
    bilingual_str getWarnings() override { return GetWarnings(true); }
    uint32_t getLogCategories() override { return GetLogger().GetCategoryMask(); }
    bool baseInitialize() override { return startup().base_initialize(*m_context); }
    bool appInitMain(interfaces::BlockAndHeaderTipInfo* tip_info) override { return startup().app_init_main(*m_context, tip_info); }
    void appShutdown() override { startup().app_shutdown(*m_context); }
    void startShutdown() override
    {
        StartShutdown();
        // Commands waiting for a block or a tip change return.
        if (g_args.GetBoolArg("-server", false)) {
            InterruptRPC();
            StopRPC();
        }
    }
    bool shutdownRequested() override { return ShutdownRequested(); }
    void mapPort(bool use_upnp, bool use_natpmp) override { StartPortMapping(use_upnp, use_natpmp); }
    bool getProxy(NetworkKind net, ProxySettings& proxy_info) override { return GetNetworkProxy(net, proxy_info); }
    size_t getNodeCount(NodeDirection direction) override
    {
        return m_context->connman ? m_context->connman->GetNodeCountByDirection(direction) : 0;
    }
    bool getNodesStats(interfaces::NodesStats& stats) override
    {
        stats.clear();
        if (!m_context->connman) return false;
        std::vector<CPeerStats> snapshot;
        m_context->connman->CollectNodeStats(snapshot);
        stats.reserve(snapshot.size());
        for (CPeerStats& peer : snapshot) stats.emplace_back(std::move(peer), false, PeerStateStats{});
        // The peer manager's state is read under the chain-state lock, taken
        // only when free so that a refresh never waits on validation.
        if (m_context->peerman) {
            std::unique_lock<std::recursive_mutex> lock(g_chain_lock, std::try_to_lock);
            if (lock.owns_lock()) {
                for (auto& [peer, valid, state] : stats) {
                    valid = m_context->peerman->GetPeerStateStats(peer.m_node_id, state);
                }
            }
        }
        return true;
    }
    bool getBanned(BanMap& banmap) override
    {
        if (!m_context->banman) return false;
        m_context->banman->GetBanned(banmap);
        return true;
    }
    bool ban(const CNetAddr& net_addr, int64_t ban_time_offset) override
    {
        if (!m_context->banman) return false;
        m_context->banman->BanAddress(net_addr, ban_time_offset);
        return true;
    }
    bool unban(const CNetSubnet& ip) override
    {
        if (!m_context->banman) return false;
        m_context->banman->Unban(ip);
        return true;
    }
    bool disconnectByAddress(const CNetAddr& net_addr) override
    {
        return m_context->connman && m_context->connman->DisconnectNodeByAddress(net_addr);
    }
    bool disconnectById(int64_t id) override { return m_context->connman && m_context->connman->DisconnectNode(NodeId(id)); }
    std::vector<std::unique_ptr<interfaces::ExternalSigner>> externalSigners() override { return {}; }
    int64_t getTotalBytesRecv() override { return m_context->connman ? int64_t(m_context->connman->GetBytesReceivedTotal()) : 0; }
    int64_t getTotalBytesSent() override { return m_context->connman ? int64_t(m_context->connman->GetBytesSentTotal()) : 0; }
    size_t getMempoolSize() override { return m_context->mempool ? m_context->mempool->size() : 0; }
    size_t getMempoolDynamicUsage() override { return m_context->mempool ? size_t(m_context->mempool->MemoryUsage()) : 0; }
    bool getHeaderTip(int& height, int64_t& block_time) override
    {
        if (!m_context->chainman) return false;
        ChainLock lock(g_chain_lock);
        const CBlockIndex* best = m_context->chainman->m_blockman.pindexBestHeader;
        if (!best) return false;
        height = best->nHeight;
        block_time = best->GetBlockTime();
        return true;
    }
    int getNumBlocks() override
    {
        ChainLock lock(g_chain_lock);
        return chainman().ActiveChain().Height();
    }
    uint256 getBestBlockHash() override
    {
        const CBlockIndex* tip;
        {
            ChainLock lock(g_chain_lock);
            tip = chainman().ActiveChain().Tip();
        }
        return tip ? tip->GetBlockHash() : Params().GenesisBlock().GetHash();
    }
    int64_t getLastBlockTime() override
    {
        ChainLock lock(g_chain_lock);
        const CBlockIndex* tip = chainman().ActiveChain().Tip();
        return tip ? tip->GetBlockTime() : Params().GenesisBlock().GetBlockTime();
    }
    double getVerificationProgress() override
    {
        const CBlockIndex* tip;
        {
            ChainLock lock(g_chain_lock);
            tip = chainman().ActiveChain().Tip();
        }
        return EstimateSyncProgress(tip, Params().GetConsensus().pow_target_spacing);
    }
    bool isInitialBlockDownload() override { return chainman().GetActiveChainstate().IsInitialBlockDownload(); }
    bool getReindex() override { return m_context->chainman && m_context->chainman->m_blockman.fReindex; }
    bool getImporting() override { return fImporting; }
    void setNetworkActive(bool active) override
    {
        if (m_context->connman) m_context->connman->SetNetworkActive(active);
    }
    bool getNetworkActive() override { return m_context->connman && m_context->connman->GetNetworkActive(); }
    CFeeRate getDustRelayFee() override { return g_dust_relay_fee; }
    interfaces::ParentChainStatus getParentChainStatus() override
    {
        interfaces::ParentChainStatus status;
        status.validate_anchor = g_con_rudezu_anchor && g_validate_anchor && g_args.GetBoolArg("-validateanchor", true);
        status.last_pos_final_reject = GetLastPosFinalReject();
        status.last_good_header_time = GetLastGoodHeaderTime();
        if (!status.validate_anchor) {
            status.unvalidated_by_prompt = g_anchor_unvalidated_by_prompt;
            status.parent_back_online = g_parent_back_online;
            const UnverifiedEscapingStalls stalls = GetUnverifiedEscapingStalls();
            status.unverified_escaping_stalls = stalls.count;
            status.last_unverified_escaping_stall = stalls.last_height;
            return status;
        }
        uint32_t anchor_height;
        uint256 anchor_hash;
        {
            ChainLock lock(g_chain_lock);
            const CBlockIndex* tip = chainman().ActiveChain().Tip();
            if (!tip) return status;
            anchor_height = tip->m_anchor_height;
            anchor_hash = tip->m_anchor_hash;
        }
        if (anchor_hash.IsNull()) return status;
        // The daemon may be asked: no node lock is held.
        const AnchorVerdict verdict = CheckMainchainAnchor(int32_t(anchor_height), anchor_hash);
        if (verdict == ANCHOR_OK) return status;
        status.anchor_ok = false;
        if (verdict == ANCHOR_NO_CONNECTION) status.anchor_no_connection = true;
        return status;
    }
    bool isParentChainCheckOff() override
    {
        return g_con_rudezu_anchor && !(g_validate_anchor && g_args.GetBoolArg("-validateanchor", true));
    }
    AssetInfo getAssetInfo(const CAsset& asset) override { return GetFeeAssetInfo(asset); }
    std::vector<AssetInfo> listKnownAssets() override { return ListKnownAssets(); }
    MempoolFeeSummary getMempoolFeeSummary() override
    {
        if (!m_context->mempool) return {};
        return GetMempoolFeeSummary(*m_context->mempool);
    }
    MempoolFeeState getMempoolFeeState() override
    {
        if (!m_context->mempool) return {};
        return GetMempoolFeeState(*m_context->mempool);
    }
    std::optional<interfaces::MempoolEntryFee> getMempoolEntryFee(const uint256& txid) override
    {
        if (!m_context->mempool) return std::nullopt;
        const CTxMemPool& pool = *m_context->mempool;
        std::lock_guard lock(pool.m_pool_lock);
        const auto it = pool.FindEntry(txid);
        if (!it) return std::nullopt;
        return interfaces::MempoolEntryFee{(*it)->GetFeeAsset(), (*it)->GetFeeAmount()};
    }
    interfaces::FinalityInfo getFinalizedTip() override
    {
        interfaces::FinalityInfo info;
        info.signed_blocks = g_signed_blocks;
        info.pos_enabled = g_con_pos;
        if (!info.pos_enabled) return info;
        int32_t height = -1;
        uint256 hash;
        {
            ChainLock lock(g_chain_lock);
            if (!GetPosImmediateFinal(height, hash)) height = -1;
        }
        info.finalized_height = height >= 0 ? height : -1;
        return info;
    }
    UniValue executeRpc(const std::string& command, const UniValue& params, const std::string& uri) override
    {
        JSONRPCRequest request;
        request.m_context = m_context;
        request.m_params = params;
        request.m_method = command;
        request.m_uri = uri;
        return g_rpc_table.execute(request);
    }
    std::vector<std::string> listRpcCommands() override { return g_rpc_table.listCommands(); }
    void rpcSetTimerInterfaceIfUnset(RPCTimerInterface* iface) override { InstallRPCTimerInterfaceIfNone(iface); }
    void rpcUnsetTimerInterface(RPCTimerInterface* iface) override { RemoveRPCTimerInterface(iface); }
    bool getUnspentOutput(const COutPoint& output, Coin& coin) override
    {
        ChainLock lock(g_chain_lock);
        return chainman().GetActiveChainstate().CoinsTip().GetCoin(output, coin);
    }
    TransactionError broadcastTransaction(SharedTransaction tx, CAmount max_tx_fee, std::string& err_string) override
    {
        return BroadcastTransaction(*m_context, std::move(tx), err_string, max_tx_fee, /*relay=*/true, /*wait_callback=*/false);
    }
    interfaces::WalletLoader& walletLoader() override
    {
        return CHECKED(m_context->wallet_loader, "\"m_context->wallet_loader\" && check");
    }

    std::unique_ptr<interfaces::Handler> handleInitMessage(InitMessageFn fn) override
    {
        return interfaces::MakeHandler(g_ui_signals.ConnectInitMessage(std::move(fn)));
    }
    std::unique_ptr<interfaces::Handler> handleMessageBox(MessageBoxFn fn) override
    {
        return interfaces::MakeHandler(g_ui_signals.ConnectThreadSafeMessageBox(std::move(fn)));
    }
    std::unique_ptr<interfaces::Handler> handleQuestion(QuestionFn fn) override
    {
        return interfaces::MakeHandler(g_ui_signals.ConnectThreadSafeQuestion(std::move(fn)));
    }
    std::unique_ptr<interfaces::Handler> handleShowProgress(ShowProgressFn fn) override
    {
        return interfaces::MakeHandler(g_ui_signals.ConnectShowProgress(std::move(fn)));
    }
    std::unique_ptr<interfaces::Handler> handleInitWallet(InitWalletFn fn) override
    {
        return interfaces::MakeHandler(g_ui_signals.ConnectInitWallet(std::move(fn)));
    }
    std::unique_ptr<interfaces::Handler> handleNotifyNumConnectionsChanged(NotifyNumConnectionsChangedFn fn) override
    {
        return interfaces::MakeHandler(g_ui_signals.ConnectNotifyNumConnectionsChanged(std::move(fn)));
    }
    std::unique_ptr<interfaces::Handler> handleNotifyNetworkActiveChanged(NotifyNetworkActiveChangedFn fn) override
    {
        return interfaces::MakeHandler(g_ui_signals.ConnectNotifyNetworkActiveChanged(std::move(fn)));
    }
    std::unique_ptr<interfaces::Handler> handleNotifyAlertChanged(NotifyAlertChangedFn fn) override
    {
        return interfaces::MakeHandler(g_ui_signals.ConnectNotifyAlertChanged(std::move(fn)));
    }
    std::unique_ptr<interfaces::Handler> handleBannedListChanged(BannedListChangedFn fn) override
    {
        return interfaces::MakeHandler(g_ui_signals.ConnectBannedListChanged(std::move(fn)));
    }
    std::unique_ptr<interfaces::Handler> handleNotifyBlockTip(NotifyBlockTipFn fn) override
    {
        return interfaces::MakeHandler(g_ui_signals.ConnectNotifyBlockTip([fn = std::move(fn)](SynchronizationState state, const CBlockIndex* block) {
            fn(state, TipOf(block), EstimateSyncProgress(block, Params().GetConsensus().pow_target_spacing));
        }));
    }
    std::unique_ptr<interfaces::Handler> handleNotifyHeaderTip(NotifyHeaderTipFn fn) override
    {
        return interfaces::MakeHandler(g_ui_signals.ConnectNotifyHeaderTip(
            [fn = std::move(fn)](SynchronizationState state, const CBlockIndex* block) { fn(state, TipOf(block), 0.0); }));
    }

    NodeContext* context() override { return m_context; }
    void setContext(NodeContext* context) override { m_context = context; }

private:
    NodeContext* m_context;
};

} // namespace

std::unique_ptr<interfaces::Node> CreateNodeInterface(NodeContext* context) { return std::make_unique<NodeImpl>(context); }

void SetNodeStartupOps(NodeStartupOps ops) { StartupOps() = std::move(ops); }

} // namespace node
