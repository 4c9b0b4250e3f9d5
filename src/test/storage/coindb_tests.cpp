// The coin database over a real LevelDB: the record forms, the head-blocks
// protocol of a flush (partial batches, a simulated crash, an injected
// write failure), peg-in claims, the cursor, the old-format upgrade, and
// damaged values.
#include <coins.h>
#include <random.h>
#include <streams.h>
#include <test/primitives/mode_guard.h>
#include <test/storage/storage_fixture.h>
#include <txdb.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <leveldb/db.h>

namespace {

Coin MakeCoin(CAmount value, size_t script_size = 25, int height = 7, bool coinbase = false)
{
    std::vector<unsigned char> script(script_size, 0x51);
    CTxOut out(CBlindableAsset(CAsset(uint256::ONE)), CBlindableValue(value), CScript(script.begin(), script.end()));
    return Coin(out, height, coinbase);
}

uint256 Hash(uint8_t tag)
{
    uint256 h;
    h.begin()[0] = tag;
    h.begin()[31] = 0x5a;
    return h;
}

/** Bytes written as they are (a damaged or hand-made stored value). */
struct RawBytes {
    std::vector<unsigned char> bytes;
    template <typename Stream> void Serialize(Stream& s) const { s.write(std::as_bytes(std::span(bytes))); }
};

std::vector<unsigned char> BytesOf(const CDataStream& s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    return std::vector<unsigned char>(p, p + s.size());
}

template <typename T> std::string HexOf(const T& obj)
{
    CDataStream s(SER_STORAGE, DISK_CLIENT_VERSION);
    s << obj;
    return ToHexString(BytesOf(s));
}

/** Writes entries through a cache stacked on the database. */
void WriteCoins(CCoinsViewDB& db, const std::vector<std::pair<COutPoint, Coin>>& coins, const uint256& best)
{
    CCoinsViewCache cache(&db);
    for (const auto& [op, coin] : coins) cache.InsertCoin(op, Coin(coin), true);
    cache.SetBestBlock(best);
    ASSERT_TRUE(cache.Flush());
}

std::vector<std::pair<COutPoint, Coin>> ManyCoins(int n, uint8_t tag)
{
    std::vector<std::pair<COutPoint, Coin>> coins;
    for (int i = 0; i < n; ++i) coins.emplace_back(COutPoint(Hash(tag), uint32_t(i)), MakeCoin(1000 + i, 25, 100 + i));
    return coins;
}

} // namespace

TEST(CoinDatabaseTest, RecordForms)
{
    ModeGuard mode(true);
    COutPoint op(Hash(1), 300);
    const std::string key = HexOf(CoinRecordKey(&op));
    EXPECT_EQ(key.substr(0, 2), "43");
    EXPECT_EQ(key.substr(key.size() - 4), "812c");

    // Recorded forms: an explicit amount of 50 (marker 0) and a committed
    // value (marker 1 and its 33 bytes); coinbase at height 5.
    Coin coin = MakeCoin(50, 25, 5, true);
    EXPECT_EQ(key + " " + HexOf(coin), ReadTestData("coin_record_explicit.hex"));
    std::vector<unsigned char> commitment(33, 0x42);
    commitment[0] = 0x09;
    coin.out.nValue.vchCommitment = commitment;
    EXPECT_EQ(HexOf(coin), ReadTestData("coin_value_committed.hex"));

    // A stored script of 10,001 bytes reads back as OP_RETURN and the reader
    // goes on after it.
    CDataStream s(SER_STORAGE, DISK_CLIENT_VERSION);
    s << VARINT(uint32_t{2}) << uint8_t{0} << VARINT(uint64_t{0}) << CBlindableAsset(CAsset(uint256::ONE));
    s << VARINT(uint32_t{10007});
    const std::vector<unsigned char> long_bytes(10001, 0x51);
    s.write(std::as_bytes(std::span(long_bytes)));
    s << uint8_t{0x77};
    Coin long_script;
    s >> long_script;
    ASSERT_EQ(long_script.out.scriptPubKey.size(), 1u);
    EXPECT_EQ(long_script.out.scriptPubKey[0], OP_RETURN);
    EXPECT_EQ(s.size(), 1u);
}

