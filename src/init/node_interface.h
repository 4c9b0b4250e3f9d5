// The node interface with its start-up operations wired to the ordered
// start-up and shutdown of this layer.
#ifndef KORVANE_INIT_NODE_INTERFACE_H
#define KORVANE_INIT_NODE_INTERFACE_H

#include <interfaces/node.h>

#include <memory>

namespace node {
struct NodeContext;
}

//! Installs start-up and shutdown into the interface layer (once).
void InstallNodeStartup();
//! A node interface over node, with start-up installed.
std::unique_ptr<interfaces::Node> MakeNodeInterface(node::NodeContext& node);

#endif // KORVANE_INIT_NODE_INTERFACE_H
