// The hidden commands tests drive: mock time, the scheduler's clock, and the
// echo commands.
#include <rpc/misc.h>

#include <chainparams.h>
#include <interfaces/chain.h>
#include <interfaces/echo.h>
#include <interfaces/init.h>
#include <node/context.h>
#include <rpc/request.h>
#include <rpc/server_util.h>
#include <scheduler.h>
#include <univalue.h>
#include <util/check.h>
#include <util/time.h>
#include <validation_chainstate.h>

#include <any>
#include <chrono>
#include <mutex>
#include <stdexcept>

namespace {

// Largest step in seconds that mockscheduler accepts, inclusive. The error text there spells out
// 3600, so the two must be changed together.
constexpr int64_t MAX_SCHEDULER_DELTA{3600};

/** The request's node context, or null. */
node::NodeContext* NodeContextOrNull(const JSONRPCRequest& request)
{
    // The pointer form of any_cast returns null on a type mismatch instead of throwing. The
    // context stores a pointer, so the result is a pointer to that pointer.
    auto* const* context = std::any_cast<node::NodeContext*>(&request.m_context);
    // Null therefore has two sources: the request carries no node context, or it carries a null
    // one. Callers need only one test for both.
    return context ? *context : nullptr;
}

// Builds the description shared by echo and echojson, which differ only in the name passed in.
RPCHelpMan EchoCommand(const std::string& name)
{
    std::vector<RPCArg> args;
    // Declares arg0 to arg9, all optional. The handler's test of index 9 below relies on there
    // being ten.
    for (int i = 0; i < 10; ++i) {
        args.push_back({"arg" + std::to_string(i), RPCArg::Type::STR, RPCArg::Presence::OPTIONAL, ""});
    }
    return RPCHelpMan{name,
        "\nSimply echo back the input arguments. This command is for testing.\n"
        "\nIt will return an internal bug report when arg9='trigger_internal_bug' is passed.\n"
        "\nThe difference between echo and echojson is that echojson has argument conversion enabled in the client-side table in "
        "korvane-cli and the GUI. There is no server-side difference.",
        std::move(args),
        RPCResult{RPCResult::Type::UNCHECKED, "", "Returns whatever was passed in"},
        RPCExampleText{""},
        [](const RPCHelpMan&, const JSONRPCRequest& call) -> UniValue {
            // The check's condition text is what the caller reads in the
            // report, so it names the parameters as a request's params.
            const struct {
                // A reference, so wrapping the parameters copies nothing; the wrapper lives no
                // longer than the call it refers to.
                const UniValue& params;
            } request{call.m_params};
            // The size test must come first, since index 9 exists only with ten arguments, and
            // isStr keeps get_str from throwing when the tenth is a number or null.
            if (request.params.size() > 9 && request.params[9].isStr()) {
                CHECK_NONFATAL(request.params[9].get_str() != "trigger_internal_bug");
            }
            // The whole parameter value goes back, not its first element: a positional call with
            // the single argument "a" answers ["a"].
            return request.params;
        }};
}

} // namespace

RPCHelpMan setmocktime()
{
    return RPCHelpMan{"setmocktime",
        "\nSet the local time to given timestamp (-regtest only)\n",
        {
            {"timestamp", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "UNIX epoch time\nPass 0 to go back to using the system time."},
        },
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{""},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // The chain is checked before the arguments, so on a chain that is not mockable even a
            // malformed call gets this message.
            if (!Params().IsMockableChain()) throw std::runtime_error("setmocktime is for regression testing (-regtest mode) only");
            // Held until the handler returns, so two concurrent calls cannot interleave and leave
            // the node's clock and the chain clients on different times.
            std::lock_guard<std::recursive_mutex> lock(g_chain_lock);
            // Ensures a number is present before index 0 is read below.
            CheckArrayParamTypes(request.m_params, {UniValue::VNUM});
            const int64_t time = request.m_params[0].getInt<int64_t>();
            // The clock refuses a negative time by assertion: answer it here.
            if (time < 0) throw MakeRPCError(-8, tinyformat::format("Mocktime cannot be negative: %s.", time));
            // Zero passes the check above and is handed on like any other value; it is the
            // documented way back to the system time.
            SetMockTime(time);
            // Without a node context the clock has still been set; only the passing on to chain
            // clients is skipped.
            if (node::NodeContext* node = NodeContextOrNull(request)) {
                for (const auto& client : node->chain_clients) client->setMockTime(time);
            }
            return NullUniValue;
        }};
}

RPCHelpMan mockscheduler()
{
    return RPCHelpMan{"mockscheduler",
        "\nBump the scheduler into the future (-regtest only)\n",
        {
            {"delta_time", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "Number of seconds to forward the scheduler into the future."},
        },
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{""},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            if (!Params().IsMockableChain()) throw std::runtime_error("mockscheduler is for regression testing (-regtest mode) only");
            CheckArrayParamTypes(request.m_params, {UniValue::VNUM});
            // getInt throws if the number is not a whole one that fits 64 bits, so the range test
            // below works on an exact value: 1 and 3600 pass, 0 and 3601 are refused.
            const int64_t delta = request.m_params[0].getInt<int64_t>();
            // The scheduler refuses other deltas by assertion: answer them here.
            if (delta < 1 || delta > MAX_SCHEDULER_DELTA) throw std::runtime_error("delta_time must be between 1 and 3600 seconds (1 hr)");
            node::NodeContext* node_context = NodeContextOrNull(request);
            // Unlike setmocktime, this command can do nothing without a node, so a null context is
            // an error here. It must be tested before the scheduler member is read through it.
            CHECK_NONFATAL(node_context);
            CHECK_NONFATAL(node_context->scheduler);
            node_context->scheduler->MockForward(std::chrono::seconds{delta});
            return NullUniValue;
        }};
}

// Both run the same handler; the separate names let the client convert arguments for one and not
// for the other.
RPCHelpMan echo() { return EchoCommand("echo"); }
RPCHelpMan echojson() { return EchoCommand("echojson"); }

RPCHelpMan echoipc()
{
    return RPCHelpMan{"echoipc",
        "\nEcho back the input argument, passing it through a spawned process in a multiprocess build.\n"
        "This command is for testing.\n",
        {
            {"arg", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The string to echo"},
        },
        RPCResult{RPCResult::Type::STR, "echo", "The echoed string."},
        RPCExampleText{FormatCliExample("echoipc", "\"Hello world\"") + FormatCurlExample("echoipc", "\"Hello world\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // Throws when the request has no node context, so the reference can be used without
            // the null test that NodeContextOrNull requires.
            node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            interfaces::Init* init = node.init_interface;
            CHECK_NONFATAL(init);
            // No program of this system has an inter-process channel: the
            // echo object always comes from the init object itself.
            const std::unique_ptr<interfaces::Echo> echo = init->makeEcho();
            // Tested before the object is used. The unique_ptr owns it, so it is destroyed when
            // the handler returns, after the reply has been built.
            CHECK_NONFATAL(echo);
            return echo->echo(request.m_params[0].get_str());
        }};
}
