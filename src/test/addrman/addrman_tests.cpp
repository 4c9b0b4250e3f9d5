// The address manager: placement against the reference model, the rules by
// which addresses enter and share the new table, the tried table and its
// collisions, connection feedback, selection and sampling, the consistency
// check on broken tables, and the body kept across a dump and a load.
#include <addrdb.h>
#include <addrman.h>
#include <addrman_impl.h>
#include <test/addrman/addrman_fixture.h>
#include <util/asmap.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

using namespace addrman_test;

namespace {

// Unpacks the lowest bit of a byte first, so hex 02 becomes 0,1,0,0,0,0,0,0. The order matters
// because the map is read bit by bit.
std::vector<bool> AsmapFromHex(const std::string& hex)
{
    std::vector<bool> bits;
    for (unsigned char byte : ParseHexBytes(hex.c_str())) {
        for (int i = 0; i < 8; ++i) bits.push_back((byte >> i) & 1);
    }
    return bits;
}

// The key that a manager built with deterministic = true uses. With it a test can compute an
// address's cell outside the manager and predict where the entry will land.
uint256 DeterministicKey()
{
    uint256 key;
    *key.begin() = 1;
    return key;
}

// The time is fixed because it plays no part in placement; address, port and source are what the
// bucket and slot functions get to see.
AddrEntry EntryOf(const CService& s, const CNetAddr& source = V4(250, 1, 2, 1)) { return AddrEntry(Record(s, START_TIME), source); }

/** Every (table, bucket, slot) -> service of a manager's tables. */
std::map<std::tuple<bool, int, int>, CService> Cells(AddrMan& m)
{
    AddrManState& st = m.StateForTest();
    std::map<std::tuple<bool, int, int>, CService> cells;
    // -1 marks an empty slot. The lookup uses at(), so a slot that names an unknown identifier
    // throws instead of being left out of the snapshot. Services are stored rather than
    // identifiers, which lets two managers with different numbering be compared.
    for (int b = 0; b < ADDRMAN_NEW_BUCKET_COUNT; ++b)
        for (int s = 0; s < ADDRMAN_BUCKET_SIZE; ++s)
            if (st.vvNew[b][s] != -1) cells[{false, b, s}] = st.mapInfo.at(st.vvNew[b][s]);
    for (int b = 0; b < ADDRMAN_TRIED_BUCKET_COUNT; ++b)
        for (int s = 0; s < ADDRMAN_BUCKET_SIZE; ++s)
            if (st.vvTried[b][s] != -1) cells[{true, b, s}] = st.mapInfo.at(st.vvTried[b][s]);
    return cells;
}

// Null when the address is unknown. Many tests use this to look at fields that the public calls do
// not report.
const AddrEntry* Find(AddrMan& m, const CService& s) { return m.StateForTest().FindEntry(s); }

/** Services of one source group whose new-table cell is the same as target's. */
std::vector<CService> NewCellMates(const CService& target, const CNetAddr& source, size_t count)
{
    const uint256 key = DeterministicKey();
    const AddrEntry t = EntryOf(target, source);
    const int bucket = NewBucketOf(t, key, source, {});
    const int slot = BucketSlotOf(t, key, true, bucket);
    std::vector<CService> out;
    // Searches by trial: candidates are hashed until enough share the target's cell. The cap ends
    // a hopeless search with a short list, so callers must check the size of the result.
    for (uint32_t n = 1; out.size() < count && n < 2000000; ++n) {
        const CService s = Numbered(n);
        // Addresses that are not publicly routable would be refused by Add and could not compete
        // for the slot.
        if (s == target || !s.IsPubliclyRoutable()) continue;
        const AddrEntry e = EntryOf(s, source);
        const int b = NewBucketOf(e, key, source, {});
        // The slot is derived from the bucket, so it is worth computing only when the bucket
        // already matches.
        if (b == bucket && BucketSlotOf(e, key, true, b) == slot) out.push_back(s);
    }
    return out;
}

/** Services whose tried cell is target's (same /16 group, so 8 buckets). */
std::vector<CService> TriedCellMates(const CService& target, size_t count)
{
    const uint256 key = DeterministicKey();
    const AddrEntry t = EntryOf(target);
    const int bucket = TriedBucketOf(t, key, {});
    const int slot = BucketSlotOf(t, key, false, bucket);
    std::vector<CService> out;
    const auto bytes = target.GetAddrBytes();
    for (uint32_t n = 0; out.size() < count && n < 65536 * 4; ++n) {
        // Keeps the first two bytes and varies the rest, then the port. For example n = 66051
        // (0x10203) gives x.y.2.3 with port 8334. The bound of 4 * 65536 means ports 8333 to 8336.
        const CService s = V4S(bytes[0], bytes[1], uint8_t(n >> 8), uint8_t(n), uint16_t(8333 + (n >> 16)));
        if (s == target) continue;
        const AddrEntry e = EntryOf(s);
        const int b = TriedBucketOf(e, key, {});
        if (b == bucket && BucketSlotOf(e, key, false, b) == slot) out.push_back(s);
    }
    return out;
}

} // namespace

