// Bad input for the readers of this library, through the fixed-seed driver:
// "peers.dat" and "anchors.dat" frames and bodies, the ban list file, and
// random operation sequences with the consistency check around each one.
#include <addrdb.h>
#include <addrman.h>
#include <addrman_impl.h>
#include <banman_file.h>
#include <test/addrman/addrman_fixture.h>
#include <test/primitives/robustness.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace addrman_test;

namespace {

// Copies the stream's bytes out, since the fuzz driver takes its sample as a plain byte vector.
// The copy doesn't depend on the stream afterwards.
std::vector<unsigned char> Bytes(const CDataStream& ss)
{
    const auto* p = reinterpret_cast<const unsigned char*>(ss.data());
    return {p, p + ss.size()};
}

/** A stream failure for every refusal, as the driver expects. */
template <typename F>
void AsStreamFailure(F f)
{
    // std::ios_base::failure derives from std::runtime_error, so a real stream failure is caught
    // here too and thrown again with its text kept. Other exceptions, such as std::logic_error or
    // std::bad_alloc, pass through unchanged.
    try {
        f();
    } catch (const std::runtime_error& e) {
        throw std::ios_base::failure(e.what());
    }
}

} // namespace

TEST_F(AddrManTest, PeersFileReaderSurvivesBadBytes)
{
    // BodyRefusalsAndDrops needs this category for a log line and turns it back on itself, so the
    // setting doesn't have to be restored here.
    GetLogger().DisableCategory(BCLog::ADDRMAN);
    AddrMan m({}, true, 0);
    for (uint32_t n = 0; n < 12; ++n) {
        const CService s = Numbered(n * 4099);
        m.Add({Record(s, uint32_t(START_TIME - 100))}, V4(250, 1, uint8_t(n % 3), 1));
        if (n % 3 == 0) m.Good(s, START_TIME);
    }
    CDataStream framed(SER_STORAGE, PEERS_DAT_STREAM_VERSION);
    ASSERT_TRUE(SerializeDB(framed, m));
    robustness::ExerciseWith(Bytes(framed), [](const std::vector<unsigned char>& bytes) {
        CDataStream ss(std::span<const uint8_t>(bytes), SER_STORAGE, PEERS_DAT_STREAM_VERSION);
        // A new AddrMan for each input, so a load that stopped halfway can't affect the next one.
        AddrMan fresh({}, false, 0);
        AsStreamFailure([&] { DeserializeDB(ss, fresh); });
        // Reached only when the load did not throw: bytes that are accepted must still give
        // consistent tables, and 0 means the check found nothing.
        ASSERT_EQ(fresh.CheckNow(), 0);
    }, 150);

    // The body alone, where no checksum stops a changed byte.
    CDataStream body(SER_STORAGE, PEERS_DAT_STREAM_VERSION);
    m.Serialize(body);
    robustness::ExerciseWith(Bytes(body), [](const std::vector<unsigned char>& bytes) {
        CDataStream ss(std::span<const uint8_t>(bytes), SER_STORAGE, PEERS_DAT_STREAM_VERSION);
        AddrMan fresh({}, false, 0);
        // Called without AsStreamFailure: the refusals of Unserialize must already be
        // std::ios_base::failure.
        fresh.Unserialize(ss);
        ASSERT_EQ(fresh.CheckNow(), 0);
    }, 300);
}

