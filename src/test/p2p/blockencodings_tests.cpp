// Compact blocks rebuilt from a real pool of the generated chain's
// transactions: the round trip, missing transactions, the extra ring,
// version-1 short ids, the prefilled and short-id tables, FillBlock's
// verdicts and lines, the 16-bit index limit, and bad bytes.
#include <blockencodings.h>
#include <consensus/merkle.h>
#include <block_proof.h>
#include <streams.h>
#include <test/p2p/p2p_fixture.h>
#include <test/primitives/mode_guard.h>
#include <test/primitives/robustness.h>
#include <test/validation/log_mark.h>
#include <util/check.h>

#include <gtest/gtest.h>

namespace {

// The tests compare a sender's compact block with what PartiallyDownloadedBlock makes of it and of
// the fixture's pool. Decoded gives the receiver's view of an announcement, and Sketch builds
// announcements that an honest sender would not make.
class CompactBlockTest : public P2PFixture
{
protected:
    /** The big block: a coinbase and ten witness spends. */
    static const CBlock& Big() { return BlockWith(11, Gen().options.big_block_height); }

    // Sends the object through its network form, so that a test sees just what a receiver can
    // recover from the bytes, the short id keys included.
    static CBlockHeaderAndShortTxIDs Decoded(const CBlockHeaderAndShortTxIDs& c)
    {
        CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
        ss << c;
        CBlockHeaderAndShortTxIDs back;
        ss >> back;
        return back;
    }

