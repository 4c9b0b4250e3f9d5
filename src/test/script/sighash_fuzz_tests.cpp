// Random transactions, spent outputs, script codes and hash types through
// the precomputed data and every digest: nothing may stop the process or
// read out of bounds (run under the sanitizers), the precomputed hashes must
// equal the ones computed on the spot, and the midstate cache must not change
// a digest.
#include <random.h>
#include <script/sighash.h>
#include <script/simplicity_seam.h>
#include <test/primitives/mode_guard.h>

#include <gtest/gtest.h>

namespace {
// The stand-in's handle is a plain counter block behind the opaque type.
int g_built = 0;
// Stands in for the engine's transaction builder. It touches the last byte of each buffer it is
// given, so under the address sanitizer a wrong length or a dangling pointer is reported here.
SimplicityTx* CountingBuild(const RawTx* raw)
{
    // Read every referenced byte, as the interpreter does.
    unsigned sum = raw->txid[0] + raw->txid[31];
    for (uint32_t i = 0; i < raw->numInputs; ++i) {
        const RawTxInput& in = raw->inputs[i];
        // A null annex means there is none, while a present one may have length 0; both must be
        // told apart before indexing with len - 1.
        if (in.annex) sum += in.annex->len ? in.annex->buf[in.annex->len - 1] : 0;
        if (in.pegin) sum += in.pegin[31];
        sum += in.blindingNonce[31] + in.assetEntropy[31] + in.prevTxid[31];
        // A null pointer marks an absent field. Otherwise the first byte tells how far it is fair
        // to read: 1 means an explicit value, whose shortest form is 9 bytes, so byte 8 is read;
        // other prefixes are taken as 33-byte forms, read at byte 32.
        for (const unsigned char* enc : {in.amount, in.inflationKeys, in.asset, in.value}) {
            if (enc) sum += enc[0] == 1 ? enc[8] : enc[32];
        }
        for (const RawBuffer* b : {&in.amountRangeProof, &in.inflationKeysRangeProof, &in.scriptPubKey, &in.scriptSig}) {
            // An empty buffer is skipped, since len - 1 would wrap around to a huge index.
            if (b->len) sum += b->buf[b->len - 1];
        }
    }
    for (uint32_t i = 0; i < raw->numOutputs; ++i) {
        const RawTxOutput& out = raw->outputs[i];
        for (const unsigned char* enc : {out.asset, out.value, out.nonce}) {
            if (enc) sum += enc[0] == 1 ? enc[8] : enc[32];
        }
        for (const RawBuffer* b : {&out.scriptPubKey, &out.surjectionProof, &out.rangeProof}) {
            if (b->len) sum += b->buf[b->len - 1];
        }
    }
    // Counts live handles: up here, down in CountingFree. The test ends by expecting 0, so a
    // handle not released, or released twice, shows up.
    ++g_built;
    return reinterpret_cast<SimplicityTx*>(new unsigned(sum));
}
void CountingFree(SimplicityTx* tx)
{
    --g_built;
    // Must cast back to the type CountingBuild allocated, as deleting through the opaque type
    // would be undefined.
    delete reinterpret_cast<unsigned*>(tx);
}
// This and the next two functions fill the rest of the engine table without doing anything: no tap
// environment is produced, and execution reports failure.
TapEnv* NoTap(const RawTapEnv*) { return nullptr; }
void NoFreeTap(TapEnv*) {}
bool NoExec(int32_t*, unsigned char*, const SimplicityTx*, uint32_t, const TapEnv*, const unsigned char*, int64_t, int64_t,
            const unsigned char*, const unsigned char*, size_t, const unsigned char*, size_t)
{
    return false;
}
const SimplicityEngine kCounting{CountingBuild, CountingFree, NoTap, NoFreeTap, NoExec};

std::vector<unsigned char> RandBytes(FastRandomContext& rng, size_t max)
{
    // The upper bound is included, so lengths run from 0 to max and empty results do occur.
    return rng.randbytes(rng.randrange(max + 1));
}

/** A random slot: empty, explicit or a commitment (quillon mode); explicit
 *  or empty values only in plain mode, as plain outputs can hold no other. */
template <typename C> void RandomSlot(FastRandomContext& rng, C& c, bool quillon, size_t explicit_size)
{
    // Plain mode draws 0 or 1, so it gets empty or explicit slots; quillon mode draws 0 to 3 and
    // adds commitments and malformed fields.
    const uint64_t kind = rng.randrange(quillon ? 4 : 2);
    if (kind == 3) {
        // A field of no valid form, as a caller can build one.
        c.vchCommitment = RandBytes(rng, 34);
    } else if (kind == 0) {
        c.SetNull();
    } else if (kind == 1) {
        // The caller gives the full length including the prefix: 9 for amounts, 33 for assets and
        // nonces. The first byte is then overwritten with 1, the explicit marker.
        c.vchCommitment = rng.randbytes(explicit_size);
        c.vchCommitment[0] = 1;
    } else {
        c.vchCommitment = rng.randbytes(33);
        // Prefix 8 or 9 is used whatever the field is, so assets and nonces get it too.
        c.vchCommitment[0] = uint8_t(8 + rng.randbits(1));
    }
}

CTxOut RandomOutput(FastRandomContext& rng, bool quillon)
{
    CTxOut out;
    if (quillon) {
        RandomSlot(rng, out.nAsset, true, 33);
        RandomSlot(rng, out.nNonce, true, 33);
    }
    RandomSlot(rng, out.nValue, quillon, 9);
    // One output in four is a version 1 witness program with 32 bytes, the taproot form, which
    // random bytes would hardly ever produce. The others get 0 to 40 arbitrary bytes, which need
    // not parse as a script.
    if (rng.randbits(2) == 0) {
        std::vector<unsigned char> program = rng.randbytes(32);
        out.scriptPubKey = CScript() << OP_1 << program;
    } else {
        const auto bytes = RandBytes(rng, 40);
        out.scriptPubKey = CScript(std::span<const unsigned char>(bytes));
    }
    return out;
}

CMutableTransaction RandomTransaction(FastRandomContext& rng, bool quillon)
{
    CMutableTransaction tx;
    // Narrowing 64 random bits covers the whole 32-bit range, negative versions included.
    tx.nVersion = int32_t(rng.rand64());
    tx.nLockTime = uint32_t(rng.rand64());
    // There is at least one input but possibly no output, so an input often has no output at its
    // own index, the edge case for SIGHASH_SINGLE.
    const size_t n_in = 1 + rng.randrange(4), n_out = rng.randrange(4);
    for (size_t i = 0; i < n_in; ++i) {
        // In quillon mode the output index stays below 2^30, which leaves its top two bits clear;
        // plain mode uses all 32 bits.
        CTxIn in(rng.rand256(), uint32_t(rng.randbits(quillon ? 30 : 32)), CScript(), uint32_t(rng.rand64()));
        if (quillon && rng.randbits(1)) {
            RandomSlot(rng, in.assetIssuance.nAmount, true, 9);
            RandomSlot(rng, in.assetIssuance.nInflationKeys, true, 9);
            in.assetIssuance.assetBlindingNonce = rng.randbits(1) ? rng.rand256() : uint256();
            in.assetIssuance.assetEntropy = rng.rand256();
        }
        in.m_is_pegin = quillon && rng.randbits(2) == 0;
        tx.vin.push_back(in);
    }
    for (size_t i = 0; i < n_out; ++i) tx.vout.push_back(RandomOutput(rng, quillon));
    // Witness lists as a signer may hold them: shorter than the inputs and outputs, or absent.
    tx.witness.vtxinwit.resize(rng.randrange(n_in + 1));
    for (auto& w : tx.witness.vtxinwit) {
        const size_t items = rng.randrange(4);
        for (size_t k = 0; k < items; ++k) w.scriptWitness.stack.push_back(RandBytes(rng, 5));
        // A last witness item starting with 0x50 is what taproot reads as an annex when there are
        // at least two items. The check on items guards back() against an empty stack.
        if (items && rng.randbits(1)) w.scriptWitness.stack.back().insert(w.scriptWitness.stack.back().begin(), 0x50);
        const size_t pegin_items = rng.randrange(6);
        // The third item is 32 bytes about half the time and otherwise at most 3. CountingBuild
        // reads byte 31 of any pegin pointer, so passing on a short item would be caught there.
        for (size_t k = 0; k < pegin_items; ++k) w.m_pegin_witness.stack.push_back(rng.randbytes(k == 2 && rng.randbits(1) ? 32 : rng.randrange(4)));
        w.vchIssuanceAmountRangeproof = RandBytes(rng, 3);
        w.vchInflationKeysRangeproof = RandBytes(rng, 3);
    }
    tx.witness.vtxoutwit.resize(rng.randrange(n_out + 1));
    for (auto& w : tx.witness.vtxoutwit) {
        w.vchRangeproof = RandBytes(rng, 3);
        w.vchSurjectionproof = RandBytes(rng, 3);
    }
    return tx;
}
} // namespace

