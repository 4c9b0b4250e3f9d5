// Outbound connections: the policy's rules and pauses, the fixed seed
// records, the destination search, and a running manager that adds fixed
// seeds, tries anchors, makes feelers, keeps to its "-connect" names,
// honours the type targets of "addconnection", resolves names and routes
// through proxies. Every connection stays on this host: routable labels
// 1.2.3.x map to loopback listeners through the test dialer.
#include <addrdb.h>
#include <netbase.h>
#include <test/connman/connman_fixture.h>
#include <test/primitives/robustness.h>
#include <test/util/net/socks5_double.h>
#include <timedata.h>

#include <gtest/gtest.h>

using namespace connman_test;

namespace {

// Start of the mock clock in the tests that set it; the address ages and the 59, 61 and 120 second
// steps are measured from here.
constexpr int64_t T0 = 1700000000;
// The two bits are 1 and 8, which make the 0x9 that the seed conversion test expects in its
// records.
constexpr NodeServices PREFERRED = NodeServices(NODE_NETWORK | NODE_WITNESS);

// All labels begin with 1.2, so they share one network group; the search and feeler tests build on
// that. A test that wants a label to connect must first map it to a listener's port with
// m_dialer->Map.
CService Label(uint8_t last, uint16_t port = 18444) { return CService(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{1, 2, 3, last}), port); }

/** Fixed seed records of IPv4 services: network id, length, bytes, port. */
std::vector<uint8_t> SeedBytes(const std::vector<CService>& services)
{
    // Port and address go out high byte first. Label(4, 8333) gives 01 04 01 02 03 04 20 8d, since
    // 8333 is 0x208d.
    std::vector<uint8_t> out;
    for (const CService& s : services) {
        in_addr v4{};
        EXPECT_TRUE(s.ToInAddr(&v4));
        const uint32_t ip = ntohl(v4.s_addr);
        out.insert(out.end(), {0x01, 0x04, uint8_t(ip >> 24), uint8_t(ip >> 16), uint8_t(ip >> 8), uint8_t(ip), uint8_t(s.GetPort() >> 8),
                               uint8_t(s.GetPort())});
    }
    return out;
}

// Each row sits where one rule hands over to the next, so the table fixes both the conditions and
// the precedence: anchor, full-relay, block-relay-only, extra full-relay, extra block-relay-only,
// feeler, none.
TEST(OutboundPolicy, RulesApplyInOrder)
{
    using U = OutboundSlotUse;
    // Targets 8 full-relay and 2 block-relay-only; the clocks at 1000 with
    // both timers due at 500 unless a case says otherwise.
    struct Case {
        const char* what;
        int full, blocks;
        bool anchors, try_another, extra;
        // A timer is due only when it lies before now. With now at 1000, a value of 500 is due and
        // 1000 is not, as the rows "extra block-relay-only not yet due" and "nothing due" show.
        int64_t next_feeler, next_extra;
        U expected;
    };
    // The rows for the earlier rules often leave later ones satisfied too: the first has a stale
    // tip and both timers due, yet expects the anchor. A change in the order of the rules
    // therefore shows up here, not just a change in a condition.
    const std::vector<Case> cases{
        {"anchors while block-relay-only peers are missing", 0, 0, true, true, true, 500, 500, U::ANCHOR},
        {"anchors wait once block-relay-only is full", 0, 2, true, false, false, 5000, 5000, U::FULL_RELAY},
        {"full-relay before block-relay-only", 7, 0, false, false, false, 5000, 5000, U::FULL_RELAY},
        {"block-relay-only once full-relay is full", 8, 1, false, false, false, 5000, 5000, U::BLOCK_RELAY},
        {"the stale tip asks for one more full-relay", 8, 2, false, true, true, 500, 500, U::EXTRA_FULL_RELAY},
        {"a periodic extra block-relay-only peer when due", 8, 2, false, false, true, 500, 500, U::EXTRA_BLOCK_RELAY},
        {"extra block-relay-only not yet due: a feeler", 8, 2, false, false, true, 500, 1000, U::FEELER},
        {"extra block-relay-only off: a feeler", 8, 2, false, false, false, 500, 500, U::FEELER},
        {"nothing due", 8, 2, false, false, true, 1000, 1000, U::NONE},
        {"above both targets, nothing due", 9, 3, true, false, false, 2000, 2000, U::NONE},
    };
    // A mismatch is reported with the row's text and the loop goes on, so one run shows every row
    // that fails.
    for (const Case& c : cases) {
        OutboundPolicyInput in;
        in.full = c.full;
        in.blocks = c.blocks;
        in.max_full = 8;
        in.max_blocks = 2;
        in.have_anchors = c.anchors;
        in.try_another = c.try_another;
        in.extra_block_relay = c.extra;
        in.now = 1000;
        in.next_feeler = c.next_feeler;
        in.next_extra_block_relay = c.next_extra;
        EXPECT_EQ(ChooseOutboundSlotUse(in), c.expected) << c.what;
    }
}

