// The ban manager and its file: the exact bytes, ban times and their edges,
// where the change signal is raised, failed writes retried, bad files kept
// as a backup, and discouragement that a restart forgets.
#include <banman.h>
#include <netbase.h>
#include <test/addrman/addrman_fixture.h>
#include <util/strencodings.h>
#include <util/ui_signals.h>

#include <gtest/gtest.h>

#include <limits>
#include <mutex>
#include <thread>

using namespace addrman_test;

namespace {

// Exercises a ban manager against a real file in the fixture's directory and checks its memory,
// its JSON file, its log lines and its change signal against each other. The fixture builds
// managers over one fixed path, so destroying one and making another acts as a restart that loads
// what the first left behind. A handler connected to the global signal counts changes and
// snapshots the file as each is raised, which lets the tests see whether the write came before or
// after. Expected times are START_TIME plus seconds, and the clock moves only where a test sets
// it.
CNetSubnet Subnet(const std::string& text)
{
    CNetSubnet s;
    EXPECT_TRUE(ParseSubnet(text, s)) << text;
    return s;
}

// Takes the address as 32 hex digits, two for each of the 16 bytes, with no colons or shortening.
CNetAddr V6(const std::string& hex) { return CNetAddr(NETWORK_IPV6, ParseHexBytes(hex.c_str())); }

// Holds the paths, the manager factory and the signal record that the tests share. The manager
// itself stays local to each test, so a test decides when it is destroyed and reloaded.
class BanManTest : public AddrManTest
{
protected:
    void SetUp() override
    {
        AddrManTest::SetUp();
        // Raised from every thread that changes the bans.
        m_conn = g_ui_signals.ConnectBannedListChanged([this] {
            std::lock_guard lock(m_signal_mutex);
            ++m_signals;
            // Reading the file inside the handler records what was on disk at the moment of the
            // signal, which a read after the call could not show.
            m_file_at_signal.push_back(ReadText(Json()));
        });
    }
    void TearDown() override
    {
        // The handler captures this while the signal is global, so it has to be disconnected
        // before the fixture goes away; a later signal would otherwise run on a dead object.
        m_conn.disconnect();
        AddrManTest::TearDown();
    }
    // The path has no extension: the manager works out banlist.json from it, and the tests below
    // also expect banlist.json.bak, banlist.json.tmp and banlist.dat beside it.
    fs::path Base() const { return m_net_dir / "banlist"; }
    fs::path Json() const { return m_net_dir / "banlist.json"; }
    // Loading happens in the constructor, so a test that needs certain file contents must write
    // them before calling this.
    std::unique_ptr<BanMan> Make(int64_t bantime = DEFAULT_MISBEHAVING_BANTIME) { return std::make_unique<BanMan>(Base(), true, bantime); }

    // Guards the counter and the snapshots, because the handler runs on whichever thread changed
    // the bans.
    std::mutex m_signal_mutex;
    int m_signals{0};
    std::vector<std::string> m_file_at_signal;
    boost::signals2::connection m_conn;
};

// The exact text written for no bans; the brackets stay on separate lines even with nothing
// between them.
const char* const EMPTY_LIST = "{\n    \"banned_nets\": [\n    ]\n}\n";

} // namespace

TEST_F(BanManTest, FileBytes)
{
    auto bm = Make();
    EXPECT_EQ(ReadText(Json()), EMPTY_LIST) << "a fresh directory gets an empty list at once";
    bm->BanSubnet(Subnet("10.0.0.0/8"), 3600);
    // A duration of 0 selects the default ban time, here 86400 seconds, so the expiry below is
    // 1700000000 + 86400 = 1700086400. A single IPv6 address is stored as a /128 subnet.
    bm->BanAddress(V6("2a000000000000000000000000000001"), 0);
    EXPECT_EQ(ReadText(Json()),
              "{\n"
              "    \"banned_nets\": [\n"
              "        {\n"
              "            \"version\": 1,\n"
              "            \"ban_created\": 1700000000,\n"
              "            \"banned_until\": 1700003600,\n"
              "            \"address\": \"10.0.0.0/8\"\n"
              "        },\n"
              "        {\n"
              "            \"version\": 1,\n"
              "            \"ban_created\": 1700000000,\n"
              "            \"banned_until\": 1700086400,\n"
              "            \"address\": \"2a00::1/128\"\n"
              "        }\n"
              "    ]\n"
              "}\n");
    // And it loads back as written.
    bm.reset();
    auto again = Make();
    BanMap bans;
    again->GetBanned(bans);
    ASSERT_EQ(bans.size(), 2u);
    EXPECT_EQ(bans.at(Subnet("10.0.0.0/8")).ban_until, START_TIME + 3600);
}

