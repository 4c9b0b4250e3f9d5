// Fixtures for the proof-of-stake, anchoring and asset command tests: the
// commands registered once in the process-wide table, a node context the
// test fills, and, for the chain commands, a real proof-of-stake node
// (PosNode: LevelDB in a temporary directory, real pool, blocks of the
// generated stake chain) whose chain state and pool the context lends.
//
// The context never owns what it lends: TearDown takes the pointers back
// before the node is destroyed.
#ifndef KORVANE_TEST_RPC_POS_RPC_FIXTURE_H
#define KORVANE_TEST_RPC_POS_RPC_FIXTURE_H

#define KORVANE_POS_NODE_WITHOUT_GTEST
#include <test/production/pos_node_fixture.h>
#undef KORVANE_POS_NODE_WITHOUT_GTEST

#include <test/util/rpc/rpc_test_setup.h>

#include <node/pos_control.h>
#include <pos_producer.h>
#include <rpc/pos.h>
#include <rpc/server.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

/** Every command of this library in g_rpc_table for the object's life:
 *  other tests of the program see the table as they left it. */
class ScopedPosCommands
{
public:
    ScopedPosCommands();
    ~ScopedPosCommands();
    ScopedPosCommands(const ScopedPosCommands&) = delete;
    ScopedPosCommands& operator=(const ScopedPosCommands&) = delete;
};

/** A table call on a node context without chain services (regtest). */
class PosRpcPlainTest : public ::testing::Test
{
protected:
    ScopedPosCommands m_commands;
    std::unique_ptr<RpcTestSetup> m_setup;
    void SetUp() override
    {
        m_setup = std::make_unique<RpcTestSetup>();
    }
    void TearDown() override { m_setup.reset(); }
    RpcOutcome Call(const std::string& method, const UniValue& params = UniValue(UniValue::VARR))
    {
        return m_setup->Call(method, params);
    }
    UniValue CallOk(const std::string& method, const UniValue& params = UniValue(UniValue::VARR))
    {
        return m_setup->CallOk(method, params);
    }
};

/** A table call on a running proof-of-stake node. */
class PosRpcNodeTest : public ::testing::Test
{
protected:
    ScopedPosCommands m_commands;
    std::unique_ptr<RpcTestSetup> m_setup;
    std::unique_ptr<PosNode> m_node;

    /** Options of the node; a derived fixture may change them. */
    virtual PosNodeOptions NodeOptions() const
    {
        PosNodeOptions options;
        options.coins = 0;
        return options;
    }
    /** Options set before the node is built (removed at the end). */
    virtual void BeforeNode() {}

    void SetUp() override
    {
        m_setup = std::make_unique<RpcTestSetup>();
        BeforeNode();
        m_node = std::make_unique<PosNode>(NodeOptions());
        m_setup->Node().chainman.reset(&m_node->Chainman());
        m_setup->Node().mempool.reset(&m_node->Pool());
    }
    void TearDown() override
    {
        if (m_setup) {
            StopProducer();
            (void)m_setup->Node().chainman.release();
            (void)m_setup->Node().mempool.release();
        }
        m_node.reset();
        m_setup.reset();
    }
    RpcOutcome Call(const std::string& method, const UniValue& params = UniValue(UniValue::VARR))
    {
        return m_setup->Call(method, params);
    }
    /** Stops and destroys a producer a test started through the context,
     *  and forgets the settings starting it recorded process-wide. */
    void StopProducer()
    {
        node::NodeContext& context = m_setup->Node();
        if (context.pos_producer.pos_producer) node::StopPosProducer(context.pos_producer);
        g_args.LockSettings([](util::Settings& settings) {
            settings.forced_values.erase("posproducer");
            settings.rw_settings.erase("posproducer");
            settings.rw_settings.erase("posproducerkey");
        });
    }
    UniValue CallOk(const std::string& method, const UniValue& params = UniValue(UniValue::VARR))
    {
        return m_setup->CallOk(method, params);
    }
};

/** Calls method with params' JSON text mutated (truncations, byte flips,
 *  inserted bytes, random text): every call must answer with a result or a
 *  JSON-RPC error; anything else escaping fails the test. */
void FuzzCommandParams(RpcTestSetup& setup, const std::string& method, const UniValue& sample, int mutations = 300);

/** The keys of an object, in order. */
std::vector<std::string> KeysOf(const UniValue& object);

/** A JSON array of the given values. */
template <typename... T>
UniValue Params(T&&... values)
{
    UniValue array(UniValue::VARR);
    (array.push_back(UniValue(std::forward<T>(values))), ...);
    return array;
}

#endif // KORVANE_TEST_RPC_POS_RPC_FIXTURE_H
