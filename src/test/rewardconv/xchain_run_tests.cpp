// A cross-chain swap run against the relay double's maker over a real
// courier session (lift, ECDH session key, sealed terms) on an in-process
// chain, with the parent daemon a loopback double: the maker's sidechain
// lock time must be a future block height (check before anything is
// read or spent, told to the maker as "terms_mismatch"), a declining maker,
// a parent lock the wallet cannot claim and a faulty courier spend nothing,
// and every refusal leaves the wallet's coins unlocked and no funded swap
// behind, also when the leg's signature or broadcast fails. The run's waits
// end when its wallet's unload is announced, never another wallet's, and
// the reward task lets the unloaded wallet go and makes the next one's
// pass; a run killed just after its leg's broadcast leaves a record the
// next start refunds (and none before its lock time), and a leg whose record
// cannot be written is never broadcast. Resumption takes as the secret only
// the push that hashes to the lock, signs a taproot fee coin of a refund in
// 64 bytes, and runs once per wallet at a time. This chain has no parent
// anchor: the runs that fund a leg read the anchor through the run's test
// seam.
#include <test/util/forked_child.h>
#include <test/util/http/fake_relay.h>
#include <test/util/http/loopback_http_server.h>
#include <test/util/wait_for_state.h>
#include <test/util/wallet/wallet_node.h>

#include <chainparams_globals.h>
#include <common/args.h>
#include <consensus/tx_inputs.h>
#include <core_io.h>
#include <crypto/sha256.h>
#include <interfaces/chain.h>
#include <node/miner.h>
#include <random.h>
#include <rpc/mining.h>
#include <rpc/request.h>
#include <script/sighash.h>
#include <script/standard.h>
#include <txmempool.h>
#include <util/crash_points.h>
#include <util/readwritefile.h>
#include <util/strencodings.h>
#include <validationinterface.h>
#include <wallet/context.h>
#include <wallet/rewardconv/conversions.h>
#include <wallet/rewardconv/files.h>
#include <wallet/rewardconv/htlc.h>
#include <wallet/rewardconv/offers.h>
#include <wallet/rewardconv/scheduler.h>
#include <wallet/rewardconv/swaps.h>
#include <wallet/rpc/rewardconvert.h>
#include <wallet/wallet_list.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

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
        // The parent lock the maker described (the one of the asked txid,
        // else the last), confirmed at parent height 5 unless the test holds
        // its confirmation back.
        m_daemon.SetMethod("getrawtransaction", [this](const UniValue& params) {
            const std::string asked = params.isArray() && params.size() > 0 && params[0].isStr() ? params[0].get_str() : "";
            UniValue leg;
            const UniValue messages = m_relay.Messages();
            for (size_t i = 0; i < messages.size(); ++i) {
                if (!messages[i].exists("sent") || !messages[i]["sent"]["leg"].isObject()) continue;
                const UniValue& sent = messages[i]["sent"]["leg"];
                if (!leg.isObject() || !leg["txid"].isStr() || leg["txid"].get_str() != asked) leg = sent;
            }
            if (!leg.isObject()) throw UniValue("No such mempool or blockchain transaction");
            bool confirmed = true;
            {
                std::lock_guard lock(m_legs_mutex);
                ++m_leg_reads[asked];
                confirmed = !m_hold_confirmations || m_confirmed.count(asked) > 0;
            }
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
            tx.pushKV("confirmations", confirmed ? 1 : 0);
            if (confirmed) tx.pushKV("blockhash", std::string(64, '5'));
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
        wallet::SetSwapPollForTesting(std::chrono::milliseconds(0));
        wallet::SetSwapAnchorReaderForTesting(nullptr);
        WalletNodeTest::TearDown();
    }

    /** This chain has no parent anchor: the swap run reads it as having
     *  caught up with every parent lock. */
    static void AnchorCaughtUp()
    {
        wallet::SetSwapAnchorReaderForTesting([](wallet::CWallet&) -> int64_t { return 1'000'000; });
    }
    /** The txids of the parent locks the maker sent, in order. */
    std::vector<std::string> SentLegs() const
    {
        std::vector<std::string> out;
        for (const UniValue& sent : Of("sent")) {
            if (sent["leg"].isObject()) out.push_back(sent["leg"]["txid"].get_str());
        }
        return out;
    }
    /** Whether the run waiting for the n-th sent lock asked for it twice
     *  (the check, then the wait for its confirmation). */
    std::string WaitingFor(size_t n) const
    {
        const std::vector<std::string> legs = SentLegs();
        if (legs.size() <= n) return "lock " + std::to_string(n) + " not sent yet";
        std::lock_guard lock(m_legs_mutex);
        const auto it = m_leg_reads.find(legs[n]);
        return it != m_leg_reads.end() && it->second >= 2 ? "" : "lock " + std::to_string(n) + " not awaited yet";
    }
    /** A confirmed coin of another wallet on this node. */
    void FundOther(wallet::CWallet& other, CAmount amount)
    {
        const auto tx = m_node->Pay({{wallet_test::NewScript(other), amount, CPubKey()}});
        ASSERT_TRUE(tx) << m_node->LastRefusal();
        m_node->Mine(wallet_test::ForeignScript());
        {
            std::lock_guard lock(other.m_wallet_mutex);
            other.SetLastBlockProcessed(m_node->Height(), m_node->TipHash());
        }
        wallet_test::LoadTx(other, *tx, wallet::TxStateConfirmed(m_node->TipHash(), m_node->Height(), 1), uint32_t(GetTimeSeconds()));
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
    /** Mines one block holding tx besides the pool's: for a spend the pool
     *  refuses and blocks take (one leaving more than its result on the
     *  stack). */
    void MineWith(const CTransaction& tx)
    {
        std::unique_ptr<node::BlockTemplate> block =
            node::BlockTemplateBuilder(m_node->Chainman().GetActiveChainstate(), m_node->Mempool(), Params())
                .CreateNewBlock(wallet_test::ForeignScript());
        ASSERT_TRUE(block);
        block->block.vtx.push_back(MakeTransactionRef(tx));
        node::RebuildCoinbaseCommitments(block->block, m_node->Chainman());
        uint64_t tries = 1'000'000;
        unsigned int extra_nonce = 0;
        uint256 hash;
        ASSERT_TRUE(SolveAndSubmitBlock(m_node->Chainman(), block->block, tries, extra_nonce, hash));
        ASSERT_FALSE(hash.IsNull());
        SyncWithValidationInterfaceQueue();
    }
    /** The wallet's address book entries: one more for each address taken. */
    size_t AddressCount() const
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        return m_wallet->m_address_book.size();
    }

    testrelay::FakeRelay m_relay;
    LoopbackHttpServer m_daemon;
    krvdex::DexOffer m_offer;
    mutable std::mutex m_legs_mutex;
    std::map<std::string, int> m_leg_reads;
    bool m_hold_confirmations{false};
    std::set<std::string> m_confirmed;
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
        // Every maker locks its parent leg to itself: a run that got past
        // the lock-time check is refused at once by the lock's, never left
        // waiting for a parent lock that would do.
        Maker("terms", c.locktime, /*wrong_lock=*/true);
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
    m_relay.SetCourierFault("bigframe");
    result = wallet::RunXchainConversion(*m_wallet, m_offer, 60000);
    EXPECT_EQ(result.error, "the relay announced an absurd frame");
    EXPECT_EQ(LockedCoins(), 0u);
    EXPECT_TRUE(wallet::ReadXchainSwaps(*m_wallet).empty());
}