// Runs each way of giving a ban time through a fresh manager whose default is 1234 seconds, then
// reads back the stored expiry. Zero and negative values fall back to the default, and sums that
// would pass the largest int64_t stop there instead of wrapping.
TEST_F(BanManTest, BanTimes)
{
    constexpr int64_t MAX = std::numeric_limits<int64_t>::max();
    struct Case {
        const char* name;
        int64_t offset;
        // When true, offset is itself the expiry in seconds since the epoch; when false, it is
        // added to the current time.
        bool since_epoch;
        int64_t until;
    };
    const Case cases[] = {
        {"zero: the default time", 0, false, START_TIME + 1234},
        {"negative: the default time", -50, false, START_TIME + 1234},
        {"zero since the epoch: still the default", 0, true, START_TIME + 1234},
        {"an offset", 600, false, START_TIME + 600},
        {"an absolute time", START_TIME + 99, true, START_TIME + 99},
        {"an offset near 2^63 saturates", MAX - 10, false, MAX},
        {"the largest offset saturates", MAX, false, MAX},
    };
    for (const auto& c : cases) {
        std::error_code ec;
        // Each case needs an empty list, since a shorter ban does not replace a longer one. With
        // the 1234 second ban left over, the 600 second case would still read START_TIME + 1234.
        fs::remove(Json(), ec);
        auto bm = Make(1234);
        bm->BanAddress(V4(1, 2, 3, 4), c.offset, c.since_epoch);
        BanMap bans;
        bm->GetBanned(bans);
        ASSERT_EQ(bans.size(), 1u) << c.name;
        EXPECT_EQ(bans.begin()->second.ban_until, c.until) << c.name;
        EXPECT_EQ(bans.begin()->second.create_time, START_TIME) << c.name;
        EXPECT_TRUE(bm->IsBanned(V4(1, 2, 3, 4))) << c.name;
    }
    // A huge default ban time saturates too.
    std::error_code ec;
    fs::remove(Json(), ec);
    auto bm = Make(MAX);
    bm->BanAddress(V4(1, 2, 3, 4));
    BanMap bans;
    bm->GetBanned(bans);
    EXPECT_EQ(bans.begin()->second.ban_until, MAX);
}

// A ban of 100 seconds holds at +99 and is over at +100, yet the entry is removed only once the
// clock is past the expiry, at +101. A lookup and the sweep therefore disagree for exactly one
// second.
TEST_F(BanManTest, ExpiryEdges)
{
    auto bm = Make();
    bm->BanAddress(V4(1, 2, 3, 4), 100);
    SetMockTime(START_TIME + 99);
    EXPECT_TRUE(bm->IsBanned(V4(1, 2, 3, 4)));
    EXPECT_TRUE(bm->IsBanned(CNetSubnet(V4(1, 2, 3, 4))));
    SetMockTime(START_TIME + 100);
    EXPECT_FALSE(bm->IsBanned(V4(1, 2, 3, 4))) << "not banned at the expiry itself";
    EXPECT_FALSE(bm->IsBanned(CNetSubnet(V4(1, 2, 3, 4))));
    BanMap bans;
    bm->GetBanned(bans);
    EXPECT_EQ(bans.size(), 1u) << "the sweep keeps it until a later second";
    SetMockTime(START_TIME + 101);
    LogMark mark;
    // The map still holds the entry from the previous call, so finding it empty also shows that
    // GetBanned replaces the contents rather than adding to them.
    bm->GetBanned(bans);
    EXPECT_TRUE(bans.empty());
    EXPECT_TRUE(mark.Logged("Removed banned node address/subnet: 1.2.3.4/32")) << mark.Text();
    // The sweep changes only memory and marks the list dirty; the file catches up at the dump
    // below.
    EXPECT_TRUE(bm->IsDirty());
    bm->DumpBanlist();
    EXPECT_EQ(ReadText(Json()), EMPTY_LIST);
}

