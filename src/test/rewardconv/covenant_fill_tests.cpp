// Covenant fills on an in-process confidential chain: the wallet takes two
// covenant outputs in one pass (the second fill must not reuse the first's
// coins) and both confirm with the covenant really run by the script engine;
// the refusals before anything is signed (a price above the plan, a whole
// take that would put the covenant's own asset at output 1, a spent or
// foreign covenant output, a size the covenant does not accept).
#include <test/util/wallet/wallet_node.h>

#include <key.h>
#include <wallet/rewardconv/conversions.h>
#include <wallet/rpc/covenant.h>

#include <gtest/gtest.h>

namespace {

// A wallet on a real test chain with one covenant built from m_terms. SetUp fixes the terms, and
// Offer pays to their script and describes that output as a conversion plan would, so the fill can
// rebuild the covenant from the offer and compare.
class CovenantFillTest : public wallet_test::WalletNodeTest
{
protected:
    void SetUp() override
    {
        WalletNodeTest::SetUp();
        CKey key;
        key.MakeNewKey(true);
        const CPubKey pub = key.GetPubKey();
        // Both sides use the same asset at a rate of 1 to 1, so the price of a fill equals its
        // size: taking 40000 costs 40000. It also makes a whole take the case in which the
        // covenant's own asset would land at output 1.
        m_terms.offered_asset = m_pegged;
        m_terms.wanted_asset = m_pegged;
        m_terms.rate_num = 1;
        m_terms.rate_den = 1;
        m_terms.min_lot = 1000;
        m_terms.maker_program = std::vector<unsigned char>(32, 0x42);
        // Drops the prefix byte of the 33-byte compressed key, leaving the 32-byte x coordinate
        // that a taproot internal key consists of.
        m_terms.internal_key = std::vector<unsigned char>(pub.begin() + 1, pub.end());
        m_covenant = wallet::BuildCovenantOutput(m_terms);
        // A fatal failure in SetUp keeps the test body from running on a covenant that was not
        // built.
        ASSERT_TRUE(m_covenant.ok);
    }

    /** A covenant output of value confirmed on the chain, as an offer's step. */
    krvdex::CovenantFillStep Offer(CAmount value, CAmount give)
    {
        const auto tx = m_node->Pay({{m_covenant.script_pubkey, value, CPubKey()}});
        // Not an ASSERT, because that returns without a value and this method returns one. The
        // method therefore goes on after a refused payment, and the txid below has to allow for a
        // null tx.
        EXPECT_TRUE(tx) << m_node->LastRefusal();
        // The output must be in a block and the wallet caught up with it before a fill is tried.
        // It also leaves the mempool to the fills, whose number the tests count.
        m_node->Mine(wallet_test::ForeignScript());
        CatchUp();
        krvdex::CovenantFillStep step;
        step.offer.offer_id = "o";
        step.offer.offer_asset = m_pegged;
        step.offer.want_asset = m_pegged;
        step.offer.offer_amount = value;
        step.offer.want_amount = value;
        krvdex::CovenantTerms terms;
        terms.txid = tx ? tx->GetHash() : uint256();
        terms.vout = 0;
        // The terms repeat those in m_terms field by field; a difference in any that enter the
        // script would make the rebuilt covenant another one.
        terms.asset_a = m_pegged;
        terms.asset_b = m_pegged;
        terms.rate_num = m_terms.rate_num;
        terms.rate_den = m_terms.rate_den;
        terms.min_lot = m_terms.min_lot;
        terms.maker_prog = m_terms.maker_program;
        terms.internal_key = m_terms.internal_key;
        step.offer.covenant = terms;
        step.give = give;
        return step;
    }

