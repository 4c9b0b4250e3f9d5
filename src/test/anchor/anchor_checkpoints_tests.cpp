// Checkpoint commitments: recognising them in parent output scripts, the
// store with its duplicates and eviction, poscheckpoints.dat round trips and
// damaged files, raw and JSON scans of parent blocks against the stand-in
// daemon, and the parent watch counter.
#include <test/util/temp_dir.h>
#include <test/anchor/parent_daemon_fixture.h>

#include <anchor.h>
#include <anchor_checkpoints.h>
#include <chainparamsbase.h>
#include <common/args.h>
#include <logging.h>
#include <primitives/rudezu/block.h>
#include <streams.h>
#include <util/strencodings.h>

#include <test/util/process_state.h> // every test starts from the state at rest

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

namespace R = Sidechain::Rudezu;

// Sets three bytes and leaves the rest zero. The fixed last byte keeps the result from being null
// even for tag 0 and salt 0, so it can't be taken for an unset hash.
uint256 Hash(uint8_t tag, uint8_t salt = 0)
{
    uint256 h;
    h.begin()[0] = tag;
    h.begin()[1] = salt;
    h.begin()[31] = 0x5c;
    return h;
}

// Puts the 43 bytes of the commitment (7 of tag, 32 of hash, 4 of height) into one push right
// after OP_RETURN, the form that the scanner records.
CScript CommitmentScript(const uint256& block, uint32_t height)
{
    const auto c = MakeCheckpointCommitment(block, height);
    return CScript() << OP_RETURN << std::vector<unsigned char>(c.begin(), c.end());
}


class CheckpointTest : public ParentDaemonTest
{
protected:
    std::filesystem::path m_dir;

    void SetUp() override
    {
        ParentDaemonTest::SetUp();
        m_dir = testutil::MakeTempDir("korvane_checkpoints");
        g_args.ForceSetArg("-datadir", m_dir.string());
        g_args.ForceSetArg("-regtest", "1");
        // A data path cached by an earlier test would still point to that test's directory, so it
        // is dropped once the new arguments are set.
        g_args.ClearPathCache();
        Reset();
    }
    void TearDown() override
    {
        Reset();
        ParentDaemonTest::TearDown();
        // The cached path leads into the directory removed next.
        g_args.ClearPathCache();
        std::filesystem::remove_all(m_dir);
    }
    // Also used in the middle of tests, to show that a later state came from the file or from the
    // current case alone. It doesn't touch the finalized point; a test that sets that must put it
    // back.
    static void Reset()
    {
        {
            // The lock covers only this inner scope and is released before ReplaceParentWatchSets
            // is called.
            std::lock_guard lock(g_anchor_state_mutex);
            g_pos_checkpoints.clear();
            g_last_scanned_parent_tip.SetNull();
        }
        // ReplaceParentWatchSets takes its arguments by reference and empties them, so they have
        // to be named variables and can't be used again as they were.
        std::set<std::vector<unsigned char>> scripts;
        std::set<R::COutPoint> outpoints;
        ReplaceParentWatchSets(scripts, outpoints);
        // A hash mismatch turns raw mode off for the whole process; without this line, later raw
        // scans would return false without asking the daemon.
        g_parent_raw_blocks = true;
    }
    // The "regtest" part follows from the -regtest argument set in SetUp.
    std::filesystem::path File() const { return m_dir / "regtest" / "poscheckpoints.dat"; }

    /** A parent block whose first transaction spends `spent` and pays the
     *  given scripts, with a valid header hash over the block. */
    static R::SharedTransaction Tx(const R::COutPoint& spent, const std::vector<CScript>& scripts)
    {
        R::CMutableTransaction mtx;
        mtx.nVersion = 2;
        mtx.vin.emplace_back(spent);
        for (const auto& s : scripts) mtx.vout.emplace_back(1000, s);
        return std::make_shared<const R::CTransaction>(mtx);
    }
    // Serializes the block in network form and returns it as hex, the way the daemon answers a raw
    // getblock.
    static std::string BlockHex(const CParentBlock& block)
    {
        CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
        ss << block;
        return ToHexString(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(ss.data()), ss.size()));
    }
};

