// Pool entries: the discounted virtual size against explicit twins, the
// signature-operation floor, prioritisation and revaluation arithmetic, and
// the information record.
#include <txmempool.h>

#include <chainparams.h>
#include <policy/discount.h>
#include <policy/policy.h>
#include <util/check.h>

#include <test/primitives/mode_guard.h>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Only the first byte of the id is set, so two calls give the same asset exactly when b is the
// same.
CAsset TestAsset(unsigned char b)
{
    CAsset a;
    a.id.data()[0] = b;
    return a;
}

/** One input with a witness item, outputs blinded or explicit as asked;
 *  a blinded output carries proofs of proof_bytes bytes each. */
CTransaction Tx(const std::vector<bool>& blinded, size_t proof_bytes)
{
    CMutableTransaction mtx;
    uint256 prev;
    prev.data()[0] = 7;
    mtx.vin.emplace_back(COutPoint(prev, 0));
    // One witness slot is made for the single input. Its 72-byte item is the same in every
    // transaction built here, so two results of this function differ only in their outputs.
    mtx.witness.vtxinwit.resize(1);
    mtx.witness.vtxinwit[0].scriptWitness.stack = {std::vector<unsigned char>(72, 0x30)};
    for (bool b : blinded) {
        // Each output starts out explicit, worth 5000 of the same asset. Blinding then replaces
        // the value and the nonce but leaves the asset explicit.
        CTxOut out(CBlindableAsset(TestAsset(1)), CBlindableValue(5000), CScript() << OP_TRUE);
        COutputWitness w;
        if (b) {
            out.nValue.vchCommitment.assign(33, 0x55);
            // The first byte is the prefix that marks a 33-byte field as a commitment, 8 for a
            // value and 2 for a nonce. The filler behind it is no real curve point, which is
            // enough where only sizes are measured.
            out.nValue.vchCommitment[0] = 8;
            out.nNonce.vchCommitment.assign(33, 0x66);
            out.nNonce.vchCommitment[0] = 2;
            w.vchSurjectionproof.assign(proof_bytes, 1);
            w.vchRangeproof.assign(proof_bytes, 2);
        }
        mtx.vout.push_back(out);
        // An explicit output gets an empty witness too, which keeps vtxoutwit aligned with vout by
        // index.
        mtx.witness.vtxoutwit.push_back(w);
    }
    return CTransaction(mtx);
}

} // namespace

TEST(MempoolEntryTest, DiscountedSizeChargesBlindedOutputsAsTheirExplicitTwins)
{
    ModeGuard guard(true);
    // Each case: which outputs are blinded, the proof sizes.
    for (const auto& [outputs, proof] : std::vector<std::pair<std::vector<bool>, size_t>>{
             {{}, 0}, {{false}, 0}, {{true}, 100}, {{true, false, true}, 3000}, {{true, true}, 70000}}) {
        const CTransaction tx = Tx(outputs, proof);
        // The twin has the same input and as many outputs, all explicit and without proofs. Any
        // difference in size therefore comes from the commitments, nonces and proofs alone.
        const CTransaction twin = Tx(std::vector<bool>(outputs.size(), false), 0);
        EXPECT_EQ(DiscountedVirtualSize(tx, 0, 0), GetVirtualTransactionSize(twin, 0, 0)) << outputs.size();
        // One blinded output is enough to make the discounted size strictly smaller. With none,
        // including the case with no outputs, there is nothing to discount and both sizes must
        // agree.
        if (std::find(outputs.begin(), outputs.end(), true) != outputs.end()) {
            EXPECT_LT(DiscountedVirtualSize(tx, 0, 0), GetVirtualTransactionSize(tx, 0, 0));
        } else {
            EXPECT_EQ(DiscountedVirtualSize(tx, 0, 0), GetVirtualTransactionSize(tx, 0, 0));
        }
    }
}

TEST(MempoolEntryTest, SigopFloorComesBeforeTheDiscount)
{
    ModeGuard guard(true);
    const CTransaction tx = Tx({true}, 500);
    const int64_t weight = GetTransactionWeight(tx);
    const int64_t sigops = weight; // floor: weight * 20, far above the real weight
    // Adding 3 before dividing by 4 rounds weight up to whole virtual bytes. For a weight of 1000
    // the floor is 20000 and this gives 20003 / 4 = 5000.
    const int64_t floored = (sigops * 20 + 3) / 4;
    const int64_t discounted = DiscountedVirtualSize(tx, sigops, 20);
    EXPECT_LT(discounted, floored);
    // The discount has to take off as many virtual bytes from the floored size as from the plain
    // one. Were it applied before the floor, the floor would swallow it and the difference would
    // be 0.
    EXPECT_EQ(floored - discounted, (GetVirtualTransactionSize(tx, 0, 0) - DiscountedVirtualSize(tx, 0, 0)));
}

