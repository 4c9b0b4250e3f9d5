// DNS seeding against the scripted resolver: the service-prefixed names,
// the 256-address cap with internal answers dropped, the ages and services
// of learned addresses, the address-fetch fallback (no answer, or a name
// proxy), and the wait of a node that knows addresses, which two
// handshaken full-relay peers end.
#include <netproxy.h>
#include <test/connman/connman_fixture.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace connman_test;

namespace {

constexpr int64_t T0 = 1700000000;

class ConnmanDnsSeed : public ConnmanFixture
{
protected:
    std::vector<std::pair<std::string, std::string>> ExtraArgs() const override { return {{"-dnsseed", "1"}}; }
};

TEST_F(ConnmanDnsSeed, SeedsAreAskedWithTheServicePrefixAndUnansweredOnesGoToAddressFetch)
{
    SetMockTime(T0);
    // 300 answers, every tenth an internal address: the first 256 usable are taken.
    std::vector<CNetAddr> answer;
    for (int i = 0; i < 300; ++i) {
        CNetAddr addr;
        if (i % 10 == 9) {
            ASSERT_TRUE(addr.SetInternalName("internal" + std::to_string(i)));
        } else {
            addr = CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{1, uint8_t(2 + i / 200), uint8_t(i % 200), 7});
        }
        answer.push_back(addr);
    }
    m_resolver->Answer("x9.seed-a.example", answer);
    m_connman->SetSeedsForTest({"seed-a.example", "seed-b.example"}, {});
    ASSERT_TRUE(StartManager(DefaultOptions()));
    ASSERT_TRUE(m_log->WaitLogged("256 addresses found from DNS seeds")) << m_log->Text();

    std::vector<std::string> asked = m_resolver->Names();
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"x9.seed-a.example", "x9.seed-b.example"}));
    EXPECT_TRUE(m_log->Logged("Loading addresses from DNS seed seed-a.example"));
    EXPECT_TRUE(m_log->Logged("Loading addresses from DNS seed seed-b.example"));
    EXPECT_EQ(m_connman->AddressFetchQueueForTest(), std::vector<std::string>{"seed-b.example"});

    const std::vector<CAddress> learned = m_connman->GetAddressSample(0, 0, std::nullopt);
    ASSERT_FALSE(learned.empty());
    EXPECT_LE(learned.size(), 256u);
    for (const CAddress& addr : learned) {
        EXPECT_TRUE(addr.IsIPv4()) << addr.FormatAddrPort();
        EXPECT_EQ(addr.GetPort(), Params().GetDefaultPort());
        EXPECT_EQ(uint64_t(addr.m_services), 0x9u);
        EXPECT_LE(int64_t(addr.m_time), T0 - 3 * 86400);
        EXPECT_GT(int64_t(addr.m_time), T0 - 7 * 86400);
        // Answers 256 and beyond (the last ones) were never taken.
        EXPECT_FALSE(addr.GetAddressBytes() == (std::vector<unsigned char>{1, 3, 98, 7}));
    }
}

TEST_F(ConnmanDnsSeed, NameProxyTurnsEverySeedIntoAnAddressFetch)
{
    testnet::RefusingPort proxy;
    ASSERT_TRUE(SetHostnameProxy(ProxySettings(proxy.Service())));
    m_connman->SetSeedsForTest({"seed-a.example", "seed-b.example", "seed-c.example"}, {});
    ASSERT_TRUE(StartManager(DefaultOptions()));
    ASSERT_TRUE(m_log->WaitLogged("0 addresses found from DNS seeds"));
    std::vector<std::string> queued = m_connman->AddressFetchQueueForTest();
    std::sort(queued.begin(), queued.end());
    EXPECT_EQ(queued, (std::vector<std::string>{"seed-a.example", "seed-b.example", "seed-c.example"}));
    for (const std::string& name : m_resolver->Names()) EXPECT_EQ(name.rfind("x9.", 0), std::string::npos) << name;
    EXPECT_EQ(m_addrman->size(), 0u);
}

TEST_F(ConnmanDnsSeed, NoSeedsLogsOnlyTheCount)
{
    m_connman->SetSeedsForTest({}, {});
    ASSERT_TRUE(StartManager(DefaultOptions()));
    ASSERT_TRUE(m_log->WaitLogged("0 addresses found from DNS seeds"));
    EXPECT_FALSE(m_log->Logged("Loading addresses from DNS seed"));
    EXPECT_FALSE(m_log->Logged("Waiting"));
}

TEST_F(ConnmanDnsSeed, KnownAddressesWaitAndTwoHandshakenFullRelayPeersEndSeeding)
{
    // One known address: the thread waits 11 s before its first batch, and
    // two handshaken full-relay peers by then make the seeds unneeded.
    CAddress known(CService(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{1, 2, 3, 4}), 18444), NodeServices(NODE_NETWORK | NODE_WITNESS));
    known.m_time = uint32_t(GetTimeSeconds() - 3600);
    ASSERT_TRUE(m_addrman->Add({known}, CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{5, 6, 7, 8}), 0));
    m_connman->SetSeedsForTest({"seed-a.example"}, {});
    EchoListener l1, l2;
    ASSERT_TRUE(StartManager(DefaultOptions()));
    EXPECT_TRUE(m_log->WaitLogged("Waiting 11 seconds before querying DNS seeds."));
    for (EchoListener* l : {&l1, &l2}) {
        const std::string name = Loopback(l->Port()).FormatAddrPort();
        ASSERT_TRUE(m_connman->AddTypedConnection(name, ConnectionType::OUTBOUND_FULL));
        CNode* node = m_connman->LocateNode(name);
        ASSERT_NE(node, nullptr);
        // The listener echoes the node's "hello", which completes the handshake.
        m_connman->PushMessage(node, OutgoingMessage{"hello", {}});
    }
    ASSERT_TRUE(m_log->WaitLogged("P2P peers available. Skipped DNS seeding.", std::chrono::seconds(60))) << m_log->Text();
    EXPECT_FALSE(m_log->Logged("Loading addresses from DNS seed"));
    for (const std::string& name : m_resolver->Names()) EXPECT_EQ(name.rfind("x9.", 0), std::string::npos) << name;
}

} // namespace
