// Block download and serving: FetchBlock (and the request it must not leave
// behind), compact blocks rebuilt from the mempool, the getblocktxn round
// trip, and the serving rules of "getdata" and "getposprop".
#include <test/peerman/peerman_fixture.h>

#include <consensus/merkle.h>
#include <pos_producer.h>
#include <pos_producer_payloads.h>
#include <pow.h>
#include <shutdown.h>
#include <validation_accept.h>
#include <validation_mempool_accept.h>

namespace peerman_test {
namespace {

/** The node holds the chain up to the block before the first one (from
 *  height 200 on) with at least four transactions. */
class OneBehindTest : public PeerManFixture
{
protected:
    // Blocks are indexed by height, so the result is the node's tip height and result + 1 is the
    // block to be delivered. If block 201 already has four transactions, the answer is 200. The
    // fallback is size - 2, not size - 1, so that a next block exists even then.
    static int Behind()
    {
        const auto& blocks = SharedGeneratedChain().blocks;
        for (size_t h = 200; h + 1 < blocks.size(); ++h) {
            if (blocks[h + 1].vtx.size() >= 4) return int(h);
        }
        return int(blocks.size()) - 2;
    }
    int NodeHeight() const override { return Behind(); }
    const CBlock& Next() const { return Gen().blocks[size_t(NodeHeight() + 1)]; }