TEST_F(XchainRunTest, AFailedBroadcastOrSignatureUnlocksTheLegsCoins)
{
    AnchorCaughtUp();
    Maker("terms", m_node->Height() + 10);
    // A broadcast the node refuses: the wallet's coin was spent elsewhere
    // (by a copy of its key), which this wallet has not heard of yet.
    const std::vector<COutPoint> coins = [this] {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        std::vector<COutPoint> out;
        for (const auto& [txid, wtx] : m_wallet->mapWallet) {
            for (uint32_t n = 0; n < wtx.tx->vout.size(); ++n) {
                if (m_wallet->IsMine(wtx.tx->vout[n])) out.emplace_back(txid, n);
            }
        }
        return out;
    }();
    ASSERT_EQ(coins.size(), 1u);
    {
        const auto it = m_wallet->mapWallet.find(coins[0].hash);
        const CTransaction elsewhere = Spend({coins[0], it->second.tx->vout[coins[0].n]}, COIN);
        ASSERT_EQ(m_node->Submit(elsewhere).m_result_type, MempoolAcceptResult::ResultType::ACCEPTED);
        m_node->Mine(wallet_test::ForeignScript());
    }
    wallet::XchainRunResult result = wallet::RunXchainConversion(*m_wallet, m_offer, 60000);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.committed);
    EXPECT_EQ(result.error.rfind("the asset leg was refused: ", 0), 0u) << result.error;
    EXPECT_EQ(Fail(0).first, "krv_fund_failed");
    EXPECT_EQ(LockedCoins(), 0u) << "the leg's inputs are free again";
    EXPECT_EQ(m_node->Mempool().size(), 0u);
    // (Both runs have one offer and the mock time, so the second record
    // takes the first one's place.)
    const auto none_funded = [this] {
        const std::vector<wallet::XchainSwap> swaps = wallet::ReadXchainSwaps(*m_wallet);
        EXPECT_FALSE(swaps.empty());
        for (const wallet::XchainSwap& swap : swaps) {
            EXPECT_EQ(swap.state, "drx_locked");
            EXPECT_EQ(swap.krv_fund_txid, "") << "a leg that never went out is not recorded as funded";
        }
    };
    none_funded();

    // A signature the wallet cannot make: it is encrypted and locked.
    ASSERT_TRUE(m_wallet->EncryptWallet(SecureString("a passphrase")));
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        ASSERT_TRUE(m_wallet->IsLocked());
    }
    result = wallet::RunXchainConversion(*m_wallet, m_offer, 60000);
    EXPECT_FALSE(result.committed);
    EXPECT_EQ(result.error, "could not sign the asset leg");
    EXPECT_EQ(Fail(1), std::make_pair(std::string("krv_fund_failed"), std::string("could not sign the asset leg")));
    EXPECT_EQ(LockedCoins(), 0u);
    EXPECT_EQ(m_node->Mempool().size(), 0u);
    none_funded();
}

