#include <zmq/zmqrpc.h>

#include <rpc/server.h>
#include <rpc/util.h>
#include <univalue.h>
#include <zmq/zmqnotificationinterface.h>

RPCHelpMan getzmqnotifications()
{
    return RPCHelpMan{"getzmqnotifications",
        "\nReturns information about the active ZeroMQ notifications.\n",
        {},
        RPCResult{RPCResult::Type::ARR, "", "",
            {
                {RPCResult::Type::OBJ, "", "",
                    {
                        {RPCResult::Type::STR, "type", "Type of notification"},
                        {RPCResult::Type::STR, "address", "Address of the publisher"},
                        {RPCResult::Type::NUM, "hwm", "Outbound message high water mark"},
                    }},
            }},
        RPCExampleText{FormatCliExample("getzmqnotifications", "") + FormatCurlExample("getzmqnotifications", "")},
        [](const RPCHelpMan&, const JSONRPCRequest&) -> UniValue {
            UniValue result(UniValue::VARR);
            if (!g_zmq_interface) return result;
            // Copies made under the interface's lock: a notifier dropped on
            // the event thread meanwhile cannot be read half freed.
            for (const ZmqNotifierInfo& n : g_zmq_interface->ListNotifiers()) {
                UniValue obj(UniValue::VOBJ);
                obj.pushKV("type", n.type);
                obj.pushKV("address", n.address);
                obj.pushKV("hwm", n.hwm);
                result.push_back(obj);
            }
            return result;
        }};
}

namespace {

const CRPCCommand g_zmq_commands[] = {
    {"zmq", &getzmqnotifications},
};

} // namespace

void RegisterZmqStatusCommand(RPCCommandTable& table)
{
    for (const CRPCCommand& c : g_zmq_commands) table.appendCommand(c.m_name, &c);
}
