// A node interface for the application tests: a real node interface over
// an empty node context answers everything, except the start-up, shutdown
// and warnings calls, which do what the test scripts (no real node throws
// from its start-up on demand, or counts shutdown requests).
#ifndef KORVANE_TEST_QT_STARTUP_NODE_H
#define KORVANE_TEST_QT_STARTUP_NODE_H

#include <test/qt/scripted_node.h>

#include <atomic>
#include <functional>
#include <stdexcept>

// Stands in for a node by splitting its calls in two. Start-up, the two shutdown calls and the
// warnings are answered here from public members that a test sets or reads; the other overrides
// hand their arguments to m_base and return what it gives. The constructor points m_base at the
// ScriptedNode held inside, so no outside node is needed. The counters are atomic and can be read
// while another thread adds to them. init_main and warnings are plain members, so set them before
// the node goes to code that may call it from another thread.
class StartupNode final : public ForwardingNode
{
public:
    // Members are built before this body runs, so m_base gets the address of a finished
    // ScriptedNode. The pointer leads into this same object; the atomic members rule out copying
    // and moving, so it can't end up pointing into a different StartupNode.
    StartupNode() { m_base = &m_scripted; }

    //! What appInitMain does (fills the tip, returns the result, or throws).
    std::function<bool(BlockAndHeaderTipInfo*)> init_main = [](BlockAndHeaderTipInfo*) { return true; };
    // Returned whole by getWarnings(), read anew on each call, so a test can replace the text
    // after construction.
    std::string warnings{"node warnings"};
    // Goes up by one per startShutdown() call, so repeated requests show as 2, 3 and so on, not as
    // a flag.
    std::atomic<int> shutdown_requests{0};
    // Counts appShutdown(), the actual teardown, apart from the requests above, so a test can tell
    // asking from doing.
    std::atomic<int> app_shutdowns{0};

