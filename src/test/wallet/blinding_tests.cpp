// Blinding keys and the "blindingdata" cache of wallet transactions: key
// derivation, opening outputs and issuance amounts, the cache's byte layout,
// what is cached and when it is tried again, and damaged or hostile caches
// and transactions.
#include <test/wallet/book_fixture.h>

#include <issuance.h>
#include <test/primitives/mode_guard.h>
#include <test/primitives/robustness.h>
#include <util/strencodings.h>
#include <wallet/walletdb_load.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace wallet;
using namespace wallet_test;

namespace {

// Drives the blinding code of CWallet and CWalletTx with outputs and issuances whose amounts,
// assets and keys are known in advance. Most tests build a wallet transaction in memory, read it
// through its getters, and compare both the answers and the raw bytes the getters leave under
// "blindingdata" in mapValue. The order of calls matters: a cached answer, even a failed one,
// decides what later reads return until a reset drops it. The tests on the fixture share one
// wallet, one held lock and one asset, while the last test opens a store twice to follow the cache
// through a write and a load.
constexpr size_t ENTRY = CWalletTx::BLINDING_DATA_ENTRY_SIZE;

// Members are built in the order declared, so the wallet exists before the reference and the lock
// that use it. On teardown the lock is released before the wallet it belongs to is destroyed.
class BlindingDataTest : public ::testing::Test
{
protected:
    BookWallet w;
    // Confidential transactions (the store's chain selection comes first).
    ModeGuard confidential{true};
    CWallet& wallet = *w.wallet;
    // Held for the whole test body, so tests can touch wallet members directly. The mutex is
    // recursive, so wallet code may take it again on this thread.
    std::unique_lock<std::recursive_mutex> lock{wallet.m_wallet_mutex};
    const CAsset asset = AssetOfByte(0x5a);

    // Fills the key with bytes 1 to 32, so derived keys are the same on every run. Tests that
    // leave this out start with a wallet that has no blinding key for any script.
    void SetMasterKey()
    {
        uint256 master;
        for (int i = 0; i < 32; ++i) master.begin()[i] = uint8_t(i + 1);
        wallet.blinding_derivation_key = master;
    }

    /** A transaction whose outputs are outs and whose output witnesses are
     *  wits (possibly fewer). */
    static CWalletTx MakeWtx(const std::vector<CTxOut>& outs, const std::vector<COutputWitness>& wits = {},
                             const std::vector<CTxIn>& ins = {CTxIn()})
    {
        // The result is not entered in the wallet's map, so its cache lives only in the returned
        // object. The default ins gives one input without an issuance, which adds no issuance
        // slots.
        CMutableTransaction mtx;
        mtx.vin = ins;
        mtx.vout = outs;
        mtx.witness.vtxoutwit = wits;
        return CWalletTx(std::make_shared<const CTransaction>(mtx), TxStateInactive{});
    }

    /** An output of amount to script, blinded to the key that wallet derives
     *  or holds for script; its witness in wit. */
    CTxOut BlindedTo(const CPubKey& blinding_pub, const CScript& script, CAmount amount, COutputWitness& wit) const
    {
        CTxOut out;
        out.scriptPubKey = script;
        // The script has to be set before this call: BlindOutput passes out.scriptPubKey into the
        // range proof, and opening the output later needs the same script.
        BlindOutput(out, wit, amount, asset, blinding_pub);
        return out;
    }

