// The command table: dispatch, named arguments, warm-up, help listing,
// batches, removal while calls run, run-later timers, the server's own
// commands and the node-context accessors.
#include <common/args.h>
#include <node/context.h>
#include <rpc/server.h>
#include <rpc/server_util.h>
#include <shutdown.h>
#include <test/util/rpc/rpc_test_setup.h>
#include <util/system.h>
#include <util/time.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace {

UniValue Arr(std::initializer_list<UniValue> items)
{
    UniValue out(UniValue::VARR);
    for (const auto& item : items) out.push_back(item);
    return out;
}

/** An entry that answers with the positional parameters it received. */
CRPCCommand EchoEntry(const std::string& name, std::vector<std::string> arg_names, std::string category = "test")
{
    return CRPCCommand(category, name,
                       [](const JSONRPCRequest& request, UniValue& result, bool) {
                           result = request.m_params;
                           return true;
                       },
                       std::move(arg_names), reinterpret_cast<intptr_t>(&EchoEntry));
}

JSONRPCRequest Request(const std::string& method, const UniValue& params)
{
    JSONRPCRequest request;
    request.m_method = method;
    request.m_params = params;
    return request;
}

UniValue Named(const std::string& json)
{
    UniValue v;
    EXPECT_TRUE(v.read(json)) << json;
    return v;
}

/** Polls cond until it holds; fails naming what was missing. */
void WaitFor(const std::function<bool()>& cond, const std::string& what)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!cond()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "timed out waiting for " << what;
        std::this_thread::yield();
    }
}

} // namespace

TEST(RpcTableTest, NamedParametersGoToTheirPositions)
{
    RpcTestSetup setup;
    RPCCommandTable table;
    const CRPCCommand abc = EchoEntry("abc", {"a", "b", "c"});
    const CRPCCommand alias = EchoEntry("alias", {"verbosity|verbose"});
    const CRPCCommand none = EchoEntry("none", {});
    table.appendCommand("abc", &abc);
    table.appendCommand("alias", &alias);
    table.appendCommand("none", &none);

    struct Case {
        const char* method;
        const char* params;
        const char* result; // or the -8 message
    };
    const Case cases[] = {
        {"abc", R"({"b":2})", "[null,2]"},
        {"abc", R"({"c":3})", "[null,null,3]"},
        {"abc", R"({})", "[]"},
        {"abc", R"({"a":1})", "[1]"},
        {"abc", R"({"a":1,"a":5})", "[5]"},
        {"abc", R"({"a":1,"d":1})", "Unknown named parameter d"},
        {"alias", R"({"verbose":2})", "[2]"},
        {"alias", R"({"verbosity":1,"verbose":2})", "Unknown named parameter verbose"},
        {"none", R"({})", "[]"},
        {"none", R"({"x":1})", "Unknown named parameter x"},
        {"abc", R"([1,2,3,4])", "[1,2,3,4]"},
    };
    for (const auto& c : cases) {
        const RpcOutcome outcome = ExecuteRequest(table, Request(c.method, Named(c.params)));
        if (outcome.ok()) {
            EXPECT_EQ(outcome.result.write(), c.result) << c.method << " " << c.params;
        } else {
            EXPECT_EQ(outcome.code(), -8) << c.params;
            EXPECT_EQ(outcome.message(), c.result) << c.params;
        }
    }
}

TEST(RpcTableTest, EntriesOfOneNameRunInOrderAndErrorsMap)
{
    RpcTestSetup setup;
    RPCCommandTable table;
    std::vector<bool> last_flags;
    const CRPCCommand pass("t", "multi", [&](const JSONRPCRequest&, UniValue&, bool last) {
        last_flags.push_back(last);
        return false;
    }, {}, 1);
    const CRPCCommand take("t", "multi", [&](const JSONRPCRequest&, UniValue& result, bool last) {
        last_flags.push_back(last);
        result = "second";
        return true;
    }, {}, 2);
    const CRPCCommand runtime("t", "fails", [](const JSONRPCRequest&, UniValue&, bool) -> bool {
        throw std::runtime_error("x");
    }, {}, 3);
    const CRPCCommand rpcerror("t", "rpcfails", [](const JSONRPCRequest&, UniValue&, bool) -> bool {
        throw MakeRPCError(-5, "own code");
    }, {}, 4);
    table.appendCommand("multi", &pass);
    table.appendCommand("multi", &take);
    table.appendCommand("only_pass", &pass);
    table.appendCommand("fails", &runtime);
    table.appendCommand("rpcfails", &rpcerror);

    EXPECT_EQ(ExecuteRequest(table, Request("multi", Arr({}))).result.get_str(), "second");
    EXPECT_EQ(last_flags, (std::vector<bool>{false, true}));
    EXPECT_EQ(ExecuteRequest(table, Request("only_pass", Arr({}))).code(), -32601);
    const RpcOutcome fails = ExecuteRequest(table, Request("fails", Arr({})));
    EXPECT_EQ(fails.code(), -1);
    EXPECT_EQ(fails.message(), "x");
    EXPECT_EQ(ExecuteRequest(table, Request("rpcfails", Arr({}))).code(), -5);
    const RpcOutcome missing = ExecuteRequest(table, Request("nosuch", Arr({})));
    EXPECT_EQ(missing.code(), -32601);
    EXPECT_EQ(missing.message(), "Method not found");
}