TEST(OutboundPolicy, ConnectOnlyPauseGrowsToFiveSeconds)
{
    // The pause is 500 ms per cycle, capped at ten cycles: 9 gives 4500 ms, 10 gives 5000 ms, and
    // 11 or 1000 still give 5000 ms.
    const std::vector<std::pair<int64_t, int64_t>> table{{0, 0}, {1, 500}, {2, 1000}, {5, 2500}, {9, 4500}, {10, 5000}, {11, 5000}, {1000, 5000}};
    for (const auto& [cycle, ms] : table) EXPECT_EQ(ConnectOnlyPause(cycle).count(), ms) << "cycle " << cycle;
}

TEST(FixedSeeds, RecordsBecomeAddressesWithPreferredServicesAndAWeekOrTwoOld)
{
    // The records carry no time, so the conversion has to derive one from the clock; fixing it
    // gives the age limits below a known base.
    SetMockTime(T0);
    // IPv4 1.2.3.4:8333, IPv6 2001:db8::1:18444, onion v3 (32 bytes) :9050.
    std::vector<uint8_t> data = SeedBytes({Label(4, 8333)});
    // Network id 2, length 16, the address bytes, then the port: 0x480c is 18444.
    data.insert(data.end(), {0x02, 0x10, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x48, 0x0c});
    // Network id 4 and length 32, followed by 32 counting bytes and the port 0x235a, which is
    // 9050. Together the three records show that the parser steps by each record's own length.
    data.insert(data.end(), {0x04, 0x20});
    for (int i = 0; i < 32; ++i) data.push_back(uint8_t(i + 1));
    data.insert(data.end(), {0x23, 0x5a});
    const std::vector<CAddress> seeds = ConvertSeeds(data);
    ASSERT_EQ(seeds.size(), 3u);
    EXPECT_EQ(seeds[0].FormatAddrPort(), "1.2.3.4:8333");
    EXPECT_EQ(seeds[1].FormatAddrPort(), "[2001:db8::1]:18444");
    EXPECT_TRUE(seeds[2].IsOnion());
    EXPECT_EQ(seeds[2].GetPort(), 9050);
    for (const CAddress& seed : seeds) {
        EXPECT_EQ(uint64_t(seed.m_services), 0x9u);
        // The exact age is left open: at least 7 full days and less than 14, so a record exactly
        // 14 days old would fail.
        EXPECT_LE(int64_t(seed.m_time), T0 - 7 * 86400);
        EXPECT_GT(int64_t(seed.m_time), T0 - 14 * 86400);
    }
    EXPECT_TRUE(ConvertSeeds({}).empty());
    // Zero hands the clock back to real time. This test runs without a fixture, so it has to do
    // this itself or later tests would inherit T0.
    SetMockTime(0);
}

TEST(FixedSeeds, RandomAndTruncatedDataParsesOrFailsCleanly)
{
    // Records of two address lengths, so that cut or altered input can break off inside a header,
    // an address or a port.
    std::vector<uint8_t> sample = SeedBytes({Label(1), Label(2, 8333)});
    sample.insert(sample.end(), {0x02, 0x10, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x48, 0x0c});
    // The result is thrown away because damaged bytes may still form valid records; what counts is
    // that the call comes back.
    robustness::ExerciseWith(sample, [](const std::vector<unsigned char>& bytes) { (void)ConvertSeeds(bytes); }, 2000);
}

// No shared manager is started in this suite: each case builds its own over a private address
// manager.
class OutboundPick : public ConnmanFixture
{
};

