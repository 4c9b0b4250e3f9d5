// Header synchronisation: what invalid and unconnected headers cost by
// their validation result, and the recovery of a peer whose best known
// block lies in a subtree invalidated by an anchor reorganisation.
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
