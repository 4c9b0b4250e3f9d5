// The one-time UTXO recovery on a real coins cache: retired coins go into
// the undo record in list order, created entries become coins of the
// recovery transaction (an OP_RETURN entry makes none but keeps its index),
// and a missing or twice-named retire outpoint skips the whole recovery.
// The chain option refuses a retire list that names an outpoint twice.
#include <coins.h>
#include <consensus/params.h>
#include <logging.h>
#include <undo.h>
#include <validation_recovery.h>

#include <test/chainparams/chainparams_test_util.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs ApplyUtxoRecovery on an in-memory coins cache and checks the undo record, the coins left in
// the view and the log lines. The fixture seeds three coins and a recovery that retires them; each
// fixture test takes a log mark before applying, so LoggedSince searches only what that call
// wrote. MakeUtxoRecoveryTx rebuilds the transaction from the same recovery, which gives the txid
// for looking up created coins. The option test needs no coins and compares the error text from
// BuildError.
bool LoggedSince(uint64_t mark, const std::string& text)
{
    for (const std::string& line : GetLogger().BufferedLinesSince(mark)) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

class RecoveryTest : public ::testing::Test
{
protected:
    CCoinsView m_base;
    CCoinsViewCache m_view{&m_base};
    const CAsset m_asset{uint256S("5a")};
    Consensus::UtxoRecovery m_recovery;

    COutPoint AddCoin(uint32_t n, CAmount value)
    {
        const COutPoint outpoint(uint256S("c0ffee"), n);
        // Height 7 differs from the recovery height 50, so a retired coin's own height in the undo
        // record can't be confused with the height given to created coins.
        m_view.InsertCoin(outpoint, Coin(CTxOut(CBlindableAsset(m_asset), CBlindableValue(value), CScript() << OP_TRUE), 7, false), false);
        return outpoint;
    }

    void SetUp() override
    {
        m_recovery.height = 50;
        // The indices run 2, 0, 1, so list order gives values 200, 100, 150, while sorting by
        // outpoint would give 100, 150, 200 and fail the test.
        m_recovery.retire = {AddCoin(2, 200), AddCoin(0, 100), AddCoin(1, 150)};
        // Created amounts 300 + 0 + 150 equal the retired 200 + 100 + 150, so the asset total
        // stays at 450.
        m_recovery.create = {{m_asset, 300, CScript() << OP_TRUE},
                             {m_asset, 0, CScript() << OP_RETURN << std::vector<unsigned char>{1, 2}},
                             {m_asset, 150, CScript() << OP_2}};
    }
};

TEST_F(RecoveryTest, RetiresInListOrderAndCreatesByIndex)
{
    const uint64_t before = GetLogger().BufferedLineMark();
    CTxUndo undo;
    ApplyUtxoRecovery(m_recovery, m_view, 50, undo);

    ASSERT_EQ(undo.vprevout.size(), 3u);
    const CAmount expected[] = {200, 100, 150};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(undo.vprevout[i].out.nValue.GetAmount(), expected[i]);
        EXPECT_EQ(undo.vprevout[i].nHeight, 7u);
        EXPECT_FALSE(m_view.HaveCoin(m_recovery.retire[i]));
    }

    const SharedTransaction tx = MakeUtxoRecoveryTx(m_recovery);
    EXPECT_EQ(tx->nVersion, 2);
    ASSERT_EQ(tx->vin.size(), 3u);
    EXPECT_EQ(tx->vin[0].prevout, m_recovery.retire[0]);
    EXPECT_EQ(tx->vin[0].nSequence, CTxIn::SEQUENCE_FINAL);
    EXPECT_TRUE(m_view.HaveCoin(COutPoint(tx->GetHash(), 0)));
    EXPECT_FALSE(m_view.HaveCoin(COutPoint(tx->GetHash(), 1))); // OP_RETURN: no coin
    ASSERT_TRUE(m_view.HaveCoin(COutPoint(tx->GetHash(), 2)));
    EXPECT_EQ(m_view.GetCoinOrEmpty(COutPoint(tx->GetHash(), 2)).nHeight, 50u);
    EXPECT_EQ(m_view.GetCoinOrEmpty(COutPoint(tx->GetHash(), 2)).out.scriptPubKey, CScript() << OP_2);
    EXPECT_TRUE(LoggedSince(before, "UTXO recovery at height 50: retired " + m_recovery.retire[0].hash.ToString() + ":2"));
    // The OP_RETURN entry is logged as created with amount 0 even though it leaves no coin.
    EXPECT_TRUE(LoggedSince(before, "UTXO recovery at height 50: created " + tx->GetHash().ToString() + ":1 = 0 of asset"));
}

TEST_F(RecoveryTest, MissingOrRepeatedOutpointSkipsEverything)
{
    struct Case {
        const char* name;
        std::vector<COutPoint> retire;
        std::string line;
    };
    // SetUp adds only indices 0 to 2, so index 9 has no coin in the view.
    const COutPoint spent(uint256S("c0ffee"), 9);
    // Both lists start with a valid outpoint, so retiring coins before the whole list is checked
    // would lose retire[0] and show up below.
    const std::vector<Case> cases{
        {"already spent", {m_recovery.retire[0], spent}, spent.hash.ToString() + ":9 is not an unspent output"},
        {"named twice", {m_recovery.retire[0], m_recovery.retire[1], m_recovery.retire[0]},
         m_recovery.retire[0].hash.ToString() + ":2 is named twice"},
    };
    for (const Case& c : cases) {
        // Changing a copy keeps m_recovery.retire as the full list of seeded coins, which must all
        // survive each case because the cases share one view.
        Consensus::UtxoRecovery recovery = m_recovery;
        recovery.retire = c.retire;
        const uint64_t before = GetLogger().BufferedLineMark();
        CTxUndo undo;
        ApplyUtxoRecovery(recovery, m_view, 50, undo);
        EXPECT_TRUE(undo.vprevout.empty()) << c.name;
        for (const COutPoint& o : m_recovery.retire) EXPECT_TRUE(m_view.HaveCoin(o)) << c.name;
        EXPECT_FALSE(m_view.HaveCoin(COutPoint(MakeUtxoRecoveryTx(recovery)->GetHash(), 0))) << c.name;
        EXPECT_TRUE(LoggedSince(before, "UTXO recovery at height 50 SKIPPED: " + c.line)) << c.name;
    }
}

TEST(RecoveryOptionTest, RetireListNamingAnOutpointTwiceIsRefused)
{
    const std::string txid(64, 'b');
    const std::vector<std::string> twice{"-con_utxo_recovery_height=5", "-con_utxo_recovery_retire=" + txid + ":3",
                                         "-con_utxo_recovery_retire=" + txid + ":4", "-con_utxo_recovery_retire=" + txid + ":3",
                                         "-con_utxo_recovery_create=" + txid + ":100:51"};
    EXPECT_EQ(BuildError("mychain", twice), "-con_utxo_recovery_retire names " + txid + ":3 twice");
    std::vector<std::string> distinct = twice;
    // Index 3 is the second ":3" entry; what remains retires ":3" and ":4", so sharing a txid
    // alone is accepted.
    distinct.erase(distinct.begin() + 3);
    EXPECT_EQ(BuildError("mychain", distinct), "");
    // The selected chain is process-wide state, so the test ends with regtest in place for
    // whatever runs next.
    SelectParams("regtest");
}

} // namespace
