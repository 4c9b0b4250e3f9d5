// The private submission queue: its limit tested before duplicates, expiry
// twenty blocks after submission, confirmation by any block holding the
// transaction, the block-connection entry point's activation gate, and
// concurrent submissions from several threads.
#include <test/supervision/supervision_fixture.h>

#include <primitives/block.h>
#include <undo.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace supervision_test;

namespace {

/** A distinct transaction carrying a (dummy-signed) freeze record. */
SharedTransaction RecordTxNumber(uint32_t n)
{
    // The number goes into the input index and, as a repeated byte, into the target. Equal numbers
    // give equal transaction hashes, so the tests rebuild a transaction to look it up instead of
    // keeping it.
    SupervisionRecord r;
    r.asset = CAsset(uint256::ONE);
    r.target = uint256(std::vector<unsigned char>(32, uint8_t(n)));
    // Has the length of a signature but is not one; the queue accepts it, so signatures must be
    // checked before Add is called.
    r.signature.assign(64, 7);
    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint(uint256::ONE, n));
    mtx.vout.push_back(RecordOutput(r));
    return MakeTransactionRef(mtx);
}

CBlock BlockOf(const std::vector<SharedTransaction>& txs)
{
    CBlock block;
    block.vtx = txs;
    return block;
}

// A policy declaration is supervision data too, but it must not be taken for a record, and neither
// must an ordinary output.
TEST(PrivateSubmissions, OnlyRecordsCount)
{
    EXPECT_TRUE(CreatesSupervisionRecord(*RecordTxNumber(1)));
    CMutableTransaction declaration;
    declaration.vout.push_back(Out(CAsset(uint256::ONE), 0, MakeSupervisionPolicyScript(CAsset(uint256::ONE), SupervisionPolicy{})));
    EXPECT_FALSE(CreatesSupervisionRecord(CTransaction(declaration)));
    CMutableTransaction plain;
    plain.vout.push_back(Out(CAsset(uint256::ONE), 5, CScript() << OP_TRUE));
    EXPECT_FALSE(CreatesSupervisionRecord(CTransaction(plain)));
}

TEST(PrivateSubmissions, FullBeforeDuplicate)
{
    PrivateSubmissionQueue queue;
    std::string error;
    // -1 is the answer for a transaction that is not queued, which the tests below use to tell
    // that an entry has gone.
    EXPECT_EQ(queue.HeightOf(RecordTxNumber(0)->GetHash()), -1);
    for (uint32_t i = 0; i < 64; ++i) ASSERT_TRUE(queue.Add(RecordTxNumber(i), 100, error)) << i << error;
    EXPECT_TRUE(Logged("Supervision: accepted private submission " + RecordTxNumber(63)->GetHash().GetHex() + " at height 100"));
    EXPECT_FALSE(queue.Add(RecordTxNumber(64), 100, error));
    EXPECT_EQ(error, "submission queue is full (64 entries)");
    error.clear();
    // Number 3 is already queued, but a full queue is reported first.
    EXPECT_FALSE(queue.Add(RecordTxNumber(3), 100, error));
    EXPECT_EQ(error, "submission queue is full (64 entries)");
    EXPECT_EQ(queue.Size(), 64u);

    // Confirming number 3 frees one place, 64 - 1 = 63. Adding it again fills the queue, so the
    // duplicate number 5 is once more answered with the full message until number 7 leaves.
    queue.Update(BlockOf({RecordTxNumber(3)}), 101);
    EXPECT_EQ(queue.Size(), 63u);
    ASSERT_TRUE(queue.Add(RecordTxNumber(3), 101, error));
    EXPECT_FALSE(queue.Add(RecordTxNumber(5), 101, error));
    EXPECT_EQ(error, "submission queue is full (64 entries)");
    queue.Update(BlockOf({RecordTxNumber(7)}), 102);
    EXPECT_FALSE(queue.Add(RecordTxNumber(5), 101, error));
    EXPECT_EQ(error, "already submitted");

    // Arrival order: the resubmitted entry is last.
    const auto snapshot = queue.Snapshot();
    ASSERT_EQ(snapshot.size(), 63u);
    EXPECT_EQ(snapshot.front()->GetHash(), RecordTxNumber(0)->GetHash());
    EXPECT_EQ(snapshot.back()->GetHash(), RecordTxNumber(3)->GetHash());
    EXPECT_EQ(queue.HeightOf(RecordTxNumber(3)->GetHash()), 101);
}

