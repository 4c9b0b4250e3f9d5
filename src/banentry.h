// Ban entries and their JSON form. A ban covers a subnet until a moment in
// time; BanMap holds one entry per subnet, ordered by subnet. The ban
// manager creates, sweeps and stores them; these functions only convert.
// Times are taken as they are (expired, future or inverted): the ban
// manager decides what they mean.
#ifndef KORVANE_BANENTRY_H
#define KORVANE_BANENTRY_H

#include <netaddress.h>
#include <univalue.h>

#include <cstdint>
#include <map>

class BanEntry
{
public:
    static constexpr int CURRENT_VERSION{1};
    int version{CURRENT_VERSION};
    int64_t create_time{0};
    int64_t ban_until{0};

    BanEntry() = default;
    BanEntry(int64_t create_time_in, int64_t ban_until_in) : create_time(create_time_in), ban_until(ban_until_in) {}
    /** Reads "version", "ban_created" and "banned_until"; throws the JSON
     *  library's error for a missing or non-integer field. */
    explicit BanEntry(const UniValue& json);

    /** {"version", "ban_created", "banned_until"} in that order. */
    UniValue ToJson() const;

    friend bool operator==(const BanEntry& a, const BanEntry& b)
    {
        return a.version == b.version && a.create_time == b.create_time && a.ban_until == b.ban_until;
    }
};

using BanMap = std::map<CNetSubnet, BanEntry>;

/** The entries in map order, each with its "address" (the subnet's text). */
UniValue BanMapToJsonArray(const BanMap& bans);

/** Reads the items of an array (or member values of an object) into bans: a
 *  later item for an equal subnet wins. An item of another version or with
 *  an unparseable address is dropped with a log line; any other malformed
 *  item throws the JSON library's error, keeping the entries read before
 *  it. Addresses are never looked up. */
void BanMapFromJson(const UniValue& bans_json, BanMap& bans);

#endif // KORVANE_BANENTRY_H
