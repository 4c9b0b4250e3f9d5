// Partially signed transactions through wallets on an in-process
// confidential node: two wallets fill, blind and sign one transaction that
// the mempool accepts, and the checks before signing answer with their codes
// (not fully blinded, missing UTXOs, bad value and asset proofs, missing
// blinding key); a wallet signs only transactions spending its own outputs.
#include <test/util/log_capture.h>
#include <test/util/wallet/wallet_node.h>

#include <psbt_blinder.h>
#include <streams.h>
#include <test/primitives/robustness.h>
#include <util/error.h>
#include <util/strencodings.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

using namespace wallet;
using namespace wallet_test;

namespace {

// Runs two descriptor wallets on one in-process node, so that a PSBT can pass between them as it
// would between two signers. FundWallet gives a wallet a confirmed blinded coin, PsbtOf and
// BlindTo build the records, and TwoWalletPsbt joins these into a transaction both wallets have
// filled. From there each wallet blinds and then signs, in that order, since signing refuses
// outputs that still wait for blinding. Checks that damage the two-wallet PSBT do so on copies, so
// the sample stays usable for the next case.
class PsbtWalletTest : public WalletNodeTest
{
protected:
    std::shared_ptr<CWallet> m_other;

    void SetUp() override
    {
        WalletNodeTest::SetUp();
        // Uses the node and directory of the base fixture, so it has to follow the base SetUp.
        m_other = MakeDescriptorWallet(&m_node->Chain(), m_dir->path(), "other");
        ASSERT_TRUE(m_other);
    }
    void TearDown() override
    {
        // The second wallet was made on the node's chain interface, so it is released before the
        // base fixture is torn down.
        m_other.reset();
        WalletNodeTest::TearDown();
    }

    /** A confirmed blinded coin of wallet w. */
    std::pair<COutPoint, CTxOut> FundWallet(CWallet& w, CAmount amount)
    {
        const CScript script = NewScript(w);
        const auto tx = m_node->Pay({{script, amount, BlindingKeyOf(w, script)}});
        EXPECT_TRUE(tx) << m_node->LastRefusal();
        // A function that returns a value cannot use ASSERT, so a refused payment is recorded as a
        // failure and an empty pair goes back to the caller.
        if (!tx) return {};
        m_node->Mine(ForeignScript());
        // The wallets share one chain, so the new block moves the tip for both of them, not only
        // for w.
        for (CWallet* each : {m_wallet.get(), m_other.get()}) {
            std::lock_guard lock(each->m_wallet_mutex);
            each->SetLastBlockProcessed(m_node->Height(), m_node->TipHash());
        }
        // The payment is entered as confirmed in the block just mined, at position 1, behind the
        // coinbase at position 0.
        LoadTx(w, *tx, TxStateConfirmed(m_node->TipHash(), m_node->Height(), 1), uint32_t(GetTimeSeconds()));
        return {COutPoint(tx->GetHash(), 0), tx->vout[0]};
    }

    /** Marks output n of psbt to be blinded to w's key for its script by input blinder. */
    static void BlindTo(PartiallySignedTx& psbt, size_t n, const CWallet& w, uint32_t blinder)
    {
        // The output must already have a script: it is dereferenced here to look up the key.
        psbt.outputs[n].m_blinding_pubkey = BlindingKeyOf(w, *psbt.outputs[n].script);
        psbt.outputs[n].m_blinder_index = blinder;
    }

    /** PSBT records of tx (version 2). */
    static PartiallySignedTx PsbtOf(const std::vector<COutPoint>& inputs, const std::vector<CTxOut>& outputs)
    {
        CMutableTransaction mtx;
        mtx.nVersion = 2;
        // Sequence 0xfffffffd leaves the input open to replacement under BIP 125.
        for (const COutPoint& in : inputs) mtx.vin.emplace_back(in, CScript(), 0xfffffffd);
        mtx.vout = outputs;
        return PartiallySignedTx(mtx, 2);
    }

