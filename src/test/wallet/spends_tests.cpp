// The spends index, dirty marks, the conflict walk, loading stored
// transactions and the per-asset debit, on a wallet over a real SQLite file.
#include <test/wallet/book_fixture.h>

#include <chainparams.h>
#include <issuance.h>
#include <test/primitives/mode_guard.h>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>

using namespace wallet;
using namespace wallet_test;

namespace {

/** A store that counts the batches made on it. */
class CountingDatabase : public FailingDatabase
{
public:
    using FailingDatabase::FailingDatabase;
    std::atomic<int> batches{0};
    std::unique_ptr<DatabaseBatch> MakeBatch(bool flush_on_close = true) override
    {
        ++batches;
        return FailingDatabase::MakeBatch(flush_on_close);
    }
};

/** A transaction spending each of prevouts with one output per amount. */
CTransaction Spend(const std::vector<COutPoint>& prevouts, const std::vector<CTxOut>& outs, unsigned char sig = 0)
{
    CMutableTransaction mtx;
    for (const COutPoint& prevout : prevouts) {
        CTxIn in;
        in.prevout = prevout;
        // A non-zero sig pushes three bytes of that value as the input script. The script is part
        // of the transaction id, so two values of sig give transactions with different ids but the
        // same prevouts and outputs.
        if (sig) in.scriptSig = CScript() << std::vector<unsigned char>(3, sig);
        mtx.vin.push_back(in);
    }
    mtx.vout = outs;
    return CTransaction(mtx);
}

// The wallet's mutex is held for the whole test body, as the tests read wallet members directly.
// Member order matters: wallet refers into w, and lock, declared after both, is released before w
// is destroyed. The mutex is recursive, so wallet methods that take it again on the same thread
// don't block.
class SpendsTest : public ::testing::Test
{
protected:
    BookWallet w{/*failing=*/false, WALLET_FLAG_DESCRIPTORS};
    ModeGuard confidential{true};
    CWallet& wallet = *w.wallet;
    std::unique_lock<std::recursive_mutex> lock{wallet.m_wallet_mutex};
    const CAsset asset = AssetOfByte(0x33);
    const CScript foreign = ScriptOfByte(0xee);