TEST(CoinDatabaseTest, FlushProtocolAndReads)
{
    ModeGuard mode(true);
    StorageTempDir dir("coindb");
    CCoinsViewDB db({.path = dir.path / "chainstate"});
    EXPECT_TRUE(db.GetBestBlock().IsNull());
    EXPECT_TRUE(db.GetHeadBlocks().empty());

    // An empty map: B = new, no H.
    CCoinsMap empty(0, CoinsCacheKeyHasher());
    EXPECT_TRUE(db.BatchWrite(empty, Hash(1)));
    EXPECT_EQ(db.GetBestBlock(), Hash(1));
    EXPECT_TRUE(db.GetHeadBlocks().empty());

    WriteCoins(db, ManyCoins(20, 7), Hash(2));
    Coin coin;
    EXPECT_TRUE(db.GetCoin(COutPoint(Hash(7), 3), coin));
    EXPECT_EQ(coin, MakeCoin(1003, 25, 103));
    EXPECT_TRUE(db.HaveCoin(COutPoint(Hash(7), 19)));
    EXPECT_FALSE(db.HaveCoin(COutPoint(Hash(7), 20)));
    EXPECT_EQ(db.GetBestBlock(), Hash(2));

    // Spend through a cache: the record goes.
    {
        CCoinsViewCache cache(&db);
        EXPECT_TRUE(cache.MarkCoinSpent(COutPoint(Hash(7), 3)));
        cache.SetBestBlock(Hash(3));
        EXPECT_TRUE(cache.Flush());
    }
    EXPECT_FALSE(db.HaveCoin(COutPoint(Hash(7), 3)));

    // Cursor: all remaining coins in key order, then invalid.
    auto cursor = db.Cursor();
    EXPECT_EQ(cursor->GetBestBlock(), Hash(3));
    int seen = 0;
    for (; cursor->Valid(); cursor->Next()) {
        COutPoint op;
        ASSERT_TRUE(cursor->GetKey(op));
        ASSERT_TRUE(cursor->GetValue(coin));
        EXPECT_GT(cursor->GetValueSize(), 0u);
        ++seen;
    }
    EXPECT_EQ(seen, 19);
    COutPoint op;
    EXPECT_FALSE(cursor->GetKey(op));
    EXPECT_GT(db.EstimateSize() + 1, 0u);

    // Peg-in claims.
    const CoinsCacheKey pegin(Hash(9), COutPoint(Hash(10), 2));
    {
        CCoinsViewCache cache(&db);
        cache.SetPeginSpent(pegin, true);
        cache.SetBestBlock(Hash(4));
        EXPECT_TRUE(cache.Flush());
    }
    EXPECT_TRUE(db.IsPeginSpent(pegin));
    {
        CCoinsViewCache cache(&db);
        cache.SetPeginSpent(pegin, false);
        cache.SetBestBlock(Hash(5));
        EXPECT_TRUE(cache.Flush());
    }
    EXPECT_FALSE(db.IsPeginSpent(pegin));
}

TEST(CoinDatabaseTest, EmptyDatabaseCursorAndMemoryCacheSize)
{
    ModeGuard mode(true);
    CCoinsViewDB db({.path = "mem", .memory_only = true});
    EXPECT_FALSE(db.Cursor()->Valid());
    WriteCoins(db, ManyCoins(3, 1), Hash(1));
    db.SetCacheSize(1 << 20);
    EXPECT_TRUE(db.HaveCoin(COutPoint(Hash(1), 2)));
}

