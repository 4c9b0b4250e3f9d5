// The pool's file: its exact empty form, a round trip through real
// acceptance keeping entries, times, deltas and the unbroadcast set, deltas
// of fees paid in another asset surviving repeated restarts unchanged,
// expiry at the boundary, refusals of another version, failing dumps, and
// every truncation and random damage of a real file (loaded or refused
// cleanly, the pool consistent, the next dump whole again).
#include <node/mempool_persist.h>

#include <logging.h>
#include <test/mempool/accept_fixture.h>
#include <test/primitives/robustness.h>

#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

// Drives the pool through dump, restart and load against a real chain state. The file on disk is
// the only thing that carries pool contents across Restart(), so whatever a test finds after
// Load() came from that file.
class MempoolPersistTest : public AcceptFixture
{
public:
    fs::path Dir() const { return m_dir / "pooldir"; }
    fs::path File() const { return Dir() / node::MEMPOOL_FILENAME; }

    void SetUp() override
    {
        AcceptFixture::SetUp();
        fs::create_directories(Dir());
        // Rate limiting is switched off because tests count log lines, and repeated failures could
        // otherwise be dropped from the log. The logger is global, so TearDown() turns the limit
        // on again.
        GetLogger().m_ratelimit = false;
    }
    void TearDown() override
    {
        GetLogger().m_ratelimit = true;
        AcceptFixture::TearDown();
    }

    /** A node restart: a new, empty pool (no stored deltas either). */
    void Restart()
    {
        m_pool = std::make_unique<CTxMemPool>(nullptr, 1);
        // Assigning the new pool destroyed the old one, which leaves the chain state pointing at
        // freed memory until this line. Nothing may use the chain state's pool between the two
        // statements.
        m_chainstate->m_mempool = m_pool.get();
    }

    node::MempoolLoadAccept Acceptor()
    {
        // The loader calls this for a transaction with its stored entry time, which is passed on
        // as the acceptance time. Any result other than ACCEPTED counts as not loaded. The lambda
        // keeps a pointer to the fixture, and the chain lock is taken anew for each transaction.
        return [this](const SharedTransaction& tx, int64_t accept_time) {
            ChainLock lock(g_chain_lock);
            const MempoolAcceptResult r = AcceptToMemoryPool(*m_chainstate, tx, accept_time, false, false);
            return r.m_result_type == MempoolAcceptResult::ResultType::ACCEPTED;
        };
    }

    bool Dump() { return node::DumpMempool(*m_pool, OpenFileUtf8, Dir()); }
    bool Load()
    {
        const bool ok = node::LoadMempool(*m_pool, Acceptor(), OpenFileUtf8, Dir());
        // The consistency check also runs after a failed load, since a file that breaks off midway
        // may already have put some transactions into the pool.
        Check();
        return ok;
    }