// Each address manager holds one address, so every pick can offer only that one. The try count at
// acceptance then shows exactly when a rule gave way.
TEST_F(OutboundPick, DestinationSearchRelaxesItsRulesWithTries)
{
    SetMockTime(T0);
    struct Case {
        const char* what;
        CService service;
        NodeServices services;
        bool recently_tried;
        bool feeler;
        bool group_used;
        std::optional<int> tries; // none: no destination
    };
    // With port 22 the first 49 picks are turned down and the 50th is taken; after a recent
    // attempt it is 29 and the 30th. When both rules apply, the larger limit decides, hence 50.
    // Missing services are not relaxed, so that search ends without a destination.
    const std::vector<Case> cases{
        {"a fresh address with the preferred services", Label(4), PREFERRED, false, false, false, 1},
        {"a discouraged port, accepted after 50 tries", Label(4, 22), PREFERRED, false, false, false, 50},
        {"tried within 600 s, accepted after 30 tries", Label(4), PREFERRED, true, false, false, 30},
        {"both: the port rule lasts longer", Label(4, 22), PREFERRED, true, false, false, 50},
        {"missing the preferred services: never", Label(4), NODE_NONE, false, false, false, std::nullopt},
        {"a used group ends the search at once", Label(4), PREFERRED, false, false, true, std::nullopt},
        {"a feeler may share a used group", Label(4), PREFERRED, false, true, true, 1},
        {"a feeler needs a block-serving service", Label(4), NODE_WITNESS, false, true, false, std::nullopt},
        {"a limited node serves a feeler", Label(4), NODE_NETWORK_LIMITED, false, true, false, 1},
    };
    for (const Case& c : cases) {
        // Built anew for every row, so an attempt marked in one case cannot change the try count
        // of the next.
        AddrMan addrman(std::vector<bool>{}, /*deterministic=*/true, /*check_ratio=*/0);
        CAddress addr(c.service, c.services);
        addr.m_time = uint32_t(T0 - 3600);
        ASSERT_TRUE(addrman.Add({addr}, CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{5, 6, 7, 8}), 0)) << c.what;
        // Ten seconds ago is well inside the 600 second window, so this address counts as recently
        // tried from the first pick on.
        if (c.recently_tried) addrman.MarkAttempt(addr, false, GetAdjustedTime() - 10);
        CConnman connman(7, 8, addrman);
        std::set<std::vector<unsigned char>> groups;
        // The key comes from another label than the candidate, so a refusal here is due to the
        // shared group and not to an equal address.
        if (c.group_used) groups.insert(Label(200).GetGroupKey({}));
        const CConnman::OutboundPick pick = connman.PickOutboundDestination(false, c.feeler, groups);
        if (c.tries) {
            // Must stop the test on failure, because the following line dereferences the
            // destination.
            ASSERT_TRUE(pick.destination) << c.what;
            EXPECT_EQ(static_cast<const CService&>(*pick.destination), c.service) << c.what;
            EXPECT_EQ(pick.tries, *c.tries) << c.what;
        } else {
            EXPECT_FALSE(pick.destination) << c.what;
        }
    }
    // An empty address manager ends the search at the first pick.
    AddrMan empty(std::vector<bool>{}, true, 0);
    CConnman connman(7, 8, empty);
    // The pick that finds nothing is counted as well, which is why tries is 1 and not 0 below.
    const CConnman::OutboundPick none = connman.PickOutboundDestination(false, false, {});
    EXPECT_FALSE(none.destination);
    EXPECT_EQ(none.tries, 1);
}

/** A running manager whose outbound peers come from the address manager. */
class ConnmanOutbound : public ConnmanFixture
{
protected:
    // Tests that want the manager to choose peers by itself start from these options; those that
    // open connections by hand or by "-connect" name take DefaultOptions instead.
    CConnman::Options AutoOptions()
    {
        CConnman::Options options = DefaultOptions();
        options.m_auto_outbound = true;
        // Peers here never speak; mock time may jump far ahead.
        options.m_connect_grace = 1'000'000'000;
        return options;
    }

    /** Stops the running manager and builds a fresh one over the same address manager. */
    void Renew()
    {
        // Interrupting and stopping come first so that the old manager's threads have ended before
        // the assignment below destroys it. Seeds set with SetSeedsForTest belong to the old
        // object and must be set again after this call.
        m_connman->InterruptAll();
        m_connman->StopAll();
        m_connman = std::make_unique<CConnman>(0x1337, 0x1338, *m_addrman);
        // The event handler keeps a raw pointer to the manager, which would dangle if it were not
        // moved to the new one.
        m_events.m_connman = m_connman.get();
    }

