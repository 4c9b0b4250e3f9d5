// blindrawtransaction and unblindrawtransaction through the wallet table on
// the confidential chain: a wallet's confidential coin spent to another
// wallet's confidential address, blinded, then opened by the payee; the
// refusals of the blinding decision; the issuance blinding script; cut and
// random transactions.
#include <test/walletrpc/send_fixture.h>

#include <blind.h>
#include <chainparams_globals.h>
#include <core_io.h>
#include <random.h>
#include <util/strencodings.h>
#include <wallet/rpc/blinding.h>

#include <gtest/gtest.h>

using namespace wallet;
using namespace walletrpc_test;

namespace {

// Builds transactions by hand, passes them as hex to the blinding calls and decodes the answers to
// see which outputs became commitments. Coin supplies an input whose value the wallet knows, and
// ConfidentialOutput marks an output for blinding by placing the receiver's blinding key in its
// nonce. Blinding must come before signing, since it rewrites the outputs a signature covers. The
// payee wallet stands on the same chain as the sender, so one transaction can be viewed from both
// sides.
std::string Hex(const CMutableTransaction& tx) { return TransactionToHex(CTransaction(tx), 0); }

class BlindingTest : public SendRpcTest
{
protected:
    // Reached by passing the name "payee" to Call; calls that give no name go to m_wallet.
    std::shared_ptr<CWallet> m_payee;

    void SetUp() override
    {
        // The base set-up runs first, as the payee is built from the node and directory of the
        // fixture and then attached beside m_wallet.
        SendRpcTest::SetUp();
        m_payee = Attach(wallet_test::MakeDescriptorWallet(&m_node->Chain(), m_dir->path(), "payee"));
        ASSERT_TRUE(m_payee);
    }
    void TearDown() override
    {
        // The payee was built on m_node's chain, so the test gives up its reference before the
        // base class takes the fixture down.
        m_payee.reset();
        SendRpcTest::TearDown();
    }

    /** A confirmed coin of the wallet (blinded when asked) and its value. */
    std::pair<COutPoint, CAmount> Coin(bool blinded)
    {
        Fund(*m_wallet, 2 * COIN, blinded);
        // Taken after Fund, and held while mapWallet is walked and the outputs are checked for
        // ownership.
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        for (const auto& [txid, wtx] : m_wallet->mapWallet) {
            for (uint32_t n = 0; n < wtx.tx->vout.size(); ++n) {
                const COutPoint outpoint(txid, n);
                // Outputs handed out before are skipped, so two calls in one test never return the
                // same coin.
                if (m_used.count(outpoint) || m_wallet->IsMine(outpoint) == ISMINE_NO) continue;
                // Picks the kind asked for: with blinded false, an output whose value is a
                // commitment is passed over even though the wallet owns it.
                if (wtx.tx->vout[n].nValue.IsCommitment() != blinded) continue;
                m_used.insert(outpoint);
                // A blinded output carries no readable amount, so the value comes from the
                // wallet's record and not from the transaction.
                return {outpoint, wtx.GetOutputValueOut(*m_wallet, n)};
            }
        }
        // The failure does not stop the test: the caller goes on with a null outpoint and a value
        // of 0.
        ADD_FAILURE() << "no coin";
        return {};
    }
    /** An output to a confidential address of wallet: explicit, its nonce
     *  the address's blinding key. */
    CTxOut ConfidentialOutput(CWallet& wallet, CAmount amount)
    {
        const CScript script = wallet_test::NewScript(wallet);
        CTxOut out(CBlindableAsset(m_pegged), CBlindableValue(amount), script);
        const CPubKey key = wallet_test::BlindingKeyOf(wallet, script);
        // The key's bytes go into the nonce as they are. The blinding call reads them there as the
        // key to blind for; an output with an empty nonce stays explicit.
        out.nNonce.vchCommitment.assign(key.begin(), key.end());
        return out;
    }
    // Outpoints already returned by Coin in this test.
    std::set<COutPoint> m_used;
};

// The script is OP_RETURN (0x6a), a push of 32 bytes (0x20), the txid in its internal byte order
// and then the index. Indexes 0 to 16 take a single opcode, such as 0x55 for 5, and 17 needs a
// push of one byte. 200 is 0xc8, whose top bit would read as a minus sign, so a zero byte follows
// and the push is two bytes long.
TEST(IssuanceBlindingScript, EndsWithTheIndexAsAScriptNumber)
{
    const uint256 txid = uint256S("00000000000000000000000000000000000000000000000000000000000000ab");
    const std::vector<std::pair<uint32_t, std::vector<unsigned char>>> cases{
        {0, {0x00}}, {5, {0x55}}, {16, {0x60}}, {17, {0x01, 0x11}}, {200, {0x02, 0xc8, 0x00}}};
    for (const auto& [n, tail] : cases) {
        const CScript script = IssuanceBlindingScript(COutPoint(txid, n));
        std::vector<unsigned char> expected{0x6a, 0x20};
        expected.insert(expected.end(), txid.begin(), txid.end());
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(std::vector<unsigned char>(script.begin(), script.end()), expected) << n;
    }
}

TEST_F(BlindingTest, BlindedSpendIsOpenedByThePayeeOnly)
{
    const auto [coin, value] = Coin(/*blinded=*/true);
    CMutableTransaction mtx;
    mtx.vin.emplace_back(coin);
    mtx.vout.push_back(ConfidentialOutput(*m_payee, COIN));
    // Change is what remains after the payment and the fee. For a coin of 200,000,000 that is
    // 200,000,000 - 100,000,000 - 10,000 = 99,990,000, and the three outputs add up to the input.
    mtx.vout.push_back(ConfidentialOutput(*m_wallet, value - COIN - 10000));
    // An empty script marks the fee output. It has no nonce, so it is left explicit.
    mtx.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(10000), CScript());

