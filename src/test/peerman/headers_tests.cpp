// Header synchronisation: what invalid and unconnected headers cost by
// their validation result, the recovery of a peer whose best known block
// lies in a subtree invalidated by an anchor reorganisation, and when the
// node counts its peers heard on headers after a start.
#include <test/peerman/peerman_fixture.h>

#include <consensus/merkle.h>
#include <pow.h>
#include <random.h>

namespace peerman_test {
namespace {

class HeadersTest : public PeerManFixture
{
protected:
    /** A header on the tip, mined for regtest, with the given time and bits. */
    CBlockHeader OnTip(uint32_t time, uint32_t bits) const
    {
        const CBlockIndex* tip = Tip();
        CBlock block;
        block.nVersion = 4;
        block.hashPrevBlock = tip->GetBlockHash();
        block.nTime = time;
        block.nHeight = uint32_t(tip->nHeight + 1);
        block.nBits = bits;
        CMutableTransaction coinbase;
        coinbase.vin.emplace_back(COutPoint(), CScript() << int64_t(tip->nHeight + 1) << 9);
        coinbase.vout = Gen().blocks[1].vtx[0]->vout;
        block.vtx.push_back(MakeTransactionRef(std::move(coinbase)));
        block.hashMerkleRoot = BlockMerkleRoot(block);
        if (bits == tip->nBits) {
            while (!CheckProofOfWork(block.GetHash(), block.nBits, Params().GetConsensus())) ++block.nNonce;
        }
        return block.GetBlockHeader();
    }
};

/** One way a peer answers the node's first request for headers. */
struct HeadersAnswer {
    const char* name;
    /** The headers the peer sends, given the node's tip. */
    std::function<std::vector<CBlockHeader>(const CBlockIndex& tip)> headers;
    bool heard;
};

void PrintTo(const HeadersAnswer& answer, std::ostream* os) { *os << answer.name; }

class HeardOnHeadersTest : public HeadersTest, public ::testing::WithParamInterface<HeadersAnswer>
{
};

TEST_P(HeardOnHeadersTest, APeersAnswerIsHeardOnceItsHeadersAreTakenIn)
{
    const HeadersAnswer& answer = GetParam();
    // The node opens connections itself (the address manager's): it waits
    // for a peer, then for that peer's answer.
    CConnman::Options options = ConnectionOptions();
    options.m_auto_outbound = true;
    m_connman->ApplyOptions(options);
    EXPECT_FALSE(m_peerman->HeardPeersOnHeaders());
    TestPeer& peer = Connect();
    Handshake(peer);
    EXPECT_FALSE(m_peerman->HeardPeersOnHeaders()) << "asked, not answered";
    EXPECT_FALSE(m_peerman->PeerAnsweredHeaders());
    const CBlockIndex* tip = Tip();
    Send(peer, "headers", WriteHeaderList(answer.headers(*tip), NET_PROTOCOL_VERSION));
    EXPECT_EQ(m_peerman->HeardPeersOnHeaders(), answer.heard) << answer.name;
    EXPECT_EQ(m_peerman->PeerAnsweredHeaders(), answer.heard) << answer.name;
}

INSTANTIATE_TEST_SUITE_P(Answers, HeardOnHeadersTest,
                         ::testing::Values(
                             // A peer with nothing newer than the node's tip.
                             HeadersAnswer{"no headers", [](const CBlockIndex&) { return std::vector<CBlockHeader>{}; }, true},
                             HeadersAnswer{"the tip's header", [](const CBlockIndex& tip) { return std::vector<CBlockHeader>{tip.GetBlockHeader()}; }, true},
                             // Its parent is unknown: the node asks again and
                             // has learnt nothing yet.
                             HeadersAnswer{"a header that does not connect", [](const CBlockIndex&) {
                                               CBlockHeader header;
                                               header.hashPrevBlock = uint256S("0badc0de");
                                               return std::vector<CBlockHeader>{header};
                                           },
                                           false}));

TEST_F(HeadersTest, WithoutAnAnswerTheNodeWaitsOnlyForPeersItCanExpectAndNotForEver)
{
    const int64_t start = GetMockTime();
    CConnman::Options options = ConnectionOptions();
    const struct {
        const char* name;
        bool auto_outbound;
        std::vector<std::string> connect;
        std::vector<std::string> added;
        bool heard;
    } cases[] = {
        {"outbound from the address manager", true, {}, {}, false},
        {"a -connect target", false, {"127.0.0.1:1"}, {}, false},
        {"an added node", false, {}, {"127.0.0.1:2"}, false},
        {"no outbound connection of its own", false, {}, {}, true},
    };
    for (const auto& c : cases) {
        options.m_auto_outbound = c.auto_outbound;
        options.m_connect_only = c.connect;
        options.m_manual_nodes = c.added;
        m_connman->ApplyOptions(options);
        EXPECT_EQ(m_peerman->HeardPeersOnHeaders(), c.heard) << c.name;
        // Only stopped waiting: no peer's chain is known.
        EXPECT_FALSE(m_peerman->PeerAnsweredHeaders()) << c.name;
    }
    // An added node by command counts as well.
    ASSERT_TRUE(m_connman->InsertAddedNode("127.0.0.1:3"));
    EXPECT_FALSE(m_peerman->HeardPeersOnHeaders());
    ASSERT_TRUE(m_connman->EraseAddedNode("127.0.0.1:3"));
    ASSERT_TRUE(m_peerman->HeardPeersOnHeaders());

    // A peer that connected on its own is waited for...
    TestPeer& peer = Connect();
    Handshake(peer);
    EXPECT_FALSE(m_peerman->HeardPeersOnHeaders());
    // ...unless the network is switched off...
    m_connman->SetNetworkActive(false);
    EXPECT_TRUE(m_peerman->HeardPeersOnHeaders());
    m_connman->SetNetworkActive(true);
    // ...and only for a while after start.
    SetMockTime(start + HEADERS_ANSWER_WAIT_S - 1);
    EXPECT_FALSE(m_peerman->HeardPeersOnHeaders());
    SetMockTime(start + HEADERS_ANSWER_WAIT_S);
    EXPECT_TRUE(m_peerman->HeardPeersOnHeaders());
    EXPECT_FALSE(m_peerman->PeerAnsweredHeaders()) << "the wait is over, no answer came";
}

TEST_F(HeadersTest, InvalidHeadersCostWhatTheirValidationResultSays)
{
    struct Case {
        const char* name;
        std::function<std::vector<CBlockHeader>()> headers;
        int points;
    };
    FastRandomContext rng(true);
    const uint32_t bits = Tip()->nBits;
    const std::vector<Case> cases = {
        {"a header far in the future", [&] { return std::vector<CBlockHeader>{OnTip(uint32_t(GetTimeSeconds() + 3 * 60 * 60), bits)}; }, 0},
        {"a header missing its proof of work", [&] { return std::vector<CBlockHeader>{OnTip(uint32_t(GetTimeSeconds()), 0x1d00ffff)}; }, 100},
        {"eight headers without a known parent", [&] {
             std::vector<CBlockHeader> headers(8);
             headers[0].hashPrevBlock = rng.rand256();
             headers[0].nBits = bits;
             while (!CheckProofOfWork(headers[0].GetHash(), bits, Params().GetConsensus())) ++headers[0].nNonce;
             for (size_t i = 1; i < headers.size(); ++i) {
                 headers[i].nBits = bits;
                 headers[i].hashPrevBlock = headers[i - 1].GetHash();
             }
             return headers;
         }, 10},
    };
    for (const Case& c : cases) {
        TestPeer& peer = Connect();
        Handshake(peer);
        Send(peer, "headers", WriteHeaderList(c.headers(), NET_PROTOCOL_VERSION));
        EXPECT_EQ(Points(peer.Id()), c.points) << c.name;
    }
}

TEST_F(HeadersTest, ShortUnconnectedAnnouncementsAskForHeadersAndEveryTenthCostsTwenty)
{
    TestPeer& peer = Connect();
    Handshake(peer);
    FastRandomContext rng(true);
    for (int i = 1; i <= 10; ++i) {
        CBlockHeader header;
        header.hashPrevBlock = rng.rand256();
        Send(peer, "headers", WriteHeaderList(std::vector<CBlockHeader>(7, header), NET_PROTOCOL_VERSION));
        EXPECT_EQ(OfType(Received(peer), "getheaders").size(), 1u) << i;
        EXPECT_EQ(Points(peer.Id()), i < 10 ? 0 : 20) << i;
    }
    // A non-continuous list costs 20 more.
    std::vector<CBlockHeader> broken{Gen().blocks[5].GetBlockHeader(), Gen().blocks[7].GetBlockHeader()};
    Send(peer, "headers", WriteHeaderList(broken, NET_PROTOCOL_VERSION));
    EXPECT_EQ(Points(peer.Id()), 40);
}

TEST_F(HeadersTest, APeerWhoseBestBlockWasInvalidatedIsDemotedAndAskedForHeadersOnce)
{
    const GeneratedChain& gen = Gen();
    ASSERT_FALSE(gen.side_branch.empty());
    TestPeer& peer = Connect();
    Handshake(peer);
    std::vector<CBlockHeader> side;
    for (const CBlock& block : gen.side_branch) side.push_back(block.GetBlockHeader());
    Send(peer, "headers", WriteHeaderList(side, NET_PROTOCOL_VERSION));
    Received(peer);
    PeerStateStats stats;
    ASSERT_TRUE(m_peerman->GetPeerStateStats(peer.Id(), stats));
    const int fork = gen.options.fork_height;
    EXPECT_EQ(stats.m_sync_height, fork + int(side.size()));
    {
        // What the anchor watcher leaves: the branch marked failed.
        ChainLock lock(g_chain_lock);
        bool first = true;
        for (const CBlockHeader& header : side) {
            CBlockIndex* index = m_chainman->m_blockman.LookupBlockIndex(header.GetHash());
            ASSERT_NE(index, nullptr);
            index->nStatus |= first ? BLOCK_FAILED_VALID : BLOCK_FAILED_CHILD;
            first = false;
        }
    }
    Pass(peer);
    const std::string line = "Anchor-reorg recovery: peer=" + std::to_string(peer.Id()) + " best known block " +
                             side.back().GetHash().ToString() + " is in an invalidated (orphaned-anchor) subtree; demoting to " +
                             gen.blocks[size_t(fork)].GetHash().ToString() + " and re-requesting headers";
    EXPECT_TRUE(m_log->Logged(line));
    const auto getheaders = OfType(Received(peer), "getheaders");
    ASSERT_EQ(getheaders.size(), 1u);
    CBlockLocator locator;
    getheaders[0].Stream() >> locator;
    ASSERT_FALSE(locator.vHave.empty());
    EXPECT_EQ(locator.vHave[0], Tip()->GetBlockHash());
    ASSERT_TRUE(m_peerman->GetPeerStateStats(peer.Id(), stats));
    EXPECT_EQ(stats.m_sync_height, fork);
    // Once: the demoted best block is valid. (The header sync may start
    // afresh with this peer, which is not the recovery.)
    Pass(peer);
    Received(peer);
    const std::string text = m_log->Text();
    EXPECT_EQ(text.find("Anchor-reorg recovery"), text.rfind("Anchor-reorg recovery"));
    {
        ChainLock lock(g_chain_lock);
        for (const CBlockHeader& header : side) {
            m_chainman->m_blockman.LookupBlockIndex(header.GetHash())->nStatus &= ~uint32_t(BLOCK_FAILED_MASK);
        }
    }
}

} // namespace
} // namespace peerman_test

