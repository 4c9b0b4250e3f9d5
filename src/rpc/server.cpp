#include <rpc/server.h>

#include <common/args.h>
#include <logging.h>
#include <shutdown.h>
#include <util/system.h>
#include <util/time.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <set>
#include <unordered_map>

namespace {

std::atomic<bool> g_rpc_running{false};
//! The once-only steps: interrupt and stop each do their work once.
std::atomic<bool> g_rpc_interrupted{false};
std::atomic<bool> g_rpc_stopped{false};

std::mutex g_warmup_mutex;
//! Written under g_warmup_mutex; read without it on the common path (a call
//! after the warm-up ended), since the flag is only ever cleared.
std::atomic<bool> fRPCInWarmup{true};
std::string g_rpc_warmup_status = "RPC server started";

std::mutex g_active_mutex;
std::list<ActiveRPCCommand> g_active_rpc_commands;

std::atomic<RPCTimerInterface*> g_timer_interface{nullptr};
std::mutex g_timers_mutex;
std::map<std::string, std::unique_ptr<RPCTimerBase>> g_deadline_timers;

std::mutex g_signals_mutex;
std::vector<std::function<void()>> g_on_started;
std::vector<std::function<void()>> g_on_stopped;

/** Registers a call in the active list for exactly as long as it runs. */
class ActiveRPCCommandScope
{
public:
    explicit ActiveRPCCommandScope(const std::string& method)
    {
        std::lock_guard lock(g_active_mutex);
        m_it = g_active_rpc_commands.insert(g_active_rpc_commands.end(), {method, GetTimeMicros()});
    }
    ~ActiveRPCCommandScope()
    {
        std::lock_guard lock(g_active_mutex);
        g_active_rpc_commands.erase(m_it);
    }
    ActiveRPCCommandScope(const ActiveRPCCommandScope&) = delete;
    ActiveRPCCommandScope& operator=(const ActiveRPCCommandScope&) = delete;

private:
    std::list<ActiveRPCCommand>::iterator m_it;
};

bool RunCommandEntry(const CRPCCommand& entry, const JSONRPCRequest& request, UniValue& result, bool last_handler)
{
    try {
        ActiveRPCCommandScope scope(request.m_method);
        if (request.m_params.isObject()) {
            return entry.m_actor(NamedParamsToPositional(request, entry.m_arg_names), result, last_handler);
        }
        return entry.m_actor(request, result, last_handler);
    } catch (const std::exception& e) {
        throw MakeRPCError(-1, e.what());
    }
}

template <typename List>
bool RunCommandEntries(const List& entries, const JSONRPCRequest& request, UniValue& result)
{
    for (size_t i = 0; i < entries.size(); ++i) {
        if (RunCommandEntry(*entries[i], request, result, i + 1 == entries.size())) return true;
    }
    return false;
}

} // namespace

// Entries taken out of the table for a call stay marked in use until the
// call is over; removeCommand waits for the mark to go.
class RPCCommandTable::Pin
{
public:
    explicit Pin(const RPCCommandTable& table) : m_table{table} {}
    ~Pin()
    {
        if (m_entries.empty()) return;
        bool released = false;
        {
            std::lock_guard lock(m_table.m_mutex);
            auto& in_use = m_table.m_in_use;
            for (const CRPCCommand* entry : m_entries) {
                auto it = std::find_if(in_use.begin(), in_use.end(), [&](const auto& row) { return row.first == entry; });
                if (--it->second == 0) {
                    *it = in_use.back();
                    in_use.pop_back();
                    released = true;
                }
            }
        }
        if (released) m_table.m_idle.notify_all();
    }
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;
    //! Caller holds the table's mutex.
    void Add(const CRPCCommand* entry)
    {
        auto& in_use = m_table.m_in_use;
        auto it = std::find_if(in_use.begin(), in_use.end(), [&](const auto& row) { return row.first == entry; });
        if (it == in_use.end()) {
            in_use.emplace_back(entry, 1);
        } else {
            ++it->second;
        }
        m_entries.push_back(entry);
    }

private:
    const RPCCommandTable& m_table;
    EntryList m_entries;
};

