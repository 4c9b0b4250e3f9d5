// A cross-chain swap run against the relay double's maker over a real
// courier session (lift, ECDH session key, sealed terms) on an in-process
// chain, with the parent daemon a loopback double: the maker's sidechain
// lock time must be a future block height (check before anything is
// read or spent, told to the maker as "terms_mismatch"), a declining maker
// and a parent lock the wallet cannot claim spend nothing, and every
// refusal leaves the wallet's coins unlocked and no swap record behind.
#include <test/util/http/fake_relay.h>
#include <test/util/http/loopback_http_server.h>
#include <test/util/wait_for_state.h>
#include <test/util/wallet/wallet_node.h>

#include <common/args.h>
#include <core_io.h>
#include <script/standard.h>
#include <util/strencodings.h>
#include <wallet/rewardconv/conversions.h>
#include <wallet/rewardconv/offers.h>
#include <wallet/rewardconv/swaps.h>

#include <gtest/gtest.h>

namespace {

constexpr int64_t OFFER_GIVES{50000};
constexpr int64_t OFFER_WANTS{100000};

class XchainRunTest : public wallet_test::WalletNodeTest
{
protected:
    void SetUp() override
    {
        WalletNodeTest::SetUp();
        Fund(COIN);
        g_args.ForceSetArg("-krvoburl", "http://127.0.0.1:" + std::to_string(m_relay.Port()) + "/dex/");
        g_args.ForceSetArg("-mainchainrpchost", "127.0.0.1");
        g_args.ForceSetArg("-mainchainrpcport", std::to_string(m_daemon.Port()));
        g_args.ForceSetArg("-mainchainrpcuser", "u");
        g_args.ForceSetArg("-mainchainrpcpassword", "p");
        m_daemon.SetMethod("estimatesmartfee", [](const UniValue&) {
            UniValue r(UniValue::VOBJ);
            r.pushKV("feerate", UniValue(UniValue::VNUM, "0.00001000"));
            return r;
        });
        // The parent lock the maker described, confirmed at parent height 5.
        m_daemon.SetMethod("getrawtransaction", [this](const UniValue&) {
            UniValue leg;
            const UniValue messages = m_relay.Messages();
            for (size_t i = 0; i < messages.size(); ++i) {
                if (messages[i].exists("sent")) leg = messages[i]["sent"]["leg"];
            }
            if (!leg.isObject()) throw UniValue("No such mempool or blockchain transaction");
            const std::vector<unsigned char> redeem = ParseHexBytes(leg["redeem_script"].get_str());
            const CScript script = GetScriptForDestination(WitnessV0ScriptHash(CScript(redeem.begin(), redeem.end())));
            UniValue spk(UniValue::VOBJ);
            spk.pushKV("hex", ToHexString(std::span<const unsigned char>(script.data(), script.size())));
            UniValue out(UniValue::VOBJ);
            out.pushKV("value", AmountToJson(leg["amount"].getInt<int64_t>()));
            out.pushKV("scriptPubKey", spk);
            UniValue vout(UniValue::VARR);
            vout.push_back(out);
            UniValue tx(UniValue::VOBJ);
            tx.pushKV("vout", vout);
            tx.pushKV("confirmations", 1);
            tx.pushKV("blockhash", std::string(64, '5'));
            return tx;
        });
        m_daemon.SetMethod("getblockheader", [](const UniValue&) {
            UniValue h(UniValue::VOBJ);
            h.pushKV("height", 5);
            return h;
        });
        UniValue offer(UniValue::VOBJ);
        offer.pushKV("offer_id", "o-1");
        offer.pushKV("maker_pubkey", m_relay.MakerPubkey());
        offer.pushKV("offer_amount", OFFER_GIVES);
        offer.pushKV("want_amount", OFFER_WANTS);
        UniValue book(UniValue::VARR);
        book.push_back(offer);
        m_relay.SetBook("DRX/" + m_pegged.GetHex(), book);
        m_offer.offer_id = "o-1";
        m_offer.maker_pubkey = m_relay.MakerPubkey();
        m_offer.offer_is_parent = true;
        m_offer.want_asset = m_pegged;
        m_offer.offer_amount = OFFER_GIVES;
        m_offer.want_amount = OFFER_WANTS;
    }
    void TearDown() override
    {
        m_relay.Stop();
        g_args.ForceSetArg("-krvoburl", "");
        WalletNodeTest::TearDown();
    }