TEST_F(BanManTest, ChangeSignalAndWrites)
{
    auto bm = Make();
    const CNetSubnet wide = Subnet("10.0.0.0/8");
    struct Step {
        const char* name;
        std::function<void()> act;
        int signals;
        // Judged by the "Flushed" log line; when false, the file must also be unchanged byte for
        // byte.
        bool written;
    };
    std::string before;
    // The steps share one manager and rely on their order. The ban at +1000 is what makes +1000
    // and +10 no change and +2000 an extension, and it must last until the "unban" step lifts it.
    const Step steps[] = {
        {"new ban", [&] { bm->BanSubnet(wide, 1000); }, 1, true},
        {"same expiry", [&] { bm->BanSubnet(wide, 1000); }, 0, false},
        {"earlier expiry", [&] { bm->BanSubnet(wide, 10); }, 0, false},
        {"later expiry", [&] { bm->BanSubnet(wide, 2000); }, 1, true},
        {"unban of another subnet", [&] { EXPECT_FALSE(bm->Unban(Subnet("11.0.0.0/8"))); }, 0, false},
        {"unban of an address inside", [&] { EXPECT_FALSE(bm->Unban(V4(10, 1, 2, 3))); }, 0, false},
        {"discourage", [&] { bm->Discourage(V4(9, 9, 9, 9)); }, 0, false},
        {"unban", [&] { EXPECT_TRUE(bm->Unban(wide)); }, 1, true},
        {"clear", [&] { bm->BanAddress(V4(1, 1, 1, 1), 50); bm->ClearBanned(); }, 2, true},
        {"a ban already past: stored, signalled, swept and signalled again", [&] { bm->BanAddress(V4(2, 2, 2, 2), START_TIME - 5, true); }, 2, true},
    };
    for (const auto& s : steps) {
        before = ReadText(Json());
        // Counting the difference keeps each step independent of signals raised earlier.
        const int signals = m_signals;
        LogMark mark;
        s.act();
        EXPECT_EQ(m_signals - signals, s.signals) << s.name;
        EXPECT_EQ(mark.Logged("Flushed"), s.written) << s.name << mark.Text();
        if (!s.written) { EXPECT_EQ(ReadText(Json()), before) << s.name; }
    }
    EXPECT_FALSE(bm->IsBanned(V4(2, 2, 2, 2)));
    EXPECT_EQ(ReadText(Json()), EMPTY_LIST);

    // Order: a ban is announced before it is written, a clearing after.
    m_file_at_signal.clear();
    bm->BanAddress(V4(3, 3, 3, 3), 100);
    ASSERT_EQ(m_file_at_signal.size(), 1u);
    EXPECT_EQ(m_file_at_signal[0], EMPTY_LIST);
    m_file_at_signal.clear();
    bm->ClearBanned();
    ASSERT_EQ(m_file_at_signal.size(), 1u);
    EXPECT_EQ(m_file_at_signal[0], EMPTY_LIST);

    // The address form of unban does not lift a wider ban.
    bm->BanSubnet(wide, 100);
    EXPECT_FALSE(bm->Unban(V4(10, 1, 2, 3)));
    // A lookup by address matches a subnet that contains it, while Unban by address looks for that
    // single address as its own entry.
    EXPECT_TRUE(bm->IsBanned(V4(10, 1, 2, 3)));
    EXPECT_FALSE(bm->IsBanned(V4(11, 1, 2, 3)));
}

TEST_F(BanManTest, FailedWriteIsRetried)
{
    auto bm = Make();
    // A directory where the temporary file belongs makes opening it fail, and the child inside
    // keeps a plain, non-recursive remove from clearing it away.
    fs::create_directories(m_net_dir / "banlist.json.tmp" / "blocker");
    LogMark mark;
    bm->BanAddress(V4(1, 2, 3, 4), 100);
    EXPECT_TRUE(mark.Logged("ERROR: Error: Unable to open settings file")) << mark.Text();
    EXPECT_TRUE(mark.Logged("Flushed 1 banned node addresses/subnets to disk")) << mark.Text();
    // The flush line appears after a failed write too, so it is the dirty flag that tells that the
    // change still has to reach the disk.
    EXPECT_TRUE(bm->IsDirty());
    EXPECT_EQ(ReadText(Json()), EMPTY_LIST);
    fs::remove_all(m_net_dir / "banlist.json.tmp");
    bm->DumpBanlist();
    EXPECT_FALSE(bm->IsDirty());
    EXPECT_NE(ReadText(Json()).find("1.2.3.4/32"), std::string::npos);
    EXPECT_FALSE(fs::exists(m_net_dir / "banlist.json.tmp"));
}

