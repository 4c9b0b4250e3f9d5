// The network command table, and the status and traffic commands: the
// node's own networking state and its byte counters and upload target.
#include <rpc/net.h>

#include <core_io.h>
#include <net.h>
#include <net_local.h>
#include <netbase.h>
#include <net_processing.h>
#include <netproxy.h>
#include <node/context.h>
#include <policy/policy.h>
#include <rpc/net_util.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <serialize.h>
#include <timedata.h>
#include <tinyformat.h>
#include <txmempool.h>
#include <univalue.h>
#include <util/string.h>
#include <util/time.h>
#include <util/translation.h>
#include <validation_chainstate.h>
#include <warnings.h>

#include <mutex>

namespace {

//! The networks a node can use, by number; the unroutable (0) and internal
//! (6) kinds are never listed.
constexpr int FIRST_LISTED_NETWORK = 1;
constexpr int LAST_LISTED_NETWORK = 5;

UniValue NetworksInfo()
{
    UniValue networks(UniValue::VARR);
    for (int n = FIRST_LISTED_NETWORK; n <= LAST_LISTED_NETWORK; ++n) {
        const NetworkKind network = static_cast<NetworkKind>(n);
        ProxySettings proxy;
        GetNetworkProxy(network, proxy);
        UniValue obj(UniValue::VOBJ);
        obj.pushKV("name", NetworkToName(network));
        obj.pushKV("limited", !IsNetworkReachable(network));
        obj.pushKV("reachable", IsNetworkReachable(network));
        obj.pushKV("proxy", proxy.IsValid() ? proxy.endpoint.FormatAddrPort() : std::string());
        obj.pushKV("proxy_randomize_credentials", proxy.IsValid() && proxy.randomize_credentials);
        networks.push_back(obj);
    }
    return networks;
}

} // namespace

RPCHelpMan getnetworkinfo()
{
    const std::string fee_unit = "ZOR";
    return RPCHelpMan{"getnetworkinfo",
        "Returns an object containing various state info regarding P2P networking.\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
            {
                {RPCResult::Type::NUM, "version", "the server version"},
                {RPCResult::Type::STR, "subversion", "the server subversion string"},
                {RPCResult::Type::NUM, "protocolversion", "the protocol version"},
                {RPCResult::Type::STR_HEX, "localservices", "the services we offer to the network"},
                {RPCResult::Type::ARR, "localservicesnames", "the services we offer to the network, in human-readable form",
                    {
                        {RPCResult::Type::STR, "SERVICE_NAME", "the service name"},
                    }},
                {RPCResult::Type::BOOL, "localrelay", "true if transaction relay is requested from peers"},
                {RPCResult::Type::NUM, "timeoffset", "the time offset"},
                {RPCResult::Type::NUM, "connections", "the total number of connections"},
                {RPCResult::Type::NUM, "connections_in", "the number of inbound connections"},
                {RPCResult::Type::NUM, "connections_out", "the number of outbound connections"},
                {RPCResult::Type::BOOL, "networkactive", "whether p2p networking is enabled"},
                {RPCResult::Type::ARR, "networks", "information per network",
                    {
                        {RPCResult::Type::OBJ, "", "",
                            {
                                {RPCResult::Type::STR, "name", "network (" + Join(ListNetworkNames(), ", ") + ")"},
                                {RPCResult::Type::BOOL, "limited", "is the network limited using -onlynet?"},
                                {RPCResult::Type::BOOL, "reachable", "is the network reachable?"},
                                {RPCResult::Type::STR, "proxy", "(\"host:port\") the proxy that is used for this network, or empty if none"},
                                {RPCResult::Type::BOOL, "proxy_randomize_credentials", "Whether randomized credentials are used"},
                            }},
                    }},
                {RPCResult::Type::NUM, "relayfee", "minimum relay fee rate for transactions in " + fee_unit + "/kvB"},
                {RPCResult::Type::NUM, "incrementalfee", "minimum fee rate increment for mempool limiting or BIP 125 replacement in " + fee_unit + "/kvB"},
                {RPCResult::Type::ARR, "localaddresses", "list of local addresses",
                    {
                        {RPCResult::Type::OBJ, "", "",
                            {
                                {RPCResult::Type::STR, "address", "network address"},
                                {RPCResult::Type::NUM, "port", "network port"},
                                {RPCResult::Type::NUM, "score", "relative score"},
                            }},
                    }},
                {RPCResult::Type::STR, "warnings", "any network and blockchain warnings"},
            }},
        RPCExampleText{FormatCliExample("getnetworkinfo", "") + FormatCurlExample("getnetworkinfo", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            ChainLock lock(g_chain_lock);
            UniValue obj(UniValue::VOBJ);
            obj.pushKV("version", DISK_CLIENT_VERSION);
            obj.pushKV("subversion", g_sub_version);
            obj.pushKV("protocolversion", NET_PROTOCOL_VERSION);
            const node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            if (node.connman) {
                const uint64_t services = uint64_t(node.connman->OfferedServices());
                obj.pushKV("localservices", tinyformat::format("%016x", services));
                obj.pushKV("localservicesnames", ServiceFlagNamesToJson(services));
            }
            if (node.peerman) obj.pushKV("localrelay", !node.peerman->RefusesIncomingTxs());
            obj.pushKV("timeoffset", GetTimeOffset());
            if (node.connman) {
                obj.pushKV("networkactive", node.connman->GetNetworkActive());
                obj.pushKV("connections", uint64_t(node.connman->GetNodeCountByDirection(DIRECTION_BOTH)));
                obj.pushKV("connections_in", uint64_t(node.connman->GetNodeCountByDirection(DIRECTION_IN)));
                obj.pushKV("connections_out", uint64_t(node.connman->GetNodeCountByDirection(DIRECTION_OUT)));
            }
            obj.pushKV("networks", NetworksInfo());
            obj.pushKV("relayfee", AmountToJson(g_min_relay_fee.GetFee(1000)));
            const CFeeRate incremental = node.mempool ? node.mempool->GetIncrementalRelayFee() : CFeeRate(DEFAULT_INCREMENTAL_RELAY_FEE);
            obj.pushKV("incrementalfee", AmountToJson(incremental.GetFee(1000)));
            UniValue local_addresses(UniValue::VARR);
            {
                std::lock_guard addresses_lock(g_local_addresses_mutex);
                for (const auto& [addr, info] : g_local_addresses) {
                    UniValue rec(UniValue::VOBJ);
                    rec.pushKV("address", addr.ToString());
                    rec.pushKV("port", info.m_port);
                    rec.pushKV("score", info.m_score);
                    local_addresses.push_back(rec);
                }
            }
            obj.pushKV("localaddresses", local_addresses);
            obj.pushKV("warnings", GetWarnings(false).untranslated);
            return obj;
        }};
}

