// A passphrase wallet on the in-process confidential node: coins paid to it
// before and after encryption (old keys and the new descriptors); locked it
// signs nothing, unlocked its spends of both enter the mempool, locked again
// it signs nothing. With every log category on, no passphrase, master key
// or private descriptor appears in the log.
#include <test/util/log_capture.h>
#include <test/util/wallet/wallet_node.h>

#include <logging.h>
#include <util/strencodings.h>
#include <wallet/descriptor_spkm.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace wallet;
using namespace wallet_test;

namespace {

class EncryptedWalletNodeTest : public WalletNodeTest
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

    /** The coin spent to a foreign script; whether the wallet signed it. */
    bool TrySpend(const std::pair<COutPoint, CTxOut>& coin, CMutableTransaction& mtx)
    {
        const CAmount fee = 10'000;
        mtx = CMutableTransaction();
        mtx.vin.emplace_back(coin.first, CScript(), 0xfffffffd);
        mtx.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(coin.second.nValue.GetAmount() - fee), ForeignScript());
        mtx.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(fee), CScript());
        std::map<COutPoint, Coin> coins{{coin.first, Coin(coin.second, m_node->Height(), false)}};
        std::map<int, bilingual_str> errors;
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        return m_wallet->SignTransaction(mtx, coins, 1 /* SIGHASH_ALL */, errors);
    }

    /** The private descriptor texts' key parts, as a log line could hold them. */
    std::vector<std::string> PrivateDescriptorKeys()
    {
        std::vector<std::string> out;
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        for (const auto& [id, spkm] : m_wallet->m_managers_by_id) {
            auto* desc = dynamic_cast<DescriptorScriptPubKeyMan*>(spkm.get());
            if (!desc) continue;
            std::string text;
            EXPECT_TRUE(desc->GetDescriptorString(text, true));
            const size_t at = text.find("prv");
            if (at != std::string::npos && at >= 1) out.push_back(text.substr(at - 1, 111));
        }
        return out;
    }
};

} // namespace

TEST_F(EncryptedWalletNodeTest, UnlocksSignsIntoTheMempoolAndLocks)
{
    const LogCapture log;
    const auto old_coin = Fund(COIN);
    const SecureString passphrase("kor\0vane pass phrase", 20);
    ASSERT_TRUE(m_wallet->EncryptWallet(passphrase));
    ASSERT_TRUE(m_wallet->IsLocked());
    const auto new_coin = Fund(2 * COIN); // paid to an address of the new descriptors

    CMutableTransaction spend_old, spend_new;
    EXPECT_FALSE(TrySpend(old_coin, spend_old)) << "locked";
    EXPECT_FALSE(TrySpend(new_coin, spend_new)) << "locked";

    ASSERT_TRUE(m_wallet->Unlock(passphrase));
    const std::string master_hex = ToHexString(std::span<const uint8_t>(m_wallet->m_master_key.data(), m_wallet->m_master_key.size()));
    const std::vector<std::string> descriptor_keys = PrivateDescriptorKeys();
    ASSERT_EQ(descriptor_keys.size(), 16u) << "the old and the new descriptors";
    ASSERT_TRUE(TrySpend(old_coin, spend_old));
    ASSERT_TRUE(TrySpend(new_coin, spend_new));
    for (const CMutableTransaction* mtx : {&spend_old, &spend_new}) {
        const CTransaction tx(*mtx);
        const MempoolAcceptResult result = m_node->Submit(tx);
        EXPECT_EQ(result.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << result.m_state.ToString();
        EXPECT_TRUE(m_node->InMempool(tx.GetHash()));
    }

    ASSERT_TRUE(m_wallet->Lock());
    CMutableTransaction again;
    EXPECT_FALSE(TrySpend(new_coin, again)) << "locked again";

    const std::string text = log.Text();
    for (const std::string& secret : descriptor_keys) EXPECT_EQ(text.find(secret), std::string::npos) << "private descriptor in the log";
    EXPECT_EQ(text.find(master_hex), std::string::npos) << "master key in the log";
    EXPECT_EQ(text.find("vane pass phrase"), std::string::npos) << "passphrase in the log";
}
