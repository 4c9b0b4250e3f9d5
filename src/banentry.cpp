/*
 * Converts ban entries to JSON objects and back. An entry does not know its subnet, so
 * BanMapToJsonArray adds the address to what ToJson returns, and BanMapFromJson reads it back as
 * the map key.
 */
#include <banentry.h>

#include <logging.h>
#include <netbase.h>

BanEntry::BanEntry(const UniValue& json)
    : version(json["version"].getInt<int>()), create_time(json["ban_created"].getInt<int64_t>()),
      ban_until(json["banned_until"].getInt<int64_t>())
{
}

UniValue BanEntry::ToJson() const
{
    UniValue json(UniValue::VOBJ);
    json.pushKV("version", version);
    json.pushKV("ban_created", create_time);
    json.pushKV("banned_until", ban_until);
    return json;
}

UniValue BanMapToJsonArray(const BanMap& bans)
{
    UniValue bans_json(UniValue::VARR);
    for (const auto& [subnet, entry] : bans) {
        UniValue j = entry.ToJson();
        j.pushKV("address", subnet.ToString());
        bans_json.push_back(std::move(j));
    }
    return bans_json;
}

void BanMapFromJson(const UniValue& bans_json, BanMap& bans)
{
    for (const auto& ban_entry_json : bans_json.getValues()) {
        // The version is checked before other fields are touched, so an item of another version
        // may have a different layout and is dropped rather than throwing; a version that is
        // missing or not an integer does throw.
        const int version{ban_entry_json["version"].getInt<int>()};
        if (version != BanEntry::CURRENT_VERSION) {
            LogPrintf("Dropping entry with unknown version (%s) from ban list\n", version);
            continue;
        }
        const auto& subnet_str = ban_entry_json["address"].get_str();
        CNetSubnet subnet;
        if (!ParseSubnet(subnet_str, subnet)) {
            LogPrintf("Dropping entry with unparseable address or subnet (%s) from ban list\n", subnet_str);
            continue;
        }
        bans.insert_or_assign(subnet, BanEntry{ban_entry_json});
    }
}
