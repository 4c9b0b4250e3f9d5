// The address-manager body against golden files, its version and range
// refusals, re-bucketing and the dropping of entries that cannot be placed.
#include <addrman_body.h>
#include <hash.h>
#include <test/primitives/mode_guard.h>
#include <test/primitives/robustness.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace {

// Reads only the first line. A file that cannot be opened gives an empty string, so the comparison
// using it fails.
std::string Golden(const std::string& name)
{
    std::ifstream f(std::string(KORVANE_TEST_DATA_DIR) + "/primitives/" + name);
    std::string line;
    std::getline(f, line);
    return line;
}


/** A manager state with simple keyed bucketing, as the body needs it. */
struct TestState {
    uint256 nBucketKey;
    int32_t nNew{0}, nTried{0};
    int64_t nIdNext{0};
    std::map<int64_t, AddrEntry> mapInfo;
    std::map<CService, int64_t> mapServiceId;
    // A cell holds an entry's id from mapInfo, or -1 when empty. Ids start at 0, so zero cannot
    // mean an empty cell.
    int64_t vvNew[ADDRMAN_NEW_BUCKET_COUNT][ADDRMAN_BUCKET_SIZE];
    int64_t vvTried[ADDRMAN_TRIED_BUCKET_COUNT][ADDRMAN_BUCKET_SIZE];
    std::vector<int64_t> vRandom;
    uint256 asmap_checksum;
    // At -1 the hash decides. From 0 up, every tried entry goes to this bucket and slot 0, which
    // forces any two to collide.
    int forced_tried_bucket{-1};

    TestState()
    {
        for (auto& b : vvNew) std::fill(std::begin(b), std::end(b), -1);
        for (auto& b : vvTried) std::fill(std::begin(b), std::end(b), -1);
    }
    // Keyed hash of the address bytes; the port is left out. The salts 1 to 5 keep the bucket and
    // slot choices apart. The key travels in the body, so a reader recomputes the positions the
    // writer used.
    uint64_t H(const CNetAddr& a, int salt) const
    {
        HashingWriter w(SER_GETHASH, 0);
        w << nBucketKey << salt;
        const auto bytes = a.GetAddrBytes();
        w << std::vector<uint8_t>(bytes.begin(), bytes.end());
        return w.GetCheapHash();
    }
    int TriedBucketOf(const AddrEntry& info) const { return forced_tried_bucket >= 0 ? forced_tried_bucket : int(H(info, 1) % ADDRMAN_TRIED_BUCKET_COUNT); }
    int NewBucketOf(const AddrEntry& info, const CNetAddr& src) const { return int((H(info, 2) ^ H(src, 3)) % ADDRMAN_NEW_BUCKET_COUNT); }
    int BucketSlotOf(const AddrEntry& info, bool fNew, int bucket) const
    {
        return forced_tried_bucket >= 0 && !fNew ? 0 : int((H(info, fNew ? 4 : 5) + uint64_t(bucket)) % ADDRMAN_BUCKET_SIZE);
    }
    uint256 AsmapChecksum() const { return asmap_checksum; }
    // For new entries only, as it lowers nNew. info refers into mapInfo and keys the mapServiceId
    // erase, so the mapInfo erase has to come after it.
    void DeleteEntry(int64_t id)
    {
        const AddrEntry& info = mapInfo.at(id);
        mapServiceId.erase(info);
        vRandom.erase(std::remove(vRandom.begin(), vRandom.end(), id), vRandom.end());
        mapInfo.erase(id);
        nNew--;
    }
    // Recounts both kinds of entry from mapInfo: 0 means the counters agree, -1 that nNew is off,
    // -2 that nTried is off. nNew is tested first.
    int CheckAddrman() const
    {
        int refs = 0, tried = 0;
        for (const auto& [id, info] : mapInfo) {
            if (info.nRefCount) refs++;
            if (info.fInTried) tried++;
        }
        if (refs != nNew) return -1;
        if (tried != nTried) return -2;
        return 0;
    }
    // The test names the bucket instead of asking NewBucketOf, so a kept bucket can be told from
    // one recomputed on reading.
    void AddNew(const AddrEntry& info, int bucket)
    {
        const int64_t id = nIdNext++;
        AddrEntry& stored = mapInfo[id] = info;
        stored.nRefCount = 1;
        vvNew[bucket][BucketSlotOf(info, true, bucket)] = id;
        mapServiceId[info] = id;
        vRandom.push_back(id);
        nNew++;
    }
    void AddTried(const AddrEntry& info)
    {
        const int64_t id = nIdNext++;
        AddrEntry& stored = mapInfo[id] = info;
        stored.fInTried = true;
        const int b = TriedBucketOf(info);
        vvTried[b][BucketSlotOf(info, false, b)] = id;
        vRandom.push_back(id);
        nTried++;
    }
};

// The fixed key makes positions and bytes repeatable. The state lives on the heap because its two
// tables are large for a stack frame.
std::unique_ptr<TestState> NewState()
{
    auto st = std::make_unique<TestState>();
    st->nBucketKey = uint256::ONE;
    return st;
}