    // Every call takes a fresh snapshot, so two calls in a row can differ while the manager is
    // running.
    std::vector<CPeerStats> Stats() const
    {
        std::vector<CPeerStats> stats;
        m_connman->CollectNodeStats(stats);
        return stats;
    }

    /** The connection of that type to service, once there is one. */
    bool WaitConnection(const CService& service, ConnectionType type)
    {
        // The cast compares address and port alone, leaving out services and time. The type must
        // match as well, so a feeler to the right address does not satisfy a wait for a full-relay
        // peer.
        return WaitFor([&] {
            for (const CPeerStats& s : Stats()) {
                if (static_cast<const CService&>(s.m_peer_addr) == service && s.m_connection_type == type) return true;
            }
            return false;
        });
    }

    size_t CountType(ConnectionType type) const
    {
        size_t n = 0;
        for (const CPeerStats& s : Stats()) n += s.m_connection_type == type;
        return n;
    }

    // Gives meaning to checks that something did not happen: the manager has had its chance by
    // then. The count may first move for a cycle already under way, so callers ask for at least
    // two.
    bool WaitCycles(uint64_t more)
    {
        const uint64_t target = m_connman->OutboundCyclesForTest() + more;
        return WaitFor([&] { return m_connman->OutboundCyclesForTest() >= target; });
    }

    fs::path AnchorsFile() const { return g_args.GetDataDir(true) / "anchors.dat"; }
};

// With DNS seeding on, the fixed seeds have to wait out their 60 seconds; the plain fixture sees
// them in the first cycle.
class ConnmanOutboundDnsSeeded : public ConnmanOutbound
{
protected:
    std::vector<std::pair<std::string, std::string>> ExtraArgs() const override { return {{"-dnsseed", "1"}}; }
};

TEST_F(ConnmanOutboundDnsSeeded, FixedSeedsComeOnceSixtySecondsHavePassed)
{
    EchoListener listener;
    const CService seed = Label(1);
    m_dialer->Map(seed, listener.Port());
    // Has to precede the start, since the first cycles may already look at the seeds.
    m_connman->SetSeedsForTest({}, SeedBytes({seed}));
    // Set before the start so that the 60 seconds are counted from T0.
    SetMockTime(T0);
    ASSERT_TRUE(StartManager(AutoOptions()));
    ASSERT_TRUE(WaitCycles(2));
    EXPECT_EQ(m_addrman->size(), 0u);
    EXPECT_FALSE(m_log->Logged("Adding fixed seeds"));
    // One second short of the limit still adds nothing, and 61 seconds is past it; exactly 60 is
    // left untested.
    SetMockTime(T0 + 59);
    ASSERT_TRUE(WaitCycles(2));
    EXPECT_FALSE(m_log->Logged("Adding fixed seeds"));

    SetMockTime(T0 + 61);
    EXPECT_TRUE(m_log->WaitLogged("Adding fixed seeds as 60 seconds have passed and addrman is empty"));
    // Covers the whole path: the seed enters the address manager, is picked from there and is
    // dialled through its label.
    EXPECT_TRUE(WaitConnection(seed, ConnectionType::OUTBOUND_FULL)) << m_log->Text();
    EXPECT_TRUE(m_log->Logged("Added hardcoded seed: 1.2.3.1:18444"));
}

