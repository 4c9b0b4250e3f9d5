// "peers.dat" and "anchors.dat": the frame's known bytes, the start-up policy
// for missing, incompatible and corrupt files with their texts, the anchors'
// read-once rule, and writers that fail without leaving anything behind.
#include <addrdb.h>
#include <addrman.h>
#include <addrman_impl.h>
#include <hash.h>
#include <test/addrman/addrman_fixture.h>
#include <test/util/file_size_limit.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <thread>

using namespace addrman_test;

namespace {

// The network's message-start bytes as a string, so that they compare directly with the first four
// bytes of a file. They come from the selected chain, so the fixture's SetUp must have run before
// this is called.
std::string Magic()
{
    const auto& m = Params().MessageStart();
    return std::string(m.begin(), m.end());
}

// The 32 checksum bytes in the order they have in memory, which is the order the files store, not
// a hex text. The length is passed explicitly because a digest may hold zero bytes that would end
// a C string early.
std::string DoubleSha(const std::string& bytes)
{
    HashingWriter w(SER_GETHASH, 0);
    w.write(std::as_bytes(std::span{bytes.data(), bytes.size()}));
    const uint256 h = w.GetHash();
    return std::string(reinterpret_cast<const char*>(h.begin()), 32);
}

// Reads the first line of a data file without its newline. A missing file gives an empty string
// rather than an error, so the comparison in the caller is what fails.
std::string Golden(const std::string& name)
{
    std::ifstream f(std::string(KORVANE_TEST_DATA_DIR) + "/" + name);
    std::string line;
    std::getline(f, line);
    return line;
}

std::string Hex(const std::string& bytes) { return ToHexString(std::span{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}); }

std::string Quoted(const fs::path& p) { return QuotePath(p); }

/** The files in dir, by name. */
std::set<std::string> Listing(const fs::path& dir)
{
    // Subdirectories are listed too, but not what lies inside them. That is why callers that look
    // for leftover temporary files also have to accept a "wallets" entry.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

class AddrDbTest : public AddrManTest
{
protected:
    fs::path Peers() const { return m_net_dir / "peers.dat"; }

    // Loads with no AS map. An empty optional means success, and a filled one carries the text
    // that stops start-up; the tests expect out to stay null in that case.
    std::optional<bilingual_str> Load(std::unique_ptr<AddrMan>& out) { return LoadAddrman({}, m_args, out); }

    /** A valid peers.dat holding a few entries. */
    std::string SomePeersFile()
    {
        AddrMan m({}, false, 1);
        // The step of 77 spreads the thirty addresses over several /16 groups: n = 29 gives 2233,
        // which is group 8. An address can still lose its slot to an earlier one, so callers must
        // not count on exactly thirty entries.
        for (uint32_t n = 0; n < 30; ++n) m.Add({Record(Numbered(n * 77), uint32_t(START_TIME - 100))}, V4(250, 1, 2, 1));
        EXPECT_TRUE(DumpPeersFile(m_args, m));
        return ReadText(Peers());
    }
};

} // namespace

// Follows the missing-file path: the load succeeds, hands out an empty manager and writes a file
// at once, whose bytes are then checked field by field before it is loaded again.
TEST_F(AddrDbTest, MissingPeersFileIsCreatedEmpty)
{
    std::unique_ptr<AddrMan> am;
    LogMark mark;
    EXPECT_FALSE(Load(am).has_value());
    ASSERT_TRUE(am);
    EXPECT_EQ(am->size(), 0u);
    EXPECT_TRUE(mark.Logged("Creating peers.dat because the file was not found (" + Quoted(Peers()) + ")")) << mark.Text();

    const std::string bytes = ReadText(Peers());
    // 4 magic bytes, a body of 4174 and a checksum of 32. The body is 2 format bytes, a 32-byte
    // key, 12 bytes of counts, 4096 bytes of bucket data and a 32-byte AS map checksum, which
    // gives the offsets 38, 50 and 4178 used below.
    ASSERT_EQ(bytes.size(), 4210u);
    EXPECT_EQ(bytes.substr(0, 4), Magic());
    // The second byte is 0x24 = 36, which is 32 + 4: the lowest format a reader must know is
    // stored with 32 added.
    EXPECT_EQ(Hex(bytes.substr(4, 2)), "0424");
    EXPECT_EQ(Hex(bytes.substr(38, 12)), "000000000000000000040040");
    EXPECT_EQ(bytes.substr(50, 4096 + 32), std::string(4096 + 32, '\0'));
    // The checksum covers the magic as well as the body, so it is taken over all of the first 4178
    // bytes.
    EXPECT_EQ(bytes.substr(4178), DoubleSha(bytes.substr(0, 4178)));
    // With the test key in place of the random one, the body is the golden one.
    std::string body = bytes.substr(4, 4174);
    // Offset 2 skips the two format bytes, since body no longer has the magic in front. The
    // replacement is exactly 32 bytes long, so nothing behind the key moves.
    body.replace(2, 32, std::string("\x01") + std::string(31, '\0'));
    EXPECT_EQ(Hex(body), Golden("primitives/peers_body_empty.hex"));
    EXPECT_EQ(Listing(m_net_dir).count("peers.dat"), 1u);

    // And it loads.
    LogMark again;
    EXPECT_FALSE(Load(am).has_value());
    // This text tells a real read from a second creation, which would also end with an empty
    // manager.
    EXPECT_TRUE(again.Logged("Loaded 0 addresses from peers.dat")) << again.Text();
}

TEST_F(AddrDbTest, DumpAndLoadKeepPlacement)
{
    AddrMan m({}, false, 1);
    for (uint32_t n = 0; n < 300; ++n) {
        const CService s = Numbered(n * 101);
        m.Add({Record(s, uint32_t(START_TIME - 100))}, V4(uint8_t(200 + n % 7), 1, 2, 3), 60);
        // A fifth of the addresses go to the tried table, so the round trip covers both tables.
        // For an address that was refused by Add, Good finds nothing to move.
        if (n % 5 == 0) m.Good(s, START_TIME);
    }
    ASSERT_TRUE(DumpPeersFile(m_args, m));
    std::unique_ptr<AddrMan> back;
    ASSERT_FALSE(Load(back).has_value());
    EXPECT_EQ(back->size(), m.size());
    EXPECT_EQ(back->StateForTest().nBucketKey, m.StateForTest().nBucketKey);
    // The position holds table, reference count, bucket and slot, so equality means the same cell.
    // It can only match because the bucket key came back from the file. The loop walks the entries
    // of m alone; the size comparison above rules out extra ones in back.
    for (const auto& [id, e] : m.StateForTest().mapInfo) EXPECT_EQ(back->LocateEntry(e), m.LocateEntry(e)) << e.ToString();
}

// Damages one part of a good file at a time and checks three things: the exact message, that no
// manager is handed out, and that the damaged file is still there unchanged.
TEST_F(AddrDbTest, CorruptPeersFileStopsStartUp)
{
    const std::string good = SomePeersFile();
    const size_t body_end = good.size() - 32;
    std::string wrong_magic = good;
    // An exclusive-or always changes the byte, whatever its value was. The checksum no longer fits
    // either, yet the case expects the magic error, so the magic has to be compared first.
    wrong_magic[0] ^= 0x01;
    std::string bad_checksum = good;
    bad_checksum[good.size() - 1] ^= 0x80;
    std::string flipped_asmap_sum = good; // still parses (re-bucketed), but the checksum differs
    flipped_asmap_sum[body_end - 1] ^= 0x01;
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
    };
    const Case cases[] = {
        {"wrong magic", wrong_magic, "Invalid network magic number"},
        {"checksum byte", bad_checksum, "Checksum mismatch, data corrupted"},
        {"body byte", flipped_asmap_sum, "Checksum mismatch, data corrupted"},
        // Stream failures carry the library's suffix after the text.
        {"empty", "", "CAutoFile::read: end of file: iostream error"},
        {"magic only", good.substr(0, 4), "CAutoFile::read: end of file: iostream error"},
        {"checksum cut", good.substr(0, good.size() - 1), "CAutoFile::read: end of file: iostream error"},
    };
    for (const auto& c : cases) {
        WriteText(Peers(), c.bytes);
        // A new null pointer for each case, so that a manager left from an earlier one cannot hide
        // a failed load that still fills it.
        std::unique_ptr<AddrMan> am;
        const auto msg = Load(am);
        ASSERT_TRUE(msg.has_value()) << c.name;
        EXPECT_FALSE(am) << c.name;
        EXPECT_EQ(msg->untranslated,
                  tinyformat::format("Invalid or corrupt peers.dat (%s). If you believe this is a bug, please report it to %s. As a "
                                     "workaround, you can move the file (%s) out of the way (rename, move, or delete) to have a new one "
                                     "created on the next start.",
                                     c.error, "https://github.com/korvane/korvane/issues", Quoted(Peers())))
            << c.name;
        EXPECT_EQ(ReadText(Peers()), c.bytes) << c.name << ": a corrupt file is left for the user";
    }

