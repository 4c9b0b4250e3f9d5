// Manual connection commands: the added-node list, one-off connections,
// disconnection of one peer, the network switch and typed test connections.
// The connections, the list and its "addcon" thread are the connection
// manager's; these commands check the caller's input and ask it.
#include <rpc/net.h>

#include <chainparams.h>
#include <common/args.h>
#include <net.h>
#include <rpc/net_util.h>
#include <rpc/server.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <tinyformat.h>
#include <univalue.h>
#include <util/string.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

/** Added-node connections held at once, counted apart from -maxconnections. */
constexpr int MAX_ADDNODE_CONNECTIONS = 8;

/** The four types addconnection opens; none for any other text. */
std::optional<ConnectionType> ParseTestConnectionType(const std::string& text)
{
    if (text == "outbound-full-relay") return ConnectionType::OUTBOUND_FULL;
    if (text == "block-relay-only") return ConnectionType::OUTBOUND_BLOCKS_ONLY;
    if (text == "addr-fetch") return ConnectionType::OUTBOUND_ADDR_FETCH;
    if (text == "feeler") return ConnectionType::OUTBOUND_FEELER;
    return std::nullopt;
}

} // namespace

RPCHelpMan addnode()
{
    return RPCHelpMan{"addnode",
        "\nAttempts to add or remove a node from the addnode list.\n"
        "Or try a connection to a node once.\n"
        "Nodes added using addnode (or -connect) are protected from DoS disconnection and are not required to be\n"
        "full nodes/support SegWit as other outbound peers are (though such peers will not be synced from).\n" +
            tinyformat::format("Addnode connections are limited to %u at a time", MAX_ADDNODE_CONNECTIONS) +
            " and are counted separately from the -maxconnections limit.\n",
        {
            {"node", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The node (see getpeerinfo for nodes)"},
            {"command", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "'add' to add a node to the list, 'remove' to remove a node from the list, 'onetry' to try a connection to the node once"},
        },
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{FormatCliExample("addnode", "\"192.168.0.6:8333\" \"onetry\"") +
                       FormatCurlExample("addnode", "\"192.168.0.6:8333\", \"onetry\"")},
        [](const RPCHelpMan& self, const JSONRPCRequest& request) -> UniValue {
            const UniValue& params = request.m_params;
            const std::string command = params[1].isNull() ? std::string() : params[1].get_str();
            if (command != "onetry" && command != "add" && command != "remove") throw std::runtime_error(self.ToString());
            const node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            CConnman& connman = ConnmanOrThrow(node);
            const std::string name = params[0].get_str();
            if (command == "onetry") {
                connman.OpenOutboundConnection(CAddress(), /*count_failure=*/false, SlotGrant(), name.c_str(), ConnectionType::OUTBOUND_MANUAL);
            } else if (command == "add") {
                if (!connman.InsertAddedNode(name)) throw MakeRPCError(-23, "Error: Node already added");
            } else if (!connman.EraseAddedNode(name)) {
                throw MakeRPCError(-24, "Error: Node could not be removed. It has not been added previously.");
            }
            return NullUniValue;
        }};
}

RPCHelpMan getaddednodeinfo()
{
    return RPCHelpMan{"getaddednodeinfo",
        "\nReturns information about the given added node, or all added nodes\n"
        "(note that onetry addnodes are not listed here)\n",
        {
            {"node", RPCArg::Type::STR, RPCArg::DefaultText{"all nodes"}, "If provided, return information about this specific node, otherwise all nodes are returned."},
        },
        RPCResult{RPCResult::Type::ARR, "", "",
            {
                {RPCResult::Type::OBJ, "", "",
                    {
                        {RPCResult::Type::STR, "addednode", "The node IP address or name (as provided to addnode)"},
                        {RPCResult::Type::BOOL, "connected", "If connected"},
                        {RPCResult::Type::ARR, "addresses", "Only when connected = true",
                            {
                                {RPCResult::Type::OBJ, "", "",
                                    {
                                        {RPCResult::Type::STR, "address", "The rudezu server IP and port we're connected to"},
                                        {RPCResult::Type::STR, "connected", "connection, inbound or outbound"},
                                    }},
                            }},
                    }},
            }},
        RPCExampleText{FormatCliExample("getaddednodeinfo", "\"192.168.0.201\"") +
                       FormatCurlExample("getaddednodeinfo", "\"192.168.0.201\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            std::vector<CConnman::AddedNodeInfo> entries = ConnmanOrThrow(node).ListAddedNodes();
            const UniValue& params = request.m_params;
            if (params.size() > 0 && !params[0].isNull()) {
                const std::string& wanted = params[0].get_str();
                const auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.m_name == wanted; });
                if (it == entries.end()) throw MakeRPCError(-24, "Error: Node has not been added.");
                entries = {*it};
            }
            UniValue list(UniValue::VARR);
            for (const CConnman::AddedNodeInfo& entry : entries) {
                UniValue rec(UniValue::VOBJ);
                rec.pushKV("addednode", entry.m_name);
                rec.pushKV("connected", entry.m_connected);
                UniValue addresses(UniValue::VARR);
                if (entry.m_connected) {
                    UniValue address(UniValue::VOBJ);
                    address.pushKV("address", entry.m_resolved.ToString());
                    address.pushKV("connected", entry.m_inbound ? "inbound" : "outbound");
                    addresses.push_back(address);
                }
                rec.pushKV("addresses", addresses);
                list.push_back(rec);
            }
            return list;
        }};
}