TEST(RpcTableTest, WarmUpRefusesEveryCommand)
{
    RpcTestSetup setup(/*end_warmup=*/false);
    for (const char* method : {"stop", "help", "nosuch"}) {
        const RpcOutcome outcome = setup.Call(method);
        EXPECT_EQ(outcome.code(), -28) << method;
        EXPECT_EQ(outcome.message(), "RPC server started");
    }
    UpdateRPCWarmupStatus("Loading block index…");
    EXPECT_EQ(setup.Call("uptime").message(), "Loading block index…");
    std::string status;
    EXPECT_TRUE(IsRPCInWarmup(&status));
    EXPECT_EQ(status, "Loading block index…");
    EndRPCWarmup();
    EXPECT_FALSE(IsRPCInWarmup(nullptr));
    EXPECT_TRUE(setup.Call("uptime").ok());
    EXPECT_FALSE(ShutdownRequested());
}

TEST(RpcTableTest, HelpListsFirstLinesByCategory)
{
    RpcTestSetup setup;
    const std::string listing = setup.CallOk("help").get_str();
    EXPECT_EQ(listing, setup.CallOk("help", Arr({""})).get_str());
    EXPECT_EQ(listing.rfind("== Control ==\ngetrpcinfo\nhelp ( \"command\" )\nstop\nuptime", 0), 0u) << listing;
    EXPECT_NE(listing.back(), '\n');
    EXPECT_EQ(setup.CallOk("help", Arr({"x"})).get_str(), "help: unknown command: x");
    const std::string stop_help = setup.CallOk("help", Arr({"stop"})).get_str();
    EXPECT_EQ(stop_help, "stop\n\nRequest a graceful shutdown of Korvane Raze.\n\nResult:\n"
                         "\"str\"    (string) A string with the content 'Korvane Raze stopping'\n");
    EXPECT_TRUE(setup.CallOk("help", Arr({"dump_all_command_conversions"})).isArray());
    EXPECT_EQ(setup.Call("help", Arr({5})).code(), -1);

    // Sort key is category then name, joined; hidden and empty names.
    RPCCommandTable table;
    const auto helper = [](const std::string& name, const std::string& category, intptr_t id) {
        return CRPCCommand(category, name, [name](const JSONRPCRequest& r, UniValue&, bool) -> bool {
            throw std::runtime_error(r.m_method + " line\nmore");
        }, {}, id);
    };
    const CRPCCommand zb = helper("b", "zeta", 11), hh = helper("h", "hidden", 12), ee = helper("aa", "", 13),
                      a1 = helper("a1", "alpha", 14), a2 = helper("a2", "alpha", 14);
    table.appendCommand("b", &zb);
    table.appendCommand("h", &hh);
    table.appendCommand("aa", &ee);
    table.appendCommand("a1", &a1);
    table.appendCommand("a2", &a2); // same implementation: listed once
    const JSONRPCRequest base;
    const std::string all = table.help("", base);
    EXPECT_EQ(all, "aa line\n== Alpha ==\na1 line\n\n== Control ==\ngetrpcinfo\nhelp ( \"command\" )\nstop\nuptime\n\n"
                   "== Zeta ==\nb line");
    EXPECT_EQ(table.help("h", base), "h line\nmore");
}

TEST(RpcTableTest, RemovedEntriesAndAppendWhileRunning)
{
    RpcTestSetup setup;
    RPCCommandTable table;
    const CRPCCommand echo = EchoEntry("echo", {});
    table.appendCommand("echo", &echo);
    const CRPCCommand stranger = EchoEntry("echo", {});
    EXPECT_FALSE(table.removeCommand("echo", &stranger));
    EXPECT_FALSE(table.removeCommand("nosuch", &echo));
    EXPECT_TRUE(table.removeCommand("echo", &echo));
    EXPECT_FALSE(table.removeCommand("echo", &echo));
    const auto names = table.listCommands();
    EXPECT_NE(std::find(names.begin(), names.end(), "echo"), names.end());
    EXPECT_EQ(ExecuteRequest(table, Request("echo", Arr({}))).code(), -32601);
    EXPECT_EQ(table.help("echo", JSONRPCRequest{}), "help: unknown command: echo");

    StartRPC();
    EXPECT_THROW(table.appendCommand("echo", &echo), NonFatalCheckError);
    EXPECT_EQ(ExecuteRequest(table, Request("echo", Arr({}))).code(), -32601);
    InterruptRPC();
    StopRPC();
}