    // Every truncation fails cleanly.
    for (size_t len = 0; len < good.size(); len += 7) {
        WriteText(Peers(), good.substr(0, len));
        std::unique_ptr<AddrMan> am;
        ASSERT_TRUE(Load(am).has_value()) << len;
    }
    // Bytes after the checksum are ignored.
    WriteText(Peers(), good);
    std::unique_ptr<AddrMan> am;
    ASSERT_FALSE(Load(am).has_value());
    const size_t count = am->size();
    // A loose bound, because some of the thirty addresses may have lost their slot. The exact
    // count is taken from this load and compared after the bytes are appended.
    EXPECT_GT(count, 20u);
    WriteText(Peers(), good + "trailing");
    EXPECT_FALSE(Load(am).has_value());
    EXPECT_EQ(am->size(), count);
}

// An incompatible file is handled differently from a corrupt one: it is moved to peers.dat.bak and
// start-up goes on with an empty database, unless the move fails.
TEST_F(AddrDbTest, NewerFormatIsBackedUp)
{
    std::string newer = SomePeersFile();
    newer[5] = 37; // compatibility byte: lowest readable format 5
    // The checksum is computed again over the changed bytes, so the compatibility byte is the one
    // thing wrong with the file and corruption cannot be the reason for the refusal.
    newer.replace(newer.size() - 32, 32, DoubleSha(newer.substr(0, newer.size() - 32)));

    // The reader's text names the product.
    CDataStream ss(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(newer.data()), newer.size()), SER_STORAGE, PEERS_DAT_STREAM_VERSION);
    AddrMan probe({}, false, 0);
    try {
        DeserializeDB(ss, probe);
        // Reached only when the read returns normally. An exception of another type is not caught
        // here and fails the test as well.
        ADD_FAILURE();
    } catch (const InvalidAddrManVersionError& e) {
        EXPECT_NE(std::string(e.what()).find("Unsupported format of addrman database: 4. It is compatible with formats >=5, but the maximum "
                                             "supported by this version of Korvane Raze is 4."),
                  std::string::npos)
            << e.what();
    }

    // A backup that cannot be made stops start-up.
    fs::create_directories(m_net_dir / "peers.dat.bak" / "full");
    // The backup name is now a directory with something in it, and a file cannot be renamed over
    // that. The load must then give up and leave the original in place.
    WriteText(Peers(), newer);
    std::unique_ptr<AddrMan> am;
    auto msg = Load(am);
    ASSERT_TRUE(msg.has_value());
    EXPECT_EQ(msg->untranslated, "Failed to rename invalid peers.dat file. Please move or delete it and try again.");
    EXPECT_FALSE(am);
    EXPECT_EQ(ReadText(Peers()), newer);
    // Clears the obstacle so that the very same peers.dat can be loaded again, this time with a
    // working backup.
    fs::remove_all(m_net_dir / "peers.dat.bak");

    LogMark mark;
    msg = Load(am);
    EXPECT_FALSE(msg.has_value());
    ASSERT_TRUE(am);
    EXPECT_EQ(am->size(), 0u);
    EXPECT_EQ(ReadText(m_net_dir / "peers.dat.bak"), newer);
    EXPECT_TRUE(mark.Logged("Creating new peers.dat because the file version was not compatible (" + Quoted(Peers()) +
                            "). Original backed up to peers.dat.bak"))
        << mark.Text();
    // 4210 bytes is the size of an empty database, as in MissingPeersFileIsCreatedEmpty.
    EXPECT_EQ(ReadText(Peers()).size(), 4210u);
}