    CTxOut Out(CAmount amount, const CScript& script) const { return ExplicitOutput(amount, asset, script); }
    const CWalletTx& Wtx(const CTransaction& tx) const { return wallet.mapWallet.at(tx.GetHash()); }
};

// The chain is a, b, c, d, each spending output 0 of the one before. The walk starts at a and
// follows spenders downwards, stopping at a transaction whose own conflict is deeper than the new
// one.
TEST_F(SpendsTest, AConflictReachesEverySpenderUnlessItIsAlreadyDeeper)
{
    // Depth is counted from this height: a conflict at 99 is 100 - 99 + 1 = 2 deep, shown as -2,
    // while the one at 80 gives -21. For c the new conflict is therefore the shallower one.
    wallet.SetLastBlockProcessed(100, GetRandHash());
    const CTransaction a = Spend({COutPoint(GetRandHash(), 0)}, {Out(10, foreign)});
    const CTransaction b = Spend({COutPoint(a.GetHash(), 0)}, {Out(9, foreign)});
    const CTransaction c = Spend({COutPoint(b.GetHash(), 0)}, {Out(8, foreign)});
    const CTransaction d = Spend({COutPoint(c.GetHash(), 0)}, {Out(7, foreign)});
    w.Load(a, TxStateConfirmed(GetRandHash(), 95, 1));
    w.Load(b, TxStateInMempool{});
    // c is conflicted by a block deep below the new conflict.
    const uint256 old_conflict = GetRandHash();
    w.Load(c, TxStateConflicted(old_conflict, 80));
    w.Load(d, TxStateInactive{});
    // Loading writes no tx record, so the records that the walk writes for a and b are new ones
    // and raise the count by 2. Had they been stored already, writing them again would leave the
    // count as it was.
    const size_t tx_records = w.CountRecords("tx");

    // A conflicting block above the last processed one changes nothing.
    wallet.MarkConflicted(GetRandHash(), 101, a.GetHash());
    EXPECT_TRUE(Wtx(a).isConfirmed());

    const uint256 block = GetRandHash();
    wallet.MarkConflicted(block, 99, a.GetHash());
    for (const CTransaction* tx : {&a, &b}) {
        const auto* state = Wtx(*tx).state<TxStateConflicted>();
        ASSERT_TRUE(state);
        EXPECT_EQ(state->conflicting_block_hash, block);
        EXPECT_EQ(state->conflicting_block_height, 99);
        EXPECT_EQ(wallet.GetTxDepthInMainChain(Wtx(*tx)), -2);
    }
    EXPECT_EQ(Wtx(c).state<TxStateConflicted>()->conflicting_block_hash, old_conflict) << "deeper conflict stays";
    // d was conflicted through c when it was loaded; the walk does not
    // reach it through c.
    EXPECT_EQ(Wtx(d).state<TxStateConflicted>()->conflicting_block_hash, old_conflict);
    EXPECT_EQ(w.CountRecords("tx"), tx_records + 2) << "each changed transaction is written";
}

TEST_F(SpendsTest, LoadingFollowsParentsConflictsAndRefusedRecordsLeaveNothing)
{
    wallet.SetLastBlockProcessed(50, GetRandHash());
    const CTransaction parent = Spend({COutPoint(GetRandHash(), 1)}, {Out(5, foreign)});
    const uint256 block = GetRandHash();
    w.Load(parent, TxStateConflicted(block, 48));
    const CTransaction child = Spend({COutPoint(parent.GetHash(), 0)}, {Out(4, foreign)});
    w.Load(child, TxStateInMempool{});
    ASSERT_TRUE(Wtx(child).isConflicted());
    EXPECT_EQ(Wtx(child).state<TxStateConflicted>()->conflicting_block_hash, block);

    // Entered into the order index at its position, spends indexed.
    EXPECT_EQ(Wtx(child).m_it_wtxOrdered->second, &Wtx(child));
    EXPECT_TRUE(wallet.HasWalletSpend(parent.GetHash()));

    // A coinbase-like transaction spends nothing.
    const CTransaction coinbase = Spend({COutPoint()}, {Out(50, foreign)});
    w.Load(coinbase);
    EXPECT_FALSE(wallet.m_tx_spends.count(COutPoint()));

    // A refused record adds no entry (every walk over the map reads its
    // transaction).
    const uint256 refused = GetRandHash();
    EXPECT_FALSE(wallet.LoadToWallet(refused, [](CWalletTx&, bool) { return false; }));
    EXPECT_FALSE(wallet.LoadToWallet(refused, [](CWalletTx&, bool) { return true; })) << "accepted, but no transaction";
    EXPECT_FALSE(wallet.mapWallet.count(refused));
    // Such a walk: with an entry left behind for the refused id it would read a missing
    // transaction. Getting past the call is the check.
    wallet.MarkDirty();
}

TEST_F(SpendsTest, AWalletThatProcessedNoBlockLoadsChildrenOfConflictsUnchanged)
{
    // Read back from a file, a conflicted state has no height (-1), and a
    // wallet being loaded has processed no block yet: nothing is deeper.
    ASSERT_EQ(wallet.m_last_block_processed_height, -1);
    const CTransaction parent = Spend({COutPoint(GetRandHash(), 0)}, {Out(5, foreign)});
    const CTransaction child = Spend({COutPoint(parent.GetHash(), 0)}, {Out(4, foreign)});
    w.Load(parent, TxStateInterpretSerialized(GetRandHash(), -1));
    ASSERT_TRUE(Wtx(parent).isConflicted());
    // With both heights at -1 the parent's conflict can't be measured as deeper than the child's
    // own state, so the child stays as given. In the previous test known heights hand the conflict
    // down.
    EXPECT_NO_THROW(w.Load(child, TxStateInactive{}));
    EXPECT_TRUE(Wtx(child).isInactive());
}

// Two spenders are equivalent when they differ in their input scripts alone. The older one, here
// at the lower position and with the earlier receive time, passes its comment, order form, smart
// time and from-me mark to the younger; receive time and position stay each one's own.
TEST_F(SpendsTest, EquivalentSpendersTakeTheOldestOnesMetadata)
{
    const COutPoint prevout(GetRandHash(), 3);
    const CTransaction first = Spend({prevout}, {Out(1, foreign)}, 0x01);
    const CTransaction second = Spend({prevout}, {Out(1, foreign)}, 0x02);
    ASSERT_NE(first.GetHash(), second.GetHash());
    auto load = [&](const CTransaction& tx, int64_t pos, unsigned int received, const std::string& comment, bool from_me) {
        const SharedTransaction ref = std::make_shared<const CTransaction>(tx);
        ASSERT_TRUE(wallet.LoadToWallet(tx.GetHash(), [&](CWalletTx& wtx, bool) {
            wtx.SetTx(ref);
            wtx.nOrderPos = pos;
            wtx.nTimeReceived = received;
            wtx.nTimeSmart = received + 1;
            wtx.mapValue["comment"] = comment;
            wtx.vOrderForm = {{"k", comment}};
            wtx.fFromMe = from_me;
            return true;
        }));
    };
    // The younger one goes in first, so loading the older one has to change an entry that is
    // already in the wallet, not merely fill in the new one.
    load(second, 7, 2000, "younger", false);
    load(first, 3, 1000, "older", true);
    const CWalletTx& younger = Wtx(second);
    EXPECT_EQ(younger.mapValue.at("comment"), "older");
    EXPECT_EQ(younger.vOrderForm.at(0).second, "older");
    EXPECT_EQ(younger.nTimeSmart, 1001u);
    EXPECT_TRUE(younger.fFromMe);
    EXPECT_EQ(younger.nTimeReceived, 2000u) << "its own receive time";
    EXPECT_EQ(younger.nOrderPos, 7);

    // A different spender of the outpoint is not equivalent: untouched.
    const CTransaction other = Spend({prevout}, {Out(2, foreign)});
    load(other, 9, 3000, "other", false);
    EXPECT_EQ(Wtx(other).mapValue.at("comment"), "other");
}

TEST_F(SpendsTest, DebitCountsOwnedInputsPerAssetAndCapsOnlyThePeggedAsset)
{
    const CScript own = AddOwnScript(wallet);
    ASSERT_EQ(wallet.IsMine(own), ISMINE_SPENDABLE);
    // On a chain without a pegged asset every asset is capped.
    {
        const CTransaction capped = Spend({COutPoint(GetRandHash(), 0)}, {Out(MAX_MONEY, own), Out(1, own)});
        w.Load(capped);
        EXPECT_THROW((void)wallet.GetDebit(Spend({COutPoint(capped.GetHash(), 0), COutPoint(capped.GetHash(), 1)}, {}), ISMINE_ALL),
                     std::runtime_error);
    }
    // A custom chain names its pegged asset.
    SelectParams("debittest");
    // The chain parameters are global to the process. A destructor puts regtest back even when an
    // ASSERT leaves the test early, so that later tests don't run on the custom chain.
    struct Restore {
        ~Restore() { SelectParams("regtest"); }
    } restore;
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    ASSERT_FALSE(pegged.IsNull());
    const CAsset reissued = AssetOfByte(0x44);
    // 2^62, so two of them make 2^63, one more than a CAmount holds. The sum of outputs 5, 6 and 7
    // would overflow at the second step already.
    const CAmount big = CAmount{1} << 62;

    CMutableTransaction funding_mtx;
    funding_mtx.vin.resize(1);
    funding_mtx.vin[0].prevout = COutPoint(GetRandHash(), 0);
    // The cases below name these outputs by index: 0 and 1 are own and 2 is foreign in the plain
    // asset, 3 and 4 together exceed the pegged asset's range by 1, 5 to 7 overflow, and the
    // blinded output appended below becomes 8.
    funding_mtx.vout = {Out(100, own), Out(50, own), Out(30, foreign), ExplicitOutput(MAX_MONEY, pegged, own), ExplicitOutput(1, pegged, own),
                        ExplicitOutput(big, reissued, own), ExplicitOutput(big, reissued, own), ExplicitOutput(big, reissued, own)};
    CTxOut unopenable;
    unopenable.scriptPubKey = own;
    // One slot more than there are outputs so far: BlindOutput fills slot 8 before the output is
    // appended, and the output then lands at index 8 too. Witness and output are matched by index,
    // so these steps have to keep the two vectors level.
    funding_mtx.witness.vtxoutwit.resize(funding_mtx.vout.size() + 1);
    BlindOutput(unopenable, funding_mtx.witness.vtxoutwit.back(), 77, asset, NewKey().GetPubKey());
    funding_mtx.vout.push_back(unopenable);
    const CTransaction funding(funding_mtx);
    w.Load(funding);
    const uint256 f = funding.GetHash();

    struct Case {
        std::vector<uint32_t> spent;
        isminefilter filter;
        // For output 8 an entry of 0 under the null asset is expected: the script is the wallet's
        // own, but neither asset nor amount can be read. A foreign input leaves no entry at all.
        AssetAmountMap debit;
        // Independent of filter, as IsFromMe takes none: spending output 0 with ISMINE_WATCH_ONLY
        // gives an empty debit and still counts as from the wallet. An entry of 0, as for output
        // 8, does not.
        bool from_me;
    };
    const std::vector<Case> cases{
        {{0, 1}, ISMINE_ALL, {{asset, 150}}, true},
        {{0, 2}, ISMINE_SPENDABLE, {{asset, 100}}, true},
        {{2}, ISMINE_ALL, {}, false},
        {{0}, ISMINE_WATCH_ONLY, {}, true},
        {{8}, ISMINE_ALL, {{CAsset(), 0}}, false},
        {{99}, ISMINE_ALL, {}, false},
        {{5, 6, 7}, ISMINE_ALL, {{reissued, std::numeric_limits<CAmount>::max()}}, true},
    };
    for (const Case& c : cases) {
        std::vector<COutPoint> prevouts;
        for (uint32_t n : c.spent) prevouts.emplace_back(f, n);
        const CTransaction spend = Spend(prevouts, {Out(1, foreign)});
        EXPECT_EQ(wallet.GetDebit(spend, c.filter), c.debit) << c.spent.front();
        EXPECT_EQ(wallet.IsFromMe(spend), c.from_me) << c.spent.front();
    }
    // Thousands of maximal outputs of a reissued asset: the total saturates.
    {
        CMutableTransaction many;
        many.vin.resize(1);
        many.vin[0].prevout = COutPoint(GetRandHash(), 0);
        many.vout.assign(3000, ExplicitOutput(std::numeric_limits<CAmount>::max(), reissued, own));
        const CTransaction funding_many(many);
        w.Load(funding_many);
        std::vector<COutPoint> all;
        for (uint32_t n = 0; n < 3000; ++n) all.emplace_back(funding_many.GetHash(), n);
        EXPECT_EQ(wallet.GetDebit(Spend(all, {}), ISMINE_ALL), (AssetAmountMap{{reissued, std::numeric_limits<CAmount>::max()}}));
    }
    // The pegged asset's total must stay within the money range.
    try {
        (void)wallet.GetDebit(Spend({COutPoint(f, 3), COutPoint(f, 4)}, {}), ISMINE_ALL);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "GetDebit: value out of range");
    }
}