    /** A compact block of header with the given short ids and prefilled
     *  entries (deltas and transactions). */
    static CBlockHeaderAndShortTxIDs Sketch(const CBlock& block, std::vector<uint64_t> ids,
                                            std::vector<PrefilledTransaction> prefilled)
    {
        // Starts from a real announcement, so header and keys are valid, and then replaces both
        // lists. The ids need not belong to a transaction. Prefilled indexes are deltas: 0, 0, 0
        // means positions 0, 1, 2.
        CBlockHeaderAndShortTxIDs c(block, true);
        c.shorttxids = std::move(ids);
        c.prefilledtxn = std::move(prefilled);
        return c;
    }
};

TEST_F(CompactBlockTest, RoundTripFromThePool)
{
    const CBlock& block = Big();
    PoolHolds(block);
    const CBlockHeaderAndShortTxIDs cmpct = Decoded(CBlockHeaderAndShortTxIDs(block, true));
    // One prefilled coinbase and ten short ids give 11.
    ASSERT_EQ(cmpct.BlockTxCount(), block.vtx.size());
    ASSERT_EQ(cmpct.prefilledtxn.size(), 1u);
    EXPECT_EQ(cmpct.prefilledtxn[0].index, 0);
    // The short ids skip prefilled positions, so the first one belongs to transaction 1. Built
    // with true, the announcement derives them from the full hash, which covers the witness.
    EXPECT_EQ(cmpct.shorttxids[0], cmpct.ComputeShortId(block.vtx[1]->GetFullHash()));
    // Short ids are 6 bytes long on the wire, so a value must fit in 48 bits.
    EXPECT_LT(cmpct.shorttxids[0], uint64_t{1} << 48);

    PartiallyDownloadedBlock partial(m_pool.get());
    ASSERT_EQ(partial.InitData(cmpct, {}), RECONSTRUCT_OK);
    EXPECT_EQ(partial.n_prefilled, 1u);
    EXPECT_EQ(partial.n_from_mempool, block.vtx.size() - 1);
    for (size_t i = 0; i < block.vtx.size(); ++i) EXPECT_TRUE(partial.HasTransactionAt(i)) << i;
    EXPECT_EQ(partial.CollectAvailableTransactions().size(), block.vtx.size());

    CBlock out;
    // Nothing was missing, so the list of supplied transactions is empty.
    ASSERT_EQ(partial.FillBlock(out, {}), RECONSTRUCT_OK);
    EXPECT_EQ(out.GetHash(), block.GetHash());
    // Computed again from the rebuilt transactions, this proves their content and order; the
    // header hash alone would not.
    EXPECT_EQ(BlockMerkleRoot(out), block.hashMerkleRoot);
    // FillBlock clears the header and the collected transactions, so one object rebuilds one
    // block. Further calls throw instead of working on empty tables.
    EXPECT_TRUE(partial.header.IsNull());
    EXPECT_TRUE(partial.txn_available.empty());
    // Spent: the calling order is guarded.
    EXPECT_THROW((void)partial.FillBlock(out, {}), NonFatalCheckError);
    EXPECT_THROW((void)partial.HasTransactionAt(0), NonFatalCheckError);
}

TEST_F(CompactBlockTest, MissingTransactionsAndTheirCount)
{
    const CBlock& block = Big();
    // The second argument lists the block positions left out of the pool, here transaction 3.
    PoolHolds(block, {3});
    const CBlockHeaderAndShortTxIDs cmpct(block, true);
    struct Case {
        const char* name;
        std::vector<SharedTransaction> supplied;
        ReconstructResult expected;
    };
    // A wrong number of supplied transactions, too few or too many, is INVALID. The right number
    // with the wrong content makes a block that does not match its header, and that is FAILED.
    const Case cases[] = {
        {"the missing one", {block.vtx[3]}, RECONSTRUCT_OK},
        {"none", {}, RECONSTRUCT_INVALID},
        {"one too many", {block.vtx[3], block.vtx[4]}, RECONSTRUCT_INVALID},
        {"another transaction", {block.vtx[4]}, RECONSTRUCT_FAILED},
    };
    for (const Case& c : cases) {
        // FillBlock uses the object up, so each case begins with a new one.
        PartiallyDownloadedBlock partial(m_pool.get());
        ASSERT_EQ(partial.InitData(cmpct, {}), RECONSTRUCT_OK);
        EXPECT_FALSE(partial.HasTransactionAt(3));
        EXPECT_TRUE(partial.HasTransactionAt(4));
        // Eleven less the prefilled coinbase and the missing transaction leaves 9.
        EXPECT_EQ(partial.n_from_mempool, block.vtx.size() - 2);
        CBlock out;
        EXPECT_EQ(partial.FillBlock(out, c.supplied), c.expected) << c.name;
        if (c.expected == RECONSTRUCT_OK) { EXPECT_EQ(out.GetHash(), block.GetHash()); }
    }
}

TEST_F(CompactBlockTest, ProofCheckSwitchAndOtherCheckFailures)
{
    // The same transactions under a header whose proof of work fails.
    CBlock block = Big();
    while (CheckProof(block, Params().GetConsensus())) ++block.nNonce;
    // The nonce is no part of the transactions or of the merkle root, so the pool still supplies
    // the whole block and nothing but the proof check can fail.
    PoolHolds(block);
    const CBlockHeaderAndShortTxIDs cmpct(block, true);
    for (const bool check_proof : {true, false}) {
        PartiallyDownloadedBlock partial(m_pool.get());
        ASSERT_EQ(partial.InitData(cmpct, {}), RECONSTRUCT_OK);
        CBlock out;
        // InitData accepts the header in both rounds; the proof is looked at in FillBlock, and
        // only when the switch is on.
        EXPECT_EQ(partial.FillBlock(out, {}, check_proof), check_proof ? RECONSTRUCT_CHECK_FAILED : RECONSTRUCT_OK);
    }
}

TEST_F(CompactBlockTest, ExtraRing)
{
    const CBlock& block = Big();
    PoolHolds(block, {2, 5});
    const CBlockHeaderAndShortTxIDs cmpct(block, true);
    // A ring entry pairs the full witness hash with the transaction. Writing the pair by hand, as
    // a block below does, allows a hash that belongs to another transaction.
    const auto slot = [](const SharedTransaction& tx) { return std::make_pair(tx->GetFullHash(), tx); };

    // Unfilled slots are skipped; 2 comes from the ring; 4 is in both and
    // counted once.
    {
        const ExtraTransactions extra{{uint256(), nullptr}, slot(block.vtx[4]), slot(block.vtx[2])};
        PartiallyDownloadedBlock partial(m_pool.get());
        ASSERT_EQ(partial.InitData(cmpct, extra), RECONSTRUCT_OK);
        // The pool count includes ring finds: 8 transactions from the pool and 1 from the ring
        // give 9, which is 11 - 2. The second count tells how many of these came from the ring.
        EXPECT_EQ(partial.n_from_mempool, block.vtx.size() - 2);
        EXPECT_EQ(partial.n_from_extra, 1u);
        EXPECT_TRUE(partial.HasTransactionAt(2));
        EXPECT_FALSE(partial.HasTransactionAt(5));
        CBlock out;
        EXPECT_EQ(partial.FillBlock(out, {block.vtx[5]}), RECONSTRUCT_OK);
        EXPECT_EQ(out.GetHash(), block.GetHash());
    }
    // A second candidate for a filled position (another transaction under
    // the same witness hash) empties it, and a later candidate stays out.
    {
        // The order matters. Transaction 2 fills its position, then transaction 5 under the hash
        // of 4 clashes with the pool's 4, and the true 4 arrives after that position has been
        // given up.
        const ExtraTransactions extra{slot(block.vtx[2]), {block.vtx[4]->GetFullHash(), block.vtx[5]}, slot(block.vtx[4])};
        PartiallyDownloadedBlock partial(m_pool.get());
        ASSERT_EQ(partial.InitData(cmpct, extra), RECONSTRUCT_OK);
        EXPECT_FALSE(partial.HasTransactionAt(4));
        EXPECT_TRUE(partial.HasTransactionAt(2));
        // With the pool's 8 and transaction 2 from the ring the counts stand at 9 and 1. The clash
        // takes one off both, which leaves 8 and 0, although transaction 2 is still held.
        EXPECT_EQ(partial.n_from_mempool, block.vtx.size() - 3);
        EXPECT_EQ(partial.n_from_extra, 0u);
        CBlock out;
        // Both open positions are filled from the supplied list, which must follow block order.
        EXPECT_EQ(partial.FillBlock(out, {block.vtx[4], block.vtx[5]}), RECONSTRUCT_OK);
    }
}

TEST_F(CompactBlockTest, VersionOneFindsOnlyTransactionsWithoutWitness)
{
    // A block with witness spends and spends without witness data.
    const auto& blocks = Gen().blocks;
    const CBlock* mixed = nullptr;
    // A coinbase can be spent only after 100 further blocks, so the search for spends starts at
    // height 101.
    for (size_t h = 101; h < blocks.size() && !mixed; ++h) {
        bool with = false, without = false;
        // The coinbase at position 0 is skipped: it is prefilled and says nothing about the lookup
        // in the pool.
        for (size_t i = 1; i < blocks[h].vtx.size(); ++i) (blocks[h].vtx[i]->HasWitness() ? with : without) = true;
        if (with && without) mixed = &blocks[h];
    }
    ASSERT_NE(mixed, nullptr);
    PoolHolds(*mixed);
    PartiallyDownloadedBlock partial(m_pool.get());
    // Passing false gives version-1 short ids, which are made from the hash without witness data.
    // The pool is searched by witness hash, and the two are equal only for a transaction that has
    // no witness.
    ASSERT_EQ(partial.InitData(Decoded(CBlockHeaderAndShortTxIDs(*mixed, false)), {}), RECONSTRUCT_OK);
    std::vector<SharedTransaction> missing;
    for (size_t i = 1; i < mixed->vtx.size(); ++i) {
        EXPECT_EQ(partial.HasTransactionAt(i), !mixed->vtx[i]->HasWitness()) << i;
        // Collected in block order, the order in which FillBlock uses them.
        if (mixed->vtx[i]->HasWitness()) missing.push_back(mixed->vtx[i]);
    }
    CBlock out;
    EXPECT_EQ(partial.FillBlock(out, missing), RECONSTRUCT_OK);
    EXPECT_EQ(out.GetHash(), mixed->GetHash());
}

TEST_F(CompactBlockTest, InitDataTables)
{
    const CBlock& block = Big();
    PoolHolds(block);
    const SharedTransaction cb = block.vtx[0];
    // A transaction without inputs and outputs, which counts as null.
    const SharedTransaction null_tx = MakeTransactionRef(CMutableTransaction());
    std::vector<uint64_t> thirteen, twelve;
    // The lowest 20 bits of each id are zero: 1 << 20 is 1048576 and 2 << 20 is 2097152. The ids
    // are all different, so the crowded bucket is the sole reason to fail.
    for (uint64_t i = 1; i <= 13; ++i) thirteen.push_back(i << 20); // one bucket for any power-of-two table
    twelve.assign(thirteen.begin(), thirteen.begin() + 12);
    struct Case {
        const char* name;
        CBlockHeaderAndShortTxIDs cmpct;
        ReconstructResult expected;
    };
    CBlockHeaderAndShortTxIDs null_header = Sketch(block, {1}, {});
    null_header.header.SetNull();
    // The maximum number of short ids plus one prefilled coinbase is one transaction over the
    // limit. The ids are then made distinct, so that duplicates cannot be the cause.
    CBlockHeaderAndShortTxIDs too_many = Sketch(block, std::vector<uint64_t>(MAX_COMPACT_BLOCK_TXS), {{0, cb}});
    for (size_t i = 0; i < too_many.shorttxids.size(); ++i) too_many.shorttxids[i] = i;
    // Deltas 0 and 2 mean positions 0 and 0 + 1 + 2 = 3, but two prefilled entries and one short
    // id reach only to position 2. Deltas 0 and 1 mean 0 and 2, with the short id at 1. The 70000
    // equal ids would fail as duplicates, so INVALID there shows that prefilled positions are
    // judged first. Repeated ids and crowded buckets can arise by chance and give FAILED, not
    // INVALID.
    const Case cases[] = {
        {"nothing announced", Sketch(block, {}, {}), RECONSTRUCT_INVALID},
        {"null header", null_header, RECONSTRUCT_INVALID},
        {"over 100000 transactions", too_many, RECONSTRUCT_INVALID},
        {"prefilled null transaction", Sketch(block, {1}, {{0, null_tx}}), RECONSTRUCT_INVALID},
        {"prefilled past the short ids", Sketch(block, {1}, {{2, cb}}), RECONSTRUCT_INVALID},
        {"second prefilled past the short ids", Sketch(block, {1}, {{0, cb}, {2, cb}}), RECONSTRUCT_INVALID},
        {"short id between prefilled", Sketch(block, {1}, {{0, cb}, {1, cb}}), RECONSTRUCT_OK},
        {"prefilled past 65535", Sketch(block, std::vector<uint64_t>(70000), {{65535, cb}, {0, cb}}), RECONSTRUCT_INVALID},
        {"prefilled at 0, 1, 2", Sketch(block, {7}, {{0, cb}, {0, cb}, {0, cb}}), RECONSTRUCT_OK},
        {"equal short ids", Sketch(block, {5, 6, 5}, {{0, cb}}), RECONSTRUCT_FAILED},
        {"13 short ids in one bucket", Sketch(block, thirteen, {{0, cb}}), RECONSTRUCT_FAILED},
        {"12 short ids in one bucket", Sketch(block, twelve, {{0, cb}}), RECONSTRUCT_OK},
        {"prefilled only", Sketch(block, {}, {{0, cb}}), RECONSTRUCT_OK},
    };
    for (const Case& c : cases) {
        // InitData works once per object, so each case needs a new one.
        PartiallyDownloadedBlock partial(m_pool.get());
        EXPECT_EQ(partial.InitData(c.cmpct, {}), c.expected) << c.name;
    }

    PartiallyDownloadedBlock partial(m_pool.get());
    // The three prefilled entries take positions 0 to 2, which leaves 3 for short id 7. No pool
    // transaction has that id, so the position stays open.
    ASSERT_EQ(partial.InitData(Sketch(block, {7}, {{0, cb}, {0, cb}, {0, cb}}), {}), RECONSTRUCT_OK);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(partial.HasTransactionAt(i)) << i;
    EXPECT_FALSE(partial.HasTransactionAt(3));
    // Four transactions were announced, so position 4 is out of range and throws instead of
    // answering false.
    EXPECT_THROW((void)partial.HasTransactionAt(4), NonFatalCheckError);
    // A second InitData on the same object throws, even with a valid announcement.
    EXPECT_THROW((void)partial.InitData(CBlockHeaderAndShortTxIDs(block, true), {}), NonFatalCheckError);
}

TEST_F(CompactBlockTest, ReconstructionLines)
{
    // The lines checked below belong to this category and would not be written while it is off.
    GetLogger().EnableCategory(BCLog::CMPCTBLOCK);
    const CBlock& block = Big();
    const std::string required = "Reconstructed block " + block.GetHash().ToString() + " required tx ";
    struct Case {
        size_t missing;
        size_t lines;
    };
    // Requested transactions are listed one by one only while they are few: four missing give four
    // lines, five give none.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{4, 4}, Case{5, 0}}) {
        // A new pool for each case, as the one before holds transactions that must be missing in
        // this one.
        m_pool = std::make_unique<CTxMemPool>(nullptr, 0);
        std::vector<size_t> skip;
        std::vector<SharedTransaction> supplied;
        for (size_t i = 1; i <= c.missing; ++i) {
            skip.push_back(i);
            supplied.push_back(block.vtx[i]);
        }
        PoolHolds(block, skip);
        // Set after the pool is filled, so the text covers just this reconstruction.
        const LogMark mark;
        PartiallyDownloadedBlock partial(m_pool.get());
        ASSERT_EQ(partial.InitData(CBlockHeaderAndShortTxIDs(block, true), {}), RECONSTRUCT_OK);
        CBlock out;
        ASSERT_EQ(partial.FillBlock(out, supplied), RECONSTRUCT_OK);
        const std::string text = mark.Text();
        EXPECT_NE(text.find("Initialized PartiallyDownloadedBlock for block " + block.GetHash().ToString() + " using a cmpctblock of size "),
                  std::string::npos);
        // With 4 missing, the line counts 11 - 1 - 4 = 6 transactions from the pool.
        EXPECT_NE(text.find("Successfully reconstructed block " + block.GetHash().ToString() + " with 1 txn prefilled, " +
                            std::to_string(block.vtx.size() - 1 - c.missing) + " txn from mempool (incl at least 0 from extra pool) and " +
                            std::to_string(c.missing) + " txn requested"),
                  std::string::npos)
            << text;
        size_t lines = 0;
        for (size_t pos = text.find(required); pos != std::string::npos; pos = text.find(required, pos + 1)) ++lines;
        EXPECT_EQ(lines, c.lines) << c.missing << " missing";
        // Position 1 is the first one skipped whenever something is missing, so its line must be
        // there. The line names the hash without witness data.
        if (c.lines > 0) { EXPECT_NE(text.find(required + block.vtx[1]->GetHash().ToString()), std::string::npos); }
    }
}