// The ratio is held between 0 and 1000000. The first pass creates peers.dat and the later ones
// read it, so the setting has to reach the manager on both paths.
TEST_F(AddrDbTest, CheckRatioIsClamped)
{
    const std::pair<const char*, int32_t> cases[] = {{"-5", 0}, {"0", 0}, {"7", 7}, {"1000000", 1000000}, {"2000000", 1000000}};
    for (const auto& [text, ratio] : cases) {
        m_args.ForceSetArg("-checkaddrman", text);
        EXPECT_EQ(CheckAddrmanRatio(m_args), ratio) << text;
        std::unique_ptr<AddrMan> am;
        ASSERT_FALSE(Load(am).has_value());
        EXPECT_EQ(am->StateForTest().nCheckRatio, ratio) << text;
    }
}

TEST_F(AddrDbTest, AnchorsAreReadOnce)
{
    EXPECT_EQ(PEERS_DAT_STREAM_VERSION, 250207);
    // 537121119 is 2^29 + 250207, the peers.dat version with one more bit set.
    EXPECT_EQ(ANCHORS_DAT_STREAM_VERSION, 537121119);
    const fs::path path = m_net_dir / "anchors.dat";
    DumpAnchors(path, {});
    const std::string empty = ReadText(path);
    // 4 magic bytes, one byte for a count of zero and 32 bytes of checksum.
    ASSERT_EQ(empty.size(), 37u);
    EXPECT_EQ(empty.substr(0, 4), Magic());
    EXPECT_EQ(empty[4], '\0');
    EXPECT_EQ(empty.substr(5), DoubleSha(empty.substr(0, 5)));
    EXPECT_TRUE(ReadAnchors(path).empty());
    EXPECT_FALSE(fs::exists(path));

    const std::vector<CAddress> three{Record(V4S(1, 2, 3, 4), 1700000000, 1),
                                      Record(CService(CNetAddr(NETWORK_IPV6, ParseHexBytes("2a000000000000000000000000000001")), 8333), 5, 9),
                                      Record(V4S(5, 6, 7, 8, 18444), 7, 1033)};
    {
        LogMark mark;
        DumpAnchors(path, three);
        EXPECT_TRUE(mark.Logged("DumpAnchors: Flush 3 outbound block-relay-only peer addresses to anchors.dat started")) << mark.Text();
        EXPECT_TRUE(mark.Logged("DumpAnchors: Flush 3 outbound block-relay-only peer addresses to anchors.dat completed (")) << mark.Text();
    }
    // The four bytes after the magic and the count byte read as little-endian 0x20035b60, which is
    // 2^29 + 220000. The version written with an address is thus not the stream version checked
    // above.
    EXPECT_EQ(Hex(ReadText(path).substr(5, 4)), "605b0320");
    LogMark mark;
    EXPECT_EQ(ReadAnchors(path), three);
    EXPECT_TRUE(mark.Logged("Loaded 3 addresses from \"anchors.dat\"")) << mark.Text();
    // The file goes after a successful read too, so the same anchors are not handed out a second
    // time.
    EXPECT_FALSE(fs::exists(path));

    // Missing or corrupt: empty, silent, gone.
    LogMark silent;
    EXPECT_TRUE(ReadAnchors(path).empty());
    WriteText(path, "not an anchors file");
    EXPECT_TRUE(ReadAnchors(path).empty());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(silent.Logged("Loaded"));
}

