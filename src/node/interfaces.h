// The factories of the node's interface objects: the chain interface that
// wallets hold (over a node context that must outlive it) and the node
// interface that the graphical program holds (over a context pointer it
// may replace later).
#ifndef KORVANE_NODE_INTERFACES_H
#define KORVANE_NODE_INTERFACES_H

#include <functional>
#include <memory>

class ArgsManager;
namespace interfaces {
class Chain;
class Node;
struct BlockAndHeaderTipInfo;
} // namespace interfaces

namespace node {

struct NodeContext;

std::unique_ptr<interfaces::Chain> CreateChainInterface(NodeContext& node);
std::unique_ptr<interfaces::Node> CreateNodeInterface(NodeContext* context);

/** The node's start-up and shutdown as the node interface runs them. The
 *  start-up layer, which sits above this one, installs them once before it
 *  hands out a node interface; a start-up operation called before that is a
 *  broken invariant. */
struct NodeStartupOps {
    std::function<void(ArgsManager&)> init_logging;
    std::function<void(ArgsManager&)> init_parameter_interaction;
    std::function<bool(NodeContext&)> base_initialize;
    std::function<bool(NodeContext&, interfaces::BlockAndHeaderTipInfo*)> app_init_main;
    std::function<void(NodeContext&)> app_shutdown;
};
void SetNodeStartupOps(NodeStartupOps ops);

} // namespace node

#endif // KORVANE_NODE_INTERFACES_H