// An entry leaves once the block height reaches its own height plus 20. Submitted at 100, it
// survives block 119 and goes at 120; submitted at 110, it goes at 130.
TEST(PrivateSubmissions, ExpiryAndConfirmation)
{
    PrivateSubmissionQueue queue;
    std::string error;
    const auto waiting = RecordTxNumber(1), mined = RecordTxNumber(2), late = RecordTxNumber(3);
    ASSERT_TRUE(queue.Add(waiting, 100, error));
    ASSERT_TRUE(queue.Add(mined, 100, error));
    ASSERT_TRUE(queue.Add(late, 110, error));
    // The queued transaction is found in second place, after one the queue does not know.
    queue.Update(BlockOf({RecordTxNumber(9), mined}), 105);
    EXPECT_EQ(queue.HeightOf(mined->GetHash()), -1);
    EXPECT_TRUE(Logged("Supervision: private submission " + mined->GetHash().GetHex() + " confirmed"));

    for (int height = 106; height <= 119; ++height) queue.Update(BlockOf({}), height);
    EXPECT_EQ(queue.HeightOf(waiting->GetHash()), 100);
    queue.Update(BlockOf({}), 120);
    EXPECT_EQ(queue.HeightOf(waiting->GetHash()), -1);
    EXPECT_TRUE(Logged("Supervision: private submission " + waiting->GetHash().GetHex() +
                       " expired unmined after 20 blocks; resubmit, and to more producers"));
    EXPECT_EQ(queue.HeightOf(late->GetHash()), 110);
    // Heights 121 to 128 are skipped, which shows that expiry compares heights and does not count
    // updates.
    queue.Update(BlockOf({}), 129);
    EXPECT_EQ(queue.Size(), 1u);
    queue.Update(BlockOf({}), 130);
    EXPECT_EQ(queue.Size(), 0u);
}

TEST(PrivateSubmissions, BlockConnectionUpdatesFromActivation)
{
    // Activation is set to 50, so the blocks at 49 and 50 fall on either side of it.
    SupervisionEnv env{50};
    // This queue is shared by the whole process, so the test has to leave it empty.
    auto& queue = GetPrivateSubmissionQueue();
    std::string error;
    const auto tx = RecordTxNumber(1);
    ASSERT_TRUE(queue.Add(tx, 10, error));
    SupervisionApplyBlock(BlockOf({tx}), CBlockUndo(), 49);
    EXPECT_EQ(queue.HeightOf(tx->GetHash()), 10) << "below activation nothing confirms or expires";
    // The block is empty, so the entry goes by age: 50 - 10 = 40, past the limit of 20. It can
    // then be submitted again.
    SupervisionApplyBlock(BlockOf({}), CBlockUndo(), 50);
    EXPECT_EQ(queue.HeightOf(tx->GetHash()), -1) << "forty blocks after submission";
    ASSERT_TRUE(queue.Add(tx, 60, error));
    SupervisionApplyBlock(BlockOf({tx}), CBlockUndo(), 61);
    EXPECT_EQ(queue.Size(), 0u);
}

// Four threads offer 40 transactions each, numbered 0 to 159 without overlap. With no duplicates,
// the results must be 64 accepted and 96 refused as full; a lost update or an overfilled queue
// would change these counts.
TEST(PrivateSubmissions, ConcurrentSubmittersFillExactlyTheLimit)
{
    PrivateSubmissionQueue queue;
    std::atomic<int> accepted{0}, full{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it. The queue and counters are
        // captured by reference and outlive the threads, which are joined before the results are
        // read.
        threads.emplace_back([&, t] {
            for (uint32_t i = 0; i < 40; ++i) {
                std::string error;
                if (queue.Add(RecordTxNumber(t * 40 + i), 5, error)) {
                    ++accepted;
                } else if (error == "submission queue is full (64 entries)") {
                    ++full;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(accepted.load(), 64);
    EXPECT_EQ(full.load(), 160 - 64);
    EXPECT_EQ(queue.Snapshot().size(), 64u);
}

} // namespace
