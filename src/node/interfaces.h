// The factories of the node's interface objects: the chain interface that
// wallets hold (over a node context that must outlive it) and the node
// interface that the graphical program holds (over a context pointer it
// may replace later).
#ifndef KORVANE_NODE_INTERFACES_H
#define KORVANE_NODE_INTERFACES_H

#include <memory>

namespace interfaces {
class Chain;
class Node;
} // namespace interfaces

namespace node {

struct NodeContext;

std::unique_ptr<interfaces::Chain> CreateChainInterface(NodeContext& node);
std::unique_ptr<interfaces::Node> CreateNodeInterface(NodeContext* context);

} // namespace node

#endif // KORVANE_NODE_INTERFACES_H
