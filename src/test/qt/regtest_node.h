// A real regtest node inside the test process, for GUI tests: the node's
// own start-up and shutdown through the node interface (baseInitialize,
// appInitMain, appShutdown) over a temporary data directory, with the
// options that keep a test node off every outside contact (loopback binds
// on free ports, no seeds, no discovery, no port mapping). Commands run
// through Node::executeRpc. Node notifications are raised on node threads;
// QueuedToGui hands a call to the GUI thread, where widgets live.
//
// One node per process, once: the node's services and the selected chain
// are process-wide, and the node's start-up does not run twice in one
// process. A test starts it, shuts it down before it ends (no other test
// may switch chains under running node threads), and skips itself when a
// node already ran in the process (a repeated run).
#ifndef KORVANE_TEST_QT_REGTEST_NODE_H
#define KORVANE_TEST_QT_REGTEST_NODE_H

#include <fs.h>
#include <interfaces/init.h>
#include <interfaces/node.h>
#include <node/context.h>
#include <primitives/asset.h>

#include <univalue.h>

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class RegtestNode
{
public:
    /** Makes the data directory; extra options are "-name=value" words
     *  ("-chain=<name>" runs that custom chain instead of regtest). */
    explicit RegtestNode(std::vector<std::string> extra_options = {});
    /** Shuts the node down when it still runs, sets the fee asset back to
     *  what it was before Start (and the rates to that asset's alone), and
     *  removes the directory. */
    ~RegtestNode();
    RegtestNode(const RegtestNode&) = delete;
    RegtestNode& operator=(const RegtestNode&) = delete;

    /** The whole start-up; false with the reason in error. */
    bool Start(std::string& error);
    /** The node's shutdown (interrupt, then every service in reverse). */
    void Shutdown();

    interfaces::Node& Node() { return *m_node; }
    /** The init object the start-up asks for its wallet loader (none by
     *  default: the node then runs without wallets); set before Start. */
    void UseInit(interfaces::Init& init) { m_context.init_interface = &init; }
    node::NodeContext& Context() { return m_context; }
    const fs::path& DataDir() const { return m_dir; }
    /** A command through the node's command table on this thread; RPC
     *  errors arrive as exceptions. */
    /** The node's debug.log as it is now. */
    std::string DebugLogText() const;
    UniValue Rpc(const std::string& command, const UniValue& params = UniValue(UniValue::VARR));

private:
    fs::path m_dir;
    std::vector<std::string> m_options;
    node::NodeContext m_context;
    std::unique_ptr<interfaces::Node> m_node;
    bool m_started{false};
    std::string m_chain_name{"regtest"};
    bool m_saved_fee_state{false};
    CAsset m_saved_policy_asset;
};

/** True when a node already started in this process. */
bool RegtestNodeRanBefore();

/** Runs fn on the thread of receiver (the GUI thread for a widget) through
 *  its event queue; callable from any thread. */
void QueuedToGui(QObject* receiver, std::function<void()> fn);

/** Processes GUI events until done() holds or five minutes have passed (a
 *  bound for a hung state, far above any wait under load and sanitizers);
 *  answers done(). For states the test waits on, never for a time. */
bool ProcessEventsUntil(const std::function<bool()>& done);

#endif // KORVANE_TEST_QT_REGTEST_NODE_H