TEST_F(BanManTest, BadFilesAreKeptAndReplaced)
{
    const std::string item = R"({"version": 1, "ban_created": 1700000000, "banned_until": 1800000000, "address": "1.2.3.4/32"})";
    struct Case {
        const char* name;
        std::string text;
        const char* log;  // expected line
        bool usable;      // loads (possibly with items dropped)
        size_t bans;
    };
    // Two outcomes are covered. Broken JSON, a wrong type or a number out of range rejects the
    // whole file, even if one entry is at fault; an unknown version or an unparseable subnet drops
    // that entry and keeps the others.
    const Case cases[] = {
        {"not JSON", "{\"banned_nets\": [", "Cannot load banlist", false, 0},
        {"not an object", "[1, 2]", "Cannot load banlist", false, 0},
        {"duplicate keys", "{\"banned_nets\": [], \"banned_nets\": []}", "Cannot load banlist", false, 0},
        {"no banned_nets", "{\"other\": []}", "JSON value is not an object or array as expected", false, 0},
        {"banned_nets a number", "{\"banned_nets\": 5}", "JSON value is not an object or array as expected", false, 0},
        {"time a string", R"({"banned_nets": [{"version": 1, "ban_created": 1, "banned_until": "soon", "address": "1.2.3.4"}]})",
         "JSON value is not an integer as expected", false, 0},
        {"address a number", R"({"banned_nets": [{"version": 1, "ban_created": 1, "banned_until": 1800000000, "address": 7}]})",
         "JSON value is not a string as expected", false, 0},
        {"version out of range", R"({"banned_nets": [{"version": 99999999999, "address": "1.2.3.4"}]})", "JSON integer out of range", false, 0},
        {"version 2 dropped", "{\"banned_nets\": [" + item + R"(, {"version": 2, "ban_created": 1, "banned_until": 1800000000, "address": "5.6.7.8"}]})",
         "Dropping entry with unknown version (2) from ban list", true, 1},
        {"bad subnet dropped", "{\"banned_nets\": [" + item + R"(, {"version": 1, "ban_created": 1, "banned_until": 1800000000, "address": "1.2.3.4/99"}]})",
         "Dropping entry with unparseable address or subnet (1.2.3.4/99) from ban list", true, 1},
        {"later item wins", "{\"banned_nets\": [" + item + R"(, {"version": 1, "ban_created": 5, "banned_until": 1900000000, "address": "1.2.3.4"}]})",
         "Loaded 1 banned node addresses/subnets", true, 1},
    };
    for (const auto& c : cases) {
        std::error_code ec;
        // A backup left by the previous case would spoil the check that usable files produce none.
        fs::remove(m_net_dir / "banlist.json.bak", ec);
        WriteText(Json(), c.text);
        LogMark mark;
        auto bm = Make();
        EXPECT_TRUE(mark.Logged(c.log)) << c.name << "\n" << mark.Text();
        if (!c.usable) { EXPECT_TRUE(mark.Logged(" banlist " + QuotePath(Json()) + ": ")) << c.name << "\n" << mark.Text(); }
        BanMap bans;
        bm->GetBanned(bans);
        EXPECT_EQ(bans.size(), c.bans) << c.name;
        if (c.usable) {
            EXPECT_FALSE(fs::exists(m_net_dir / "banlist.json.bak")) << c.name;
        } else {
            EXPECT_TRUE(mark.Logged("Recreating the banlist database")) << c.name;
            EXPECT_EQ(ReadText(m_net_dir / "banlist.json.bak"), c.text) << c.name << ": the bad bytes survive";
            EXPECT_EQ(ReadText(Json()), EMPTY_LIST) << c.name;
        }
    }
    auto bm = Make();
    BanMap bans;
    bm->GetBanned(bans);
    EXPECT_EQ(bans.at(Subnet("1.2.3.4/32")).ban_until, 1900000000);
}

