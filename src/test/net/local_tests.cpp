// Local addresses, reachable networks, the listening port and listening sockets.
#include <chainparams.h>
#include <net.h>
#include <net_local.h>
#include <net_node.h>
#include <test/net/net_test_util.h>
#include <test/util/net/loopback_tcp_server.h>

#include <gtest/gtest.h>

namespace {
// Checks how the node records its own addresses, picks one to advertise to a peer, chooses its
// listening port and binds listening sockets. The address table, the reachability flags and the
// listen and discover switches are process-wide, so LocalState takes them over for a test and puts
// them back in its destructor. Its constructor only saves, empties and sets the switches; Init()
// must follow to turn the networks on. NetLocalSetup does both and adds a log capture, the regtest
// chain and an argument scope. The binding test opens real sockets on 127.0.0.1.
CService V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port = 8333)
{
    return CService(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{a, b, c, d}), port);
}

/** Empties the local-address table, makes every network reachable and sets
 *  the two switches; restores all of it afterwards. */
class LocalState
{
    std::map<CNetAddr, LocalAddressInfo> m_saved;
    // These initialisers run before the constructor body, so they hold the switches as they were
    // although the body then overwrites both globals.
    bool m_listen{g_listen_enabled}, m_discover{g_discover_enabled};
    std::array<bool, NET_MAX> m_reachable{};

public:
    explicit LocalState(bool listen = true, bool discover = true)
    {
        // The flags are only recorded here; Init() changes them. A test that leaves Init() out
        // runs with whatever reachability was in force.
        for (int n = 0; n < NET_MAX; ++n) m_reachable[n] = IsNetworkReachable(NetworkKind(n));
        std::lock_guard lock(g_local_addresses_mutex);
        // m_saved is still empty at this point, so the swap both saves the old table and leaves
        // the global one empty.
        m_saved.swap(g_local_addresses);
        g_listen_enabled = listen;
        g_discover_enabled = discover;
    }
    void Init()
    {
        for (int n = 0; n < NET_MAX; ++n) SetNetworkReachable(NetworkKind(n), true);
    }
    ~LocalState()
    {
        for (int n = 0; n < NET_MAX; ++n) SetNetworkReachable(NetworkKind(n), m_reachable[n]);
        std::lock_guard lock(g_local_addresses_mutex);
        // Swapping back moves the test's own entries into m_saved, and they go away with this
        // object.
        g_local_addresses.swap(m_saved);
        g_listen_enabled = m_listen;
        g_discover_enabled = m_discover;
    }
    // Returns the stored score, or -1 when the address is not in the table. The key is a CNetAddr,
    // so the port of a CService passed in plays no part.
    static int Score(const CNetAddr& a)
    {
        std::lock_guard lock(g_local_addresses_mutex);
        const auto it = g_local_addresses.find(a);
        return it == g_local_addresses.end() ? -1 : it->second.m_score;
    }
};

/** Selects the regtest chain for a scope. */
struct RegtestChain {
    RegtestChain() { SelectParams("regtest"); }
};

/** What the tests of advertising and listening read: the "net" log, a clean
 *  local state on regtest, and no options. */
struct NetLocalSetup {
    // Members are built in this order and destroyed in reverse. The log mark is therefore taken
    // first, and Logged() also sees lines written while the rest is set up.
    const LogCapture capture{BCLog::NET};
    LocalState state;
    const RegtestChain chain;
    const ScopedArgs args;
    NetLocalSetup() { state.Init(); }
};
} // namespace

