// A descriptor wallet over SQLite on the in-process confidential chain,
// end to end: blinded payments to its confidential addresses and one
// blinded to a foreign key (opened only once that key is imported), the
// balance split per asset into trusted, pending and immature, a spend of
// blinded coins signed by the wallet entering the mempool, the spent test,
// the delayed rebroadcast under mock time, and the unload on real threads.
// Everything runs with every log category on, and no secret of the wallet
// (seed, private keys, blinding keys) may appear in the log.
#include <test/util/log_capture.h>
#include <test/util/wallet/wallet_node.h>

#include <blind.h>
#include <key_io.h>
#include <logging.h>
#include <util/strencodings.h>
#include <util/time.h>
#include <wallet/context.h>
#include <wallet/descriptor_spkm.h>
#include <wallet/receive.h>
#include <wallet/wallet_list.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

using namespace wallet;
using namespace wallet_test;

namespace {

class WalletEndToEndTest : public WalletNodeTest
{
protected:
    uint32_t m_saved_categories{0};
    void SetUp() override
    {
        m_saved_categories = GetLogger().GetCategoryMask();
        GetLogger().EnableCategory(BCLog::ALL);
        WalletNodeTest::SetUp();
    }
    void TearDown() override
    {
        WalletNodeTest::TearDown();
        GetLogger().DisableCategory(BCLog::ALL);
        GetLogger().EnableCategory(m_saved_categories);
    }

    /** Records a faucet payment once it is mined. */
    const CWalletTx& Confirm(const CTransaction& tx)
    {
        m_node->Mine(ForeignScript());
        CatchUp();
        return LoadTx(*m_wallet, tx, TxStateConfirmed(m_node->TipHash(), m_node->Height(), 1), uint32_t(GetTimeSeconds()));
    }

    /** Every secret the wallet holds, as text a log line could carry. */
    std::vector<std::string> Secrets(const CKey& imported)
    {
        std::vector<std::string> out;
        const auto both_orders = [&](const unsigned char* data, size_t size) {
            std::vector<unsigned char> bytes(data, data + size);
            out.push_back(ToHexString(bytes));
            std::reverse(bytes.begin(), bytes.end());
            out.push_back(ToHexString(bytes));
        };
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        both_orders(m_wallet->blinding_derivation_key.begin(), 32);
        both_orders(imported.begin(), 32);
        for (const auto& [id, spkm] : m_wallet->m_managers_by_id) {
            auto* desc = dynamic_cast<DescriptorScriptPubKeyMan*>(spkm.get());
            if (!desc) continue;
            std::string text;
            EXPECT_TRUE(desc->GetDescriptorString(text, true));
            // The extended private key inside the descriptor text.
            const size_t at = text.find("prv");
            EXPECT_NE(at, std::string::npos);
            if (at != std::string::npos && at >= 1) out.push_back(text.substr(at - 1, 111));
        }
        return out;
    }
};

} // namespace

