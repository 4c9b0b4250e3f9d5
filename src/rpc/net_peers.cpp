// Peer commands: the connection count, pings for every peer, and one
// object per connection built from the connection manager's snapshot and
// the peer manager's protocol state.
#include <rpc/net.h>

#include <core_io.h>
#include <net.h>
#include <net_permissions.h>
#include <net_processing.h>
#include <netbase.h>
#include <rpc/net_util.h>
#include <rpc/server.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <tinyformat.h>
#include <univalue.h>
#include <util/string.h>

#include <limits>
#include <string>
#include <vector>

namespace {

/** Microseconds as decimal seconds. */
UniValue MicrosToSeconds(int64_t micros)
{
    return UniValue(double(micros) / 1e6);
}

/** The non-zero counters of a per-message map, in the map's order. */
UniValue NonZeroCounts(const std::map<std::string, uint64_t>& counts)
{
    UniValue out(UniValue::VOBJ);
    for (const auto& [msg_type, bytes] : counts) {
        if (bytes != 0) out.pushKV(msg_type, bytes);
    }
    return out;
}

UniValue PeerObject(const CPeerStats& stats, const PeerStateStats& state, bool have_state)
{
    UniValue obj(UniValue::VOBJ);
    obj.pushKV("id", stats.m_node_id);
    obj.pushKV("addr", stats.m_peer_name);
    if (stats.m_bind_addr.IsValid()) obj.pushKV("addrbind", stats.m_bind_addr.ToString());
    if (!stats.m_local_addr_text.empty()) obj.pushKV("addrlocal", stats.m_local_addr_text);
    obj.pushKV("network", NetworkToName(stats.m_via_network));
    if (stats.m_as_number != 0) obj.pushKV("mapped_as", uint64_t(stats.m_as_number));
    const uint64_t services = uint64_t(stats.m_remote_services);
    obj.pushKV("services", tinyformat::format("%016x", services));
    obj.pushKV("servicesnames", ServiceFlagNamesToJson(services));
    obj.pushKV("relaytxes", stats.m_tx_relay_on);
    obj.pushKV("lastsend", stats.m_last_send_time);
    obj.pushKV("lastrecv", stats.m_last_recv_time);
    obj.pushKV("last_transaction", stats.m_last_new_tx_time);
    obj.pushKV("last_block", stats.m_last_new_block_time);
    obj.pushKV("bytessent", stats.m_bytes_sent);
    obj.pushKV("bytesrecv", stats.m_bytes_received);
    obj.pushKV("conntime", stats.m_connect_time);
    obj.pushKV("timeoffset", stats.m_time_offset);
    if (stats.m_last_rtt > 0) obj.pushKV("pingtime", MicrosToSeconds(stats.m_last_rtt));
    if (stats.m_min_rtt < std::numeric_limits<int64_t>::max()) obj.pushKV("minping", MicrosToSeconds(stats.m_min_rtt));
    if (have_state && state.m_ping_wait > 0) obj.pushKV("pingwait", MicrosToSeconds(state.m_ping_wait));
    obj.pushKV("version", stats.m_protocol_version);
    obj.pushKV("subver", stats.m_user_agent);
    obj.pushKV("inbound", stats.m_is_inbound);
    obj.pushKV("bip152_hb_to", stats.m_hb_compact_to);
    obj.pushKV("bip152_hb_from", stats.m_hb_compact_from);
    if (have_state) {
        obj.pushKV("startingheight", state.m_peer_start_height);
        obj.pushKV("synced_headers", state.m_sync_height);
        obj.pushKV("synced_blocks", state.m_common_height);
        UniValue heights(UniValue::VARR);
        for (const int height : state.m_heights_in_flight) heights.push_back(height);
        obj.pushKV("inflight", heights);
        obj.pushKV("addr_relay_enabled", state.m_addr_relay_enabled_flag);
        obj.pushKV("addr_processed", state.m_addr_processed_count);
        obj.pushKV("addr_rate_limited", state.m_addr_rate_limited_count);
    }
    UniValue permissions(UniValue::VARR);
    for (const std::string& name : PermissionNames(stats.m_peer_permissions)) permissions.push_back(name);
    obj.pushKV("permissions", permissions);
    obj.pushKV("minfeefilter", AmountToJson(stats.m_min_fee_filter));
    obj.pushKV("bytessent_per_msg", NonZeroCounts(stats.mapSentBytesPerMsgCmd));
    obj.pushKV("bytesrecv_per_msg", NonZeroCounts(stats.mapRecvBytesPerMsgCmd));
    obj.pushKV("connection_type", ConnectionTypeText(stats.m_connection_type));
    return obj;
}

} // namespace

