// -netinfo: the peer-connections dashboard from getpeerinfo and
// getnetworkinfo: a header, optionally a peers listing, the peer counts per
// reachable network and the local addresses.
#include <cli_views.h>

#include <clientversion.h>
#include <common/args.h>
#include <rpc/request.h>
#include <tinyformat.h>
#include <util/strencodings.h>
#include <util/time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace {

constexpr int MIN_SERVER_VERSION{209900};

std::string BuildNetinfoHelp()
{
    const int L = NetinfoRequestHandler::MAX_DETAIL_LEVEL;
    std::string doc;
    doc += "-netinfo level|\"help\" \n\n";
    doc += "Returns a network peer connections dashboard with information from the remote server.\n";
    doc += "This human-readable interface will change regularly and is not intended to be a stable API.\n";
    doc += "Under the hood, -netinfo fetches the data by calling getpeerinfo and getnetworkinfo.\n";
    doc += tinyformat::format("An optional integer argument from 0 to %d can be passed for different peers listings; %d to 255 are parsed as %d.\n", L, L, L);
    doc += "Pass \"help\" to see this detailed help documentation.\n";
    doc += "If more than one argument is passed, only the first one is read and parsed.\n";
    doc += "Suggestion: use with the Linux watch(1) command for a live dashboard; see example below.\n\n";
    doc += "Arguments:\n";
    doc += tinyformat::format("1. level (integer 0-%d, optional)  Specify the info level of the peers dashboard (default 0):\n", L);
    doc += "                                  0 - Peer counts for each reachable network as well as for block relay peers\n";
    doc += "                                      and manual peers, and the list of local addresses and ports\n";
    doc += "                                  1 - Like 0 but preceded by a peers listing (without address and version columns)\n";
    doc += "                                  2 - Like 1 but with an address column\n";
    doc += "                                  3 - Like 1 but with a version column\n";
    doc += "                                  4 - Like 1 but with both address and version columns\n";
    doc += "2. help (string \"help\", optional) Print this help documentation instead of the dashboard.\n\n";
    doc += "Result:\n\n";
    doc += tinyformat::format("* The peers listing in levels 1-%d displays all of the peers sorted by direction and minimum ping time:\n\n", L);
    doc += "  Column   Description\n";
    doc += "  ------   -----------\n";
    doc += "  <->      Direction\n";
    doc += "           \"in\"  - inbound connections are those initiated by the peer\n";
    doc += "           \"out\" - outbound connections are those initiated by us\n";
    doc += "  type     Type of peer connection\n";
    doc += "           \"full\"   - full relay, the default\n";
    doc += "           \"block\"  - block relay; like full relay but does not relay transactions or addresses\n";
    doc += "           \"manual\" - peer we manually added using RPC addnode or the -addnode/-connect config options\n";
    doc += "           \"feeler\" - short-lived connection for testing addresses\n";
    doc += "           \"addr\"   - address fetch; short-lived connection for requesting addresses\n";
    doc += "  net      Network the peer connected through (\"ipv4\", \"ipv6\", \"onion\", \"i2p\", or \"cjdns\")\n";
    doc += "  mping    Minimum observed ping time, in milliseconds (ms)\n";
    doc += "  ping     Last observed ping time, in milliseconds (ms)\n";
    doc += "  send     Time since last message sent to the peer, in seconds\n";
    doc += "  recv     Time since last message received from the peer, in seconds\n";
    doc += "  txn      Time since last novel transaction received from the peer and accepted into our mempool, in minutes\n";
    doc += "           \"*\" - the peer requested we not relay transactions to it (relaytxes is false)\n";
    doc += "  blk      Time since last novel block passing initial validity checks received from the peer, in minutes\n";
    doc += "  hb       High-bandwidth BIP152 compact block relay\n";
    doc += "           \".\" (to)   - we selected the peer as a high-bandwidth peer\n";
    doc += "           \"*\" (from) - the peer selected us as a high-bandwidth peer\n";
    doc += "  addrp    Total number of addresses processed, excluding those dropped due to rate limiting\n";
    doc += "           \".\" - we do not relay addresses to this peer (addr_relay_enabled is false)\n";
    doc += "  addrl    Total number of addresses dropped due to rate limiting\n";
    doc += "  age      Duration of connection to the peer, in minutes\n";
    doc += "  asmap    Mapped AS (Autonomous System) number in the BGP route to the peer, used for diversifying\n";
    doc += "           peer selection (only displayed if the -asmap config option is set)\n";
    doc += "  id       Peer index, in increasing order of peer connections since node startup\n";
    doc += "  address  IP address and port of the peer\n";
    doc += "  version  Peer version and subversion concatenated, e.g. \"70016/Korvane Raze:25.2.7/\"\n\n";
    doc += "* The peer counts table displays the number of peers for each reachable network as well as\n";
    doc += "  the number of block relay peers and manual peers.\n\n";
    doc += "* The local addresses table lists each local address broadcast by the node, the port, and the score.\n\n";
    doc += "Examples:\n\n";
    doc += "Peer counts table of reachable networks and list of local addresses\n";
    doc += "> rudezu-cli -netinfo\n\n";
    doc += "The same, preceded by a peers listing without address and version columns\n";
    doc += "> rudezu-cli -netinfo 1\n\n";
    doc += "Full dashboard\n";
    doc += tinyformat::format("> rudezu-cli -netinfo %d\n\n", L);
    doc += "Full live dashboard, adjust --interval or --no-title as needed (Linux)\n";
    doc += tinyformat::format("> watch --interval 1 --no-title rudezu-cli -netinfo %d\n\n", L);
    doc += "See this help\n> rudezu-cli -netinfo help\n";
    return doc;
}

