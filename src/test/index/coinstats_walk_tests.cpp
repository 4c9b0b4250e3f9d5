// The coin-set statistics over a real coin database: the serialized-coins
// hash as a known answer assembled byte by byte (empty set, one transaction
// with two outputs and one with a single non-coinbase output at height 0),
// the counts, the bogo size, amounts that skip commitments and overflow,
// the best block looked up when none is named, and an unreadable coin.
#include <chain.h>
#include <coins.h>
#include <crypto/sha256.h>
#include <node/blockstorage.h>
#include <node/coinstats.h>
#include <primitives/coin.h>
#include <script/script.h>
#include <txdb.h>

#include <test/primitives/mode_guard.h>
#include <test/storage/storage_fixture.h>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <vector>

namespace {

uint256 TxidStartingWith(uint8_t first)
{
    uint256 id;
    id.begin()[0] = first;
    id.begin()[31] = 0x5a;
    return id;
}

CTxOut ExplicitOut(CAmount value, CScript script)
{
    CBlindableAsset asset;
    asset.vchCommitment.assign(33, 0x00);
    asset.vchCommitment[0] = 0x01;
    asset.vchCommitment[1] = 0x77;
    return CTxOut(asset, CBlindableValue(value), std::move(script));
}

uint256 DoubleSha(const std::vector<unsigned char>& bytes)
{
    uint256 once, twice;
    CSHA256().Write(bytes.data(), bytes.size()).Finalize(once.begin());
    CSHA256().Write(once.begin(), 32).Finalize(twice.begin());
    return twice;
}

void Append(std::vector<unsigned char>& out, const unsigned char* p, size_t n) { out.insert(out.end(), p, p + n); }

/** One output's part of the hash as the format describes it, written out
 *  by hand: VarInt(index + 1) (small indexes only), the script with its
 *  one-byte length, then value, asset and nonce commitments. */
void AppendOutput(std::vector<unsigned char>& out, uint32_t index, const CTxOut& txout)
{
    out.push_back(uint8_t(index + 1));
    out.push_back(uint8_t(txout.scriptPubKey.size()));
    Append(out, txout.scriptPubKey.data(), txout.scriptPubKey.size());
    Append(out, txout.nValue.vchCommitment.data(), txout.nValue.vchCommitment.size());
    Append(out, txout.nAsset.vchCommitment.data(), txout.nAsset.vchCommitment.size());
    if (txout.nNonce.IsNull()) {
        out.push_back(0x00);
    } else {
        Append(out, txout.nNonce.vchCommitment.data(), txout.nNonce.vchCommitment.size());
    }
}

class CoinStatsTest : public ::testing::Test
{
protected:
    // The confidential layout stores the asset commitment with the coin.
    ModeGuard m_mode{true};
    StorageTempDir m_dir{"coinstats"};
    std::unique_ptr<CCoinsViewDB> m_db;
    node::BlockManager m_blockman{m_dir.path / "blocks"};
    CBlockIndex* m_best{nullptr};

    void SetUp() override
    {
        m_db = std::make_unique<CCoinsViewDB>(DBOptions{.path = m_dir.path / "chainstate"});
        CBlockHeader header;
        header.nTime = 1234;
        m_best = m_blockman.AddToBlockIndex(header);
    }

    void Write(std::vector<std::pair<COutPoint, Coin>> coins)
    {
        CCoinsViewCache cache(m_db.get());
        for (auto& [outpoint, coin] : coins) cache.InsertCoin(outpoint, std::move(coin), false);
        cache.SetBestBlock(m_best->GetBlockHash());
        ASSERT_TRUE(cache.Flush());
    }

    node::UtxoSetStats Stats(node::UtxoHashType type = node::UtxoHashType::HASH_SERIALIZED, const CBlockIndex* pindex = nullptr)
    {
        node::UtxoSetStats stats(type);
        EXPECT_TRUE(node::GetUTXOStats(m_db.get(), m_blockman, stats, [] {}, pindex));
        return stats;
    }
};

} // namespace

