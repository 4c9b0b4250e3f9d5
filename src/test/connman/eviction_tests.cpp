// Choosing the inbound peer to evict, and the upload-target figures.
#include <test/connman/connman_fixture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using namespace connman_test;

namespace {

/** Candidates that all relay transactions, with distinct groups, pings,
 *  times and ages: each protection takes its full share. */
std::vector<NodeEvictionCandidate> Distinct(int n)
{
    std::vector<NodeEvictionCandidate> out;
    for (int i = 0; i < n; ++i) {
        out.push_back(NodeEvictionCandidate{i, 1000 + i, 100 + i, i, i, false, true, false, uint64_t(5000 + i), false, false,
                                            NETWORK_IPV4});
    }
    return out;
}

TEST(Eviction, TwentyCandidatesAreAllProtectedTwentyOneLeaveOne)
{
    EXPECT_EQ(SelectNodeToEvict(Distinct(20)), std::nullopt);
    EXPECT_TRUE(SelectNodeToEvict(Distinct(21)).has_value());
    EXPECT_EQ(SelectNodeToEvict({}), std::nullopt);
}

TEST(Eviction, RatioProtectsLocalAndOnionThenTheOldest)
{
    // 16 candidates: ids 0-3 local-host, 4-7 onion, 8-15 plain; connect
    // time equals the id, so a lower id is older.
    std::vector<NodeEvictionCandidate> c;
    for (int i = 0; i < 16; ++i) {
        c.push_back(NodeEvictionCandidate{i, i, 0, 0, 0, false, true, false, uint64_t(i), false, i < 4,
                                          (i >= 4 && i < 8) ? NETWORK_ONION : NETWORK_IPV4});
    }
    ProtectEvictionCandidatesByRatio(c);
    std::vector<NodeId> left;
    for (const auto& x : c) left.push_back(x.m_peer_id);
    std::sort(left.begin(), left.end());
    // Protected: local 0, 1; onion 4, 5; then the four oldest of the rest: 2, 3, 6, 7.
    EXPECT_EQ(left, (std::vector<NodeId>{8, 9, 10, 11, 12, 13, 14, 15}));
    // Survivors leave newest first.
    EXPECT_EQ(c.front().m_peer_id, 15);
}

TEST(Eviction, MostCrowdedGroupLosesItsNewestAndTiesGoToTheLatest)
{
    // 21 distinct candidates, then five more in group 1 and five in group 2:
    // the crowded groups tie in size; group 2's newest connected latest.
    auto c = Distinct(21);
    for (int i = 0; i < 5; ++i) {
        c.push_back(NodeEvictionCandidate{100 + i, 1, 999999, 0, 0, false, true, false, 1, false, false, NETWORK_IPV4});
        c.push_back(NodeEvictionCandidate{200 + i, 2 + i, 999999, 0, 0, false, true, false, 2, false, false, NETWORK_IPV4});
    }
    const auto victim = SelectNodeToEvict(std::move(c));
    ASSERT_TRUE(victim);
    EXPECT_GE(*victim, 200);
    EXPECT_LT(*victim, 205);

    // An evict-first peer goes before any crowd.
    auto d = Distinct(30);
    d[29].m_evict_first = true;
    d[29].m_group_key = 1; // not among the four highest groups
    d[29].m_best_ping = 999999;
    d[29].m_connect_time = 2000; // the newest: not among the oldest
    d[29].m_last_tx_at = d[29].m_last_block_at = 0;
    EXPECT_EQ(SelectNodeToEvict(std::move(d)), NodeId{29});
}

class UploadTarget : public ConnmanFixture
{
};

TEST_F(UploadTarget, HistoricalBlocksBufferAndCycles)
{
    CConnman::Options options = DefaultOptions();
    options.m_upload_target = 100'000'000;
    m_connman->ApplyOptions(options);
    const int64_t start = 1'700'000'000;
    SetMockTime(start);
    EXPECT_EQ(m_connman->GetUploadCycleTimeLeft(), 86400);
    m_connman->CountBytesSent(60'000'000);
    // 86300 s into the cycle: 100 s left, buffer 0; 3600 s left: buffer 24,000,000.
    SetMockTime(start + 86300);
    EXPECT_EQ(m_connman->GetUploadCycleTimeLeft(), 100);
    EXPECT_FALSE(m_connman->IsOutboundTargetReached(true));
    m_connman->CountBytesSent(39'999'999);
    EXPECT_FALSE(m_connman->IsOutboundTargetReached(true));
    EXPECT_EQ(m_connman->GetUploadBytesLeft(), 1u);
    m_connman->CountBytesSent(1);
    EXPECT_TRUE(m_connman->IsOutboundTargetReached(true));
    EXPECT_TRUE(m_connman->IsOutboundTargetReached(false));
    EXPECT_EQ(m_connman->GetUploadBytesLeft(), 0u);

    // A write more than a cycle after its start begins a new cycle of that write alone.
    SetMockTime(start + 86401);
    m_connman->CountBytesSent(76'000'000 - 1);
    EXPECT_EQ(m_connman->GetUploadCycleTimeLeft(), 86400);
    SetMockTime(start + 86401 + 86400 - 3600);
    EXPECT_EQ(m_connman->GetUploadCycleTimeLeft(), 3600);
    EXPECT_FALSE(m_connman->IsOutboundTargetReached(true));
    m_connman->CountBytesSent(1);
    EXPECT_TRUE(m_connman->IsOutboundTargetReached(true));
    EXPECT_FALSE(m_connman->IsOutboundTargetReached(false));
    EXPECT_EQ(m_connman->GetBytesSentTotal(), 176'000'000u);
}

TEST_F(UploadTarget, NoTargetAndOptionLimits)
{
    EXPECT_FALSE(m_connman->IsOutboundTargetReached(true));
    EXPECT_EQ(m_connman->GetUploadCycleTimeLeft(), 0);
    EXPECT_EQ(m_connman->GetUploadBytesLeft(), 0u);
    CConnman::Options options = DefaultOptions();
    options.m_max_connections = 5;
    m_connman->ApplyOptions(options);
    EXPECT_EQ(m_connman->GetMaxInbound(), 5 - (1 + 5 + 2));
}

TEST(SlotSemaphore, GrantsHoldOneUnitAndMoveIt)
{
    SlotSemaphore sem(1);
    {
        SlotGrant a(sem);
        EXPECT_TRUE(a.TryAcquire());
        SlotGrant b(sem);
        EXPECT_FALSE(b.TryAcquire());
        b = std::move(a);
        EXPECT_TRUE(b.Held());
        EXPECT_FALSE(a.Held());
    }
    EXPECT_TRUE(sem.TryAcquire());
    EXPECT_FALSE(sem.TryAcquire());
    sem.Release();
}

} // namespace
