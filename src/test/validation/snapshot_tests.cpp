// Coins snapshots over the generated chain on real storage: a node that
// connected the chain to the base height writes its coin set to a snapshot
// file; a fresh node that knows only the headers loads it into a snapshot
// chain state whose coins are the generator's model at the base, activates
// it and connects the rest of the chain on top. Damaged files, a wrong
// content hash, an unknown base block or height, and coins that cannot
// belong to the base are refused with their log lines, leaving the first
// chain state active and its cache budget restored; random and truncated
// files never load anything but the model's set.
#include <test/util/temp_dir.h>
#include <test/primitives/robustness.h>
#include <test/util/chain/generated_chain.h>
#include <test/validation/activation_fixture.h>
#include <test/validation/log_mark.h>

#include <logging.h>
#include <node/coinstats.h>
#include <node/utxo_snapshot.h>
#include <streams.h>
#include <validation_accept.h>
#include <validation_snapshot.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int BASE_HEIGHT = 110;
constexpr int64_t MiB = 1 << 20;

std::vector<unsigned char> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

/** A snapshot file assembled from records in the given order, for records
 *  no node writes. */
std::vector<unsigned char> SnapshotBytes(const uint256& base, uint64_t count, const std::vector<std::pair<COutPoint, Coin>>& coins)
{
    CDataStream out(SER_STORAGE, DISK_CLIENT_VERSION);
    out << node::SnapshotMetadata{base, count};
    for (const auto& [outpoint, coin] : coins) out << outpoint << coin;
    return {reinterpret_cast<const unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(out.data()) + out.size()};
}

class SnapshotTest : public ActivationFixture
{
protected:
    fs::path m_files;
    fs::path m_snapshot;
    node::SnapshotMetadata m_metadata;
    AssumeutxoData m_expected;

    void SetUp() override
    {
        ActivationFixture::SetUp();
        m_files = testutil::MakeTempDir("korvane_snapshots");
        m_snapshot = m_files / "utxo.dat";
        MakeSnapshot();
        RestartWithHeadersOnly();
    }

    void TearDown() override
    {
        SetExpectedSnapshotsForTesting(std::nullopt);
        ActivationFixture::TearDown();
        fs::remove_all(m_files);
    }

    /** The source node: the chain connected to the base, flushed and dumped;
     *  its own statistics give the table entry the loader checks against. */
    void MakeSnapshot()
    {
        const GeneratedChain& gen = SharedGeneratedChain();
        for (int h = 1; h <= BASE_HEIGHT; ++h) {
            bool new_block = false;
            ASSERT_TRUE(m_chainman->ProcessNewBlock(Params(), std::make_shared<const CBlock>(gen.blocks[size_t(h)]), true, &new_block));
        }
        ASSERT_EQ(TipHeight(), BASE_HEIGHT);
        m_chainstate->ForceFlushStateToDisk();
        const auto metadata = node::WriteCoinsSnapshot(m_chainstate->CoinsDB(), m_snapshot);
        ASSERT_TRUE(metadata.has_value());
        m_metadata = *metadata;
        ASSERT_EQ(m_metadata.m_base_blockhash, gen.blocks[BASE_HEIGHT].GetHash());
        ASSERT_EQ(m_metadata.m_coins_count, gen.CoinsAt(BASE_HEIGHT).size());
        EXPECT_FALSE(fs::exists(fs::path(m_snapshot.native() + ".incomplete")));

        ChainLock lock(g_chain_lock);
        node::UtxoSetStats stats(node::UtxoHashType::HASH_SERIALIZED);
        ASSERT_TRUE(node::GetUTXOStats(&m_chainstate->CoinsDB(), m_chainman->m_blockman, stats, [] {}));
        ASSERT_EQ(stats.height, BASE_HEIGHT);
        m_expected = AssumeutxoData{stats.hash_serialized, m_chainstate->m_chain.Tip()->nChainTx};
        SetExpectedSnapshotsForTesting(std::map<int, AssumeutxoData>{{BASE_HEIGHT, m_expected}});
    }

    /** A fresh node on an empty data directory that knows every header of
     *  the main branch and no block above genesis. */
    void RestartWithHeadersOnly()
    {
        SyncWithValidationInterfaceQueue();
        Close();
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        g_args.ClearPathCache();
        Open();
        ConnectGenesis();
        const GeneratedChain& gen = SharedGeneratedChain();
        std::vector<CBlockHeader> headers;
        for (size_t h = 1; h < gen.blocks.size(); ++h) headers.push_back(gen.blocks[h].GetBlockHeader());
        BlockValidationState state;
        ASSERT_TRUE(ProcessNewBlockHeaders(*m_chainman, headers, state, Params())) << state.ToString();
        ChainLock lock(g_chain_lock);
        m_chainman->m_total_coinstip_cache = 8 * MiB;
        m_chainman->m_total_coinsdb_cache = 2 * MiB;
        m_chainman->MaybeRebalanceCaches();
    }

