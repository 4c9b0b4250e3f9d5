// Rescans of the generated chain (300 blocks, a side branch) for a wallet
// holding the chain's keys: a full scan finds every transaction where its
// block holds it; stop heights, a start at the tip, a start off the active
// chain; the reservation and abort requests; the scan from a time; the
// side branch taking over while the wallet listens; 5,000 -walletnotify
// commands from one rescan.
#include <test/util/log_capture.h>
#include <test/util/wallet/node_fixture.h>
#include <test/util/wallet/tracking.h>
#include <test/util/wallet/wallet_fixture.h>
#include <test/util/wallet/wallet_test_util.h>

#include <util/check.h>
#include <validation_chainstate.h>
#include <wallet/notify_runner.h>
#include <wallet/rescan.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace wallet;
using namespace wallet_test;

namespace {

// Runs the wallet's block scan against an in-process node and compares the scan result, the
// wallet's records and the log with the blocks the chain is known to hold. The fixture builds the
// node first, then a wallet on that node's chain interface, and takes them down the other way
// round. Scan makes its own reservation, while tests that need a special start block, wallet or
// abort flag reserve and call the scan themselves. The checks read mapWallet under the wallet
// mutex after the scan has returned. The last test stands apart from the fixture and follows the
// notification commands a scan queues until they have finished.
class RescanTest : public ::testing::Test
{
protected:
    // Declared first so that it is destroyed last: the wallet's database lies in this directory.
    TempDir m_dir{"korvane_rescan"};
    std::unique_ptr<InProcessNode> m_node;
    std::shared_ptr<CWallet> m_wallet;
    // Not owned by the fixture; SetUp takes it from the node. Its blocks are indexed by height
    // with the genesis block at 0, which is why Tip is the size less one: 4 blocks would give
    // height 3.
    const GeneratedChain* m_gen{nullptr};

    void SetUp() override
    {
        // Must be forced before the wallet is made. g_args outlives the test, so TearDown erases
        // the value again.
        g_args.ForceSetArg("-keypool", "10");
        m_node = std::make_unique<InProcessNode>(NodeChain::GENERATED);
        ASSERT_TRUE(m_node->Ok());
        m_gen = m_node->Generated();
        m_wallet = MakeLegacyWallet(&m_node->Chain(), m_dir.path(), "keys", DatabaseFormat::SQLITE, /*hd=*/false);
        ASSERT_TRUE(m_wallet);
        ASSERT_TRUE(ImportGeneratedKeys(*m_wallet, *m_gen));
    }
    void TearDown() override
    {
        // A failed assertion in SetUp leaves the wallet null, and gtest runs TearDown all the
        // same. Notifications are disconnected first, then the wallet goes, and the node whose
        // chain interface it was given goes last.
        if (m_wallet) m_wallet->m_chain_notifications_handler.reset();
        m_wallet.reset();
        m_node.reset();
        g_args.LockSettings([](util::Settings& settings) { settings.forced_values.erase("keypool"); });
    }

    int Tip() const { return int(m_gen->blocks.size()) - 1; }
    uint256 HashAt(int h) const { return m_gen->blocks.at(size_t(h)).GetHash(); }

    ScanResult Scan(int start, std::optional<int> stop = std::nullopt, bool update = true)
    {
        // Held until this function returns, so scans can follow one another. A caller that already
        // holds a reservation on m_wallet must not use Scan, as a second reservation is refused.
        RescanReservation reserver(*m_wallet);
        // EXPECT rather than ASSERT because gtest's fatal assertions return without a value and do
        // not compile in a function that returns one.
        EXPECT_TRUE(reserver.reserve());
        return m_wallet->ScanBlocksForWallet(HashAt(start), start, stop, reserver, update);
    }

    /** Every transaction of blocks from..to is the wallet's, confirmed where its block holds it. */
    void ExpectBlocksFound(int from, int to)
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        for (int h = from; h <= to; ++h) {
            const CBlock& block = m_gen->blocks.at(size_t(h));
            for (size_t i = 0; i < block.vtx.size(); ++i) {
                auto it = m_wallet->mapWallet.find(block.vtx[i]->GetHash());
                // Guards the use of the iterator below. A fatal assertion leaves this helper only;
                // the calling test is marked failed but carries on.
                ASSERT_NE(it, m_wallet->mapWallet.end()) << "height " << h << " tx " << i;
                const auto* conf = it->second.state<TxStateConfirmed>();
                ASSERT_TRUE(conf) << "height " << h;
                EXPECT_EQ(conf->confirmed_block_hash, block.GetHash());
                EXPECT_EQ(conf->confirmed_block_height, h);
                EXPECT_EQ(conf->position_in_block, int(i));
            }
        }
    }
    size_t WalletSize()
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        return m_wallet->mapWallet.size();
    }
};

} // namespace