// An output whose opening failed is remembered as -1, so a key that arrives later has no effect
// until a dirty mark clears the remembered failure. The test adds the key first and then checks
// which marks lead to a new attempt.
TEST_F(SpendsTest, DirtyMarksResetCachesAndRetryUnopenedOutputs)
{
    const CScript own = ScriptOfByte(0x21);
    const CKey key = NewKey();
    CMutableTransaction mtx;
    mtx.vin.resize(1);
    mtx.vin[0].prevout = COutPoint(GetRandHash(), 0);
    mtx.vout.resize(1);
    mtx.vout[0].scriptPubKey = own;
    mtx.witness.vtxoutwit.resize(1);
    BlindOutput(mtx.vout[0], mtx.witness.vtxoutwit[0], 500, asset, key.GetPubKey());
    const CTransaction tx(mtx);
    const CTransaction other = Spend({COutPoint(GetRandHash(), 0)}, {Out(3, own)});
    CWalletTx& wtx = w.Load(tx);
    CWalletTx& other_wtx = w.Load(other);
    EXPECT_EQ(wtx.GetOutputValueOut(wallet, 0), -1);
    wallet.m_specific_blinding_keys[CScriptID(own)] = SecretOf(key);

    // Destinations mark only transactions with a filled cache.
    CTxDestination dest;
    ASSERT_TRUE(ExtractDestination(own, dest));
    wallet.MarkDestinationsDirty({dest});
    EXPECT_EQ(wtx.GetOutputValueOut(wallet, 0), -1) << "empty cache: untouched";
    wtx.m_is_cache_empty = false;
    wtx.m_amounts[CWalletTx::CREDIT].Set(ISMINE_ALL, {{asset, 1}});
    other_wtx.m_is_cache_empty = false;
    wallet.MarkDestinationsDirty({dest});
    EXPECT_TRUE(wtx.m_is_cache_empty);
    EXPECT_FALSE(wtx.m_amounts[CWalletTx::CREDIT].m_cached.any());
    EXPECT_TRUE(other_wtx.m_is_cache_empty);
    EXPECT_EQ(wtx.GetOutputValueOut(wallet, 0), 500);

    // MarkDirty reaches every transaction.
    wallet.m_specific_blinding_keys.clear();
    // An opened amount is also kept in mapValue. With the keys gone but that record left, the
    // output would still read as 500, so both must go to get back to -1.
    wtx.mapValue.erase("blindingdata");
    EXPECT_EQ(wtx.GetOutputValueOut(wallet, 0), -1);
    wallet.m_specific_blinding_keys[CScriptID(own)] = SecretOf(key);
    wallet.MarkDirty();
    EXPECT_EQ(wtx.GetOutputValueOut(wallet, 0), 500);
}

