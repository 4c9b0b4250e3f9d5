// -addrinfo (known addresses per network) and -generate (blocks paid to a
// new wallet address).
#include <cli_views.h>

#include <rpc/client.h>
#include <rpc/request.h>

#include <array>
#include <stdexcept>

namespace {
constexpr std::array<const char*, 5> ADDR_NETWORKS{"ipv4", "ipv6", "onion", "i2p", "cjdns"};
} // namespace

UniValue AddrinfoRequestHandler::BuildRequest(const std::string&, const std::vector<std::string>& args)
{
    if (!args.empty()) throw std::runtime_error("-addrinfo takes no arguments");
    return MakeJSONRPCRequestObject("getnodeaddresses", ConvertParamsByPosition("getnodeaddresses", {"0"}), 1);
}

UniValue AddrinfoRequestHandler::ReadReply(const UniValue& reply)
{
    if (!reply["error"].isNull()) return reply;
    const std::vector<UniValue>& nodes = reply["result"].get_array().getValues();
    if (!nodes.empty() && nodes.front()["network"].isNull()) {
        throw std::runtime_error("-addrinfo requires radudaz server to be running v22.0 and up");
    }
    std::array<uint64_t, ADDR_NETWORKS.size()> counts{};
    for (const UniValue& node : nodes) {
        const std::string& network = node["network"].get_str();
        for (size_t i = 0; i < ADDR_NETWORKS.size(); ++i) {
            if (network == ADDR_NETWORKS[i]) ++counts[i];
        }
    }
    UniValue known(UniValue::VOBJ);
    uint64_t total = 0;
    for (size_t i = 0; i < ADDR_NETWORKS.size(); ++i) {
        known.pushKV(ADDR_NETWORKS[i], counts[i]);
        total += counts[i];
    }
    known.pushKV("total", total);
    UniValue result(UniValue::VOBJ);
    result.pushKV("addresses_known", std::move(known));
    return MakeJSONRPCReplyObject(result, NullUniValue, 1);
}

UniValue GenerateToAddressRequestHandler::BuildRequest(const std::string&, const std::vector<std::string>& args)
{
    m_address = args.at(1);
    return MakeJSONRPCRequestObject("generatetoaddress", ConvertParamsByPosition("generatetoaddress", args), 1);
}

UniValue GenerateToAddressRequestHandler::ReadReply(const UniValue& reply)
{
    const UniValue& object = reply.get_obj();
    // A failed generatetoaddress is reported as the failure it is: its error
    // reply is passed on, never printed as an address with no blocks and a
    // success exit code.
    if (!object["error"].isNull()) return object;
    UniValue result(UniValue::VOBJ);
    result.pushKV("address", m_address);
    result.pushKV("blocks", object["result"]);
    return MakeJSONRPCReplyObject(result, NullUniValue, 1);
}
