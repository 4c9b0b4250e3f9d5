// The GUI tests' one stand-in for the node: a node interface whose peer and
// ban lists are what the test put there (a random script for the refresh
// fuzz tests: no real node can be steered into chosen peer lists). Every
// other call goes to a real node interface over an empty node context, which
// answers as a node without services does.
#ifndef KORVANE_TEST_QT_SCRIPTED_NODE_H
#define KORVANE_TEST_QT_SCRIPTED_NODE_H

#include <init/node_interface.h>
#include <node/context.h>
#include <node/mempool_fee_summary.h>
#include <policy/feerate.h>
#include <test/qt/forwarding_node.h>
#include <txmempool_fee_state.h>
#include <univalue.h>
#include <util/translation.h>

#include <memory>
#include <optional>

class ScriptedNode final : public ForwardingNode
{
public:
    ScriptedNode() : m_real(MakeNodeInterface(m_context)) { m_base = m_real.get(); }

    /** What getNodesStats and getBanned answer. */
    interfaces::NodesStats peers;
    BanMap bans;
    int stats_calls{0};
    /** What the parent-chain calls answer when set (records a real node
     *  gives only with a parent daemon in chosen states). */
    std::optional<ParentChainStatus> parent_chain_status;
    std::optional<bool> parent_chain_check_off;
    int parent_status_calls{0};

    bool getNodesStats(interfaces::NodesStats& stats) override
    {
        ++stats_calls;
        stats = peers;
        return true;
    }
    bool getBanned(BanMap& banmap) override
    {
        banmap = bans;
        return true;
    }
    ParentChainStatus getParentChainStatus() override
    {
        ++parent_status_calls;
        return parent_chain_status ? *parent_chain_status : m_base->getParentChainStatus();
    }
    bool isParentChainCheckOff() override { return parent_chain_check_off ? *parent_chain_check_off : m_base->isParentChainCheckOff(); }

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
    TransactionError broadcastTransaction(SharedTransaction tx, CAmount max_tx_fee, std::string& err_string) override { return m_base->broadcastTransaction(std::move(tx), max_tx_fee, err_string); }
    WalletLoader& walletLoader() override { return m_base->walletLoader(); }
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
    node::NodeContext m_context;
    std::unique_ptr<interfaces::Node> m_real;
};

#endif // KORVANE_TEST_QT_SCRIPTED_NODE_H