    // Throws when nothing has been cached yet. The reference points into the transaction's own
    // map, so it shows later changes to the cache, not a snapshot.
    static const std::string& Cache(const CWalletTx& wtx) { return wtx.mapValue.at("blindingdata"); }
};

// Walks the lookup through its states: no key at all, master key alone, a usable specific key, and
// an unusable specific key with the master key behind it.
TEST_F(BlindingDataTest, KeysComeFromTheSpecificMapFirstThenTheMasterKey)
{
    const CScript script = ScriptOfByte(0xab);
    EXPECT_FALSE(wallet.GetBlindingKey(&script).IsValid()) << "neither a master nor a specific key";
    EXPECT_FALSE(wallet.GetBlindingPubKey(script).IsValid());

    SetMasterKey();
    // HMAC-SHA256 keyed by the master key (bytes 01..20) over the script.
    const CKey derived = wallet.GetBlindingKey(&script);
    ASSERT_TRUE(derived.IsValid());
    EXPECT_TRUE(derived.IsCompressed());
    // Pins the derivation to fixed bytes. If it changed, the same script would give another key,
    // and outputs already blinded to the earlier one would stop opening.
    EXPECT_EQ(ToHexString(std::span<const uint8_t>(derived.begin(), 32)), "d3647816df87eabf21ac97440b55c7da3c55baf02be754c3abde3693cb52bbb1");
    EXPECT_EQ(wallet.GetBlindingPubKey(script), derived.GetPubKey());
    EXPECT_FALSE(wallet.GetBlindingKey(nullptr).IsValid()) << "no script, no key";

    // A specific key wins; one that is no valid secret falls back.
    const CKey specific = NewKey();
    wallet.m_specific_blinding_keys[CScriptID(script)] = SecretOf(specific);
    EXPECT_EQ(wallet.GetBlindingPubKey(script), specific.GetPubKey());
    // Zero is not a valid secp256k1 secret. The map still holds an entry for the script, so this
    // shows that validity, not mere presence, decides whether the specific key is used.
    wallet.m_specific_blinding_keys[CScriptID(script)] = uint256();
    EXPECT_EQ(wallet.GetBlindingPubKey(script), derived.GetPubKey());
}

// Calls UnblindOutput directly with the fields of each output, so no transaction cache takes part
// in these results.
TEST_F(BlindingDataTest, UnblindOutputOpensExplicitAndOwnOutputsOnly)
{
    SetMasterKey();
    const CScript own = ScriptOfByte(1);
    const CKey own_key = wallet.GetBlindingKey(&own);

    const CTxOut explicit_out = ExplicitOutput(4200, asset, ScriptOfByte(9));
    const BlindingDataResult plain =
        wallet.UnblindOutput(explicit_out.nValue, explicit_out.nAsset, explicit_out.nNonce, explicit_out.scriptPubKey, {});
    EXPECT_EQ(plain.amount, 4200);
    EXPECT_EQ(plain.asset, asset);
    EXPECT_TRUE(plain.value_blinder.IsNull() && plain.asset_blinder.IsNull());
    // The master key is set, so the wallet could derive a key for this script too. An explicit
    // output still reports none, because no key was needed to read it.
    EXPECT_FALSE(plain.blinding_pubkey.IsValid());

    COutputWitness wit;
    const CTxOut mine = BlindedTo(own_key.GetPubKey(), own, 777, wit);
    const BlindingDataResult opened = wallet.UnblindOutput(mine.nValue, mine.nAsset, mine.nNonce, mine.scriptPubKey, wit.vchRangeproof);
    EXPECT_EQ(opened.amount, 777);
    EXPECT_EQ(opened.asset, asset);
    EXPECT_FALSE(opened.value_blinder.IsNull());
    EXPECT_FALSE(opened.asset_blinder.IsNull());
    EXPECT_EQ(opened.blinding_pubkey, own_key.GetPubKey());

    // Blinded to someone else, and a half-explicit output (explicit value,
    // blinded asset) under a key that cannot open it: the unopened result.
    COutputWitness foreign_wit;
    const CTxOut foreign = BlindedTo(NewKey().GetPubKey(), own, 5, foreign_wit);
    // Keeps the blinded asset and the nonce of foreign and replaces the value alone. The amount 5
    // is now readable, yet the result must be -1: an output counts as opened only when its asset
    // is known as well.
    CTxOut half = foreign;
    half.nValue = CBlindableValue(5);
    for (const CTxOut& out : {foreign, half}) {
        const BlindingDataResult r = wallet.UnblindOutput(out.nValue, out.nAsset, out.nNonce, out.scriptPubKey, foreign_wit.vchRangeproof);
        EXPECT_EQ(r.amount, -1);
        EXPECT_TRUE(r.asset.IsNull() && r.value_blinder.IsNull() && r.asset_blinder.IsNull());
        EXPECT_FALSE(r.blinding_pubkey.IsValid());
    }
}

// No master key is set here, so the first read finds no key for the script and fails. The key is
// added afterwards to separate a stale cached failure from a real one.
TEST_F(BlindingDataTest, UnopenedOutputsAreCachedUntilTheResetAndThenOpen)
{
    const CScript script = ScriptOfByte(2);
    const CKey later_key = NewKey();
    COutputWitness wit;
    const CTxOut blinded = BlindedTo(later_key.GetPubKey(), script, 31337, wit);
    CWalletTx wtx = MakeWtx({blinded, ExplicitOutput(1, asset, ScriptOfByte(3))}, {wit});

    EXPECT_EQ(wtx.GetOutputValueOut(wallet, 0), -1);
    // Reading output 0 alone makes room for both outputs: 2 entries of 138 bytes, 276 in all.
    EXPECT_EQ(Cache(wtx).size(), 2 * ENTRY);
    // The first byte says that the entry was computed, not that the output was opened. The amount
    // of -1 is what marks the failure.
    EXPECT_EQ(Cache(wtx)[0], 1) << "a failure is stored as computed";

    // The key arrives; the cached failure stands until the reset.
    wallet.m_specific_blinding_keys[CScriptID(script)] = SecretOf(later_key);
    EXPECT_EQ(wtx.GetOutputValueOut(wallet, 0), -1);
    // Drops the failed entry of output 0, so the next read tries again and finds the key that has
    // since arrived.
    wtx.ResetUnopenedBlindingData(wallet);
    EXPECT_EQ(wtx.GetOutputValueOut(wallet, 0), 31337);
    EXPECT_EQ(wtx.GetOutputAsset(wallet, 0), asset);
    EXPECT_EQ(wtx.GetOutputBlindingPubKey(wallet, 0), later_key.GetPubKey());
    EXPECT_EQ(wtx.GetOutputValueOut(wallet, 1), 1);

    // Opened entries survive later resets, even after the key is gone.
    wallet.m_specific_blinding_keys.clear();
    // With the key gone, a new attempt would give -1. Getting 31337 below therefore proves that
    // the reset left the opened entry in place.
    wtx.ResetUnopenedBlindingData(wallet);
    EXPECT_EQ(wtx.GetOutputValueOut(wallet, 0), 31337);
}

// Slots run through the outputs first, then the amount and the token slot of the issuing input.
// With 2 outputs, input 0 gets slots 2 and 3, and the plain input adds none, so the size is 4 *
// 138 = 552.
TEST_F(BlindingDataTest, IssuanceSlotsFollowTheOutputsInA552ByteCache)
{
    // Two outputs; input 0 issues an amount and reissuance tokens; input 1
    // issues nothing.
    CTxIn issuing;
    issuing.prevout = COutPoint(uint256S("aa"), 3);
    issuing.assetIssuance.nAmount = CBlindableValue(5000);
    issuing.assetIssuance.nInflationKeys = CBlindableValue(3);
    CTxIn plain_in;
    plain_in.prevout = COutPoint(uint256S("bb"), 0);
    CWalletTx wtx = MakeWtx({ExplicitOutput(10, asset, ScriptOfByte(4)), ExplicitOutput(20, asset, ScriptOfByte(5))}, {}, {issuing, plain_in});

    EXPECT_EQ(wtx.GetIssuanceAmount(wallet, 1, false), -1);
    EXPECT_EQ(wtx.GetIssuanceAmount(wallet, 1, true), -1);
    EXPECT_FALSE(wtx.mapValue.count("blindingdata")) << "an input without issuance reads and stores nothing";

    // The token slot is read before the amount slot, so the positions checked below come from the
    // layout and not from the order of the reads.
    EXPECT_EQ(wtx.GetIssuanceAmount(wallet, 0, true), 3);
    EXPECT_EQ(wtx.GetIssuanceAmount(wallet, 0, false), 5000);
    EXPECT_TRUE(wtx.GetIssuanceBlindingFactor(wallet, 0, false).IsNull());
    const std::string& cache = Cache(wtx);
    ASSERT_EQ(cache.size(), 552u);

    CAsset issued, token;
    // Derives both ids from the input itself, to compare with the asset bytes the cache stored for
    // slots 2 and 3.
    wtx.GetIssuanceAssets(0, &issued, &token);
    auto entry = [&](size_t i) { return reinterpret_cast<const unsigned char*>(cache.data()) + i * ENTRY; };
    auto amount_at = [&](size_t i) {
        int64_t v;
        // Copied rather than read through a pointer, because the amount starts at byte 1 of its
        // entry and is not aligned.
        std::memcpy(&v, entry(i) + 1, 8); // little-endian on this platform
        return v;
    };
    EXPECT_EQ(entry(0)[0], 0) << "outputs not read yet";
    EXPECT_EQ(entry(1)[0], 0);
    EXPECT_EQ(entry(2)[0], 1);
    EXPECT_EQ(amount_at(2), 5000);
    // The asset starts at byte 73: 1 flag byte, 8 amount bytes and 64 bytes for the two blinding
    // factors come before it.
    EXPECT_EQ(std::memcmp(entry(2) + 73, issued.begin(), 32), 0);
    EXPECT_EQ(entry(3)[0], 1);
    EXPECT_EQ(amount_at(3), 3);
    EXPECT_EQ(std::memcmp(entry(3) + 73, token.begin(), 32), 0);
    // The key field starts at 73 + 32 = 105 and takes 33 bytes, which ends exactly at the entry
    // size of 138.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry(3)) + 105, 33), std::string(33, '\0')) << "no blinding key";
}

// Builds a blinded issuance by hand and checks that the wallet, given only the master key and the
// transaction, arrives at the same script, key and asset.
TEST_F(BlindingDataTest, IssuanceBlindedToTheWalletOpensUnderItsOutpointScript)
{
    // The issuance's blinding key belongs to OP_RETURN <prevout txid> <n>.
    SetMasterKey();
    CMutableTransaction mtx;
    mtx.vin.resize(1);
    mtx.vin[0].prevout = COutPoint(GetRandHash(), 17);
    mtx.vout.push_back(ExplicitOutput(1, asset, ScriptOfByte(6)));
    CScript issuance_script;
    issuance_script << OP_RETURN << std::vector<unsigned char>(mtx.vin[0].prevout.hash.begin(), mtx.vin[0].prevout.hash.end())
                    << int64_t{17};
    CAsset issued;
    uint256 entropy;
    // The contract hash is null because the input sets none. The asset computed here must equal
    // the one the wallet derives from the input, since the range proof is bound to it.
    GenerateAssetEntropy(entropy, mtx.vin[0].prevout, uint256());
    CalculateAsset(issued, entropy);
    // Commit the issued amount the way a blinded issuance does: explicit
    // asset generator, value commitment and a range proof rewindable with
    // the key itself (no nonce).
    const CKey key = wallet.GetBlindingKey(&issuance_script);
    // A scratch output that never joins the transaction; it only gives MakeAssetCommitment a place
    // to write. What is needed from that call is gen, used by the commitment and the proof.
    CTxOut carrier;
    carrier.scriptPubKey = CScript();
    COutputWitness proof;
    const uint256 value_blinder = GetRandHash();
    secp256k1_generator gen;
    MakeAssetCommitment(carrier.nAsset, gen, issued, uint256());
    secp256k1_pedersen_commitment commit;
    // Writes the commitment straight into the input's issuance amount. This has to happen before
    // the CTransaction is made from mtx below, since that is a constant copy.
    MakeValueCommitment(mtx.vin[0].assetIssuance.nAmount, commit, value_blinder, gen, 123456);
    const uint256 nonce = SecretOf(key);
    // The proof uses the key's secret as nonce, an empty script and a null asset blinder. Opening
    // it takes the same values, which is why the output path with its nonce and script does not
    // apply here.
    ASSERT_TRUE(MakeRangeProof(proof.vchRangeproof, value_blinder, nonce, 123456, CScript(), commit, gen, issued, uint256()));
    mtx.witness.vtxinwit.resize(1);
    mtx.witness.vtxinwit[0].vchIssuanceAmountRangeproof = proof.vchRangeproof;
    CWalletTx wtx(std::make_shared<const CTransaction>(mtx), TxStateInactive{});

    EXPECT_EQ(wtx.GetIssuanceAmount(wallet, 0, false), 123456);
    EXPECT_EQ(wtx.GetIssuanceBlindingFactor(wallet, 0, false), value_blinder);
}

// Three outputs but one output witness, so one transaction covers a cached entry, an explicit
// output and an output without a proof.
TEST_F(BlindingDataTest, StoredCachesAreExtendedCheckedAndReadByTheirLayout)
{
    const CScript script = ScriptOfByte(7);
    COutputWitness wit;
    const CKey key = NewKey();
    COutputWitness unused_wit;
    const CTxOut first = BlindedTo(key.GetPubKey(), script, 900, wit);
    const CTxOut last = BlindedTo(key.GetPubKey(), script, 5, unused_wit);
    CWalletTx wtx = MakeWtx({first, ExplicitOutput(700, asset, ScriptOfByte(8)), last}, {wit});

    // An older, shorter record: one computed entry for output 0 with a
    // public key whose first byte is neither 2 nor 3.
    std::string old(ENTRY, '\0');
    old[0] = 1;
    // Differs from the real amount of 900, so reading 41 back shows that the answer came from the
    // cache and not from opening the output.
    const int64_t cached_amount = 41;
    std::memcpy(old.data() + 1, &cached_amount, 8);
    std::memset(old.data() + 73, 0x5a, 32);
    // A leading 4 announces a 65-byte uncompressed key, which the 33-byte field cannot hold, so
    // the key must read back as invalid while the amount stays usable.
    old[105] = 4;
    wtx.mapValue["blindingdata"] = old;
    CPubKey pub;
    CAmount amount;
    wtx.GetOutputBlindingData(wallet, 0, &pub, &amount, nullptr, nullptr, nullptr);
    EXPECT_EQ(amount, 41) << "a blinded output's cached entry is believed";
    EXPECT_FALSE(pub.IsValid());
    EXPECT_EQ(Cache(wtx).size(), ENTRY) << "long enough for the entry read";
    // Entry 1 would start at byte 138, just past the end of the old record, so this read makes the
    // cache grow to 3 * 138 = 414 bytes.
    EXPECT_EQ(wtx.GetOutputValueOut(wallet, 1), 700);
    EXPECT_EQ(Cache(wtx).size(), 3 * ENTRY) << "extended to every slot";
    EXPECT_EQ(Cache(wtx).substr(0, ENTRY), old) << "the existing entry keeps its bytes";

    // The output witness list is shorter than the outputs: output 2 has no
    // range proof and reads as unopened even with its key.
    wallet.m_specific_blinding_keys[CScriptID(script)] = SecretOf(key);
    EXPECT_EQ(wtx.GetOutputValueOut(wallet, 2), -1);

    // Entries contradicting the explicit output 1 are recomputed.
    for (const CAmount wrong : {CAmount{-1}, CAmount{5}}) {
        // An explicit output can be checked against the cache without any key. Neither -1
        // (unopened) nor 5 matches the 700 in the output, so both entries are discarded.
        wtx.SetBlindingData(1, CPubKey(), wrong, uint256(), asset, uint256());
        EXPECT_EQ(wtx.GetOutputValueOut(wallet, 1), 700) << wrong;
    }
    // Here the amount is right and only the asset is wrong, which shows that the two are checked
    // separately.
    wtx.SetBlindingData(1, CPubKey(), 700, uint256(), AssetOfByte(0x11), uint256());
    EXPECT_EQ(wtx.GetOutputAsset(wallet, 1), asset);
    EXPECT_EQ(wtx.GetOutputValueOut(wallet, 1), 700);
}

TEST_F(BlindingDataTest, CommitResultsAreStoredWithTheirKey)
{
    const CKey key = NewKey();
    CWalletTx wtx = MakeWtx({ExplicitOutput(1, asset, ScriptOfByte(1)), ExplicitOutput(2, asset, ScriptOfByte(2))});
    const uint256 vb = GetRandHash(), ab = GetRandHash();
    // Amount 1 and the asset agree with explicit output 0, so the entry is not recomputed. The
    // reads below return the stored key and blinders, where a fresh computation would give null
    // ones.
    wtx.SetBlindingData(0, key.GetPubKey(), 1, vb, asset, ab);
    EXPECT_EQ(Cache(wtx).size(), 2 * ENTRY);
    CPubKey pub;
    uint256 got_vb, got_ab;
    wtx.GetOutputBlindingData(wallet, 0, &pub, nullptr, &got_vb, nullptr, &got_ab);
    EXPECT_EQ(pub, key.GetPubKey());
    EXPECT_EQ(got_vb, vb);
    EXPECT_EQ(got_ab, ab);
}

// Mixes well-formed, foreign and junk fields with random cache bytes. Explicit outputs have a
// known right answer; the other reads only have to finish.
TEST_F(BlindingDataTest, RandomCachesAndTransactionsNeverOverReadOrContradictExplicitOutputs)
{
    SetMasterKey();
    // The fixed seed repeats the shapes, amounts and junk bytes. Keys and hashes from NewKey and
    // GetRandHash are not drawn from it, so a failing round does not repeat bit for bit.
    robustness::Rng rng(0x626c696e64ULL);
    const CKey foreign = NewKey();
    for (int round = 0; round < 300; ++round) {
        CMutableTransaction mtx;
        const size_t n_in = 1 + rng.Below(3), n_out = rng.Below(5);
        mtx.vin.resize(n_in);
        for (CTxIn& in : mtx.vin) {
            in.prevout = COutPoint(GetRandHash(), uint32_t(rng.Below(40)));
            // Form 0 sets no issuance, 1 an amount, 2 an amount and one token, 3 an amount and a
            // random token count, and 4 the same as 3 plus a blinding nonce.
            const uint64_t form = rng.Below(5);
            if (form >= 1) in.assetIssuance.nAmount = CBlindableValue(CAmount(rng.Below(1000000)));
            if (form >= 3) in.assetIssuance.nInflationKeys = CBlindableValue(CAmount(rng.Below(100)));
            if (form == 2) in.assetIssuance.nInflationKeys = CBlindableValue(1);
            if (form == 4) in.assetIssuance.assetBlindingNonce = GetRandHash(); // a reissuance (with hostile tokens)
            // Runs for form 0 as well, so an input can carry a commitment-shaped amount and
            // nothing else. All 33 bytes are the same value, 8 or 9, and no proof goes with them.
            if (rng.Below(3) == 0) in.assetIssuance.nAmount.vchCommitment.assign(33, uint8_t(0x08 + rng.Below(2)));
        }
        // -1 marks outputs that are not explicit; the checks below skip them.
        std::vector<CAmount> explicit_amounts(n_out, -1);
        for (size_t j = 0; j < n_out; ++j) {
            const CScript script = ScriptOfByte(uint8_t(rng.Below(256)));
            switch (rng.Below(3)) {
            case 0:
                // The shift clears the top bit, so the amount is never negative and cannot be
                // mistaken for the -1 marker.
                explicit_amounts[j] = CAmount(rng.Next() >> 1);
                mtx.vout.push_back(ExplicitOutput(explicit_amounts[j], asset, script));
                break;
            case 1: {
                COutputWitness wit;
                CTxOut out;
                out.scriptPubKey = script;
                BlindOutput(out, wit, CAmount(1 + rng.Below(1000)), asset, foreign.GetPubKey());
                mtx.vout.push_back(out);
                // Pads with empty witnesses so that wit lands at the index of its output. If the
                // first foreign output is j = 2, the list grows from 0 to 2 and wit becomes entry
                // 2. Outputs after the last foreign one are left without a witness.
                if (mtx.witness.vtxoutwit.size() < j) mtx.witness.vtxoutwit.resize(j);
                if (mtx.witness.vtxoutwit.size() == j) mtx.witness.vtxoutwit.push_back(wit);
                break;
            }
            default: {
                CTxOut junk;
                junk.scriptPubKey = script;
                junk.nValue.vchCommitment.assign(33, uint8_t(rng.Next()));
                // The asset gets 0 to 39 bytes and the nonce 0 or 33, so wrong lengths turn up as
                // well as wrong contents.
                junk.nAsset.vchCommitment.assign(size_t(rng.Below(40)), uint8_t(rng.Next()));
                junk.nNonce.vchCommitment.assign(size_t(rng.Below(2)) * 33, uint8_t(rng.Next()));
                mtx.vout.push_back(junk);
            }
            }
        }
        // The witnesses are empty and may number fewer than the inputs, so a read cannot count on
        // finding a proof entry for its input.
        if (rng.Below(2)) mtx.witness.vtxinwit.resize(size_t(rng.Below(n_in + 1)));
        CWalletTx wtx(std::make_shared<const CTransaction>(mtx), TxStateInactive{});
        // The length runs from 0 to 8 * 138 = 1104 and need not be a multiple of 138, so a record
        // may end inside an entry. A full transaction here has up to 4 + 2 * 3 = 10 slots, more
        // than the record can hold.
        std::string cache(size_t(rng.Below(8 * ENTRY + 1)), '\0');
        for (char& c : cache) c = char(rng.Next());
        if (rng.Below(2)) wtx.mapValue["blindingdata"] = cache;

        // The second pass reads after a reset, so it meets kept entries next to ones that must be
        // computed again.
        for (int pass = 0; pass < 2; ++pass) {
            for (unsigned int j = 0; j < n_out; ++j) {
                const CAmount amount = wtx.GetOutputValueOut(wallet, j);
                // Only explicit outputs have an answer to compare. For a blinded one, a random
                // entry flagged as computed may be taken at its word.
                if (explicit_amounts[j] >= 0) {
                    EXPECT_EQ(amount, explicit_amounts[j]);
                    EXPECT_EQ(wtx.GetOutputAsset(wallet, j), asset);
                }
                (void)wtx.GetOutputBlindingPubKey(wallet, j);
                (void)wtx.GetOutputAmountBlindingFactor(wallet, j);
            }
            for (unsigned int i = 0; i < n_in; ++i) {
                (void)wtx.GetIssuanceAmount(wallet, i, false);
                (void)wtx.GetIssuanceBlindingFactor(wallet, i, true);
            }
            wtx.ResetUnopenedBlindingData(wallet);
        }
        if (wtx.mapValue.count("blindingdata")) {
            // Reading the last output needs its whole entry, so the cache must by now cover every
            // output, whatever length it started with.
            EXPECT_GE(Cache(wtx).size(), n_out * ENTRY);
        }
    }
}

// Uses its own wallets instead of the fixture, because the first one must be closed before the
// same store is opened again.
TEST(BlindingDataStoreTest, OpenedDataTravelsWithTheStoredTransaction)
{
    TempDir dir;
    ModeGuard confidential{true};
    ArgsManager args;
    const fs::path path = dir.path() / "wallet";
    const CScript script = ScriptOfByte(0x42);
    const CKey key = NewKey();
    uint256 txid;
    std::string stored_cache;
    {
        CWallet wallet(nullptr, "store", args, OpenStore(path, DatabaseFormat::SQLITE));
        ASSERT_TRUE(wallet.AddWalletFlags(WALLET_FLAG_DESCRIPTORS));
        std::lock_guard lock(wallet.m_wallet_mutex);
        // Set in memory only and never written to the store, which is what leaves the second
        // wallet without the key.
        wallet.m_specific_blinding_keys[CScriptID(script)] = SecretOf(key);
        CMutableTransaction mtx;
        mtx.vin.resize(1);
        mtx.vin[0].prevout = COutPoint(GetRandHash(), 0);
        mtx.vout.resize(1);
        mtx.vout[0].scriptPubKey = script;
        mtx.witness.vtxoutwit.resize(1);
        BlindOutput(mtx.vout[0], mtx.witness.vtxoutwit[0], 31337, AssetOfByte(7), key.GetPubKey());
        CWalletTx wtx(std::make_shared<const CTransaction>(mtx), TxStateInactive{});
        txid = wtx.GetHash();
        // This read has to come before WriteTx: it opens the output and fills the cache in
        // mapValue, which is then stored with the transaction.
        ASSERT_EQ(wtx.GetOutputValueOut(wallet, 0), 31337);
        stored_cache = wtx.mapValue.at("blindingdata");
        WalletBatch batch(wallet.GetDatabase());
        ASSERT_TRUE(batch.WriteTx(wtx));
    }
    // Read back by a wallet that does not hold the key: the stored entry
    // answers.
    CWallet wallet(nullptr, "store", args, OpenStore(path, DatabaseFormat::SQLITE));
    ASSERT_EQ(wallet.LoadFromDatabase(), WalletLoadStatus::Loaded);
    std::lock_guard lock(wallet.m_wallet_mutex);
    // Without this check, the reads below could succeed by opening the output again rather than by
    // using the stored entry.
    ASSERT_TRUE(wallet.m_specific_blinding_keys.empty());
    const CWalletTx& wtx = wallet.mapWallet.at(txid);
    EXPECT_EQ(wtx.mapValue.at("blindingdata"), stored_cache);
    EXPECT_EQ(wtx.GetOutputValueOut(wallet, 0), 31337);
    EXPECT_EQ(wtx.GetOutputAsset(wallet, 0), AssetOfByte(7));
    EXPECT_EQ(wtx.GetOutputBlindingPubKey(wallet, 0), key.GetPubKey());
}

} // namespace