    /** Both wallets' coins into one PSBT paying each wallet back blinded,
     *  with an explicit fee; filled by both, not yet blinded. */
    PartiallySignedTx TwoWalletPsbt()
    {
        const auto a = FundWallet(*m_wallet, 3 * COIN);
        const auto b = FundWallet(*m_other, 2 * COIN);
        // Each side bears half of the fee: 3 COIN - 10'000, 2 COIN - 10'000 and the fee output of
        // 20'000 add up to the 5 COIN of the two inputs.
        const CAmount fee = 20'000;
        PartiallySignedTx psbt = PsbtOf({a.first, b.first},
                                        {CTxOut(CBlindableAsset(m_pegged), CBlindableValue(3 * COIN - fee / 2), NewScript(*m_wallet)),
                                         CTxOut(CBlindableAsset(m_pegged), CBlindableValue(2 * COIN - fee / 2), NewScript(*m_other)),
                                         CTxOut(CBlindableAsset(m_pegged), CBlindableValue(fee), CScript())});
        // Each output is tied to the input of the wallet it pays, so neither wallet can finish the
        // blinding alone. The fee output gets no key and stays explicit.
        BlindTo(psbt, 0, *m_wallet, 0);
        BlindTo(psbt, 1, *m_other, 1);
        for (CWallet* w : {m_wallet.get(), m_other.get()}) {
            // Starts as true so that the check after the call proves FillPSBT set it to false.
            bool complete = true;
            // On the first pass the second input has no UTXO yet, so the amounts cannot be
            // compared; allowing an imbalance lets each wallet add its part in turn.
            EXPECT_EQ(w->FillPSBT(psbt, complete, 1, /*sign=*/false, /*bip32derivs=*/true, /*imbalance_ok=*/true), TransactionError::OK);
            EXPECT_FALSE(complete);
        }
        return psbt;
    }
};

} // namespace

