// Transaction relay: a transaction from one peer announced to another,
// orphans resolved when their parent arrives, and the bounds held under
// floods of orphans, announcements and addresses.
#include <test/peerman/peerman_fixture.h>

#include <random.h>
#include <validation_mempool_accept.h>

namespace peerman_test {
namespace {

/** The node holds the chain up to the block before the first one (from
 *  height 200 on) where a transaction spends another of the same block. */
class TxRelayTest : public PeerManFixture
{
protected:
    // Indexes into one block's vtx. A child of 0 means no pair was found: index 0 is the coinbase,
    // and the search starts later.
    struct Pair {
        size_t parent{0}, child{0};
    };
    // Returns the height h the node should stand at and the positions of a parent and its child in
    // block h + 1. The whole search is repeated on each call, and NodeHeight() and Next() both
    // rest on its giving the same answer every time.
    static std::pair<int, Pair> Find()
    {
        const auto& blocks = SharedGeneratedChain().blocks;
        // h is the node's tip and h + 1 the block examined, hence the bound on h + 1. For h = 200
        // the transactions come from block 201, which the node does not hold.
        for (size_t h = 200; h + 1 < blocks.size(); ++h) {
            const CBlock& block = blocks[h + 1];
            for (size_t c = 1; c < block.vtx.size(); ++c) {
                for (const CTxIn& in : block.vtx[c]->vin) {
                    // Only earlier positions can be the parent, as a block lists a transaction
                    // after those it spends. Starting at 1 leaves out the coinbase, whose outputs
                    // cannot be spent in their own block.
                    for (size_t p = 1; p < c; ++p) {
                        if (in.prevout.hash == block.vtx[p]->GetHash()) return {int(h), Pair{p, c}};
                    }
                }
            }
        }
        // Without a pair the node stops one block short of the chain's end, so Next() still has a
        // block to return. The empty Pair lets a test that needs the pair notice.
        return {int(blocks.size()) - 2, Pair{}};
    }
    int NodeHeight() const override { return Find().first; }
    // The first block the node lacks. Its transactions are unconfirmed for the node, which makes
    // them usable as relayed ones.
    const CBlock& Next() const { return Gen().blocks[size_t(NodeHeight() + 1)]; }

    std::vector<unsigned char> TxPayload(const SharedTransaction& tx) { return Payload(NET_PROTOCOL_VERSION, tx); }