int NetworkId(const std::string& name)
{
    for (size_t i = 0; i < NetinfoRequestHandler::NETWORKS.size(); ++i) {
        if (name == NetinfoRequestHandler::NETWORKS[i]) return int(i);
    }
    return -1;
}

std::string ChainSuffix()
{
    const std::string chain = g_args.GetChainName();
    if (chain == "test") return " testnet";
    if (chain == "signet") return " signet";
    if (chain == "regtest") return " regtest";
    return "";
}

} // namespace

NetinfoRequestHandler::NetinfoRequestHandler() : m_help_doc(BuildNetinfoHelp()), m_time_now(GetTimeSeconds()) {}

std::string NetinfoRequestHandler::PingTimeToString(double seconds) const
{
    if (seconds < 0) return "";
    const double milliseconds = std::round(1000 * seconds);
    if (milliseconds > 999999) return "-";
    // A whole number below 10^6 in the stream's default form (%g: six
    // significant digits, no decimal point to localize), without building a
    // stream for each of two pings per peer.
    char text[16];
    std::snprintf(text, sizeof(text), "%g", milliseconds);
    return text;
}

std::string NetinfoRequestHandler::ConnectionTypeForNetinfo(const std::string& conn_type) const
{
    if (conn_type == "outbound-full-relay") return "full";
    if (conn_type == "block-relay-only") return "block";
    if (conn_type == "manual" || conn_type == "feeler") return conn_type;
    if (conn_type == "addr-fetch") return "addr";
    return "";
}

UniValue NetinfoRequestHandler::BuildRequest(const std::string&, const std::vector<std::string>& args)
{
    if (!args.empty()) {
        uint8_t level = 0;
        if (!ParseDecimalUInt8(args.at(0), &level) || args.at(0).rfind("+-", 0) == 0) {
            throw std::runtime_error(tinyformat::format(
                "invalid -netinfo argument: %s\nFor more information, run: rudezu-cli -netinfo help", args.at(0)));
        }
        m_details_level = std::min(level, MAX_DETAIL_LEVEL);
    }
    UniValue batch(UniValue::VARR);
    batch.push_back(MakeJSONRPCRequestObject("getpeerinfo", NullUniValue, 0));
    batch.push_back(MakeJSONRPCRequestObject("getnetworkinfo", NullUniValue, 1));
    return batch;
}