TEST_F(PsbtWalletTest, TwoWalletsFillBlindAndSignOneTransactionTheMempoolAccepts)
{
    const LogCapture log;
    PartiallySignedTx psbt = TwoWalletPsbt();
    for (const PSBTInput& in : psbt.inputs) {
        EXPECT_TRUE(in.non_witness_utxo) << "each wallet adds the previous transaction of its own input";
        EXPECT_FALSE(in.m_utxo_rangeproof.empty());
    }
    // Unblinded outputs with blinding keys: signing is refused.
    {
        PartiallySignedTx copy = psbt;
        bool complete = true;
        EXPECT_EQ(m_wallet->FillPSBT(copy, complete), TransactionError::NOT_FULLY_BLINDED);
        EXPECT_FALSE(complete);
    }
    // Each wallet blinds the output assigned to its own input, so both calls are needed before
    // outputs 0 and 1 are fully blinded.
    ASSERT_EQ(m_wallet->BlindPSBTWithWallet(psbt), BlindingStatus::OK);
    ASSERT_EQ(m_other->BlindPSBTWithWallet(psbt), BlindingStatus::OK);
    ASSERT_TRUE(psbt.outputs[0].IsFullyBlinded());
    ASSERT_TRUE(psbt.outputs[1].IsFullyBlinded());

    // The proof checks, on copies.
    const auto code_of = [&](auto change) {
        PartiallySignedTx copy = psbt;
        change(copy);
        bool complete = true;
        return m_wallet->FillPSBT(copy, complete);
    };
    // Output 1 pays the other wallet, so m_wallet cannot unblind it and depends on the proofs to
    // tie the commitments to the stated value and asset.
    EXPECT_EQ(code_of([](PartiallySignedTx& p) { p.outputs[1].m_blind_value_proof.clear(); }), TransactionError::VALUE_PROOF_INVALID);
    EXPECT_EQ(code_of([](PartiallySignedTx& p) { p.outputs[1].m_blind_asset_proof.clear(); }), TransactionError::ASSET_PROOF_INVALID);
    // The proof was made for 2 COIN - 10'000 and the stated amount is now one unit more, so the
    // two no longer agree.
    EXPECT_EQ(code_of([](PartiallySignedTx& p) { p.outputs[1].amount = *p.outputs[1].amount + 1; }), TransactionError::VALUE_PROOF_INVALID);
    {
        // Kept so that it can be put back: the signing further down and the log search at the end
        // both need the wallet's own key.
        const uint256 key = m_wallet->blinding_derivation_key;
        {
            std::lock_guard lock(m_wallet->m_wallet_mutex);
            m_wallet->blinding_derivation_key = uint256();
        }
        EXPECT_EQ(code_of([](PartiallySignedTx&) {}), TransactionError::BLINDING_KEY_MISSING) << "our output, no key for its script";
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        m_wallet->blinding_derivation_key = key;
    }
    // Missing UTXOs: the balance cannot be checked, unless imbalance is allowed.
    {
        PartiallySignedTx copy = psbt;
        // Both forms of the UTXO are taken away, as either one alone would still tell what the
        // input spends.
        copy.inputs[1].non_witness_utxo.reset();
        copy.inputs[1].witness_utxo = CTxOut();
        bool complete = true;
        EXPECT_EQ(m_wallet->SignPSBT(copy, complete), TransactionError::BALANCE_UTXOS_MISSING);
        EXPECT_EQ(m_wallet->SignPSBT(copy, complete, 1, true, /*imbalance_ok=*/true), TransactionError::OK);
        EXPECT_FALSE(complete) << "the other wallet's input is unsigned";
    }

    // Each wallet signs its own input.
    bool complete = false;
    size_t n_signed = 0;
    // From here psbt itself is signed, not a copy: the second wallet's call has to find the first
    // wallet's signature in it to report the whole as complete.
    ASSERT_EQ(m_wallet->FillPSBT(psbt, complete, 1, true, true, false, &n_signed), TransactionError::OK);
    EXPECT_FALSE(complete);
    EXPECT_EQ(n_signed, 1u);
    ASSERT_EQ(m_other->FillPSBT(psbt, complete), TransactionError::OK);
    ASSERT_TRUE(complete);

    CMutableTransaction final_tx;
    ASSERT_TRUE(psbt.ExtractFinalTx(final_tx));
    const MempoolAcceptResult result = m_node->Submit(CTransaction(final_tx));
    EXPECT_EQ(result.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << result.m_state.ToString();

    // No blinding key or blinding factor of either wallet in the log.
    const std::string text = log.Text();
    for (CWallet* w : {m_wallet.get(), m_other.get()}) {
        std::lock_guard lock(w->m_wallet_mutex);
        // GetHex prints a uint256 with its bytes reversed, while the next search uses memory
        // order: bytes 01 02 .. ff give "ff..0201" in one and "0102..ff" in the other. A leak in
        // either form is found.
        EXPECT_EQ(text.find(w->blinding_derivation_key.GetHex()), std::string::npos);
        EXPECT_EQ(text.find(ToHexString(std::span<const uint8_t>(w->blinding_derivation_key.begin(), 32))), std::string::npos);
        for (const PSBTOutput& out : psbt.outputs) {
            if (!out.script) continue;
            const CKey key = w->GetBlindingKey(&*out.script);
            // An invalid key has no bytes to look for, and an empty search text would match at
            // position 0 and fail the check.
            if (!key.IsValid()) continue;
            EXPECT_EQ(text.find(ToHexString(std::span<const uint8_t>(key.data(), key.size()))), std::string::npos);
        }
    }
}

TEST_F(PsbtWalletTest, OutOfRangeIndexesAndForeignInputs)
{
    const auto coin = FundWallet(*m_wallet, COIN);
    // An index the wallet's previous transaction does not have.
    PartiallySignedTx psbt = PsbtOf({COutPoint(coin.first.hash, 7)}, {});
    bool complete = true;
    EXPECT_EQ(m_wallet->FillPSBT(psbt, complete, 1, true, true, true, nullptr, /*include_explicit=*/true), TransactionError::INPUTS_MISSING);
    EXPECT_FALSE(complete);
    // The refused input stays as it was, with no range proof or explicit value written to it.
    EXPECT_TRUE(psbt.inputs[0].m_utxo_rangeproof.empty());
    EXPECT_FALSE(psbt.inputs[0].m_explicit_value);

    // The explicit proofs of an own input are added on request only.
    PartiallySignedTx own = PsbtOf({coin.first}, {});
    PartiallySignedTx plain = own;
    // The last argument asks for the explicit value and asset with their proofs. Without it the
    // previous transaction is still added.
    EXPECT_EQ(m_wallet->FillPSBTData(plain, true, false), TransactionError::OK);
    EXPECT_FALSE(plain.inputs[0].m_explicit_value);
    EXPECT_TRUE(plain.inputs[0].non_witness_utxo);
    EXPECT_EQ(m_wallet->FillPSBTData(own, true, true), TransactionError::OK);
    ASSERT_TRUE(own.inputs[0].m_explicit_value);
    // The coin is blinded on chain, so this amount comes from the wallet's own knowledge of it.
    EXPECT_EQ(*own.inputs[0].m_explicit_value, COIN);
    EXPECT_EQ(own.inputs[0].m_explicit_asset, m_pegged.id);
    EXPECT_FALSE(own.inputs[0].m_value_proof.empty());
    EXPECT_FALSE(own.inputs[0].m_asset_proof.empty());

    // The other wallet knows nothing of it: nothing added.
    PartiallySignedTx foreign = PsbtOf({coin.first}, {});
    // An unknown input is no error when filling: the answer is OK and the input is left for
    // whoever owns it.
    EXPECT_EQ(m_other->FillPSBTData(foreign, true, true), TransactionError::OK);
    EXPECT_FALSE(foreign.inputs[0].non_witness_utxo);

    // A PSBT without inputs or outputs is complete.
    PartiallySignedTx empty = PsbtOf({}, {});
    // complete is still false from the refused call above, so the true checked next was set by
    // this call. With no inputs, no signature is lacking.
    EXPECT_EQ(m_wallet->FillPSBT(empty, complete), TransactionError::OK);
    EXPECT_TRUE(complete);
}

TEST_F(PsbtWalletTest, SignsOnlyTransactionsSpendingItsOwnOutputs)
{
    const auto coin = FundWallet(*m_wallet, COIN);
    CMutableTransaction mtx;
    mtx.vin.emplace_back(coin.first);
    mtx.vin.emplace_back(OutsideOutpoint());
    // The output takes the whole coin and leaves no fee, which does not matter here because the
    // transaction is only signed and never submitted.
    mtx.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(COIN), ForeignScript());
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    // The first input is the wallet's own and could be signed, yet one outside input makes the
    // wallet refuse the whole transaction.
    EXPECT_FALSE(m_wallet->SignTransaction(mtx));
    EXPECT_TRUE(mtx.witness.IsNull()) << "nothing signed";
    mtx.vin.pop_back();
    // Same transaction id as the wallet's coin, so the refusal has to come from the index and not
    // from an unknown transaction.
    mtx.vin.emplace_back(COutPoint(coin.first.hash, 9));
    EXPECT_FALSE(m_wallet->SignTransaction(mtx)) << "an index beyond the outputs";
    mtx.vin.pop_back();
    EXPECT_TRUE(m_wallet->SignTransaction(mtx));
    EXPECT_FALSE(mtx.witness.IsNull());
}