// Each line of the data file holds one address with its expected group, AS number and cells. The
// free functions are checked first, and then, where the key allows it, a real manager must put the
// entry in the same cells.
TEST_F(AddrManTest, PlacementMatchesReferenceModel)
{
    std::ifstream f(std::string(KORVANE_TEST_DATA_DIR) + "/addrman/placement_golden.txt");
    // Without this a missing file would skip the loop and fail only at the counts below, with no
    // hint of the cause.
    ASSERT_TRUE(f.good());
    std::string line;
    int lines = 0, placed = 0;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string name, key_hex, addr_hex, src_hex, asmap_hex, group_hex;
        int net, src_net, port;
        uint32_t as_number;
        // Tried bucket, tried slot, new bucket and new slot, in the order they stand on the line.
        int tb, ts, nb, ns;
        in >> name >> key_hex >> net >> addr_hex >> port >> src_net >> src_hex >> asmap_hex >> group_hex >> as_number >> tb >> ts >> nb >> ns;
        // Set when a field is missing or is not a number, so a damaged line stops the test instead
        // of being compared with leftover values.
        ASSERT_FALSE(in.fail()) << line;
        const uint256 key{ParseHexBytes(key_hex.c_str())};
        // A dash stands for no AS map, because reading by whitespace cannot yield an empty field.
        const std::vector<bool> asmap = asmap_hex == "-" ? std::vector<bool>{} : AsmapFromHex(asmap_hex);
        if (!asmap.empty()) { ASSERT_TRUE(SanityCheckASMap(asmap, 128)) << name; }
        const CNetAddr addr(NetworkKind(net), ParseHexBytes(addr_hex.c_str()));
        const CNetAddr source(NetworkKind(src_net), ParseHexBytes(src_hex.c_str()));
        const AddrEntry entry(Record(CService(addr, uint16_t(port)), START_TIME), source);
        const std::string where = name + (asmap.empty() ? "" : " (AS map)") + " key " + key_hex.substr(0, 4);
        EXPECT_EQ(ToHexString(entry.GetGroupKey(asmap)), group_hex) << where;
        EXPECT_EQ(entry.GetAsNumber(asmap), as_number) << where;
        EXPECT_EQ(TriedBucketOf(entry, key, asmap), tb) << where;
        // The slot is computed from the expected bucket and not from the one just calculated, so a
        // wrong bucket shows up once and does not also upset the slot comparison.
        EXPECT_EQ(BucketSlotOf(entry, key, false, tb), ts) << where;
        EXPECT_EQ(NewBucketOf(entry, key, source, asmap), nb) << where;
        EXPECT_EQ(BucketSlotOf(entry, key, true, nb), ns) << where;
        // A deterministic manager uses the same key: the address lands there,
        // and moves to that tried cell when it turns good.
        if (key == DeterministicKey() && entry.IsPubliclyRoutable()) {
            AddrMan m(asmap, /*deterministic=*/true, /*check_ratio=*/1);
            ASSERT_TRUE(m.Add({entry}, source)) << where;
            EXPECT_EQ(m.LocateEntry(entry), (AddrEntryPosition{false, 1, nb, ns})) << where;
            ASSERT_TRUE(m.Good(entry, START_TIME)) << where;
            EXPECT_EQ(m.LocateEntry(entry), (AddrEntryPosition{true, 1, tb, ts})) << where;
            ++placed;
        }
        ++lines;
    }
    EXPECT_GE(lines, 80);
    // The manager part runs only for lines with the deterministic key and a routable address. The
    // count makes sure that this condition did not skip nearly all of them.
    EXPECT_GE(placed, 30);
}

// Covers what Add does with the announced time: the penalty, the floor at zero, refused address
// ranges, and announcements of an address that is already known.
TEST_F(AddrManTest, AnnouncedTimesAndRefusals)
{
    const int64_t T = START_TIME;
    const CNetAddr other = V4(250, 1, 2, 1);
    struct Case {
        const char* name;
        CAddress addr;
        CNetAddr source;
        int64_t penalty;
        bool added;
        int64_t stored; // -1: not stored
    };
    // With a penalty of 7200, a time of T - 100 from another source is stored as T - 7300. A time
    // of 100 would become -7100 and is held at zero, which matters because the stored field is
    // unsigned.
    const Case cases[] = {
        {"announced by itself keeps its time", Record(V4S(1, 2, 3, 4), uint32_t(T - 100)), V4(1, 2, 3, 4), 7200, true, T - 100},
        {"another source lowers it by the penalty", Record(V4S(1, 2, 3, 5), uint32_t(T - 100)), other, 7200, true, T - 7300},
        {"never below zero", Record(V4S(1, 2, 3, 6), 100), other, 7200, true, 0},
        {"time zero is stored as zero", Record(V4S(1, 2, 3, 7), 0), other, 0, true, 0},
        {"private", Record(V4S(10, 0, 0, 1), uint32_t(T)), other, 0, false, -1},
        {"loopback", Record(V4S(127, 0, 0, 1), uint32_t(T)), other, 0, false, -1},
        {"link-local IPv6", Record(CService(CNetAddr(NETWORK_IPV6, ParseHexBytes("fe800000000000000000000000000001")), 8333), uint32_t(T)), other, 0, false, -1},
        {"unique-local IPv6", Record(CService(CNetAddr(NETWORK_IPV6, ParseHexBytes("fd000000000000000000000000000001")), 8333), uint32_t(T)), other, 0, false, -1},
    };
    for (const auto& c : cases) {
        // A new manager per case, so that one address cannot take the slot of another or count as
        // already known.
        AddrMan m({}, /*deterministic=*/true, /*check_ratio=*/1);
        EXPECT_EQ(m.Add({c.addr}, c.source, c.penalty), c.added) << c.name;
        const AddrEntry* e = Find(m, c.addr);
        if (c.stored < 0) {
            EXPECT_EQ(e, nullptr) << c.name;
            EXPECT_EQ(m.size(), 0u) << c.name;
        } else {
            ASSERT_NE(e, nullptr) << c.name;
            EXPECT_EQ(int64_t(e->m_time), c.stored) << c.name;
        }
    }

    // A stored time of zero is worthless: never sampled.
    AddrMan m({}, true, 1);
    ASSERT_TRUE(m.Add({Record(V4S(1, 2, 3, 7), 0)}, other));
    // Zero for both the count and the percentage means no limit, so the entry is missing because
    // of its time and not because the sample was small.
    EXPECT_TRUE(m.GetAddr(0, 0, std::nullopt).empty());
    // A known address announced with time zero only gains service bits.
    EXPECT_FALSE(m.Add({Record(V4S(1, 2, 3, 7), 0, 8)}, V4(99, 1, 2, 3)));
    // 1 and 8 are combined to 9. Add still returned false, since its result reports a new entry or
    // reference and not a change of service bits.
    EXPECT_EQ(uint64_t(Find(m, V4S(1, 2, 3, 7))->m_services), 9u);
    EXPECT_EQ(Find(m, V4S(1, 2, 3, 7))->m_time, 0u);
    // Re-announcing with an older or equal time brings nothing.
    ASSERT_TRUE(m.Add({Record(V4S(1, 2, 3, 8), uint32_t(T))}, other));
    // Other sources are used here so that the refusal cannot be put down to the same source naming
    // the same cell again.
    EXPECT_FALSE(m.Add({Record(V4S(1, 2, 3, 8), uint32_t(T))}, V4(99, 1, 2, 3)));
    EXPECT_FALSE(m.Add({Record(V4S(1, 2, 3, 8), uint32_t(T - 50))}, V4(98, 1, 2, 3)));
    EXPECT_EQ(m.LocateEntry(V4S(1, 2, 3, 8))->nMultiplicity, 1);
    // An empty list does nothing.
    EXPECT_FALSE(m.Add({}, other));
}

