// Address replies: the cached sample shared by peers of one network on one
// local address, renewed 21 to 27 hours after it was drawn, and the fresh
// sample without banned or discouraged addresses.
#include <banman.h>
#include <test/connman/connman_fixture.h>

#include <gtest/gtest.h>

using namespace connman_test;

namespace {

constexpr int64_t T0 = 1700000000;
constexpr int64_t HOUR = 3600;

class AddressReplies : public ConnmanFixture
{
protected:
    std::vector<std::unique_ptr<CNode>> m_nodes;

    /** Adds n addresses 9.x.y.1 beginning at first, seen an hour ago. */
    void AddAddresses(int first, int n)
    {
        for (int i = first; i < first + n; ++i) {
            CAddress addr(CService(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{9, uint8_t(i / 250), uint8_t(i % 250), 1}), 18444),
                          NodeServices(NODE_NETWORK | NODE_WITNESS));
            addr.m_time = uint32_t(GetTimeSeconds() - HOUR);
            m_addrman->Add({addr}, CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{8, uint8_t(i % 200), 1, 1}), 0);
        }
    }

    /** An inbound requestor from peer that reached this node at local. */
    const CNode& Requestor(const CService& peer, const CService& local)
    {
        m_nodes.push_back(std::make_unique<CNode>(NodeId(m_nodes.size()), NODE_NONE, nullptr, CAddress(peer, NODE_NONE), 0, 0,
                                                  CAddress(local, NODE_NONE), "", ConnectionType::INBOUND, false, RegtestMagic()));
        return *m_nodes.back();
    }
};

CService V4(uint8_t a, uint8_t b, uint16_t port) { return CService(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{a, 1, 1, b}), port); }

TEST_F(AddressReplies, CachedSampleIsSharedPerNetworkAndLocalAddressAndRenewedBetween21And27Hours)
{
    SetMockTime(T0);
    AddAddresses(0, 50);
    const CService local = Loopback(18444);
    const CNode& first = Requestor(V4(20, 1, 5000), local);
    const std::vector<CAddress> drawn = m_connman->GetCachedAddressSample(first, 1000, 100);
    ASSERT_FALSE(drawn.empty());

    AddAddresses(50, 50);
    const size_t fresh_size = m_connman->GetAddressSample(1000, 100, std::nullopt).size();
    ASSERT_GT(fresh_size, drawn.size());
    // Another IPv4 peer (other address, other port) on the same local address shares the answer.
    const CNode& same = Requestor(V4(30, 2, 6000), local);
    // One from another network, or on another local address, gets its own.
    const CNetAddr v6(NETWORK_IPV6, std::vector<uint8_t>{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5});
    const CNode& other_net = Requestor(CService(v6, 7000), local);
    const CNode& other_local = Requestor(V4(20, 1, 5000), CService(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{127, 0, 0, 2}), 18444));

    struct Step {
        const char* what;
        int64_t at;
        const CNode* requestor;
        bool cached; // the first answer, not a fresh one
    };
    const std::vector<Step> steps{
        {"the same requestor, at once", T0, &first, true},
        {"a peer of the same network on the same local address", T0 + 1, &same, true},
        {"a peer from another network", T0 + 2, &other_net, false},
        {"a peer on another local address", T0 + 3, &other_local, false},
        {"just before 21 hours", T0 + 21 * HOUR - 1, &first, true},
    };
    for (const Step& step : steps) {
        SetMockTime(step.at);
        const std::vector<CAddress> got = m_connman->GetCachedAddressSample(*step.requestor, 1000, 100);
        if (step.cached) {
            EXPECT_EQ(got, drawn) << step.what;
        } else {
            EXPECT_EQ(got.size(), fresh_size) << step.what;
        }
    }
    // After 27 hours the answer is drawn again, and lives 21 hours at least.
    SetMockTime(T0 + 27 * HOUR + 1);
    const std::vector<CAddress> renewed = m_connman->GetCachedAddressSample(first, 1000, 100);
    EXPECT_EQ(renewed.size(), fresh_size);
    AddAddresses(100, 50);
    SetMockTime(T0 + 48 * HOUR);
    EXPECT_EQ(m_connman->GetCachedAddressSample(same, 10, 1), renewed) << "the renewing call's limits hold until the next renewal";
}

TEST_F(AddressReplies, FreshSamplesDropBannedAndDiscouragedCachedOnesKeepThemUntilRenewed)
{
    SetMockTime(T0);
    AddAddresses(0, 30);
    BanMan banman(m_dir.path() / "banlist", /*notify_ui=*/false, 86400);
    CConnman::Options options = DefaultOptions();
    options.m_ban_manager = &banman;
    m_connman->ApplyOptions(options);
    const CNode& requestor = Requestor(V4(20, 1, 5000), Loopback(18444));
    const std::vector<CAddress> cached = m_connman->GetCachedAddressSample(requestor, 1000, 100);
    ASSERT_GE(cached.size(), 2u);
    const CNetAddr banned = cached[0], discouraged = cached[1];
    banman.BanAddress(banned);
    banman.Discourage(discouraged);

    const auto contains = [](const std::vector<CAddress>& v, const CNetAddr& a) {
        return std::any_of(v.begin(), v.end(), [&](const CAddress& x) { return static_cast<const CNetAddr&>(x) == a; });
    };
    const std::vector<CAddress> fresh = m_connman->GetAddressSample(1000, 100, std::nullopt);
    EXPECT_EQ(fresh.size(), cached.size() - 2);
    EXPECT_FALSE(contains(fresh, banned));
    EXPECT_FALSE(contains(fresh, discouraged));
    EXPECT_EQ(m_connman->GetCachedAddressSample(requestor, 1000, 100), cached);
    SetMockTime(T0 + 28 * HOUR);
    const std::vector<CAddress> renewed = m_connman->GetCachedAddressSample(requestor, 1000, 100);
    EXPECT_FALSE(contains(renewed, discouraged));
    // The ban lasted a day; it ran out before the renewal.
    EXPECT_TRUE(contains(renewed, banned));
    // Without a ban manager the sample is returned as drawn.
    options.m_ban_manager = nullptr;
    m_connman->ApplyOptions(options);
    EXPECT_TRUE(contains(m_connman->GetAddressSample(1000, 100, std::nullopt), discouraged));
}

} // namespace