TEST_F(SpendsTest, NewIssuancesOfWalletTransactionsMapTheirEntropyToAssetAndToken)
{
    const uint256 contract = GetRandHash();
    CMutableTransaction mtx;
    mtx.vin.resize(3);
    mtx.vin[0].prevout = COutPoint(GetRandHash(), 1);
    mtx.vin[0].assetIssuance.assetEntropy = contract;
    mtx.vin[0].assetIssuance.nAmount.vchCommitment.assign(33, 0x08); // a confidential amount
    mtx.vin[1].prevout = COutPoint(GetRandHash(), 2);
    mtx.vin[1].assetIssuance.assetBlindingNonce = GetRandHash(); // a reissuance
    mtx.vin[1].assetIssuance.assetEntropy = GetRandHash();
    mtx.vin[1].assetIssuance.nAmount = CBlindableValue(5);
    mtx.vin[2].prevout = COutPoint(GetRandHash(), 3);
    mtx.vin[2].assetIssuance.nInflationKeys = CBlindableValue(1); // explicit, token only
    mtx.vout = {Out(1, foreign)};
    w.Load(CTransaction(mtx));

    const ReissuanceTokenMap tokens = wallet.GetReissuanceTokenMap();
    ASSERT_EQ(tokens.size(), 2u) << "the reissuance gives no entry";
    for (const auto& [in, confidential] : {std::pair{0, true}, std::pair{2, false}}) {
        uint256 entropy;
        GenerateAssetEntropy(entropy, mtx.vin[in].prevout, mtx.vin[in].assetIssuance.assetEntropy);
        CAsset asset, token;
        CalculateAsset(asset, entropy);
        // The token id depends on whether the issued amount is confidential, so the flag must
        // follow nAmount: true for input 0 with its commitment, false for input 2, whose nAmount
        // is left null. A wrong flag gives a different token for the same entropy.
        CalculateReissuanceToken(token, entropy, confidential);
        ASSERT_TRUE(tokens.count(entropy)) << in;
        EXPECT_EQ(tokens.at(entropy), std::make_pair(asset, token)) << in;
    }
}