AddrEntry Entry(uint8_t last, uint16_t port = 8333)
{
    AddrEntry info(CAddress(CService(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{1, 2, 3, last}), port), 1, 1700000000),
                   CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{5, 6, 7, 8}));
    info.nAttemptCount = 2;
    return info;
}

std::string BodyHex(const TestState& st)
{
    CDataStream ss(SER_STORAGE, DISK_CLIENT_VERSION);
    addrman_body::Serialize(ss, st);
    return StreamHex(ss);
}

// Returns the failure text, or an empty string on success, when it also checks that no bytes are
// left over.
std::string ReadBodyError(const std::string& hex, TestState& st)
{
    CDataStream ss = StreamOf(hex, SER_STORAGE, DISK_CLIENT_VERSION);
    try {
        addrman_body::Unserialize(ss, st);
    } catch (const std::ios_base::failure& e) {
        return Msg(e);
    }
    EXPECT_TRUE(ss.empty());
    return "";
}

} // namespace

TEST(AddrManBodyTest, GoldenBodies)
{
    auto empty = NewState();
    EXPECT_EQ(BodyHex(*empty), Golden("peers_body_empty.hex"));
    auto back = NewState();
    EXPECT_EQ(ReadBodyError(Golden("peers_body_empty.hex"), *back), "");
    EXPECT_EQ(back->nBucketKey, uint256::ONE);

    auto one = NewState();
    one->AddNew(Entry(4), 0);
    EXPECT_EQ(BodyHex(*one), Golden("peers_body_two.hex"));
    auto read = NewState();
    EXPECT_EQ(ReadBodyError(Golden("peers_body_two.hex"), *read), "");
    EXPECT_EQ(read->nNew, 1);
    // The cast to CAddress limits the comparison to the address part; the attempt count is checked
    // on its own.
    EXPECT_TRUE(static_cast<const CAddress&>(read->mapInfo.at(0)) == static_cast<const CAddress&>(Entry(4)));
    EXPECT_EQ(read->mapInfo.at(0).nAttemptCount, 2);
    EXPECT_EQ(BodyHex(*read), Golden("peers_body_two.hex"));
}

TEST(AddrManBodyTest, RefusedBodies)
{
    const std::string body = Golden("peers_body_empty.hex");
    // Hex offsets: 0 format, 2 compatibility, 4 key, 68 nNew, 76 nTried, 84 the rest. The
    // compatibility byte is 32 plus the lowest compatible format: 0x25 gives 5, 0x24 gives 4, and
    // 0x1f gives 31 - 32, which wraps to 255. Counts are little-endian, so 01000100 is 65537.
    const std::string key = body.substr(4, 64);
    struct Case {
        const char* name;
        std::string hex;
        const char* error;
        bool version_error;
    };
    const Case cases[] = {
        {"compatibility 37", "0525" + body.substr(4), "Unsupported format of addrman database: 5. It is compatible with formats >=5, but the maximum supported by this version of Korvane Raze is 4.", true},
        {"compatibility 31", "041f" + body.substr(4), "Unsupported format of addrman database: 4. It is compatible with formats >=255, but the maximum supported by this version of Korvane Raze is 4.", true},
        {"nNew too large", "0424" + key + "01000100" + body.substr(76), "Corrupt AddrMan serialization: nNew=65537, should be in [0, 65536]", false},
        {"nNew negative", "0424" + key + "ffffffff" + body.substr(76), "Corrupt AddrMan serialization: nNew=-1, should be in [0, 65536]", false},
        {"nTried too large", "0424" + key + "00000000" "01400000" + body.substr(84), "Corrupt AddrMan serialization: nTried=16385, should be in [0, 16384]", false},
        {"truncated", body.substr(0, body.size() - 2), "CDataStream::read(): end of data", false},
        {"newer format, compatible", "0524" + body.substr(4), "", false},
    };
    for (const auto& c : cases) {
        auto st = NewState();
        CDataStream ss = StreamOf(c.hex, SER_STORAGE, DISK_CLIENT_VERSION);
        try {
            addrman_body::Unserialize(ss, *st);
            EXPECT_STREQ(c.error, "") << c.name;
        } catch (const InvalidAddrManVersionError& e) {
            EXPECT_TRUE(c.version_error) << c.name;
            EXPECT_EQ(Msg(e), c.error) << c.name;
        } catch (const std::ios_base::failure& e) {
            EXPECT_FALSE(c.version_error) << c.name;
            EXPECT_EQ(Msg(e), c.error) << c.name;
        }
    }
}

