// The ban list commands over a real ban manager (its file in the temporary
// data directory) and, where a ban must drop peers, a real connection
// manager on 127.0.0.1: targets and their errors, ban times (relative,
// absolute, default, saturated near the 64-bit limit), the already-banned
// and unban rules, persistence, and random targets.
#include <test/primitives/robustness.h>
#include <test/rpcnet/net_fixture.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using namespace rpcnet_test;

// Exercises setban, listbanned and clearbanned with the clock held at a known second, so that ban
// times can be compared exactly. setban changes the ban manager started in SetUp, and listbanned
// reads the entries back with their start, end and remaining time. Entries carry over from step to
// step within a test, so later expectations depend on the earlier calls. One test also starts a
// connection manager to see peers dropped, then rebuilds the ban manager to see the list reloaded;
// the others work on the list alone.
constexpr int64_t NOW = 1'700'000'000;

class BanCommands : public NetCommandsTest
{
protected:
    void SetUp() override
    {
        NetCommandsTest::SetUp();
        // With a real clock, ban_created and the sums built on NOW would drift while the test
        // runs.
        SetMockTime(NOW);
        StartBanman();
    }
};

TEST_F(BanCommands, AddListRemove)
{
    EXPECT_EQ(CallOk("listbanned").write(), "[]");
    EXPECT_TRUE(CallOk("setban", Positional("127.0.0.2", "add")).isNull());
    const UniValue list = CallOk("listbanned");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].getKeys(), (std::vector<std::string>{"address", "ban_created", "banned_until", "ban_duration", "time_remaining"}));
    // A single IPv4 address is stored as a subnet and listed with /32.
    EXPECT_EQ(list[0]["address"].get_str(), "127.0.0.2/32");
    EXPECT_EQ(list[0]["ban_created"].getInt<int64_t>(), NOW);
    // Without a bantime the ban lasts 86400 seconds, one day.
    EXPECT_EQ(list[0]["banned_until"].getInt<int64_t>(), NOW + 86400);
    EXPECT_EQ(list[0]["ban_duration"].getInt<int64_t>(), 86400);
    EXPECT_EQ(list[0]["time_remaining"].getInt<int64_t>(), 86400);

    // A repeated add is refused; it does not extend the ban that is already there.
    const RpcOutcome again = Call("setban", Positional("127.0.0.2", "add"));
    EXPECT_EQ(again.code(), -23);
    EXPECT_EQ(again.message(), "Error: IP/Subnet already banned");

    EXPECT_TRUE(CallOk("setban", Positional("127.0.0.2", "remove")).isNull());
    EXPECT_EQ(CallOk("listbanned").write(), "[]");
    const RpcOutcome not_banned = Call("setban", Positional("127.0.0.2", "remove"));
    EXPECT_EQ(not_banned.code(), -30);
    EXPECT_EQ(not_banned.message(), "Error: Unban failed. Requested address/subnet was not previously manually banned.");
}