TEST_F(XchainRunTest, AnUnloadEndsThatWalletsWaitOnly)
{
    wallet::SetSwapPollForTesting(std::chrono::milliseconds(20));
    AnchorCaughtUp();
    std::shared_ptr<wallet::CWallet> other = wallet_test::MakeDescriptorWallet(&m_node->Chain(), m_dir->path(), "other");
    ASSERT_TRUE(other);
    {
        std::lock_guard lock(other->m_wallet_mutex);
        other->m_broadcast_transactions = true;
    }
    FundOther(*other, COIN);
    CatchUp();
    Maker("terms", m_node->Height() + 10);
    {
        std::lock_guard lock(m_legs_mutex);
        m_hold_confirmations = true;
    }

    // Each run holds its wallet as the reward thread does; both wait for
    // their maker's lock to confirm.
    wallet::XchainRunResult first_result, other_result;
    std::thread first([wallet = m_wallet, this, &first_result]() mutable {
        first_result = wallet::RunXchainConversion(*wallet, m_offer, 60000);
    });
    ASSERT_TRUE(WaitForState([&] { return WaitingFor(0); }));
    std::atomic<bool> other_done{false};
    std::thread second([wallet = other, this, &other_result, &other_done]() mutable {
        other_result = wallet::RunXchainConversion(*wallet, m_offer, 60000);
        other_done = true;
    });
    ASSERT_TRUE(WaitForState([&] { return WaitingFor(1); }));
    const std::string first_leg = SentLegs()[0], other_leg = SentLegs()[1];

    // The unload returns once the run let go of the wallet: its wait ended.
    wallet::UnloadWallet(std::move(m_wallet));
    first.join();
    EXPECT_EQ(first_result.error, "the maker's Rudezu lock never confirmed; nothing was spent");
    EXPECT_FALSE(first_result.committed);
    EXPECT_FALSE(other_done) << "the other wallet's run still waits";

    // The other run goes on to fund its leg once its lock confirms.
    {
        std::lock_guard lock(m_legs_mutex);
        m_confirmed.insert(other_leg);
    }
    second.join();
    EXPECT_TRUE(other_result.ok) << other_result.error;
    EXPECT_TRUE(other_result.committed);
    const std::vector<wallet::XchainSwap> swaps = wallet::ReadXchainSwaps(*other);
    ASSERT_EQ(swaps.size(), 1u);
    EXPECT_EQ(swaps[0].state, "krv_funded");
    EXPECT_TRUE(m_node->InMempool(uint256S(swaps[0].krv_fund_txid)));
    EXPECT_NE(first_leg, other_leg);
    EXPECT_EQ(Fail(0), std::make_pair(std::string("drx_leg_unconfirmed"), std::string("the Rudezu lock never confirmed")));
}

/** A matured coinbase reward of wallet on this node (the wallets catch up
 *  with the blocks that mature it). */