    // Counts of the targets: one entry per output and per input.
    {
        // Works on a copy, so that mtx stays as written for the RPC call and the comparisons
        // further down.
        CMutableTransaction copy = mtx;
        std::vector<uint256> vb, ab;
        std::vector<CPubKey> keys;
        std::vector<CKey> ik, tk;
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        CollectBlindingTargets(*m_wallet, copy, vb, ab, keys, ik, tk);
        EXPECT_EQ(vb.size(), 3u);
        EXPECT_EQ(ab.size(), 3u);
        // Fatal on a wrong size, because the next lines index the keys by output.
        ASSERT_EQ(keys.size(), 3u);
        EXPECT_TRUE(keys[0].IsValid() && keys[1].IsValid());
        // The fee output still has its place in the list, with an invalid key, which keeps the
        // positions in step with vout.
        EXPECT_FALSE(keys[2].IsValid());
        EXPECT_EQ(ik.size(), 1u);
        EXPECT_EQ(tk.size(), 1u);
    }

    const RpcOutcome blinded = Call("blindrawtransaction", Args(Hex(mtx)));
    ASSERT_TRUE(blinded.ok()) << blinded.message();
    CMutableTransaction out;
    ASSERT_TRUE(DecodeHexTransaction(out, blinded.result.get_str(), false, true));
    ASSERT_EQ(out.vout.size(), 3u);
    EXPECT_TRUE(out.vout[0].nValue.IsCommitment());
    EXPECT_TRUE(out.vout[1].nValue.IsCommitment());
    EXPECT_TRUE(out.vout[2].nValue.IsExplicit());

    // The payee opens its output, not the change.
    const RpcOutcome opened = Call("unblindrawtransaction", Args(blinded.result), "payee");
    ASSERT_TRUE(opened.ok()) << opened.message();
    CMutableTransaction view;
    ASSERT_TRUE(DecodeHexTransaction(view, opened.result["hex"].get_str(), false, true));
    // Fatal, since the amount and asset below can be read only from an explicit output.
    ASSERT_TRUE(view.vout[0].nValue.IsExplicit());
    EXPECT_EQ(view.vout[0].nValue.GetAmount(), COIN);
    EXPECT_EQ(view.vout[0].nAsset.GetAsset(), m_pegged);
    EXPECT_TRUE(view.vout[0].nNonce.IsNull());
    // With the value in the open, the proofs that went with its commitment are removed too.
    EXPECT_TRUE(view.witness.vtxoutwit[0].IsNull());
    EXPECT_TRUE(view.vout[1].nValue.IsCommitment());
    // The change was blinded to m_wallet's key, which the payee does not have, so its commitment
    // and range proof must come back untouched.
    EXPECT_FALSE(view.witness.vtxoutwit[1].vchRangeproof.empty());
    EXPECT_EQ(view.vin[0].prevout, mtx.vin[0].prevout);
    EXPECT_EQ(view.nLockTime, mtx.nLockTime);