    // m_covenant is derived from m_terms in SetUp. A test that changed the terms later would have
    // to build it again.
    wallet::CovenantTerms m_terms;
    wallet::CovenantOutput m_covenant;
};

TEST_F(CovenantFillTest, TwoFillsOfOnePassConfirm)
{
    // Two separate coins, one for each fill: with a single one the second fill would have nothing
    // left that the pass had not spent.
    Fund(COIN);
    Fund(COIN);
    const krvdex::CovenantFillStep first = Offer(100000, 40000);
    const krvdex::CovenantFillStep second = Offer(90000, 30000);
    // Shared by both calls. A fill adds the wallet coin it spends, and the next one leaves the
    // coins listed here alone; the size of 1 checked after the first fill shows that it was
    // recorded.
    std::set<COutPoint> spent_in_pass;
    const wallet::CovenantFillResult one = wallet::ExecuteCovenantFill(*m_wallet, first, 40000, spent_in_pass);
    ASSERT_TRUE(one.ok) << one.error;
    EXPECT_EQ(one.received, 40000);
    EXPECT_EQ(spent_in_pass.size(), 1u);
    const wallet::CovenantFillResult two = wallet::ExecuteCovenantFill(*m_wallet, second, 30000, spent_in_pass);
    ASSERT_TRUE(two.ok) << two.error;
    // Both transactions wait side by side, which they could not do if they spent the same coin.
    EXPECT_EQ(m_node->Mempool().size(), 2u);
    m_node->Mine(wallet_test::ForeignScript());
    EXPECT_EQ(m_node->Mempool().size(), 0u) << "both fills confirm";
    // The covenant keeps the remainders.
    std::map<COutPoint, Coin> coins{{COutPoint(uint256S(one.txid), 1), Coin()}, {COutPoint(uint256S(two.txid), 1), Coin()}};
    // Looks up output 1 of both fills, where the remainder goes back to the covenant: 100000 -
    // 40000 and 90000 - 30000, 60000 each. The map is ordered by outpoint, so begin() may be
    // either fill; both must carry the same script.
    m_node->Chain().findCoins(coins);
    EXPECT_EQ(coins.begin()->second.out.scriptPubKey, m_covenant.script_pubkey);
    for (const auto& [outpoint, coin] : coins) EXPECT_FALSE(coin.IsSpent());
    // A covenant output already taken.
    EXPECT_EQ(wallet::ExecuteCovenantFill(*m_wallet, first, 40000, spent_in_pass).error, "the offer's covenant output is already spent");
}

TEST_F(CovenantFillTest, RefusalsBeforeSigning)
{
    Fund(COIN);
    const krvdex::CovenantFillStep step = Offer(100000, 40000);
    std::set<COutPoint> none;
    struct Case {
        const char* name;
        krvdex::CovenantFillStep step;
        CAmount fill;
        std::string error;
    };
    // One unit under the price of 40000, the closest plan that must still be refused.
    krvdex::CovenantFillStep cheap = step;
    cheap.give = 39999;
    // The plan covers the full price here, so the refusal can't come from the price but from where
    // the asset would land.
    krvdex::CovenantFillStep whole = step;
    whole.give = 100000;
    krvdex::CovenantFillStep bare = step;
    bare.offer.covenant.reset();
    // Another rate gives another script, which no longer matches the output the offer points to.
    krvdex::CovenantFillStep foreign = step;
    foreign.offer.covenant->rate_num = 2;
    // With a lot of 1000, taking 99500 of 100000 leaves 500, too little to remain, and 100001 is
    // more than there is. Both cases plan to give just 40000 yet expect the message about the
    // size, so the size is checked before the price.
    const Case cases[] = {
        {"price above the plan", cheap, 40000, "the covenant asks 40000 for this fill, more than the 39999 planned; nothing was spent"},
        {"whole take of the policy asset", whole, 100000,
         "a whole take of this covenant would put its own asset at output 1, which the covenant refuses; nothing was spent"},
        {"no covenant", bare, 40000, "offer is not covenant-backed"},
        {"other terms", foreign, 40000, "the offer's terms do not rebuild the covenant it claims to rest on"},
        {"remainder below the lot", step, 99500, "that size is not a fill this covenant accepts"},
        {"above the output", step, 100001, "that size is not a fill this covenant accepts"},
    };
    for (const Case& c : cases) {
        const wallet::CovenantFillResult result = wallet::ExecuteCovenantFill(*m_wallet, c.step, c.fill, none);
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
    }
    // The offer's own payment was mined in Offer, so a transaction found here could come from
    // nothing but a refused fill.
    EXPECT_EQ(m_node->Mempool().size(), 0u);
}

} // namespace

