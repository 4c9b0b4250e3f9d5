// Address manager commands: a random sample of the known peer addresses,
// and one address added by hand (for tests).
#include <rpc/net.h>

#include <addrman.h>
#include <banman.h>
#include <net.h>
#include <netbase.h>
#include <rpc/net_util.h>
#include <rpc/server.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <timedata.h>
#include <univalue.h>
#include <util/string.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

/** The address manager's sample without the addresses the ban manager bans
 *  or discourages: what the connection manager would hand a peer. */
std::vector<CAddress> KnownAddressSample(const node::NodeContext& node, size_t max_count, std::optional<NetworkKind> network)
{
    AddrMan& addrman = AddrmanOrThrow(node);
    if (node.connman) return node.connman->GetAddressSample(max_count, /*max_pct=*/0, network);
    std::vector<CAddress> sample = addrman.GetAddr(max_count, /*max_pct=*/0, network);
    if (node.banman) {
        const BanMan& banman = *node.banman;
        std::erase_if(sample, [&](const CAddress& addr) { return banman.IsDiscouraged(addr) || banman.IsBanned(addr); });
    }
    return sample;
}

} // namespace

RPCHelpMan getnodeaddresses()
{
    const std::string networks = Join(ListNetworkNames(), ", ");
    return RPCHelpMan{"getnodeaddresses",
        "Return known addresses, after filtering for quality and recency.\n"
        "These can potentially be used to find new peers in the network.\n"
        "The total number of addresses known to the node may be higher.",
        {
            {"count", RPCArg::Type::NUM, RPCArg::DefaultValue{1}, "The maximum number of addresses to return. Specify 0 to return all known addresses."},
            {"network", RPCArg::Type::STR, RPCArg::DefaultText{"all networks"}, "Return only addresses of the specified network. Can be one of: " + networks + "."},
        },
        RPCResult{RPCResult::Type::ARR, "", "",
            {
                {RPCResult::Type::OBJ, "", "",
                    {
                        {RPCResult::Type::TIMESTAMP, "time", "The UNIX epoch time when the node was last seen"},
                        {RPCResult::Type::NUM, "services", "The services offered by the node"},
                        {RPCResult::Type::STR, "address", "The address of the node"},
                        {RPCResult::Type::NUM, "port", "The port number of the node"},
                        {RPCResult::Type::STR, "network", "The network (" + networks + ") the node connected through"},
                    }},
            }},
        RPCExampleText{FormatCliExample("getnodeaddresses", "8") + FormatCliExample("getnodeaddresses", "4 \"i2p\"") +
                       FormatCliExample("-named getnodeaddresses", "network=onion count=12") +
                       FormatCurlExample("getnodeaddresses", "8") + FormatCurlExample("getnodeaddresses", "4, \"i2p\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            ConnmanOrThrow(node);
            const UniValue& params = request.m_params;
            const int count = params.size() > 0 && !params[0].isNull() ? params[0].getInt<int>() : 1;
            if (count < 0) throw MakeRPCError(-8, "Address count out of range");
            std::optional<NetworkKind> network;
            if (params.size() > 1 && !params[1].isNull()) {
                const std::string& name = params[1].get_str();
                network = ParseNetwork(name);
                if (*network == NETWORK_UNROUTABLE) throw MakeRPCError(-8, "Network not recognized: " + name);
            }
            UniValue list(UniValue::VARR);
            for (const CAddress& addr : KnownAddressSample(node, size_t(count), network)) {
                UniValue rec(UniValue::VOBJ);
                rec.pushKV("time", int64_t(int32_t(addr.m_time)));
                rec.pushKV("services", uint64_t(addr.m_services));
                rec.pushKV("address", addr.FormatAddr());
                rec.pushKV("port", addr.GetPort());
                rec.pushKV("network", NetworkToName(addr.GetRoutingNetwork()));
                list.push_back(rec);
            }
            return list;
        }};
}

RPCHelpMan addpeeraddress()
{
    return RPCHelpMan{"addpeeraddress",
        "\nAdd the address of a potential peer to the address manager. This RPC is for testing only.\n",
        {
            {"address", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The IP address of the peer"},
            {"port", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "The port of the peer"},
            {"tried", RPCArg::Type::BOOL, RPCArg::DefaultValue{false}, "If true, attempt to add the peer to the tried addresses table"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
            {
                {RPCResult::Type::BOOL, "success", "whether the peer address was successfully added to the address manager"},
            }},
        RPCExampleText{FormatCliExample("addpeeraddress", "\"1.2.3.4\" 8333 true") +
                       FormatCurlExample("addpeeraddress", "\"1.2.3.4\", 8333, true")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            AddrMan& addrman = AddrmanOrThrow(node);
            const UniValue& params = request.m_params;
            const std::string& text = params[0].get_str();
            // Only the low 16 bits name the port (8333 + 65536 is 8333).
            const uint16_t port = uint16_t(params[1].getInt<int32_t>());
            const bool tried = params.size() > 2 && params[2].isTrue();
            bool success = false;
            CNetAddr resolved;
            if (ResolveHost(text, resolved, /*allow_lookup=*/false)) {
                const CService service(resolved, port);
                CAddress address(service, NODE_NETWORK | NODE_WITNESS, uint32_t(GetAdjustedTime()));
                success = addrman.Add({address}, resolved, /*time_penalty=*/0);
                if (success && tried) addrman.Good(service, GetAdjustedTime());
            }
            UniValue out(UniValue::VOBJ);
            out.pushKV("success", success);
            return out;
        }};
}
