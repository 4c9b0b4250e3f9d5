// The address manager commands over a real address manager: addresses
// added by hand (ports cut to 16 bits, unroutable and named hosts refused),
// the sample's count, network filter and ban filter, and random arguments.
#include <test/primitives/robustness.h>
#include <test/rpcnet/net_fixture.h>

#include <netbase.h>
#include <timedata.h>

#include <string>
#include <vector>

namespace {

using namespace rpcnet_test;

// Adds addresses with addpeeraddress and reads them back with getnodeaddresses, whose answer
// depends on the requested count, the network name and the ban state. SetUp fixes the clock, then
// starts the ban manager and the network that the commands work on. Within a test the address
// table keeps what earlier calls added, so the counts expected later follow from the order of the
// calls. The remaining tests feed both commands wrong types, huge text and random values.
class AddressCommands : public NetCommandsTest
{
protected:
    void SetUp() override
    {
        NetCommandsTest::SetUp();
        // The clock is fixed before the managers start; the exact comparison of the "time" field
        // below depends on it.
        SetMockTime(1'700'000'000);
        StartBanman();
        StartNetwork();
    }
};

TEST_F(AddressCommands, AddedAddressesAndTheirSample)
{
    EXPECT_EQ(CallOk("getnodeaddresses").write(), "[]");
    EXPECT_EQ(CallOk("addpeeraddress", Positional("1.2.3.4", 8333)).write(), "{\"success\":true}");
    // Adding a known address and port again is reported as success false, not as an RPC error.
    EXPECT_EQ(CallOk("addpeeraddress", Positional("1.2.3.4", 8333)).write(), "{\"success\":false}");

    // A count of 0 means no cap, so this asks for the whole table.
    const UniValue one = CallOk("getnodeaddresses", Positional(0));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].getKeys(), (std::vector<std::string>{"time", "services", "address", "port", "network"}));
    EXPECT_EQ(one[0]["time"].getInt<int64_t>(), GetAdjustedTime());
    EXPECT_EQ(one[0]["services"].getInt<int>(), 9);
    EXPECT_EQ(one[0]["address"].get_str(), "1.2.3.4");
    EXPECT_EQ(one[0]["port"].getInt<int>(), 8333);
    EXPECT_EQ(one[0]["network"].get_str(), "ipv4");

    // Only the low 16 bits of the port count.
    EXPECT_TRUE(CallOk("addpeeraddress", Positional("5.6.7.8", 74869))["success"].get_bool());
    EXPECT_TRUE(CallOk("addpeeraddress", Positional("[2a00:1450::1]", -1, true))["success"].get_bool());
    EXPECT_TRUE(CallOk("addpeeraddress", Positional("::ffff:9.9.9.9", 7042))["success"].get_bool());
    // These are all well-typed strings, so the command answers normally with success false instead
    // of raising an error.
    for (const std::string text : {"192.168.0.6", "127.0.0.1", "localhost", "example.org", "", "1.2.3.4:8333", "1.2.3.4.5"}) {
        EXPECT_EQ(CallOk("addpeeraddress", Positional(text, 8333)).write(), "{\"success\":false}") << text;
    }

    const UniValue all = CallOk("getnodeaddresses", Positional(0));
    ASSERT_EQ(all.size(), 4u);
    // The records are looked up by address, so the test does not depend on the order in which the
    // sample returns them.
    std::map<std::string, UniValue> by_address;
    for (const UniValue& rec : all.getValues()) by_address[rec["address"].get_str()] = rec;
    EXPECT_EQ(by_address.at("5.6.7.8")["port"].getInt<int>(), 9333);
    EXPECT_EQ(by_address.at("2a00:1450::1")["port"].getInt<int>(), 65535);
    EXPECT_EQ(by_address.at("2a00:1450::1")["network"].get_str(), "ipv6");
    EXPECT_EQ(by_address.at("9.9.9.9")["network"].get_str(), "ipv4");

    // The count caps the sample; the default is one.
    EXPECT_EQ(CallOk("getnodeaddresses").size(), 1u);
    EXPECT_EQ(CallOk("getnodeaddresses", Positional(2)).size(), 2u);
    // The network filter, in any case; an IPv4-mapped address counts as IPv4.
    EXPECT_EQ(CallOk("getnodeaddresses", Positional(0, "IPv4")).size(), 3u);
    EXPECT_EQ(CallOk("getnodeaddresses", Positional(0, "ipv6")).size(), 1u);
    // tor and cjdns are known names with no entries here, so they give an empty list, while an
    // unknown name is an error.
    EXPECT_EQ(CallOk("getnodeaddresses", Positional(0, "tor")).size(), 0u);
    EXPECT_EQ(CallOk("getnodeaddresses", Positional(0, "cjdns")).size(), 0u);