    std::vector<unsigned char> ReadFile() const
    {
        std::ifstream in(File(), std::ios::binary);
        // Stream buffer iterators copy raw bytes without skipping whitespace. A file that cannot
        // be opened gives an empty vector.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void WriteFile(const std::vector<unsigned char>& bytes) const
    {
        fs::remove(File());
        std::ofstream out(File(), std::ios::binary | std::ios::trunc);
        // The stream closes when the function returns, so the bytes are flushed before a following
        // Load() opens the file.
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    static size_t CountLines(const std::string& text)
    {
        // The count may include lines logged earlier, so callers compare it with a count taken
        // before the step they test.
        return TestLog().Count(text);
    }

    /** A parent and child, and an unrelated transaction, accepted. */
    std::vector<CMutableTransaction> Populate()
    {
        const auto coins = Fund(2);
        auto [parent, out] = Step(coins[0], 1000);
        auto [child, out2] = Step(out, 2000);
        CMutableTransaction other = Spend({coins[1]}, {Pay(100'000 - 1500)});
        // The order matters: the child spends the parent's output, so the parent has to be in the
        // pool first.
        for (const auto& tx : {parent, child, other}) ExpectAccepted(Submit(tx));
        return {parent, child, other};
    }
};

} // namespace

TEST_F(MempoolPersistTest, EmptyPoolWritesEighteenBytes)
{
    ASSERT_TRUE(Dump());
    // The layout is an eight-byte little-endian version of 1, an eight-byte transaction count of
    // 0, and one zero length byte each for the deltas and the unbroadcast set: 8 + 8 + 1 + 1 = 18.
    const std::vector<unsigned char> expected = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ReadFile(), expected);
    // The dump writes to a temporary name and then renames it, so a successful one leaves no
    // temporary file behind.
    EXPECT_FALSE(fs::exists(Dir() / "mempool.dat.new"));
    EXPECT_TRUE(Load());
}

TEST_F(MempoolPersistTest, RoundTripKeepsEntriesTimesDeltasAndUnbroadcast)
{
    // Pins the clock to the present second, so the shift of 50 seconds below is exact.
    SetMockTime(GetTimeSeconds());
    const auto txs = Populate();
    const uint256 child = CTransaction(txs[1]).GetHash();
    const uint256 other = CTransaction(txs[2]).GetHash();
    const uint256 absent = uint256::ONE;
    m_pool->PrioritiseTransaction(child, 700);
    // This delta belongs to no pool transaction, so no entry can carry it and the file has to
    // store it separately.
    m_pool->PrioritiseTransaction(absent, -300);
    m_pool->AddUnbroadcastTx(other);
    std::map<uint256, MempoolTxInfo> before;
    // The records are copied out before the restart because the old pool is destroyed there.
    for (const auto& info : m_pool->ListInfo()) before[info.tx->GetHash()] = info;
    ASSERT_TRUE(Dump());

    Restart();
    SetMockTime(GetTimeSeconds() + 50); // acceptance keeps the stored entry times
    ASSERT_TRUE(Load());
    ASSERT_EQ(m_pool->size(), 3u);
    for (const auto& info : m_pool->ListInfo()) {
        // A transaction that was not in the old pool makes at() throw, so with the size check
        // above the two pools hold the same set.
        const MempoolTxInfo& b = before.at(info.tx->GetHash());
        EXPECT_EQ(info.m_time, b.m_time);
        EXPECT_EQ(info.nFeeDelta, b.nFeeDelta);
        EXPECT_EQ(info.fee, b.fee);
    }
    EXPECT_EQ(m_pool->GetFeeDeltas().at(absent), -300);
    EXPECT_EQ(m_pool->GetUnbroadcastTxs(), std::set<uint256>{other});
    SetMockTime(0);
}

TEST_F(MempoolPersistTest, DeltaOfAFeePaidInAnotherAssetSurvivesRestartsUnchanged)
{
    g_con_any_asset_fees = true;
    ExchangeRateMap::GetInstance().ReplaceAll({{g_policy_asset, 300'000'000}});
    const auto coin = Fund(1);
    const CMutableTransaction tx = Spend(coin, {Pay(100'000 - 1000)});
    ExpectAccepted(Submit(tx));
    const uint256 txid = CTransaction(tx).GetHash();
    m_pool->PrioritiseTransaction(txid, 5000);
    const CAmount modified = (*m_pool->FindEntry(txid))->GetModifiedFee();
    // The fee of 1000 is valued at three to one, so the modified fee is 3000 + 5000 = 8000.
    ASSERT_EQ(modified, 3000 + 5000);
    // If the dump worked out the delta against the amount paid instead of its value, it would
    // store 8000 - 1000 = 7000, and the surplus of 2000 would be added again on each restart. The
    // second round shows that nothing accumulates.
    for (int restart = 0; restart < 2; ++restart) {
        ASSERT_TRUE(Dump());
        Restart();
        ASSERT_TRUE(Load());
        ASSERT_TRUE(m_pool->FindEntry(txid).has_value());
        EXPECT_EQ((*m_pool->FindEntry(txid))->GetModifiedFee(), modified) << "restart " << restart;
        EXPECT_EQ(m_pool->LookupInfo(GenTxid::Txid(txid)).nFeeDelta, 5000);
    }
}

TEST_F(MempoolPersistTest, ExpiryBoundaryAndDeltasOfExpiredEntries)
{
    const int64_t now = GetTimeSeconds();
    SetMockTime(now);
    const auto coins = Fund(2);
    const CMutableTransaction a = Spend({coins[0]}, {Pay(99'000)});
    const CMutableTransaction b = Spend({coins[1]}, {Pay(99'000)});
    // In seconds this is 336 hours, or 14 days. An entry is kept only if its time is later than
    // now minus this, so the first transaction is dropped and the second, one second younger,
    // stays.
    const int64_t expiry = 336 * 3600;
    {
        ChainLock lock(g_chain_lock);
        // Entered exactly at the cutoff, and one second after it.
        ExpectAccepted(AcceptToMemoryPool(*m_chainstate, MakeTransactionRef(a), now - expiry, false, false));
        ExpectAccepted(AcceptToMemoryPool(*m_chainstate, MakeTransactionRef(b), now - expiry + 1, false, false));
    }
    m_pool->PrioritiseTransaction(CTransaction(a).GetHash(), 11);
    ASSERT_TRUE(Dump());
    Restart();
    ASSERT_TRUE(Load());
    EXPECT_FALSE(InPool(a));
    EXPECT_TRUE(InPool(b));
    // The delta outlives its expired transaction, so it is still there should that transaction be
    // submitted again.
    EXPECT_EQ(m_pool->GetFeeDeltas().at(CTransaction(a).GetHash()), 11);
    SetMockTime(0);
}

TEST_F(MempoolPersistTest, AnotherVersionLoadsNothingSilently)
{
    Populate();
    ASSERT_TRUE(Dump());
    std::vector<unsigned char> bytes = ReadFile();
    // This is the lowest byte of the little-endian version. The rest of the file stays valid, so
    // only the version can cause the refusal.
    bytes[0] = 2;
    WriteFile(bytes);
    Restart();
    const LogCapture captured;
    EXPECT_FALSE(Load());
    EXPECT_EQ(m_pool->size(), 0u);
    // A foreign version is refused without a log line, unlike a damaged file, which reports a
    // deserialization failure.
    EXPECT_EQ(captured.Lines(), std::vector<std::string>{});
}

TEST_F(MempoolPersistTest, FailingDumpsLeaveThePreviousFile)
{
    Populate();
    ASSERT_TRUE(Dump());
    const auto good = ReadFile();
    // No temporary file: false, nothing else happens.
    EXPECT_FALSE(node::DumpMempool(*m_pool, [](const fs::path&, const char*) -> std::FILE* { return nullptr; }, Dir()));
    EXPECT_EQ(ReadFile(), good);
    // The rename cannot replace a directory that holds something.
    const fs::path blocked = m_dir / "blocked";
    // The directory takes the very name the dump renames to, and the entry inside it keeps it from
    // being empty. Writing the temporary file can therefore succeed and only the last step fails.
    fs::create_directories(blocked / node::MEMPOOL_FILENAME / "x");
    const size_t before = CountLines("Failed to dump mempool: Rename failed. Continuing anyway.");
    EXPECT_FALSE(node::DumpMempool(*m_pool, OpenFileUtf8, blocked));
    EXPECT_EQ(CountLines("Failed to dump mempool: Rename failed. Continuing anyway."), before + 1);
}

TEST_F(MempoolPersistTest, DamagedFilesLoadOrFailCleanlyAndTheNextDumpIsWhole)
{
    const auto txs = Populate();
    m_pool->PrioritiseTransaction(uint256::ONE, 5);
    m_pool->AddUnbroadcastTx(CTransaction(txs[2]).GetHash());
    ASSERT_TRUE(Dump());
    const std::vector<unsigned char> good = ReadFile();

    // Counted before any damaged file is loaded, so a later increase must come from the cases
    // below.
    const size_t failures = CountLines("Failed to deserialize mempool data on disk: ");
    bool first = true;
    robustness::ExerciseWith(
        good,
        [&](const std::vector<unsigned char>& bytes) {
            WriteFile(bytes);
            // Every case starts with an empty pool, so nothing accepted from the previous damaged
            // file can hide or cause a failure.
            Restart();
            const bool ok = Load(); // Check() runs inside
            // Only a strict prefix of the good file counts as a truncation. Other damage may still
            // load, for instance when a changed byte leaves the file readable, so its result is
            // not checked beyond the pool's consistency.
            if (bytes.size() < good.size() && bytes == std::vector<unsigned char>(good.begin(), good.begin() + long(bytes.size()))) {
                // A truncation never loads whole.
                EXPECT_FALSE(ok) << bytes.size();
                // The log line is checked once, for the first truncation that still holds the
                // whole eight-byte version.
                if (first && bytes.size() >= 8) {
                    EXPECT_GT(CountLines("Failed to deserialize mempool data on disk: "), failures);
                    first = false;
                }
            }
        },
        150);

    // Damage never sticks: the whole pool dumps and loads again.
    Restart();
    // The last damaged case is still on disk, so the good bytes are put back before the pool is
    // loaded, dumped and loaded once more.
    WriteFile(good);
    ASSERT_TRUE(Load());
    ASSERT_EQ(m_pool->size(), 3u);
    ASSERT_TRUE(Dump());
    Restart();
    ASSERT_TRUE(Load());
    EXPECT_EQ(m_pool->size(), 3u);
    EXPECT_EQ(m_pool->GetFeeDeltas().at(uint256::ONE), 5);
}