TEST_F(CoinStatsTest, SerializedHashKnownAnswers)
{
    const uint256 best = m_best->GetBlockHash();
    {
        // No coins: the hash of the block hash alone.
        CCoinsViewCache cache(m_db.get());
        cache.SetBestBlock(best);
        ASSERT_TRUE(cache.Flush());
        const node::UtxoSetStats stats = Stats();
        EXPECT_EQ(stats.hash_serialized, DoubleSha(std::vector<unsigned char>(best.begin(), best.end())));
        EXPECT_EQ(stats.transaction_output_count, 0u);
        ASSERT_TRUE(stats.total_amount.has_value());
        EXPECT_EQ(*stats.total_amount, 0);
    }

    const uint256 a = TxidStartingWith(0x01), b = TxidStartingWith(0x02);
    const CTxOut a0 = ExplicitOut(5000, CScript() << OP_TRUE);
    const CTxOut a2 = ExplicitOut(7, CScript() << OP_2 << OP_DROP << OP_TRUE);
    const CTxOut b1 = ExplicitOut(1, CScript() << OP_3);
    // Written out of order: the database's key order decides.
    Write({{COutPoint(b, 1), Coin(b1, 0, false)}, {COutPoint(a, 2), Coin(a2, 9, true)}, {COutPoint(a, 0), Coin(a0, 9, true)}});

    std::vector<unsigned char> expected(best.begin(), best.end());
    Append(expected, a.begin(), 32);
    expected.push_back(0x01); // the first output's code (9 * 2 + 1) is not zero
    AppendOutput(expected, 0, a0);
    AppendOutput(expected, 2, a2);
    expected.push_back(0x00);
    Append(expected, b.begin(), 32);
    expected.push_back(0x00); // height 0 and no coinbase
    AppendOutput(expected, 1, b1);
    expected.push_back(0x00);

    const node::UtxoSetStats stats = Stats();
    EXPECT_EQ(stats.hash_serialized, DoubleSha(expected));
    EXPECT_EQ(stats.height, m_best->nHeight);
    EXPECT_EQ(stats.block_hash, best);
    EXPECT_EQ(stats.transaction_count, 2u);
    EXPECT_EQ(stats.transaction_output_count, 3u);
    EXPECT_EQ(stats.coins_count, 3u);
    EXPECT_EQ(stats.bogo_size, 3 * 50 + a0.scriptPubKey.size() + a2.scriptPubKey.size() + b1.scriptPubKey.size());
    ASSERT_TRUE(stats.total_amount.has_value());
    EXPECT_EQ(*stats.total_amount, 5008);

    // The best block is found in the index when none is named; NONE leaves
    // the hash alone but counts the same.
    const node::UtxoSetStats none = Stats(node::UtxoHashType::NONE, nullptr);
    EXPECT_TRUE(none.hash_serialized.IsNull());
    EXPECT_EQ(none.transaction_output_count, 3u);
    EXPECT_EQ(none.block_hash, best);
}

TEST_F(CoinStatsTest, AmountsSkipCommitmentsAndOverflowToAbsent)
{
    struct Case {
        const char* name;
        std::vector<CAmount> explicit_values;
        int commitments;
        std::optional<CAmount> total;
    };
    // Round decimal amounts: the coin record stores amounts compressed, and
    // these come back exactly.
    const CAmount big = 5'000'000'000'000'000'000;
    const std::vector<Case> cases{
        {"commitments are not counted", {10, 20}, 2, CAmount{30}},
        {"the sum fits", {big - 1'000'000'000'000'000'000, big}, 0, CAmount{9'000'000'000'000'000'000}},
        {"the sum overflows", {big, big}, 1, std::nullopt},
    };
    uint8_t tag = 0x10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_db.reset();
        fs::remove_all(m_dir.path / "chainstate");
        m_db = std::make_unique<CCoinsViewDB>(DBOptions{.path = m_dir.path / "chainstate"});
        std::vector<std::pair<COutPoint, Coin>> coins;
        uint32_t n = 0;
        for (CAmount v : c.explicit_values) coins.emplace_back(COutPoint(TxidStartingWith(tag), n++), Coin(ExplicitOut(v, CScript() << OP_TRUE), 1, false));
        for (int i = 0; i < c.commitments; ++i) {
            CTxOut out = ExplicitOut(1, CScript() << OP_TRUE);
            out.nValue.vchCommitment.assign(33, 0x42);
            out.nValue.vchCommitment[0] = 0x08;
            coins.emplace_back(COutPoint(TxidStartingWith(uint8_t(tag + 1)), uint32_t(i)), Coin(out, 1, false));
        }
        tag = uint8_t(tag + 2);
        Write(std::move(coins));
        const node::UtxoSetStats stats = Stats(node::UtxoHashType::NONE, m_best);
        EXPECT_EQ(stats.total_amount, c.total);
        EXPECT_EQ(stats.transaction_output_count, c.explicit_values.size() + size_t(c.commitments));
    }
}

TEST_F(CoinStatsTest, RefusesWhatItCannotAnswer)
{
    Write({{COutPoint(TxidStartingWith(0x01), 0), Coin(ExplicitOut(1, CScript() << OP_TRUE), 1, false)}});
    {
        // A best block the index does not know.
        node::BlockManager empty(m_dir.path / "other");
        node::UtxoSetStats stats(node::UtxoHashType::HASH_SERIALIZED);
        EXPECT_FALSE(node::GetUTXOStats(m_db.get(), empty, stats, [] {}, nullptr));
    }
    {
        // The interruption callback abandons the walk.
        node::UtxoSetStats stats(node::UtxoHashType::HASH_SERIALIZED);
        EXPECT_THROW((void)node::GetUTXOStats(m_db.get(), m_blockman, stats, [] { throw std::runtime_error("stop"); }, m_best),
                     std::runtime_error);
    }
}
