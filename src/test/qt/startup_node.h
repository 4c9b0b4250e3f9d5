// A node interface for the application tests: a real node interface over
// an empty node context answers everything, except the start-up, shutdown
// and warnings calls, which do what the test scripts (no real node throws
// from its start-up on demand, or counts shutdown requests).
#ifndef KORVANE_TEST_QT_STARTUP_NODE_H
#define KORVANE_TEST_QT_STARTUP_NODE_H

#include <test/qt/scripted_node.h>

#include <atomic>
#include <functional>
#include <stdexcept>

class StartupNode final : public ForwardingNode
{
public:
    StartupNode() { m_base = &m_scripted; }

    //! What appInitMain does (fills the tip, returns the result, or throws).
    std::function<bool(BlockAndHeaderTipInfo*)> init_main = [](BlockAndHeaderTipInfo*) { return true; };
    std::string warnings{"node warnings"};
    std::atomic<int> shutdown_requests{0};
    std::atomic<int> app_shutdowns{0};

    bool appInitMain(BlockAndHeaderTipInfo* tip_info) override { return init_main(tip_info); }
    void appShutdown() override { ++app_shutdowns; }
    void startShutdown() override { ++shutdown_requests; }
    bilingual_str getWarnings() override { return Untranslated(warnings); }

private:
    ScriptedNode m_scripted;
};

#endif // KORVANE_TEST_QT_STARTUP_NODE_H
