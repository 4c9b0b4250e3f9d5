// The GUI tests' one stand-in for the node: a node interface whose peer and
// ban lists are what the test put there (a random script for the refresh
// fuzz tests: no real node can be steered into chosen peer lists). Every
// other call goes to a real node interface over an empty node context, which
// answers as a node without services does.
#ifndef KORVANE_TEST_QT_SCRIPTED_NODE_H
#define KORVANE_TEST_QT_SCRIPTED_NODE_H

#include <init/node_interface.h>
#include <node/context.h>
#include <test/qt/forwarding_node.h>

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

private:
    node::NodeContext m_context;
    std::unique_ptr<interfaces::Node> m_real;
};

#endif // KORVANE_TEST_QT_SCRIPTED_NODE_H
