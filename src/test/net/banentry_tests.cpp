// Ban entries and the JSON form of the ban map.
#include <banentry.h>
#include <netbase.h>
#include <test/net/net_test_util.h>
#include <test/validation/log_mark.h>

#include <gtest/gtest.h>

namespace {
CNetSubnet Subnet(const std::string& text)
{
    CNetSubnet s;
    EXPECT_TRUE(ParseSubnet(text, s)) << text;
    return s;
}

UniValue Json(const std::string& text)
{
    UniValue v;
    EXPECT_TRUE(v.read(text)) << text;
    return v;
}

std::string ErrorOf(const UniValue& json, BanMap& bans)
{
    try {
        BanMapFromJson(json, bans);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}
} // namespace

TEST(BanEntryTest, RoundTrip)
{
    ScriptedResolver resolver;
    BanMap bans;
    bans[Subnet("10.0.0.0/8")] = BanEntry(1000, 2000);
    bans[Subnet("2001:4860::1")] = BanEntry(3000, 1); // inverted times are kept
    const UniValue arr = BanMapToJsonArray(bans);
    ASSERT_EQ(arr.size(), 2u);
    EXPECT_EQ(arr.write(), "[{\"version\":1,\"ban_created\":1000,\"banned_until\":2000,\"address\":\"10.0.0.0/8\"},"
                           "{\"version\":1,\"ban_created\":3000,\"banned_until\":1,\"address\":\"2001:4860::1/128\"}]");
    BanMap back;
    BanMapFromJson(arr, back);
    EXPECT_EQ(back, bans);
    EXPECT_EQ(BanEntry(5, 6).ToJson().write(), "{\"version\":1,\"ban_created\":5,\"banned_until\":6}");

    BanMap empty;
    EXPECT_EQ(BanMapToJsonArray(empty).write(), "[]");
    BanMapFromJson(Json("[]"), empty);
    EXPECT_TRUE(empty.empty());
    // The member values of an object are read too.
    BanMapFromJson(Json("{\"a\":{\"version\":1,\"ban_created\":1,\"banned_until\":2,\"address\":\"1.2.3.4\"}}"), empty);
    EXPECT_EQ(empty.size(), 1u);
}

TEST(BanEntryTest, BadItems)
{
    ScriptedResolver resolver;
    resolver.Answer("banned.example", {CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{1, 2, 3, 4})});
    const std::string good = "{\"version\":1,\"ban_created\":1,\"banned_until\":2,\"address\":\"1.2.3.4\"}";
    const std::string later = "{\"version\":1,\"ban_created\":7,\"banned_until\":8,\"address\":\"1.2.3.4/32\"}";
    const struct {
        const char* name;
        std::string json;
        const char* error;
        size_t kept;
        const char* logged;
    } cases[] = {
        {"version 2 dropped", "[{\"version\":2,\"address\":\"1.2.3.4\"}," + good + "]", "", 1,
         "Dropping entry with unknown version (2) from ban list"},
        {"string version", "[" + good + ",{\"version\":\"1\"}]", "JSON value is not an integer as expected", 1, nullptr},
        {"huge version", "[{\"version\":99999999999}]", "JSON integer out of range", 0, nullptr},
        {"fractional version", "[{\"version\":1.5}]", "JSON integer out of range", 0, nullptr},
        {"not an object", "[1]", "JSON value is not an integer as expected", 0, nullptr},
        {"no version", "[{}]", "JSON value is not an integer as expected", 0, nullptr},
        {"address not a string", "[{\"version\":1,\"address\":5}]", "JSON value is not a string as expected", 0, nullptr},
        {"bad subnet", "[{\"version\":1,\"address\":\"1.2.3.4/99\"}]", "", 0,
         "Dropping entry with unparseable address or subnet (1.2.3.4/99) from ban list"},
        {"name never resolved", "[{\"version\":1,\"address\":\"banned.example\"}]", "", 0,
         "Dropping entry with unparseable address or subnet (banned.example) from ban list"},
        {"missing time after earlier entries", "[" + good + ",{\"version\":1,\"address\":\"5.6.7.8\",\"banned_until\":1}]",
         "JSON value is not an integer as expected", 1, nullptr},
        {"huge time", "[{\"version\":1,\"address\":\"5.6.7.8\",\"ban_created\":1,\"banned_until\":1e400}]", "JSON integer out of range", 0, nullptr},
        {"later wins", "[" + good + "," + later + "]", "", 1, nullptr},
        {"not a container", "5", "JSON value is not an object or array as expected", 0, nullptr},
    };
    for (const auto& c : cases) {
        const LogMark mark;
        BanMap bans;
        EXPECT_EQ(ErrorOf(Json(c.json), bans), c.error) << c.name;
        EXPECT_EQ(bans.size(), c.kept) << c.name;
        if (c.logged) {
            EXPECT_TRUE(mark.Logged(c.logged)) << c.name << ": " << mark.Text();
        }
    }
    BanMap bans;
    BanMapFromJson(Json("[" + good + "," + later + "]"), bans);
    ASSERT_EQ(bans.size(), 1u);
    EXPECT_EQ(bans.begin()->second.create_time, 7);
    for (bool allowed : resolver.LookupFlags()) EXPECT_FALSE(allowed);
}

TEST(BanEntryTest, RandomJsonNeverCrashes)
{
    ScriptedResolver resolver;
    robustness::Rng rng(0xba2);
    const std::string pieces[] = {"{", "}", "[", "]", ",", ":", "\"version\"", "\"address\"", "\"ban_created\"", "\"banned_until\"",
                                  "1", "-1", "2", "\"1\"", "1e3", "99999999999999999999", "\"1.2.3.4/8\"", "\"::1\"", "null", "true"};
    for (int i = 0; i < 3000; ++i) {
        std::string text = "[{\"version\":1,\"ban_created\":1,\"banned_until\":2,\"address\":\"1.2.3.4\"}";
        const int n = int(rng.Below(12));
        for (int k = 0; k < n; ++k) text += pieces[rng.Below(std::size(pieces))];
        text += rng.Below(2) ? "]" : "";
        UniValue v;
        if (!v.read(text)) continue;
        BanMap bans;
        try {
            BanMapFromJson(v, bans);
        } catch (const std::runtime_error&) {
        }
        for (const auto& [subnet, entry] : bans) EXPECT_TRUE(subnet.IsValid());
    }
}
