// Typed database access: obfuscation, batches and their size estimates,
// absent keys and undecodable values.
#include <dbwrapper.h>
#include <test/primitives/mode_guard.h>
#include <uint256.h>

#include <test/util/process_state.h> // every test starts from the state at rest
#include <test/util/temp_dir.h>

#include <gtest/gtest.h>

#include <leveldb/db.h>

namespace {
std::string RawValue(const fs::path& path, const std::string& key)
{
    leveldb::DB* db = nullptr;
    leveldb::Options options;
    EXPECT_TRUE(leveldb::DB::Open(options, path.string(), &db).ok());
    std::string value;
    db->Get(leveldb::ReadOptions(), key, &value);
    delete db;
    return value;
}
} // namespace

TEST(DBWrapperTest, BatchSizeEstimates)
{
    testutil::TempDir dir("korvane_dbwrapper_estimate");
    CDBWrapper db({.path = dir.path()});
    CDBWriteBatch batch(db);
    batch.Write(uint8_t{'x'}, std::array<unsigned char, 32>{});
    EXPECT_EQ(batch.SizeEstimate(), 36u);
    batch.Clear();
    EXPECT_EQ(batch.SizeEstimate(), 0u);
    // A 128-byte key (compact size 127 + 127 bytes) and a 200-byte value.
    batch.Write(std::vector<unsigned char>(127, 1), std::array<unsigned char, 200>{});
    EXPECT_EQ(batch.SizeEstimate(), 333u);
    batch.Clear();
    batch.Erase(std::make_pair(uint8_t{'C'}, std::make_pair(uint256::ONE, uint8_t{5})));
    EXPECT_EQ(batch.SizeEstimate(), 36u);
}

TEST(DBWrapperTest, ValuesAreObfuscatedAndKeysAreNot)
{
    testutil::TempDir dir("korvane_dbwrapper_obfuscate");
    const std::vector<unsigned char> value(12, 0x00);
    std::vector<unsigned char> key_bytes;
    {
        CDBWrapper db({.path = dir.path(), .obfuscate = true});
        key_bytes = dbwrapper_private::GetObfuscateKey(db);
        ASSERT_EQ(key_bytes.size(), 8u);
        EXPECT_TRUE(db.Write(uint8_t{'v'}, value));
        std::vector<unsigned char> back;
        EXPECT_TRUE(db.Read(uint8_t{'v'}, back));
        EXPECT_EQ(back, value);
    }
    // Stored: compact size 12 then twelve zeros, each byte combined with key[i mod 8].
    const std::string raw = RawValue(dir.path(), "v");
    ASSERT_EQ(raw.size(), 13u);
    EXPECT_EQ(uint8_t(raw[0]), uint8_t(12 ^ key_bytes[0]));
    EXPECT_EQ(uint8_t(raw[8]), key_bytes[0]);
    EXPECT_EQ(uint8_t(raw[9]), key_bytes[1]);
    {
        // Reopened, the stored key is used again.
        CDBWrapper db({.path = dir.path(), .obfuscate = true});
        EXPECT_EQ(dbwrapper_private::GetObfuscateKey(db), key_bytes);
    }

    testutil::TempDir plain_dir("korvane_dbwrapper_plain");
    {
        CDBWrapper db({.path = plain_dir.path()});
        EXPECT_EQ(dbwrapper_private::GetObfuscateKey(db), std::vector<unsigned char>(8, 0));
        db.Write(uint8_t{'v'}, value);
    }
    EXPECT_EQ(RawValue(plain_dir.path(), "v"), std::string("\x0c") + std::string(12, '\0'));
}

TEST(DBWrapperTest, ReadExistsEraseAndKeyLayout)
{
    testutil::TempDir dir("korvane_dbwrapper_rw");
    CDBWrapper db({.path = dir.path(), .obfuscate = true});
    uint32_t index = 300;
    CDataStream ks(SER_STORAGE, DISK_CLIENT_VERSION);
    ks << uint8_t{'C'} << uint256::ONE << VARINT(index);
    EXPECT_EQ(StreamHex(ks), "43" + uint256::ONE.GetHex().substr(62, 2) + std::string(62, '0') + "812c");

    uint32_t v = 0;
    EXPECT_FALSE(db.Read(uint8_t{'n'}, v));
    EXPECT_FALSE(db.Exists(uint8_t{'n'}));
    db.Write(uint8_t{'n'}, uint64_t{0x0102030405060708});
    EXPECT_TRUE(db.Exists(uint8_t{'n'}));
    // Bytes after the object are ignored.
    EXPECT_TRUE(db.Read(uint8_t{'n'}, v));
    EXPECT_EQ(v, 0x05060708u);
    db.Erase(uint8_t{'n'});
    EXPECT_FALSE(db.Exists(uint8_t{'n'}));
    db.CompactRange(uint8_t{'a'}, uint8_t{'z'});
}