    /** Moves the clock until the peer's next trickle passes and returns what it sent. */
    std::vector<Frame> UntilInv(TestPeer& peer)
    {
        std::vector<Frame> all;
        // At most 200 steps of 5 s, so 1,000 s of mock time. The loop ends with the first pass
        // that sends an "inv", so the result holds the announcements of a single pass; with none
        // sent, the caller gets whatever other frames came.
        for (int i = 0; i < 200 && OfType(all, "inv").empty(); ++i) {
            SetMockTime(GetMockTime() + 5);
            Pass(peer);
            auto got = Received(peer);
            all.insert(all.end(), got.begin(), got.end());
        }
        return all;
    }
};

// Walks one parent and child through the whole relay path: orphan, acceptance of the parent, retry
// of the orphan, announcement to the second peer. Both peers finish their handshake before any
// transaction arrives, so both are candidates for the announcement.
TEST_F(TxRelayTest, AnAcceptedTransactionIsAnnouncedToOthersAndOrphansResolveWithTheirParent)
{
    const auto [height, pair] = Find();
    ASSERT_NE(pair.child, 0u) << "the generated chain spends inside a block";
    TestPeer& sender = Connect();
    TestPeer& other = Connect();
    Handshake(sender);
    Handshake(other);
    const SharedTransaction& parent = Next().vtx[pair.parent];
    const SharedTransaction& child = Next().vtx[pair.child];
    // The child first: its parent is missing, so it waits as an orphan and
    // the parent is asked for by txid.
    Send(sender, "tx", TxPayload(child));
    EXPECT_FALSE(m_pool->exists(GenTxid::Txid(child->GetHash())));
    EXPECT_EQ(m_peerman->CountersForTest().orphans, 1u);
    Send(sender, "tx", TxPayload(parent));
    EXPECT_TRUE(m_pool->exists(GenTxid::Txid(parent->GetHash())));
    // The parent is looked for right after Send, the child only after Settle, because the orphan
    // is taken up again as a step of its own once its parent is in the pool.
    Settle(sender);
    EXPECT_TRUE(m_pool->exists(GenTxid::Txid(child->GetHash())));
    EXPECT_EQ(m_peerman->CountersForTest().orphans, 0u);
    EXPECT_TRUE(m_log->Logged("accepted orphan tx " + child->GetHash().ToString()));
    // The other peer (wtxid relay) hears of both by witness id.
    std::vector<CInv> announced;
    // One pass may split its announcements over several "inv" messages, so their entries are
    // joined before they are checked.
    for (const Frame& f : OfType(UntilInv(other), "inv")) {
        std::vector<CInv> part;
        f.Stream() >> part;
        announced.insert(announced.end(), part.begin(), part.end());
    }
    std::set<uint256> hashes;
    for (const CInv& inv : announced) {
        EXPECT_EQ(inv.type, uint32_t(INV_WTX));
        hashes.insert(inv.hash);
    }
    // Only the parent's hash is required here. UntilInv stops at the first pass with an "inv", so
    // announcements from later passes are not collected.
    EXPECT_TRUE(hashes.count(parent->GetFullHash()));
    // Never back to where it came from.
    Pass(sender);
    // The mock clock is common to both peers, so the time moved for the other peer has passed for
    // the sender too. Entries for other transactions would be allowed; the parent's witness id
    // must not appear.
    for (const Frame& f : OfType(Received(sender), "inv")) {
        std::vector<CInv> part;
        f.Stream() >> part;
        for (const CInv& inv : part) EXPECT_NE(inv.hash, parent->GetFullHash());
    }
    // Sending a child ahead of its parent is no misbehaviour.
    EXPECT_EQ(Points(sender.Id()), 0);
}

TEST_F(TxRelayTest, TheSecondPeerIsAskedForAnAnnouncementAndARefusedTransactionCostsNothing)
{
    TestPeer& peer = Connect();
    Handshake(peer);
    // Position 1 is the first transaction after the coinbase. It exists whenever Find() succeeded,
    // since a parent sits at 1 or later.
    const SharedTransaction& tx = Next().vtx[1];
    Send(peer, "inv", Payload(NET_PROTOCOL_VERSION, std::vector<CInv>{CInv(INV_WTX, tx->GetFullHash())}));
    std::vector<Frame> sent;
    // The request need not follow the announcement at once, so the clock moves in 3 s steps, up to
    // 30 s, until a "getdata" shows up.
    for (int i = 0; i < 10 && OfType(sent, "getdata").empty(); ++i) {
        SetMockTime(GetMockTime() + 3);
        Pass(peer);
        auto got = Received(peer);
        sent.insert(sent.end(), got.begin(), got.end());
    }
    const auto getdata = OfType(sent, "getdata");
    ASSERT_EQ(getdata.size(), 1u);
    std::vector<CInv> inv;
    getdata[0].Stream() >> inv;
    ASSERT_EQ(inv.size(), 1u);
    // The request has to name the same type and hash as the announcement, a witness id and not a
    // txid.
    EXPECT_EQ(inv[0], CInv(INV_WTX, tx->GetFullHash()));
    // A mutilated copy (no inputs) is refused by the pool: no points.
    CMutableTransaction broken(*tx);
    // Witness entries go by input, so they are cleared along with the inputs. Without its inputs
    // the transaction also has another hash than the one requested.
    broken.vin.clear();
    broken.witness.vtxinwit.clear();
    Send(peer, "tx", Payload(NET_PROTOCOL_VERSION, MakeTransactionRef(std::move(broken))));
    EXPECT_EQ(Points(peer.Id()), 0);
    EXPECT_FALSE(peer.node->m_disconnect_requested);
}

TEST_F(TxRelayTest, FloodsHoldTheirBounds)
{
    TestPeer& peer = Connect();
    Handshake(peer);
    // 1,000 orphans of unknown parents: the pool keeps at most -maxorphantx.
    FastRandomContext rng(true);
    const SharedTransaction& model = Next().vtx[1];
    // Every orphan is cut down to one input spending a random hash, so each has exactly one
    // missing parent and no two are alike.
    for (int i = 0; i < 1000; ++i) {
        CMutableTransaction orphan(*model);
        orphan.vin.resize(1);
        // The witness list may be empty, so it is only ever shortened: resizing it unconditionally
        // would add an entry to a transaction that had none.
        if (orphan.witness.vtxinwit.size() > 1) orphan.witness.vtxinwit.resize(1);
        orphan.vin[0].prevout = COutPoint(rng.rand256(), 0);
        Deliver(peer, "tx", TxPayload(MakeTransactionRef(std::move(orphan))));
    }
    Settle(peer);
    EXPECT_LE(m_peerman->CountersForTest().orphans, size_t(DEFAULT_MAX_ORPHAN_TRANSACTIONS));
    // The lower bound shows that orphans were really stored; an empty pool would meet the upper
    // bound as well.
    EXPECT_GT(m_peerman->CountersForTest().orphans, 0u);
    // The orphans asked for their parents; what the tracker holds for the
    // peer stays within its limit after 50,000 unknown witness ids.
    std::vector<CInv> inv;
    for (int i = 0; i < 50000; ++i) inv.emplace_back(INV_WTX, rng.rand256());
    Send(peer, "inv", Payload(NET_PROTOCOL_VERSION, inv));
    EXPECT_LE(m_peerman->CountersForTest().tx_tracked, size_t(MAX_PEER_TX_ANNOUNCEMENTS));
    // The tracker must have filled up to its limit, give or take 1,000, and not have dropped the
    // oversized announcement as a whole.
    EXPECT_GE(m_peerman->CountersForTest().tx_tracked, size_t(MAX_PEER_TX_ANNOUNCEMENTS) - 1000);
    EXPECT_EQ(Points(peer.Id()), 0);
    // 5,017 notfound entries are ignored whole, 5,016 are taken.
    Send(peer, "notfound", Payload(NET_PROTOCOL_VERSION, std::vector<CInv>(5017, CInv(INV_WTX, uint256()))));
    Send(peer, "notfound", Payload(NET_PROTOCOL_VERSION, std::vector<CInv>(5016, CInv(INV_WTX, uint256()))));
    EXPECT_FALSE(peer.node->m_disconnect_requested);
}

TEST_F(TxRelayTest, InboundAddressesAreRateLimitedToOnePlusATenthPerSecond)
{
    TestPeer& peer = Connect();
    Handshake(peer);
    // Builds 1,000 distinct addresses. The index fills the two middle bytes: i = 300 is 1 * 256 +
    // 44, so batch(0) gives 20.1.44.1. The net argument changes the first byte, which keeps the
    // second batch from repeating the first.
    auto batch = [](uint8_t net) {
        std::vector<CAddress> addrs;
        for (int i = 0; i < 1000; ++i) {
            const CService service(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{uint8_t(20 + net), uint8_t(i >> 8), uint8_t(i), 1}), 8333);
            addrs.emplace_back(service, NODE_NETWORK | NODE_WITNESS, uint32_t(GetTimeSeconds()));
        }
        return addrs;
    };
    Send(peer, "addr", Payload(NET_PROTOCOL_VERSION, batch(0)));
    PeerStateStats stats;
    ASSERT_TRUE(m_peerman->GetPeerStateStats(peer.Id(), stats));
    // A new peer has an allowance of one address, so of the first 1,000 one is processed and 999
    // are counted as limited.
    EXPECT_EQ(stats.m_addr_processed_count, 1u);
    EXPECT_EQ(stats.m_addr_rate_limited_count, 999u);
    SetMockTime(GetMockTime() + 100);
    Send(peer, "addr", Payload(NET_PROTOCOL_VERSION, batch(1)));
    ASSERT_TRUE(m_peerman->GetPeerStateStats(peer.Id(), stats));
    // The counter is cumulative: 1 from the first batch plus 100 s * 0.1 = 10 from the second, 11
    // at most. The lower bound of 10 leaves room for a fraction lost in the refill.
    EXPECT_LE(stats.m_addr_processed_count, 1u + 10u);
    EXPECT_GE(stats.m_addr_processed_count, 10u);
    EXPECT_TRUE(stats.m_addr_relay_enabled_flag);
}

} // namespace
} // namespace peerman_test