TEST_F(AddrManTest, FurtherReferencesHalveAndStopAtEight)
{
    // Checks are switched off for speed, as the loop makes 20,000 calls; one explicit check
    // follows at the end.
    AddrMan m({}, /*deterministic=*/true, /*check_ratio=*/0);
    const CService target = V4S(1, 2, 3, 4);
    const uint32_t t0 = uint32_t(START_TIME - 3 * 3600);
    ASSERT_TRUE(m.Add({Record(target, t0)}, V4(250, 0, 0, 1)));
    // Announcements newer than the stored time but inside the update
    // interval leave the time alone, so each one may add a reference.
    std::map<int, std::pair<int, int>> tries_at; // references -> (tries, gains)
    for (uint32_t i = 1; i <= 20000; ++i) {
        const int before = m.LocateEntry(target)->nMultiplicity;
        const bool gained = m.Add({Record(target, t0 + 1)}, V4(uint8_t(2 + i % 200), uint8_t(i / 200), 0, 1));
        const int after = m.LocateEntry(target)->nMultiplicity;
        ASSERT_LE(after, 8);
        // Ties the return value to the tables: true exactly when one reference was added.
        ASSERT_EQ(after, before + (gained ? 1 : 0));
        // Counted under the number of references before the call, because that number sets the
        // odds of gaining another.
        tries_at[before].first++;
        tries_at[before].second += gained ? 1 : 0;
    }
    EXPECT_EQ(m.LocateEntry(target)->nMultiplicity, 8);
    EXPECT_EQ(tries_at[8].second, 0) << "never a ninth";
    // With n references a gain takes about 2^n tries (the seed is fixed; a
    // gain can also be lost to a slot of its own, so allow a wide band).
    for (int n = 1; n <= 4; ++n) {
        const auto [tries, gains] = tries_at[n];
        // Nothing else is in this table to push the entry out of a slot, so it passes each level
        // once on its way up.
        ASSERT_EQ(gains, 1) << n;
        EXPECT_GE(tries, 1) << n;
    }
    int total = 0;
    for (int n = 1; n <= 7; ++n) total += tries_at[n].first;
    // The expected sum is 254. Both bounds are kept far from it, because the number of tries
    // depends on random draws and on slots that happen to be taken.
    EXPECT_GE(total, 7 * 4) << "2 + 4 + ... + 128 tries are expected";
    EXPECT_LE(total, 2000);
    EXPECT_EQ(m.CheckNow(), 0);

    // Over many entries: a second reference half the time, a third a quarter.
    AddrMan many({}, true, 0);
    std::vector<CService> ones;
    for (uint32_t n = 0; ones.size() < 2000; ++n) {
        const CService s = Numbered(n * 389);
        // Only accepted addresses are kept, so every one of the 2000 starts out with a reference.
        if (many.Add({Record(s, t0)}, V4(250, 0, 0, 1))) ones.push_back(s);
    }
    int second = 0;
    for (size_t i = 0; i < ones.size(); ++i) second += many.Add({Record(ones[i], t0 + 1)}, V4(251, uint8_t(i % 200), 0, 1)) ? 1 : 0;
    // About 1000 of 2000 should gain a second reference. The band of 200 either way leaves room
    // for chance and for slots that are already occupied.
    EXPECT_GT(second, 800);
    EXPECT_LT(second, 1200);
    int third = 0, twos = 0;
    for (size_t i = 0; i < ones.size(); ++i) {
        // Entries that did not gain a second reference are left out, as their odds would still be
        // one half and would spoil the estimate of a quarter.
        if (many.LocateEntry(ones[i])->nMultiplicity != 2) continue;
        ++twos;
        third += many.Add({Record(ones[i], t0 + 1)}, V4(252, uint8_t(i % 200), 0, 1)) ? 1 : 0;
    }
    EXPECT_GT(third, twos * 15 / 100);
    EXPECT_LT(third, twos * 35 / 100);
}

// Three outcomes when a newcomer's cell is already taken. All blocks use the same two addresses,
// which share one new-table cell when they come from this source.
TEST_F(AddrManTest, SlotTakeover)
{
    const CNetAddr source = V4(250, 1, 2, 1);
    const CService a = Numbered(7);
    const std::vector<CService> mates = NewCellMates(a, source, 2);
    ASSERT_EQ(mates.size(), 2u);
    const CService b = mates[0];

    {   // A live occupant keeps its slot; the refused newcomer is removed.
        AddrMan m({}, true, 1);
        ASSERT_TRUE(m.Add({Record(a, uint32_t(START_TIME - 100))}, source));
        EXPECT_FALSE(m.Add({Record(b, uint32_t(START_TIME - 100))}, source));
        // The refused address had no other reference, so it must leave no trace among the entries
        // either.
        EXPECT_EQ(m.size(), 1u);
        EXPECT_EQ(Find(m, b), nullptr);
    }
    {   // A worthless occupant (seen over 30 days ago) gives way and goes.
        AddrMan m({}, true, 1);
        ASSERT_TRUE(m.Add({Record(a, uint32_t(START_TIME - 31 * 86400))}, source));
        EXPECT_TRUE(m.Add({Record(b, uint32_t(START_TIME - 100))}, source));
        // Still one entry: the old one lost its last reference and was removed as the new one took
        // the slot.
        EXPECT_EQ(m.size(), 1u);
        EXPECT_EQ(Find(m, a), nullptr);
        EXPECT_NE(Find(m, b), nullptr);
    }
    {   // An occupant with two references yields to a newcomer with none.
        AddrMan m({}, true, 1);
        const uint32_t t0 = uint32_t(START_TIME - 3 * 3600);
        ASSERT_TRUE(m.Add({Record(a, t0)}, source));
        // A second reference is a matter of chance, so the same address is announced from changing
        // sources until it has one. The bound keeps a broken rule from looping for ever, and the
        // assertion after it reports that case.
        for (uint32_t i = 0; i < 5000 && m.LocateEntry(a)->nMultiplicity < 2; ++i) {
            m.Add({Record(a, t0 + 1)}, V4(uint8_t(2 + i % 200), uint8_t(i / 200), 9, 9));
        }
        ASSERT_EQ(m.LocateEntry(a)->nMultiplicity, 2);
        EXPECT_TRUE(m.Add({Record(b, uint32_t(START_TIME - 100))}, source));
        // One reference was lost with the slot. The other, gained through another source, keeps
        // the entry alive.
        EXPECT_EQ(m.LocateEntry(a)->nMultiplicity, 1);
        EXPECT_EQ(m.LocateEntry(b)->nMultiplicity, 1);
        // ... but not to one that holds a reference already elsewhere.
        EXPECT_EQ(m.size(), 2u);
    }
}