// Regression: a stored value that did not decode made Read return false, so
// corruption was taken for an absent key (and, for example, a coin looked
// unspent-and-missing). It is logged and reported as a database error now.
TEST(DBWrapperTest, UndecodableValueIsCorruption)
{
    testutil::TempDir dir("korvane_dbwrapper_corrupt");
    CDBWrapper db({.path = dir.path(), .obfuscate = true});
    db.Write(uint8_t{'s'}, uint16_t{7});
    uint32_t wide = 0;
    EXPECT_THROW(db.Read(uint8_t{'s'}, wide), dbwrapper_error);
    std::vector<unsigned char> claims_more;
    db.Write(uint8_t{'t'}, std::vector<unsigned char>{0x05, 0x01});
    // Stored: 02 05 01; read as a byte vector of 2 it decodes, as a string vector it does not.
    std::vector<std::vector<unsigned char>> nested;
    EXPECT_THROW(db.Read(uint8_t{'t'}, nested), dbwrapper_error);
    uint32_t absent = 0;
    EXPECT_FALSE(db.Read(uint8_t{'u'}, absent));
}

TEST(DBWrapperTest, MemoryOnlyDatabase)
{
    CDBWrapper db({.path = "memory", .memory_only = true, .obfuscate = true});
    EXPECT_TRUE(db.IsEmpty() == false); // holds its obfuscation key
    db.Write(std::string("key"), std::string("value"));
    std::string out;
    EXPECT_TRUE(db.Read(std::string("key"), out));
    EXPECT_EQ(out, "value");
}

TEST(DBWrapperTest, CursorWalksKeysInOrder)
{
    testutil::TempDir dir("korvane_dbwrapper_cursor");
    CDBWrapper db({.path = dir.path(), .obfuscate = true});
    for (uint8_t k : {uint8_t{'c'}, uint8_t{'a'}, uint8_t{'b'}}) db.Write(std::make_pair(uint8_t{'k'}, k), uint32_t{k});
    std::unique_ptr<CDBIterator> it(db.NewIterator());
    it->Seek(std::make_pair(uint8_t{'k'}, uint8_t{0}));
    std::string order;
    for (; it->Valid(); it->Next()) {
        std::pair<uint8_t, uint8_t> key;
        if (!it->GetKey(key) || key.first != 'k') break;
        // GetValue reports a bad value by throwing; what it read is the check.
        uint32_t value = 0xffffffff;
        it->GetValue(value);
        EXPECT_EQ(value, key.second);
        order += char(key.second);
    }
    EXPECT_EQ(order, "abc");
}

TEST(DBWrapperTest, EraseAllExceptKeepsOneRecordAndTheObfuscationKey)
{
    testutil::TempDir dir("korvane_dbwrapper_eraseall");
    std::vector<unsigned char> key_bytes;
    {
        CDBWrapper db({.path = dir.path(), .obfuscate = true});
        key_bytes = dbwrapper_private::GetObfuscateKey(db);
        for (uint32_t i = 0; i < 500; ++i) ASSERT_TRUE(db.Write(std::make_pair(uint8_t{'b'}, i), i));
        ASSERT_TRUE(db.Write(uint8_t{'R'}, uint8_t{'1'}));
        ASSERT_TRUE(db.Write(uint8_t{'z'}, uint32_t{7}));
        // Small batches: the erasure spans many writes.
        EXPECT_EQ(db.EraseAllExcept(uint8_t{'R'}, /*batch_bytes=*/64), 501u);
        EXPECT_FALSE(db.Exists(std::make_pair(uint8_t{'b'}, uint32_t{0})));
        EXPECT_FALSE(db.Exists(uint8_t{'z'}));
        EXPECT_EQ(db.EraseAllExcept(uint8_t{'R'}), 0u);
    }
    // Reopened: the kept record reads back through the same obfuscation key.
    CDBWrapper db({.path = dir.path(), .obfuscate = true});
    EXPECT_EQ(dbwrapper_private::GetObfuscateKey(db), key_bytes);
    uint8_t flag = 0;
    EXPECT_TRUE(db.Read(uint8_t{'R'}, flag));
    EXPECT_EQ(flag, uint8_t{'1'});
    std::unique_ptr<CDBIterator> it(db.NewIterator());
    size_t records = 0;
    for (it->SeekToFirst(); it->Valid(); it->Next()) ++records;
    EXPECT_EQ(records, 2u); // 'R' and the obfuscation key
}