    /** Opens the file, reads its metadata as a loader does and activates. */
    bool Load(const fs::path& path)
    {
        CAutoFile file(OpenFileUtf8(path, "rb"), SER_STORAGE, DISK_CLIENT_VERSION);
        EXPECT_FALSE(file.IsNull());
        node::SnapshotMetadata metadata;
        try {
            file >> metadata;
        } catch (const std::ios_base::failure&) {
            return false; // too short to name a base: the loader never starts
        }
        return m_chainman->ActivateSnapshot(file, metadata, false);
    }

    bool LoadBytes(const std::vector<unsigned char>& bytes)
    {
        const fs::path path = m_files / "variant.dat";
        WriteBytes(path, bytes);
        return Load(path);
    }

    /** The snapshot chain state's stored coins against a model set. */
    ::testing::AssertionResult SnapshotCoinsAre(const std::map<COutPoint, Coin>& model)
    {
        CChainState* snapshot = m_chainman->m_snapshot_chainstate.get();
        if (snapshot == nullptr) return ::testing::AssertionFailure() << "no snapshot chain state";
        snapshot->ForceFlushStateToDisk();
        std::map<std::pair<uint256, uint32_t>, Coin> want;
        for (const auto& [outpoint, coin] : model) want.emplace(std::make_pair(outpoint.hash, outpoint.n), coin);
        const auto have = DecodedCoins(snapshot->CoinsDB());
        if (have == want) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << have.size() << " coins against " << want.size() << " in the model";
    }

    /** After a refusal: the first chain state active with its whole budget. */
    void ExpectFirstChainstateKept()
    {
        ChainLock lock(g_chain_lock);
        EXPECT_FALSE(m_chainman->IsSnapshotActive());
        EXPECT_EQ(m_chainman->m_snapshot_chainstate, nullptr);
        EXPECT_EQ(m_chainman->m_active_chainstate, m_chainstate);
        EXPECT_EQ(m_chainstate->m_coinstip_cache_size, size_t(8 * MiB));
        EXPECT_EQ(m_chainstate->m_coinsdb_cache_size, size_t(2 * MiB));
        EXPECT_EQ(m_chainstate->m_chain.Height(), 0);
    }
};

} // namespace

TEST_F(SnapshotTest, LoadedSnapshotBecomesTheActiveChainAndGrowsOnTop)
{
    const GeneratedChain& gen = SharedGeneratedChain();
    LogMark mark;
    ASSERT_TRUE(Load(m_snapshot));
    EXPECT_TRUE(mark.Logged("[snapshot] loading coins from snapshot " + m_metadata.m_base_blockhash.ToString()));
    EXPECT_TRUE(mark.Logged("FlushSnapshotToDisk: saving snapshot chainstate"));
    EXPECT_TRUE(mark.Logged("[snapshot] validated snapshot"));
    EXPECT_TRUE(mark.Logged("[snapshot] successfully activated snapshot " + m_metadata.m_base_blockhash.ToString()));
    EXPECT_TRUE(SnapshotCoinsAre(gen.CoinsAt(BASE_HEIGHT)));
    {
        ChainLock lock(g_chain_lock);
        ASSERT_TRUE(m_chainman->IsSnapshotActive());
        CChainState& snapshot = *m_chainman->m_snapshot_chainstate;
        EXPECT_EQ(m_chainman->SnapshotBlockhash(), m_metadata.m_base_blockhash);
        ASSERT_EQ(snapshot.m_chain.Height(), BASE_HEIGHT);
        EXPECT_EQ(snapshot.m_chain.Tip()->nChainTx, m_expected.chain_tx_count);
        // The blocks under the base are assumed valid, not validated.
        for (int h = 1; h <= BASE_HEIGHT; ++h) {
            const CBlockIndex* entry = snapshot.m_chain[h];
            EXPECT_TRUE(entry->nStatus & BLOCK_ASSUMED_VALID) << h;
            EXPECT_GT(entry->nChainTx, snapshot.m_chain[h - 1]->nChainTx) << h;
        }
        EXPECT_EQ(snapshot.m_chain[0]->nStatus & BLOCK_ASSUMED_VALID, 0u);
        // The budget is split: the snapshot chain state is the one catching up.
        EXPECT_EQ(snapshot.m_coinstip_cache_size, size_t(0.95 * 8 * MiB));
        EXPECT_EQ(m_chainstate->m_coinstip_cache_size, size_t(0.05 * 8 * MiB));
        // The first chain state is untouched: still at genesis.
        EXPECT_EQ(m_chainstate->m_chain.Height(), 0);
        EXPECT_TRUE(fs::exists(g_args.GetDataDir(true) / ("chainstate_" + m_metadata.m_base_blockhash.ToString())));
    }

    // Once is enough.
    mark = LogMark();
    EXPECT_FALSE(Load(m_snapshot));
    EXPECT_TRUE(mark.Logged("[snapshot] can't activate a snapshot-based chainstate more than once"));
    EXPECT_TRUE(m_chainman->IsSnapshotActive());

    // The rest of the chain connects on the snapshot chain state.
    for (size_t h = BASE_HEIGHT + 1; h < gen.blocks.size(); ++h) {
        bool new_block = false;
        ASSERT_TRUE(m_chainman->ProcessNewBlock(Params(), std::make_shared<const CBlock>(gen.blocks[h]), true, &new_block)) << h;
    }
    SyncWithValidationInterfaceQueue();
    {
        ChainLock lock(g_chain_lock);
        EXPECT_EQ(m_chainman->ActiveHeight(), gen.options.height);
    }
    EXPECT_TRUE(SnapshotCoinsAre(gen.CoinsAt(gen.options.height)));
}