TEST_F(BanCommands, BanTimes)
{
    struct Case {
        std::string target;
        UniValue params; // bantime, absolute
        int64_t until;
    };
    const std::vector<Case> cases{
        {"10.0.0.1", Positional(0), NOW + 86400},
        {"10.0.0.2", Positional(-5), NOW + 86400},
        {"10.0.0.3", Positional(3600), NOW + 3600},
        {"10.0.0.4", Positional(NOW + 500, true), NOW + 500},
        {"10.0.0.5", Positional(0, true), NOW + 86400},
        {"10.0.0.6", Positional(NOW + 500, 1), NOW + NOW + 500}, // a number is not "true"
        {"10.0.0.7", Positional(UniValue(), true), NOW + 86400},
        // now + offset saturates at the 64-bit limit instead of wrapping.
        {"10.0.0.8", Positional(std::numeric_limits<int64_t>::max()), std::numeric_limits<int64_t>::max()},
        {"10.0.0.9", Positional(std::numeric_limits<int64_t>::max() - 10), std::numeric_limits<int64_t>::max()},
    };
    for (const Case& c : cases) {
        UniValue params = Positional(c.target, "add");
        for (const UniValue& p : c.params.getValues()) params.push_back(p);
        ASSERT_TRUE(CallOk("setban", params).isNull()) << c.target;
    }
    const UniValue list = CallOk("listbanned");
    ASSERT_EQ(list.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(list[i]["address"].get_str(), cases[i].target + "/32");
        EXPECT_EQ(list[i]["banned_until"].getInt<int64_t>(), cases[i].until) << cases[i].target;
        // The duration is end minus start, so for a saturated end it is the 64-bit maximum less
        // NOW, which does not overflow.
        EXPECT_EQ(list[i]["ban_duration"].getInt<int64_t>(), cases[i].until - NOW) << cases[i].target;
        EXPECT_EQ(list[i]["time_remaining"].getInt<int64_t>(), cases[i].until - NOW) << cases[i].target;
    }

    // An absolute time in the past is accepted but never listed.
    EXPECT_TRUE(CallOk("setban", Positional("10.0.1.1", "add", NOW - 1, true)).isNull());
    EXPECT_EQ(CallOk("listbanned").size(), cases.size());

    // A ban whose end is now is still listed, with nothing remaining.
    SetMockTime(NOW + 3600);
    const UniValue later = CallOk("listbanned");
    EXPECT_EQ(later[2]["address"].get_str(), "10.0.0.3/32");
    EXPECT_EQ(later[2]["time_remaining"].getInt<int64_t>(), 0);

    EXPECT_TRUE(CallOk("clearbanned").isNull());
    EXPECT_EQ(CallOk("listbanned").write(), "[]");
}

TEST_F(BanCommands, SubnetsAndAddresses)
{
    EXPECT_TRUE(CallOk("setban", Positional("192.168.0.6/24", "add")).isNull());
    EXPECT_EQ(CallOk("listbanned")[0]["address"].get_str(), "192.168.0.0/24");
    // An address inside a banned subnet is banned already; a narrower
    // subnet is an entry of its own.
    EXPECT_EQ(Call("setban", Positional("192.168.0.6", "add")).code(), -23);
    EXPECT_EQ(Call("setban", Positional("192.168.0.0/255.255.255.0", "add")).code(), -23);
    EXPECT_TRUE(CallOk("setban", Positional("192.168.0.0/25", "add")).isNull());
    // Removal needs the exact subnet.
    EXPECT_EQ(Call("setban", Positional("192.168.0.6", "remove")).code(), -30);
    EXPECT_TRUE(CallOk("setban", Positional("192.168.0.0/24", "remove")).isNull());
    EXPECT_TRUE(CallOk("setban", Positional("[::1]", "add")).isNull());
    EXPECT_TRUE(CallOk("setban", Positional("2001:db8::/32", "add")).isNull());
    std::vector<std::string> addresses;
    const UniValue list = CallOk("listbanned");
    for (const UniValue& entry : list.getValues()) addresses.push_back(entry["address"].get_str());
    // Removing the /24 left the /25 inside it alone. A single IPv6 address is listed as /128,
    // without the brackets it was given in.
    EXPECT_EQ(addresses, (std::vector<std::string>{"192.168.0.0/25", "::1/128", "2001:db8::/32"}));
}

TEST_F(BanCommands, InvalidTargetsAndCommands)
{
    const std::vector<std::string> invalid{"127.0.0.2:7042", "localhost", "example.org", "0.0.0.0", "::", "192.168.0.0/33",
                                           "192.168.0.0/255.0.255.0", std::string("127.0.0.2\0x", 11), std::string(10000, '1'),
                                           "", "/", "1.2.3.4/", "1.2.3.4/-1", "1.2.3.4/ 8"};
    for (const std::string& target : invalid) {
        for (const std::string command : {"add", "remove"}) {
            const RpcOutcome out = Call("setban", Positional(target, command));
            EXPECT_EQ(out.code(), -30) << target.substr(0, 40) << " " << command;
            EXPECT_EQ(out.message(), "Error: Invalid IP/Subnet") << target.substr(0, 40);
        }
    }
    // An unknown command word is answered with the full help text as the error message. The match
    // is case-sensitive, so "ADD" is unknown.
    const std::string help = setban().ToString();
    for (const std::string command : {"ADD", "Remove", "", "ban"}) {
        const RpcOutcome out = Call("setban", Positional("127.0.0.2", command));
        EXPECT_EQ(out.code(), -1) << command;
        EXPECT_EQ(out.message(), help) << command;
    }
    EXPECT_EQ(Call("setban", Positional("127.0.0.2", "add", "soon")).code(), -1);
    EXPECT_EQ(Call("setban", Positional(7, "add")).message(), "JSON value is not a string as expected");
    EXPECT_EQ(CallOk("listbanned").write(), "[]"); // nothing was changed on the way
}

