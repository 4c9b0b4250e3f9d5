// Block import on real storage: a reindex from the node's own block files
// (as written, and rewritten with the blocks out of order) rebuilds the tip
// and the coin set of the generator's model; a -loadblock file with the
// blocks shuffled and garbage between them connects every block; damaged
// files stop or skip exactly the damaged record; random bytes end cleanly.
#include <test/primitives/robustness.h>
#include <test/util/chain/generated_chain.h>
#include <test/validation/activation_fixture.h>
#include <test/validation/log_mark.h>

#include <logging.h>
#include <serialize.h>
#include <shutdown.h>
#include <streams.h>
#include <tinyformat.h>
#include <validation_import.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<unsigned char> Record(const CBlock& block)
{
    CDataStream body(SER_STORAGE, DISK_CLIENT_VERSION);
    body << block;
    std::vector<unsigned char> out(Params().MessageStart().begin(), Params().MessageStart().end());
    const uint32_t size = uint32_t(body.size());
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(size >> (8 * i)));
    out.insert(out.end(), reinterpret_cast<const unsigned char*>(body.data()),
               reinterpret_cast<const unsigned char*>(body.data()) + body.size());
    return out;
}

void WriteFile(const fs::path& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

/** A fixed shuffle (xorshift) of 1..n. */
std::vector<int> Shuffled(int n, uint64_t seed)
{
    std::vector<int> order;
    for (int h = 1; h <= n; ++h) order.push_back(h);
    robustness::Rng rng(seed);
    for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[size_t(rng.Below(i))]);
    return order;
}

class ImportTest : public ActivationFixture
{
protected:
    /** Runs the import thread body on a real "loadblk" thread. */
    void RunImport(std::vector<fs::path> files)
    {
        std::thread loadblk([&] { ThreadImport(*m_chainman, files, g_args); });
        loadblk.join();
        SyncWithValidationInterfaceQueue();
        EXPECT_FALSE(fImporting.load());
    }

    /** Reopens the node as start-up does under -reindex: index and coins
     *  wiped, the reindexing marker set, no tip. */
    void ReopenForReindex()
    {
        m_chainstate->ForceFlushStateToDisk();
        SyncWithValidationInterfaceQueue();
        Close();
        m_chainman = std::make_unique<ChainstateManager>(BlocksDir());
        ChainLock lock(g_chain_lock);
        m_chainstate = &m_chainman->InitializeChainstate(nullptr);
        UnloadBlockIndex(nullptr, *m_chainman);
        m_chainman->m_blockman.fReindex = true;
        m_chainman->m_blockman.m_block_tree_db =
            std::make_unique<CBlockTreeDatabase>(DBOptions{.path = BlocksDir() / "index", .wipe_data = true});
        m_chainman->m_blockman.m_block_tree_db->SetReindexFlag(true);
        ASSERT_TRUE(m_chainman->LoadBlockIndex());
        m_chainstate->OpenCoinsDB(1 << 20, false, true);
        m_chainstate->InitCoinsCache(8 << 20);
    }

    bool ReindexMarkerSet()
    {
        bool set = false;
        m_chainman->m_blockman.m_block_tree_db->IsReindexFlagSet(set);
        return set;
    }

    /** Feeds bytes to the reader as a -loadblock file would. */
    void LoadBytes(const std::vector<unsigned char>& bytes)
    {
        const fs::path path = m_dir / "external.dat";
        WriteFile(path, bytes);
        FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        m_chainstate->LoadExternalBlockFile(file);
    }
};

} // namespace