TEST_F(RescanTest, FullScanFindsEveryTransactionAndStopsAtTheLastProcessedBlock)
{
    const LogCapture log;
    const ScanResult result = Scan(0);
    EXPECT_EQ(result.status, ScanResult::SUCCESS);
    EXPECT_EQ(result.last_scanned_height, Tip());
    EXPECT_EQ(result.last_scanned_block, HashAt(Tip()));
    EXPECT_TRUE(result.last_failed_block.IsNull());
    // Starts at height 1, so nothing is claimed about the genesis block's transaction.
    ExpectBlocksFound(1, Tip());
    EXPECT_TRUE(log.Has("Rescan started from block " + HashAt(0).ToString() + "..."));
    // Logged when the scan reaches the last block the wallet has processed. A scan that ends at
    // its own stop height does not log it, as the next test checks.
    EXPECT_EQ(log.Count("Stopping scan. At block " + std::to_string(Tip()) + "."), 1u);
    EXPECT_EQ(log.Count("Rescan completed in"), 1u);
    {
        // An old block's transactions get the block's time, not now.
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        const CWalletTx& wtx = m_wallet->mapWallet.at(m_gen->blocks[120].vtx[0]->GetHash());
        // A window instead of an equality: later than block 110's time and no later than block
        // 120's. A time taken from the moment of the scan would miss the upper bound.
        EXPECT_LE(wtx.nTimeSmart, m_gen->blocks[120].nTime);
        EXPECT_GT(wtx.nTimeSmart, m_gen->blocks[110].nTime);
    }

    {
        // Every record is on disk (each block's records in one commit).
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        // Read back from the database, because mapWallet alone would not show whether a record was
        // stored. The key is the serialized pair of "tx" and the txid.
        const RecordMap records = ReadAllRecords(m_wallet->GetDatabase());
        for (const auto& [txid, wtx] : m_wallet->mapWallet) {
            EXPECT_EQ(records.count(Serialized(std::make_pair(std::string("tx"), txid))), 1u);
        }
    }

    // A scan without update leaves known records alone.
    const size_t size = WalletSize();
    // A fresh capture, so that lines from the first scan cannot be mistaken for lines of this one.
    const LogCapture again;
    EXPECT_EQ(Scan(200, std::nullopt, /*update=*/false).status, ScanResult::SUCCESS);
    EXPECT_FALSE(again.Has("AddToWallet"));
    EXPECT_EQ(WalletSize(), size);
}

TEST_F(RescanTest, StopHeightTipStartAndAStartOffTheActiveChain)
{
    {
        const LogCapture log;
        // The stop height is inclusive: blocks 100 to 150 are scanned, 51 in all, and block 151 is
        // not. The check on 151 needs the wallet to start out empty.
        const ScanResult result = Scan(100, 150);
        EXPECT_EQ(result.status, ScanResult::SUCCESS);
        EXPECT_EQ(result.last_scanned_height, 150);
        EXPECT_FALSE(log.Has("Stopping scan"));
        ExpectBlocksFound(100, 150);
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        EXPECT_EQ(m_wallet->mapWallet.count(m_gen->blocks[151].vtx[0]->GetHash()), 0u);
    }
    {
        const LogCapture log;
        const ScanResult result = Scan(Tip());
        EXPECT_EQ(result.last_scanned_height, Tip());
        EXPECT_EQ(log.Count("Stopping scan. At block " + std::to_string(Tip()) + "."), 1u);
        ExpectBlocksFound(Tip(), Tip());
    }
    {
        // A side-branch block is stored but not active: the scan fails there.
        const CBlock& side = m_gen->side_branch.at(0);
        ASSERT_TRUE(m_node->Chainman().ProcessNewBlock(Params(), std::make_shared<const CBlock>(side), true, nullptr));
        RescanReservation reserver(*m_wallet);
        ASSERT_TRUE(reserver.reserve());
        // Called directly because Scan looks hashes up on the main branch. The branch leaves the
        // chain at fork_height, so its first block stands one higher. As the very first block
        // fails, no last scanned height is set.
        const ScanResult result = m_wallet->ScanBlocksForWallet(side.GetHash(), m_gen->options.fork_height + 1, std::nullopt, reserver, true);
        EXPECT_EQ(result.status, ScanResult::FAILURE);
        EXPECT_EQ(result.last_failed_block, side.GetHash());
        EXPECT_FALSE(result.last_scanned_height.has_value());
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        EXPECT_EQ(m_wallet->mapWallet.count(side.vtx[0]->GetHash()), 0u);
    }
}