#include <crypto/sha256.h>
#include <script/sighash.h>
#include <test/util/http/loopback_http_server.h>
#include <common/args.h>
#include <wallet/rewardconv/htlc.h>
#include <wallet/rewardconv/swaps.h>

namespace {

/** Swaps whose sidechain leg lies on a real chain: the maker's claim of it
 *  reveals the secret to the resumption, or the wallet refunds it. */
class SwapLegTest : public wallet_test::WalletNodeTest
{
protected:
    void SetUp() override
    {
        WalletNodeTest::SetUp();
        wallet::MakeSwapKey(m_maker_priv, m_maker_pub);
        m_swap.state = "krv_funded";
        m_swap.time = GetTimeSeconds();
        m_swap.offer_id = "leg";
        m_swap.asset = m_pegged;
        m_swap.krv_amount = 100000;
        // The swap knows the hash and not the secret, as a taker does until the maker claims. The
        // test keeps the secret in m_secret to play the maker.
        m_swap.preimage.clear();
        m_secret.assign(32, 0x61);
        unsigned char digest[32];
        CSHA256().Write(m_secret.data(), 32).Finalize(digest);
        m_swap.hash_h.assign(digest, digest + 32);
        wallet::MakeSwapKey(m_swap.taker_krv_refund_priv, m_swap.taker_krv_refund_pub);
        m_swap.maker_krv_claim_pub = m_maker_pub;
        // Heights above 16, as real lock times are (a smaller one is pushed
        // in a form the node's policy refuses to execute).
        m_node->Mine(wallet_test::ForeignScript(), 20);
        CatchUp();
        // The order from here on is fixed: the script contains the lock time, the output pays to
        // the hash of the script, and the record needs the txid of that payment. With H the height
        // now, the lock time is H + 3 and the leg confirms at H + 1.
        m_swap.krv_locktime = uint32_t(m_node->Height() + 3);
        m_redeem = *wallet::BuildHtlcScript(m_swap.hash_h, m_maker_pub, m_swap.taker_krv_refund_pub, m_swap.krv_locktime);
        m_swap.krv_redeem.assign(m_redeem.begin(), m_redeem.end());
        const auto tx = m_node->Pay({{wallet::HtlcScriptHashOutput(m_redeem), 100000, CPubKey()}});
        ASSERT_TRUE(tx) << m_node->LastRefusal();
        m_leg = COutPoint(tx->GetHash(), 0);
        // Kept because signing a claim needs the amount of the output it spends.
        m_leg_out = tx->vout[0];
        m_swap.krv_fund_txid = tx->GetHash().GetHex();
        m_swap.krv_fund_vout = 0;
        m_node->Mine(wallet_test::ForeignScript());
        CatchUp();
    }