RPCCommandTable::EntryList RPCCommandTable::Entries(const std::string& name, Pin& pin) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_commands.find(name);
    if (it == m_commands.end()) return {};
    EntryList out;
    for (const CRPCCommand* entry : it->second) {
        pin.Add(entry);
        out.push_back(entry);
    }
    return out;
}

CRPCCommand::CRPCCommand(std::string category, std::string name, RPCActorFunction actor,
                         std::vector<std::string> arg_names, intptr_t unique_id)
    : m_category{std::move(category)}, m_name{std::move(name)}, m_actor{std::move(actor)},
      m_arg_names{std::move(arg_names)}, m_unique_id{unique_id}
{
}

CRPCCommand::CRPCCommand(std::string category, RPCHelpManFactory factory)
    : CRPCCommand(std::move(category), factory().m_name,
                  [factory](const JSONRPCRequest& request, UniValue& result, bool) {
                      result = factory().HandleRequest(request);
                      return true;
                  },
                  factory().ArgNameList(), reinterpret_cast<intptr_t>(factory))
{
}

void RPCCommandTable::appendCommand(const std::string& name, const CRPCCommand* entry)
{
    CHECK_NONFATAL(!IsRPCRunning());
    std::lock_guard lock(m_mutex);
    m_commands[name].push_back(entry);
}

bool RPCCommandTable::removeCommand(const std::string& name, const CRPCCommand* entry)
{
    std::unique_lock lock(m_mutex);
    auto it = m_commands.find(name);
    if (it == m_commands.end()) return false;
    auto& list = it->second;
    const auto new_end = std::remove(list.begin(), list.end(), entry);
    const bool removed = new_end != list.end();
    list.erase(new_end, list.end());
    if (removed) {
        m_idle.wait(lock, [&] {
            return std::none_of(m_in_use.begin(), m_in_use.end(), [&](const auto& row) { return row.first == entry; });
        });
    }
    return removed;
}

std::vector<std::string> RPCCommandTable::listCommands() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    names.reserve(m_commands.size());
    for (const auto& [name, entries] : m_commands) names.push_back(name);
    return names;
}

UniValue RPCCommandTable::execute(const JSONRPCRequest& request) const
{
    if (fRPCInWarmup.load(std::memory_order_acquire)) {
        std::lock_guard lock(g_warmup_mutex);
        if (fRPCInWarmup) throw MakeRPCError(-28, g_rpc_warmup_status);
    }
    Pin pin(*this);
    const auto entries = Entries(request.m_method, pin);
    UniValue result;
    if (RunCommandEntries(entries, request, result)) return result;
    throw MakeRPCError(-32601, "Method not found");
}

std::string RPCCommandTable::help(const std::string& filter, const JSONRPCRequest& request) const
{
    Pin pin(*this);
    std::vector<std::pair<std::string, const CRPCCommand*>> sorted;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [name, entries] : m_commands) {
            if (entries.empty()) continue;
            pin.Add(entries.front());
            sorted.emplace_back(entries.front()->m_category + name, entries.front());
        }
    }
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    JSONRPCRequest help_request = request;
    help_request.m_mode = JSONRPCRequest::Help;
    help_request.m_params = UniValue();

    std::string out;
    std::string category;
    std::set<intptr_t> seen;
    for (const auto& [key, entry] : sorted) {
        const std::string& method = entry->m_name;
        if (!filter.empty() ? method != filter : (entry->m_category == "hidden" && !method.empty())) continue;
        help_request.m_method = method;
        if (!seen.insert(entry->m_unique_id).second) continue;
        try {
            UniValue scratch;
            entry->m_actor(help_request, scratch, true);
        } catch (const std::exception& e) {
            std::string text = e.what();
            if (filter.empty()) text = text.substr(0, text.find('\n'));
            if (filter.empty() && entry->m_category != category) {
                if (!category.empty()) out += "\n";
                category = entry->m_category;
                std::string heading = category;
                if (heading[0] >= 'a' && heading[0] <= 'z') heading[0] = char(heading[0] - 'a' + 'A');
                out += "== " + heading + " ==\n";
            }
            out += text + "\n";
        }
    }
    if (out.empty()) out = "help: unknown command: " + filter + "\n";
    out.pop_back();
    return out;
}