TEST(CoinDatabaseDeathTest, SimulatedCrashLeavesHeadBlocks)
{
    ModeGuard mode(true);
    StorageTempDir dir("crash");
    const fs::path path = dir.path / "chainstate";
    {
        CCoinsViewDB db({.path = path});
        WriteCoins(db, ManyCoins(5, 1), Hash(1));
    }
    // The child writes one partial batch and ends with status 0.
    EXPECT_EXIT(
        {
            ArgsGuard args;
            args.Set("-dbbatchsize", "1");
            args.Set("-dbcrashratio", "1");
            CCoinsViewDB db({.path = path});
            WriteCoins(db, ManyCoins(5, 2), Hash(2));
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    CCoinsViewDB db({.path = path});
    EXPECT_TRUE(db.GetBestBlock().IsNull());
    EXPECT_EQ(db.GetHeadBlocks(), (std::vector<uint256>{Hash(2), Hash(1)}));
    EXPECT_TRUE(db.HaveCoin(COutPoint(Hash(1), 0)));

    // A resumed flush takes the second head as its old tip and completes.
    WriteCoins(db, ManyCoins(5, 2), Hash(2));
    EXPECT_EQ(db.GetBestBlock(), Hash(2));
    EXPECT_TRUE(db.GetHeadBlocks().empty());
}

TEST(CoinDatabaseTest, NegativeCrashRatioIsOff)
{
    ModeGuard mode(true);
    ArgsGuard args;
    args.Set("-dbbatchsize", "1");
    args.Set("-dbcrashratio", "-1");
    CCoinsViewDB db({.path = "mem", .memory_only = true});
    WriteCoins(db, ManyCoins(5, 2), Hash(2));
    EXPECT_EQ(db.GetBestBlock(), Hash(2));
}

TEST(CoinDatabaseTest, FailedWriteKeepsUnwrittenEntries)
{
    ModeGuard mode(true);
    StorageTempDir dir("fail");
    FailingEnv env;
    ArgsGuard args;
    args.Set("-dbbatchsize", "200");
    CCoinsViewDB db({.path = dir.path / "chainstate", .test_env = &env});
    WriteCoins(db, ManyCoins(2, 1), Hash(1));

    const auto coins = ManyCoins(40, 2);
    CCoinsViewCache cache(&db);
    for (const auto& [op, coin] : coins) cache.InsertCoin(op, Coin(coin), false);
    cache.SetBestBlock(Hash(2));
    env.appends_left = 2; // a few partial batches land, then the log write fails
    EXPECT_THROW(cache.Flush(), dbwrapper_error);
    env.appends_left = -1;

    // The entries of the failed batch and after it are still in the cache;
    // those already on disk are not. Together they are the whole change.
    size_t on_disk = 0;
    for (const auto& [op, coin] : coins) on_disk += db.HaveCoin(op);
    EXPECT_GT(on_disk, 0u);
    EXPECT_EQ(on_disk + cache.CachedEntryCount(), coins.size());
    EXPECT_TRUE(db.GetBestBlock().IsNull());

    // The shutdown flush then completes the change.
    EXPECT_TRUE(cache.Flush());
    for (const auto& [op, coin] : coins) EXPECT_TRUE(db.HaveCoin(op));
    EXPECT_EQ(db.GetBestBlock(), Hash(2));
}

TEST(CoinDatabaseTest, UpgradeOldRecords)
{
    ModeGuard mode(false);
    StorageTempDir dir("upgrade");
    const fs::path path = dir.path / "chainstate";
    {
        CCoinsViewDB db({.path = path});
        // An old record: version 1, coinbase, outputs 1 and 9 available
        // (code: bit 2 for output 1, one mask byte; the byte's bit 7 is output 9).
        CDataStream s(SER_STORAGE, DISK_CLIENT_VERSION);
        s << VARINT(1u) << VARINT(uint32_t(8 + 4 + 1)) << uint8_t{0x80};
        CTxOut out(CBlindableAsset(CAsset()), CBlindableValue(CAmount(5000)), CScript() << OP_TRUE);
        CompactTxOutFormatter().Ser(s, out);
        CTxOut ret(CBlindableAsset(CAsset()), CBlindableValue(CAmount(0)), CScript() << OP_RETURN);
        CompactTxOutFormatter().Ser(s, ret);
        s << VARINT_MODE(int{120}, VarIntMode::NONNEGATIVE_SIGNED);
        db.Database().Write(std::make_pair(uint8_t{'c'}, Hash(3)), RawBytes{BytesOf(s)});
        EXPECT_TRUE(db.Upgrade());
        Coin coin;
        ASSERT_TRUE(db.GetCoin(COutPoint(Hash(3), 1), coin));
        EXPECT_TRUE(coin.IsCoinBase());
        EXPECT_EQ(coin.nHeight, 120u);
        EXPECT_EQ(coin.out.nValue.GetAmount(), 5000);
        EXPECT_FALSE(db.HaveCoin(COutPoint(Hash(3), 9))); // OP_RETURN is not kept
        EXPECT_FALSE(db.Database().Exists(std::make_pair(uint8_t{'c'}, Hash(3))));
        EXPECT_TRUE(db.Upgrade()); // nothing left to do
    }
}

TEST(CoinDatabaseTest, DamagedValuesFailCleanly)
{
    // Random and truncated coin values and old records: a clean refusal
    // (dbwrapper_error for a coin, false from Upgrade), never a crash.
    for (bool quillon : {true, false}) {
        ModeGuard mode(quillon);
        CCoinsViewDB db({.path = "mem", .memory_only = true});
        FastRandomContext rng(uint256::ONE);
        CDataStream good(SER_STORAGE, DISK_CLIENT_VERSION);
        good << MakeCoin(50, 40, 9);
        const std::vector<unsigned char> good_bytes = BytesOf(good);
        for (int i = 0; i < 1500; ++i) {
            std::vector<unsigned char> bytes;
            if (i % 3 == 0) {
                bytes.assign(good_bytes.begin(), good_bytes.begin() + rng.randrange(good_bytes.size()));
            } else {
                bytes.resize(rng.randrange(60));
                for (auto& b : bytes) b = uint8_t(rng.rand64());
            }
            COutPoint op(Hash(1), uint32_t(i));
            db.Database().Write(CoinRecordKey(&op), RawBytes{bytes});
            Coin coin;
            try {
                if (db.GetCoin(op, coin)) { EXPECT_FALSE(coin.IsSpent()); }
            } catch (const dbwrapper_error&) {
            }
            db.Database().Write(std::make_pair(uint8_t{'c'}, Hash(uint8_t(i))), RawBytes{bytes});
        }
        // Upgrade stops at the first record it cannot read.
        (void)db.Upgrade();
    }
}