TEST(LocalAddressTest, ScoresAndReachability)
{
    const LogCapture capture;
    LocalState state;
    state.Init();
    // A private address is refused even at SCORE_MANUAL, because it is of no use to a peer
    // elsewhere.
    EXPECT_FALSE(AddLocal(V4(192, 168, 1, 2), SCORE_MANUAL));
    const CService pub = V4(8, 8, 4, 4);
    ASSERT_TRUE(AddLocal(pub, SCORE_INTERFACE));
    EXPECT_TRUE(capture.Logged("AddLocal(8.8.4.4:8333,1)"));
    // The stored score runs 1, 2, 2, 3, 4. Adding again at a score no lower than the stored one
    // stores that score plus one (1 gives 2); a lower one changes nothing (1 against 2);
    // SCORE_BIND then gives 3, and the bump adds one more.
    ASSERT_TRUE(AddLocal(pub, SCORE_INTERFACE));
    EXPECT_EQ(LocalState::Score(pub), 2);
    AddLocal(pub, SCORE_INTERFACE);
    EXPECT_EQ(LocalState::Score(pub), 2);
    AddLocal(pub, SCORE_BIND);
    EXPECT_EQ(LocalState::Score(pub), 3);
    EXPECT_TRUE(BumpLocalScore(pub));
    EXPECT_EQ(LocalState::Score(pub), 4);
    // Lookup and removal go by address alone: port 1 finds, and then removes, the entry added with
    // port 8333.
    EXPECT_TRUE(IsLocalAddress(V4(8, 8, 4, 4, 1)));
    RemoveLocal(V4(8, 8, 4, 4, 1));
    EXPECT_FALSE(IsLocalAddress(pub));
    EXPECT_TRUE(capture.Logged("RemoveLocal(8.8.4.4:1)"));
    EXPECT_FALSE(BumpLocalScore(pub));

    // The internal network cannot be switched off; the request is ignored.
    SetNetworkReachable(NETWORK_INTERNAL, false);
    EXPECT_TRUE(IsNetworkReachable(NETWORK_INTERNAL));
    SetNetworkReachable(NETWORK_IPV4, false);
    // An unreachable network blocks adding whatever the score.
    EXPECT_FALSE(AddLocal(pub, SCORE_MANUAL));
    EXPECT_TRUE(IsAddressReachable(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{10, 0, 0, 1}))); // unroutable: never marked
    SetNetworkReachable(NETWORK_IPV4, true);

    CNetAddr fc;
    fc.SetFromLegacyBytes(std::vector<uint8_t>{0xFC, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    // The raw bytes are first read as IPv6, since nothing in them says CJDNS. With CJDNS
    // reachable, an address starting with FC is retagged, and so becomes routable and can be
    // added.
    EXPECT_EQ(RetagCjdnsAddress(CService(fc, 1)).GetNetwork(), NETWORK_CJDNS);
    ASSERT_TRUE(AddLocal(CService(fc, 1), SCORE_MANUAL));
    SetNetworkReachable(NETWORK_CJDNS, false);
    // With CJDNS off the same address stays IPv6, where FC00 addresses are private, so the next
    // AddLocal fails.
    EXPECT_EQ(RetagCjdnsAddress(CService(fc, 1)).GetNetwork(), NETWORK_IPV6);
    EXPECT_FALSE(AddLocal(CService(fc, 2), SCORE_MANUAL));
}

TEST(LocalAddressTest, DiscoveryOffAndSelection)
{
    const LogCapture capture;
    const RegtestChain chain;
    const ScopedArgs args;
    {
        LocalState state(true, false);
        state.Init();
        // With discovery off a mapped address is refused, while one given at SCORE_MANUAL is still
        // taken.
        EXPECT_FALSE(AddLocal(V4(8, 8, 4, 4), SCORE_MAPPED));
        EXPECT_TRUE(AddLocal(V4(8, 8, 4, 4), SCORE_MANUAL));
    }
    LocalState state;
    state.Init();
    ASSERT_TRUE(AddLocal(V4(9, 9, 9, 9, 1), SCORE_MANUAL));
    ASSERT_TRUE(AddLocal(V4(8, 8, 8, 8, 2), SCORE_INTERFACE));
    const CNetAddr peer = V4(1, 1, 1, 1);
    EXPECT_EQ(SelectLocalAddress(&peer)->ToString(), "9.9.9.9:1"); // higher score
    ASSERT_TRUE(AddLocal(V4(8, 8, 8, 8, 2), SCORE_MANUAL));
    ASSERT_TRUE(AddLocal(V4(8, 8, 8, 8, 2), SCORE_MANUAL));
    ASSERT_TRUE(AddLocal(V4(9, 9, 9, 9, 1), SCORE_MANUAL));
    EXPECT_EQ(LocalState::Score(V4(8, 8, 8, 8)), LocalState::Score(V4(9, 9, 9, 9)));
    EXPECT_EQ(SelectLocalAddress(&peer)->ToString(), "8.8.8.8:2"); // equal: the first in order
    const CAddress made = MakeLocalAddress(&peer, NODE_NETWORK);
    EXPECT_EQ(made.ToString(), "8.8.8.8:2");
    EXPECT_EQ(made.m_services, NODE_NETWORK);

    g_listen_enabled = false;
    // Without listening there is nothing to offer, so MakeLocalAddress falls back to the
    // unspecified address with the listening port.
    EXPECT_FALSE(SelectLocalAddress(&peer));
    const CAddress unspecified = MakeLocalAddress(&peer, NODE_NONE);
    EXPECT_TRUE(unspecified.IsUnspecified());
    EXPECT_EQ(unspecified.GetPort(), Params().GetDefaultPort());
}

TEST(LocalAddressTest, AdvertisedAddress)
{
    const NetLocalSetup setup;
    const LogCapture& capture = setup.capture;
    const CAddress peer(V4(1, 1, 1, 1, 5000), NODE_NONE);
    CNode outbound(1, NODE_NETWORK, nullptr, peer, 0, 0, CAddress(), "", ConnectionType::OUTBOUND_FULL, false, {1, 2, 3, 4});
    EXPECT_FALSE(GetLocalAddrForPeer(outbound)); // nothing routable to offer
    outbound.SetLocalAddrSeen(V4(7, 7, 7, 7, 41));
    // Nothing of our own: the peer's view is used, with our port for an outbound peer.
    const auto adv = GetLocalAddrForPeer(outbound);
    ASSERT_TRUE(adv);
    EXPECT_EQ(adv->ToString(), "7.7.7.7:" + std::to_string(ListenPort()));
    EXPECT_TRUE(capture.Logged("Advertising address 7.7.7.7:" + std::to_string(ListenPort()) + " to peer=1"));
    CNode inbound(2, NODE_NETWORK, nullptr, peer, 0, 0, CAddress(), "", ConnectionType::INBOUND, false, {1, 2, 3, 4});
    inbound.SetLocalAddrSeen(V4(7, 7, 7, 7, 41));
    // An inbound peer dialled this address and port, so port 41 is kept. For the outbound peer
    // above, 41 was just the local end of our own connection, and it was replaced by ListenPort().
    EXPECT_EQ(GetLocalAddrForPeer(inbound)->ToString(), "7.7.7.7:41");
    EXPECT_TRUE(IsPeerViewUsable(inbound));
    g_discover_enabled = false;
    EXPECT_FALSE(IsPeerViewUsable(inbound));
}

TEST(ListenPortTest, Options)
{
    const RegtestChain chain;
    {
        const ScopedArgs args{{"-bind", "0.0.0.0"}, {"-bind", "[::]:9999"}};
        // The first bind names no port and is passed over; the second supplies 9999.
        EXPECT_EQ(ListenPort(), 9999);
    }
    {
        const ScopedArgs args{{"-whitebind", "noban@127.0.0.1:7000"}, {"-whitebind", "relay@127.0.0.1:7001"}};
        // A whitebind with the noban permission does not decide the port, so the second entry
        // does.
        EXPECT_EQ(ListenPort(), 7001);
    }
    {
        const ScopedArgs args{{"-whitebind", "noban@127.0.0.1:7000"}, {"-port", "7777"}};
        EXPECT_EQ(ListenPort(), 7777);
    }
    {
        const ScopedArgs args{{"-whitebind", "noban@127.0.0.1:7000"}};
        EXPECT_EQ(ListenPort(), Params().GetDefaultPort());
    }
}

TEST(ListenTest, BindsAndErrors)
{
    const NetLocalSetup setup;
    const LogCapture& capture = setup.capture;
    CUISignalTable ui;
    std::vector<std::string> shown;
    // Declared after ui and shown, so it disconnects before either is destroyed; the handler
    // writes to shown by reference.
    const boost::signals2::scoped_connection shown_connection = ui.ConnectThreadSafeMessageBox([&](const bilingual_str& message, const std::string& caption, unsigned int style) {
        EXPECT_EQ(caption, "");
        EXPECT_EQ(style, STYLE_ERROR);
        shown.push_back(message.untranslated);
        return false;
    });
    CConnman connman(&ui);
    CConnman::Options options;
    // Port 0 lets the system pick a free port. GetBindAddress() reads the real one back, while the
    // log line names the 0 that was asked for.
    options.m_binds.push_back(V4(127, 0, 0, 1, 0));
    ASSERT_TRUE(connman.SetupBinds(options));
    ASSERT_EQ(connman.ListenSockets().size(), 1u);
    const CAddress bound = GetBindAddress(*connman.ListenSockets()[0].m_socket);
    EXPECT_EQ(bound.ToString().substr(0, 10), "127.0.0.1:");
    EXPECT_TRUE(capture.Logged("Bound to 127.0.0.1:0"));
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(IsLocalAddress(bound)); // loopback is never advertised

    // A port that is taken: the error names the package; shown once per address.
    CConnman second(&ui);
    CConnman::Options taken;
    taken.m_binds.push_back(bound);
    WhitebindEntry wb;
    wb.m_service = bound;
    wb.m_flags = PeerPermissionFlags::NoBan;
    taken.m_white_binds.push_back(wb);
    taken.m_onion_binds.push_back(bound);
    // The first CConnman still holds the port, so these binds fail. Three entries name the same
    // address, yet two messages are shown.
    EXPECT_FALSE(second.SetupBinds(taken));
    const std::string expected = "Unable to bind to " + bound.ToString() + " on this computer. Korvane Raze is probably already running.";
    EXPECT_EQ(shown, (std::vector<std::string>{expected, expected}));

    bilingual_str error;
    // An onion address has no socket address form, so this fails before the system is asked to
    // bind.
    EXPECT_FALSE(second.BindListenPort(CService(CNetAddr(NETWORK_ONION, std::vector<uint8_t>(32, 1)), 1), error, PeerPermissionFlags::None));
    EXPECT_EQ(error.untranslated.substr(0, 24), "Bind address family for ");
    // A Sock without a descriptor gives the default address instead of an error.
    EXPECT_EQ(GetBindAddress(Sock()).ToString(), "[::]:0");

    // An explicit bind on an unreachable network is still made.
    SetNetworkReachable(NETWORK_IPV4, false);
    CConnman third(nullptr);
    EXPECT_TRUE(third.TryBind(V4(127, 0, 0, 1, 0), CConnman::BIND_EXPLICIT, PeerPermissionFlags::None));
    SetNetworkReachable(NETWORK_IPV4, true);

    // Peers reach the listening socket.
    const CService target(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{127, 0, 0, 1}), bound.GetPort());
    auto client = CreateSockTCP(target);
    // Nothing here accepts the connection; the system completes the handshake for a listening
    // socket by itself.
    EXPECT_TRUE(ConnectSocketDirectly(target, *client, 30000, true));
}