RPCHelpMan getnettotals()
{
    return RPCHelpMan{"getnettotals",
        "\nReturns information about network traffic, including bytes in, bytes out,\n"
        "and current time.\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
            {
                {RPCResult::Type::NUM, "totalbytesrecv", "Total bytes received"},
                {RPCResult::Type::NUM, "totalbytessent", "Total bytes sent"},
                {RPCResult::Type::TIMESTAMP, "timemillis", "Current UNIX epoch time in milliseconds"},
                {RPCResult::Type::OBJ, "uploadtarget", "",
                    {
                        {RPCResult::Type::NUM, "timeframe", "Length of the measuring timeframe in seconds"},
                        {RPCResult::Type::NUM, "target", "Target in bytes"},
                        {RPCResult::Type::BOOL, "target_reached", "True if target is reached"},
                        {RPCResult::Type::BOOL, "serve_historical_blocks", "True if serving historical blocks"},
                        {RPCResult::Type::NUM, "bytes_left_in_cycle", "Bytes left in current time cycle"},
                        {RPCResult::Type::NUM, "time_left_in_cycle", "Seconds left in current time cycle"},
                    }},
            }},
        RPCExampleText{FormatCliExample("getnettotals", "") + FormatCurlExample("getnettotals", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            CConnman& connman = ConnmanOrThrow(node);
            UniValue obj(UniValue::VOBJ);
            obj.pushKV("totalbytesrecv", connman.GetBytesReceivedTotal());
            obj.pushKV("totalbytessent", connman.GetBytesSentTotal());
            obj.pushKV("timemillis", GetTimeMillis());
            UniValue target(UniValue::VOBJ);
            target.pushKV("timeframe", CConnman::GetUploadCycleLength());
            target.pushKV("target", connman.GetUploadTarget());
            target.pushKV("target_reached", connman.IsOutboundTargetReached(false));
            target.pushKV("serve_historical_blocks", !connman.IsOutboundTargetReached(true));
            target.pushKV("bytes_left_in_cycle", connman.GetUploadBytesLeft());
            target.pushKV("time_left_in_cycle", connman.GetUploadCycleTimeLeft());
            obj.pushKV("uploadtarget", target);
            return obj;
        }};
}

void RegisterNetworkRPCCommands(RPCCommandTable& table)
{
    static const CRPCCommand commands[] = {
        {"network", &getconnectioncount},
        {"network", &ping},
        {"network", &getpeerinfo},
        {"network", &addnode},
        {"network", &disconnectnode},
        {"network", &getaddednodeinfo},
        {"network", &getnettotals},
        {"network", &getnetworkinfo},
        {"network", &setban},
        {"network", &listbanned},
        {"network", &clearbanned},
        {"network", &setnetworkactive},
        {"network", &getnodeaddresses},
        {"hidden", &addconnection},
        {"hidden", &addpeeraddress},
    };
    for (const CRPCCommand& c : commands) table.appendCommand(c.m_name, &c);
}