    // Banned and discouraged addresses are left out.
    CallOk("setban", Positional("1.2.3.4", "add"));
    CNetAddr discouraged;
    // With lookup off, only numeric text resolves and the test never asks a DNS server.
    ASSERT_TRUE(ResolveHost("5.6.7.8", discouraged, /*allow_lookup=*/false));
    // setban creates bans, so the discouraged state is set on the ban manager directly. Of three
    // IPv4 entries one is now banned and one discouraged, which leaves 9.9.9.9.
    Node().banman->Discourage(discouraged);
    const UniValue filtered = CallOk("getnodeaddresses", Positional(0, "ipv4"));
    ASSERT_EQ(filtered.size(), 1u);
    EXPECT_EQ(filtered[0]["address"].get_str(), "9.9.9.9");
}

TEST_F(AddressCommands, ArgumentErrors)
{
    struct Case {
        std::string method;
        UniValue params;
        int code;
        std::string message;
    };
    // 2147483648 is one above the largest 32-bit int and fails in the conversion, whereas -1
    // converts and fails the command's own range check. A port is also read as an int before it is
    // cut: 74869 passes above, 2^40 does not.
    const std::vector<Case> cases{
        {"getnodeaddresses", Positional(-1), -8, "Address count out of range"},
        {"getnodeaddresses", Positional(int64_t(2147483648)), -1, "JSON integer out of range"},
        {"getnodeaddresses", Positional("8"), -1, "JSON value is not an integer as expected"},
        {"getnodeaddresses", Positional(1, "nosuch"), -8, "Network not recognized: nosuch"},
        {"getnodeaddresses", Positional(1, "not_publicly_routable"), -8, "Network not recognized: not_publicly_routable"},
        {"getnodeaddresses", Positional(1, ""), -8, "Network not recognized: "},
        {"getnodeaddresses", Positional(1, 4), -1, "JSON value is not a string as expected"},
        {"addpeeraddress", Positional("1.2.3.4", int64_t(1) << 40), -1, "JSON integer out of range"},
        {"addpeeraddress", Positional(1234, 8333), -1, "JSON value is not a string as expected"},
    };
    for (const Case& c : cases) {
        const RpcOutcome out = Call(c.method, c.params);
        EXPECT_EQ(out.code(), c.code) << c.method << c.params.write();
        EXPECT_EQ(out.message(), c.message) << c.method << c.params.write();
    }
    // tried given as a number is not "true": nothing is refused for it.
    EXPECT_TRUE(CallOk("addpeeraddress", Positional("1.2.3.4", 8333, 1))["success"].get_bool());
}

TEST_F(AddressCommands, TenMegabyteAddressText)
{
    // Each command must give its ordinary answer for bad text whatever the length: success false,
    // -8 for the network name, -30 for the ban target.
    const std::string huge(10 * 1000 * 1000, '1');
    EXPECT_FALSE(CallOk("addpeeraddress", Positional(huge, 8333))["success"].get_bool());
    EXPECT_EQ(Call("getnodeaddresses", Positional(1, huge)).code(), -8);
    EXPECT_EQ(Call("setban", Positional(huge, "add")).code(), -30);
}

// Random arguments of both commands: each call answers cleanly.
TEST_F(AddressCommands, RandomArgumentsAnswerCleanly)
{
    const std::string alphabet = "0123456789abcdefIPVvtorncjds.:[]- ";
    // The fixed seed repeats the same sequence of calls on each run, so a failure can be
    // reproduced.
    robustness::Rng rng(0x61646472ULL);
    // Yields null, any 64-bit integer, an integer from -1000 to 68999, a boolean, or text of up to
    // 23 characters. The narrow range lands often on usable counts and ports, which the full range
    // would rarely hit.
    auto random_value = [&]() -> UniValue {
        switch (rng.Below(5)) {
        case 0: return UniValue();
        case 1: return int64_t(rng.Next());
        case 2: return int64_t(rng.Below(70000)) - 1000;
        case 3: return rng.Below(2) == 1;
        default: {
            std::string text;
            const size_t len = rng.Below(24);
            for (size_t j = 0; j < len; ++j) text += alphabet[rng.Below(alphabet.size())];
            return text;
        }
        }
    };
    for (int i = 0; i < 1500; ++i) {
        UniValue params(UniValue::VARR);
        // Zero to three arguments, so missing ones are tried as well as wrong ones.
        const size_t count = rng.Below(4);
        for (size_t k = 0; k < count; ++k) params.push_back(random_value());
        const std::string method = rng.Below(2) ? "getnodeaddresses" : "addpeeraddress";
        const RpcOutcome out = Call(method, params);
        // Success needs no check here; a refusal may carry only the type or usage code -1 or the
        // value code -8.
        if (!out.ok()) { EXPECT_TRUE(out.code() == -1 || out.code() == -8) << method << " " << out.code() << " " << out.message(); }
    }
}

} // namespace
