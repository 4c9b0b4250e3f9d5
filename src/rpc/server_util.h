// Accessors through which command handlers reach the node's services from a
// request's context. Each returns the service or throws its fixed JSON-RPC
// error before anything is touched; none takes a lock.
#ifndef KORVANE_RPC_SERVER_UTIL_H
#define KORVANE_RPC_SERVER_UTIL_H

#include <any>

class ArgsManager;
class CBlockPolicyEstimator;
class CTxMemPool;
class ChainstateManager;
class PeerManager;
namespace node {
struct NodeContext;
} // namespace node

/** -32603 "Node context not found" unless the context holds a non-null
 *  node::NodeContext*. */
node::NodeContext& GetNodeContextOrThrow(const std::any& context);
/** -33 "Mempool disabled or instance not found". */
CTxMemPool& GetMempoolFromContext(node::NodeContext& node);
CTxMemPool& GetMempoolOrThrow(const std::any& context);
/** -32603 "Node args not found". */
ArgsManager& GetArgsFromContext(node::NodeContext& node);
ArgsManager& GetArgsOrThrow(const std::any& context);
/** -32603 "Node chainman not found". */
ChainstateManager& GetChainmanFromContext(node::NodeContext& node);
ChainstateManager& GetChainmanOrThrow(const std::any& context);
/** -32603 "Fee estimation disabled". */
CBlockPolicyEstimator& GetFeeEstimatorFromContext(node::NodeContext& node);
CBlockPolicyEstimator& GetFeeEstimatorOrThrow(const std::any& context);

/** -31 "Error: Peer-to-peer functionality missing or disabled". */
PeerManager& GetPeermanFromContext(node::NodeContext& node);

#endif // KORVANE_RPC_SERVER_UTIL_H