TEST_F(AddrManTest, BodyRefusalsAndDrops)
{
    AddrMan m({}, true, 0);
    const CService a = V4S(1, 2, 3, 4), b = V4S(5, 6, 7, 8);
    ASSERT_TRUE(m.Add({Record(a, uint32_t(START_TIME - 100))}, a));
    ASSERT_TRUE(m.Add({Record(b, uint32_t(START_TIME - 100))}, b));
    CDataStream body(SER_STORAGE, PEERS_DAT_STREAM_VERSION);
    m.Serialize(body);
    const std::vector<unsigned char> good = Bytes(body);
    // The entries start after format, compatibility, key and three counts.
    constexpr size_t ENTRIES = 2 + 32 + 12;
    // The body is 46 bytes of header, two entries, 1024 bucket lists with a 4-byte length each,
    // two 4-byte indexes (one per entry) and 32 closing bytes. What remains after the fixed parts
    // is two entries, hence the halving.
    const size_t entry_size = (good.size() - ENTRIES - 1024 * 4 - 2 * 4 - 32) / 2;

    // Returns the refusal text, or an empty string when the body was accepted. Only stream
    // failures are caught, so another exception type fails the test.
    const auto read = [](std::vector<unsigned char> bytes, AddrMan& into) -> std::string {
        CDataStream ss(std::span<const uint8_t>(bytes), SER_STORAGE, PEERS_DAT_STREAM_VERSION);
        try {
            into.Unserialize(ss);
        } catch (const std::ios_base::failure& e) {
            return e.what();
        }
        return "";
    };
    {   // Two entries for one service: the check refuses the body (code -5).
        std::vector<unsigned char> two = good;
        // Overwrites the second entry with the first. The lists behind them stay as they were and
        // still refer to both positions.
        std::copy(good.begin() + ENTRIES, good.begin() + ENTRIES + long(entry_size), two.begin() + ENTRIES + long(entry_size));
        AddrMan fresh({}, false, 0);
        EXPECT_NE(read(two, fresh).find("Corrupt data. Consistency check failed with code -5"), std::string::npos);
    }
    {   // A disk word with other high bits is refused.
        std::vector<unsigned char> word = good;
        // The word is stored low byte first, so offset 3 is its top byte and the three lower bytes
        // keep their value.
        word[ENTRIES + 3] = 0x40; // 0x40035B60
        AddrMan fresh({}, false, 0);
        EXPECT_NE(read(word, fresh).find("Unsupported CAddress disk format version"), std::string::npos);
    }
    {   // A negative bucket count reads no lists: the entries end without a
        // reference and are dropped, counted as lost.
        std::vector<unsigned char> negative = good;
        const size_t buckets_field = ENTRIES - 4;
        // The stored count has bit 30 flipped: -5 is 0xFFFFFFFB and becomes 0xBFFFFFFB, written
        // below as fb ff ff bf.
        const uint32_t field = uint32_t(-5) ^ (1u << 30);
        for (int i = 0; i < 4; ++i) negative[buckets_field + i] = uint8_t(field >> (8 * i));
        // With no lists to read, the reader goes from the entries straight to the 32 closing
        // bytes. The lists are therefore cut out and 32 zero bytes put in their place.
        negative.resize(ENTRIES + 2 * entry_size);
        negative.insert(negative.end(), 32, 0);
        AddrMan fresh({}, false, 0);
        LogMark mark;
        // Must be on before the read, because the line about lost addresses is logged while
        // loading.
        GetLogger().EnableCategory(BCLog::ADDRMAN);
        EXPECT_EQ(read(negative, fresh), "");
        EXPECT_EQ(fresh.size(), 0u);
        EXPECT_TRUE(mark.Logged("addrman lost 2 new and 0 tried addresses due to collisions or invalid addresses")) << mark.Text();
    }
    {   // A negative list length reads no indexes.
        std::vector<unsigned char> negative = good;
        // Steps from list to list: 4 bytes of length, then 4 per index. Looking at the low length
        // byte is enough, as two references can't make a long list, and among 1024 lists an empty
        // one is sure to come.
        size_t at = ENTRIES + 2 * entry_size;
        while (negative[at] != 0) at += 4 + 4 * negative[at]; // skip lists of one or more
        // The length becomes -1. The list was empty before, so reading no indexes keeps the
        // following lists aligned and both entries stay referenced.
        for (int i = 0; i < 4; ++i) negative[at + i] = 0xff;
        AddrMan fresh({}, false, 0);
        EXPECT_EQ(read(negative, fresh), "");
        EXPECT_EQ(fresh.size(), 2u);
    }
    {   // Counts out of range.
        std::vector<unsigned char> big = good;
        // Offset 37 is the top byte of the first count, which turns 2 into 0x7f000002. That is
        // still positive as a signed number, so the upper limit has to refuse it.
        big[ENTRIES - 12 + 3] = 0x7f;
        AddrMan fresh({}, false, 0);
        EXPECT_NE(read(big, fresh).find("Corrupt AddrMan serialization: nNew="), std::string::npos);
    }
}