void MatureReward(wallet_test::InProcessNode& node, wallet::CWallet& wallet)
{
    const uint256 hash = node.Mine(wallet_test::NewScript(wallet)).at(0);
    const int height = node.Height();
    CBlock block;
    ASSERT_TRUE(node.Chain().findBlock(hash, interfaces::FoundBlock().data(block)));
    wallet_test::LoadTx(wallet, *block.vtx.at(0), wallet::TxStateConfirmed(hash, height, 0), uint32_t(GetTimeSeconds()));
    node.Mine(wallet_test::ForeignScript(), COINBASE_MATURITY);
}

TEST_F(XchainRunTest, TheRewardTaskLetsAnUnloadedWalletGoAndGoesOnWithTheNext)
{
    wallet::SetSwapPollForTesting(std::chrono::milliseconds(20));
    AnchorCaughtUp();
    std::shared_ptr<wallet::CWallet> other = wallet_test::MakeDescriptorWallet(&m_node->Chain(), m_dir->path(), "other");
    ASSERT_TRUE(other);
    MatureReward(*m_node, *m_wallet);
    MatureReward(*m_node, *other);
    CatchUp();
    {
        std::lock_guard lock(other->m_wallet_mutex);
        other->SetLastBlockProcessed(m_node->Height(), m_node->TipHash());
    }
    // Both wallets convert their rewards into the parent coin through the
    // maker's offer, whatever the share of the rewards it takes.
    wallet::RewardConvertSettings on;
    on.enabled = true;
    on.max_slippage_bp = 10000;
    ASSERT_TRUE(wallet::WriteRewardConvertSettings(*m_wallet, on));
    ASSERT_TRUE(wallet::WriteRewardConvertSettings(*other, on));
    UniValue offer(UniValue::VOBJ);
    offer.pushKV("offer_id", "o-1");
    offer.pushKV("maker_pubkey", m_relay.MakerPubkey());
    offer.pushKV("offer_asset", "DRX");
    offer.pushKV("want_asset", m_pegged.GetHex());
    offer.pushKV("offer_amount", OFFER_GIVES);
    offer.pushKV("want_amount", OFFER_WANTS);
    UniValue book(UniValue::VARR);
    book.push_back(offer);
    m_relay.SetBook("DRX/" + m_pegged.GetHex(), book);
    Maker("terms", m_node->Height() + 10);
    {
        std::lock_guard lock(m_legs_mutex);
        m_hold_confirmations = true;
    }

    wallet::WalletContext context;
    context.chain = &m_node->Chain();
    context.args = &g_args;
    ASSERT_TRUE(wallet::AddWallet(context, m_wallet));
    ASSERT_TRUE(wallet::AddWallet(context, other));
    std::thread task([&context] { wallet::RunRewardPassTask(context); });
    ASSERT_TRUE(WaitForState([&] { return WaitingFor(0); })) << "the first wallet's pass waits for its maker's lock";

    // The unload returns once the task let go of the wallet; the task then
    // makes the other wallet's pass, which waits in turn.
    ASSERT_TRUE(wallet::RemoveWallet(context, m_wallet, std::nullopt));
    wallet::UnloadWallet(std::move(m_wallet));
    ASSERT_TRUE(WaitForState([&] { return WaitingFor(1); })) << "the other wallet's pass waits for its lock";
    {
        std::lock_guard lock(m_legs_mutex);
        m_confirmed.insert(SentLegs()[1]);
    }
    task.join();
    const std::vector<wallet::RewardConversionRecord> journal = wallet::LoadRewardConversionJournal(*other);
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].state, "done") << journal[0].error;
    const std::vector<wallet::XchainSwap> swaps = wallet::ReadXchainSwaps(*other);
    ASSERT_EQ(swaps.size(), 1u);
    EXPECT_EQ(swaps[0].state, "krv_funded");
    EXPECT_EQ(Fail(0).first, "drx_leg_unconfirmed") << "the unloaded wallet's run told its maker";
    context.loaded_wallets.clear();
}

// In a forked child the run dies just after the node accepted its leg, as a
// node killed there would; the parent's node and wallet, as they were before
// the run, then stand for the next start, whose network got the broadcast.
namespace crash {
CTxMemPool* g_mempool = nullptr;
const testutil::ChildLines* g_lines = nullptr;
void SendPoolAndDieAfterTheBroadcast(const char* point)
{
    if (std::strcmp(point, wallet::SWAP_POINT_LEG_BROADCAST) != 0) return;
    for (const MempoolTxInfo& info : g_mempool->ListInfo()) g_lines->Send(TransactionToHex(*info.tx));
    ::raise(SIGKILL);
}
} // namespace crash