    // Only the header is handed over, so the node gets an index entry for the next block without
    // its data. That is the state in which FetchBlock has something to ask for.
    const CBlockIndex* AcceptNextHeader()
    {
        BlockValidationState state;
        const CBlockIndex* index = nullptr;
        EXPECT_TRUE(ProcessNewBlockHeaders(*m_chainman, {Next().GetBlockHeader()}, state, Params(), &index)) << state.ToString();
        return index;
    }
    /** The next block's transactions into the mempool, but the positions in skip. */
    void PoolHoldsNext(const std::vector<size_t>& skip = {})
    {
        ChainLock lock(g_chain_lock);
        // Starts at 1 because a coinbase cannot enter the mempool. Block order matters: a
        // transaction may spend an output of an earlier one, which must be in the pool first. For
        // the same reason a skipped position must not be a parent of a later transaction.
        for (size_t i = 1; i < Next().vtx.size(); ++i) {
            if (std::find(skip.begin(), skip.end(), i) != skip.end()) continue;
            const MempoolAcceptResult r = m_chainman->ProcessMempoolTransaction(Next().vtx[i], false);
            ASSERT_EQ(r.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << i << " " << r.m_state.ToString();
        }
    }
    // Makes the peer one that speaks version 2 compact blocks. The last call empties what the node
    // has sent so far, so a test's next Received shows only the replies to its own messages.
    void Announcer(TestPeer& peer)
    {
        Handshake(peer);
        Send(peer, "sendcmpct", Payload(NET_PROTOCOL_VERSION, true, uint64_t{2}));
        Received(peer);
    }
};

TEST_F(OneBehindTest, FetchBlockFromAPeerMidHandshakeLeavesNoRequestAndAnotherPeerDelivers)
{
    const CBlockIndex* index = AcceptNextHeader();
    ASSERT_NE(index, nullptr);
    TestPeer& half = Connect();
    // The version message is sent without the verack that would complete the handshake, so the
    // node knows the peer but must not use it for downloads yet.
    Send(half, "version", VersionPayloadOf(NET_PROTOCOL_VERSION, NODE_NETWORK | NODE_WITNESS, GetTimeSeconds(), 77));
    Received(half);
    ASSERT_FALSE(half.node->m_handshake_done);
    EXPECT_EQ(m_peerman->FetchBlock(half.Id(), *index), std::optional<std::string>("Peer not fully connected"));
    // Checked both in the global count and in the peer's own list. A request left behind by the
    // refused call would mark the block as already in flight, although no getdata was ever sent
    // for it.
    EXPECT_EQ(m_peerman->CountersForTest().blocks_in_flight, 0u);
    PeerStateStats stats;
    ASSERT_TRUE(m_peerman->GetPeerStateStats(half.Id(), stats));
    EXPECT_TRUE(stats.m_heights_in_flight.empty());

    TestPeer& full = Connect();
    Handshake(full);
    // An empty optional means the request went out; a string is the reason it did not.
    EXPECT_EQ(m_peerman->FetchBlock(full.Id(), *index), std::nullopt);
    const auto getdata = OfType(Received(full), "getdata");
    ASSERT_EQ(getdata.size(), 1u);
    std::vector<CInv> inv;
    getdata[0].Stream() >> inv;
    ASSERT_EQ(inv.size(), 1u);
    // Inventory type 2 is a block, and bit 30 (0x40000000) asks for it with witness data.
    EXPECT_EQ(inv[0].type, 0x40000002u);
    EXPECT_EQ(inv[0].hash, Next().GetHash());
    Send(full, "block", Payload(NET_PROTOCOL_VERSION, Next()));
    // Block processing hands its notifications to a queue; waiting for it makes sure they have all
    // run before the counters are read.
    SyncWithValidationInterfaceQueue();
    EXPECT_EQ(Tip()->GetBlockHash(), Next().GetHash());
    EXPECT_EQ(m_peerman->CountersForTest().blocks_in_flight, 0u);
    EXPECT_EQ(m_peerman->FetchBlock(999, *index), std::optional<std::string>("Peer does not exist"));
}

TEST_F(OneBehindTest, CompactBlockOfPooledTransactionsNeedsNoRoundTrip)
{
    PoolHoldsNext();
    TestPeer& peer = Connect();
    Announcer(peer);
    Send(peer, "cmpctblock", Payload(NET_PROTOCOL_VERSION, CBlockHeaderAndShortTxIDs(Next(), true)));
    const auto sent = Received(peer);
    // Neither a request for missing transactions nor the fallback to the full block: the tip can
    // only have moved because the block was rebuilt from the pool.
    EXPECT_TRUE(OfType(sent, "getblocktxn").empty());
    EXPECT_TRUE(OfType(sent, "getdata").empty());
    EXPECT_EQ(Tip()->GetBlockHash(), Next().GetHash());
    EXPECT_EQ(Points(peer.Id()), 0);
}

TEST_F(OneBehindTest, OneMissingTransactionComesByGetBlockTxn)
{
    // The last transaction is the one to leave out, because no other in the block can depend on
    // it. Skipping an earlier one could make the pool refuse its children.
    const size_t missing = Next().vtx.size() - 1;
    PoolHoldsNext({missing});
    TestPeer& peer = Connect();
    Announcer(peer);
    Send(peer, "cmpctblock", Payload(NET_PROTOCOL_VERSION, CBlockHeaderAndShortTxIDs(Next(), true)));
    const auto asked = OfType(Received(peer), "getblocktxn");
    ASSERT_EQ(asked.size(), 1u);
    BlockTransactionsRequest req;
    asked[0].Stream() >> req;
    EXPECT_EQ(req.blockhash, Next().GetHash());
    EXPECT_EQ(req.indexes, std::vector<uint16_t>{uint16_t(missing)});
    EXPECT_NE(Tip()->GetBlockHash(), Next().GetHash());
    // The answer is built from the request, taking its block hash and one empty slot per requested
    // index. Slot 0 stands for the first requested index, not for position 0 in the block.
    BlockTransactions answer(req);
    answer.txn[0] = Next().vtx[missing];
    Send(peer, "blocktxn", Payload(NET_PROTOCOL_VERSION, answer));
    EXPECT_EQ(Tip()->GetBlockHash(), Next().GetHash());
    // The same answer again: nothing is expected any more.
    Send(peer, "blocktxn", Payload(NET_PROTOCOL_VERSION, answer));
    // The first answer completed the block and ended the wait for it. A repeat is only logged and
    // costs nothing, since a peer may send it without ill intent.
    EXPECT_TRUE(m_log->Logged("sent us block transactions for block we weren't expecting"));
    EXPECT_EQ(Points(peer.Id()), 0);
}

TEST_F(OneBehindTest, GetBlockTxnOutOfBoundsCostsAHundredAndTheTipIsAnsweredFromMemoryOrDisk)
{
    TestPeer& peer = Connect();
    Handshake(peer);
    BlockTransactionsRequest req;
    req.blockhash = Tip()->GetBlockHash();
    req.indexes = {0};
    Send(peer, "getblocktxn", Payload(NET_PROTOCOL_VERSION, req));
    const auto answers = OfType(Received(peer), "blocktxn");
    ASSERT_EQ(answers.size(), 1u);
    BlockTransactions txn;
    answers[0].Stream() >> txn;
    ASSERT_EQ(txn.txn.size(), 1u);
    EXPECT_EQ(txn.txn[0]->GetHash(), Gen().blocks[size_t(NodeHeight())].vtx[0]->GetHash());
    // Index 0 is valid and 60000 is not. One bad index refuses the whole request, so not even the
    // valid transaction is returned.
    req.indexes = {0, 60000};
    Send(peer, "getblocktxn", Payload(NET_PROTOCOL_VERSION, req));
    EXPECT_EQ(Points(peer.Id()), 100);
    EXPECT_TRUE(OfType(Received(peer), "blocktxn").empty());
    // One past the last transaction: the first index out of bounds.
    TestPeer& edge = Connect();
    Handshake(edge);
    const size_t count = Gen().blocks[size_t(NodeHeight())].vtx.size();
    // Indexes are 16 bits wide; without this bound the casts below could wrap and turn the
    // out-of-range index into a valid one.
    ASSERT_LT(count, 0xffffu);
    req.indexes = {uint16_t(count - 1), uint16_t(count)};
    Send(edge, "getblocktxn", Payload(NET_PROTOCOL_VERSION, req));
    EXPECT_EQ(Points(edge.Id()), 100);
    EXPECT_TRUE(OfType(Received(edge), "blocktxn").empty());
    // 11 below the tip: the whole block is queued instead.
    TestPeer& deep = Connect();
    Handshake(deep);
    req.blockhash = Gen().blocks[size_t(NodeHeight() - 11)].GetHash();
    req.indexes = {0};
    Send(deep, "getblocktxn", Payload(NET_PROTOCOL_VERSION, req));
    const auto sent = Received(deep);
    EXPECT_TRUE(OfType(sent, "blocktxn").empty());
    EXPECT_EQ(OfType(sent, "block").size(), 1u);
}

/** A node that offers only the recent-blocks service. */
class LimitedNodeTest : public PeerManFixture
{
protected:
    // NODE_NETWORK is left out, so the node promises only recent blocks and refuses deeper ones.
    NodeServices LocalServices() const override { return NodeServices(NODE_NETWORK_LIMITED | NODE_WITNESS); }
};

/** A running producer for GetPosProducer, without its thread. */
class PublishedProducer
{
public:
    PublishedProducer(ChainstateManager& chainman, CTxMemPool& pool)
        : m_producer(std::make_unique<PosProducer>(chainman, pool, Params(), nullptr, std::vector<CKey>{}))
    {
        PosProducerTestAccess::Publish(*m_producer);
    }
    // Withdrawn before it is destroyed, so that GetPosProducer cannot hand out a pointer to a dead
    // object. As a local of the test body it also goes away before the fixture's chain state and
    // pool, to which it was given references.
    ~PublishedProducer()
    {
        PosProducerTestAccess::Withdraw(*m_producer);
        m_producer.reset();
    }
    PosProducer& Get() { return *m_producer; }

private:
    std::unique_ptr<PosProducer> m_producer;
};

TEST_F(LimitedNodeTest, GetPosPropServesOnlyWhatGetDataWouldServeALimitedPeer)
{
    PublishedProducer producer(*m_chainman, *m_pool);
    TestPeer& peer = Connect();
    Handshake(peer);
    const int tip = NodeHeight();
    // A limited node promises the last 288 blocks, and two more are tolerated for a peer slightly
    // behind. At 290 below the tip the block is still served; 291 is the first depth refused.
    Send(peer, "getposprop", WriteHashPayload(Gen().blocks[size_t(tip - 290)].GetHash()));
    const auto served = OfType(Received(peer), "posproposal");
    ASSERT_EQ(served.size(), 1u);
    const auto block = ReadProposalPayload(served[0].payload, NET_PROTOCOL_VERSION);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->GetHash(), Gen().blocks[size_t(tip - 290)].GetHash());
    Send(peer, "getposprop", WriteHashPayload(Gen().blocks[size_t(tip - 291)].GetHash()));
    EXPECT_TRUE(OfType(Received(peer), "posproposal").empty());
    // Refusing a getposprop is silent and the peer stays connected, unlike the getdata further
    // down. The order matters too: the getdata ends the connection, so it has to come last.
    EXPECT_FALSE(peer.node->m_disconnect_requested);
    // "getdata" for the same deep block cuts the peer.
    Send(peer, "getdata", Payload(NET_PROTOCOL_VERSION, std::vector<CInv>{CInv(INV_WITNESS_BLOCK, Gen().blocks[size_t(tip - 291)].GetHash())}));
    EXPECT_TRUE(peer.node->m_disconnect_requested);
    EXPECT_TRUE(m_log->Logged("Ignore block request below NODE_NETWORK_LIMITED threshold"));
}

/** A node whose upload target is reached from the start. */
class UploadTargetTest : public PeerManFixture
{
protected:
    uint64_t UploadTarget() const override { return 1; }