UniValue RPCCommandTable::dumpArgumentMap(const JSONRPCRequest& request) const
{
    JSONRPCRequest map_request = request;
    map_request.m_mode = JSONRPCRequest::ArgumentMap;
    UniValue out(UniValue::VARR);
    for (const std::string& name : listCommands()) {
        Pin pin(*this);
        const auto entries = Entries(name, pin);
        UniValue result;
        if (RunCommandEntries(entries, map_request, result)) {
            for (const UniValue& item : result.getValues()) out.push_back(item);
        }
    }
    return out;
}

JSONRPCRequest NamedParamsToPositional(const JSONRPCRequest& request, const std::vector<std::string>& arg_names)
{
    JSONRPCRequest out = request;
    out.m_params = UniValue(UniValue::VARR);
    std::unordered_map<std::string, const UniValue*> named;
    const auto& keys = request.m_params.getKeys();
    const auto& values = request.m_params.getValues();
    for (size_t i = 0; i < keys.size(); ++i) named[keys[i]] = &values[i];

    size_t hole = 0;
    for (const std::string& pattern : arg_names) {
        const UniValue* found = nullptr;
        for (const std::string& alias : SplitAtAny(pattern, "|")) {
            auto it = named.find(alias);
            if (it != named.end()) {
                found = it->second;
                named.erase(it);
                break;
            }
        }
        if (!found) {
            ++hole;
            continue;
        }
        for (; hole > 0; --hole) out.m_params.push_back(UniValue());
        out.m_params.push_back(*found);
    }
    if (!named.empty()) throw MakeRPCError(-8, "Unknown named parameter " + named.begin()->first);
    return out;
}

namespace {
UniValue ExecuteJSONRPCBatchMember(JSONRPCRequest request, const UniValue& member)
{
    try {
        request.parse(member);
        UniValue result = g_rpc_table.execute(request);
        return MakeJSONRPCReplyObject(result, NullUniValue, request.m_id);
    } catch (const UniValue& error) {
        return MakeJSONRPCReplyObject(NullUniValue, error, request.m_id);
    } catch (const std::exception& e) {
        return MakeJSONRPCReplyObject(NullUniValue, MakeRPCError(-32700, e.what()), request.m_id);
    }
}
} // namespace

std::string ExecuteJSONRPCBatch(const JSONRPCRequest& request_template, const UniValue& batch)
{
    UniValue replies(UniValue::VARR);
    for (size_t i = 0; i < batch.size(); ++i) replies.push_back(ExecuteJSONRPCBatchMember(request_template, batch[i]));
    return replies.write() + "\n";
}

// ---- Server state ------------------------------------------------------------

void StartRPC()
{
    LogPrint(BCLog::RPC, "Starting RPC\n");
    // A new run: the interrupt and stop of a run before it in this process
    // (an in-process node started again) are taken back, or the next ones
    // would do nothing and leave the server running.
    g_rpc_interrupted = false;
    g_rpc_stopped = false;
    g_rpc_running = true;
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(g_signals_mutex);
        callbacks = g_on_started;
    }
    for (const auto& callback : callbacks) callback();
}

void InterruptRPC()
{
    if (g_rpc_interrupted.exchange(true)) return;
    LogPrint(BCLog::RPC, "Interrupting RPC\n");
    g_rpc_running = false;
}