    std::vector<unsigned char> m_maker_priv, m_maker_pub, m_secret;
    wallet::XchainSwap m_swap;
    CScript m_redeem;
    COutPoint m_leg;
    CTxOut m_leg_out;
};

TEST_F(SwapLegTest, TheMakersClaimRevealsTheSecret)
{
    // The maker claims the leg with the secret.
    CMutableTransaction claim;
    claim.nVersion = 2;
    claim.vin.emplace_back(m_leg, CScript(), 0xfffffffe);
    // The two outputs use up the leg: 90000 for the maker and 10000, under an empty script, as the
    // fee, together 100000.
    claim.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(90000), wallet_test::ForeignScript());
    claim.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(10000), CScript());
    // The signature covers the redeem script, not the script hash in the output, as spending a
    // pay-to-script-hash output requires.
    const uint256 hash = SignatureHash(m_redeem, claim, 0, SIGHASH_ALL, m_leg_out.nValue, SigVersion::BASE, 0);
    std::vector<unsigned char> sig;
    ASSERT_TRUE(wallet::SwapKeyFromBytes(m_maker_priv).Sign(hash, sig, true));
    // The hash type byte for SIGHASH_ALL; it must match the type hashed above or the signature
    // check fails.
    sig.push_back(0x01);
    // The pushes are signature, secret, the 1 that chooses the claim branch, and last the redeem
    // script, where script hash evaluation expects it. The secret thus stands in the clear on the
    // chain, and that is where the resumption finds it.
    claim.vin[0].scriptSig = CScript() << sig << m_secret << OP_1 << m_swap.krv_redeem;
    const MempoolAcceptResult accepted = m_node->Submit(CTransaction(claim));
    ASSERT_EQ(accepted.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << accepted.m_state.ToString();
    m_node->Mine(wallet_test::ForeignScript());
    CatchUp();

    LoopbackHttpServer daemon;
    g_args.ForceSetArg("-mainchainrpchost", "127.0.0.1");
    g_args.ForceSetArg("-mainchainrpcport", std::to_string(daemon.Port()));
    g_args.ForceSetArg("-mainchainrpcuser", "u");
    g_args.ForceSetArg("-mainchainrpcpassword", "p");
    daemon.SetMethod("getrawtransaction", [](const UniValue&) -> UniValue { throw UniValue("not found"); });
    ASSERT_TRUE(wallet::WriteXchainSwaps(*m_wallet, {m_swap}));
    wallet::ResumeXchainSwaps(*m_wallet);
    // Read back from the wallet, not from m_swap: the secret must have been stored even though the
    // step after it failed.
    const wallet::XchainSwap read = wallet::ReadXchainSwaps(*m_wallet).at(0);
    EXPECT_EQ(read.preimage, m_secret) << "the secret comes from the maker's claim";
    EXPECT_EQ(read.state, "krv_funded") << "the parent-chain claim waits for a readable lock";
    EXPECT_EQ(read.error, "could not read the maker's Rudezu lock from the parent chain");
}

TEST_F(SwapLegTest, AnUnclaimedLegIsRefundedAfterItsLockTime)
{
    Fund(COIN); // the refund's fee in the policy asset
    ASSERT_TRUE(wallet::WriteXchainSwaps(*m_wallet, {m_swap}));
    wallet::ResumeXchainSwaps(*m_wallet);
    EXPECT_EQ(wallet::ReadXchainSwaps(*m_wallet).at(0).state, "krv_funded") << "before the lock time nothing happens";
    // The leg confirmed at H + 1, so three more blocks reach at least H + 4, past the lock time of
    // H + 3. CatchUp must follow, since the resumption goes by the wallet's view of the chain.
    m_node->Mine(wallet_test::ForeignScript(), 3);
    CatchUp();
    wallet::ResumeXchainSwaps(*m_wallet);
    const wallet::XchainSwap read = wallet::ReadXchainSwaps(*m_wallet).at(0);
    ASSERT_EQ(read.state, "refunded") << read.error << " height " << m_wallet->GetLastBlockHeight() << " lock " << read.krv_locktime;
    EXPECT_FALSE(read.krv_refund_txid.empty());
    m_node->Mine(wallet_test::ForeignScript());
    // Asks the chain itself about the leg, so the refund has to be mined first, but the wallet
    // need not catch up.
    std::map<COutPoint, Coin> coins{{m_leg, Coin()}};
    m_node->Chain().findCoins(coins);
    EXPECT_TRUE(coins[m_leg].IsSpent()) << "the refund confirmed";
}

} // namespace