TEST(SighashFuzzTest, RandomTransactionsAndHashTypes)
{
    // The deterministic generator repeats the same 1500 rounds in every run, so a failing round
    // can be found again.
    FastRandomContext rng(true);
    for (int iter = 0; iter < 1500; ++iter) {
        const bool quillon = rng.randbits(1);
        ModeGuard mode(quillon);
        // Runs about half the rounds with the counting engine and half with none. The precomputed
        // data of a round is destroyed at its end, before the next call here swaps the engine.
        InstallSimplicityEngine(rng.randbits(1) ? &kCounting : nullptr);
        const CMutableTransaction tx = RandomTransaction(rng, quillon);
        std::vector<CTxOut> spent;
        // A quarter of the rounds leave the spent outputs unknown. Otherwise there is one per
        // input, in input order.
        if (rng.randbits(2) != 0) {
            for (size_t i = 0; i < tx.vin.size(); ++i) spent.push_back(RandomOutput(rng, quillon));
        }
        // Recorded, like the copy below, before Init takes the vector by move and leaves its
        // contents unspecified. As there is at least one input, an empty vector can only mean that
        // none were supplied.
        const bool have_spent = !spent.empty();
        const std::vector<CTxOut> spent_copy = spent;
        PrecomputedSighashData data(rng.rand256());
        data.Init(tx, std::move(spent), rng.randbits(1));
        ASSERT_EQ(data.m_spent_outputs_ready, have_spent);
        // The single hashes are indexed by output and by input, so there must be exactly one for
        // each.
        if (data.m_taproot_ready) {
            ASSERT_EQ(data.m_output_spk_single_hashes.size(), tx.vout.size());
            ASSERT_EQ(data.m_spent_spk_single_hashes.size(), tx.vin.size());
        }

        // Up to 12 random bytes, so the script code may be empty or end in the middle of a push.
        const auto code_bytes = RandBytes(rng, 12);
        const CScript code{std::span<const unsigned char>(code_bytes)};
        for (unsigned in = 0; in < tx.vin.size(); ++in) {
            const CBlindableValue amount = have_spent ? spent_copy[in].nValue : CBlindableValue(1);
            // One check of an input: one flag word, one rule set per script code.
            const uint32_t flags = rng.randbits(1) ? uint32_t{SCRIPT_VERIFY_RANGEPROOF_HASHTYPE} : 0u;
            // Fresh caches for every input, and one for each signature version. They are kept over
            // the four hash types below, so later rounds can meet midstates left by earlier ones.
            SighashMidstateCache legacy_midstates, v0_midstates;
            for (int k = 0; k < 4; ++k) {
                // Half the draws use all 32 bits and half stay within 0 to 255, so the defined
                // types turn up as well as values with high bits set.
                const int32_t hash_type = rng.randbits(1) ? int32_t(rng.rand64()) : int32_t(rng.randbits(8));
                for (SigVersion v : {SigVersion::BASE, SigVersion::WITNESS_V0}) {
                    SighashMidstateCache& midstates = v == SigVersion::BASE ? legacy_midstates : v0_midstates;
                    // The reference digest, computed without precomputed data or midstates. The
                    // two calls after it are the same on purpose: the first may fill the cache and
                    // the second may be served from it, and both must agree with this one.
                    const uint256 plain = SignatureHash(code, tx, in, hash_type, amount, v, flags);
                    EXPECT_EQ(SignatureHash(code, tx, in, hash_type, amount, v, flags, &data, &midstates), plain);
                    EXPECT_EQ(SignatureHash(code, tx, in, hash_type, amount, v, flags, &data, &midstates), plain);
                }
                // Marks the annex, leaf hash and code separator position as initialised, since the
                // Schnorr digest needs them set up beforehand. Their values do not matter here, as
                // the digest itself is not compared.
                ScriptExecutionState exec;
                exec.m_annex_init = true;
                exec.m_annex_present = rng.randbits(1);
                exec.m_tapleaf_hash_init = true;
                exec.m_codeseparator_pos_init = true;
                const uint8_t tap_type = uint8_t(rng.randbits(8));
                for (SigVersion v : {SigVersion::TAPROOT, SigVersion::TAPSCRIPT}) {
                    uint256 d;
                    // FAIL makes missing data a false return instead of a stop of the process,
                    // which rounds without spent outputs depend on.
                    const bool ok = SignatureHashSchnorr(d, exec, tx, in, tap_type, v, data, MissingDataBehavior::FAIL);
                    // Without taproot data the digest has to be refused. With it either result is
                    // accepted, because a random hash type may be undefined or ask for an output
                    // that does not exist.
                    if (!data.m_taproot_ready) {
                        EXPECT_FALSE(ok);
                    }
                }
            }
        }
    }
    // By now the last round's data is gone, so removing the engine strands no handle and the count
    // below must be back at 0.
    InstallSimplicityEngine(nullptr);
    EXPECT_EQ(g_built, 0);
}