    void Maker(const std::string& mode, std::optional<int64_t> krv_locktime, bool wrong_lock = false)
    {
        UniValue script(UniValue::VOBJ);
        script.pushKV("mode", mode);
        if (krv_locktime) script.pushKV("krv_locktime", *krv_locktime);
        if (wrong_lock) script.pushKV("wrong_lock", true);
        m_relay.SetMaker(script);
    }
    /** The messages of the maker's kind ("fail", "terms_request") or with
     *  the key ("sent", "lift"), in order. */
    std::vector<UniValue> Of(const std::string& kind) const
    {
        std::vector<UniValue> out;
        const UniValue messages = m_relay.Messages();
        for (size_t i = 0; i < messages.size(); ++i) {
            const UniValue& m = messages[i];
            if ((m["type"].isStr() && m["type"].get_str() == kind) || m.exists(kind)) out.push_back(m.exists(kind) ? m[kind] : m);
        }
        return out;
    }
    /** The taker's n-th failure as the maker got it (it travels after the
     *  run returns): {code, message}. */
    std::pair<std::string, std::string> Fail(size_t n) const
    {
        EXPECT_TRUE(WaitForState([&] { return Of("fail").size() > n ? "" : "failure " + std::to_string(n) + " at the maker"; }));
        const std::vector<UniValue> fails = Of("fail");
        if (fails.size() <= n) return {};
        return {fails[n]["code"].get_str(), fails[n]["message"].get_str()};
    }
    size_t LockedCoins() const
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        std::vector<COutPoint> locked;
        m_wallet->ListLockedCoins(locked);
        return locked.size();
    }
    int Height() const
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        return m_wallet->GetLastBlockHeight();
    }

    testrelay::FakeRelay m_relay;
    LoopbackHttpServer m_daemon;
    krvdex::DexOffer m_offer;
};

TEST_F(XchainRunTest, TheSidechainLockTimeMustBeAFutureBlockHeight)
{
    const std::string refused = "the maker's sidechain lock time is not a future block height; nothing was spent";
    struct Case {
        int64_t locktime;
        bool accepted;
    } cases[] = {
        {500000000, false},          // a time, which a height-locked refund never reaches
        {4000000000, false},
        {Height(), false},           // not above the wallet's height
        {0, false},
        {Height() + 1, true},
    };
    size_t n = 0;
    for (const Case& c : cases) {
        Maker("terms", c.locktime, /*wrong_lock=*/c.accepted);
        const wallet::XchainRunResult result = wallet::RunXchainConversion(*m_wallet, m_offer, 60000);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.committed);
        if (c.accepted) {
            // Past the check: the parent lock (here claimable by the maker
            // only) is what refuses.
            EXPECT_EQ(result.error, "the maker's Rudezu lock cannot be claimed by this wallet; nothing was spent") << c.locktime;
            EXPECT_EQ(Fail(n++).first, "drx_leg_invalid");
        } else {
            EXPECT_EQ(result.error, refused) << c.locktime;
            EXPECT_EQ(Fail(n++), std::make_pair(std::string("terms_mismatch"), std::string("the sidechain lock time is not a future block height")));
        }
        EXPECT_EQ(LockedCoins(), 0u);
        EXPECT_TRUE(wallet::ReadXchainSwaps(*m_wallet).empty()) << "nothing committed, nothing recorded";
    }
}

TEST_F(XchainRunTest, TheLiftCarriesTheSliceAndTheMakersAnswerDecides)
{
    Maker("decline", std::nullopt);
    wallet::XchainRunResult result = wallet::RunXchainConversion(*m_wallet, m_offer, 60000);
    EXPECT_EQ(result.error, "the maker declined: no liquidity for that size");
    ASSERT_EQ(Of("lift").size(), 1u);
    const UniValue lift = Of("lift")[0];
    EXPECT_EQ(lift["offer_id"].get_str(), "o-1");
    EXPECT_EQ(lift["take_amount"].get_str(), "60000");
    ASSERT_EQ(Of("terms_request").size(), 1u);
    const UniValue request = Of("terms_request")[0];
    EXPECT_EQ(request["krv_amount"].getInt<int64_t>(), 60000);
    EXPECT_EQ(request["taker_drx_claim_pub"].get_str().size(), 66u);

    // Terms for the slice, but a lock the wallet cannot claim.
    Maker("terms", Height() + 10, /*wrong_lock=*/true);
    result = wallet::RunXchainConversion(*m_wallet, m_offer, 60000);
    EXPECT_EQ(result.error, "the maker's Rudezu lock cannot be claimed by this wallet; nothing was spent");
    EXPECT_EQ(Fail(0).first, "drx_leg_invalid");
    ASSERT_EQ(Of("sent").size(), 2u) << "the decline, then the terms";
    EXPECT_EQ(Of("sent")[1]["drx_amount"].getInt<int64_t>(), 30000) << "the proportional parent coin of 60000 at 1:2";

    // A book whose maker answers nothing but stray relay messages.
    m_relay.SetCourierFault("stray");
    result = wallet::RunXchainConversion(*m_wallet, m_offer, 60000);
    EXPECT_EQ(result.error, "the relay did not accept the lift");
    m_relay.SetCourierFault("refuse");
    result = wallet::RunXchainConversion(*m_wallet, m_offer, 60000);
    EXPECT_EQ(result.error.rfind("the relay refused the WebSocket upgrade: HTTP/1.1 403", 0), 0u) << result.error;
    m_relay.SetCourierFault("badtoken");
    result = wallet::RunXchainConversion(*m_wallet, m_offer, 60000);
    EXPECT_EQ(result.error, "the relay's accept token did not match; this is not a WebSocket endpoint");
    EXPECT_EQ(LockedCoins(), 0u);
    EXPECT_TRUE(wallet::ReadXchainSwaps(*m_wallet).empty());
}

} // namespace