// Walks through Good in its four situations: an unknown address, a free tried cell, an entry
// already tried, and an occupied cell, where the newcomer stays in the new table and is queued.
TEST_F(AddrManTest, GoodMovesToTriedAndQueuesCollisions)
{
    const CNetAddr source = V4(250, 1, 2, 1);
    AddrMan m({}, true, 1);
    AddrManState& st = m.StateForTest();

    // Absent: only the last-good time moves.
    EXPECT_FALSE(m.Good(V4S(1, 2, 3, 4), START_TIME + 5));
    EXPECT_EQ(st.nLastGoodTime, START_TIME + 5);
    EXPECT_EQ(m.size(), 0u);

    const CService occupant = V4S(1, 2, 3, 4);
    ASSERT_TRUE(m.Add({Record(occupant, uint32_t(START_TIME - 100))}, source));
    m.MarkAttempt(occupant, true, START_TIME);
    EXPECT_TRUE(m.Good(occupant, START_TIME));
    EXPECT_TRUE(m.LocateEntry(occupant)->fTried);
    // Good again: times refreshed, attempts cleared, nothing moves.
    m.MarkAttempt(occupant, true, START_TIME + 10);
    EXPECT_FALSE(m.Good(occupant, START_TIME + 20));
    EXPECT_EQ(Find(m, occupant)->nAttemptCount, 0);
    EXPECT_EQ(Find(m, occupant)->nLastSuccessTime, START_TIME + 20);

    // Eleven newcomers for the occupant's tried cell: ten wait, the eleventh
    // is only logged.
    std::vector<CService> newcomers;
    // Forty candidates for eleven places, because they share a /16 group and some may lose their
    // slot in the new table to one another.
    for (const CService& s : TriedCellMates(occupant, 40)) {
        if (newcomers.size() == 11) break;
        if (m.Add({Record(s, uint32_t(START_TIME - 100))}, s)) newcomers.push_back(s);
    }
    ASSERT_EQ(newcomers.size(), 11u);
    for (size_t i = 0; i < newcomers.size(); ++i) {
        LogMark mark;
        EXPECT_FALSE(m.Good(newcomers[i], START_TIME + 30));
        // The number in the message is the queue size after the attempt: 1 for the first newcomer,
        // 10 for the tenth and still 10 for the eleventh, which finds the queue full.
        EXPECT_TRUE(mark.Logged(tinyformat::format("Collision with %s while attempting to move %s to tried table. Collisions=%d",
                                                   occupant.ToString(), newcomers[i].ToString(), std::min<size_t>(i + 1, 10))))
            << mark.Text();
        EXPECT_FALSE(m.LocateEntry(newcomers[i])->fTried);
    }
    EXPECT_EQ(st.setTriedCollisions.size(), 10u);
    int64_t last_id = -1;
    st.FindEntry(newcomers[10], &last_id);
    // The newcomer that came last is the one left out; those already waiting are not pushed aside.
    EXPECT_EQ(st.setTriedCollisions.count(last_id), 0u);

    // The occupant is the one to test.
    const auto [picked, last_attempt] = m.PickTriedCollision();
    // All queued newcomers want the same cell, so the answer does not depend on which of them is
    // picked.
    EXPECT_EQ(static_cast<const CService&>(picked), occupant);
    // The last attempt was marked at +10, but the later Good at +20 moved this time forward as
    // well.
    EXPECT_EQ(last_attempt, START_TIME + 20);
}