TEST_F(XchainRunTest, ARunKilledAfterTheLegsBroadcastIsRefundedByTheNextStart)
{
    AnchorCaughtUp();
    // A lock time above 16: the lock script pushes it as data, and the pool
    // refuses a data push of a number from 1 to 16 (pushes are minimal).
    while (m_node->Height() < 20) m_node->Mine(wallet_test::ForeignScript());
    CatchUp();
    const int locktime = m_node->Height() + 3;
    Maker("terms", locktime);
    SyncWithValidationInterfaceQueue();
    testutil::ChildLines lines;
    const testutil::ChildEnd end = testutil::RunForkedChild(300, [&] {
        crash::g_mempool = &m_node->Mempool();
        crash::g_lines = &lines;
        util::SetCrashPointHookForTesting(crash::SendPoolAndDieAfterTheBroadcast);
        (void)wallet::RunXchainConversion(*m_wallet, m_offer, 60000);
    });
    ASSERT_EQ(end.signal, SIGKILL) << "the run never broadcast its leg; exit status " << end.status;
    const std::set<std::string> broadcast = lines.ReadAll();
    ASSERT_EQ(broadcast.size(), 1u);

    // What the child saved before its broadcast.
    std::vector<wallet::XchainSwap> swaps = wallet::ReadXchainSwaps(*m_wallet);
    ASSERT_EQ(swaps.size(), 1u);
    EXPECT_EQ(swaps[0].state, "drx_locked");
    EXPECT_FALSE(swaps[0].krv_redeem.empty());
    CMutableTransaction leg;
    ASSERT_TRUE(DecodeHexTransaction(leg, *broadcast.begin()));
    EXPECT_EQ(swaps[0].krv_fund_txid, CTransaction(leg).GetHash().GetHex());
    EXPECT_EQ(swaps[0].krv_locktime, uint32_t(locktime));

    // The leg confirms; before its lock time nothing is done, after it the
    // next start refunds it.
    ASSERT_EQ(m_node->Submit(CTransaction(leg)).m_result_type, MempoolAcceptResult::ResultType::ACCEPTED);
    m_node->Mine(wallet_test::ForeignScript());
    CatchUp();
    ASSERT_LT(m_node->Height(), locktime);
    const size_t addresses = AddressCount();
    wallet::ResumeXchainSwaps(*m_wallet);
    {
        const wallet::XchainSwap early = wallet::ReadXchainSwaps(*m_wallet).at(0);
        EXPECT_EQ(early.state, "drx_locked") << "kept, never retired: it is funded";
        EXPECT_EQ(early.error, "") << "no refund was tried before its lock time";
        EXPECT_EQ(early.krv_refund_txid, "");
        EXPECT_EQ(AddressCount(), addresses) << "no refund address was taken";
    }
    while (m_node->Height() < locktime) m_node->Mine(wallet_test::ForeignScript());
    CatchUp();
    wallet::ResumeXchainSwaps(*m_wallet);
    swaps = wallet::ReadXchainSwaps(*m_wallet);
    ASSERT_EQ(swaps.size(), 1u);
    EXPECT_EQ(swaps[0].state, "refunded") << swaps[0].error;
    ASSERT_FALSE(swaps[0].krv_refund_txid.empty());
    EXPECT_TRUE(m_node->InMempool(uint256S(swaps[0].krv_refund_txid)));
}

// The save of the record with the leg's place comes before the broadcast;
// when it cannot be written (here the file was spoilt after the previous
// save, and a file that does not parse is never overwritten) the leg never
// goes out and its coins are free again.
namespace spoil {
fs::path g_swaps;
void SpoilTheFileAfterTheHeightSave(const char* point)
{
    if (std::strcmp(point, wallet::SWAP_POINT_DRX_HEIGHT) == 0) (void)WriteWholeFile(g_swaps, "not a swap file");
}
} // namespace spoil

TEST_F(XchainRunTest, ALegWhoseRecordCannotBeWrittenIsNeverBroadcast)
{
    AnchorCaughtUp();
    Maker("terms", m_node->Height() + 10);
    spoil::g_swaps = wallet::XchainSwapsPath(*m_wallet);
    util::SetCrashPointHookForTesting(spoil::SpoilTheFileAfterTheHeightSave);
    const wallet::XchainRunResult result = wallet::RunXchainConversion(*m_wallet, m_offer, 60000);
    util::SetCrashPointHookForTesting(nullptr);
    EXPECT_EQ(m_node->Mempool().size(), 0u) << "no leg in the pool";
    EXPECT_EQ(LockedCoins(), 0u) << "the leg's inputs are free again";
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.committed);
    ASSERT_EQ(result.error, "the swap record could not be written; nothing was spent");
    EXPECT_EQ(Fail(0), std::make_pair(std::string("krv_fund_failed"), std::string("the swap record could not be written")));
    EXPECT_EQ(ReadWholeFile(spoil::g_swaps).second, "not a swap file") << "the file is left as it was";
}