TEST_F(ConnmanOutbound, FixedSeedsAtOnceWithoutDnsSeedsOrAddedNodesAndNeverWhenDisabled)
{
    EchoListener listener;
    const CService seed = Label(1);
    m_dialer->Map(seed, listener.Port());
    SetMockTime(T0);

    // An added node that never answers holds the fixed seeds back.
    testnet::RefusingPort refusing;
    CConnman::Options options = AutoOptions();
    // The port refuses connections, so the address manager stays empty and the added node alone is
    // what holds the seeds back.
    options.m_manual_nodes = {refusing.Service().FormatAddrPort()};
    m_connman->SetSeedsForTest({}, SeedBytes({seed}));
    ASSERT_TRUE(StartManager(options));
    ASSERT_TRUE(WaitCycles(2));
    EXPECT_FALSE(m_log->Logged("Adding fixed seeds"));

    // Without one they come at the first cycle.
    Renew();
    // Renew built a new manager, which does not have the seeds given to the first one.
    m_connman->SetSeedsForTest({}, SeedBytes({seed}));
    ASSERT_TRUE(StartManager(AutoOptions()));
    EXPECT_TRUE(m_log->WaitLogged("Adding fixed seeds as -dnsseed=0, -addnode is not provided and all -seednode(s) attempted"));
    EXPECT_TRUE(WaitConnection(seed, ConnectionType::OUTBOUND_FULL));

    // Switched off: one line, and never, not even after 60 s (over an
    // empty address manager again).
    m_connman->InterruptAll();
    // The manager refers to the address manager, so it is stopped and destroyed before that is
    // replaced.
    m_connman->StopAll();
    m_connman.reset();
    m_addrman = std::make_unique<AddrMan>(std::vector<bool>{}, true, 0);
    m_connman = std::make_unique<CConnman>(0x1337, 0x1338, *m_addrman);
    m_events.m_connman = m_connman.get();
    m_connman->SetSeedsForTest({}, SeedBytes({seed}));
    // The log still holds the lines of the second run, which did add seeds; the checks below read
    // only what comes after this point.
    const size_t before = m_log->Text().size();
    // In place before the start, so the manager sees the switch from its first cycle.
    ScopedArgs no_fixed({{"-fixedseeds", "0"}});
    ASSERT_TRUE(StartManager(AutoOptions()));
    SetMockTime(T0 + 120);
    ASSERT_TRUE(WaitCycles(3));
    const std::string since = m_log->Text().substr(before);
    // Equal first and last positions mean at most one such line. They are also equal when there is
    // none, so the next check has to rule that out.
    EXPECT_EQ(since.find("Fixed seeds are disabled"), since.rfind("Fixed seeds are disabled"));
    EXPECT_NE(since.find("Fixed seeds are disabled"), std::string::npos);
    EXPECT_EQ(since.find("Adding fixed seeds"), std::string::npos);
    EXPECT_EQ(m_addrman->size(), 0u);
    // Stops the manager inside the test body, while no_fixed is still alive; the fixture's
    // teardown runs after that local is gone.
    m_connman->InterruptAll();
    m_connman->StopAll();
}

TEST_F(ConnmanOutbound, AnchorsAreTriedFirstARejectedOneIsDroppedAndTheLiveOneIsWrittenBack)
{
    EchoListener listener;
    const CService good = Label(5), bad = Label(6);
    // The rejected anchor has a working listener too, so its absence from the dialer's requests
    // cannot come from a failed dial.
    m_dialer->Map(good, listener.Port());
    m_dialer->Map(bad, listener.Port());
    // Taken from the back: the one without services goes first, unused.
    DumpAnchors(AnchorsFile(), {CAddress(good, PREFERRED), CAddress(bad, NODE_NONE)});
    // The address manager is empty and gets no seeds, which leaves the anchors as the source of
    // block-relay-only peers.
    ScopedArgs no_fixed({{"-fixedseeds", "0"}});
    ASSERT_TRUE(StartManager(AutoOptions()));
    // Both records are counted here, including the one that is dropped later when its services are
    // checked.
    EXPECT_TRUE(m_log->Logged("2 block-relay-only anchors will be tried for connections."));
    EXPECT_FALSE(fs::exists(AnchorsFile())) << "read once, then gone";
    ASSERT_TRUE(WaitConnection(good, ConnectionType::OUTBOUND_BLOCKS_ONLY)) << m_log->Text();
    EXPECT_TRUE(m_log->Logged("Trying to make an anchor connection to 1.2.3.5:18444"));
    ASSERT_TRUE(WaitCycles(3));
    EXPECT_FALSE(m_dialer->WasRequested(bad));
    EXPECT_EQ(CountType(ConnectionType::OUTBOUND_BLOCKS_ONLY), 1u);

    // Stopping writes the anchors anew. The file was gone after the start, so whatever is read
    // next comes from this shutdown.
    m_connman->InterruptAll();
    m_connman->StopAll();
    const std::vector<CAddress> written = ReadAnchors(AnchorsFile());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(static_cast<const CService&>(written[0]), good);
}