TEST(SpendsLockTest, OnlyALockedCoinsRecordIsTouchedWhenTransactionsLoad)
{
    TempDir dir;
    ArgsManager args;
    auto counting = std::make_unique<CountingDatabase>(OpenStore(dir.path() / "wallet", DatabaseFormat::SQLITE));
    CountingDatabase& db = *counting;
    CWallet wallet(nullptr, "locks", args, std::move(counting));
    std::lock_guard lock(wallet.m_wallet_mutex);
    auto load = [&](const CTransaction& tx) {
        const SharedTransaction ref = std::make_shared<const CTransaction>(tx);
        ASSERT_TRUE(wallet.LoadToWallet(tx.GetHash(), [&](CWalletTx& wtx, bool) {
            wtx.SetTx(ref);
            return true;
        }));
    };

    const int before = db.batches;
    // 50 transactions with two inputs each make 100 spent coins. A batch opened per spent coin
    // would raise the counter by 100.
    for (int i = 0; i < 50; ++i) load(Spend({COutPoint(GetRandHash(), uint32_t(i)), COutPoint(GetRandHash(), 1)}, {}));
    EXPECT_EQ(db.batches, before) << "no batch for coins that were never locked";

    const COutPoint locked(GetRandHash(), 4);
    {
        WalletBatch batch(wallet.GetDatabase());
        ASSERT_TRUE(wallet.LockCoin(locked, &batch));
    }
    // The lock is the one record in the store, so the 50 loads wrote none, and the empty store
    // checked at the end means exactly that the lock's record was erased.
    ASSERT_EQ(ReadAllRecords(db.Inner()).size(), 1u);
    load(Spend({locked}, {}));
    EXPECT_FALSE(wallet.IsLockedCoin(locked.hash, locked.n)) << "a spent coin keeps no lock";
    EXPECT_TRUE(ReadAllRecords(db.Inner()).empty()) << "its record is gone";
}

} // namespace