TEST_F(RescanTest, ABlockWhoseRecordsCannotBeCommittedFailsTheScan)
{
    std::shared_ptr<CWallet> wallet = MakeDescriptorWallet(&m_node->Chain(), m_dir.path(), "failing", /*failing=*/true);
    ASSERT_TRUE(wallet);
    ASSERT_TRUE(ImportGeneratedDescriptors(*wallet, *m_gen));
    // Valid only because the wallet was made with failing set to true; with another database type
    // behind the reference this cast would be undefined behaviour.
    auto& db = static_cast<FailingDatabase&>(wallet->GetDatabase());
    // Set after the import so that the import's own commits do not use it up. With 7 commits made
    // so far, the 8th fails, and that is the one for the first block scanned.
    db.plan.fail_commit_at = db.plan.commits + 1;
    const LogCapture log;
    RescanReservation reserver(*wallet);
    ASSERT_TRUE(reserver.reserve());
    const ScanResult result = wallet->ScanBlocksForWallet(HashAt(Tip() - 1), Tip() - 1, std::nullopt, reserver, true);
    EXPECT_EQ(result.status, ScanResult::FAILURE);
    EXPECT_EQ(result.last_failed_block, HashAt(Tip() - 1));
    // A failed block does not end the scan. With the tip at 300, block 299 is reported as failed
    // while 300 is still scanned and stored, so the status and the last scanned height must be
    // read together.
    EXPECT_EQ(result.last_scanned_height, Tip()) << "the next block is scanned still";
    EXPECT_TRUE(log.Has("Rescan: the records of block " + HashAt(Tip() - 1).ToString() + " could not be stored"));
    // Reads the database beneath the failing wrapper, to see what was really stored.
    const RecordMap records = ReadAllRecords(db.Inner());
    const auto on_disk = [&](const CBlock& block) {
        return records.count(Serialized(std::make_pair(std::string("tx"), block.vtx[0]->GetHash()))) > 0;
    };
    EXPECT_FALSE(on_disk(m_gen->blocks[size_t(Tip() - 1)]));
    EXPECT_TRUE(on_disk(m_gen->blocks[size_t(Tip())]));
}

TEST_F(RescanTest, ReservationAndAbortRequests)
{
    {
        RescanReservation first(*m_wallet);
        ASSERT_TRUE(first.reserve());
        EXPECT_TRUE(first.isReserved());
        RescanReservation second(*m_wallet);
        EXPECT_FALSE(second.reserve());
        EXPECT_FALSE(second.isReserved());
    }
    {
        RescanReservation later(*m_wallet);
        EXPECT_TRUE(later.reserve()) << "the slot is free once the holder is gone";
        // Reserving twice through one object is treated as a programming error and throws, while
        // losing the slot to another holder just returns false.
        EXPECT_THROW(later.reserve(), NonFatalCheckError);
    }

    struct Case {
        const char* name;
        bool abort_before_reserve;
        bool abort_after_reserve;
        int start;
        ScanResult::Status status;
        std::string line;
    };
    const std::vector<Case> cases{
        // An abort left from before the reservation does not touch this scan.
        {"stale", true, false, 290, ScanResult::SUCCESS, "Rescan completed in"},
        // One asked for between reservation and scan stops it.
        {"pending", false, true, 290, ScanResult::USER_ABORT, "Rescan aborted at block 290. Progress="},
        // Also when the scan starts at the genesis block.
        {"at genesis", false, true, 0, ScanResult::USER_ABORT, "Rescan aborted at block 0. Progress="},
    };
    for (const Case& c : cases) {
        RescanReservation reserver(*m_wallet);
        // Set before reserve(), which clears the flag; this is why the stale row still succeeds.
        // The same flag set after reserve() survives and stops the scan at its start block.
        if (c.abort_before_reserve) m_wallet->m_abort_rescan = true;
        const LogCapture log;
        ASSERT_TRUE(reserver.reserve()) << c.name;
        if (c.abort_after_reserve) m_wallet->m_abort_rescan = true;
        const ScanResult result = m_wallet->ScanBlocksForWallet(HashAt(c.start), c.start, std::nullopt, reserver, true);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_TRUE(log.Has(c.line)) << c.name << "\n" << log.Tail(5);
        // Leaves no abort request behind for the next row; the reservation ends with the loop body
        // too.
        m_wallet->m_abort_rescan = false;
    }
}