/** A swap whose sidechain leg this wallet funded, the lock the maker claims
 *  with the secret (or this wallet refunds after the lock time). */
struct FundedLeg {
    std::vector<unsigned char> preimage, maker_priv, maker_pub, taker_priv, taker_pub;
    CScript redeem;
    COutPoint outpoint;
    CTxOut out;
    uint32_t locktime{0};
    std::vector<unsigned char> Hash() const
    {
        unsigned char digest[CSHA256::OUTPUT_SIZE];
        CSHA256().Write(preimage.data(), preimage.size()).Finalize(digest);
        return {digest, digest + sizeof(digest)};
    }
    wallet::XchainSwap Record(const std::string& offer_id) const
    {
        wallet::XchainSwap swap;
        swap.state = "krv_funded";
        swap.time = GetTimeSeconds();
        swap.offer_id = offer_id;
        swap.hash_h = Hash();
        swap.maker_krv_claim_pub = maker_pub;
        swap.taker_krv_refund_pub = taker_pub;
        swap.taker_krv_refund_priv = taker_priv;
        swap.krv_locktime = locktime;
        swap.drx_leg_txid = std::string(64, 'd');
        swap.drx_leg_amount = 50000;
        swap.krv_fund_txid = outpoint.hash.GetHex();
        swap.krv_fund_vout = outpoint.n;
        swap.krv_redeem.assign(redeem.begin(), redeem.end());
        return swap;
    }
};

// The secret is the push of the maker's spend whose SHA-256 is the lock's
// hash, not merely the first 32-byte push: blocks do not ask for a clean
// stack, so a spend may carry any 32 bytes before it.
TEST_F(XchainRunTest, TheSecretIsThePushThatHashesToTheLock)
{
    // A lock time above 16 (the lock script pushes it as data).
    while (m_node->Height() < 20) m_node->Mine(wallet_test::ForeignScript());
    const std::vector<unsigned char> junk(32, 0x4a);
    for (const bool with_secret : {true, false}) {
        SCOPED_TRACE(with_secret ? "junk, then the secret" : "junk alone, on the refund branch");
        FundedLeg leg;
        leg.preimage.resize(32);
        GetRandBytes(leg.preimage.data(), int(leg.preimage.size()));
        wallet::MakeSwapKey(leg.maker_priv, leg.maker_pub);
        wallet::MakeSwapKey(leg.taker_priv, leg.taker_pub);
        leg.locktime = uint32_t(m_node->Height());
        leg.redeem = *wallet::BuildHtlcScript(leg.Hash(), leg.maker_pub, leg.taker_pub, leg.locktime);
        const auto funding = m_node->Pay({{wallet::HtlcScriptHashOutput(leg.redeem), 60000, CPubKey()}});
        ASSERT_TRUE(funding) << m_node->LastRefusal();
        m_node->Mine(wallet_test::ForeignScript());
        leg.outpoint = COutPoint(funding->GetHash(), 0);
        leg.out = funding->vout[0];

        // The spend: junk first, then the claim (signature, secret, the
        // claim branch) or the refund (signature, the refund branch).
        CMutableTransaction spend;
        spend.nVersion = 2;
        spend.nLockTime = with_secret ? 0 : leg.locktime;
        spend.vin.emplace_back(leg.outpoint, CScript(), 0xFFFFFFFE);
        spend.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(59000), wallet_test::ForeignScript());
        spend.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(1000), CScript());
        const CKey key = wallet::SwapKeyFromBytes(with_secret ? leg.maker_priv : leg.taker_priv);
        std::vector<unsigned char> signature;
        ASSERT_TRUE(key.Sign(SignatureHash(leg.redeem, spend, 0, SIGHASH_ALL, leg.out.nValue, SigVersion::BASE, 0), signature, true));
        signature.push_back(SIGHASH_ALL);
        const std::vector<unsigned char> redeem(leg.redeem.begin(), leg.redeem.end());
        if (with_secret) {
            spend.vin[0].scriptSig = CScript() << junk << signature << leg.preimage << OP_TRUE << redeem;
        } else {
            spend.vin[0].scriptSig = CScript() << junk << signature << OP_0 << redeem;
        }
        MineWith(CTransaction(spend));
        std::map<COutPoint, Coin> coins{{leg.outpoint, Coin()}};
        m_node->Chain().findCoins(coins);
        ASSERT_TRUE(coins[leg.outpoint].IsSpent()) << "the leg is spent in a block";
        CatchUp();

        const wallet::XchainSwap record = leg.Record(with_secret ? "secret" : "junk");
        ASSERT_TRUE(wallet::WriteXchainSwaps(*m_wallet, {record}));
        wallet::ResumeXchainSwaps(*m_wallet);
        const wallet::XchainSwap after = wallet::ReadXchainSwaps(*m_wallet).at(0);
        EXPECT_EQ(after.preimage, with_secret ? leg.preimage : std::vector<unsigned char>{});
        EXPECT_EQ(after.state, "krv_funded") << "the parent leg is not claimed here: " << after.error;
    }
}