// Sets up one waiting newcomer, moves the clock and resolves once. The rows sit on both sides of
// the limits, so a comparison that is off by one second changes a result.
TEST_F(AddrManTest, CollisionResolutionWindows)
{
    const CService occupant = V4S(1, 2, 3, 4);
    const std::vector<CService> mates = TriedCellMates(occupant, 1);
    ASSERT_EQ(mates.size(), 1u);
    const CService newcomer = mates[0];
    const int64_t T = START_TIME;
    struct Case {
        const char* name;
        int64_t occupant_success;  // Good time of the occupant
        int64_t occupant_attempt;  // 0: none after its success
        int64_t newcomer_success;  // queued at this time
        int64_t now;
        bool replaced;
        bool still_waiting;
    };
    // In the rows after the first, the occupant's success lies at least five hours back and so no
    // longer protects it. What decides is then how long ago it was tried, or, if it was not tried
    // again, how long the newcomer has waited.
    const Case cases[] = {
        {"occupant good within 4 h: claim dropped", T, 0, T + 10, T + 4 * 3600 - 1, false, false},
        {"occupant tried 61 s ago: replaced", T, T + 5 * 3600, T + 5 * 3600, T + 5 * 3600 + 61, true, false},
        {"occupant tried 60 s ago: waits", T, T + 5 * 3600, T + 5 * 3600, T + 5 * 3600 + 60, false, true},
        {"untested, newcomer good 40 min ago: waits", T, 0, T + 5 * 3600, T + 5 * 3600 + 2400, false, true},
        {"untested, newcomer good 40 min + 1 s ago: replaced", T, 0, T + 5 * 3600, T + 5 * 3600 + 2401, true, false},
    };
    for (const auto& c : cases) {
        // The previous case left the clock hours ahead, so it is set back before the entries are
        // added.
        SetMockTime(T);
        AddrMan m({}, true, 1);
        ASSERT_TRUE(m.Add({Record(occupant, uint32_t(T - 100))}, occupant));
        ASSERT_TRUE(m.Good(occupant, c.occupant_success));
        ASSERT_TRUE(m.Add({Record(newcomer, uint32_t(T - 100))}, newcomer));
        // Passes false so that the attempt is not counted as a failure; only its time is wanted
        // here.
        if (c.occupant_attempt) m.MarkAttempt(occupant, false, c.occupant_attempt);
        ASSERT_FALSE(m.Good(newcomer, c.newcomer_success));
        // ResolveCollisions takes no time argument and goes by the clock, unlike Good and
        // MarkAttempt.
        SetMockTime(c.now);
        LogMark mark;
        m.ResolveCollisions();
        EXPECT_EQ(m.LocateEntry(newcomer)->fTried, c.replaced) << c.name;
        EXPECT_EQ(m.LocateEntry(occupant)->fTried, !c.replaced) << c.name;
        EXPECT_EQ(m.StateForTest().setTriedCollisions.size(), c.still_waiting ? 1u : 0u) << c.name;
        if (c.replaced) {
            // Back in the new table with exactly one reference, in its source's bucket.
            const auto pos = m.LocateEntry(occupant);
            EXPECT_EQ(pos->nMultiplicity, 1) << c.name;
            // Each address was added with itself as source, so the occupant's new bucket can be
            // computed from its own address.
            EXPECT_EQ(pos->nBucket, NewBucketOf(*Find(m, occupant), DeterministicKey(), occupant, {})) << c.name;
            EXPECT_TRUE(mark.Logged(tinyformat::format("Moved %s from tried[", occupant.ToString()))) << c.name;
        }
    }
}

// Exercises the calls made after connection attempts, on one known and one unknown address, and
// then the selection weight on a copy of the entry.
TEST_F(AddrManTest, ConnectionFeedback)
{
    AddrMan m({}, true, 1);
    const CService s = V4S(1, 2, 3, 4);
    ASSERT_TRUE(m.Add({Record(s, uint32_t(START_TIME - 100), 1)}, V4(250, 1, 2, 1)));

    // Counted failures: at most one between two successes anywhere.
    m.MarkAttempt(s, true, START_TIME + 1);
    m.MarkAttempt(s, true, START_TIME + 2);
    // The second failure moves the attempt time but not the count, because no success came between
    // the two. This keeps a loss of the local network from counting against an address over and
    // over.
    EXPECT_EQ(Find(m, s)->nAttemptCount, 1);
    EXPECT_EQ(Find(m, s)->nLastAttemptTime, START_TIME + 2);
    m.Good(V4S(9, 9, 9, 9), START_TIME + 3); // any Good, even of an unknown address
    m.MarkAttempt(s, true, START_TIME + 4);
    // The Good call moved the time of the last success past the last counted attempt, so one more
    // failure may count.
    EXPECT_EQ(Find(m, s)->nAttemptCount, 2);
    m.MarkAttempt(s, false, START_TIME + 5);
    EXPECT_EQ(Find(m, s)->nAttemptCount, 2);

    // Last-seen refreshed only after 20 minutes.
    m.MarkConnected(s, START_TIME - 100 + 1200);
    // Exactly 1200 seconds is not enough; the stored time changes from 1201 on.
    EXPECT_EQ(int64_t(Find(m, s)->m_time), START_TIME - 100);
    m.MarkConnected(s, START_TIME - 100 + 1201);
    EXPECT_EQ(int64_t(Find(m, s)->m_time), START_TIME - 100 + 1201);

    // Services replaced, not OR-ed.
    m.UpdateServices(s, 8);
    EXPECT_EQ(uint64_t(Find(m, s)->m_services), 8u);

    // Unknown services change nothing.
    m.MarkAttempt(V4S(9, 9, 9, 9), true, START_TIME);
    m.MarkConnected(V4S(9, 9, 9, 9), START_TIME);
    m.UpdateServices(V4S(9, 9, 9, 9), 1);
    EXPECT_FALSE(m.LocateEntry(V4S(9, 9, 9, 9)).has_value());
    EXPECT_EQ(m.size(), 1u);

    // Weights: a recent attempt costs a factor 100, failures 0.66 each up to 8.
    AddrEntry e = *Find(m, s);
    // e is a copy, so these settings do not reach the manager or upset its consistency check.
    e.nAttemptCount = 0;
    e.nLastAttemptTime = START_TIME - 599;
    EXPECT_DOUBLE_EQ(e.SelectionWeight(START_TIME), 0.01);
    e.nLastAttemptTime = START_TIME - 600;
    EXPECT_DOUBLE_EQ(e.SelectionWeight(START_TIME), 1.0);
    e.nAttemptCount = 12;
    // Twelve failures weigh the same as eight, about 0.036, so an address that keeps failing can
    // still be selected now and then.
    EXPECT_DOUBLE_EQ(e.SelectionWeight(START_TIME), std::pow(0.66, 8));
}