TEST_F(RescanTest, RescanFromTime)
{
    // One reservation serves both calls below, so the Scan helper cannot be used in this test.
    RescanReservation reserver(*m_wallet);
    ASSERT_TRUE(reserver.reserve());
    {
        const LogCapture log;
        // 100,000 seconds is well beyond the two-hour window: even 7,200 seconds earlier is still
        // 92,800 seconds after the last block, so no block qualifies and the requested time comes
        // back.
        const int64_t future = int64_t(m_gen->blocks.back().nTime) + 100'000;
        EXPECT_EQ(m_wallet->RescanFromTime(future, reserver, true), future);
        EXPECT_TRUE(log.Has("RescanFromTime: Rescanning last 0 blocks"));
        EXPECT_EQ(WalletSize(), 0u);
    }
    {
        // Two hours before block 200's time: the scan starts where block
        // times reach that.
        const int64_t time = int64_t(m_gen->blocks[200].nTime);
        const LogCapture log;
        EXPECT_EQ(m_wallet->RescanFromTime(time, reserver, true), time);
        int first = 0;
        while (int64_t(m_gen->blocks[size_t(first)].nTime) < time - TIMESTAMP_WINDOW) ++first;
        // Both ends count: with the tip at 300 and first at 190, 111 blocks are scanned.
        EXPECT_TRUE(log.Has("RescanFromTime: Rescanning last " + std::to_string(Tip() - first + 1) + " blocks")) << log.Tail(5);
        ExpectBlocksFound(first, Tip());
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        // The block just before the start must be absent, which needs first to be at least 1.
        EXPECT_EQ(m_wallet->mapWallet.count(m_gen->blocks[size_t(first - 1)].vtx[0]->GetHash()), 0u);
    }
}

TEST_F(RescanTest, ListeningWalletFollowsTheSideBranchTakingOver)
{
    // Fills the wallet with main-branch records before it listens, so that the switch below has
    // confirmations to undo.
    ASSERT_EQ(Scan(0).status, ScanResult::SUCCESS);
    ListenToChain(m_wallet);
    for (const CBlock& block : m_gen->side_branch) {
        ASSERT_TRUE(m_node->Chainman().ProcessNewBlock(Params(), std::make_shared<const CBlock>(block), true, nullptr));
    }
    // Undo the main branch above the fork: the side branch is the best left.
    CBlockIndex* index;
    {
        ChainLock lock(g_chain_lock);
        index = m_node->Chainman().m_blockman.LookupBlockIndex(HashAt(m_gen->options.fork_height + 1));
    }
    ASSERT_TRUE(index);
    BlockValidationState state;
    m_node->Chainman().GetActiveChainstate().InvalidateFromBlock(state, index);
    m_node->Chainman().GetActiveChainstate().ActivateBestChain(state);
    ASSERT_TRUE(state.IsValid());
    // The wallet hears of the blocks through this queue. Without the wait, and before the mutex is
    // taken below, the checks could see the wallet halfway through the switch.
    SyncWithValidationInterfaceQueue();
    ASSERT_EQ(m_node->TipHash(), m_gen->side_branch.back().GetHash());

    std::lock_guard lock(m_wallet->m_wallet_mutex);
    EXPECT_EQ(m_wallet->GetLastBlockHash(), m_gen->side_branch.back().GetHash());
    EXPECT_EQ(m_wallet->GetLastBlockHeight(), m_gen->options.fork_height + int(m_gen->side_branch.size()));
    // Every confirmed record sits where the active chain holds it; every
    // transaction of the side branch is confirmed there.
    for (const auto& [txid, wtx] : m_wallet->mapWallet) {
        const auto* conf = wtx.state<TxStateConfirmed>();
        if (!conf) continue;
        bool active = false;
        int height = -1;
        // The lookup writes through the references, so the starting values of false and -1 fail
        // the checks if it fills in nothing.
        ASSERT_TRUE(m_node->Chain().findBlock(conf->confirmed_block_hash, interfaces::FoundBlock().inActiveChain(active).height(height)));
        EXPECT_TRUE(active) << txid.ToString();
        EXPECT_EQ(height, conf->confirmed_block_height);
    }
    for (size_t s = 0; s < m_gen->side_branch.size(); ++s) {
        const CBlock& block = m_gen->side_branch[s];
        for (size_t i = 0; i < block.vtx.size(); ++i) {
            const auto it = m_wallet->mapWallet.find(block.vtx[i]->GetHash());
            ASSERT_NE(it, m_wallet->mapWallet.end());
            ASSERT_TRUE(it->second.isConfirmed());
            EXPECT_EQ(it->second.state<TxStateConfirmed>()->confirmed_block_hash, block.GetHash());
        }
    }
    // The main branch's coinbases above the fork can never confirm again.
    for (int h = m_gen->options.fork_height + 1; h <= Tip(); ++h) {
        // at() throws for an unknown txid, so this also requires the record to stay in the wallet
        // after losing its block.
        EXPECT_FALSE(m_wallet->mapWallet.at(m_gen->blocks[size_t(h)].vtx[0]->GetHash()).isConfirmed()) << h;
    }
}

