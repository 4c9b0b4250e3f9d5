// The relay double's slow and malformed answers against the client: a book
// that never answers, answers with endless headers or trickles one byte
// every 10 s ends at the one deadline of -krvobtimeout as "could not reach
// the KrvDEX relay at <url>", and a pass over such a book converts nothing
// and journals nothing; a courier that splits the lift's answer into two
// fragments (each read as a message by itself, neither an answer) or
// announces a frame of 8388609 bytes opens no session.
#include <test/util/http/fake_relay.h>
#include <test/util/temp_dir.h>
#include <test/util/wallet/wallet_fixture.h>

#include <common/args.h>
#include <wallet/rewardconv/courier.h>
#include <wallet/rewardconv/files.h>
#include <wallet/rewardconv/offers.h>
#include <wallet/rewardconv/pass.h>
#include <wallet/rewardconv/relay.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class RelayFaultsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_url = "http://127.0.0.1:" + std::to_string(m_relay.Port()) + "/dex";
        g_args.ForceSetArg("-krvoburl", m_url);
        g_args.ForceSetArg("-krvobtimeout", "1");
        // No parent daemon: fee reads fall back to the ceiling at once.
        g_args.ForceSetArg("-mainchainrpchost", "127.0.0.1");
        g_args.ForceSetArg("-mainchainrpcport", "1");
        UniValue offer(UniValue::VOBJ);
        offer.pushKV("offer_id", "o-1");
        offer.pushKV("maker_pubkey", m_relay.MakerPubkey());
        offer.pushKV("offer_asset", "DRX");
        offer.pushKV("want_asset", m_asset.GetHex());
        offer.pushKV("offer_amount", 70000);
        offer.pushKV("want_amount", 60001);
        UniValue book(UniValue::VARR);
        book.push_back(offer);
        m_relay.SetBook("DRX/" + m_asset.GetHex(), book);
        m_offer.offer_id = "o-1";
        m_offer.maker_pubkey = m_relay.MakerPubkey();
        m_offer.offer_is_parent = true;
        m_offer.want_asset = m_asset;
        m_offer.offer_amount = 70000;
        m_offer.want_amount = 60001;
    }
    void TearDown() override
    {
        m_relay.Stop();
        g_args.ForceSetArg("-krvoburl", "");
        g_args.ForceSetArg("-krvobtimeout", "30");
    }

    /** A wallet without a chain holding two matured rewards of m_asset, its
     *  conversion switched on. */
    std::shared_ptr<wallet::CWallet> RewardWallet()
    {
        std::shared_ptr<wallet::CWallet> wallet = wallet_test::MakeDescriptorWallet(nullptr, m_dir.path(), "w");
        const CScript mine = wallet_test::NewScript(*wallet);
        for (int i = 0; i < 2; ++i) {
            CMutableTransaction coinbase;
            coinbase.vin.emplace_back(COutPoint(), CScript() << i << OP_0);
            coinbase.vout.emplace_back(CBlindableAsset(m_asset), CBlindableValue(30000 + i), mine);
            wallet_test::LoadTx(*wallet, CTransaction(coinbase), wallet::TxStateConfirmed(uint256S("0" + std::to_string(i + 1)), 1 + i, 0));
        }
        {
            std::lock_guard lock(wallet->m_wallet_mutex);
            wallet->SetLastBlockProcessed(400, uint256S("ff"));
        }
        wallet::RewardConvertSettings on;
        on.enabled = true;
        EXPECT_TRUE(wallet::WriteRewardConvertSettings(*wallet, on));
        return wallet;
    }

    testutil::TempDir m_dir{"rewardfaults"};
    testrelay::FakeRelay m_relay;
    std::string m_url;
    CAsset m_asset{uint256S("5a" + std::string(62, '6'))};
    krvdex::DexOffer m_offer;
};

TEST_F(RelayFaultsTest, ABookThatNeverFinishesEndsAtTheDeadlineAndSpendsNothing)
{
    const std::shared_ptr<wallet::CWallet> wallet = RewardWallet();
    for (const char* fault : {"silence", "endless_headers", "trickle"}) {
        m_relay.SetBookFault(fault);
        std::string error;
        try {
            krvdex::RelayRequest("/v1/markets", "GET");
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        EXPECT_EQ(error, "could not reach the KrvDEX relay at " + m_url) << fault;
        // The book readers skip the direction that failed.
        EXPECT_TRUE(krvdex::FetchPairOffers(m_asset, CAsset()).empty()) << fault;

        const wallet::RewardPassResult pass = wallet::RunRewardConversionPass(*wallet, /*dry_run=*/false);
        ASSERT_EQ(pass.considered.size(), 1u) << fault;
        EXPECT_FALSE(pass.considered[0].converted) << fault;
        EXPECT_EQ(pass.considered[0].verdict.code, 3) << fault << ": no market, a wait";
        EXPECT_TRUE(wallet::LoadRewardConversionJournal(*wallet).empty()) << fault;
        EXPECT_TRUE(wallet::ReservedRewardOutpoints(*wallet).empty()) << fault;
    }
    EXPECT_FALSE(m_relay.BookRequests().empty());
}

TEST_F(RelayFaultsTest, ACourierThatSplitsOrOversizesTheAnswerOpensNoSession)
{
    struct Case {
        const char* fault;
        const char* error;
    } const cases[] = {
        // Two fragments are two messages, neither of them the answer; the
        // relay then says nothing more.
        {"fragments", "the relay went quiet"},
        {"bigframe", "the relay announced an absurd frame"},
    };
    size_t lifts = 0;
    for (const Case& c : cases) {
        m_relay.SetCourierFault(c.fault);
        std::string error;
        const std::unique_ptr<krvdex::CourierSession> session = krvdex::OpenCourierSession(m_offer, 60001, "", 1500, error);
        EXPECT_FALSE(session) << c.fault;
        EXPECT_EQ(error, c.error) << c.fault;
        // The lift went out: the relay answered it, the client refused.
        UniValue messages = m_relay.Messages();
        size_t seen = 0;
        for (size_t i = 0; i < messages.size(); ++i) seen += messages[i].exists("lift") ? 1 : 0;
        EXPECT_EQ(seen, ++lifts) << c.fault;
    }
}

} // namespace