    // Nothing is caught here, so an exception thrown by init_main reaches the caller. The pointer
    // is passed on unchecked: the default function ignores it, but a replacement that writes
    // through it needs a caller that passes a real struct. An emptied init_main throws
    // std::bad_function_call.
    bool appInitMain(BlockAndHeaderTipInfo* tip_info) override { return init_main(tip_info); }
    void appShutdown() override { ++app_shutdowns; }
    // The request stops at the counter and isn't passed to m_base. shutdownRequested() below is
    // answered by m_base, so it doesn't learn of the request from here.
    void startShutdown() override { ++shutdown_requests; }
    bilingual_str getWarnings() override { return Untranslated(warnings); }
    // Here and in the other calls with reference parameters, m_base writes straight into the
    // caller's object, and the returned bool is its own.
    bool getNodesStats(interfaces::NodesStats& stats) override { return m_base->getNodesStats(stats); }
    bool getBanned(BanMap& banmap) override { return m_base->getBanned(banmap); }
    void initLogging() override { m_base->initLogging(); }
    void initParameterInteraction() override { m_base->initParameterInteraction(); }
    uint32_t getLogCategories() override { return m_base->getLogCategories(); }
    bool baseInitialize() override { return m_base->baseInitialize(); }
    bool shutdownRequested() override { return m_base->shutdownRequested(); }
    void mapPort(bool use_upnp, bool use_natpmp) override { m_base->mapPort(use_upnp, use_natpmp); }
    bool getProxy(NetworkKind net, ProxySettings& proxy_info) override { return m_base->getProxy(net, proxy_info); }
    size_t getNodeCount(NodeDirection direction) override { return m_base->getNodeCount(direction); }
    bool ban(const CNetAddr& net_addr, int64_t ban_time_offset) override { return m_base->ban(net_addr, ban_time_offset); }
    bool unban(const CNetSubnet& ip) override { return m_base->unban(ip); }
    bool disconnectByAddress(const CNetAddr& net_addr) override { return m_base->disconnectByAddress(net_addr); }
    bool disconnectById(int64_t id) override { return m_base->disconnectById(id); }
    std::vector<std::unique_ptr<ExternalSigner>> externalSigners() override { return m_base->externalSigners(); }
    int64_t getTotalBytesRecv() override { return m_base->getTotalBytesRecv(); }
    int64_t getTotalBytesSent() override { return m_base->getTotalBytesSent(); }
    size_t getMempoolSize() override { return m_base->getMempoolSize(); }
    size_t getMempoolDynamicUsage() override { return m_base->getMempoolDynamicUsage(); }
    bool getHeaderTip(int& height, int64_t& block_time) override { return m_base->getHeaderTip(height, block_time); }
    int getNumBlocks() override { return m_base->getNumBlocks(); }
    uint256 getBestBlockHash() override { return m_base->getBestBlockHash(); }
    int64_t getLastBlockTime() override { return m_base->getLastBlockTime(); }
    double getVerificationProgress() override { return m_base->getVerificationProgress(); }
    bool isInitialBlockDownload() override { return m_base->isInitialBlockDownload(); }
    bool getReindex() override { return m_base->getReindex(); }
    bool getImporting() override { return m_base->getImporting(); }
    void setNetworkActive(bool active) override { m_base->setNetworkActive(active); }
    bool getNetworkActive() override { return m_base->getNetworkActive(); }
    CFeeRate getDustRelayFee() override { return m_base->getDustRelayFee(); }
    ParentChainStatus getParentChainStatus() override { return m_base->getParentChainStatus(); }
    bool isParentChainCheckOff() override { return m_base->isParentChainCheckOff(); }
    AssetInfo getAssetInfo(const CAsset& asset) override { return m_base->getAssetInfo(asset); }
    std::vector<AssetInfo> listKnownAssets() override { return m_base->listKnownAssets(); }
    MempoolFeeSummary getMempoolFeeSummary() override { return m_base->getMempoolFeeSummary(); }
    MempoolFeeState getMempoolFeeState() override { return m_base->getMempoolFeeState(); }
    FinalityInfo getFinalizedTip() override { return m_base->getFinalizedTip(); }
    UniValue executeRpc(const std::string& command, const UniValue& params, const std::string& uri) override { return m_base->executeRpc(command, params, uri); }
    std::vector<std::string> listRpcCommands() override { return m_base->listRpcCommands(); }
    void rpcSetTimerInterfaceIfUnset(RPCTimerInterface* iface) override { m_base->rpcSetTimerInterfaceIfUnset(iface); }
    void rpcUnsetTimerInterface(RPCTimerInterface* iface) override { m_base->rpcUnsetTimerInterface(iface); }
    bool getUnspentOutput(const COutPoint& output, Coin& coin) override { return m_base->getUnspentOutput(output, coin); }
    // The by-value transaction is moved on, as this frame has no more use for it; tx must not be
    // read after that. Error text lands in the caller's err_string.
    TransactionError broadcastTransaction(SharedTransaction tx, CAmount max_tx_fee, std::string& err_string) override { return m_base->broadcastTransaction(std::move(tx), max_tx_fee, err_string); }
    WalletLoader& walletLoader() override { return m_base->walletLoader(); }
    // The callback is moved into m_base's call, and the Handler that comes back goes directly to
    // the caller, who owns it. Nothing is kept here, and the handlers below work the same way.
    std::unique_ptr<Handler> handleInitMessage(InitMessageFn fn) override { return m_base->handleInitMessage(std::move(fn)); }
    std::unique_ptr<Handler> handleMessageBox(MessageBoxFn fn) override { return m_base->handleMessageBox(std::move(fn)); }
    std::unique_ptr<Handler> handleQuestion(QuestionFn fn) override { return m_base->handleQuestion(std::move(fn)); }
    std::unique_ptr<Handler> handleShowProgress(ShowProgressFn fn) override { return m_base->handleShowProgress(std::move(fn)); }
    std::unique_ptr<Handler> handleInitWallet(InitWalletFn fn) override { return m_base->handleInitWallet(std::move(fn)); }
    std::unique_ptr<Handler> handleNotifyNumConnectionsChanged(NotifyNumConnectionsChangedFn fn) override { return m_base->handleNotifyNumConnectionsChanged(std::move(fn)); }
    std::unique_ptr<Handler> handleNotifyNetworkActiveChanged(NotifyNetworkActiveChangedFn fn) override { return m_base->handleNotifyNetworkActiveChanged(std::move(fn)); }
    std::unique_ptr<Handler> handleNotifyAlertChanged(NotifyAlertChangedFn fn) override { return m_base->handleNotifyAlertChanged(std::move(fn)); }
    std::unique_ptr<Handler> handleBannedListChanged(BannedListChangedFn fn) override { return m_base->handleBannedListChanged(std::move(fn)); }
    std::unique_ptr<Handler> handleNotifyBlockTip(NotifyBlockTipFn fn) override { return m_base->handleNotifyBlockTip(std::move(fn)); }
    std::unique_ptr<Handler> handleNotifyHeaderTip(NotifyHeaderTipFn fn) override { return m_base->handleNotifyHeaderTip(std::move(fn)); }

private:
    // Built after the ForwardingNode part and destroyed before it, so m_base must not be used
    // while the base class is being destroyed.
    ScriptedNode m_scripted;
};

#endif // KORVANE_TEST_QT_STARTUP_NODE_H