    // Signed and sent, the payee holds the coin.
    const RpcOutcome signed_tx = Call("signrawtransactionwithwallet", Args(blinded.result));
    ASSERT_TRUE(signed_tx.ok()) << signed_tx.message();
    // The wallet must be able to sign for its own blinded coin once the outputs are final;
    // "complete" is true only when no input lacks a signature.
    ASSERT_TRUE(signed_tx.result["complete"].get_bool()) << signed_tx.result.write();
}

TEST_F(BlindingTest, BlindingDecisionRefusals)
{
    const auto [blinded_coin, blinded_value] = Coin(true);
    const auto [explicit_coin, explicit_value] = Coin(false);
    const CAmount fee = 10000;
    // extra holds the arguments that follow the hex, in order: ignoreblindfail, then the list of
    // asset commitments.
    struct Case {
        std::string name;
        CMutableTransaction tx;
        UniValue extra;
        int code;
        std::string message;
    };
    std::vector<Case> cases;
    {
        // A blinded input, nothing to blind, and a last output whose asset
        // is a commitment: no balancing output can name its asset.
        CMutableTransaction tx;
        tx.vin.emplace_back(blinded_coin);
        CTxOut out(CBlindableAsset(m_pegged), CBlindableValue(blinded_value - fee), wallet_test::ForeignScript());
        // Replaces the explicit asset with 33 bytes in the form of a commitment; the value stays
        // explicit and there is no nonce, so nothing here asks to be blinded.
        out.nAsset.vchCommitment.assign(33, 0x0a);
        tx.vout.push_back(out);
        cases.push_back({"committed last asset", tx, UniValue(UniValue::VARR), -8,
                         "Unable to blind transaction: the last output's asset is not explicit, so no balancing output can be added."});
    }
    {
        CMutableTransaction tx;
        // Blinding factors of inputs and outputs have to cancel out. With an explicit input and a
        // single output to blind, that output's factor has no counterpart.
        tx.vin.emplace_back(explicit_coin);
        tx.vout.push_back(ConfidentialOutput(*m_payee, explicit_value - fee));
        tx.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(fee), CScript());
        cases.push_back({"lone output", tx, UniValue(UniValue::VARR), -8,
                         "Unable to blind transaction: a confidential output cannot be blinded on its own when no input is blinded. "
                         "Add another output to blind (a confidential change output, for example), spend a confidential input, or "
                         "pass ignoreblindfail=true to return this output explicit."});
    }
    {
        // More values than a transaction may blind: refused before any change.
        CMutableTransaction tx;
        tx.vin.emplace_back(blinded_coin);
        const CTxOut out = ConfidentialOutput(*m_payee, 1000);
        // One output over the limit; copies of the same output are enough, as the count is what
        // matters.
        tx.vout.assign(MAX_BLINDED_VALUES + 1, out);
        cases.push_back({"too many", tx, UniValue(UniValue::VARR), -8,
                         "Unable to blind transaction: Are you sure each asset type to blind is represented in the inputs?"});
    }
    {
        CMutableTransaction tx;
        // The wallet has no transaction with this id, so it cannot work out the input's asset by
        // itself and needs the caller's list.
        tx.vin.emplace_back(COutPoint(uint256S("77"), 0));
        tx.vout.push_back(ConfidentialOutput(*m_payee, COIN));
        cases.push_back({"foreign input", tx, UniValue(UniValue::VARR), -8,
                         "Invalid parameter: transaction spends from non-wallet output and no assetcommitment list was given."});
        UniValue empty_entry(UniValue::VARR);
        empty_entry.push_back("");
        cases.push_back({"empty commitment", tx, Args(false, empty_entry), -8, "Asset commitments must be a hex encoded string of length 66."});
        CMutableTransaction two = tx;
        two.vin.emplace_back(COutPoint(uint256S("78"), 0));
        UniValue one(UniValue::VARR);
        // The entry has the required 66 characters, so the only thing wrong is the count: one
        // entry for two inputs.
        one.push_back(std::string(66, '0'));
        cases.push_back({"short list", two, Args(false, one), -8,
                         "Asset commitment array must have at least as many entries as transaction inputs."});
    }
    for (const Case& c : cases) {
        UniValue params = Args(Hex(c.tx));
        // Each element of extra becomes an argument of its own; pushing the array itself would
        // pass a list as the second argument.
        for (const UniValue& v : c.extra.getValues()) params.push_back(v);
        const RpcOutcome out = Call("blindrawtransaction", params);
        EXPECT_EQ(out.code(), c.code) << c.name << ": " << out.message();
        EXPECT_EQ(out.message(), c.message) << c.name;
    }
    // "zz" already fails the hexadecimal check, while "00" passes it and fails as a transaction,
    // hence the two messages.
    EXPECT_EQ(Call("blindrawtransaction", Args("zz")).message(), "argument 1 must be hexadecimal string (not 'zz')");
    EXPECT_EQ(Call("blindrawtransaction", Args("00")).message(), "TX decode failed");
    EXPECT_EQ(Call("unblindrawtransaction", Args("00")).message(), "TX decode failed");

    // ignoreblindfail returns the lone output explicit, its key dropped.
    const Case& lone = cases[1];
    // lone was taken by its position, so the "lone output" case must stay second in the list.
    const RpcOutcome kept = Call("blindrawtransaction", Args(Hex(lone.tx), true));
    ASSERT_TRUE(kept.ok()) << kept.message();
    CMutableTransaction back;
    ASSERT_TRUE(DecodeHexTransaction(back, kept.result.get_str(), false, true));
    EXPECT_TRUE(back.vout[0].nValue.IsExplicit());
    EXPECT_TRUE(back.vout[0].nNonce.IsNull());

    // A blinded input and only explicit outputs gains a blinded zero burn.
    CMutableTransaction plain;
    plain.vin.emplace_back(blinded_coin);
    plain.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(blinded_value - fee), wallet_test::ForeignScript());
    plain.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(fee), CScript());
    const RpcOutcome balanced = Call("blindrawtransaction", Args(Hex(plain)));
    ASSERT_TRUE(balanced.ok()) << balanced.message();
    ASSERT_TRUE(DecodeHexTransaction(back, balanced.result.get_str(), false, true));
    // The balancing output is appended after the fee, at index 2. Its blinding factor offsets that
    // of the input, which no explicit output could do.
    ASSERT_EQ(back.vout.size(), 3u);
    EXPECT_EQ(back.vout[2].scriptPubKey, CScript() << OP_RETURN);
    EXPECT_TRUE(back.vout[2].nValue.IsCommitment());
}