    /** A best header eight days after the tip, so the chain's blocks are
     *  historical; the clock moves along with it. */
    void HeaderEightDaysAhead()
    {
        const CBlockIndex* tip = Tip();
        CBlock block;
        block.nVersion = 4;
        block.hashPrevBlock = tip->GetBlockHash();
        // 8 * 24 * 60 * 60 = 691200 seconds after the tip, beyond the one week after which a block
        // counts as historical. Age is measured against the best header, so one header is enough
        // to make the whole chain old.
        block.nTime = tip->nTime + 8 * 24 * 60 * 60;
        block.nHeight = uint32_t(tip->nHeight + 1);
        block.nBits = tip->nBits;
        CMutableTransaction coinbase;
        // The script starts with the block height, as a coinbase does from block version 2 on. The
        // outputs are borrowed from block 1, since only the header is submitted and the
        // transaction serves just to give it a merkle root.
        coinbase.vin.emplace_back(COutPoint(), CScript() << int64_t(tip->nHeight + 1) << 7);
        coinbase.vout = Gen().blocks[1].vtx[0]->vout;
        block.vtx.push_back(MakeTransactionRef(std::move(coinbase)));
        // Must be set before the nonce search below, because the root is part of the hashed header
        // and changing it afterwards would undo the work.
        block.hashMerkleRoot = BlockMerkleRoot(block);
        while (!CheckProofOfWork(block.GetHash(), block.nBits, Params().GetConsensus())) ++block.nNonce;
        // The clock has to move before the header is submitted; otherwise a timestamp eight days
        // ahead would be rejected as too far in the future.
        SetMockTime(block.nTime + 60);
        BlockValidationState state;
        ASSERT_TRUE(ProcessNewBlockHeaders(*m_chainman, {block.GetBlockHeader()}, state, Params())) << state.ToString();
        ChainLock lock(g_chain_lock);
        ASSERT_EQ(m_chainman->m_blockman.pindexBestHeader->GetBlockHash(), block.GetHash());
    }
};

TEST_F(UploadTargetTest, GetPosPropServesNoHistoricalBlockPastTheUploadTarget)
{
    HeaderEightDaysAhead();
    PublishedProducer producer(*m_chainman, *m_pool);
    TestPeer& peer = Connect();
    Handshake(peer);
    const uint256 old_block = Gen().blocks[10].GetHash();
    Send(peer, "getposprop", WriteHashPayload(old_block));
    // Past the target an old block is withheld without cutting the peer. The same peer's getdata
    // at the end does cut it, which shows that the block really was refused for the upload limit.
    EXPECT_TRUE(OfType(Received(peer), "posproposal").empty());
    EXPECT_FALSE(peer.node->m_disconnect_requested);
    // A peer with the download permission is served as "getdata" would.
    TestPeer& download = Connect(PeerPermissionFlags::Download);
    Handshake(download);
    Send(download, "getposprop", WriteHashPayload(old_block));
    EXPECT_EQ(OfType(Received(download), "posproposal").size(), 1u);
    Send(peer, "getdata", Payload(NET_PROTOCOL_VERSION, std::vector<CInv>{CInv(INV_WITNESS_BLOCK, old_block)}));
    EXPECT_TRUE(peer.node->m_disconnect_requested);
    EXPECT_TRUE(m_log->Logged("historical block serving limit reached, disconnect peer="));
}

TEST_F(UploadTargetTest, TenInvalidSharesDisconnectAndDiscourage)
{
    PublishedProducer producer(*m_chainman, *m_pool);
    TestPeer& peer = Connect();
    Handshake(peer);
    for (int i = 0; i < 10; ++i) {
        PosShare share;
        // Each share names a different block hash, so none can be taken for a repeat of an earlier
        // one. Ten shares bring 100 points, so each costs 10.
        share.block_hash = uint256S(std::to_string(i + 1));
        Send(peer, "posshare", WriteSharePayload(share, NET_PROTOCOL_VERSION));
    }
    EXPECT_EQ(Points(peer.Id()), 100);
    EXPECT_TRUE(m_log->Logged("invalid posshare"));
    // Disconnecting and discouraging are looked for after another pass over the peer, once the
    // score has reached 100.
    Pass(peer);
    EXPECT_TRUE(peer.node->m_disconnect_requested);
    EXPECT_TRUE(m_banman->IsDiscouraged(peer.node->m_peer_addr));
}

} // namespace
} // namespace peerman_test