TEST_F(ImportTest, ReindexRebuildsTipAndCoins)
{
    const GeneratedChain& gen = SharedGeneratedChain();
    const int height = gen.options.height;
    StoreAll(gen.blocks, 1, gen.blocks.size());
    StoreAll(gen.side_branch, 0, gen.side_branch.size());
    Activate();
    ASSERT_EQ(TipHeight(), height);
    const uint256 tip = TipHash();

    enum class Files { OWN, SHUFFLED_IN_TWO, NONE };
    struct Case {
        const char* name;
        Files files;
    };
    const Case cases[] = {
        {"own files", Files::OWN},
        // Genesis first, the rest out of order over two files: children of
        // blocks in the second file wait across the file boundary.
        {"shuffled over two files", Files::SHUFFLED_IN_TWO},
        {"no block files", Files::NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReopenForReindex();
        if (c.files != Files::OWN) {
            for (const auto& entry : fs::directory_iterator(BlocksDir())) {
                const std::string name = PathToUtf8String(entry.path().filename());
                if (name.rfind("blk", 0) == 0 || name.rfind("rev", 0) == 0) fs::remove(entry.path());
            }
        }
        if (c.files == Files::SHUFFLED_IN_TWO) {
            std::vector<unsigned char> first = Record(gen.blocks[0]), second;
            const std::vector<int> order = Shuffled(height, 7);
            for (size_t i = 0; i < order.size(); ++i) {
                const auto r = Record(gen.blocks[size_t(order[i])]);
                auto& to = i < order.size() / 2 ? first : second;
                to.insert(to.end(), r.begin(), r.end());
            }
            WriteFile(BlocksDir() / "blk00000.dat", first);
            WriteFile(BlocksDir() / "blk00001.dat", second);
        }

        // A shutdown request first: the reindex stops with its marker kept.
        StartShutdown();
        LogMark mark;
        RunImport({});
        EXPECT_TRUE(mark.Logged("Shutdown requested. Exit ThreadImport") || c.files == Files::NONE);
        EXPECT_EQ(m_chainman->m_blockman.fReindex.load(), c.files != Files::NONE);
        EXPECT_EQ(ReindexMarkerSet(), c.files != Files::NONE);
        AbortShutdown();
        if (c.files == Files::NONE) {
            // Nothing to read: the reindex finished at once and wrote the genesis block.
            EXPECT_TRUE(mark.Logged("Reindexing finished"));
            EXPECT_TRUE(fs::exists(BlocksDir() / "blk00000.dat"));
            ChainLock lock(g_chain_lock);
            EXPECT_NE(m_chainman->m_blockman.LookupBlockIndex(Params().GenesisBlock().GetHash()), nullptr);
            continue;
        }

        mark = LogMark();
        RunImport({});
        EXPECT_TRUE(mark.Logged("Reindexing block file blk00000.dat..."));
        EXPECT_EQ(mark.Logged("Reindexing block file blk00001.dat..."), c.files == Files::SHUFFLED_IN_TWO);
        EXPECT_FALSE(mark.Logged("Reindexing block file blk00002.dat..."));
        EXPECT_TRUE(mark.Logged("Reindexing finished"));
        EXPECT_FALSE(m_chainman->m_blockman.fReindex);
        EXPECT_FALSE(ReindexMarkerSet());
        // With the marker gone, a kill from here on must find the rebuilt
        // index on disk: nothing would look for its blocks again.
        EXPECT_TRUE(m_chainman->m_blockman.m_block_tree_db->Database().Exists(std::make_pair(uint8_t{'b'}, tip)));
        EXPECT_EQ(TipHash(), tip);
        EXPECT_TRUE(CoinsAre(gen.CoinsAt(height)));
        ChainLock lock(g_chain_lock);
        EXPECT_TRUE(m_chainman->m_external_awaiting_parent.empty());
    }
}

TEST_F(ImportTest, ShuffledLoadblockFileConnectsEveryBlock)
{
    const GeneratedChain& gen = SharedGeneratedChain();
    const int height = gen.options.height;
    std::vector<unsigned char> bytes;
    robustness::Rng rng(11);
    for (int h : Shuffled(height, 3)) {
        // Garbage between records, some of it a false message start.
        for (size_t i = rng.Below(20); i > 0; --i) bytes.push_back(uint8_t(rng.Next()));
        if (rng.Below(3) == 0) bytes.push_back(Params().MessageStart()[0]);
        const auto r = Record(gen.blocks[size_t(h)]);
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
    const fs::path file = m_dir / "shuffled.dat";
    WriteFile(file, bytes);

    g_args.ForceSetArg("-stopafterblockimport", "1");
    const LogMark mark;
    RunImport({m_dir / "missing.dat", file});
    EXPECT_TRUE(mark.Logged("Warning: Could not open blocks file"));
    EXPECT_TRUE(mark.Logged("Importing blocks file"));
    EXPECT_TRUE(mark.Logged(tinyformat::format("Loaded %i blocks from external file", height)));
    EXPECT_TRUE(mark.Logged("Stopping after block import"));
    EXPECT_TRUE(ShutdownRequested());
    AbortShutdown();

    EXPECT_EQ(TipHeight(), height);
    EXPECT_EQ(TipHash(), gen.blocks.back().GetHash());
    EXPECT_TRUE(CoinsAre(gen.CoinsAt(height)));
    ChainLock lock(g_chain_lock);
    EXPECT_TRUE(m_chainman->m_external_blocks_awaiting_parent.empty());
    EXPECT_EQ(m_chainman->m_external_awaiting_bytes, 0u);
}

namespace {

constexpr int DAMAGE_N = 8; //!< records in the file
constexpr int DAMAGE_K = 4; //!< the damaged record

void SetSize(std::vector<unsigned char>& r, uint32_t size)
{
    for (int i = 0; i < 4; ++i) r[size_t(4 + i)] = uint8_t(size >> (8 * i));
}

struct DamageCase {
    const char* name;
    void (*damage)(std::vector<unsigned char>&, size_t header_size); //!< applied to record K
    bool cut_after_k;                            //!< the file ends inside record K
    int tip;                                     //!< the tip after loading the file
    const char* log;                             //!< a line the damage must log, if any
};

const DamageCase DAMAGE_CASES[] = {
    {"WrongMagic", [](auto& r, size_t) { r[1] ^= 0x55; }, false, DAMAGE_K - 1, nullptr},
    {"SizeBelowAHeader", [](auto& r, size_t) { SetSize(r, 79); }, false, DAMAGE_K - 1, nullptr},
    {"SizeAboveTheLargestBlock", [](auto& r, size_t) { SetSize(r, 4'000'001); }, false, DAMAGE_K - 1, nullptr},
    {"SizeOf4GiB", [](auto& r, size_t) { SetSize(r, 0xffffffff); }, false, DAMAGE_K - 1, nullptr},
    {"SizeShorterThanTheBody", [](auto& r, size_t) { SetSize(r, uint32_t(r.size() - 8 - 20)); }, false, DAMAGE_K - 1,
     "Deserialize or I/O error"},
    {"TruncatedBody", [](auto& r, size_t) { r.resize(r.size() / 2); }, true, DAMAGE_K - 1, "Loaded 3 blocks from external file"},
    {"ChangedTransactionByte", [](auto& r, size_t header) { r[8 + header + 8] ^= 0x01; }, false, DAMAGE_K - 1, nullptr},
    {"GarbageBeforeTheRecord", [](auto& r, size_t) { r.insert(r.begin(), {0x00, 0xfa, 0x12, 0x34, 0xff}); }, false, DAMAGE_N, nullptr},
};

class DamagedFileTest : public ImportTest, public ::testing::WithParamInterface<DamageCase>
{
};

} // namespace

TEST_P(DamagedFileTest, OnlyTheDamagedRecordIsLost)
{
    const DamageCase& c = GetParam();
    const GeneratedChain& gen = SharedGeneratedChain();
    std::vector<std::vector<unsigned char>> records;
    for (int h = 1; h <= DAMAGE_N; ++h) records.push_back(Record(gen.blocks[size_t(h)]));

    std::vector<unsigned char> bytes;
    for (int h = 1; h <= DAMAGE_N; ++h) {
        std::vector<unsigned char> r = records[size_t(h - 1)];
        if (h == DAMAGE_K) {
            CDataStream header(SER_STORAGE, DISK_CLIENT_VERSION);
            header << CBlockHeader(gen.blocks[size_t(h)]);
            c.damage(r, header.size());
        }
        bytes.insert(bytes.end(), r.begin(), r.end());
        if (h == DAMAGE_K && c.cut_after_k) break;
    }
    const LogMark mark;
    LoadBytes(bytes);
    Activate();
    EXPECT_EQ(TipHeight(), c.tip);
    EXPECT_TRUE(mark.Logged("Loaded "));
    if (c.log) {
        EXPECT_TRUE(mark.Logged(c.log));
    }

    // The blocks after the damaged one waited; the good file completes the chain.
    std::vector<unsigned char> good;
    for (const auto& r : records) good.insert(good.end(), r.begin(), r.end());
    LoadBytes(good);
    Activate();
    EXPECT_EQ(TipHeight(), DAMAGE_N);
    EXPECT_TRUE(CoinsAre(gen.CoinsAt(DAMAGE_N)));
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFileTest, ::testing::ValuesIn(DAMAGE_CASES),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST_F(ImportTest, RandomAndTruncatedFilesEndCleanly)
{
    const GeneratedChain& gen = SharedGeneratedChain();
    std::vector<unsigned char> sample = Record(gen.blocks[1]);
    const auto second = Record(gen.blocks[2]);
    sample.insert(sample.end(), second.begin(), second.end());
    robustness::ExerciseWith(sample, [&](const std::vector<unsigned char>& bytes) { LoadBytes(bytes); }, 60);
    SyncWithValidationInterfaceQueue();
    // Whatever was accepted, the node still works: the good blocks connect.
    LoadBytes(sample);
    BlockValidationState state;
    ASSERT_TRUE(m_chainstate->ActivateBestChain(state));
    EXPECT_EQ(TipHeight(), 2);
}
