// The node interface: the one object through which the graphical program
// queries, drives and stops the node running in its own process, runs RPC
// commands in process and connects its callbacks to the UI signal table.
//
// A thin facade over the node context: each operation forwards to one node
// service, takes the lock that service needs (at most one of g_chain_lock
// or the mempool's) and returns plain values. Before start-up and after
// shutdown the services are absent and the operations give neutral values
// (0, false, empty, an all-zero record); those that need the chainstate
// manager, the argument manager or the wallet loader treat its absence as a
// broken internal invariant (NonFatalCheckError). Callbacks connected
// through the handle operations run on the raising thread; their handlers
// stay valid on their own and must be released before process exit.
#ifndef KORVANE_INTERFACES_NODE_H
#define KORVANE_INTERFACES_NODE_H

#include <consensus/amount.h>
#include <net_node.h>
#include <net_processing.h>
#include <netproxy.h>
#include <primitives/asset.h>
#include <primitives/transaction.h>
#include <uint256.h>
#include <util/error.h>
#include <util/ui_signals.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

struct AssetInfo;
class BanEntry;
struct bilingual_str;
struct MempoolFeeSummary;
struct MempoolFeeState;
class CFeeRate;
class CNetAddr;
class CNetSubnet;
class Coin;
class RPCTimerInterface;
class UniValue;
using BanMap = std::map<CNetSubnet, BanEntry>;
namespace node {
struct NodeContext;
} // namespace node

namespace interfaces {

class Handler;
class WalletLoader;

/** A tip as the GUI's tip callbacks see it. */
struct BlockTip {
    int block_height{0};
    int64_t block_time{0};
    uint256 block_hash;
};

/** Per peer: the connection's statistics, whether the peer manager
 *  answered for its protocol state, and that state. */
using NodesStats = std::vector<std::tuple<CPeerStats, bool, PeerStateStats>>;

/** A signer device reached through the -signer command. */
class ExternalSigner
{
public:
    virtual ~ExternalSigner() = default;
    virtual std::string getName() = 0;
};

/** Where the parent-chain check stands. */
struct ParentChainStatus {
    bool validate_anchor{false};
    bool anchor_ok{true};
    bool anchor_no_connection{false};
    int64_t last_pos_final_reject{0};
    /** When a block header last passed the node's contextual checks
     *  (seconds), 0 when none yet. */
    int64_t last_good_header_time{0};
    bool unvalidated_by_prompt{false};
    bool parent_back_online{false};
    int32_t unverified_escaping_stalls{0};
    int32_t last_unverified_escaping_stall{-1};
};

/** What start-up reports of the tips it loaded, for the graphical program's
 *  first display. */
struct BlockAndHeaderTipInfo {
    int block_height{0};
    int64_t block_time{0};
    int header_height{0};
    int64_t header_time{0};
    double verification_progress{0.0};
};

/** A pool entry's own fee as the pool took it in (no priority delta): in
 *  atoms of the asset it is paid in. */
struct MempoolEntryFee {
    CAsset asset;
    CAmount amount{0};
};

/** The chain's immediate finality. */
struct FinalityInfo {
    bool signed_blocks{false};
    bool pos_enabled{false};
    int32_t finalized_height{-1};
};

class Node
{
public:
    virtual ~Node() = default;