namespace peerman_test {
namespace {

TEST_F(HeadersTest, AStaleTipAsksForAnExtraOutboundPeerButNotDuringAReindex)
{
    CConnman::Options options = ConnectionOptions();
    options.m_auto_outbound = true;
    m_connman->ApplyOptions(options);
    m_peerman->CheckForStaleTipAndEvictPeers();
    EXPECT_FALSE(m_connman->TriesNewOutboundPeer());
    EXPECT_TRUE(m_log->Logged("net: enabling extra block-relay-only peers"));
    // Three spacings without a new tip and no block in flight: stale. The
    // check runs again once its 10 minutes are up.
    SetMockTime(GetMockTime() + 3 * 600 + 601);
    m_peerman->CheckForStaleTipAndEvictPeers();
    EXPECT_TRUE(m_connman->TriesNewOutboundPeer());
    EXPECT_TRUE(m_log->Logged("Potential stale tip detected, will try using extra outbound peer"));
    m_chainman->m_blockman.fReindex = true;
    SetMockTime(GetMockTime() + 601);
    m_peerman->CheckForStaleTipAndEvictPeers();
    EXPECT_FALSE(m_connman->TriesNewOutboundPeer());
    m_chainman->m_blockman.fReindex = false;
}

} // namespace
} // namespace peerman_test