// Calls the rule directly on entries built by hand, with no manager involved. The time is passed
// in, so the rows can sit right on the limits.
TEST_F(AddrManTest, WorthlessRules)
{
    const int64_t now = START_TIME;
    struct Case {
        const char* name;
        int64_t seen, attempt, success;
        int32_t attempts;
        bool worthless;
    };
    // Most rows come in pairs that differ in one value, such as 600 and 601 seconds ahead or 2 and
    // 3 failures. The 60-second row comes out as not worthless although its seen time and failure
    // count would both condemn it.
    const Case cases[] = {
        {"fresh", now - 100, 0, 0, 0, false},
        {"never seen", 0, 0, 0, 0, true},
        {"tried in the last minute beats everything", 0, now - 60, 0, 99, false},
        {"tried 61 s ago", 0, now - 61, 0, 0, true},
        {"more than 10 min in the future", now + 601, 0, 0, 0, true},
        {"10 min in the future", now + 600, 0, 0, 0, false},
        {"older than 30 days", now - 2592001, 0, 0, 0, true},
        {"3 failures, never a success", now - 100, now - 1000, 0, 3, true},
        {"2 failures, never a success", now - 100, now - 1000, 0, 2, false},
        {"10 failures, success 8 days ago", now - 100, now - 1000, now - 8 * 86400, 10, true},
        {"10 failures, success 6 days ago", now - 100, now - 1000, now - 6 * 86400, 10, false},
    };
    for (const auto& c : cases) {
        // The seen time goes through the record's 32-bit field, while the attempt and success
        // times are set on the entry directly.
        AddrEntry e(Record(V4S(1, 2, 3, 4), uint32_t(c.seen)), V4(1, 1, 1, 1));
        e.nLastAttemptTime = c.attempt;
        e.nLastSuccessTime = c.success;
        e.nAttemptCount = c.attempts;
        EXPECT_EQ(e.IsWorthless(now), c.worthless) << c.name;
    }
}

TEST_F(AddrManTest, SelectAndSample)
{
    {   // Empty tables answer the empty record.
        AddrMan m({}, true, 1);
        const auto [addr, last] = m.Select();
        EXPECT_EQ(addr, CAddress());
        // The time of a default-built record, so callers must recognise an empty answer by the
        // address and not by a zero time.
        EXPECT_EQ(addr.m_time, 100000000u);
        EXPECT_EQ(last, 0);
        EXPECT_TRUE(m.GetAddr(0, 0, std::nullopt).empty());
    }
    {   // Only tried entries: new-only finds nothing, otherwise the tried table.
        AddrMan m({}, true, 1);
        const CService s = V4S(1, 2, 3, 4);
        ASSERT_TRUE(m.Add({Record(s, uint32_t(START_TIME - 100))}, s));
        ASSERT_TRUE(m.Good(s, START_TIME));
        EXPECT_EQ(m.Select(/*new_only=*/true).first, CAddress());
        // Selection is random, so it is repeated: the empty new table must not turn up as an empty
        // answer in any round.
        for (int i = 0; i < 5; ++i) {
            LogMark mark;
            EXPECT_EQ(static_cast<const CService&>(m.Select().first), s);
            EXPECT_TRUE(mark.Logged(tinyformat::format("Selected %s from tried", s.ToString())));
        }
    }
    {   // 23 % of 100 entries: at most 23, none worthless, of one network when asked.
        AddrMan m({}, true, 1);
        int added = 0;
        for (uint32_t n = 0; added < 100; ++n) added += m.Add({Record(Numbered(n * 977), uint32_t(START_TIME - 100))}, V4(250, 1, 2, 1)) ? 1 : 0;
        // Ten more that are worthless (seen 31 days ago) join the hundred.
        int worthless = 0;
        // Starting at 5000 keeps these addresses apart from the hundred above, whose loop ends far
        // earlier.
        for (uint32_t n = 5000; worthless < 10; ++n) worthless += m.Add({Record(Numbered(n * 977), uint32_t(START_TIME - 31 * 86400))}, V4(251, 1, 2, 1)) ? 1 : 0;
        const CService v6(CNetAddr(NETWORK_IPV6, ParseHexBytes("2a000000000000000000000000000001")), 8333);
        ASSERT_TRUE(m.Add({Record(v6, uint32_t(START_TIME - 100))}, V4(252, 1, 2, 1)));
        ASSERT_EQ(m.size(), 111u);

        const auto sample = m.GetAddr(0, 23, std::nullopt);
        // 111 * 23 / 100 is 25 after rounding down. Worthless entries count towards that base but
        // are not returned.
        EXPECT_LE(sample.size(), 25u); // 23 % of 111
        // If all ten worthless entries were among the 25 drawn, 15 would still be left.
        EXPECT_GE(sample.size(), 15u);
        std::set<CService> distinct(sample.begin(), sample.end());
        EXPECT_EQ(distinct.size(), sample.size());
        for (const CAddress& a : sample) EXPECT_GT(int64_t(a.m_time), START_TIME - 30 * 86400) << a.ToString();
        EXPECT_LE(m.GetAddr(10, 0, std::nullopt).size(), 10u);
        // The hundred fresh IPv4 entries and the IPv6 one; the ten worthless ones are missing even
        // without a limit.
        EXPECT_EQ(m.GetAddr(0, 0, std::nullopt).size(), 101u);
        const auto only_v6 = m.GetAddr(0, 0, NETWORK_IPV6);
        ASSERT_EQ(only_v6.size(), 1u);
        EXPECT_EQ(static_cast<const CService&>(only_v6[0]), v6);
        // Selection draws across the table and favours what was not just tried.
        std::set<CService> picked;
        for (int i = 0; i < 200; ++i) picked.insert(m.Select().first);
        EXPECT_GT(picked.size(), 20u);
    }
}

TEST_F(AddrManTest, SampleOfExactlyOneHundred)
{
    AddrMan m({}, true, 1);
    int added = 0;
    for (uint32_t n = 0; added < 100; ++n) added += m.Add({Record(Numbered(n * 991), uint32_t(START_TIME - 100))}, V4(250, 1, 2, 1)) ? 1 : 0;
    ASSERT_EQ(m.size(), 100u);
    for (int i = 0; i < 5; ++i) {
        const auto sample = m.GetAddr(2500, 23, std::nullopt);
        // With no worthless entry to drop, the sample is exactly 23 % of 100 in each round. The
        // limit of 2500 is too high to matter.
        EXPECT_EQ(sample.size(), 23u);
        for (const CAddress& a : sample) EXPECT_FALSE(Find(m, a)->IsWorthless(START_TIME));
    }
}