// A refund whose fee comes from the wallet's coins signs them with the
// default hash type: a taproot coin's key-path signature is the 64 bytes
// the refund's fee was sized for.
TEST_F(XchainRunTest, ARefundsTaprootFeeCoinSignsInTheSizeItWasCountedAt)
{
    // A lock time above 16 (the lock script pushes it as data).
    while (m_node->Height() < 20) m_node->Mine(wallet_test::ForeignScript());
    const bool any_asset_fees = g_con_any_asset_fees;
    g_con_any_asset_fees = false; // the fee is the policy asset's, from the wallet's coins
    {
        // The wallet's one free coin is to be a taproot one.
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        for (const auto& [txid, wtx] : m_wallet->mapWallet) {
            for (uint32_t n = 0; n < wtx.tx->vout.size(); ++n) {
                if (m_wallet->IsMine(wtx.tx->vout[n])) m_wallet->LockCoin(COutPoint(txid, n));
            }
        }
    }
    const auto paid = m_node->Pay({{wallet_test::NewScript(*m_wallet, OutputType::BECH32M), COIN, CPubKey()}});
    ASSERT_TRUE(paid) << m_node->LastRefusal();
    m_node->Mine(wallet_test::ForeignScript());
    CatchUp();
    wallet_test::LoadTx(*m_wallet, *paid, wallet::TxStateConfirmed(m_node->TipHash(), m_node->Height(), 1), uint32_t(GetTimeSeconds()));

    FundedLeg leg;
    leg.preimage.assign(32, 0x11);
    wallet::MakeSwapKey(leg.maker_priv, leg.maker_pub);
    wallet::MakeSwapKey(leg.taker_priv, leg.taker_pub);
    leg.locktime = uint32_t(m_node->Height());
    leg.redeem = *wallet::BuildHtlcScript(leg.Hash(), leg.maker_pub, leg.taker_pub, leg.locktime);
    const auto funding = m_node->Pay({{wallet::HtlcScriptHashOutput(leg.redeem), 60000, CPubKey()}});
    ASSERT_TRUE(funding) << m_node->LastRefusal();
    m_node->Mine(wallet_test::ForeignScript());
    CatchUp();
    leg.outpoint = COutPoint(funding->GetHash(), 0);
    leg.out = funding->vout[0];
    ASSERT_TRUE(wallet::WriteXchainSwaps(*m_wallet, {leg.Record("refund")}));

    wallet::ResumeXchainSwaps(*m_wallet);
    g_con_any_asset_fees = any_asset_fees;
    const wallet::XchainSwap after = wallet::ReadXchainSwaps(*m_wallet).at(0);
    ASSERT_EQ(after.state, "refunded") << after.error;
    const auto refund = m_node->Mempool().GetTxInfo(uint256S(after.krv_refund_txid));
    ASSERT_TRUE(refund);
    ASSERT_EQ(refund->vin.size(), 2u) << "the leg, then the fee coin";
    EXPECT_EQ(refund->vin[1].prevout, COutPoint(paid->GetHash(), 0));
    ASSERT_GE(refund->witness.vtxinwit.size(), 2u);
    const auto& stack = refund->witness.vtxinwit[1].scriptWitness.stack;
    ASSERT_EQ(stack.size(), 1u) << "a key-path spend";
    EXPECT_EQ(stack[0].size(), 64u) << "no hash-type byte";
}