RPCHelpMan disconnectnode()
{
    return RPCHelpMan{"disconnectnode",
        "\nImmediately disconnects from the specified peer node.\n"
        "\nStrictly one out of 'address' and 'nodeid' can be provided to identify the node.\n"
        "\nTo disconnect by nodeid, either set 'address' to the empty string, or call using the named 'nodeid' argument only.\n",
        {
            {"address", RPCArg::Type::STR, RPCArg::DefaultText{"fallback to nodeid"}, "The IP address/port of the node"},
            {"nodeid", RPCArg::Type::NUM, RPCArg::DefaultText{"fallback to address"}, "The node ID (see getpeerinfo for node IDs)"},
        },
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{FormatCliExample("disconnectnode", "\"192.168.0.6:8333\"") + FormatCliExample("disconnectnode", "\"\" 1") +
                       FormatCurlExample("disconnectnode", "\"192.168.0.6:8333\"") + FormatCurlExample("disconnectnode", "\"\", 1")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            CConnman& connman = ConnmanOrThrow(node);
            const UniValue& params = request.m_params;
            const UniValue& address = params.size() > 0 ? params[0] : NullUniValue;
            const UniValue& id = params.size() > 1 ? params[1] : NullUniValue;
            bool found;
            if (!address.isNull() && id.isNull()) {
                found = connman.DisconnectNode(address.get_str());
            } else if (!id.isNull() && (address.isNull() || (address.isStr() && address.get_str().empty()))) {
                found = connman.DisconnectNode(NodeId(id.getInt<int64_t>()));
            } else {
                throw MakeRPCError(-32602, "Only one of address and nodeid should be provided.");
            }
            if (!found) throw MakeRPCError(-29, "Node not found in connected nodes");
            return NullUniValue;
        }};
}

RPCHelpMan setnetworkactive()
{
    return RPCHelpMan{"setnetworkactive",
        "\nDisable/enable all p2p network activity.\n",
        {
            {"state", RPCArg::Type::BOOL, RPCArg::Presence::REQUIRED, "true to enable networking, false to disable"},
        },
        RPCResult{RPCResult::Type::BOOL, "", "The value that was passed in"},
        RPCExampleText{""},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            CConnman& connman = ConnmanOrThrow(node);
            connman.SetNetworkActive(request.m_params[0].get_bool());
            return connman.GetNetworkActive();
        }};
}

RPCHelpMan addconnection()
{
    return RPCHelpMan{"addconnection",
        "\nOpen an outbound connection to a specified node. This RPC is for testing only.\n",
        {
            {"address", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The IP address and port to attempt connecting to."},
            {"connection_type", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "Type of connection to open (\"outbound-full-relay\", \"block-relay-only\", \"addr-fetch\" or \"feeler\")."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
            {
                {RPCResult::Type::STR, "address", "Address of newly added connection."},
                {RPCResult::Type::STR, "connection_type", "Type of connection opened."},
            }},
        RPCExampleText{FormatCliExample("addconnection", "\"192.168.0.6:8333\" \"outbound-full-relay\"") +
                       FormatCurlExample("addconnection", "\"192.168.0.6:8333\", \"outbound-full-relay\"")},
        [](const RPCHelpMan& self, const JSONRPCRequest& request) -> UniValue {
            if (Params().NetworkIDString().find("regtest") == std::string::npos) {
                throw std::runtime_error("addconnection is for regression testing (chain should have \"regtest\" in the name) only.");
            }
            CheckArrayParamTypes(request.m_params, {UniValue::VSTR, UniValue::VSTR});
            const std::string address = request.m_params[0].get_str();
            const std::string type_text = TrimWhitespace(request.m_params[1].get_str());
            const std::optional<ConnectionType> type = ParseTestConnectionType(type_text);
            if (!type) throw MakeRPCError(-8, self.ToString());
            const node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            CConnman& connman = ConnmanOrThrow(node);
            if (!connman.AddTypedConnection(address, *type)) {
                throw MakeRPCError(-34, "Error: Already at capacity for specified connection type.");
            }
            UniValue info(UniValue::VOBJ);
            info.pushKV("address", address);
            info.pushKV("connection_type", type_text);
            return info;
        }};
}