TEST_F(SnapshotTest, RefusalsNameTheirFaultAndKeepTheFirstChainstate)
{
    const GeneratedChain& gen = SharedGeneratedChain();
    const std::vector<unsigned char> good = ReadBytes(m_snapshot);
    const uint256 base = m_metadata.m_base_blockhash;
    const uint64_t count = m_metadata.m_coins_count;
    const std::map<COutPoint, Coin> model = gen.CoinsAt(BASE_HEIGHT);
    const auto with_count = [&](uint64_t n) {
        std::vector<unsigned char> bytes = good;
        for (int i = 0; i < 8; ++i) bytes[32 + size_t(i)] = uint8_t(n >> (8 * i));
        return bytes;
    };
    const auto with_first_coin = [&](auto change) {
        std::vector<std::pair<COutPoint, Coin>> coins(model.begin(), model.end());
        change(coins.front().first, coins.front().second);
        return SnapshotBytes(base, count, coins);
    };
    uint256 unknown = base;
    unknown.begin()[0] ^= 1;
    AssumeutxoData wrong_hash = m_expected;
    wrong_hash.hash_serialized.begin()[5] ^= 0x10;

    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        std::map<int, AssumeutxoData> table;
        std::string line;
    };
    const std::vector<Case> cases{
        {"wrong content hash", good, {{BASE_HEIGHT, wrong_hash}},
         "[snapshot] bad snapshot content hash: expected " + wrong_hash.hash_serialized.ToString() + ", got " +
             m_expected.hash_serialized.ToString()},
        {"truncated in the last record", std::vector<unsigned char>(good.begin(), good.end() - 1), {{BASE_HEIGHT, m_expected}},
         "[snapshot] bad snapshot format or truncated snapshot after deserializing " + std::to_string(count - 1) + " coins"},
        {"one coin fewer than announced", with_count(count + 1), {{BASE_HEIGHT, m_expected}},
         "[snapshot] bad snapshot format or truncated snapshot after deserializing " + std::to_string(count) + " coins"},
        {"one coin more than announced", with_count(count - 1), {{BASE_HEIGHT, m_expected}},
         "[snapshot] bad snapshot - coins left over after deserializing " + std::to_string(count - 1) + " coins"},
        {"a count far beyond the file", with_count(std::numeric_limits<uint64_t>::max()), {{BASE_HEIGHT, m_expected}},
         "[snapshot] bad snapshot format or truncated snapshot after deserializing " + std::to_string(count) + " coins"},
        {"unknown base block", SnapshotBytes(unknown, count, {model.begin(), model.end()}), {{BASE_HEIGHT, m_expected}},
         "[snapshot] Did not find snapshot start blockheader " + unknown.ToString()},
        {"base height not expected", good, {{BASE_HEIGHT + 90, m_expected}},
         "[snapshot] assumeutxo height in snapshot metadata not recognized (110) - refusing to load snapshot"},
        {"coin above the base height", with_first_coin([](COutPoint&, Coin& c) { c.nHeight = BASE_HEIGHT + 1; }),
         {{BASE_HEIGHT, m_expected}}, "[snapshot] bad snapshot data after deserializing 0 coins"},
        {"output index all ones", with_first_coin([](COutPoint& op, Coin&) { op.n = std::numeric_limits<uint32_t>::max(); }),
         {{BASE_HEIGHT, m_expected}}, "[snapshot] bad snapshot data after deserializing 0 coins"},
        // A foreign coin in place of a real one reaches the store, then the
        // content hash refuses it; the next load starts from an empty store.
        {"a coin of another chain", with_first_coin([](COutPoint& op, Coin&) { op.hash.begin()[9] ^= 0x44; }),
         {{BASE_HEIGHT, m_expected}}, "[snapshot] bad snapshot content hash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetExpectedSnapshotsForTesting(c.table);
        LogMark mark;
        EXPECT_FALSE(LoadBytes(c.bytes));
        EXPECT_TRUE(mark.Logged(c.line)) << mark.Text();
        ExpectFirstChainstateKept();
    }

    // After all of that the real file still loads, to exactly the model.
    SetExpectedSnapshotsForTesting(std::map<int, AssumeutxoData>{{BASE_HEIGHT, m_expected}});
    ASSERT_TRUE(Load(m_snapshot));
    EXPECT_TRUE(SnapshotCoinsAre(model));
}