TEST(MempoolEntryTest, EntrySizesTotalsAndInfo)
{
    SelectParams("regtest");
    ModeGuard guard(true);
    const SharedTransaction tx = MakeTransactionRef(Tx({true, false}, 200));
    const CAsset other = TestAsset(9);
    // The fee is 700 units of another asset, valued at 2100. Keeping the two numbers apart shows
    // which of them each getter and total uses. One output is blinded, so a discount would show in
    // the sizes if the chain allowed it.
    CTxMemPoolEntry e(tx, 700, other, 2100, 55, 10, false, 4, EntryLockPoints{});
    EXPECT_EQ(e.GetTxWeight(), uint64_t(GetTransactionWeight(*tx)));
    EXPECT_EQ(e.GetTxSize(), uint64_t(GetVirtualTransactionSize(*tx, 4, DEFAULT_MEMPOOL_BYTES_PER_SIGOP)));
    // Regtest does not accept discounted confidential transactions.
    EXPECT_EQ(e.GetDiscountTxSize(), int64_t(e.GetTxSize()));
    EXPECT_EQ(e.GetDiscountSizeWithAncestors(), int64_t(e.GetSizeWithAncestors()));
    // A new entry is its own only ancestor, so the total is its own fee, taken at its value of
    // 2100 and not at the 700 paid.
    EXPECT_EQ(e.GetModFeesWithAncestors(), 2100);

    MempoolTxInfo info = MakeTxInfo(e);
    EXPECT_EQ(info.fee, 700);
    EXPECT_EQ(info.fee_value, 2100);
    EXPECT_EQ(info.nFeeDelta, 0);

    // The delta takes 100 off and the revaluation adds 900, so 2100 becomes 2900 in the modified
    // fee and in both totals. The 700 paid stays as it was, since a new exchange rate changes only
    // what the payment is worth.
    e.AddFeeDelta(-100);
    e.SetFeeValue(3000);
    info = MakeTxInfo(e);
    EXPECT_EQ(info.fee, 700);
    EXPECT_EQ(info.fee_value, 3000);
    EXPECT_EQ(info.nFeeDelta, -100);
    EXPECT_EQ(e.GetModifiedFee(), 2900);
    EXPECT_EQ(e.GetModFeesWithDescendants(), 2900);
    EXPECT_EQ(e.GetModFeesWithAncestors(), 2900);
}

TEST(MempoolEntryTest, PrioritisationSaturatesTheModifiedFee)
{
    SelectParams("regtest");
    const SharedTransaction tx = MakeTransactionRef(Tx({false}, 0));
    for (const CAmount delta : {std::numeric_limits<CAmount>::max(), std::numeric_limits<CAmount>::min()}) {
        CTxMemPoolEntry e(tx, 1000, TestAsset(1), 1000, 0, 0, false, 0, EntryLockPoints{});
        e.AddFeeDelta(delta);
        // The second call matters at the lower limit: 1000 plus the minimum is still in range,
        // 1000 above the limit, and only a further step has to saturate. At the upper limit the
        // first call already does.
        e.AddFeeDelta(delta);
        EXPECT_EQ(e.GetModifiedFee(), delta);
    }
}

TEST(MempoolEntryTest, TotalsThatWouldTurnNonPositiveAreInternalErrors)
{
    SelectParams("regtest");
    const SharedTransaction tx = MakeTransactionRef(Tx({false}, 0));
    CTxMemPoolEntry e(tx, 1000, TestAsset(1), 1000, 0, 0, false, 0, EntryLockPoints{});
    // A new entry's descendant size is its own size, so taking that away would leave 0, which is
    // refused just as a negative total is.
    EXPECT_THROW(e.AddToDescendantTotals(-int64_t(e.GetTxSize()), 0, 0), NonFatalCheckError);
    // The ancestor case gets its own entry, so nothing the refused update did to the first one can
    // affect it. Here the count, which starts at one for the entry itself, would drop to 0.
    CTxMemPoolEntry f(tx, 1000, TestAsset(1), 1000, 0, 0, false, 0, EntryLockPoints{});
    EXPECT_THROW(f.AddToAncestorTotals(0, 0, -1, 0, 0), NonFatalCheckError);
}