namespace peerman_test {
namespace {

TEST_F(OneBehindTest, AMutatedBlockCostsAHundredAndTheRightOneIsStillAccepted)
{
    TestPeer& peer = Connect();
    Handshake(peer);
    // Only the transaction list of the copy changes, not its header, so the mutated block has the
    // same hash as the right one. The refusal must therefore not mark that hash as invalid, or the
    // second peer's block would be turned away with it.
    CBlock mutated = Next();
    // The last transaction twice: the merkle root no longer matches.
    mutated.vtx.push_back(mutated.vtx.back());
    Send(peer, "block", Payload(NET_PROTOCOL_VERSION, mutated));
    EXPECT_EQ(Points(peer.Id()), 100);
    EXPECT_NE(Tip()->GetBlockHash(), Next().GetHash());
    // The right block is still accepted afterwards.
    TestPeer& honest = Connect();
    Handshake(honest);
    Send(honest, "block", Payload(NET_PROTOCOL_VERSION, Next()));
    EXPECT_EQ(Tip()->GetBlockHash(), Next().GetHash());
    EXPECT_EQ(Points(honest.Id()), 0);
}

TEST_F(OneBehindTest, AGetDataOfManyBlocksIsServedOneBlockPerPass)
{
    TestPeer& peer = Connect();
    Handshake(peer);
    std::vector<CInv> inv;
    // 1 + i % NodeHeight() cycles through heights 1 to the tip, leaving out the genesis block.
    // With a tip of 200, i = 199 asks for block 200 and i = 200 for block 1 again. Repeats are
    // served each time, hence the total of 1000.
    for (int i = 0; i < 1000; ++i) inv.emplace_back(INV_WITNESS_BLOCK, Gen().blocks[size_t(1 + i % NodeHeight())].GetHash());
    // The message is delivered without being processed to the end, because this test runs the
    // passes itself and counts the blocks after each one.
    Deliver(peer, "getdata", Payload(NET_PROTOCOL_VERSION, inv));
    EXPECT_TRUE(Pass(peer)) << "more work after the first slice";
    EXPECT_EQ(OfType(Received(peer), "block").size(), 1u);
    EXPECT_TRUE(Pass(peer));
    EXPECT_EQ(OfType(Received(peer), "block").size(), 1u);
    size_t served = 2;
    // The limit of 2000 passes keeps a node that always reports more work from hanging the test.
    // When Pass returns false the loop body is skipped, although that pass may have sent a block,
    // so the line after the loop collects it.
    for (int i = 0; i < 2000 && Pass(peer); ++i) served += OfType(Received(peer), "block").size();
    served += OfType(Received(peer), "block").size();
    EXPECT_EQ(served, 1000u);
}

} // namespace
} // namespace peerman_test