TEST_F(SnapshotTest, RandomAndTruncatedFilesLoadNothingButTheModel)
{
    const GeneratedChain& gen = SharedGeneratedChain();
    const std::vector<unsigned char> good = ReadBytes(m_snapshot);
    robustness::Rng rng(0x736e6170);
    std::vector<std::vector<unsigned char>> variants;
    for (int i = 0; i < 5; ++i) variants.emplace_back(good.begin(), good.begin() + long(rng.Below(good.size())));
    for (int i = 0; i < 8; ++i) {
        std::vector<unsigned char> bytes = good;
        for (int c = 1 + int(rng.Below(3)); c > 0; --c) {
            const size_t pos = size_t(rng.Below(bytes.size()));
            switch (rng.Below(3)) {
            case 0: bytes[pos] ^= uint8_t(1u << rng.Below(8)); break;
            case 1: bytes.erase(bytes.begin() + long(pos)); break;
            default: bytes.insert(bytes.begin() + long(pos), {0xfd, 0xff, 0xff, 0xff}); break;
            }
        }
        variants.push_back(std::move(bytes));
    }
    for (int i = 0; i < 2; ++i) {
        // The real base with random records behind it.
        std::vector<unsigned char> bytes(good.begin(), good.begin() + 40);
        for (size_t n = rng.Below(2000); n > 0; --n) bytes.push_back(uint8_t(rng.Next()));
        variants.push_back(std::move(bytes));
    }
    for (const auto& bytes : variants) {
        if (LoadBytes(bytes)) {
            // Only a change the content hash cannot see may pass: the set
            // loaded is the real one.
            EXPECT_TRUE(SnapshotCoinsAre(gen.CoinsAt(BASE_HEIGHT)));
            return;
        }
        ExpectFirstChainstateKept();
    }
}

TEST_F(SnapshotTest, WriterLeavesNothingBehindOnFailure)
{
    // This node has only headers: its coin set is the genesis one, empty.
    ChainLock lock(g_chain_lock);
    const fs::path target = m_files / "again.dat";
    const fs::path partial = fs::path(target.native() + ".incomplete");
    {
        // A directory that does not exist.
        EXPECT_FALSE(node::WriteCoinsSnapshot(m_chainstate->CoinsDB(), m_files / "missing" / "utxo.dat").has_value());
    }
    {
        // An interruption mid-walk removes the partial file.
        Connect(MakeBlock(nullptr, {}));
        m_chainstate->ForceFlushStateToDisk();
        EXPECT_THROW((void)node::WriteCoinsSnapshot(m_chainstate->CoinsDB(), target, [] { throw std::runtime_error("stop"); }),
                     std::runtime_error);
        EXPECT_FALSE(fs::exists(partial));
        EXPECT_FALSE(fs::exists(target));
    }
    {
        // The same set written whole: its metadata names the tip and its
        // two coinbase outputs.
        const auto metadata = node::WriteCoinsSnapshot(m_chainstate->CoinsDB(), target);
        ASSERT_TRUE(metadata.has_value());
        EXPECT_EQ(metadata->m_base_blockhash, m_chainstate->m_chain.Tip()->GetBlockHash());
        EXPECT_EQ(metadata->m_coins_count, 2u);
        EXPECT_FALSE(fs::exists(partial));
        const std::vector<unsigned char> bytes = ReadBytes(target);
        ASSERT_GE(bytes.size(), 40u);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 32, metadata->m_base_blockhash.begin()));
        EXPECT_EQ(bytes[32], 2);
        EXPECT_TRUE(std::all_of(bytes.begin() + 33, bytes.begin() + 40, [](unsigned char b) { return b == 0; }));
    }
}