TEST(CheckpointCommitment, BytesAndRecognition)
{
    const uint256 block = Hash(1);
    const auto c = MakeCheckpointCommitment(block, 0x01020304);
    // Pins the layout: tag, block hash in internal byte order, then the height with its low byte
    // first, so 0x01020304 ends as 04030201.
    EXPECT_EQ(ToHexString(c), ToHexString(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("VIRAREZ"), 7)) + ToHexString(std::span<const unsigned char>(block.begin(), 32)) + "04030201");
    uint256 got;
    uint32_t height = 0;
    EXPECT_TRUE(ParseCheckpointCommitment(c, got, height));
    EXPECT_EQ(got, block);
    EXPECT_EQ(height, 0x01020304u);
    // The length must match exactly: one extra zero byte, 44 in place of 43, is refused although
    // the first 43 are valid.
    std::vector<unsigned char> longer(c.begin(), c.end());
    longer.push_back(0);
    EXPECT_FALSE(ParseCheckpointCommitment(longer, got, height));
    std::vector<unsigned char> retagged(c.begin(), c.end());
    retagged[0] = 'W';
    EXPECT_FALSE(ParseCheckpointCommitment(retagged, got, height));
}

TEST_F(CheckpointTest, OnlyTheFirstPushAfterOpReturnCounts)
{
    const auto c = MakeCheckpointCommitment(Hash(1), 7);
    const std::vector<unsigned char> data(c.begin(), c.end());
    // Built by hand, because the << operator would pick the short direct push for 43 bytes. 0x4c
    // is OP_PUSHDATA1, followed by its one-byte length.
    std::vector<unsigned char> pushdata1 = {OP_RETURN, 0x4c, 43};
    pushdata1.reserve(pushdata1.size() + data.size());
    pushdata1.insert(pushdata1.end(), data.begin(), data.end());
    // Pushes after the commitment are ignored, while a push before it hides it. The last script
    // announces 0xffffffff bytes through OP_PUSHDATA4 (0x4e) with none behind it, so the parser
    // must stop at the end of the script.
    const struct {
        CScript script;
        bool recorded;
    } cases[] = {
        {CScript() << OP_RETURN << data, true},
        {CScript(std::span<const unsigned char>(pushdata1)), true},
        {CScript() << OP_RETURN << data << OP_1 << std::vector<unsigned char>(5, 1), true},
        {CScript() << OP_RETURN << std::vector<unsigned char>{1} << data, false},
        {CScript() << OP_1 << data, false},
        {CScript() << OP_RETURN, false},
        {CScript(std::span<const unsigned char>(std::vector<unsigned char>{OP_RETURN, 0x4e, 0xff, 0xff, 0xff, 0xff})), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The recorded cases share one key, so a record left from an earlier case would also make
        // the later refusals count 1.
        Reset();
        RecordCheckpointIfPresent(cases[i].script, 100, Hash(9));
        EXPECT_EQ(GetCheckpointCommitments().size(), cases[i].recorded ? 1u : 0u) << i;
    }
}

TEST_F(CheckpointTest, DuplicatesAndEviction)
{
    const CScript script = CommitmentScript(Hash(1), 50);
    RecordCheckpointIfPresent(script, 100, Hash(9));
    // Same parent block, height and committed hash, therefore the same key and no second record.
    RecordCheckpointIfPresent(script, 100, Hash(9));
    EXPECT_EQ(GetCheckpointCommitments().size(), 1u);
    // The same commitment in another parent block has a different key and is kept beside the
    // first.
    RecordCheckpointIfPresent(script, 101, Hash(10));
    const auto records = GetCheckpointCommitments();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(GetLogger().BufferedLines().back().find("PoS: observed checkpoint for block " + Hash(1).GetHex() + " (height 50) committed in parent block " + Hash(10).GetHex() + " (height 101)"),
              std::string::npos);
    // Recording alone writes nothing; a scanned block that added some saves once.
    EXPECT_FALSE(std::filesystem::exists(File()));
    ScanParentBlockTransactions({Tx(R::COutPoint(Hash(3), 0), {CommitmentScript(Hash(6), 7), CommitmentScript(Hash(7), 8)})}, 102, Hash(11));
    ASSERT_TRUE(std::filesystem::exists(File()));
    // A 44-byte header and 72 bytes per record: two from the direct calls and two from the scan
    // give 332 bytes.
    EXPECT_EQ(std::filesystem::file_size(File()), 44u + 72u * 4);
    // Removed so that a save by the next scan would be visible as a new file.
    std::filesystem::remove(File());
    ScanParentBlockTransactions({Tx(R::COutPoint(Hash(3), 0), {CommitmentScript(Hash(6), 7)})}, 102, Hash(11)); // nothing new
    EXPECT_FALSE(std::filesystem::exists(File()));

    {
        std::lock_guard lock(g_anchor_state_mutex);
        g_pos_checkpoints.clear();
        // Fills the store to its limit directly, without the eviction in
        // RecordCheckpointIfPresent. Parent heights run from 1000 to 1499, and the same number of
        // records share each of them.
        for (uint32_t i = 0; i < POS_CHECKPOINTS_MAX; ++i) {
            PosCheckpointRecord r{Hash(2, uint8_t(i)), i, int32_t(1000 + i % 500), Hash(3, uint8_t(i >> 8))};
            // The salt holds only the low 8 bits of i; these two bytes carry the higher ones, so
            // the committed hashes stay distinct.
            r.committed_hash.begin()[2] = uint8_t(i >> 16);
            r.committed_hash.begin()[3] = uint8_t(i >> 8);
            g_pos_checkpoints.emplace(PosCheckpointKey{r.parent_hash, r.committed_height, r.committed_hash}, r);
        }
    }
    // The commitment behind the finalized point sits at the lowest parent
    // height of all: eviction passes it over.
    const PosCheckpointRecord guarded{Hash(8), 77, 10, Hash(9)};
    {
        std::lock_guard lock(g_anchor_state_mutex);
        // Makes room, so that adding the guarded record leaves the store exactly full. The final
        // count relies on the erased record being one at parent height 1000, as the record for i =
        // 0 is.
        g_pos_checkpoints.erase(g_pos_checkpoints.begin());
        g_pos_checkpoints.emplace(PosCheckpointKey{guarded.parent_hash, guarded.committed_height, guarded.committed_hash}, guarded);
        // Height and hash must both match the guarded record for it to count as the finalized one.
        g_checkpoint_finalized_height = 77;
        g_checkpoint_finalized_hash = Hash(8);
    }
    // One record more than the limit, at a high parent height, which forces a single eviction.
    RecordCheckpointIfPresent(CommitmentScript(Hash(4), 1), 5000, Hash(5));
    {
        // Reset leaves these two values alone, so the test clears them itself.
        std::lock_guard lock(g_anchor_state_mutex);
        g_checkpoint_finalized_height = -1;
        g_checkpoint_finalized_hash.SetNull();
    }
    const auto after = GetCheckpointCommitments();
    EXPECT_NE(std::find(after.begin(), after.end(), guarded), after.end());
    EXPECT_EQ(after.size(), POS_CHECKPOINTS_MAX);
    int32_t lowest = INT32_MAX;
    // The guarded record, at height 10, is left out, or it would always be the minimum.
    for (const auto& r : after) if (!(r == guarded)) lowest = std::min(lowest, r.parent_height);
    EXPECT_EQ(lowest, 1000); // one of the records at 1000 went
    // Height 1000 began with POS_CHECKPOINTS_MAX / 500 records. The erase above took one and the
    // eviction another, hence the 2 subtracted below.
    size_t at_lowest = 0;
    for (const auto& r : after) at_lowest += r.parent_height == 1000;
    EXPECT_EQ(at_lowest, POS_CHECKPOINTS_MAX / 500 - 2); // one made room for the guarded record
}

TEST_F(CheckpointTest, FileRoundTripAndDamagedFiles)
{
    RecordCheckpointIfPresent(CommitmentScript(Hash(1), 50), 100, Hash(9));
    RecordCheckpointIfPresent(CommitmentScript(Hash(2), 51), 101, Hash(8));
    {
        std::lock_guard lock(g_anchor_state_mutex);
        g_last_scanned_parent_tip = Hash(7);
    }
    SavePosCheckpointState();
    const auto saved = GetCheckpointCommitments();

    // Clears memory first, so that what is compared next can only come from the file.
    Reset();
    LoadPosCheckpointState();
    EXPECT_EQ(GetCheckpointCommitments(), saved);
    EXPECT_EQ(g_last_scanned_parent_tip, Hash(7));
    EXPECT_NE(GetLogger().BufferedLines().back().find("PoS: loaded 2 parent-chain checkpoint commitments from "), std::string::npos);

    std::string bytes;
    {
        std::ifstream in(File(), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_EQ(bytes.size(), 44u + 144u);
    {
        // The round trip alone would still pass if writer and reader changed together. The stored
        // bytes fix the format itself, so that existing files stay readable.
        std::ifstream golden(std::string(KORVANE_TEST_DATA_DIR) + "/anchor/poscheckpoints_two_records.hex");
        std::string hex;
        golden >> hex;
        EXPECT_EQ(ToHexString(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())), hex);
    }
    // A save that cannot write its temporary file keeps the old file.
    std::filesystem::create_directories(File().string() + ".new");
    // A directory now occupies the temporary file's name, so it can't be opened for writing. This
    // third record exists in memory only, and the file must keep its two records, 188 bytes.
    RecordCheckpointIfPresent(CommitmentScript(Hash(3), 52), 102, Hash(7));
    SavePosCheckpointState();
    EXPECT_NE(GetLogger().BufferedLines().back().find("WARNING: could not save the PoS checkpoints to "), std::string::npos);
    EXPECT_EQ(std::filesystem::file_size(File()), 44u + 144u);
    std::filesystem::remove(File().string() + ".new");
    const auto write = [&](const std::string& content) { std::ofstream(File(), std::ios::binary | std::ios::trunc) << content; };

    std::string v2 = bytes;
    // The file starts with the version, low byte first, so this turns it into version 2.
    v2[0] = 2;
    // The second case stops 30 bytes into the second record, after a complete first one; the third
    // stops inside the header. Loading is all or nothing, so the complete record must not be kept
    // either.
    const std::string cases[] = {v2, bytes.substr(0, 44 + 72 + 30), bytes.substr(0, 20)};
    for (const auto& damaged : cases) {
        Reset();
        write(damaged);
        LoadPosCheckpointState();
        EXPECT_TRUE(GetCheckpointCommitments().empty());
        EXPECT_TRUE(g_last_scanned_parent_tip.IsNull());
        EXPECT_NE(GetLogger().BufferedLines().back().find("WARNING: ignoring unreadable "), std::string::npos);
    }

    // A count of 0 sets the tip and loads nothing; a huge count with no
    // records behind it fails cleanly.
    std::string empty = bytes.substr(0, 44);
    // The count takes the last 8 bytes of the header, after a 4-byte version and the 32-byte tip.
    std::fill(empty.begin() + 36, empty.end(), '\0');
    Reset();
    write(empty);
    LoadPosCheckpointState();
    EXPECT_EQ(g_last_scanned_parent_tip, Hash(7));
    EXPECT_NE(GetLogger().BufferedLines().back().find("PoS: loaded 0 parent-chain checkpoint commitments"), std::string::npos);
    std::string huge = empty;
    // The count is now the largest 64-bit value, so the loader can't reserve memory by it before
    // reading records.
    std::fill(huge.begin() + 36, huge.end(), '\xff');
    Reset();
    write(huge);
    LoadPosCheckpointState();
    // The tip in the header was intact, yet it stays null: it is taken over only after the whole
    // file has been read.
    EXPECT_TRUE(g_last_scanned_parent_tip.IsNull());

    // Random files never crash the loader.
    std::mt19937 rng(3);
    for (int i = 0; i < 300; ++i) {
        // Cuts the file to between 0 and 188 bytes; then about one byte in eight is replaced.
        std::string noise = bytes.substr(0, rng() % (bytes.size() + 1));
        for (size_t k = 0; k < noise.size(); ++k) if (rng() % 8 == 0) noise[k] = char(rng());
        Reset();
        write(noise);
        // There is nothing to assert: the loader passes by returning, whether it accepted the
        // bytes or not.
        LoadPosCheckpointState();
    }
}

TEST_F(CheckpointTest, RawScanRecordsAndCountsSpentWatchedOutpoints)
{
    const R::COutPoint watched(Hash(0x42), 1);
    std::set<std::vector<unsigned char>> scripts;
    std::set<R::COutPoint> outpoints{watched};
    // The watched outpoint has to be registered before the scan, which compares the inputs of the
    // block with this set.
    ReplaceParentWatchSets(scripts, outpoints);
    EXPECT_TRUE(outpoints.empty());

    CParentBlock block;
    block.header.nVersion = 4;
    block.header.hashPrevBlock = Hash(0x11);
    block.header.nBits = 0x207fffff;
    block.vtx.push_back(Tx(watched, {CommitmentScript(Hash(1), 5), CommitmentScript(Hash(1), 5)}));
    // The scan checks the hash of the decoded block against the one asked for, so the true header
    // hash is needed here.
    const uint256 hash = block.header.GetHash();
    const std::string hex = BlockHex(block);
    daemon.SetMethod("getblock", [&](const UniValue&) { return UniValue(hex); });

    const uint64_t touches = GetParentWatchTouches();
    uint256 previous;
    EXPECT_TRUE(ScanBlockViaRaw(hash, 300, previous));
    EXPECT_EQ(previous, Hash(0x11));
    // The block has one input that spends the watched outpoint, so the counter rises by exactly
    // one.
    EXPECT_EQ(GetParentWatchTouches(), touches + 1);
    ASSERT_EQ(GetCheckpointCommitments().size(), 1u); // two outputs, one entry
    EXPECT_EQ(GetCheckpointCommitments()[0].parent_height, 300);

    // An error reply or non-hex text: false, raw mode stays.
    daemon.SetMethod("getblock", [](const UniValue&) -> UniValue { throw UniValue("no"); });
    EXPECT_FALSE(ScanBlockViaRaw(hash, 300, previous));
    // Three digits can't form whole bytes, so this fails at the hex step, before a block is
    // decoded.
    daemon.SetMethod("getblock", [](const UniValue&) { return UniValue("abc"); });
    EXPECT_FALSE(ScanBlockViaRaw(hash, 300, previous));
    EXPECT_TRUE(g_parent_raw_blocks);

    // A block that hashes to something else switches to JSON for good, once.
    daemon.SetMethod("getblock", [&](const UniValue&) { return UniValue(hex); });
    // The reply is a valid block, but not the one asked for. Unlike the failures above, this says
    // that the daemon serializes blocks in another way, so asking again would not help.
    EXPECT_FALSE(ScanBlockViaRaw(Hash(0x99), 300, previous));
    EXPECT_FALSE(g_parent_raw_blocks);
    EXPECT_NE(GetLogger().BufferedLines().back().find("The parent daemon does not serve Rudezu-serialized blocks (hash mismatch"), std::string::npos);
    const size_t calls = daemon.Requests().size();
    EXPECT_FALSE(ScanBlockViaRaw(hash, 300, previous));
    // With raw mode off the call returns before it contacts the daemon, even for the correct hash.
    EXPECT_EQ(daemon.Requests().size(), calls);
}

TEST_F(CheckpointTest, RandomRawBlocksFailCleanly)
{
    std::mt19937 rng(11);
    CParentBlock block;
    block.vtx.push_back(Tx(R::COutPoint(Hash(1), 0), {CommitmentScript(Hash(2), 3)}));
    const std::string good = BlockHex(block);
    for (int i = 0; i < 200; ++i) {
        // Cuts at an even number of digits, so the text remains valid hex and the damage reaches
        // the block decoder.
        std::string hex = good.substr(0, 2 * (rng() % (good.size() / 2 + 1)));
        for (size_t k = 0; k < hex.size(); ++k) if (rng() % 16 == 0) hex[k] = "0123456789abcdef"[rng() % 16];
        // Captures the text by copy, because `hex` lives only for this round.
        daemon.SetMethod("getblock", [hex](const UniValue&) { return UniValue(hex); });
        // A block that still decodes has the wrong hash and turns raw mode off. Without setting it
        // again, the remaining rounds would return early and test nothing.
        g_parent_raw_blocks = true;
        uint256 previous;
        (void)ScanBlockViaRaw(Hash(5), 1, previous);
    }
}

TEST_F(CheckpointTest, JsonScanReadsOutputsOnly)
{
    const R::COutPoint watched(Hash(0x42), 1);
    std::set<std::vector<unsigned char>> scripts;
    std::set<R::COutPoint> outpoints{watched};
    ReplaceParentWatchSets(scripts, outpoints);
    const CScript commitment = CommitmentScript(Hash(1), 5);
    const std::string script_hex = ToHexString(std::span<const unsigned char>(commitment.data(), commitment.size()));
    UniValue block;
    // The input spends the watched outpoint. Of the three outputs, the second has no script hex
    // and the third no scriptPubKey at all; both must be skipped without failing the scan.
    ASSERT_TRUE(block.read(R"({"previousblockhash":")" + Hash(0x11).GetHex() + R"(","tx":[{"vin":[{"txid":")" + Hash(0x42).GetHex() +
                           R"(","vout":1}],"vout":[{"scriptPubKey":{"hex":")" + script_hex + R"("}},{"scriptPubKey":{}},{"x":1}]}]})"));
    daemon.SetMethod("getblock", [&](const UniValue&) { return block; });
    const uint64_t touches = GetParentWatchTouches();
    uint256 previous;
    EXPECT_TRUE(ScanBlockViaJson(Hash(0x12), 301, previous));
    EXPECT_EQ(previous, Hash(0x11));
    EXPECT_EQ(GetCheckpointCommitments().size(), 1u);
    // The counter stays put although a watched outpoint is spent: the JSON scan doesn't look at
    // inputs.
    EXPECT_EQ(GetParentWatchTouches(), touches);

    UniValue broken;
    // Valid JSON of the wrong shape: "vout" is a number where a list is needed.
    ASSERT_TRUE(broken.read(R"({"tx":[{"vout":5}]})"));
    daemon.SetMethod("getblock", [&](const UniValue&) { return broken; });
    EXPECT_FALSE(ScanBlockViaJson(Hash(0x12), 301, previous));
    // `previous` still held Hash(0x11) from the scan above, so a failed scan must clear it and not
    // leave an old hash for the caller to follow.
    EXPECT_TRUE(previous.IsNull());
    EXPECT_NE(GetLogger().BufferedLines().back().find("WARNING: checkpoint scan of parent block " + Hash(0x12).GetHex() + " failed: "), std::string::npos);
}

} // namespace
