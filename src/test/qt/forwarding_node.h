// A node interface that passes every call on to another one: the GUI
// tests' stand-ins derive from it and override only the calls they script.
#ifndef KORVANE_TEST_QT_FORWARDING_NODE_H
#define KORVANE_TEST_QT_FORWARDING_NODE_H

#include <assets/asset_info.h>
#include <banentry.h>
#include <coins.h>
#include <consensus/amount.h>
#include <interfaces/handler.h>
#include <interfaces/node.h>
#include <interfaces/wallet.h>
#include <netaddress.h>
#include <node/mempool_fee_summary.h>
#include <policy/feerate.h>
#include <txmempool_fee_state.h>
#include <univalue.h>
#include <util/translation.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Hands each call with its arguments to the node behind m_base and returns that node's answer
// unchanged. It keeps no state but that pointer, which it neither owns nor checks, so the node
// must be set first and outlive the calls. A derived class replaces single methods, and the others
// go on reaching the node behind. The redirection works in one direction only: when that node
// calls its own methods, it does not come back through the overrides here.
class ForwardingNode : public interfaces::Node
{
public:
    using Handler = interfaces::Handler;
    using WalletLoader = interfaces::WalletLoader;
    using BlockAndHeaderTipInfo = interfaces::BlockAndHeaderTipInfo;
    using ParentChainStatus = interfaces::ParentChainStatus;
    using FinalityInfo = interfaces::FinalityInfo;
    using ExternalSigner = interfaces::ExternalSigner;