namespace peerman_test {
namespace {

TEST_F(OneBehindTest, ANewTipIsAnnouncedByHeadersCompactBlockOrInventoryAsEachPeerAsked)
{
    const CBlockHeader tip_header = Gen().blocks[size_t(NodeHeight())].GetBlockHeader();
    TestPeer& by_headers = Connect();
    TestPeer& by_compact = Connect();
    TestPeer& by_inv = Connect();
    TestPeer& source = Connect();
    for (TestPeer* peer : {&by_headers, &by_compact, &by_inv, &source}) Handshake(*peer);
    Send(by_headers, "sendheaders");
    Send(by_compact, "sendcmpct", Payload(NET_PROTOCOL_VERSION, true, uint64_t{2}));
    // The flag false asks for no unsolicited compact blocks but still tells the node that the
    // source can provide version 2, which it must know before it can choose the source for
    // high-bandwidth announcements.
    Send(source, "sendcmpct", Payload(NET_PROTOCOL_VERSION, false, uint64_t{2}));
    // Drops whatever sendcmpct the handshake brought, so that the single one counted at the end is
    // the request caused by delivering the block.
    Received(source);
    // Each of them has our tip, so the new block connects to what they know.
    for (TestPeer* peer : {&by_headers, &by_compact, &by_inv}) {
        Send(*peer, "headers", WriteHeaderList({tip_header}, NET_PROTOCOL_VERSION));
        Received(*peer);
    }
    Send(source, "block", Payload(NET_PROTOCOL_VERSION, Next()));
    ASSERT_EQ(Tip()->GetBlockHash(), Next().GetHash());
    // The announcement is queued by the notification of the new tip and sent on the peer's next
    // pass. Without this wait, the passes below could run before there is anything to announce.
    SyncWithValidationInterfaceQueue();
    for (TestPeer* peer : {&by_headers, &by_compact, &by_inv}) Pass(*peer);

    const auto headers = OfType(Received(by_headers), "headers");
    ASSERT_EQ(headers.size(), 1u);
    // One stream is kept for both reads, as the header follows the count; calling Stream() twice,
    // as a temporary, would start again at the count.
    CDataStream ss = headers[0].Stream();
    EXPECT_EQ(ReadCompactSize(ss), 1u);
    CBlockHeader announced;
    ss >> announced;
    EXPECT_EQ(announced.GetHash(), Next().GetHash());

    const auto compact = OfType(Received(by_compact), "cmpctblock");
    ASSERT_EQ(compact.size(), 1u);
    CBlockHeaderAndShortTxIDs cmpct;
    compact[0].Stream() >> cmpct;
    EXPECT_EQ(cmpct.header.GetHash(), Next().GetHash());
    // Prefilled transactions and short ids together must cover every transaction of the block.
    EXPECT_EQ(cmpct.BlockTxCount(), Next().vtx.size());

    const auto inv = OfType(Received(by_inv), "inv");
    ASSERT_EQ(inv.size(), 1u);
    std::vector<CInv> items;
    inv[0].Stream() >> items;
    // by_inv sent neither sendheaders nor sendcmpct, so it gets the plain block inventory, without
    // the witness flag.
    EXPECT_EQ(items, std::vector<CInv>{CInv(INV_BLOCK, Next().GetHash())});
    // The source, which delivered the block, is asked to announce the next
    // ones as high-bandwidth compact blocks.
    const auto asked = OfType(Received(source), "sendcmpct");
    ASSERT_EQ(asked.size(), 1u);
    bool announce = false;
    uint64_t version = 0;
    asked[0].Stream() >> announce >> version;
    EXPECT_TRUE(announce);
    EXPECT_EQ(version, 2u);
    EXPECT_TRUE(source.node->m_hb_compact_to);
}

} // namespace
} // namespace peerman_test

namespace peerman_test {
namespace {

TEST_F(OneBehindTest, AStoredBlockThatCannotBeReadStopsTheNode)
{
    TestPeer& peer = Connect();
    Handshake(peer);
    const CBlockIndex* index = Index(Gen().blocks[5].GetHash());
    ASSERT_NE(index, nullptr);
    // Damage the block files under the index: the stored bytes are gone.
    const fs::path file = m_chainman->m_blockman.GetBlockPosFilename(index->GetBlockPos());
    fs::resize_file(file, 0);
    // Were shutdown already requested, the check after the getdata would prove nothing.
    ASSERT_FALSE(ShutdownRequested());
    Send(peer, "getdata", Payload(NET_PROTOCOL_VERSION, std::vector<CInv>{CInv(INV_BLOCK, index->GetBlockHash())}));
    EXPECT_TRUE(OfType(Received(peer), "block").empty());
    EXPECT_TRUE(ShutdownRequested());
    EXPECT_TRUE(m_log->Logged("cannot load block from disk"));
    // The shutdown request is global to the process, so it is cleared here to keep later tests
    // from seeing it.
    AbortShutdown();
}

} // namespace
} // namespace peerman_test
