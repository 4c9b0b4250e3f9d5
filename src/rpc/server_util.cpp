/*
 * Each service lookup runs in two steps: an OrThrow function unwraps the request's std::any into
 * the node context, then hands it to the matching FromContext function, which tests one service
 * pointer. A missing context is therefore reported before a missing service. The references
 * returned own nothing, so they are usable only while the node keeps that service.
 */
#include <rpc/server_util.h>

#include <node/context.h>
#include <rpc/request.h>

node::NodeContext& GetNodeContextOrThrow(const std::any& context)
{
    // The pointer form of any_cast gives null instead of throwing std::bad_any_cast when the any
    // is empty or holds any other type. The stored type must be exactly node::NodeContext*.
    auto* const* node = std::any_cast<node::NodeContext*>(&context);
    if (!node || !*node) throw MakeRPCError(-32603, "Node context not found");
    return **node;
}

CTxMemPool& GetMempoolFromContext(node::NodeContext& node)
{
    if (!node.mempool) throw MakeRPCError(-33, "Mempool disabled or instance not found");
    return *node.mempool;
}
CTxMemPool& GetMempoolOrThrow(const std::any& context) { return GetMempoolFromContext(GetNodeContextOrThrow(context)); }

ArgsManager& GetArgsFromContext(node::NodeContext& node)
{
    if (!node.args) throw MakeRPCError(-32603, "Node args not found");
    return *node.args;
}
ArgsManager& GetArgsOrThrow(const std::any& context) { return GetArgsFromContext(GetNodeContextOrThrow(context)); }

ChainstateManager& GetChainmanFromContext(node::NodeContext& node)
{
    if (!node.chainman) throw MakeRPCError(-32603, "Node chainman not found");
    return *node.chainman;
}
ChainstateManager& GetChainmanOrThrow(const std::any& context)
{
    return GetChainmanFromContext(GetNodeContextOrThrow(context));
}

CBlockPolicyEstimator& GetFeeEstimatorFromContext(node::NodeContext& node)
{
    if (!node.fee_estimator) throw MakeRPCError(-32603, "Fee estimation disabled");
    return *node.fee_estimator;
}
CBlockPolicyEstimator& GetFeeEstimatorOrThrow(const std::any& context)
{
    return GetFeeEstimatorFromContext(GetNodeContextOrThrow(context));
}

PeerManager& GetPeermanFromContext(node::NodeContext& node)
{
    if (!node.peerman) throw MakeRPCError(-31, "Error: Peer-to-peer functionality missing or disabled");
    return *node.peerman;
}