// The scheduler's resumption and the command's, racing on one swap whose
// secret is known: the second waits for the first to write the file back,
// then finds the swap claimed. The first one's write is held back (the
// test holds the reward-file lock) until the second is either waiting or,
// were it not made to wait, has made its own claim.
namespace race {
std::atomic<int> g_waiting{0};
void CountWait() { ++g_waiting; }
} // namespace race

TEST_F(XchainRunTest, TwoResumptionsOfOneSwapClaimItOnce)
{
    wallet::XchainSwap swap;
    swap.state = "krv_funded";
    swap.time = GetTimeSeconds();
    swap.offer_id = "raced";
    swap.preimage.assign(32, 0x5a);
    unsigned char digest[CSHA256::OUTPUT_SIZE];
    CSHA256().Write(swap.preimage.data(), 32).Finalize(digest);
    swap.hash_h.assign(digest, digest + sizeof(digest));
    std::vector<unsigned char> claim_pub, maker_refund_priv, maker_refund_pub;
    wallet::MakeSwapKey(swap.taker_drx_claim_priv, claim_pub);
    wallet::MakeSwapKey(maker_refund_priv, maker_refund_pub);
    const CScript lock = *wallet::BuildHtlcScript(swap.hash_h, claim_pub, maker_refund_pub, 900);
    swap.drx_leg_script.assign(lock.begin(), lock.end());
    swap.drx_leg_txid = std::string(64, 'd');
    swap.drx_leg_amount = 50000;
    ASSERT_TRUE(wallet::WriteXchainSwaps(*m_wallet, {swap}));

    m_daemon.SetMethod("getrawtransaction", [lock](const UniValue&) {
        UniValue reply;
        EXPECT_TRUE(reply.read(R"({"vout":[{"value":0.00050000,"scriptPubKey":{"hex":")" + ToHexString(wallet::HtlcWitnessOutput(lock)) + "\"}}]}"));
        return reply;
    });
    // The parent chain takes the first claim; any later one spends a spent
    // output.
    std::atomic<int> claims{0};
    m_daemon.SetMethod("sendrawtransaction", [&claims](const UniValue&) -> UniValue {
        if (++claims == 1) return UniValue(std::string(64, 'e'));
        throw UniValue("bad-txns-inputs-missingorspent");
    });
    race::g_waiting = 0;
    wallet::SetSwapResumeWaitHookForTesting(race::CountWait);
    const size_t addresses = AddressCount();

    wallet::WalletContext context;
    context.chain = &m_node->Chain();
    context.args = &g_args;
    ASSERT_TRUE(wallet::AddWallet(context, m_wallet));
    std::atomic<bool> command_done{false};
    std::thread scheduled, command;
    {
        const std::unique_lock<std::mutex> files = wallet::LockRewardFiles(*m_wallet);
        scheduled = std::thread([&context] { wallet::RunRewardResumeTask(context); });
        EXPECT_TRUE(WaitForState([&] { return claims >= 1 ? "" : "the scheduled resumption's claim"; }));
        command = std::thread([&] {
            JSONRPCRequest request;
            request.m_method = "resumerewardswaps";
            request.m_params = UniValue(UniValue::VARR);
            request.m_mode = JSONRPCRequest::Execute;
            request.m_uri = "/wallet/" + m_wallet->GetName();
            request.m_context = &context;
            try {
                (void)wallet::resumerewardswaps().HandleRequest(request);
            } catch (const UniValue& error) {
                ADD_FAILURE() << error.write();
            }
            command_done = true;
        });
        EXPECT_TRUE(WaitForState([&] { return race::g_waiting > 0 || claims >= 2 ? "" : "the command's resumption waiting or claiming"; }));
    }
    scheduled.join();
    command.join();
    wallet::SetSwapResumeWaitHookForTesting(nullptr);
    EXPECT_TRUE(command_done);
    EXPECT_EQ(race::g_waiting.load(), 1) << "the command waited for the scheduled run";
    EXPECT_EQ(claims.load(), 1) << "one claim";
    EXPECT_EQ(AddressCount(), addresses + 1) << "one address taken";
    const std::vector<wallet::XchainSwap> swaps = wallet::ReadXchainSwaps(*m_wallet);
    ASSERT_EQ(swaps.size(), 1u);
    EXPECT_EQ(swaps[0].state, "drx_claimed") << swaps[0].error;
    EXPECT_EQ(swaps[0].drx_claim_txid, std::string(64, 'e'));
    EXPECT_EQ(swaps[0].error, "");
    context.loaded_wallets.clear();
}

} // namespace