// Builds a correct manager with one tried and one new entry, applies a single defect to its state
// and expects the matching code from the check.
TEST_F(AddrManTest, BrokenTablesGiveTheirCodes)
{
    struct Case {
        int code;
        std::function<void(AddrManState&, int64_t tried, int64_t fresh)> breakit;
    };
    // Works out where an entry belongs from its address and source instead of searching the
    // tables. The slot function wants a flag for the new table, hence the negation.
    const auto cell_of = [](AddrManState& st, int64_t id, bool tried) {
        const AddrEntry& e = st.mapInfo.at(id);
        const int b = tried ? st.TriedBucketOf(e) : st.NewBucketOf(e);
        return std::pair<int, int>{b, st.BucketSlotOf(e, !tried, b)};
    };
    // A defect must not trip another check first. For -9 one count rises as the other falls, so
    // their sum still fits the random list; for -10 an element is added to that list for the same
    // reason. Without it the result would be -7.
    const Case cases[] = {
        {-7, [](AddrManState& st, int64_t, int64_t) { st.vRandom.push_back(999); }},
        {-1, [](AddrManState& st, int64_t t, int64_t) { st.mapInfo.at(t).nLastSuccessTime = 0; }},
        {-2, [](AddrManState& st, int64_t t, int64_t) { st.mapInfo.at(t).nRefCount = 1; }},
        {-3, [](AddrManState& st, int64_t, int64_t n) { st.mapInfo.at(n).nRefCount = 9; }},
        {-4, [](AddrManState& st, int64_t, int64_t n) { st.mapInfo.at(n).nRefCount = 0; }},
        {-5, [](AddrManState& st, int64_t, int64_t n) { st.mapServiceId[st.mapInfo.at(n)] = 12345; }},
        {-14, [](AddrManState& st, int64_t, int64_t n) { st.mapInfo.at(n).nRndPos = 99; }},
        {-6, [](AddrManState& st, int64_t, int64_t n) { st.mapInfo.at(n).nLastAttemptTime = -1; }},
        {-8, [](AddrManState& st, int64_t, int64_t n) { st.mapInfo.at(n).nLastSuccessTime = -1; }},
        {-9, [](AddrManState& st, int64_t, int64_t) { st.nTried++; st.nNew--; }},
        {-10, [](AddrManState& st, int64_t, int64_t) { st.nNew++; st.vRandom.push_back(999); }},
        {-11, [&](AddrManState& st, int64_t, int64_t n) { st.vvTried[0][0] = n; }},
        {-17, [&](AddrManState& st, int64_t t, int64_t) { auto [b, s] = cell_of(st, t, true); st.vvTried[b][s] = -1; st.vvTried[(b + 1) % 256][s] = t; }},
        {-18, [&](AddrManState& st, int64_t t, int64_t) { auto [b, s] = cell_of(st, t, true); st.vvTried[b][s] = -1; st.vvTried[b][(s + 1) % 64] = t; }},
        {-12, [&](AddrManState& st, int64_t t, int64_t) { st.vvNew[0][0] = t; }},
        {-19, [&](AddrManState& st, int64_t, int64_t n) { auto [b, s] = cell_of(st, n, false); st.vvNew[b][s] = -1; st.vvNew[b][(s + 1) % 64] = n; }},
        {-13, [&](AddrManState& st, int64_t t, int64_t) { auto [b, s] = cell_of(st, t, true); st.vvTried[b][s] = -1; }},
        {-15, [](AddrManState& st, int64_t, int64_t n) { st.mapInfo.at(n).nRefCount = 2; }},
    };
    for (const auto& c : cases) {
        // Ratio 0 keeps the manager from checking itself, which would end the process on the
        // broken state before CheckNow could return the code.
        AddrMan m({}, true, 0);
        const CService t = V4S(1, 2, 3, 4), n = V4S(5, 6, 7, 8);
        ASSERT_TRUE(m.Add({Record(t, uint32_t(START_TIME - 100))}, t));
        ASSERT_TRUE(m.Good(t, START_TIME));
        ASSERT_TRUE(m.Add({Record(n, uint32_t(START_TIME - 100))}, n));
        // Confirms that the tables are sound before the defect goes in, so the code below can be
        // blamed on it.
        ASSERT_EQ(m.CheckNow(), 0);
        int64_t tid = -1, nid = -1;
        m.StateForTest().FindEntry(t, &tid);
        m.StateForTest().FindEntry(n, &nid);
        c.breakit(m.StateForTest(), tid, nid);
        EXPECT_EQ(m.CheckNow(), c.code);
    }
    // An all-zero key, with every entry placed under it.
    AddrMan m({}, true, 0);
    m.StateForTest().nBucketKey = uint256();
    ASSERT_TRUE(m.Add({Record(V4S(1, 2, 3, 4), uint32_t(START_TIME - 100))}, V4(1, 2, 3, 4)));
    EXPECT_EQ(m.CheckNow(), -16);
}

TEST_F(AddrManTest, FailedCheckEndsTheProcess)
{
    // In this style the child process runs the test binary afresh instead of continuing from a
    // plain fork, which is unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            AddrMan m({}, true, 1);
            m.StateForTest().nBucketKey = uint256();
            m.size();
            m.Select();
        },
        "CONSISTENCY CHECK FAILED");
}