    /** The logging options applied, then the version line logged. */
    virtual void initLogging() = 0;
    /** The earlier option pass (dependent options, test-chain presets). */
    virtual void initParameterInteraction() = 0;
    virtual bilingual_str getWarnings() = 0;
    virtual uint32_t getLogCategories() = 0;
    /** Platform set-up, the option checks, the sanity checks, the
     *  data-directory lock and the node's interfaces; false at the first
     *  step that fails (each reports its own error). */
    virtual bool baseInitialize() = 0;
    /** The ordered start-up; tip_info (may be null) receives the tips. */
    virtual bool appInitMain(BlockAndHeaderTipInfo* tip_info = nullptr) = 0;
    /** Interrupts, then shuts the node down. */
    virtual void appShutdown() = 0;
    /** Requests shutdown; with -server also stops the RPC server, so
     *  commands waiting for a block or tip return. */
    virtual void startShutdown() = 0;
    virtual bool shutdownRequested() = 0;
    /** Starts, switches or stops port mapping on the gateway. */
    virtual void mapPort(bool use_upnp, bool use_natpmp) = 0;
    virtual bool getProxy(NetworkKind net, ProxySettings& proxy_info) = 0;
    virtual size_t getNodeCount(NodeDirection direction) = 0;
    /** Clears stats; false without a connection manager. The protocol
     *  state of each peer is asked for only when the chain-state lock is
     *  free at once; its flag tells whether the peer manager answered. */
    virtual bool getNodesStats(NodesStats& stats) = 0;
    virtual bool getBanned(BanMap& banmap) = 0;
    virtual bool ban(const CNetAddr& net_addr, int64_t ban_time_offset) = 0;
    virtual bool unban(const CNetSubnet& ip) = 0;
    virtual bool disconnectByAddress(const CNetAddr& net_addr) = 0;
    virtual bool disconnectById(int64_t id) = 0;
    virtual std::vector<std::unique_ptr<ExternalSigner>> externalSigners() = 0;
    virtual int64_t getTotalBytesRecv() = 0;
    virtual int64_t getTotalBytesSent() = 0;
    virtual size_t getMempoolSize() = 0;
    virtual size_t getMempoolDynamicUsage() = 0;
    virtual bool getHeaderTip(int& height, int64_t& block_time) = 0;
    virtual int getNumBlocks() = 0;
    virtual uint256 getBestBlockHash() = 0;
    virtual int64_t getLastBlockTime() = 0;
    virtual double getVerificationProgress() = 0;
    virtual bool isInitialBlockDownload() = 0;
    virtual bool getReindex() = 0;
    virtual bool getImporting() = 0;
    virtual void setNetworkActive(bool active) = 0;
    virtual bool getNetworkActive() = 0;
    virtual CFeeRate getDustRelayFee() = 0;
    /** May ask the parent daemon; call without node locks. */
    virtual ParentChainStatus getParentChainStatus() = 0;
    virtual bool isParentChainCheckOff() = 0;
    virtual AssetInfo getAssetInfo(const CAsset& asset) = 0;
    virtual std::vector<AssetInfo> listKnownAssets() = 0;
    virtual MempoolFeeSummary getMempoolFeeSummary() = 0;
    /** The pool's congestion figures, as getmempoolcongestion shows them;
     *  all zero without a pool. */
    virtual MempoolFeeState getMempoolFeeState() = 0;
    /** The fee of the pool's entry txid, under the pool's lock; none
     *  without a pool or when the pool does not hold it. */
    virtual std::optional<MempoolEntryFee> getMempoolEntryFee(const uint256& txid) = 0;
    virtual FinalityInfo getFinalizedTip() = 0;
    /** Runs one request through the RPC command table on this thread;
     *  every exception (RPC error objects included) reaches the caller. */
    virtual UniValue executeRpc(const std::string& command, const UniValue& params, const std::string& uri) = 0;
    virtual std::vector<std::string> listRpcCommands() = 0;
    virtual void rpcSetTimerInterfaceIfUnset(RPCTimerInterface* iface) = 0;
    virtual void rpcUnsetTimerInterface(RPCTimerInterface* iface) = 0;
    virtual bool getUnspentOutput(const COutPoint& output, Coin& coin) = 0;
    virtual TransactionError broadcastTransaction(SharedTransaction tx, CAmount max_tx_fee, std::string& err_string) = 0;
    virtual WalletLoader& walletLoader() = 0;

    using InitMessageFn = std::function<void(const std::string& message)>;
    using MessageBoxFn = std::function<bool(const bilingual_str& message, const std::string& caption, unsigned int style)>;
    using QuestionFn = std::function<bool(const bilingual_str& message, const std::string& non_interactive_message,
                                          const std::string& caption, unsigned int style)>;
    using ShowProgressFn = std::function<void(const std::string& title, int progress, bool resume_possible)>;
    using InitWalletFn = std::function<void()>;
    using NotifyNumConnectionsChangedFn = std::function<void(int new_num_connections)>;
    using NotifyNetworkActiveChangedFn = std::function<void(bool network_active)>;
    using NotifyAlertChangedFn = std::function<void()>;
    using BannedListChangedFn = std::function<void()>;
    using NotifyBlockTipFn = std::function<void(SynchronizationState, interfaces::BlockTip tip, double verification_progress)>;
    using NotifyHeaderTipFn = NotifyBlockTipFn;

    virtual std::unique_ptr<Handler> handleInitMessage(InitMessageFn fn) = 0;
    virtual std::unique_ptr<Handler> handleMessageBox(MessageBoxFn fn) = 0;
    virtual std::unique_ptr<Handler> handleQuestion(QuestionFn fn) = 0;
    virtual std::unique_ptr<Handler> handleShowProgress(ShowProgressFn fn) = 0;
    virtual std::unique_ptr<Handler> handleInitWallet(InitWalletFn fn) = 0;
    virtual std::unique_ptr<Handler> handleNotifyNumConnectionsChanged(NotifyNumConnectionsChangedFn fn) = 0;
    virtual std::unique_ptr<Handler> handleNotifyNetworkActiveChanged(NotifyNetworkActiveChangedFn fn) = 0;
    virtual std::unique_ptr<Handler> handleNotifyAlertChanged(NotifyAlertChangedFn fn) = 0;
    virtual std::unique_ptr<Handler> handleBannedListChanged(BannedListChangedFn fn) = 0;
    /** The progress is the estimated verification progress at the block. */
    virtual std::unique_ptr<Handler> handleNotifyBlockTip(NotifyBlockTipFn fn) = 0;
    /** The progress is always 0. */
    virtual std::unique_ptr<Handler> handleNotifyHeaderTip(NotifyHeaderTipFn fn) = 0;

    virtual node::NodeContext* context() { return nullptr; }
    virtual void setContext(node::NodeContext* context) {}
};

} // namespace interfaces

#endif // KORVANE_INTERFACES_NODE_H