TEST(AddrManBodyTest, RebucketingAndLostEntries)
{
    auto st = NewState();
    st->AddNew(Entry(1), 7);
    st->AddNew(Entry(2), 9);
    st->forced_tried_bucket = 3;
    st->AddTried(Entry(10));
    const std::string hex = BodyHex(*st);

    // Same checksum: each entry returns to its stored bucket.
    auto same = NewState();
    ASSERT_EQ(ReadBodyError(hex, *same), "");
    EXPECT_EQ(same->nNew, 2);
    EXPECT_EQ(same->nTried, 1);
    EXPECT_NE(same->vvNew[7][same->BucketSlotOf(same->mapInfo.at(0), true, 7)], -1);

    // Another asmap: entries move to the bucket their source gives.
    auto moved = NewState();
    // The checksum now differs from the zero one stored in the body, so bucket 7 is dropped and
    // NewBucketOf decides from the entry's source.
    moved->asmap_checksum = uint256::ONE;
    ASSERT_EQ(ReadBodyError(hex, *moved), "");
    const AddrEntry& e0 = moved->mapInfo.at(0);
    const int b = moved->NewBucketOf(e0, e0.addrSource);
    EXPECT_EQ(moved->vvNew[b][moved->BucketSlotOf(e0, true, b)], 0);

    // Two tried entries in one position: the second is lost.
    auto collide = NewState();
    collide->forced_tried_bucket = 3;
    collide->AddTried(Entry(10));
    // AddTried counted one; the second entry is put straight into mapInfo because the slot is
    // taken. The body then lists two tried entries, and the reader, forced to the same slot, keeps
    // the first and ends with nTried at 1.
    collide->nTried = 2;
    AddrEntry second = Entry(11);
    second.fInTried = true;
    collide->mapInfo[collide->nIdNext++] = second;
    auto read = NewState();
    read->forced_tried_bucket = 3;
    ASSERT_EQ(ReadBodyError(BodyHex(*collide), *read), "");
    EXPECT_EQ(read->nTried, 1);

    // Out-of-range bucket indexes are ignored; an entry in no bucket is lost.
    std::string bad_index = hex;
    auto reread = NewState();
    const std::string bucket7 = std::string("01000000") + "00000000";
    // The search starts past the 46 header bytes. Bucket 7 is stored as size 1 and index 0; the
    // index becomes 2, while two new entries allow only 0 and 1. Entry 0 then sits in no bucket
    // and nNew falls from 2 to 1.
    const size_t at = bad_index.find(bucket7, 2 * (2 + 32 + 12));
    ASSERT_NE(at, std::string::npos);
    bad_index.replace(at, bucket7.size(), std::string("01000000") + "02000000");
    ASSERT_EQ(ReadBodyError(bad_index, *reread), "");
    EXPECT_EQ(reread->nNew, 1);
}

TEST(AddrManBodyTest, OlderFormatsRead)
{
    // Format 2: legacy address forms, asmap checksum present.
    auto st = NewState();
    AddrEntry info = Entry(4);
    CDataStream ss(SER_STORAGE, DISK_CLIENT_VERSION);
    // Compatibility byte 32 means format 0. One new entry and no tried ones are announced, then
    // 1024 new buckets, a count stored with bit 30 flipped.
    ss << uint8_t{2} << uint8_t{32} << st->nBucketKey << int32_t{1} << int32_t{0} << int32_t{1024 ^ (1 << 30)};
    ss << info; // without VERSION_ADDR_V2: legacy record and 16-byte source
    // Bucket 0 holds entry 0 and the other 1023 are empty. The zero checksum matches the fresh
    // state, so bucket 0 is kept and the rewrite equals the golden body.
    ss << int32_t{1} << int32_t{0};
    for (int i = 1; i < 1024; ++i) ss << int32_t{0};
    ss << uint256();
    auto read = NewState();
    addrman_body::Unserialize(ss, *read);
    EXPECT_EQ(read->nNew, 1);
    const std::string rewritten = BodyHex(*read);
    EXPECT_EQ(rewritten.substr(0, 4), "0424");
    EXPECT_EQ(rewritten, Golden("peers_body_two.hex"));
}

TEST(RobustnessTest, AddrManBodyReader)
{
    auto st = NewState();
    st->AddNew(Entry(1), 7);
    st->AddNew(Entry(2), 9);
    const std::string hex = BodyHex(*st);
    // Each input gets a new state, so what one broken body leaves behind cannot affect the next.
    robustness::ExerciseWith(H(hex), [](const std::vector<unsigned char>& bytes) {
        CDataStream ss(std::span<const uint8_t>(bytes), SER_STORAGE, DISK_CLIENT_VERSION);
        auto fresh = NewState();
        addrman_body::Unserialize(ss, *fresh);
    }, 60);
}

TEST(AddrManBodyTest, FailedConsistencyCheck)
{
    struct Inconsistent : TestState {
        // Hides the base method instead of overriding it, since that one is not virtual; st
        // therefore has to keep the derived type for Unserialize to call this one.
        int CheckAddrman() const { return -7; }
    };
    auto st = std::make_unique<Inconsistent>();
    st->nBucketKey = uint256::ONE;
    CDataStream ss = StreamOf(Golden("peers_body_empty.hex"), SER_STORAGE, DISK_CLIENT_VERSION);
    try {
        addrman_body::Unserialize(ss, *st);
        ADD_FAILURE();
    } catch (const std::ios_base::failure& e) {
        EXPECT_EQ(Msg(e), "Corrupt data. Consistency check failed with code -7");
    }
}
