// The RPC command table and the RPC server's process-wide state.
//
// Command files append their entries to g_rpc_table before the server
// starts; parsed requests then run by name (named parameters moved to their
// positions), refused with -28 while the server warms up. Any number of
// threads may execute at once. Entries are referenced, never owned: an
// entry stays valid until removeCommand returns, which waits for calls of
// that entry still running (so an entry must not remove itself).
#ifndef KORVANE_RPC_SERVER_H
#define KORVANE_RPC_SERVER_H

#include <prevector.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <univalue.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

/** Serialize transactions without witness data (-rpcserialversion=0). */
static constexpr int RPC_SERIALIZE_NO_WITNESS = 0x40000000;

using RPCActorFunction = std::function<bool(const JSONRPCRequest& request, UniValue& result, bool last_handler)>;
using RPCHelpManFactory = RPCHelpMan (*)();

/** One table entry. */
class CRPCCommand
{
public:
    /** From all five fields (the node interface's forwarding entries). */
    CRPCCommand(std::string category, std::string name, RPCActorFunction actor, std::vector<std::string> arg_names,
                intptr_t unique_id);
    /** From a factory: its name and argument names come from one call each;
     *  every request builds a fresh description and runs HandleRequest. */
    CRPCCommand(std::string category, RPCHelpManFactory factory);

    std::string m_category;
    std::string m_name;
    RPCActorFunction m_actor;
    std::vector<std::string> m_arg_names;
    intptr_t m_unique_id;
};

class RPCCommandTable
{
public:
    RPCCommandTable();

    /** Append entry under name. Raises NonFatalCheckError (table unchanged)
     *  while the server runs. */
    void appendCommand(const std::string& name, const CRPCCommand* entry);
    /** Remove every occurrence of entry under name, then wait until no call
     *  of it is running. False when nothing was removed. The name stays. */
    bool removeCommand(const std::string& name, const CRPCCommand* entry);
    /** Every name in byte order, names with no entry left included. */
    std::vector<std::string> listCommands() const;
    /** Run one parsed request. Throws -28 (warm-up status) while warming up,
     *  -32601 "Method not found" when no entry handles it, -8 for an unknown
     *  named parameter, -1 with the text of any std::exception. */
    UniValue execute(const JSONRPCRequest& request) const;
    /** One command's full help (filter) or every command's first line. */
    std::string help(const std::string& filter, const JSONRPCRequest& request) const;
    /** Every command's argument table, concatenated. */
    UniValue dumpArgumentMap(const JSONRPCRequest& request) const;

private:
    class Pin;
    using EntryList = prevector<4, const CRPCCommand*>;
    EntryList Entries(const std::string& name, Pin& pin) const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_idle;
    std::map<std::string, std::vector<const CRPCCommand*>> m_commands;
    //! Entries in use by running calls, with their count: a short list
    //! (one row per entry running), kept without allocating per call.
    mutable std::vector<std::pair<const CRPCCommand*, int>> m_in_use;
};

extern RPCCommandTable g_rpc_table;

/** {"b": 2} for ["a","b","c"] gives [null, 2]; aliases are "|"-joined; a
 *  key no argument takes throws -8 "Unknown named parameter <key>". */
JSONRPCRequest NamedParamsToPositional(const JSONRPCRequest& request, const std::vector<std::string>& arg_names);

/** Run each member of batch on a copy of request_template, one after
 *  another; the reply array written compactly plus "\n". */
std::string ExecuteJSONRPCBatch(const JSONRPCRequest& request_template, const UniValue& batch);

/** Starts a run: running, neither interrupted nor stopped (whatever a run
 *  before it in this process left). */
void StartRPC();
/** First call of a run only: clears the running flag. */
void InterruptRPC();
/** First call of a run only (after InterruptRPC, asserted): drops every run-later
 *  timer, deletes the cookie, raises the stopped notification. */
void StopRPC();
bool IsRPCRunning();
/** Throws -9 "Shutting down" once the server was interrupted. */
void RPCInterruptionPoint();

void UpdateRPCWarmupStatus(const std::string& status);
/** Ends the warm-up; a second call is a programming error (asserted). */
void EndRPCWarmup();
bool IsRPCInWarmup(std::string* status_out);

/** A one-shot timer; destroying it cancels a run that has not happened. */
class RPCTimerBase
{
public:
    virtual ~RPCTimerBase() = default;
};

/** A factory of one-shot timers, owned by whoever installs it. */
class RPCTimerInterface
{
public:
    virtual ~RPCTimerInterface() = default;
    virtual const char* GetName() = 0;
    virtual RPCTimerBase* CreateTimer(std::function<void()> func, int64_t millis) = 0;
};

void InstallRPCTimerInterface(RPCTimerInterface* iface);
void InstallRPCTimerInterfaceIfNone(RPCTimerInterface* iface);
/** Removes the installed interface only when it is iface. */
void RemoveRPCTimerInterface(RPCTimerInterface* iface);
/** Run func once after seconds on the timer back end's thread; a timer of
 *  the same name is cancelled first. Throws -32603 "No timer handler
 *  registered for RPC" without an interface. */
void RPCRunLater(const std::string& name, std::function<void()> func, int64_t seconds);

/** Callbacks run in connection order on the thread that starts/stops. */
void OnRPCStarted(std::function<void()> callback);
void OnRPCStopped(std::function<void()> callback);

/** RPC_SERIALIZE_NO_WITNESS when -rpcserialversion is 0, else 0. */
int GetRpcSerializationFlags();
/** Whether -deprecatedrpc lists method exactly. */
bool IsDeprecatedRpcEnabled(const std::string& method);

/** Back to a fresh process's server state: warm-up on with status "RPC
 *  server started", not running, the once-only interrupt and stop armed
 *  again, no timers, no timer interface, no started/stopped callbacks. For
 *  tests, which run many servers in one process. */
void ResetRPCServerStateForTesting();

/** A command running now: its name and wall-clock start in microseconds. */
struct ActiveRPCCommand {
    std::string method;
    int64_t start_micros;
};
/** Call f with the list of running commands, under its lock. */
void WithActiveRPCCommands(const std::function<void(const std::list<ActiveRPCCommand>&)>& f);

#endif // KORVANE_RPC_SERVER_H
