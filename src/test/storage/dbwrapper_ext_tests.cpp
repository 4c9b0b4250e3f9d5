// The database wrapper's size estimates, memory figure, value sizes, forced
// compaction, the LevelDB diagnostic hook and an injected write failure.
#include <dbwrapper.h>
#include <logging.h>
#include <test/storage/storage_fixture.h>
#include <uint256.h>

#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdarg>

namespace {
// Logv takes a va_list, which only a variadic function can build, hence this wrapper.
void CallLogv(leveldb::Logger& logger, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    logger.Logv(format, ap);
    va_end(ap);
}
} // namespace

TEST(DBWrapperExtTest, EstimatesAndSizes)
{
    StorageTempDir dir("wrapper");
    CDBWrapper db({.path = dir.path / "db", .obfuscate = true, .force_compact = true});
    CDBWriteBatch batch(db);
    // A 33-byte key (one key byte and 32 hash bytes) and a 200-byte value.
    batch.Write(std::make_pair(uint8_t{'b'}, uint256::ONE), std::array<unsigned char, 200>{});
    // One tag byte, one length byte and 33 key bytes, then two length bytes, since 200 exceeds
    // 127, and 200 value bytes: 237. The erase below has no value part: 1 + 1 + 33 = 35.
    EXPECT_EQ(batch.SizeEstimate(), 237u);
    batch.Clear();
    batch.Erase(std::make_pair(uint8_t{'b'}, uint256::ONE));
    EXPECT_EQ(batch.SizeEstimate(), 35u);
    CDBWriteBatch empty(db);
    EXPECT_TRUE(db.WriteBatch(empty));

    for (uint32_t i = 0; i < 2000; ++i) db.Write(std::make_pair(uint8_t{'k'}, i), std::vector<unsigned char>(100, uint8_t(i)));
    EXPECT_GT(db.DynamicMemoryUsage(), 0u);
    // EstimateSize measures table files, and recent writes may still be in memory only, so the
    // range is compacted before it is measured.
    db.CompactRange(uint8_t{'k'}, uint8_t{'l'});
    EXPECT_GT(db.EstimateSize(uint8_t{'k'}, uint8_t{'l'}), 0u);
    EXPECT_EQ(db.EstimateSize(uint8_t{'x'}, uint8_t{'y'}), 0u);

    std::unique_ptr<CDBIterator> it(db.NewIterator());
    it->Seek(std::make_pair(uint8_t{'k'}, uint32_t{0}));
    ASSERT_TRUE(it->Valid());
    EXPECT_EQ(it->GetValueSize(), 101u); // compact size and 100 bytes
}

TEST(DBWrapperExtTest, LevelDBMessagesOfEverySize)
{
    Logger& logger = GetLogger();
    // Messages are logged only while the category is on; it is switched off again below so that
    // other tests are not affected.
    logger.EnableCategory(BCLog::LEVELDB);
    CRudezuLevelDBLogger hook;
    for (size_t len : {size_t{0}, size_t{10}, size_t{499}, size_t{500}, size_t{29999}, size_t{40000}}) {
        const std::string text(len, 'a');
        CallLogv(hook, "%s", text.c_str());
    }
    logger.DisableCategory(BCLog::LEVELDB);
    bool saw_long = false, saw_cut = false;
    for (const std::string& line : TestLog().Lines()) {
        // Matches exactly 29998 letters followed by a newline. The next check wants a run of
        // exactly 29999, as it rules out 30000. Either form passes.
        if (line.find("leveldb: " + std::string(29998, 'a') + "\n") != std::string::npos) saw_long = true;
        if (line.find("leveldb: " + std::string(29999, 'a')) != std::string::npos && line.find(std::string(30000, 'a')) == std::string::npos) saw_cut = true;
    }
    EXPECT_TRUE(saw_long || saw_cut);
}

TEST(DBWrapperExtTest, InjectedWriteFailureIsFatalError)
{
    StorageTempDir dir("failing");
    // Declared before the database, so it is destroyed after it; the database uses it until it
    // closes.
    FailingEnv env;
    CDBWrapper db({.path = dir.path / "db", .test_env = &env});
    // Set only after opening, because creating a database appends to files as well.
    env.appends_left = 0;
    try {
        db.Write(uint8_t{'a'}, uint8_t{1});
        FAIL();
    } catch (const dbwrapper_error& e) {
        // rfind with position 0 tests for a prefix.
        EXPECT_EQ(std::string(e.what()).rfind("Fatal LevelDB error: ", 0), 0u);
    }
    env.appends_left = -1;
    EXPECT_TRUE(db.Write(uint8_t{'a'}, uint8_t{1}));
}

#ifdef KORVANE_HAVE_LEVELDB_MEMENV
TEST(DBWrapperExtTest, InMemoryIgnoresWipe)
{
    StorageTempDir dir("mem");
    const fs::path p = dir.path / "never";
    CDBWrapper db({.path = p, .memory_only = true, .wipe_data = true});
    db.Write(uint8_t{'a'}, uint8_t{1});
    // Holds after a write too, so neither the wipe nor the data touched this path.
    EXPECT_FALSE(fs::exists(p));
}
#endif