// Regression: an entry could be removed (and destroyed) while a request was
// still running it.
TEST(RpcTableTest, RemovalWaitsForRunningCalls)
{
    RpcTestSetup setup;
    RPCCommandTable table;
    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false, release = false;
    auto entry = std::make_unique<CRPCCommand>("t", "slow", [&](const JSONRPCRequest&, UniValue& result, bool) {
        std::unique_lock lock(mutex);
        if (entered) { // a probe while the first call runs: answer at once
            result = "probe";
            return true;
        }
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        result = "done";
        return true;
    }, std::vector<std::string>{}, 7);
    table.appendCommand("slow", entry.get());

    auto call = std::async(std::launch::async, [&] { return ExecuteRequest(table, Request("slow", Arr({}))); });
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return entered; });
    }
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        EXPECT_TRUE(table.removeCommand("slow", entry.get()));
        removed = true;
    });
    // Once the entry is gone from the list, new calls miss it; the remover
    // is then waiting for the running call.
    WaitFor([&] { return ExecuteRequest(table, Request("slow", Arr({}))).code() == -32601; }, "the entry to leave the list");
    EXPECT_FALSE(removed);
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    EXPECT_EQ(call.get().result.get_str(), "done");
    remover.join();
    EXPECT_TRUE(removed);
    entry.reset();
}

TEST(RpcTableTest, Batches)
{
    RpcTestSetup setup;
    JSONRPCRequest base;
    EXPECT_EQ(ExecuteJSONRPCBatch(base, UniValue(UniValue::VARR)), "[]\n");
    const std::string reply = ExecuteJSONRPCBatch(base, Named(R"([{"method":"uptime","id":1},{"id":2},5])"));
    UniValue replies;
    ASSERT_TRUE(replies.read(reply));
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_TRUE(replies[0]["error"].isNull());
    EXPECT_EQ(replies[0]["id"].getInt<int>(), 1);
    EXPECT_EQ(replies[1]["error"]["code"].getInt<int>(), -32600);
    EXPECT_EQ(replies[1]["id"].getInt<int>(), 2);
    EXPECT_EQ(replies[2]["error"]["message"].get_str(), "Invalid Request object");
    EXPECT_EQ(reply.back(), '\n');
}

namespace {
class ManualTimers : public RPCTimerInterface
{
public:
    struct Timer : RPCTimerBase {
        Timer(ManualTimers& owner, std::function<void()> f) : m_owner{owner}, m_f{std::move(f)} { ++m_owner.live; }
        ~Timer() override { --m_owner.live; }
        ManualTimers& m_owner;
        std::function<void()> m_f;
    };
    const char* GetName() override { return "manual"; }
    RPCTimerBase* CreateTimer(std::function<void()> func, int64_t millis) override
    {
        last_millis = millis;
        auto* t = new Timer(*this, std::move(func));
        last = t;
        return t;
    }
    int live{0};
    int64_t last_millis{0};
    Timer* last{nullptr};
};
} // namespace

TEST(RpcTableTest, RunLaterTimersReplaceByName)
{
    RpcTestSetup setup;
    try {
        RPCRunLater("t", [] {}, 1);
        FAIL();
    } catch (const UniValue& e) {
        EXPECT_EQ(e.write(), R"({"code":-32603,"message":"No timer handler registered for RPC"})");
    }
    ManualTimers timers;
    ManualTimers other;
    InstallRPCTimerInterface(&timers);
    InstallRPCTimerInterfaceIfNone(&other); // one is installed: ignored
    int ran = 0;
    RPCRunLater("t", [&] { ran += 1; }, 2);
    EXPECT_EQ(timers.last_millis, 2000);
    RPCRunLater("t", [&] { ran += 10; }, 3);
    EXPECT_EQ(timers.live, 1); // the first was destroyed, cancelling it
    timers.last->m_f();
    EXPECT_EQ(ran, 10);
    RemoveRPCTimerInterface(&other); // not the installed one
    RPCRunLater("u", [] {}, 0);
    EXPECT_EQ(timers.live, 2);
    InterruptRPC();
    StopRPC();
    EXPECT_EQ(timers.live, 0);
    RemoveRPCTimerInterface(&timers);
}

