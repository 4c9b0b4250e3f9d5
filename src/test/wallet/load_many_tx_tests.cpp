// A load of more transactions than it reads ahead at a time builds the
// same indexes as entering the records one by one: every transaction under
// its id, the order index pointing at those entries, the spends index, the
// metadata of two transactions spending the same coin shared from the
// older one, and the lock of a coin released by a later record spending it.
// A store whose cursor fails some runs in (an SQLite file with a page
// zeroed: its cursor is read on a thread of its own, runs ahead of those
// applied) loads the records before the failure, then stops as corrupt.
#include <test/util/log_capture.h>
#include <test/wallet/load_fixture.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

using namespace wallet;
using namespace wallet_test;

namespace {

/** Above the number of records a load reads ahead in one run. */
constexpr uint32_t COUNT = 5000;

class LoadManyTxTest : public LoadTest
{
};

TEST_P(LoadManyTxTest, IndexesMatchRecordByRecordEntry)
{
    const fs::path path = NewPath();
    std::vector<SharedTransaction> txs;
    for (uint32_t i = 0; i < COUNT; ++i) txs.push_back(SampleTx(i));
    // Spends the coin of txs[7] differently signed: an equivalent
    // transaction, written later, with the last order position.
    CMutableTransaction twin(*txs[7]);
    twin.vin[0].scriptSig = CScript() << OP_1;
    const SharedTransaction twin_tx = MakeTransactionRef(std::move(twin));
    const COutPoint locked = txs[COUNT - 1]->vin[0].prevout;
    {
        auto db = Open(path);
        WalletBatch batch(*db);
        ASSERT_TRUE(batch.TxnBegin());
        ASSERT_TRUE(batch.WriteLockedUTXO(locked));
        // The twin (order position COUNT) is written halfway, so that the
        // records after it are loaded after it too.
        for (uint32_t n = 0; n <= COUNT; ++n) {
            const uint32_t i = n < COUNT / 2 ? n : n == COUNT / 2 ? COUNT : n - 1;
            CWalletTx wtx(i < COUNT ? txs[i] : twin_tx, TxStateInactive{});
            wtx.nOrderPos = int64_t(i);
            wtx.nTimeReceived = 1000 + i;
            wtx.mapValue["comment"] = "c" + std::to_string(i);
            ASSERT_TRUE(batch.WriteTx(wtx));
        }
        ASSERT_TRUE(batch.WriteOrderPosNext(int64_t(COUNT) + 1));
        ASSERT_TRUE(batch.TxnCommit());
    }

    WalletLoadStatus status;
    auto w = Load(path, status);
    ASSERT_EQ(status, WalletLoadStatus::Loaded);
    std::lock_guard lock(w->m_wallet_mutex);
    ASSERT_EQ(w->mapWallet.size(), size_t(COUNT) + 1);
    ASSERT_EQ(w->m_tx_ordered.size(), size_t(COUNT) + 1);
    ASSERT_EQ(w->m_tx_spends.size(), size_t(COUNT) + 1);
    for (const auto& [pos, wtx] : w->m_tx_ordered) {
        const SharedTransaction& expected = pos < int64_t(COUNT) ? txs[size_t(pos)] : twin_tx;
        const auto it = w->mapWallet.find(expected->GetHash());
        ASSERT_TRUE(it != w->mapWallet.end());
        EXPECT_EQ(wtx, &it->second);
        EXPECT_EQ(it->second.m_it_wtxOrdered->second, wtx);
        EXPECT_EQ(it->second.nTimeReceived, 1000 + unsigned(pos));
    }
    for (const auto& [outpoint, txid] : w->m_tx_spends) {
        const auto it = w->mapWallet.find(txid);
        ASSERT_TRUE(it != w->mapWallet.end());
        EXPECT_EQ(it->second.tx->vin[0].prevout, outpoint);
    }
    EXPECT_EQ(w->m_tx_spends.count(txs[7]->vin[0].prevout), 2u);
    // The later twin took the older one's metadata.
    EXPECT_EQ(w->mapWallet.at(twin_tx->GetHash()).mapValue.at("comment"), "c7");
    EXPECT_EQ(w->mapWallet.at(txs[8]->GetHash()).mapValue.at("comment"), "c8");
    // SQLite hands the records back in the order written: the lock comes
    // first, and the later spend releases it (and erases its record). A
    // Berkeley store hands them back in key order, where every "tx" record
    // (the shorter type) comes before the lock, which then stays.
    const bool released = GetParam() == DatabaseFormat::SQLITE;
    EXPECT_EQ(w->m_locked_coins.empty(), released);
    EXPECT_EQ(GetRecord(w->GetDatabase(), std::make_pair(DBKeys::LOCKED_UTXO, std::make_pair(locked.hash, locked.n))).has_value(), !released);
}

INSTANTIATE_TEST_SUITE_P(Stores, LoadManyTxTest, ::testing::Values(DatabaseFormat::SQLITE, DatabaseFormat::BERKELEY), FormatParamName);

class LoadCutStoreTest : public LoadTest
{
};

/** The txids of the "tx" records a plain cursor pass over the store at
 *  path reads, and whether the pass failed before the end. */
std::pair<std::set<uint256>, bool> TxidsReadByCursor(const fs::path& path, DatabaseFormat format)
{
    std::set<uint256> txids;
    auto db = OpenStore(path, format, /*verify=*/false);
    if (!db) return {txids, true};
    auto batch = db->MakeBatch();
    if (!batch->StartCursor()) return {txids, true};
    bool failed = false;
    while (true) {
        CDataStream key = MakeWalletStream(), value = MakeWalletStream();
        bool complete = false;
        if (!batch->ReadAtCursor(key, value, complete)) {
            failed = !complete;
            break;
        }
        if (complete) break;
        std::string type;
        key >> type;
        if (type != DBKeys::TX) continue;
        uint256 txid;
        key >> txid;
        txids.insert(txid);
    }
    batch->CloseCursor();
    return {txids, failed};
}

TEST_P(LoadCutStoreTest, FailureRunsInLoadsWhatCameBefore)
{
    // Records of about three runs, then a page zeroed at several points.
    constexpr uint32_t RECORDS = 11000;
    const fs::path whole = NewPath();
    {
        auto db = Open(whole);
        WalletBatch batch(*db);
        ASSERT_TRUE(batch.TxnBegin());
        for (uint32_t i = 0; i < RECORDS; ++i) {
            CWalletTx wtx(SampleTx(i), TxStateInactive{});
            wtx.nOrderPos = int64_t(i);
            ASSERT_TRUE(batch.WriteTx(wtx));
        }
        ASSERT_TRUE(batch.TxnCommit());
    }
    const fs::path file = SQLiteDataFile(whole);
    const uintmax_t size = uintmax_t(fs::file_size(file));
    int failures_late = 0;
    for (const double at : {0.2, 0.5, 0.8, 0.95}) {
        SCOPED_TRACE(at);
        const fs::path cut = NewPath();
        fs::create_directories(cut);
        fs::copy_file(file, SQLiteDataFile(cut));
        {
            // One page of the copy zeroed: its records are lost and the
            // cursor fails on it.
            std::fstream f(SQLiteDataFile(cut), std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(std::streamoff(uintmax_t(double(size) * at) / 4096 * 4096));
            const std::string zeros(4096, '\0');
            f.write(zeros.data(), std::streamsize(zeros.size()));
        }
        const auto [read, failed] = TxidsReadByCursor(cut, GetParam());
        if (failed && read.size() > 2 * 4096) ++failures_late;

        LogCapture log;
        // Opened without the verification, which would refuse the file.
        auto w = NewWallet(OpenStore(cut, GetParam(), /*verify=*/false));
        const WalletLoadStatus status = WalletBatch(w->GetDatabase()).LoadWallet(w.get());
        std::lock_guard lock(w->m_wallet_mutex);
        EXPECT_EQ(status, failed ? WalletLoadStatus::Corrupt : WalletLoadStatus::Loaded);
        EXPECT_EQ(log.Has("Error reading next record from wallet database"), failed);
        // The failed step's own line once, logged by the loading thread
        // before the load's: the lines come in the order of a plain walk.
        const std::string text = log.Text();
        EXPECT_EQ(log.Count("Unable to execute cursor step"), failed ? 1u : 0u);
        EXPECT_LE(text.find("Unable to execute cursor step"), text.find("Error reading next record"));
        std::set<uint256> loaded;
        for (const auto& [txid, wtx] : w->mapWallet) loaded.insert(txid);
        EXPECT_EQ(loaded, read);
        EXPECT_EQ(w->m_tx_ordered.size(), read.size());
        EXPECT_EQ(w->m_tx_spends.size(), read.size());
    }
    // At least one cut fails past the runs read ahead of the first.
    EXPECT_GT(failures_late, 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, LoadCutStoreTest, ::testing::Values(DatabaseFormat::SQLITE), FormatParamName);

} // namespace