namespace peerman_test {
namespace {

// Fills the pool and one peer's queue with 10,000 transactions, then counts what a single pass
// sends.
TEST_F(TxRelayTest, APassAnnouncesAtMost35PlusFivePerThousandQueued)
{
    TestPeer& peer = Connect();
    Handshake(peer);
    const CAsset asset = Params().GetConsensus().pegged_asset;
    std::vector<SharedTransaction> txs;
    {
        // Held for all the inserts and released before the announcements begin.
        std::lock_guard lock(m_pool->m_pool_lock);
        for (uint32_t i = 0; i < 10000; ++i) {
            CMutableTransaction mtx;
            uint256 prev;
            // Writes i into the first four bytes, lowest first: i = 258 gives 02 01 00 00. Every
            // transaction thus spends a different output and none conflict; the last byte keeps
            // the hash from being zero at i = 0.
            for (int b = 0; b < 4; ++b) prev.data()[b] = uint8_t(i >> (8 * b));
            prev.data()[31] = 0xee;
            mtx.vin.emplace_back(COutPoint(prev, 0));
            mtx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(CAmount(50000)), CScript() << OP_TRUE);
            SharedTransaction tx = MakeTransactionRef(std::move(mtx));
            // The entry goes straight into the pool. Normal acceptance would find no coin for the
            // made-up input.
            m_pool->InsertEntry(CTxMemPoolEntry(tx, 1000 + i, asset, 1000 + i, 1, 1, false, 0, EntryLockPoints{}));
            txs.push_back(tx);
        }
    }
    for (const SharedTransaction& tx : txs) m_peerman->AnnounceTransaction(tx->GetHash(), tx->GetFullHash(), true);
    const auto sent = UntilInv(peer);
    size_t announced = 0;
    for (const Frame& f : OfType(sent, "inv")) {
        std::vector<CInv> part;
        f.Stream() >> part;
        announced += part.size();
    }
    // 10,000 queued is ten thousands, so 35 + 5 * 10 = 85 announcements.
    EXPECT_EQ(announced, 35u + 5 * 10);
    {
        std::lock_guard lock(peer.node->m_tx_relay->m_tx_inventory_mutex);
        // What was announced has left the queue and the rest waits for later passes: 10,000 - 85 =
        // 9,915.
        EXPECT_EQ(peer.node->m_tx_relay->m_tx_inventory_to_send.size(), 10000u - announced);
    }
}

} // namespace
} // namespace peerman_test
