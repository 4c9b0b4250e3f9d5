// Ban list commands: add or remove a banned address or subnet (dropping the
// connected peers a new ban covers), list the bans in force, clear them all.
// The list, its expiry and its file are the ban manager's.
#include <rpc/net.h>

#include <banman.h>
#include <net.h>
#include <netbase.h>
#include <rpc/net_util.h>
#include <rpc/server.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <univalue.h>
#include <util/time.h>

#include <limits>
#include <stdexcept>
#include <string>

namespace {

/** What a setban target names: a subnet ("/" anywhere) or one address. */
struct BanTarget {
    bool is_subnet{false};
    CNetSubnet subnet;
    CNetAddr addr;
};

/** -30 "Error: Invalid IP/Subnet" unless the text is a valid subnet or a
 *  numeric (or onion/I2P) address; names are never looked up. */
BanTarget ParseBanTarget(const std::string& text)
{
    BanTarget target;
    target.is_subnet = text.find('/') != std::string::npos;
    bool valid;
    if (target.is_subnet) {
        valid = ParseSubnet(text, target.subnet) && target.subnet.IsValid();
    } else {
        CNetAddr resolved;
        if (ResolveHost(text, resolved, /*allow_lookup=*/false)) target.addr = resolved;
        valid = target.addr.IsValid();
    }
    if (!valid) throw MakeRPCError(-30, "Error: Invalid IP/Subnet");
    return target;
}

/** a - b, held at the 64-bit limits: entries read back from the ban list
 *  file may carry any times. */
int64_t ClampedDifference(int64_t a, int64_t b)
{
    int64_t out;
    if (!__builtin_sub_overflow(a, b, &out)) return out;
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

} // namespace

RPCHelpMan setban()
{
    return RPCHelpMan{"setban",
        "\nAttempts to add or remove an IP/Subnet from the banned list.\n",
        {
            {"subnet", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The IP/Subnet (see getpeerinfo for nodes IP) with an optional netmask (default is /32 = single IP)"},
            {"command", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "'add' to add an IP/Subnet to the list, 'remove' to remove an IP/Subnet from the list"},
            {"bantime", RPCArg::Type::NUM, RPCArg::DefaultValue{0}, "time in seconds how long (or until when if [absolute] is set) the IP is banned (0 or empty means using the default time of 24h which can also be overwritten by the -bantime startup argument)"},
            {"absolute", RPCArg::Type::BOOL, RPCArg::DefaultValue{false}, "If set, the bantime must be an absolute timestamp expressed in UNIX epoch time"},
        },
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{FormatCliExample("setban", "\"192.168.0.6\" \"add\" 86400") +
                       FormatCliExample("setban", "\"192.168.0.0/24\" \"add\"") +
                       FormatCurlExample("setban", "\"192.168.0.6\", \"add\", 86400")},
        [](const RPCHelpMan& self, const JSONRPCRequest& request) -> UniValue {
            const UniValue& params = request.m_params;
            const std::string command = params[1].isNull() ? std::string() : params[1].get_str();
            if (command != "add" && command != "remove") throw std::runtime_error(self.ToString());
            const node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            BanMan& banman = BanmanOrThrow(node);
            const BanTarget target = ParseBanTarget(params[0].get_str());

            if (command == "add") {
                if (target.is_subnet ? banman.IsBanned(target.subnet) : banman.IsBanned(target.addr)) {
                    throw MakeRPCError(-23, "Error: IP/Subnet already banned");
                }
                const int64_t offset = params.size() > 2 && !params[2].isNull() ? params[2].getInt<int64_t>() : 0;
                const bool since_epoch = params.size() > 3 && params[3].isTrue();
                // The ban manager saturates now + offset, so an offset near
                // the 64-bit limit bans "forever" instead of overflowing.
                if (target.is_subnet) {
                    banman.BanSubnet(target.subnet, offset, since_epoch);
                    if (node.connman) node.connman->DisconnectNode(target.subnet);
                } else {
                    banman.BanAddress(target.addr, offset, since_epoch);
                    if (node.connman) node.connman->DisconnectNodeByAddress(target.addr);
                }
                return NullUniValue;
            }
            const bool removed = target.is_subnet ? banman.Unban(target.subnet) : banman.Unban(target.addr);
            if (!removed) throw MakeRPCError(-30, "Error: Unban failed. Requested address/subnet was not previously manually banned.");
            return NullUniValue;
        }};
}

RPCHelpMan listbanned()
{
    return RPCHelpMan{"listbanned",
        "\nList all manually banned IPs/Subnets.\n",
        {},
        RPCResult{RPCResult::Type::ARR, "", "",
            {
                {RPCResult::Type::OBJ, "", "",
                    {
                        {RPCResult::Type::STR, "address", "The IP/Subnet of the banned node"},
                        {RPCResult::Type::TIMESTAMP, "ban_created", "The UNIX epoch time the ban was created"},
                        {RPCResult::Type::TIMESTAMP, "banned_until", "The UNIX epoch time the ban expires"},
                        {RPCResult::Type::TIMESTAMP, "ban_duration", "The ban duration, in seconds"},
                        {RPCResult::Type::TIMESTAMP, "time_remaining", "The time remaining until the ban expires, in seconds"},
                    }},
            }},
        RPCExampleText{FormatCliExample("listbanned", "") + FormatCurlExample("listbanned", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            BanMap banned;
            BanmanOrThrow(node).GetBanned(banned);
            const int64_t now = GetTimeSeconds();
            UniValue list(UniValue::VARR);
            for (const auto& [subnet, entry] : banned) {
                UniValue rec(UniValue::VOBJ);
                rec.pushKV("address", subnet.ToString());
                rec.pushKV("ban_created", entry.create_time);
                rec.pushKV("banned_until", entry.ban_until);
                rec.pushKV("ban_duration", ClampedDifference(entry.ban_until, entry.create_time));
                rec.pushKV("time_remaining", ClampedDifference(entry.ban_until, now));
                list.push_back(rec);
            }
            return list;
        }};
}

RPCHelpMan clearbanned()
{
    return RPCHelpMan{"clearbanned",
        "\nClear all banned IPs.\n",
        {},
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{FormatCliExample("clearbanned", "") + FormatCurlExample("clearbanned", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            BanmanOrThrow(node).ClearBanned();
            return NullUniValue;
        }};
}