TEST_F(WalletEndToEndTest, ConfidentialReceiveSpendResendUnload)
{
    const LogCapture log;
    WalletContext context;
    context.chain = &m_node->Chain();
    context.args = &g_args;
    ASSERT_TRUE(AddWallet(context, m_wallet));

    // Blinded payments to two confidential addresses of the wallet, and to
    // a third of its scripts blinded to a key it does not hold.
    const CScript a = NewScript(*m_wallet), b = NewScript(*m_wallet), c = NewScript(*m_wallet);
    CKey foreign_blinding;
    foreign_blinding.MakeNewKey(true);
    const auto pay_a = m_node->Pay({{a, 3 * COIN, BlindingKeyOf(*m_wallet, a)}, {c, COIN, foreign_blinding.GetPubKey()}});
    ASSERT_TRUE(pay_a) << m_node->LastRefusal();
    ASSERT_TRUE(pay_a->vout[0].nValue.IsCommitment() && pay_a->vout[1].nValue.IsCommitment());
    const CWalletTx& wtx_a = Confirm(*pay_a);
    // A coinbase to the wallet: immature.
    const std::vector<uint256> mined = m_node->Mine(a);
    ASSERT_EQ(mined.size(), 1u);
    CatchUp();
    CBlock block;
    ASSERT_TRUE(m_node->Chain().findBlock(mined[0], interfaces::FoundBlock().data(block)));
    const CAmount subsidy = block.vtx[0]->vout[0].nValue.GetAmount();
    LoadTx(*m_wallet, *block.vtx[0], TxStateConfirmed(mined[0], m_node->Height(), 0));
    // And one still in the mempool.
    const auto pay_b = m_node->Pay({{b, 2 * COIN, BlindingKeyOf(*m_wallet, b)}});
    ASSERT_TRUE(pay_b) << m_node->LastRefusal();
    LoadTx(*m_wallet, *pay_b, TxStateInMempool{}, uint32_t(GetTimeSeconds()));

    const CAsset pegged = m_pegged;
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        EXPECT_EQ(wtx_a.GetOutputValueOut(*m_wallet, 0), 3 * COIN);
        EXPECT_EQ(wtx_a.GetOutputValueOut(*m_wallet, 1), -1) << "blinded to a foreign key";
        EXPECT_EQ(wtx_a.mapValue.count("blindingdata"), 1u) << "the failed opening is cached";
    }
    Balance balance = GetBalance(*m_wallet);
    EXPECT_EQ(AmountOf(balance.m_mine_trusted, pegged), 3 * COIN);
    EXPECT_EQ(AmountOf(balance.m_mine_trusted, CAsset()), 0) << "the unopened output counts 0";
    EXPECT_EQ(AmountOf(balance.m_mine_untrusted_pending, pegged), 2 * COIN);
    EXPECT_EQ(AmountOf(balance.m_mine_immature, pegged), subsidy);
    EXPECT_GT(subsidy, 0);

    // Importing the foreign key opens the output once the wallet is dirty.
    uint256 key_bytes;
    std::memcpy(key_bytes.begin(), foreign_blinding.begin(), 32);
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        ASSERT_TRUE(m_wallet->AddSpecificBlindingKey(CScriptID(c), key_bytes));
        m_wallet->MarkDirty();
        EXPECT_EQ(wtx_a.GetOutputValueOut(*m_wallet, 1), COIN);
    }
    balance = GetBalance(*m_wallet);
    EXPECT_EQ(AmountOf(balance.m_mine_trusted, pegged), 4 * COIN);

    // A spend of both blinded coins, blinded again, signed by the wallet.
    std::map<COutPoint, Coin> coins;
    CMutableTransaction mtx;
    std::vector<uint256> in_value_factors, in_asset_factors;
    std::vector<CAsset> in_assets;
    std::vector<CAmount> in_amounts;
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        for (unsigned int n : {0u, 1u}) {
            const COutPoint outpoint(pay_a->GetHash(), n);
            mtx.vin.emplace_back(outpoint, CScript(), 0xfffffffd);
            coins.emplace(outpoint, Coin(pay_a->vout[n], wtx_a.state<TxStateConfirmed>()->confirmed_block_height, false));
            in_value_factors.push_back(wtx_a.GetOutputAmountBlindingFactor(*m_wallet, n));
            in_asset_factors.push_back(wtx_a.GetOutputAssetBlindingFactor(*m_wallet, n));
            in_assets.push_back(wtx_a.GetOutputAsset(*m_wallet, n));
            in_amounts.push_back(wtx_a.GetOutputValueOut(*m_wallet, n));
        }
    }
    ASSERT_EQ(in_assets[0], pegged);
    ASSERT_EQ(in_assets[1], pegged);
    const CAmount fee = 100'000;
    CKey payee_blinding;
    payee_blinding.MakeNewKey(true);
    const CScript change = NewScript(*m_wallet);
    const CPubKey keys[] = {payee_blinding.GetPubKey(), BlindingKeyOf(*m_wallet, change), CPubKey()};
    mtx.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(2 * COIN + COIN / 2), ForeignScript());
    mtx.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(4 * COIN - 2 * COIN - COIN / 2 - fee), change);
    mtx.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(fee), CScript());
    for (size_t i = 0; i < 2; ++i) mtx.vout[i].nNonce.vchCommitment.assign(keys[i].begin(), keys[i].end());
    std::vector<uint256> out_value_factors(3), out_asset_factors(3);
    ASSERT_EQ(BlindTransaction(in_value_factors, in_asset_factors, in_assets, in_amounts, out_value_factors, out_asset_factors,
                               {keys[0], keys[1], keys[2]}, {}, {}, mtx),
              2);
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        std::map<int, bilingual_str> errors;
        ASSERT_TRUE(m_wallet->SignTransaction(mtx, coins, 1 /* SIGHASH_ALL */, errors));
        EXPECT_TRUE(errors.empty());
    }
    const CTransaction spend(mtx);
    const int64_t now = GetTimeSeconds();
    const CWalletTx& wtx_spend = LoadTx(*m_wallet, spend, TxStateInactive{}, uint32_t(now - 600));
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        // As committing a transaction does: what it spends is dirty.
        m_wallet->MarkInputsDirty(MakeTransactionRef(spend));
        std::string error;
        ASSERT_TRUE(m_wallet->SubmitTxToMempool(wtx_spend, error, true)) << error;
        EXPECT_TRUE(wtx_spend.InMempool());
        EXPECT_TRUE(m_wallet->IsSpent(COutPoint(pay_a->GetHash(), 0)));
        EXPECT_TRUE(m_wallet->IsSpent(COutPoint(pay_a->GetHash(), 1)));
        EXPECT_EQ(wtx_spend.GetOutputValueOut(*m_wallet, 1), 4 * COIN - 2 * COIN - COIN / 2 - fee) << "the change opens";
    }
    EXPECT_TRUE(m_node->InMempool(spend.GetHash()));
    EXPECT_EQ(log.Count("Submitting wtx " + spend.GetHash().ToString() + " to mempool for relay"), 1u);
    balance = GetBalance(*m_wallet);
    EXPECT_EQ(AmountOf(balance.m_mine_trusted, pegged), 4 * COIN - 2 * COIN - COIN / 2 - fee) << "own change, parents trusted";

    // The rebroadcast: nothing in the first pass, the spend 12 to 36 hours
    // on (the payment from someone else arrived too recently).
    m_wallet->updatedBlockTip();
    m_wallet->ResendWalletTransactions();
    EXPECT_EQ(log.Count("ResendWalletTransactions: resubmit"), 0u);
    const int64_t next = m_wallet->m_next_resend;
    EXPECT_GE(next, now + 12 * 3600);
    EXPECT_LT(next, now + 36 * 3600);
    SetMockTime(next);
    m_wallet->ResendWalletTransactions();
    EXPECT_EQ(log.Count("[w] ResendWalletTransactions: resubmit 1 unconfirmed transactions"), 1u);
    EXPECT_EQ(log.Count("Submitting wtx " + spend.GetHash().ToString() + " to mempool for relay"), 2u);

    // Unloading waits for the holder on another thread, then releases once.
    std::promise<void> let_go;
    std::atomic<bool> holding{false};
    std::thread holder([wallet = GetWallets(context).front(), released = let_go.get_future(), &holding]() mutable {
        holding = true;
        released.wait();
        wallet.reset();
    });
    while (!holding) std::this_thread::yield();
    const std::vector<std::string> secrets = Secrets(foreign_blinding);
    ASSERT_TRUE(RemoveWallet(context, m_wallet, std::nullopt));
    std::atomic<bool> unload_begun{false};
    auto connection = m_wallet->NotifyUnload.connect([&] { unload_begun = true; });
    std::atomic<bool> returned{false};
    std::thread unloader([this, &returned] {
        UnloadWallet(std::move(m_wallet));
        returned = true;
    });
    while (!unload_begun) std::this_thread::yield();
    EXPECT_FALSE(returned.load());
    connection.disconnect();
    let_go.set_value();
    unloader.join();
    holder.join();
    EXPECT_EQ(log.Count("[w] Releasing wallet"), 1u);

    const std::string text = log.Text();
    ASSERT_GT(log.Lines().size(), 10u);
    for (const std::string& secret : secrets) {
        ASSERT_GE(secret.size(), 64u);
        EXPECT_EQ(text.find(secret), std::string::npos) << "a secret in the log";
    }
}