TEST_F(ConnmanOutbound, FeelerMayShareTheGroupOfAFullRelayPeer)
{
    EchoListener l1, l2;
    const CService a = Label(1), b = Label(2);
    m_dialer->Map(a, l1.Port());
    m_dialer->Map(b, l2.Port());
    SetMockTime(T0);
    // Both addresses are in place before the start, so either one may become the full-relay peer.
    for (const CService& s : {a, b}) {
        CAddress addr(s, PREFERRED);
        addr.m_time = uint32_t(T0 - 3600);
        ASSERT_TRUE(m_addrman->Add({addr}, CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{5, 6, 7, 8}), 0));
    }
    CConnman::Options options = AutoOptions();
    // One full-relay place and no block-relay-only place: once the first label is connected, the
    // second can be reached only by a later rule such as the feeler.
    options.m_max_full_relay_out = 1;
    options.m_max_block_relay_out = 0;
    ASSERT_TRUE(StartManager(options));
    ASSERT_TRUE(WaitFor([&] { return CountType(ConnectionType::OUTBOUND_FULL) == 1; }));
    CService full;
    for (const CPeerStats& s : Stats()) {
        if (s.m_connection_type == ConnectionType::OUTBOUND_FULL) full = s.m_peer_addr;
    }
    // Which label was picked first is not fixed, so the expected feeler target is worked out from
    // the peer that exists.
    const CService other = full == a ? b : a;
    // Feelers are due only as the (mock) clock moves on.
    int64_t now = T0;
    // Every poll moves the clock 1000 seconds on, so the test need not know when the feeler is
    // due. The long connect grace in AutoOptions keeps the silent full-relay peer alive through
    // these jumps.
    ASSERT_TRUE(WaitFor([&] {
        SetMockTime(now += 1000);
        return CountType(ConnectionType::OUTBOUND_FEELER) == 1;
    })) << m_log->Text();
    EXPECT_TRUE(WaitConnection(other, ConnectionType::OUTBOUND_FEELER));
    // Confirms the premise: without a shared group the test would say nothing about the exception
    // for feelers.
    EXPECT_EQ(other.GetGroupKey({}), full.GetGroupKey({}));
    EXPECT_TRUE(m_log->Logged("Making feeler connection to " + other.FormatAddrPort()));
    EXPECT_EQ(CountType(ConnectionType::OUTBOUND_FULL), 1u);
}

TEST_F(ConnmanOutbound, ConnectNamesAreTheOnlyDestinationsAndAreRetried)
{
    EchoListener named, known;
    const CService target = Label(7), in_addrman = Label(8);
    m_dialer->Map(target, named.Port());
    m_dialer->Map(in_addrman, known.Port());
    // This address is known, recent and reachable, so if it is left alone the reason is the
    // "-connect" mode and not a poor candidate.
    CAddress addr(in_addrman, PREFERRED);
    addr.m_time = uint32_t(GetTimeSeconds() - 3600);
    ASSERT_TRUE(m_addrman->Add({addr}, CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{5, 6, 7, 8}), 0));
    CConnman::Options options = DefaultOptions();
    options.m_connect_only = {target.FormatAddrPort()};
    ASSERT_TRUE(StartManager(options));
    ASSERT_TRUE(WaitConnection(target, ConnectionType::OUTBOUND_MANUAL));
    ASSERT_TRUE(m_connman->DisconnectNode(target.FormatAddrPort()));
    // Waiting for the second accept comes before the connection check, because the stats might
    // still list the old connection for a moment.
    ASSERT_TRUE(named.WaitAccepted(2)) << "the name is tried again in the next cycle";
    ASSERT_TRUE(WaitConnection(target, ConnectionType::OUTBOUND_MANUAL));
    EXPECT_FALSE(m_dialer->WasRequested(in_addrman));
    EXPECT_EQ(m_connman->GetNodeCountByDirection(DIRECTION_OUT), 1u);
}

TEST_F(ConnmanOutbound, SeedNodesAreServedAsAddressFetchConnections)
{
    EchoListener listener;
    const CService seed = Label(3);
    m_dialer->Map(seed, listener.Port());
    // Keeps fixed seeds from supplying other destinations, so the seed node is the one address the
    // manager can learn of.
    ScopedArgs no_fixed({{"-fixedseeds", "0"}});
    CConnman::Options options = AutoOptions();
    options.m_seed_nodes = {seed.FormatAddrPort()};
    ASSERT_TRUE(StartManager(options));
    EXPECT_TRUE(WaitConnection(seed, ConnectionType::OUTBOUND_ADDR_FETCH));
    // Opening the connection takes the name out of the queue, and it is not put back.
    EXPECT_TRUE(m_connman->AddressFetchQueueForTest().empty());
}