TEST_F(AddrManTest, AnchorsReaderSurvivesBadBytes)
{
    // Two address lengths, 4 bytes for IPv4 and 32 for the onion service, so that damage also
    // reaches the variable-length part.
    const std::vector<CAddress> anchors{Record(V4S(1, 2, 3, 4), 1700000000, 1),
                                        Record(CService(CNetAddr(NETWORK_ONION, std::vector<uint8_t>(32, 7)), 9050), 5, 1033)};
    CDataStream framed(SER_STORAGE, ANCHORS_DAT_STREAM_VERSION);
    ASSERT_TRUE(SerializeDB(framed, anchors));
    robustness::ExerciseWith(Bytes(framed), [](const std::vector<unsigned char>& bytes) {
        CDataStream ss(std::span<const uint8_t>(bytes), SER_STORAGE, ANCHORS_DAT_STREAM_VERSION);
        std::vector<CAddress> out;
        AsStreamFailure([&] { DeserializeDB(ss, out); });
    });
}

TEST_F(AddrManTest, BanListReaderSurvivesBadBytes)
{
    const std::string sample =
        R"({"banned_nets": [{"version": 1, "ban_created": 1700000000, "banned_until": 1800000000, "address": "10.0.0.0/8"},)"
        R"({"version": 1, "ban_created": 1, "banned_until": 2, "address": "2a00::1/128"}]})";
    const fs::path base = m_net_dir / "banlist";
    robustness::ExerciseWith(std::vector<unsigned char>(sample.begin(), sample.end()), [&](const std::vector<unsigned char>& bytes) {
        WriteText(m_net_dir / "banlist.json", std::string(bytes.begin(), bytes.end()));
        BanListFile file(base);
        BanMap bans;
        const bool ok = file.Read(bans);
        // Only the untouched sample has to load; for changed bytes either result is fine as long
        // as Read returns. The size test comes first because std::equal would otherwise run past
        // the end of a shorter sample.
        if (bytes.size() == sample.size() && std::equal(bytes.begin(), bytes.end(), sample.begin())) { ASSERT_TRUE(ok); }
    }, 400);
}

TEST_F(AddrManTest, RandomOperationsKeepTheTablesConsistent)
{
    GetLogger().DisableCategory(BCLog::ADDRMAN);
    robustness::Rng rng(0x61646472);
    // A ratio of 1 asks for the consistency check at every operation, so a broken table shows up
    // at the step that broke it.
    AddrMan m({}, false, /*check_ratio=*/1);
    int64_t now = START_TIME;
    // 3000 addresses with three ports each: small enough for repeats, large enough that operations
    // also name services the table doesn't hold.
    const auto pick = [&] { return Numbered(uint32_t(rng.Below(3000)) * 37, uint16_t(8333 + rng.Below(3))); };
    for (int op = 0; op < 600; ++op) {
        now += int64_t(rng.Below(400));
        // Keeps the mocked clock equal to the `now` passed explicitly, for calls such as Select
        // that get no time argument.
        SetMockTime(now);
        switch (rng.Below(10)) {
        case 0:
        case 1:
        case 2: {
            std::vector<CAddress> batch;
            // The batch may be empty, and the records are up to about 40 days old, so fresh and
            // stale ones are mixed.
            for (uint64_t i = rng.Below(8); i > 0; --i) batch.push_back(Record(pick(), uint32_t(now - int64_t(rng.Below(40 * 86400)))));
            m.Add(batch, V4(uint8_t(200 + rng.Below(20)), uint8_t(rng.Below(4)), 1, 1), int64_t(rng.Below(7200)));
            break;
        }
        case 3: m.Good(pick(), now); break;
        case 4: m.MarkAttempt(pick(), rng.Below(2), now); break;
        case 5: m.ResolveCollisions(); m.PickTriedCollision(); break;
        case 6: m.Select(rng.Below(2)); break;
        case 7: m.GetAddr(size_t(rng.Below(50)), size_t(rng.Below(100)), std::nullopt); break;
        case 8: m.MarkConnected(pick(), now); m.UpdateServices(pick(), rng.Next()); break;
        default: m.LocateEntry(pick()); break;
        }
    }
    EXPECT_EQ(m.CheckNow(), 0);
    // Guards against a run that passes only because the table stayed almost empty.
    EXPECT_GT(m.size(), 50u);
    CDataStream ss(SER_STORAGE, PEERS_DAT_STREAM_VERSION);
    m.Serialize(ss);
    AddrMan back({}, false, 1);
    back.Unserialize(ss);
    // Equal sizes show that no entry was dropped on the way through the serialized form.
    EXPECT_EQ(back.size(), m.size());
    EXPECT_EQ(back.CheckNow(), 0);
}