TEST_F(BlindingTest, CutAndRandomTransactionsFailCleanly)
{
    const auto [coin, value] = Coin(true);
    CMutableTransaction mtx;
    mtx.vin.emplace_back(coin);
    mtx.vout.push_back(ConfidentialOutput(*m_payee, COIN));
    mtx.vout.push_back(ConfidentialOutput(*m_wallet, value - COIN - 10000));
    mtx.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(10000), CScript());
    const RpcOutcome blinded = Call("blindrawtransaction", Args(Hex(mtx)));
    ASSERT_TRUE(blinded.ok()) << blinded.message();
    // A valid blinded transaction, proofs included, is the starting point, so the damaged versions
    // reach deep into the decoder.
    const std::vector<unsigned char> bytes = ParseHexBytes(blinded.result.get_str());
    // A fixed seed gives the same inputs on every run, so a failure can be repeated.
    FastRandomContext rng(/*fDeterministic=*/true);
    const auto run = [&](const std::vector<unsigned char>& b) {
        if (b.empty()) return;
        const std::string hex = ToHexString(std::span<const uint8_t>(b.data(), b.size()));
        for (const char* method : {"blindrawtransaction", "unblindrawtransaction"}) {
            const RpcOutcome out = Call(method, Args(hex));
            // Either outcome is accepted, success or an error with a code; the point is that the
            // call comes back with an answer.
            EXPECT_TRUE(out.ok() || out.code() != 0);
        }
    };
    // Prefixes of 1, 98, 195 bytes and so on, always shorter than the whole.
    for (size_t cut = 1; cut < bytes.size(); cut += 97) run({bytes.begin(), bytes.begin() + long(cut)});
    for (int i = 0; i < 40; ++i) {
        std::vector<unsigned char> b = bytes;
        // The mask lies between 1 and 255, never 0, so the chosen byte really changes.
        b[rng.randrange(b.size())] ^= uint8_t(1 + rng.randrange(255));
        run(b);
        run(rng.randbytes(1 + rng.randrange(300)));
    }
}

} // namespace
