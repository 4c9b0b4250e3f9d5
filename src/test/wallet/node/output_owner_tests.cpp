// The owners the coin listing keeps per wallet output follow every change
// that moves them: after each step of a table (an import, a wider range, a
// second holder of the same scripts, removal of managers, a transaction
// added, confirmed, unconfirmed or removed) the listing names exactly the
// expected coins, each with the ownership, solvability and input size that
// asking the wallet afresh gives.
#include <test/util/wallet/wallet_node.h>

#include <common/args.h>
#include <key_io.h>
#include <script/descriptor.h>
#include <script/signingprovider.h>
#include <wallet/coutput.h>
#include <wallet/descriptor_spkm.h>
#include <wallet/spend.h>
#include <wallet/spend_size.h>
#include <wallet/wallet.h>
#include <wallet/walletdb_load.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace wallet;
using namespace wallet_test;

namespace {

class OutputOwnerTest : public WalletNodeTest
{
protected:
    CExtendedKey m_root;

    void SetUp() override
    {
        // An import then covers its own range only: the top-up adds one key.
        g_args.ForceSetArg("-keypool", "1");
        WalletNodeTest::SetUp();
        const std::vector<std::byte> seed(32, std::byte{9});
        m_root.SetSeed(seed);
    }

    /** A watch-only ranged wpkh descriptor of m_root over [0, end); origin
     *  gives another descriptor (another manager) of the same scripts. */
    WalletDescriptor Imported(int32_t end, const std::string& origin = "") const
    {
        FlatSigningProvider keys;
        std::string error;
        std::shared_ptr<Descriptor> desc = ParseDescriptor("wpkh(" + origin + EncodeExtPubKey(m_root.Neuter()) + "/0/*)", keys, error, false);
        EXPECT_TRUE(desc) << error;
        return WalletDescriptor(desc, 0, 0, end, 0);
    }

    CScript ImportedScript(int32_t index) const
    {
        FlatSigningProvider out;
        std::vector<CScript> scripts;
        EXPECT_TRUE(Imported(1).descriptor->Expand(uint32_t(index), FlatSigningProvider(), scripts, out));
        return scripts.empty() ? CScript() : scripts.front();
    }

    ScriptPubKeyMan* Import(WalletDescriptor desc)
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        return m_wallet->AddDescriptorToWallet(desc, FlatSigningProvider(), "", false);
    }

    /** The listed outpoints; every record agrees with the wallet's answers. */
    std::set<COutPoint> Listed()
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        std::vector<COutput> coins;
        AvailableCoins(*m_wallet, coins);
        std::set<COutPoint> listed;
        for (const COutput& coin : coins) {
            const unsigned int n = unsigned(coin.n);
            const CTxOut& out = coin.wtx->tx->vout[n];
            EXPECT_EQ(coin.spendable, m_wallet->IsMine(out) == ISMINE_SPENDABLE);
            EXPECT_EQ(coin.solvable, WalletCanSolveScript(*m_wallet, out.scriptPubKey));
            EXPECT_EQ(coin.input_bytes, EstimateSignedInputSize(*m_wallet, *coin.wtx, n, false));
            listed.insert(COutPoint(coin.wtx->GetHash(), n));
        }
        return listed;
    }
};

TEST_F(OutputOwnerTest, ListingFollowsOwnersAndTransactions)
{
    const COutPoint own = Fund(2 * COIN).first;
    const CScript s1 = ImportedScript(1);
    const CScript s5 = ImportedScript(5);
    const CTransaction receipt = MakeTx({OutsideOutpoint()}, {{s1, COIN, m_pegged}, {s5, COIN, m_pegged}, {ForeignScript(), COIN, m_pegged}});
    LoadTx(*m_wallet, receipt, TxStateConfirmed(m_node->TipHash(), m_node->Height(), 1));
    const COutPoint r1(receipt.GetHash(), 0);
    const COutPoint r5(receipt.GetHash(), 1);
    const CTransaction later = MakeTx({OutsideOutpoint()}, {{NewScript(*m_wallet), COIN, m_pegged}});
    const COutPoint added(later.GetHash(), 0);

    ScriptPubKeyMan* first = nullptr;
    ScriptPubKeyMan* twin = nullptr;
    struct Step {
        const char* what;
        std::function<void()> change;
        std::set<COutPoint> expected;
    };
    const std::vector<Step> steps{
        {"before any import", [] {}, {own}},
        {"import of [0, 2)", [&] { first = Import(Imported(2)); }, {own, r1}},
        {"wider range [0, 8)", [&] { ASSERT_EQ(Import(Imported(8)), first); }, {own, r1, r5}},
        {"a second manager of the same scripts", [&] { twin = Import(Imported(3, "[deadbeef/7]")); }, {own, r1, r5}},
        {"the first manager removed",
         [&] {
             std::lock_guard lock(m_wallet->m_wallet_mutex);
             m_wallet->m_managers_by_id.erase(first->GetID());
         },
         {own, r1}},
        {"both removed",
         [&] {
             std::lock_guard lock(m_wallet->m_wallet_mutex);
             m_wallet->m_managers_by_id.erase(twin->GetID());
         },
         {own}},
        {"a transaction added",
         [&] {
             std::lock_guard lock(m_wallet->m_wallet_mutex);
             ASSERT_NE(m_wallet->AddToWallet(MakeTransactionRef(later), TxStateConfirmed(m_node->TipHash(), m_node->Height(), 1)), nullptr);
         },
         {own, added}},
        {"its block disconnected", [&] { LoadTx(*m_wallet, later, TxStateInactive{}); }, {own}},
        {"confirmed again", [&] { LoadTx(*m_wallet, later, TxStateConfirmed(m_node->TipHash(), m_node->Height(), 1)); }, {own, added}},
        {"removed from the wallet",
         [&] {
             std::vector<uint256> zap{later.GetHash()};
             std::vector<uint256> zapped;
             std::lock_guard lock(m_wallet->m_wallet_mutex);
             ASSERT_EQ(m_wallet->ZapSelectTx(zap, zapped), WalletLoadStatus::Loaded);
             ASSERT_EQ(m_wallet->GetWalletTx(later.GetHash()), nullptr);
         },
         {own}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // Twice: the second listing reads what the first one kept.
        EXPECT_EQ(Listed(), step.expected);
        EXPECT_EQ(Listed(), step.expected);
    }
}

} // namespace