RPCHelpMan getconnectioncount()
{
    return RPCHelpMan{"getconnectioncount",
        "\nReturns the number of connections to other nodes.\n",
        {},
        RPCResult{RPCResult::Type::NUM, "", "The connection count"},
        RPCExampleText{FormatCliExample("getconnectioncount", "") + FormatCurlExample("getconnectioncount", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            return uint64_t(ConnmanOrThrow(node).GetNodeCountByDirection(DIRECTION_BOTH));
        }};
}

RPCHelpMan ping()
{
    return RPCHelpMan{"ping",
        "\nRequests that a ping be sent to all other nodes, to measure ping time.\n"
        "Results provided in getpeerinfo, pingtime and pingwait fields are decimal seconds.\n"
        "Ping command is handled in queue with all other commands, so it measures processing backlog, not just network ping.\n",
        {},
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{FormatCliExample("ping", "") + FormatCurlExample("ping", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            PeermanOrThrow(node).RequestPings();
            return NullUniValue;
        }};
}

RPCHelpMan getpeerinfo()
{
    const std::string epoch = "UNIX epoch time";
    return RPCHelpMan{"getpeerinfo",
        "\nReturns data about each connected network node as a json array of objects.\n",
        {},
        RPCResult{RPCResult::Type::ARR, "", "",
            {
                {RPCResult::Type::OBJ, "", "",
                    {
                        {RPCResult::Type::NUM, "id", "Peer index"},
                        {RPCResult::Type::STR, "addr", "(host:port) The IP address and port of the peer"},
                        {RPCResult::Type::STR, "addrbind", /*optional=*/true, "(ip:port) Bind address of the connection to the peer"},
                        {RPCResult::Type::STR, "addrlocal", /*optional=*/true, "(ip:port) Local address as reported by the peer"},
                        {RPCResult::Type::STR, "network", "Network (" + Join(ListNetworkNames(/*append_unroutable=*/true), ", ") + ")"},
                        {RPCResult::Type::NUM, "mapped_as", /*optional=*/true,
                         "The AS in the BGP route to the peer used for diversifying\n"
                         "peer selection (only available if the asmap config flag is set)"},
                        {RPCResult::Type::STR_HEX, "services", "The services offered"},
                        {RPCResult::Type::ARR, "servicesnames", "the services offered, in human-readable form",
                            {
                                {RPCResult::Type::STR, "SERVICE_NAME", "the service name if it is recognised"},
                            }},
                        {RPCResult::Type::BOOL, "relaytxes", "Whether peer has asked us to relay transactions to it"},
                        {RPCResult::Type::TIMESTAMP, "lastsend", "The " + epoch + " of the last send"},
                        {RPCResult::Type::TIMESTAMP, "lastrecv", "The " + epoch + " of the last receive"},
                        {RPCResult::Type::TIMESTAMP, "last_transaction", "The " + epoch + " of the last valid transaction received from this peer"},
                        {RPCResult::Type::TIMESTAMP, "last_block", "The " + epoch + " of the last block received from this peer"},
                        {RPCResult::Type::NUM, "bytessent", "The total bytes sent"},
                        {RPCResult::Type::NUM, "bytesrecv", "The total bytes received"},
                        {RPCResult::Type::TIMESTAMP, "conntime", "The " + epoch + " of the connection"},
                        {RPCResult::Type::NUM, "timeoffset", "The time offset in seconds"},
                        {RPCResult::Type::NUM, "pingtime", /*optional=*/true, "ping time (if available)"},
                        {RPCResult::Type::NUM, "minping", /*optional=*/true, "minimum observed ping time (if any at all)"},
                        {RPCResult::Type::NUM, "pingwait", /*optional=*/true, "ping wait (if non-zero)"},
                        {RPCResult::Type::NUM, "version", "The peer version, such as 70001"},
                        {RPCResult::Type::STR, "subver", "The string version"},
                        {RPCResult::Type::BOOL, "inbound", "Inbound (true) or Outbound (false)"},
                        {RPCResult::Type::BOOL, "bip152_hb_to", "Whether we selected peer as (compact blocks) high-bandwidth peer"},
                        {RPCResult::Type::BOOL, "bip152_hb_from", "Whether peer selected us as (compact blocks) high-bandwidth peer"},
                        {RPCResult::Type::NUM, "startingheight", /*optional=*/true, "The starting height (block) of the peer"},
                        {RPCResult::Type::NUM, "synced_headers", /*optional=*/true, "The last header we have in common with this peer"},
                        {RPCResult::Type::NUM, "synced_blocks", /*optional=*/true, "The last block we have in common with this peer"},
                        {RPCResult::Type::ARR, "inflight", /*optional=*/true, "",
                            {
                                {RPCResult::Type::NUM, "n", "The heights of blocks we're currently asking from this peer"},
                            }},
                        {RPCResult::Type::BOOL, "addr_relay_enabled", /*optional=*/true, "Whether we participate in address relay with this peer"},
                        {RPCResult::Type::NUM, "addr_processed", /*optional=*/true, "The total number of addresses processed, excluding those dropped due to rate limiting"},
                        {RPCResult::Type::NUM, "addr_rate_limited", /*optional=*/true, "The total number of addresses dropped due to rate limiting"},
                        {RPCResult::Type::ARR, "permissions", "Any special permissions that have been granted to this peer",
                            {
                                {RPCResult::Type::STR, "permission_type", Join(PERMISSION_DOCS, ",\n") + ".\n"},
                            }},
                        {RPCResult::Type::NUM, "minfeefilter", "The minimum fee rate for transactions this peer accepts, denominated in rfa/vB"},
                        {RPCResult::Type::OBJ_USER_KEYS, "bytessent_per_msg", "",
                            {
                                {RPCResult::Type::NUM, "msg", "The total bytes sent aggregated by message type\n"
                                                              "When a message type is not listed in this json object, the bytes sent are 0.\n"
                                                              "Only known message types can appear as keys in the object."},
                            }},
                        {RPCResult::Type::OBJ_USER_KEYS, "bytesrecv_per_msg", "",
                            {
                                {RPCResult::Type::NUM, "msg", "The total bytes received aggregated by message type\n"
                                                              "When a message type is not listed in this json object, the bytes received are 0.\n"
                                                              "Only known message types can appear as keys in the object and all bytes received\n"
                                                              "of unknown message types are listed under '" + MSG_TYPE_OTHER + "'."},
                            }},
                        {RPCResult::Type::STR, "connection_type", "Type of connection: \n" + Join(ConnectionTypeDescriptions(), ",\n") + ".\n"
                                                                  "Please note this output is unlikely to be stable in upcoming releases as we iterate to\n"
                                                                  "best capture connection behaviors."},
                    }},
            }},
        RPCExampleText{FormatCliExample("getpeerinfo", "") + FormatCurlExample("getpeerinfo", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            const CConnman& connman = ConnmanOrThrow(node);
            const PeerManager& peerman = PeermanOrThrow(node);
            // The node-list lock is held only while the snapshot is copied;
            // the peer manager is asked one peer at a time after it.
            std::vector<CPeerStats> snapshot;
            connman.CollectNodeStats(snapshot);
            UniValue peers(UniValue::VARR);
            peers.reserve(snapshot.size());
            for (const CPeerStats& stats : snapshot) {
                PeerStateStats state;
                const bool have_state = peerman.GetPeerStateStats(stats.m_node_id, state);
                peers.push_back(PeerObject(stats, state, have_state));
            }
            return peers;
        }};
}
