// The node context: the one object that owns every long-lived service of a
// running node.
//
// A plain structure with public members. Start-up fills the members in
// order, RPC handlers reach the services through it, shutdown stops and
// resets them in a fixed order; the destructor releases whatever shutdown
// left behind, in the reverse of declaration order. It has no lock of its
// own: other threads only read members set before they start and reset
// after they stop. Both thread handles must be joined (or never started)
// before destruction. Not copyable; one per process.
#ifndef KORVANE_NODE_CONTEXT_H
#define KORVANE_NODE_CONTEXT_H

#include <node/pos_control.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

class AddrMan;
class ArgsManager;
class BanMan;
class CBlockPolicyEstimator;
class CConnman;
class CScheduler;
class CTxMemPool;
class ChainstateManager;
class PeerManager;
class uint256;
namespace interfaces {
class Chain;
class ChainClient;
class Init;
class WalletLoader;
} // namespace interfaces

namespace node {

struct NodeContext {
    //! The process's init object (not owned).
    interfaces::Init* init_interface{nullptr};
    std::unique_ptr<CTxMemPool> mempool;
    std::unique_ptr<CBlockPolicyEstimator> fee_estimator;
    //! Holds the block-import thread that start-up launches.
    std::unique_ptr<ChainstateManager> chainman;
    //! The process-wide argument manager (not owned); cleared last at shutdown.
    ArgsManager* args{nullptr};
    std::unique_ptr<interfaces::Chain> chain_interface;
    //! Chain clients in the order they were added (the wallet loader among them).
    std::vector<std::unique_ptr<interfaces::ChainClient>> chain_clients;
    //! Points into chain_clients; null when the wallets are disabled.
    interfaces::WalletLoader* wallet_loader{nullptr};
    std::unique_ptr<CScheduler> scheduler;
    //! Runs the periodic best-chain retry.
    std::unique_ptr<CScheduler> reverification_scheduler;
    //! "anchorwatch" and "anchorretry"; joined by shutdown, never here.
    std::thread anchor_watch_thread;
    std::thread anchor_retry_thread;
    //! The block producer (created only when staking keys are given) with
    //! the services it is built on; start-up and the producer commands
    //! reach it through this one slot.
    PosProducerServices pos_producer;
    //! The ban list; null until start-up creates it.
    std::unique_ptr<BanMan> banman;
    std::unique_ptr<AddrMan> addrman;
    std::unique_ptr<CConnman> connman;
    //! Destroyed before the services it refers to (declared after them).
    std::unique_ptr<PeerManager> peerman;
    //! Hands a submitted transaction's id and witness id to peer relay,
    //! announcing it even to peers believed to know it; set by start-up
    //! over the peer manager.
    std::function<void(const uint256& txid, const uint256& wtxid)> relay_transaction;
    //! Called at intervals by long-running RPC work so it can be abandoned.
    std::function<void()> rpc_interruption_point = [] {};

    NodeContext();
    ~NodeContext();
    NodeContext(const NodeContext&) = delete;
    NodeContext& operator=(const NodeContext&) = delete;
};

} // namespace node

#endif // KORVANE_NODE_CONTEXT_H