// The three slots fill up step by step: l1 as full-relay, l2 as block-relay-only, l3 as feeler.
// The second full-relay request fails on its type target while two slots are still free; the
// request for l4 fails because none is left.
TEST_F(ConnmanOutbound, TypedConnectionsKeepToTypeTargetsAndFreeSlots)
{
    EchoListener l1, l2, l3, l4;
    CConnman::Options options = DefaultOptions();
    options.m_max_full_relay_out = 1;
    options.m_max_block_relay_out = 1;
    options.m_max_feelers = 1; // three outbound slots
    ASSERT_TRUE(StartManager(options));
    // Numeric loopback names, so this test needs neither the label map nor the resolver.
    const auto name = [](const EchoListener& l) { return Loopback(l.Port()).FormatAddrPort(); };
    // Both refusals come while every slot is free, so they depend on the type alone.
    EXPECT_FALSE(m_connman->AddTypedConnection(name(l1), ConnectionType::INBOUND));
    EXPECT_FALSE(m_connman->AddTypedConnection(name(l1), ConnectionType::OUTBOUND_MANUAL));
    EXPECT_TRUE(m_connman->AddTypedConnection(name(l1), ConnectionType::OUTBOUND_FULL));
    EXPECT_FALSE(m_connman->AddTypedConnection(name(l2), ConnectionType::OUTBOUND_FULL)) << "at the full-relay target";
    EXPECT_TRUE(m_connman->AddTypedConnection(name(l2), ConnectionType::OUTBOUND_BLOCKS_ONLY));
    EXPECT_TRUE(m_connman->AddTypedConnection(name(l3), ConnectionType::OUTBOUND_FEELER));
    EXPECT_FALSE(m_connman->AddTypedConnection(name(l4), ConnectionType::OUTBOUND_ADDR_FETCH)) << "no slot left";
    EXPECT_EQ(m_connman->GetNodeCountByDirection(DIRECTION_OUT), 3u);
    // An address-fetch name is used up even when no slot is free.
    m_connman->QueueAddressFetch(name(l4));
    // Called directly, without automatic outbound connections running, so the effect on the queue
    // can be checked right after the call.
    m_connman->OpenNextAddressFetch();
    EXPECT_TRUE(m_connman->AddressFetchQueueForTest().empty());
    EXPECT_EQ(l4.Accepted(), 0);
    // A slot comes back with its connection.
    ASSERT_TRUE(m_connman->DisconnectNode(name(l3)));
    ASSERT_TRUE(WaitFor([&] { return m_connman->GetNodeCountByDirection(DIRECTION_OUT) == 2; }));
    // The node count can fall before the slot is free again, so the request itself is repeated. It
    // opens the connection when it succeeds, which ends the wait.
    ASSERT_TRUE(WaitFor([&] { return m_connman->AddTypedConnection(name(l4), ConnectionType::OUTBOUND_ADDR_FETCH); }));
    EXPECT_TRUE(WaitConnection(Loopback(l4.Port()), ConnectionType::OUTBOUND_ADDR_FETCH));
}