TEST_F(BanCommands, BanDropsCoveredPeersAndSurvivesARestart)
{
    StartNetwork();
    ASSERT_GE(ConnectPeer(), 0);
    EXPECT_TRUE(CallOk("setban", Positional("127.0.0.1", "add")).isNull());
    // The test polls because the peer may still be counted when setban returns.
    EXPECT_TRUE(WaitUntil([&] { return CallOk("getconnectioncount").getInt<int>() == 0; })) << "the banned peer stays connected";

    // A subnet ban drops the peers inside it too.
    EXPECT_TRUE(CallOk("setban", Positional("127.0.0.1", "remove")).isNull());
    ASSERT_GE(ConnectPeer(), 0);
    EXPECT_TRUE(CallOk("setban", Positional("127.0.0.0/8", "add", 3600)).isNull());
    EXPECT_TRUE(WaitUntil([&] { return CallOk("getconnectioncount").getInt<int>() == 0; })) << "the peer in the banned subnet stays connected";

    // Both managers are destroyed, the connection manager first. The new ban manager therefore has
    // only the saved file to take its list from.
    Node().connman.reset();
    Node().banman.reset();
    StartBanman();
    const UniValue list = CallOk("listbanned");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["address"].get_str(), "127.0.0.0/8");
    EXPECT_EQ(list[0]["banned_until"].getInt<int64_t>(), NOW + 3600);
}

// SetUp starts no network, so setban has no peers to drop here and must still record the entry.
TEST_F(BanCommands, WithoutAConnectionManagerTheBanIsStored)
{
    EXPECT_TRUE(CallOk("setban", Positional("127.0.0.1", "add")).isNull());
    EXPECT_EQ(CallOk("listbanned").size(), 1u);
}

// Random texts as ban targets, and random ban times: every call answers
// with null or an error object, never with a fault.
TEST_F(BanCommands, RandomTargetsAnswerCleanly)
{
    const std::string alphabet = "0123456789abcdefABCDEF.:/[]% \x00-xyz.onion.i2p";
    robustness::Rng rng(0x7365746261ULL);
    for (int i = 0; i < 2000; ++i) {
        std::string text;
        const size_t len = rng.Below(48);
        for (size_t j = 0; j < len; ++j) text += alphabet[rng.Below(alphabet.size())];
        UniValue params = Positional(text, rng.Below(2) ? "add" : "remove");
        // Half of the calls carry no bantime; of the rest, half also carry the absolute flag.
        if (rng.Below(2)) {
            // The full 64-bit range includes negative times and offsets large enough to reach the
            // saturation limit.
            params.push_back(int64_t(rng.Next()));
            if (rng.Below(2)) params.push_back(rng.Below(2) == 1);
        }
        const RpcOutcome out = Call("setban", params);
        if (!out.ok()) {
            // Command words and argument types are valid here, so only a bad or unbanned target
            // (-30) or a duplicate (-23) may be reported; a -1 would fail the test.
            EXPECT_TRUE(out.code() == -30 || out.code() == -23) << out.code() << " " << out.message();
        }
    }
    const UniValue list = CallOk("listbanned");
    for (const UniValue& entry : list.getValues()) {
        // A sum that wrapped around would put the end before the start. Absolute times already
        // past do not break this, because they are not listed.
        EXPECT_LE(entry["ban_created"].getInt<int64_t>(), entry["banned_until"].getInt<int64_t>());
    }
}

} // namespace