UniValue NetinfoRequestHandler::ReadReply(const UniValue& reply)
{
    const std::vector<const UniValue*> batch = SplitViewBatch(reply, 2);
    const UniValue& peers = *batch[0];
    const UniValue& network_info = *batch[1];
    if (!peers["error"].isNull()) return peers;
    if (!network_info["error"].isNull()) return network_info;
    const UniValue& info = network_info["result"];
    if (info["version"].getInt<int>() < MIN_SERVER_VERSION) {
        throw std::runtime_error("-netinfo requires radudaz server to be running v0.21.0 and up");
    }

    const size_t ALL = NETWORKS.size();
    for (const UniValue& peer : peers["result"].getValues()) {
        const std::string& network = peer["network"].get_str();
        const int network_id = NetworkId(network);
        if (network_id < 0) continue;
        const bool is_outbound = !peer["inbound"].get_bool();
        const bool is_block_relay = !peer["relaytxes"].get_bool();
        const std::string conn_type = peer["connection_type"].get_str();
        ++m_counts[is_outbound][network_id];
        ++m_counts[is_outbound][ALL];
        ++m_counts[2][network_id];
        ++m_counts[2][ALL];
        if (conn_type == "block-relay-only") ++m_block_relay_peers_count;
        if (conn_type == "manual") ++m_manual_peers_count;
        if (!DetailsRequested()) continue;

        // Each member is looked up once: a key lookup scans the peer's
        // members, and a busy node lists a thousand peers.
        NetinfoPeer p;
        p.addr = peer["addr"].get_str();
        p.sub_version = peer["subver"].get_str();
        p.conn_type = conn_type;
        p.network = network;
        const int64_t conn_time = peer["conntime"].getInt<int64_t>();
        p.age = conn_time ? std::to_string((m_time_now - conn_time) / 60) : "";
        const UniValue& min_ping = peer["minping"];
        p.min_ping = min_ping.isNull() ? -1 : min_ping.get_real();
        const UniValue& ping = peer["pingtime"];
        p.ping = ping.isNull() ? -1 : ping.get_real();
        const UniValue& addr_processed = peer["addr_processed"];
        p.addr_processed = addr_processed.isNull() ? 0 : addr_processed.getInt<int64_t>();
        const UniValue& addr_rate_limited = peer["addr_rate_limited"];
        p.addr_rate_limited = addr_rate_limited.isNull() ? 0 : addr_rate_limited.getInt<int64_t>();
        p.last_blck = peer["last_block"].getInt<int64_t>();
        p.last_recv = peer["lastrecv"].getInt<int64_t>();
        p.last_send = peer["lastsend"].getInt<int64_t>();
        p.last_trxn = peer["last_transaction"].getInt<int64_t>();
        p.id = peer["id"].getInt<int>();
        const UniValue& mapped_as = peer["mapped_as"];
        p.mapped_as = mapped_as.isNull() ? 0 : mapped_as.getInt<int>();
        p.version = peer["version"].getInt<int>();
        const UniValue& addr_relay = peer["addr_relay_enabled"];
        p.is_addr_relay_enabled = addr_relay.isNull() ? false : addr_relay.get_bool();
        p.is_bip152_hb_from = peer["bip152_hb_from"].get_bool();
        p.is_bip152_hb_to = peer["bip152_hb_to"].get_bool();
        p.is_block_relay = is_block_relay;
        p.is_outbound = is_outbound;
        m_max_addr_length = std::max(p.addr.size() + 1, m_max_addr_length);
        m_max_addr_processed_length = std::max(std::to_string(p.addr_processed).size(), m_max_addr_processed_length);
        m_max_addr_rate_limited_length = std::max(std::to_string(p.addr_rate_limited).size(), m_max_addr_rate_limited_length);
        m_max_age_length = std::max(p.age.size(), m_max_age_length);
        m_max_id_length = std::max(std::to_string(p.id).size(), m_max_id_length);
        m_is_asmap_on |= (p.mapped_as != 0);
        m_peers.push_back(std::move(p));
    }

    std::string result = tinyformat::format("%s client %s%s - server %i%s\n\n", "Korvane Raze", FormatFullVersion(), ChainSuffix(),
                                            info["protocolversion"].getInt<int>(), info["subversion"].get_str());

    if (DetailsRequested() && !m_peers.empty()) {
        std::sort(m_peers.begin(), m_peers.end(), [](const NetinfoPeer& a, const NetinfoPeer& b) {
            return std::tie(a.is_outbound, a.min_ping) < std::tie(b.is_outbound, b.min_ping);
        });
        result += tinyformat::format("<->   type   net  mping   ping send recv  txn  blk  hb %*s%*s%*s ",
                                     m_max_addr_processed_length, "addrp", m_max_addr_rate_limited_length, "addrl",
                                     m_max_age_length, "age");
        if (m_is_asmap_on) result += " asmap ";
        result += tinyformat::format("%*s %-*s%s\n", m_max_id_length, "id", IsAddressSelected() ? m_max_addr_length : 0,
                                     IsAddressSelected() ? "address" : "", IsVersionSelected() ? "version" : "");
        // One stream for every line: a busy node lists a thousand peers.
        std::ostringstream listing;
        for (const NetinfoPeer& p : m_peers) {
            const std::string version = std::to_string(p.version) + p.sub_version;
            const std::string hb{p.is_bip152_hb_to ? '.' : ' ', p.is_bip152_hb_from ? '*' : ' '};
            tinyformat::format(listing,
                "%3s %6s %5s%7s%7s%5s%5s%5s%5s  %2s %*s%*s%*s%*i %*s %-*s%s\n",
                p.is_outbound ? "out" : "in",
                ConnectionTypeForNetinfo(p.conn_type),
                p.network,
                PingTimeToString(p.min_ping),
                PingTimeToString(p.ping),
                p.last_send ? std::to_string(m_time_now - p.last_send) : "",
                p.last_recv ? std::to_string(m_time_now - p.last_recv) : "",
                p.last_trxn ? std::to_string((m_time_now - p.last_trxn) / 60) : p.is_block_relay ? "*" : "",
                p.last_blck ? std::to_string((m_time_now - p.last_blck) / 60) : "",
                hb,
                m_max_addr_processed_length,
                p.addr_processed ? std::to_string(p.addr_processed) : p.is_addr_relay_enabled ? "" : ".",
                m_max_addr_rate_limited_length,
                p.addr_rate_limited ? std::to_string(p.addr_rate_limited) : "",
                m_max_age_length,
                p.age,
                m_is_asmap_on ? 7 : 0,
                m_is_asmap_on && p.mapped_as ? std::to_string(p.mapped_as) : "",
                m_max_id_length,
                p.id,
                IsAddressSelected() ? m_max_addr_length : 0,
                IsAddressSelected() ? p.addr : "",
                IsVersionSelected() && version != "0" ? version : "");
        }
        result += listing.str();
        result += tinyformat::format("                     ms     ms  sec  sec  min  min                %*s\n\n", m_max_age_length, "min");
    }

    result += "     ";
    std::vector<int> reachable;
    for (const UniValue& network : info["networks"].getValues()) {
        if (!network["reachable"].get_bool()) continue;
        const int id = NetworkId(network["name"].get_str());
        if (id < 0) continue;
        result += tinyformat::format("%8s", NETWORKS[id]);
        reachable.push_back(id);
    }
    result += "   total   block";
    if (m_manual_peers_count) result += "  manual";
    const std::array<const char*, 3> rows{"in", "out", "total"};
    for (size_t i = 0; i < rows.size(); ++i) {
        result += tinyformat::format("\n%-5s", rows[i]);
        for (int id : reachable) result += tinyformat::format("%8i", int(m_counts[i][id]));
        result += tinyformat::format("   %5i", int(m_counts[i][ALL]));
        if (i == 1) {
            result += tinyformat::format("   %5i", int(m_block_relay_peers_count));
            if (m_manual_peers_count) result += tinyformat::format("   %5i", int(m_manual_peers_count));
        }
    }

    result += "\n\nLocal addresses";
    const std::vector<UniValue>& local = info["localaddresses"].getValues();
    if (local.empty()) {
        result += ": n/a\n";
    } else {
        size_t width = 0;
        for (const UniValue& addr : local) width = std::max(addr["address"].get_str().size() + 1, width);
        for (const UniValue& addr : local) {
            result += tinyformat::format("\n%-*s    port %6i    score %6i", width, addr["address"].get_str(),
                                         addr["port"].getInt<int>(), addr["score"].getInt<int>());
        }
    }
    return MakeJSONRPCReplyObject(result, NullUniValue, 1);
}