TEST_F(BanManTest, LegacyFileAndExpiredBansOnLoad)
{
    WriteText(m_net_dir / "banlist.dat", "old");
    // Against a clock at 1700000000, the expiry 1600000000 is past and 1800000000 is ahead, so the
    // first ban is swept during the load and the logged count is 1.
    WriteText(Json(), R"({"banned_nets": [{"version": 1, "ban_created": 1, "banned_until": 1600000000, "address": "1.2.3.4/32"},
        {"version": 1, "ban_created": 1, "banned_until": 1800000000, "address": "5.6.7.0/24"}]})");
    LogMark mark;
    auto bm = Make();
    EXPECT_TRUE(mark.Logged("banlist.dat ignored because it can only be read by Korvane Raze version 22.x. Remove " +
                            QuotePath(m_net_dir / "banlist.dat") + " to silence this warning."))
        << mark.Text();
    EXPECT_TRUE(mark.Logged("Removed banned node address/subnet: 1.2.3.4/32"));
    EXPECT_TRUE(mark.Logged("Loaded 1 banned node addresses/subnets"));
    EXPECT_EQ(ReadText(Json()).find("1.2.3.4"), std::string::npos) << "rewritten without the expired ban";
    EXPECT_TRUE(bm->IsBanned(V4(5, 6, 7, 200)));
    // The old file is only warned about; its contents stay as they were.
    EXPECT_EQ(ReadText(m_net_dir / "banlist.dat"), "old");
}

TEST_F(BanManTest, DiscouragementIsForgottenAtRestart)
{
    auto bm = Make();
    // An onion address is 32 bytes long, which shows that discouragement is not limited to IP
    // addresses.
    const CNetAddr onion(NETWORK_ONION, std::vector<uint8_t>(32, 0x42));
    bm->Discourage(V4(1, 2, 3, 4));
    bm->Discourage(onion);
    EXPECT_TRUE(bm->IsDiscouraged(V4(1, 2, 3, 4)));
    EXPECT_TRUE(bm->IsDiscouraged(onion));
    EXPECT_FALSE(bm->IsDiscouraged(V4(1, 2, 3, 5)));
    EXPECT_FALSE(bm->IsBanned(V4(1, 2, 3, 4)));
    // Discouraging neither bans the address nor marks the list dirty, so nothing about it reaches
    // the file for the next manager to load.
    EXPECT_FALSE(bm->IsDirty());
    bm.reset();
    auto restarted = Make();
    EXPECT_FALSE(restarted->IsDiscouraged(V4(1, 2, 3, 4)));
}

TEST_F(BanManTest, ConcurrentCallersAgreeWithTheFile)
{
    auto bm = Make();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                // The first octet differs by thread, so no thread touches another's addresses and
                // the checks right after each call hold under any interleaving.
                const CNetAddr a = V4(uint8_t(30 + t), uint8_t(i), 1, 1);
                bm->BanAddress(a, 1000 + i);
                EXPECT_TRUE(bm->IsBanned(a));
                bm->Discourage(a);
                if (i % 3 == 0) { EXPECT_TRUE(bm->Unban(a)); }
                BanMap copy;
                bm->GetBanned(copy);
            }
        });
    }
    // Extra dumps compete with the writes that the bans and unbans cause themselves.
    threads.emplace_back([&] {
        for (int i = 0; i < 40; ++i) bm->DumpBanlist();
    });
    for (auto& t : threads) t.join();
    BanMap bans;
    bm->GetBanned(bans);
    // Of i = 0 to 39, the 14 multiples of 3 are unbanned again, leaving 26 per thread and 104 in
    // all. The shortest ban is 1000 seconds, so none expires meanwhile.
    EXPECT_EQ(bans.size(), 4u * 26u);
    BanMap on_disk;
    // Read without a final dump: once the threads are joined, the file must already match memory,
    // so an older snapshot written last would fail here.
    ASSERT_TRUE(BanListFile(Base()).Read(on_disk));
    EXPECT_EQ(on_disk, bans);
}