void StopRPC()
{
    assert(!g_rpc_running);
    if (g_rpc_stopped.exchange(true)) return;
    {
        LogPrint(BCLog::RPC, "Stopping RPC\n");
        {
            std::lock_guard lock(g_timers_mutex);
            g_deadline_timers.clear();
        }
        DeleteAuthCookie();
        std::vector<std::function<void()>> callbacks;
        {
            std::lock_guard lock(g_signals_mutex);
            callbacks = g_on_stopped;
        }
        for (const auto& callback : callbacks) callback();
    }
}

void ResetRPCServerStateForTesting()
{
    g_rpc_running = false;
    g_rpc_interrupted = false;
    g_rpc_stopped = false;
    {
        std::lock_guard lock(g_warmup_mutex);
        fRPCInWarmup = true;
        g_rpc_warmup_status = "RPC server started";
    }
    {
        std::lock_guard lock(g_timers_mutex);
        g_deadline_timers.clear();
    }
    g_timer_interface = nullptr;
    std::lock_guard lock(g_signals_mutex);
    g_on_started.clear();
    g_on_stopped.clear();
}

bool IsRPCRunning() { return g_rpc_running; }

void RPCInterruptionPoint()
{
    if (!IsRPCRunning()) throw MakeRPCError(-9, "Shutting down");
}

void UpdateRPCWarmupStatus(const std::string& status)
{
    std::lock_guard lock(g_warmup_mutex);
    g_rpc_warmup_status = status;
}

void EndRPCWarmup()
{
    std::lock_guard lock(g_warmup_mutex);
    assert(fRPCInWarmup);
    fRPCInWarmup = false;
}

bool IsRPCInWarmup(std::string* status_out)
{
    std::lock_guard lock(g_warmup_mutex);
    if (status_out) *status_out = g_rpc_warmup_status;
    return fRPCInWarmup;
}

void InstallRPCTimerInterface(RPCTimerInterface* iface) { g_timer_interface = iface; }

void InstallRPCTimerInterfaceIfNone(RPCTimerInterface* iface)
{
    RPCTimerInterface* none = nullptr;
    g_timer_interface.compare_exchange_strong(none, iface);
}

void RemoveRPCTimerInterface(RPCTimerInterface* iface)
{
    g_timer_interface.compare_exchange_strong(iface, nullptr);
}

void RPCRunLater(const std::string& name, std::function<void()> func, int64_t seconds)
{
    RPCTimerInterface* const timers = g_timer_interface;
    if (!timers) throw MakeRPCError(-32603, "No timer handler registered for RPC");
    std::lock_guard lock(g_timers_mutex);
    g_deadline_timers.erase(name);
    LogPrint(BCLog::RPC, "queue run of timer %s in %i seconds (using %s)\n", name, seconds,
             timers->GetName());
    g_deadline_timers.emplace(name, timers->CreateTimer(std::move(func), seconds * 1000));
}

void OnRPCStarted(std::function<void()> callback)
{
    std::lock_guard lock(g_signals_mutex);
    g_on_started.push_back(std::move(callback));
}

void OnRPCStopped(std::function<void()> callback)
{
    std::lock_guard lock(g_signals_mutex);
    g_on_stopped.push_back(std::move(callback));
}

int GetRpcSerializationFlags()
{
    return g_args.GetIntArg("-rpcserialversion", 1) == 0 ? RPC_SERIALIZE_NO_WITNESS : 0;
}

bool IsDeprecatedRpcEnabled(const std::string& method)
{
    const auto enabled = g_args.GetArgs("-deprecatedrpc");
    return std::find(enabled.begin(), enabled.end(), method) != enabled.end();
}

void WithActiveRPCCommands(const std::function<void(const std::list<ActiveRPCCommand>&)>& f)
{
    std::lock_guard lock(g_active_mutex);
    f(g_active_rpc_commands);
}

// ---- The server's own commands ---------------------------------------------