TEST(RpcTableTest, StartStopNotificationsAndInterruption)
{
    RpcTestSetup setup;
    std::vector<std::string> events;
    OnRPCStarted([&] { events.push_back("started1"); });
    OnRPCStarted([&] { events.push_back("started2"); });
    OnRPCStopped([&] { events.push_back("stopped"); });
    StartRPC();
    EXPECT_TRUE(IsRPCRunning());
    EXPECT_NO_THROW(RPCInterruptionPoint());
    InterruptRPC();
    InterruptRPC();
    try {
        RPCInterruptionPoint();
        FAIL();
    } catch (const UniValue& e) {
        EXPECT_EQ(e["code"].getInt<int>(), -9);
        EXPECT_EQ(e["message"].get_str(), "Shutting down");
    }
    StopRPC();
    StopRPC();
    EXPECT_EQ(events, (std::vector<std::string>{"started1", "started2", "stopped"}));

    // A second run in the process (an in-process node started again) is
    // interrupted and stopped again.
    events.clear();
    StartRPC();
    EXPECT_TRUE(IsRPCRunning());
    InterruptRPC();
    EXPECT_FALSE(IsRPCRunning());
    EXPECT_THROW(RPCInterruptionPoint(), UniValue);
    StopRPC();
    EXPECT_EQ(events, (std::vector<std::string>{"started1", "started2", "stopped"}));
}

TEST(RpcTableTest, SerializationAndDeprecationOptions)
{
    RpcTestSetup setup;
    EXPECT_EQ(GetRpcSerializationFlags(), 0);
    setup.SetArg("-rpcserialversion", "0");
    EXPECT_EQ(GetRpcSerializationFlags(), 0x40000000);
    setup.SetArg("-rpcserialversion", "1");
    EXPECT_EQ(GetRpcSerializationFlags(), 0);
    setup.SetArgs("-deprecatedrpc", {"Fees", "addresses"});
    EXPECT_FALSE(IsDeprecatedRpcEnabled("fees"));
    EXPECT_TRUE(IsDeprecatedRpcEnabled("addresses"));
}

TEST(RpcServerCommandsTest, StopUptimeAndRpcInfo)
{
    RpcTestSetup setup;
    EXPECT_EQ(setup.CallOk("stop").get_str(), "Korvane Raze stopping");
    EXPECT_TRUE(ShutdownRequested());
    AbortShutdown();
    EXPECT_EQ(setup.CallOk("stop", Arr({"1000"})).get_str(), "Korvane Raze stopping");
    EXPECT_TRUE(ShutdownRequested());
    AbortShutdown();
    EXPECT_EQ(setup.Call("stop", Arr({int64_t(1) << 40})).message(), "JSON integer out of range");
    EXPECT_TRUE(ShutdownRequested());
    AbortShutdown();
    EXPECT_EQ(setup.Call("uptime", Arr({1})).code(), -1); // too many: the help text

    SetMockTime(GetStartupTime() + 1234);
    EXPECT_EQ(setup.CallOk("uptime").getInt<int64_t>(), 1234);
    SetMockTime(0);

    const UniValue info = setup.CallOk("getrpcinfo");
    EXPECT_EQ(info.getKeys(), (std::vector<std::string>{"active_commands", "logpath"}));
    ASSERT_EQ(info["active_commands"].size(), 1u);
    EXPECT_EQ(info["active_commands"][0]["method"].get_str(), "getrpcinfo");
    EXPECT_GE(info["active_commands"][0]["duration"].getInt<int64_t>(), 0);
}

TEST(RpcServerCommandsTest, ContextAccessorsFailWithTheirErrors)
{
    RpcTestSetup setup;
    node::NodeContext empty;
    empty.rpc_interruption_point(); // returns at once
    const auto code_of = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const UniValue& e) {
            return e["code"].getInt<int>() * 1000 + int(e["message"].get_str().size());
        }
        return 0;
    };
    EXPECT_EQ(code_of([] { GetNodeContextOrThrow(std::any{}); }), -32603 * 1000 + 22);
    EXPECT_EQ(code_of([] { GetNodeContextOrThrow(std::any{5}); }), -32603 * 1000 + 22);
    EXPECT_EQ(code_of([] { GetNodeContextOrThrow(std::any{static_cast<node::NodeContext*>(nullptr)}); }), -32603 * 1000 + 22);
    std::any context{&empty};
    EXPECT_EQ(&GetNodeContextOrThrow(context), &empty);
    try {
        GetMempoolOrThrow(context);
        FAIL();
    } catch (const UniValue& e) {
        EXPECT_EQ(e.write(), R"({"code":-33,"message":"Mempool disabled or instance not found"})");
    }
    EXPECT_EQ(code_of([&] { GetArgsOrThrow(context); }), -32603 * 1000 + int(std::string("Node args not found").size()));
    EXPECT_EQ(code_of([&] { GetChainmanOrThrow(context); }), -32603 * 1000 + int(std::string("Node chainman not found").size()));
    EXPECT_EQ(code_of([&] { GetFeeEstimatorOrThrow(context); }), -32603 * 1000 + int(std::string("Fee estimation disabled").size()));
    EXPECT_EQ(&GetArgsOrThrow(std::any{&setup.Node()}), &g_args);
}