TEST_F(CompactBlockTest, SixteenBitIndexLimitAndDifferentialIndexes)
{
    // 65,535 transactions decode; one more overflows 16 bits.
    const CBlock& block = Big();
    const CBlockHeaderAndShortTxIDs base(block, true);
    // The prefilled coinbase adds one: 65534 ids make 65535 transactions, which is allowed, and
    // 65535 ids make 65536, which is not.
    for (const size_t n_short : {size_t{65534}, size_t{65535}}) {
        CBlockHeaderAndShortTxIDs c = base;
        // All ids are equal. Decoding does not object to that; duplicates are found later by
        // InitData.
        c.shorttxids.assign(n_short, 1);
        CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
        ss << c;
        CBlockHeaderAndShortTxIDs back;
        if (n_short + 1 <= 65535) {
            EXPECT_NO_THROW(ss >> back);
            EXPECT_EQ(back.BlockTxCount(), 65535u);
            EXPECT_EQ(back.GetShortIDKey0(), base.GetShortIDKey0());
        } else {
            try {
                ss >> back;
                ADD_FAILURE() << "65,536 transactions decoded";
            } catch (const std::ios_base::failure& e) {
                EXPECT_EQ(Msg(e), "indexes overflowed 16 bits");
            }
        }
    }

    BlockTransactionsRequest req;
    // The 64 zero digits are the 32-byte block hash and 03 is the count. Each index is stored as
    // the gap after the one before: 0, then 0 + 0 + 1 = 1, then 1 + 0 + 1 = 2.
    CDataStream ss = StreamOf(std::string(64, '0') + "03" "00" "00" "00");
    ss >> req;
    EXPECT_EQ(req.indexes, (std::vector<uint16_t>{0, 1, 2}));
    // The gap for the second 5 would be 5 - 5 - 1 = -1, which has no encoding, so indexes must
    // rise strictly.
    req.indexes = {5, 5};
    CDataStream out(SER_NETWORK, NET_PROTOCOL_VERSION);
    try {
        out << req;
        ADD_FAILURE() << "a repeated index was written";
    } catch (const std::ios_base::failure& e) {
        EXPECT_EQ(Msg(e), "differential value overflow");
    }
}

