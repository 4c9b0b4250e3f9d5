// The node interface through which the GUI reaches the node.
//
// Only its frame lives here so far; the node layer gives it its methods.
#ifndef KORVANE_INTERFACES_NODE_H
#define KORVANE_INTERFACES_NODE_H

namespace interfaces {

class Node
{
public:
    virtual ~Node() = default;
};

} // namespace interfaces

#endif // KORVANE_INTERFACES_NODE_H