namespace {

const std::string& StopReply()
{
    static const std::string reply = "Korvane Raze stopping";
    return reply;
}

RPCHelpMan help()
{
    return RPCHelpMan{"help",
        "\nList all commands, or get help for a specified command.\n",
        {
            {"command", RPCArg::Type::STR, RPCArg::DefaultText{"all commands"}, "The command to get help on"},
        },
        {
            RPCResult{RPCResult::Type::STR, "", "The help text"},
            RPCResult{RPCResult::Type::UNCHECKED, "", ""},
        },
        RPCExampleText{""},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::string filter = request.m_params.size() > 0 ? request.m_params[0].get_str() : "";
            if (filter == "dump_all_command_conversions") return g_rpc_table.dumpArgumentMap(request);
            return g_rpc_table.help(filter, request);
        }};
}

RPCHelpMan stop()
{
    return RPCHelpMan{"stop",
        "\nRequest a graceful shutdown of Korvane Raze.",
        {
            {"wait", RPCArg::Type::NUM, RPCArg::Presence::OPTIONAL, "how long to wait in ms", "", {}, /*hidden=*/true},
        },
        RPCResult{RPCResult::Type::STR, "", "A string with the content '" + StopReply() + "'"},
        RPCExampleText{""},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            StartShutdown();
            if (request.m_params.size() > 0 && request.m_params[0].isNum()) {
                UninterruptibleSleep(int64_t(request.m_params[0].getInt<int>()) * 1000);
            }
            return StopReply();
        }};
}

RPCHelpMan uptime()
{
    return RPCHelpMan{"uptime",
        "\nReturns the total uptime of the server.\n",
        {},
        RPCResult{RPCResult::Type::NUM, "", "The number of seconds that the server has been running"},
        RPCExampleText{FormatCliExample("uptime", "") + FormatCurlExample("uptime", "")},
        [](const RPCHelpMan&, const JSONRPCRequest&) -> UniValue { return GetTimeSeconds() - GetStartupTime(); }};
}

RPCHelpMan getrpcinfo()
{
    return RPCHelpMan{"getrpcinfo",
        "\nReturns details of the RPC server.\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
            {
                {RPCResult::Type::ARR, "active_commands", "All active commands",
                    {
                        {RPCResult::Type::OBJ, "", "Information about an active command",
                            {
                                {RPCResult::Type::STR, "method", "The name of the RPC command"},
                                {RPCResult::Type::NUM, "duration", "The running time in microseconds"},
                            }},
                    }},
                {RPCResult::Type::STR, "logpath", "The complete file path to the debug log"},
            }},
        RPCExampleText{FormatCliExample("getrpcinfo", "") + FormatCurlExample("getrpcinfo", "")},
        [](const RPCHelpMan&, const JSONRPCRequest&) -> UniValue {
            UniValue result(UniValue::VOBJ);
            WithActiveRPCCommands([&](const std::list<ActiveRPCCommand>& active) {
                UniValue commands(UniValue::VARR);
                const int64_t now = GetTimeMicros();
                for (const auto& command : active) {
                    UniValue entry(UniValue::VOBJ);
                    entry.pushKV("method", command.method);
                    entry.pushKV("duration", now - command.start_micros);
                    commands.push_back(std::move(entry));
                }
                result.pushKV("active_commands", std::move(commands));
                result.pushKV("logpath", PathToUtf8String(GetLogger().m_file_path));
            });
            return result;
        }};
}

const CRPCCommand* ServerCommands(size_t& count)
{
    static const CRPCCommand commands[] = {
        {"control", &getrpcinfo},
        {"control", &help},
        {"control", &stop},
        {"control", &uptime},
    };
    count = std::size(commands);
    return commands;
}

} // namespace

RPCCommandTable::RPCCommandTable()
{
    size_t count = 0;
    const CRPCCommand* commands = ServerCommands(count);
    for (size_t i = 0; i < count; ++i) m_commands[commands[i].m_name].push_back(&commands[i]);
}

RPCCommandTable g_rpc_table;