TEST(RescanNotifyTest, FiveThousandCommandsOfOneRescanRunOnceEachOnFourThreads)
{
    TempDir dir("korvane_rescan_notify");
    InProcessNode node(NodeChain::CONFIDENTIAL);
    ASSERT_TRUE(node.Ok());
    ASSERT_EQ(node.Mine(ForeignScript()).size(), 1u);
    std::shared_ptr<CWallet> wallet = MakeDescriptorWallet(&node.Chain(), dir.path(), "w");
    ASSERT_TRUE(wallet);
    const CScript script = NewScript(*wallet);

    // 5,000 payments the wallet has not heard of, 20 to a block.
    constexpr int PAYMENTS = 5000;
    std::set<std::string> txids;
    for (int i = 0; i < PAYMENTS; ++i) {
        const auto tx = node.Pay({{script, COIN}}, 1'000);
        ASSERT_TRUE(tx) << node.LastRefusal();
        txids.insert(tx->GetHash().GetHex());
        // Mines after payments 20, 40 and so on, 250 blocks in all. The last payment, with i at
        // 4999, triggers a block too, so none is left unconfirmed.
        if (i % 20 == 19) node.Mine(ForeignScript());
    }
    {
        std::lock_guard lock(wallet->m_wallet_mutex);
        // This wallet does not listen to the chain, and a scan stops at the last block the wallet
        // has processed. Without moving that to the tip, the later payments would be missed.
        wallet->SetLastBlockProcessed(node.Height(), node.TipHash());
        ASSERT_TRUE(wallet->mapWallet.empty());
    }

    const fs::path out = dir / "notify";
    g_args.ForceSetArg("-walletnotify", "echo %s >> '" + out.string() + "'");
    // The counter covers the whole process, so earlier commands are subtracted: with 12 finished
    // before, the wait is for 5,012.
    const uint64_t finished_before = GetWalletNotifyStatus().finished;
    {
        RescanReservation reserver(*wallet);
        ASSERT_TRUE(reserver.reserve());
        const ScanResult result = wallet->ScanBlocksForWallet(node.Chain().getBlockHash(0), 0, std::nullopt, reserver, true);
        EXPECT_EQ(result.status, ScanResult::SUCCESS);
    }
    g_args.LockSettings([](util::Settings& settings) { settings.forced_values.erase("walletnotify"); });
    {
        std::lock_guard lock(wallet->m_wallet_mutex);
        EXPECT_EQ(wallet->mapWallet.size(), size_t(PAYMENTS));
    }

    // The scan did not wait for the commands; they finish on the runners.
    size_t most_running = 0;
    ASSERT_TRUE(WaitUntil([&] {
        const WalletNotifyStatus s = GetWalletNotifyStatus();
        // The highest value seen while polling; a short peak between two looks can go unnoticed.
        most_running = std::max(most_running, s.running);
        EXPECT_EQ(s.threads, WALLET_NOTIFY_RUNNERS);
        return s.queued == 0 && s.running == 0 && s.finished >= finished_before + PAYMENTS;
    }));
    // The wait accepts more than the expected number, so this equality is what catches an extra
    // command.
    EXPECT_EQ(GetWalletNotifyStatus().finished, finished_before + PAYMENTS);
    EXPECT_LE(most_running, WALLET_NOTIFY_RUNNERS);

    std::ifstream in(out);
    std::map<std::string, int> seen;
    for (std::string line; std::getline(in, line);) ++seen[line];
    // Must come before the loop below: looking up a missing txid with [] would insert it and
    // change the size. Equal sizes and a count of one for each txid together rule out lost,
    // repeated and foreign lines.
    EXPECT_EQ(seen.size(), txids.size());
    for (const std::string& txid : txids) EXPECT_EQ(seen[txid], 1) << txid;
    wallet.reset();
}