TEST_F(ConnmanOutbound, NamesResolveDuplicatesAreRefusedAndAddedNodesReportTheirState)
{
    EchoListener l1, l2;
    m_resolver->Answer("peer.example", {CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{127, 0, 0, 1})});
    m_resolver->Answer("alias.example", {CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{127, 0, 0, 1})});
    ASSERT_TRUE(StartManager(DefaultOptions()));
    const std::string peer = "peer.example:" + std::to_string(l1.Port());
    // The destination comes from the name, so the address is left empty. The empty grant means
    // that this connection holds no outbound slot.
    m_connman->OpenOutboundConnection(CAddress(), false, SlotGrant{}, peer.c_str(), ConnectionType::OUTBOUND_MANUAL);
    ASSERT_TRUE(WaitConnection(Loopback(l1.Port()), ConnectionType::OUTBOUND_MANUAL));
    EXPECT_TRUE(m_log->Logged("trying connection " + peer + " lastseen=0.0hrs"));
    // Another name for the same address and port: refused after resolution.
    const std::string alias = "alias.example:" + std::to_string(l1.Port());
    m_connman->OpenOutboundConnection(CAddress(), false, SlotGrant{}, alias.c_str(), ConnectionType::OUTBOUND_MANUAL);
    EXPECT_TRUE(m_log->Logged("Failed to open new connection, already connected"));
    // The same address on another port, by address: refused silently.
    m_connman->OpenOutboundConnection(CAddress(Loopback(l2.Port()), PREFERRED), false, SlotGrant{}, nullptr, ConnectionType::OUTBOUND_FULL);
    // Still the one connection to l1: neither the alias nor the second port added a peer.
    EXPECT_EQ(m_connman->GetNodeCountByDirection(DIRECTION_OUT), 1u);
    EXPECT_EQ(l2.Accepted(), 0);

    ScriptedPeer inbound(ListenPort());
    // A completed exchange shows that the manager has accepted and registered this peer before the
    // added nodes are listed.
    ASSERT_TRUE(inbound.RoundTrip("hello"));
    // The manager knows an inbound peer by the port it connects from, which is the scripted peer's
    // local port.
    const std::string inbound_name = Loopback(inbound.LocalPort()).FormatAddrPort();
    // The order matters: the list comes back in order of insertion, and the checks below rely on
    // the indexes 0 to 3.
    for (const std::string& n : {peer, inbound_name, std::string("absent.example"), Loopback(l2.Port()).FormatAddrPort()}) {
        ASSERT_TRUE(m_connman->InsertAddedNode(n));
    }
    const std::vector<CConnman::AddedNodeStatus> added = m_connman->ListAddedNodes();
    ASSERT_EQ(added.size(), 4u);
    EXPECT_EQ(added[0].m_name, peer);
    EXPECT_TRUE(added[0].m_connected) << "by the name it was opened with";
    EXPECT_FALSE(added[0].m_inbound);
    EXPECT_EQ(added[0].m_resolved, Loopback(l1.Port()));
    EXPECT_TRUE(added[1].m_connected) << "a numeric name matches any connection with that address and port";
    EXPECT_TRUE(added[1].m_inbound);
    EXPECT_FALSE(added[2].m_connected);
    EXPECT_FALSE(added[2].m_resolved.IsValid());
    EXPECT_FALSE(added[3].m_connected);
}

TEST_F(ConnmanOutbound, ProxiesCarryAddressesAndHostNamesUnresolved)
{
    testnet::Socks5Double proxy(testnet::Socks5Double::Accepting());
    // Set before the connection is opened; the IPv4 destination below is then handed to the proxy
    // instead of being dialled.
    ASSERT_TRUE(SetNetworkProxy(NETWORK_IPV4, ProxySettings(proxy.Service())));
    ASSERT_TRUE(StartManager(DefaultOptions()));
    const CService dest = Label(9);
    m_connman->OpenOutboundConnection(CAddress(dest, PREFERRED), false, SlotGrant{}, nullptr, ConnectionType::OUTBOUND_FULL);
    ASSERT_TRUE(WaitConnection(dest, ConnectionType::OUTBOUND_FULL));
    ASSERT_TRUE(proxy.WaitRequests(1));
    EXPECT_EQ(proxy.Transcripts().at(0).dest, "1.2.3.9");
    EXPECT_EQ(proxy.Transcripts().at(0).port, 18444);
    EXPECT_FALSE(m_dialer->WasRequested(dest)) << "only the proxy is dialled";

    // A host name with a name proxy reaches the proxy as text.
    ClearProxies();
    // With the IPv4 proxy cleared, the host name proxy is the one route by which the second
    // request can reach the double.
    ASSERT_TRUE(SetHostnameProxy(ProxySettings(proxy.Service())));
    m_connman->OpenOutboundConnection(CAddress(), false, SlotGrant{}, "seed.example:18445", ConnectionType::OUTBOUND_MANUAL);
    ASSERT_TRUE(proxy.WaitRequests(2));
    EXPECT_EQ(proxy.Transcripts().at(1).dest, "seed.example");
    EXPECT_EQ(proxy.Transcripts().at(1).port, 18445);
    // The two lists run in parallel: flags[i] tells whether the query for names[i] allowed a real
    // lookup. The host name may appear, but only with the flag off.
    const std::vector<std::string> names = m_resolver->Names();
    const std::vector<bool> flags = m_resolver->LookupFlags();
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == "seed.example") { EXPECT_FALSE(flags[i]) << "not looked up locally"; }
    }
    // The name was not resolved here, so the node is found by the text it was opened with, port
    // included.
    EXPECT_TRUE(WaitFor([&] { return m_connman->LocateNode(std::string("seed.example:18445")) != nullptr; }));
}

} // namespace