TEST_F(AddrDbTest, FailedWritesLeaveNothingBehind)
{
    AddrMan m({}, false, 0);
    m.Add({Record(V4S(1, 2, 3, 4), uint32_t(START_TIME - 100))}, V4(250, 1, 2, 1));

    {   // Rename onto a non-empty directory.
        // This lets the temporary file be written in full and makes only the last step, the
        // rename, fail. The listing below then shows whether the temporary file was removed.
        fs::create_directories(Peers() / "inside");
        LogMark mark;
        EXPECT_FALSE(DumpPeersFile(m_args, m));
        EXPECT_TRUE(mark.Logged("ERROR: SerializeFileDB: Rename-into-place failed")) << mark.Text();
        for (const auto& n : Listing(m_net_dir)) EXPECT_TRUE(n == "peers.dat" || n == "wallets") << n;
        fs::remove_all(Peers());
    }
    {   // A directory where no file can be created.
        // A path that runs through a regular file cannot be opened by anyone, root included, so
        // this case needs no permission check.
        const fs::path not_a_dir = m_net_dir / "plain";
        WriteText(not_a_dir, "x");
        LogMark mark;
        EXPECT_FALSE(SerializeFileDB("peers", not_a_dir / "peers.dat", m, PEERS_DAT_STREAM_VERSION));
        EXPECT_TRUE(mark.Logged("ERROR: SerializeFileDB: Failed to open file")) << mark.Text();
        fs::remove(not_a_dir);
    }
    {   // A full disk in the middle of the write: the old file stays.
        ASSERT_TRUE(DumpPeersFile(m_args, m));
        const std::string old = ReadText(Peers());
        m.Add({Record(V4S(5, 6, 7, 8), uint32_t(START_TIME - 100))}, V4(250, 1, 2, 1));
        // Even an empty database takes 4210 bytes, so a limit of 1000 stops the write partway. The
        // entry added just before makes the new content differ from the old file.
        EXPECT_FALSE(testutil::RunWithFileSizeLimit(1000, [&] { return DumpPeersFile(m_args, m); }));
        EXPECT_EQ(ReadText(Peers()), old);
        const auto names = Listing(m_net_dir);
        for (const auto& n : names) EXPECT_TRUE(n == "peers.dat" || n == "wallets") << n;
    }
    if (geteuid() != 0) {
        // A read-only directory (root writes through it, so only as a user).
        fs::permissions(m_net_dir, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(DumpPeersFile(m_args, m));
        // Needed for the clean-up: TearDown restores the mode of m_dir alone, and files cannot be
        // deleted from a read-only directory by an ordinary user.
        fs::permissions(m_net_dir, fs::perms::owner_all);
    }
}

// Two threads dump different managers to the same path. Since the file is read only after both
// have been joined, a good checksum and one of the two sizes show that it came whole from a single
// writer.
TEST_F(AddrDbTest, OverlappingDumpsNeverMix)
{
    AddrMan a({}, false, 0), b({}, false, 0);
    for (uint32_t n = 0; n < 200; ++n) a.Add({Record(Numbered(n * 3), uint32_t(START_TIME - 100))}, V4(250, 1, 2, 1));
    for (uint32_t n = 0; n < 50; ++n) b.Add({Record(Numbered(n * 5 + 1), uint32_t(START_TIME - 100))}, V4(251, 1, 2, 1));
    for (int round = 0; round < 20; ++round) {
        std::thread t1([&] { for (int i = 0; i < 5; ++i) EXPECT_TRUE(DumpPeersFile(m_args, a)); });
        std::thread t2([&] { for (int i = 0; i < 5; ++i) EXPECT_TRUE(DumpPeersFile(m_args, b)); });
        t1.join();
        t2.join();
        std::unique_ptr<AddrMan> back;
        ASSERT_FALSE(Load(back).has_value()) << round;
        EXPECT_TRUE(back->size() == a.size() || back->size() == b.size());
    }
    for (const auto& n : Listing(m_net_dir)) EXPECT_TRUE(n == "peers.dat" || n == "wallets") << n;
}

TEST_F(AddrDbTest, TemporaryNamesAreNeverShared)
{
    // Every temporary name already taken by another writer: this writer
    // gives up rather than write into any of them. The other writers' files
    // are empty, so that the 65,536 of them take no data blocks of the disk
    // the other tests share; a byte written into one would show.
    for (unsigned v = 0; v < 65536; ++v) WriteText(m_net_dir / tinyformat::format("peers.%04x", v), "");
    AddrMan m({}, false, 0);
    LogMark mark;
    EXPECT_FALSE(DumpPeersFile(m_args, m));
    EXPECT_TRUE(mark.Logged("ERROR: SerializeFileDB: Failed to open file")) << mark.Text();
    EXPECT_FALSE(fs::exists(Peers()));
    size_t untouched = 0;
    // Directories are skipped and only empty files are counted, so a taken name that was deleted
    // or written into lowers the sum below 65,536.
    for (const auto& e : fs::directory_iterator(m_net_dir)) untouched += e.is_regular_file() && e.file_size() == 0 ? 1 : 0;
    EXPECT_EQ(untouched, 65536u);
}