TEST_F(PsbtWalletTest, RandomDecodedPsbtsAreFilledAndSignedOrRefusedCleanly)
{
    PartiallySignedTx psbt = TwoWalletPsbt();
    ASSERT_EQ(m_wallet->BlindPSBTWithWallet(psbt), BlindingStatus::OK);
    ASSERT_EQ(m_other->BlindPSBTWithWallet(psbt), BlindingStatus::OK);
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    ss << psbt;
    const std::vector<unsigned char> sample(reinterpret_cast<const unsigned char*>(ss.data()),
                                            reinterpret_cast<const unsigned char*>(ss.data()) + ss.size());
    // Counts the mutated inputs that still decode; without it the test could pass with each of
    // them rejected by the decoder.
    size_t decoded = 0;
    robustness::ExerciseWith(sample, [&](const std::vector<unsigned char>& bytes) {
        PartiallySignedTx read;
        std::string error;
        if (!PsbtFromBytes(read, bytes, error)) return;
        ++decoded;
        // Each decoded PSBT is tried in four ways, signing or only filling, with imbalance refused
        // or allowed, and each attempt starts from a fresh copy because filling changes it.
        for (const bool sign : {true, false}) {
            for (const bool imbalance_ok : {false, true}) {
                PartiallySignedTx copy = read;
                bool complete = false;
                size_t n_signed = 0;
                const TransactionError res = m_wallet->FillPSBT(copy, complete, 1, sign, true, imbalance_ok, &n_signed, /*include_explicit=*/true);
                // The code is compared as a number so that a value above the last one expected
                // here shows up as a failure.
                EXPECT_LE(int(res), int(TransactionError::RANGEPROOF_LACKS_BLINDING_DATA));
                if (res != TransactionError::OK) {
                    EXPECT_FALSE(complete);
                }
                copy = read;
                (void)m_other->SignPSBT(copy, complete, 1, sign, imbalance_ok);
            }
        }
    }, /*mutations=*/300);
    EXPECT_GT(decoded, 10u) << "the mutations reach the wallet";

    // Field-level damage the byte changes rarely reach: indexes out of
    // range, missing UTXOs, partial peg-in data, bad ECDH and blinding keys,
    // unproven or cut blinded outputs.
    robustness::Rng rng(0x707362);
    const auto random_bytes = [&](size_t n) {
        std::vector<unsigned char> out(n);
        for (auto& b : out) b = uint8_t(rng.Next());
        return out;
    };
    for (int round = 0; round < 200; ++round) {
        PartiallySignedTx copy = psbt;
        // Three changes may fall on different records or on the same one, so combinations of
        // damage are covered too.
        for (int change = 0; change < 3; ++change) {
            PSBTInput& in = copy.inputs[rng.Below(copy.inputs.size())];
            PSBTOutput& out = copy.outputs[rng.Below(copy.outputs.size())];
            switch (rng.Below(9)) {
            // One time in four the index is 0xffffffff, the one a null outpoint carries; otherwise
            // it is 0 to 7, which may or may not exist in the previous transaction.
            case 0: in.prev_out = uint32_t(rng.Below(4) == 0 ? 0xffffffff : rng.Below(8)); break;
            case 1: in.non_witness_utxo.reset(); break;
            case 2: in.witness_utxo = CTxOut(); break;
            case 3:
                in.m_peg_in_value = CAmount(rng.Next());
                // The value is set each time, the script and the hash each on a coin flip, so the
                // peg-in data may be partial or have all three.
                if (rng.Below(2)) in.m_peg_in_claim_script = CScript() << OP_TRUE;
                if (rng.Below(2)) in.m_peg_in_genesis_hash = GetRandHash();
                break;
            case 4: {
                const auto bytes = random_bytes(33);
                // The first byte of a public key fixes its length, and only 2 and 3 go with 33
                // bytes, so most of these keys are invalid from the start.
                out.m_ecdh_pubkey = CPubKey(bytes.begin(), bytes.end());
                break;
            }
            case 5: {
                auto bytes = random_bytes(33);
                // A prefix of 2 or 3 makes the key well formed, so it passes a check of its form
                // even when its x coordinate is not on the curve.
                bytes[0] = 2 + uint8_t(rng.Below(2));
                out.m_blinding_pubkey = CPubKey(bytes.begin(), bytes.end());
                break;
            }
            // The new length runs from 0 to the present one. The + 1 allows the uncut length and
            // keeps the bound above zero when an earlier change has emptied the proof.
            case 6: out.m_value_rangeproof.resize(rng.Below(out.m_value_rangeproof.size() + 1)); break;
            case 7: out.m_asset_commitment.vchCommitment = random_bytes(33); break;
            default: in.m_issuance_value_commitment.vchCommitment = random_bytes(33); break;
            }
        }
        for (const bool sign : {true, false}) {
            PartiallySignedTx attempt = copy;
            bool complete = false;
            const TransactionError res = m_wallet->FillPSBT(attempt, complete, 1, sign, true, false, nullptr, true);
            if (res != TransactionError::OK) {
                EXPECT_FALSE(complete) << round;
            }
            // Blinding starts again from the damaged copy, not from what the first wallet filled
            // in. Its result is not checked: the call only has to return.
            attempt = copy;
            (void)m_other->BlindPSBTWithWallet(attempt);
        }
    }
}