// Serializes once for a plain round trip and once for a load under another AS map. The first must
// reproduce the cells exactly; the second must place the entries anew.
TEST_F(AddrManTest, DumpAndLoadKeepEveryCell)
{
    AddrMan m({}, true, 1);
    for (uint32_t n = 0; n < 600; ++n) {
        const CService s = Numbered(n * 131);
        m.Add({Record(s, uint32_t(START_TIME - 100 - n))}, V4(uint8_t(200 + n % 5), 1, 2, 3), 100);
        if (n % 4 == 0) m.Good(s, START_TIME);
    }
    // Makes sure the tried table is well filled; otherwise the comparison would say little about
    // it.
    ASSERT_GT(m.StateForTest().nTried, 50);
    const auto before = Cells(m);
    CDataStream ss(SER_STORAGE, PEERS_DAT_STREAM_VERSION);
    m.Serialize(ss);

    // Not deterministic, so the key has to come from the stream for the cells to match.
    AddrMan back({}, /*deterministic=*/false, 1);
    back.Unserialize(ss);
    EXPECT_EQ(back.StateForTest().nBucketKey, m.StateForTest().nBucketKey);
    EXPECT_EQ(back.StateForTest().nNew, m.StateForTest().nNew);
    EXPECT_EQ(back.StateForTest().nTried, m.StateForTest().nTried);
    EXPECT_EQ(back.size(), m.size());
    EXPECT_EQ(Cells(back), before);
    EXPECT_EQ(back.CheckNow(), 0);

    // Another AS map re-buckets every new entry by its own source.
    // One instruction: RETURN AS 32769 for every address.
    const std::vector<bool> asmap{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Reading used up the first stream, so the body is written out again.
    CDataStream again(SER_STORAGE, PEERS_DAT_STREAM_VERSION);
    m.Serialize(again);
    ASSERT_TRUE(SanityCheckASMap(asmap, 128));
    AddrMan other(asmap, false, 1);
    LogMark mark;
    other.Unserialize(again);
    EXPECT_TRUE(mark.Logged("Bucketing method was updated, re-bucketing addrman entries from disk")) << mark.Text();
    EXPECT_EQ(other.CheckNow(), 0);
    // One AS for all addresses puts them in a single group, so they crowd into fewer buckets and
    // some may be dropped. The test therefore asks for sound tables and not for the old count.
    EXPECT_GT(other.size(), 0u);
}

TEST_F(AddrManTest, EmptyBodyMatchesGolden)
{
    std::ifstream f(std::string(KORVANE_TEST_DATA_DIR) + "/primitives/peers_body_empty.hex");
    std::string golden;
    std::getline(f, golden);
    AddrMan m({}, /*deterministic=*/true, 1);
    CDataStream ss(SER_STORAGE, PEERS_DAT_STREAM_VERSION);
    m.Serialize(ss);
    EXPECT_EQ(ToHexString(std::span<const std::byte>(ss.data(), ss.size())), golden);
}

TEST_F(AddrManTest, IdentifiersBeyond31Bits)
{
    AddrMan m({}, true, 1);
    // 2^31 + 7 = 2147483655 does not fit a signed 32-bit integer, so an identifier cut to that
    // width anywhere would turn negative. It is set before the first Add so that all entries get
    // such numbers.
    m.StateForTest().nIdNext = (int64_t{1} << 31) + 7;
    std::vector<CService> added;
    for (uint32_t n = 0; added.size() < 40; ++n) {
        const CService s = Numbered(n * 313);
        if (m.Add({Record(s, uint32_t(START_TIME - 100))}, V4(250, 1, 2, 1))) added.push_back(s);
    }
    int64_t id = -1;
    m.StateForTest().FindEntry(added[0], &id);
    EXPECT_GT(id, int64_t{1} << 31);
    // Moves every third address, so that large identifiers sit in both tables when selection,
    // sampling and the dump are tried.
    for (size_t i = 0; i < added.size(); i += 3) m.Good(added[i], START_TIME);
    EXPECT_TRUE(m.LocateEntry(added[0])->fTried);
    EXPECT_NE(m.Select().first, CAddress());
    EXPECT_EQ(m.GetAddr(0, 0, std::nullopt).size(), added.size());
    EXPECT_EQ(m.CheckNow(), 0);
    CDataStream ss(SER_STORAGE, PEERS_DAT_STREAM_VERSION);
    m.Serialize(ss);
    AddrMan back({}, true, 1);
    back.Unserialize(ss);
    // The comparison goes by service, so it holds even if loading numbers the entries differently.
    EXPECT_EQ(Cells(back), Cells(m));
}

TEST_F(AddrManTest, CheckRunsAroundEachOperation)
{
    const auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    AddrMan m({}, true, 1);
    {
        LogMark mark;
        m.Select();
        // Two, because the check runs once before and once after the operation.
        EXPECT_EQ(count(mark.Text(), "CheckAddrman: new 0, tried 0, total 0 started"), 2u) << mark.Text();
        EXPECT_EQ(count(mark.Text(), "CheckAddrman: completed ("), 2u) << mark.Text();
    }
    {
        GetLogger().DisableCategory(BCLog::ADDRMAN);
        LogMark mark;
        m.Select();
        m.size();
        // With its category off the check leaves no text at all; the ratio is still 1, so this is
        // about logging and not about whether it runs.
        EXPECT_EQ(mark.Text(), "");
    }
    {   // Ratio 0: no check at all.
        AddrMan off({}, true, 0);
        GetLogger().EnableCategory(BCLog::ADDRMAN);
        LogMark mark;
        off.Select();
        EXPECT_FALSE(mark.Logged("CheckAddrman"));
    }
}

// Four threads add, mark, select, sample and serialize while a fifth resolves collisions. The
// result depends on timing, so the end state is judged by the consistency check and a rough size.
TEST_F(AddrManTest, ConcurrentCallers)
{
    AddrMan m({}, false, 50);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, since the loop variable changes while the
        // threads run.
        threads.emplace_back([&, t] {
            for (uint32_t i = 0; i < 300; ++i) {
                // The ranges do not overlap: i * 11 stays below 3300 while the threads start
                // 100000 apart.
                const CService s = Numbered(uint32_t(t) * 100000 + i * 11);
                m.Add({Record(s, uint32_t(START_TIME - 100))}, V4(uint8_t(200 + t), 1, 1, 1));
                if (i % 4 == 0) m.Good(s, START_TIME);
                m.MarkAttempt(s, true, START_TIME);
                m.Select();
                m.GetAddr(20, 10, std::nullopt);
                if (i % 50 == 0) {
                    CDataStream ss(SER_STORAGE, PEERS_DAT_STREAM_VERSION);
                    m.Serialize(ss);
                }
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 100; ++i) {
            m.ResolveCollisions();
            m.PickTriedCollision();
        }
    });
    for (auto& t : threads) t.join();
    // Taken after the joins, so it sees the final state with no call still running.
    EXPECT_EQ(m.CheckNow(), 0);
    // 1200 addresses are offered in all; many may lose their slot, so the bound is well below
    // that.
    EXPECT_GT(m.size(), 500u);
}