TEST_F(CompactBlockTest, BadBytesIntoInitDataAndFillBlock)
{
    const CBlock& block = Big();
    // Transaction 2 is left out of the pool, so that a rebuild from undamaged bytes really uses
    // the answer.
    PoolHolds(block, {2});
    CDataStream sample(SER_NETWORK, NET_PROTOCOL_VERSION);
    sample << CBlockHeaderAndShortTxIDs(block, true);
    const std::vector<unsigned char> cmpct_bytes = H(StreamHex(sample));
    BlockTransactions answer;
    answer.blockhash = block.GetHash();
    answer.txn = {block.vtx[2]};
    CDataStream answer_ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    answer_ss << answer;
    const std::vector<unsigned char> answer_bytes = H(StreamHex(answer_ss));

    // Follows a receiver's order of calls: FillBlock is reached only after InitData succeeds,
    // since it needs the tables set up there. The verdict is ignored because damaged bytes may
    // lead to different ones.
    const auto rebuild = [&](const CBlockHeaderAndShortTxIDs& cmpct, const std::vector<SharedTransaction>& txs) {
        PartiallyDownloadedBlock partial(m_pool.get());
        if (partial.InitData(cmpct, {}) != RECONSTRUCT_OK) return;
        for (size_t i = 0; i < partial.txn_available.size(); ++i) (void)partial.HasTransactionAt(i);
        CBlock out;
        (void)partial.FillBlock(out, txs);
    };
    // The announcement bytes vary while the answer stays correct. Decoding may throw before the
    // rebuild is reached.
    robustness::ExerciseWith(cmpct_bytes, [&](const std::vector<unsigned char>& bytes) {
        CDataStream ss(std::span<const uint8_t>(bytes), SER_NETWORK, NET_PROTOCOL_VERSION);
        CBlockHeaderAndShortTxIDs cmpct;
        ss >> cmpct;
        rebuild(cmpct, answer.txn);
    });
    const CBlockHeaderAndShortTxIDs good(block, true);
    // Now the announcement stays correct and the answer varies, so wrong counts and wrong
    // transactions get as far as FillBlock.
    robustness::ExerciseWith(answer_bytes, [&](const std::vector<unsigned char>& bytes) {
        CDataStream ss(std::span<const uint8_t>(bytes), SER_NETWORK, NET_PROTOCOL_VERSION);
        BlockTransactions txs;
        ss >> txs;
        rebuild(good, txs.txn);
    });
}