    // The result comes in two parts, the filled reference and the returned bool. An override that
    // scripts this call has to supply both, as with the other methods here that fill a reference.
    bool getNodesStats(interfaces::NodesStats& stats) override { return m_base->getNodesStats(stats); }
    bool getBanned(BanMap& banmap) override { return m_base->getBanned(banmap); }
    ParentChainStatus getParentChainStatus() override { return m_base->getParentChainStatus(); }
    bool isParentChainCheckOff() override { return m_base->isParentChainCheckOff(); }
    void initLogging() override { m_base->initLogging(); }
    void initParameterInteraction() override { m_base->initParameterInteraction(); }
    bilingual_str getWarnings() override { return m_base->getWarnings(); }
    uint32_t getLogCategories() override { return m_base->getLogCategories(); }
    bool baseInitialize() override { return m_base->baseInitialize(); }
    // The pointer is passed on as it is, null included.
    bool appInitMain(BlockAndHeaderTipInfo* tip_info) override { return m_base->appInitMain(tip_info); }
    // Reached only by an explicit call: this class declares no destructor, so its own end does not
    // shut down the node behind it.
    void appShutdown() override { m_base->appShutdown(); }
    void startShutdown() override { m_base->startShutdown(); }
    bool shutdownRequested() override { return m_base->shutdownRequested(); }
    void mapPort(bool use_upnp, bool use_natpmp) override { m_base->mapPort(use_upnp, use_natpmp); }
    bool getProxy(NetworkKind net, ProxySettings& proxy_info) override { return m_base->getProxy(net, proxy_info); }
    size_t getNodeCount(NodeDirection direction) override { return m_base->getNodeCount(direction); }
    bool ban(const CNetAddr& net_addr, int64_t ban_time_offset) override { return m_base->ban(net_addr, ban_time_offset); }
    bool unban(const CNetSubnet& ip) override { return m_base->unban(ip); }
    bool disconnectByAddress(const CNetAddr& net_addr) override { return m_base->disconnectByAddress(net_addr); }
    bool disconnectById(int64_t id) override { return m_base->disconnectById(id); }
    // The signers belong to the caller once returned; nothing of them is kept here.
    std::vector<std::unique_ptr<ExternalSigner>> externalSigners() override { return m_base->externalSigners(); }
    int64_t getTotalBytesRecv() override { return m_base->getTotalBytesRecv(); }
    int64_t getTotalBytesSent() override { return m_base->getTotalBytesSent(); }
    size_t getMempoolSize() override { return m_base->getMempoolSize(); }
    size_t getMempoolDynamicUsage() override { return m_base->getMempoolDynamicUsage(); }
    bool getHeaderTip(int& height, int64_t& block_time) override { return m_base->getHeaderTip(height, block_time); }
    // Height, best hash and block time are separate calls with nothing tying them together. A
    // derived class that scripts only the height, say 5, still reports the hash and time of the
    // node behind it.
    int getNumBlocks() override { return m_base->getNumBlocks(); }
    uint256 getBestBlockHash() override { return m_base->getBestBlockHash(); }
    int64_t getLastBlockTime() override { return m_base->getLastBlockTime(); }
    double getVerificationProgress() override { return m_base->getVerificationProgress(); }
    bool isInitialBlockDownload() override { return m_base->isInitialBlockDownload(); }
    bool getReindex() override { return m_base->getReindex(); }
    bool getImporting() override { return m_base->getImporting(); }
    void setNetworkActive(bool active) override { m_base->setNetworkActive(active); }
    // Asks the node behind each time instead of remembering the last setNetworkActive, so a change
    // made directly on that node is seen too.
    bool getNetworkActive() override { return m_base->getNetworkActive(); }
    CFeeRate getDustRelayFee() override { return m_base->getDustRelayFee(); }
    AssetInfo getAssetInfo(const CAsset& asset) override { return m_base->getAssetInfo(asset); }
    std::vector<AssetInfo> listKnownAssets() override { return m_base->listKnownAssets(); }
    MempoolFeeSummary getMempoolFeeSummary() override { return m_base->getMempoolFeeSummary(); }
    MempoolFeeState getMempoolFeeState() override { return m_base->getMempoolFeeState(); }
    std::optional<interfaces::MempoolEntryFee> getMempoolEntryFee(const uint256& txid) override { return m_base->getMempoolEntryFee(txid); }
    FinalityInfo getFinalizedTip() override { return m_base->getFinalizedTip(); }
    // The command runs in the node behind, so overrides of other methods here do not alter its
    // answer: a block count asked for by command is that node's own, even where getNumBlocks is
    // scripted.
    UniValue executeRpc(const std::string& command, const UniValue& params, const std::string& uri) override { return m_base->executeRpc(command, params, uri); }
    std::vector<std::string> listRpcCommands() override { return m_base->listRpcCommands(); }
    // Only the raw pointer is handed on. Setting and unsetting must reach the same node, so m_base
    // should not change between the two calls.
    void rpcSetTimerInterfaceIfUnset(RPCTimerInterface* iface) override { m_base->rpcSetTimerInterfaceIfUnset(iface); }
    void rpcUnsetTimerInterface(RPCTimerInterface* iface) override { m_base->rpcUnsetTimerInterface(iface); }
    bool getUnspentOutput(const COutPoint& output, Coin& coin) override { return m_base->getUnspentOutput(output, coin); }
    // The transaction handle is moved on, so tx is empty afterwards; an override that records it
    // has to do so before forwarding. The error text is written straight into the caller's string.
    TransactionError broadcastTransaction(SharedTransaction tx, CAmount max_tx_fee, std::string& err_string) override { return m_base->broadcastTransaction(std::move(tx), max_tx_fee, err_string); }
    // Returns the loader of the node behind, so calls made on it bypass this class. Scripting
    // wallet calls takes an override that returns another loader.
    WalletLoader& walletLoader() override { return m_base->walletLoader(); }
    // The callback moves to the node behind, which then calls it directly, and the returned
    // handler is that node's, owned by the caller. A derived class that wants to send such a
    // message itself must override the method and keep the callback. The same holds for the other
    // handle methods.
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

protected:
    //! Where the calls go; set by the derived class before any call.
    interfaces::Node* m_base{nullptr};
};

#endif // KORVANE_TEST_QT_FORWARDING_NODE_H