TEST_F(CompactBlockTest, WitnessHashListFollowsThePool)
{
    const CBlock& block = Big();
    PoolHolds(block);
    {
        // The lock is held for this inner block alone and released before the same mutex is taken
        // again below.
        std::lock_guard lock(m_pool->m_pool_lock);
        m_pool->RemoveWithDescendants(*block.vtx[3], MemPoolRemovalReason::CONFLICT);
    }
    std::lock_guard lock(m_pool->m_pool_lock);
    const auto& list = m_pool->GetWitnessHashList();
    ASSERT_EQ(list.size(), m_pool->mapTx.size());
    std::set<uint256> listed;
    for (const auto& [wtxid, entry] : list) {
        // Each list item must still point to the pool entry of its own hash; an item left stale by
        // the removal would show here.
        EXPECT_EQ(wtxid, entry->GetWtxid());
        listed.insert(wtxid);
    }
    // A set drops duplicates, so equal sizes mean that no hash is listed twice.
    EXPECT_EQ(listed.size(), list.size());
    EXPECT_EQ(listed.count(block.vtx[3]->GetFullHash()), 0u);
    // Transaction 4 does not descend from 3, so it must survive the removal and stay listed.
    EXPECT_EQ(listed.count(block.vtx[4]->GetFullHash()), 1u);
}

} // namespace
