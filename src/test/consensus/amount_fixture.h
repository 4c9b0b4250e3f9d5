// Test and benchmark helper: builds transactions whose confidential outputs
// carry real range and surjection proofs made with the curve library, with
// the spent outputs they balance against, and runs deferred checks on a
// number of real threads. Switches let a test break exactly one property
// (a value off by one, another generator, targets in another order or
// without the issuance).
#ifndef KORVANE_TEST_CONSENSUS_AMOUNT_FIXTURE_H
#define KORVANE_TEST_CONSENSUS_AMOUNT_FIXTURE_H

#include <confidential_validation.h>
#include <issuance.h>
#include <primitives/transaction.h>
#include <random.h>
#include <script/script.h>

#include <secp256k1.h>
#include <secp256k1_commitment.h>
#include <secp256k1_generator.h>
#include <secp256k1_rangeproof.h>
#include <secp256k1_surjectionproof.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace amount_fixture {

/** One input or output: its asset, amount, whether it is blinded, and (for
 *  outputs) its script; an explicit output with an empty script is a fee. */
struct Leg {
    CAsset asset;
    CAmount value{0};
    bool blind{false};
    CScript script{};
    /** Inputs only: an explicit new issuance of this amount (0: none). */
    CAmount issue{0};
    /** Outputs only: pay the asset the first issuing input creates instead. */
    bool issued_asset{false};
};

struct Options {
    /** Build every surjection proof against the targets with the first two swapped. */
    bool reorder_targets{false};
    /** Build every surjection proof against the spent outputs' generators only. */
    bool drop_issuance_targets{false};
};

struct Built {
    CMutableTransaction mtx;
    std::vector<CTxOut> spent;
};

inline CScript PayScript(unsigned char tag)
{
    return CScript() << OP_0 << std::vector<unsigned char>(20, tag);
}

inline CAsset AssetOf(unsigned char tag)
{
    uint256 id;
    std::memset(id.begin(), tag, 32);
    return CAsset(id);
}

class Maker
{
    secp256k1_context* m_ctx;
    FastRandomContext m_rng{uint256::ONE};

    static void Require(bool ok, const char* what)
    {
        if (!ok) throw std::runtime_error(what);
    }

    uint256 Scalar() { return m_rng.rand256(); }

    secp256k1_generator Blinded(const CAsset& asset, const uint256& abf) const
    {
        secp256k1_generator gen;
        Require(secp256k1_generator_generate_blinded(m_ctx, &gen, asset.begin(), abf.begin()) == 1, "generator");
        return gen;
    }
    std::vector<unsigned char> Ser(const secp256k1_generator& gen) const
    {
        std::vector<unsigned char> out(33);
        secp256k1_generator_serialize(m_ctx, out.data(), &gen);
        return out;
    }
    std::vector<unsigned char> Commit(const uint256& vbf, CAmount value, const secp256k1_generator& gen) const
    {
        secp256k1_pedersen_commitment c;
        Require(secp256k1_pedersen_commit(m_ctx, &c, vbf.begin(), uint64_t(value), &gen) == 1, "commit");
        std::vector<unsigned char> out(33);
        secp256k1_pedersen_commitment_serialize(m_ctx, out.data(), &c);
        return out;
    }

public:
    Maker() : m_ctx(secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY)) {}
    ~Maker() { secp256k1_context_destroy(m_ctx); }
    Maker(const Maker&) = delete;
    Maker& operator=(const Maker&) = delete;

    secp256k1_context* Context() const { return m_ctx; }

    /** A range proof for (value, vbf) under the 33-byte generator, bound to script. */
    std::vector<unsigned char> RangeProof(CAmount value, const uint256& vbf, const secp256k1_generator& gen, const CScript& script)
    {
        secp256k1_pedersen_commitment c;
        Require(secp256k1_pedersen_commit(m_ctx, &c, vbf.begin(), uint64_t(value), &gen) == 1, "commit");
        std::vector<unsigned char> proof(5134);
        size_t len = proof.size();
        const uint256 nonce = Scalar();
        Require(secp256k1_rangeproof_sign(m_ctx, proof.data(), &len, 1, &c, vbf.begin(), nonce.begin(), 0, 52, uint64_t(value),
                                          nullptr, 0, script.empty() ? nullptr : script.data(), script.size(), &gen) == 1,
                "range proof");
        proof.resize(len);
        return proof;
    }

    /** Builds the transaction; blinded outputs get fresh blinders, the last
     *  one balancing the rest over the given values. */
    Built Make(const std::vector<Leg>& ins, const std::vector<Leg>& outs_in, const Options& opt = {})
    {
        Built b;
        std::vector<CAsset> tags;
        std::vector<secp256k1_generator> gens;
        std::vector<uint256> tag_abfs;

        std::vector<uint64_t> values;
        std::vector<uint256> abfs, vbfs;
        for (size_t i = 0; i < ins.size(); ++i) {
            const Leg& leg = ins[i];
            CTxOut out;
            uint256 abf, vbf;
            if (leg.blind) {
                abf = Scalar();
                vbf = Scalar();
                const auto gen = Blinded(leg.asset, abf);
                out.nAsset.vchCommitment = Ser(gen);
                out.nValue.vchCommitment = Commit(vbf, leg.value, gen);
            } else {
                out.nAsset.SetToAsset(leg.asset);
                out.nValue.SetToAmount(leg.value);
            }
            out.scriptPubKey = PayScript(0x10 + uint8_t(i));
            b.spent.push_back(out);
            values.push_back(uint64_t(leg.value));
            abfs.push_back(abf);
            vbfs.push_back(vbf);
            tags.push_back(leg.asset);
            gens.push_back(Blinded(leg.asset, abf));
            tag_abfs.push_back(abf);

            CTxIn in;
            in.prevout = COutPoint(Scalar(), uint32_t(i));
            if (leg.issue > 0) {
                in.assetIssuance.assetEntropy = uint256::ONE; // the contract hash
                in.assetIssuance.nAmount.SetToAmount(leg.issue);
                uint256 entropy;
                GenerateAssetEntropy(entropy, in.prevout, in.assetIssuance.assetEntropy);
                CAsset issued;
                CalculateAsset(issued, entropy);
                values.push_back(uint64_t(leg.issue));
                abfs.push_back(uint256());
                vbfs.push_back(uint256());
                tags.push_back(issued);
                gens.push_back(Blinded(issued, uint256()));
                tag_abfs.push_back(uint256());
            }
            b.mtx.vin.push_back(in);
        }
        const size_t n_inputs = values.size();
        CAsset first_issued;
        for (size_t i = 0, k = 0; i < ins.size(); ++i) {
            if (ins[i].issue > 0) {
                first_issued = tags[k + 1];
                break;
            }
            k += 1;
        }
        std::vector<Leg> outs = outs_in;
        for (Leg& leg : outs) {
            if (leg.issued_asset) leg.asset = first_issued;
        }

        // Blinders of the outputs; the last blinded one is solved for.
        size_t last_blind = outs.size();
        for (size_t j = 0; j < outs.size(); ++j) {
            if (outs[j].blind) last_blind = j;
        }
        std::vector<uint256> out_abf(outs.size()), out_vbf(outs.size());
        for (size_t j = 0; j < outs.size(); ++j) {
            if (!outs[j].blind) continue;
            out_abf[j] = Scalar();
            if (j != last_blind) out_vbf[j] = Scalar();
        }
        if (last_blind < outs.size()) {
            std::vector<uint64_t> all_values = values;
            std::vector<uint256> all_abf = abfs, all_vbf = vbfs;
            for (size_t j = 0; j < outs.size(); ++j) {
                if (j == last_blind) continue;
                all_values.push_back(uint64_t(outs[j].value));
                all_abf.push_back(out_abf[j]);
                all_vbf.push_back(out_vbf[j]);
            }
            all_values.push_back(uint64_t(outs[last_blind].value));
            all_abf.push_back(out_abf[last_blind]);
            all_vbf.push_back(uint256());
            std::vector<const unsigned char*> abf_ptrs;
            std::vector<unsigned char*> vbf_ptrs;
            for (auto& a : all_abf) abf_ptrs.push_back(a.begin());
            for (auto& v : all_vbf) vbf_ptrs.push_back(v.begin());
            Require(secp256k1_pedersen_blind_generator_blind_sum(m_ctx, all_values.data(), abf_ptrs.data(), vbf_ptrs.data(),
                                                                 all_values.size(), n_inputs) == 1,
                    "blind sum");
            out_vbf[last_blind] = all_vbf.back();
        }

        // Targets the proofs are made against.
        std::vector<CAsset> proof_tags = tags;
        std::vector<secp256k1_generator> proof_gens = gens;
        std::vector<uint256> proof_abfs = tag_abfs;
        if (opt.drop_issuance_targets) {
            proof_tags.clear();
            proof_gens.clear();
            proof_abfs.clear();
            size_t k = 0;
            for (size_t i = 0; i < ins.size(); ++i) {
                proof_tags.push_back(tags[k]);
                proof_gens.push_back(gens[k]);
                proof_abfs.push_back(tag_abfs[k]);
                k += ins[i].issue > 0 ? 2 : 1;
            }
        }
        if (opt.reorder_targets && proof_tags.size() >= 2) {
            std::swap(proof_tags[0], proof_tags[1]);
            std::swap(proof_gens[0], proof_gens[1]);
            std::swap(proof_abfs[0], proof_abfs[1]);
        }

        b.mtx.witness.vtxoutwit.resize(outs.size());
        for (size_t j = 0; j < outs.size(); ++j) {
            const Leg& leg = outs[j];
            CTxOut out;
            out.scriptPubKey = leg.script;
            if (!leg.blind) {
                out.nAsset.SetToAsset(leg.asset);
                out.nValue.SetToAmount(leg.value);
                b.mtx.vout.push_back(out);
                continue;
            }
            const auto gen = Blinded(leg.asset, out_abf[j]);
            out.nAsset.vchCommitment = Ser(gen);
            out.nValue.vchCommitment = Commit(out_vbf[j], leg.value, gen);
            b.mtx.witness.vtxoutwit[j].vchRangeproof = RangeProof(leg.value, out_vbf[j], gen, leg.script);

            // Surjection proof over the candidates.
            std::vector<secp256k1_fixed_asset_tag> fixed(proof_tags.size());
            for (size_t k = 0; k < proof_tags.size(); ++k) std::memcpy(fixed[k].data, proof_tags[k].begin(), 32);
            secp256k1_fixed_asset_tag out_tag;
            std::memcpy(out_tag.data, leg.asset.begin(), 32);
            secp256k1_surjectionproof proof;
            size_t index = 0;
            const uint256 seed = Scalar();
            Require(secp256k1_surjectionproof_initialize(m_ctx, &proof, &index, fixed.data(), fixed.size(),
                                                         std::min<size_t>(3, fixed.size()), &out_tag, 100, seed.begin()) > 0,
                    "surjection init");
            Require(secp256k1_surjectionproof_generate(m_ctx, &proof, proof_gens.data(), proof_gens.size(), &gen, index,
                                                       proof_abfs[index].begin(), out_abf[j].begin()) == 1,
                    "surjection generate");
            std::vector<unsigned char> bytes(secp256k1_surjectionproof_serialized_size(m_ctx, &proof));
            size_t len = bytes.size();
            Require(secp256k1_surjectionproof_serialize(m_ctx, bytes.data(), &len, &proof) == 1, "surjection serialize");
            b.mtx.witness.vtxoutwit[j].vchSurjectionproof = bytes;
            b.mtx.vout.push_back(out);
        }
        // A witness record for every input keeps the layout uniform.
        b.mtx.witness.vtxinwit.resize(b.mtx.vin.size());
        return b;
    }

    /** Another valid generator of the same asset, under a fresh blinder. */
    std::vector<unsigned char> OtherGenerator(const CAsset& asset) { return Ser(Blinded(asset, Scalar())); }
};

/** Verdict of one deferred check. */
struct Verdict {
    bool passed;
    ScriptError error;
    friend bool operator==(const Verdict& a, const Verdict& b) { return a.passed == b.passed && a.error == b.error; }
};

/** Runs every check once on `threads` real threads, each taking the next
 *  unclaimed check; returns the verdicts in list order. */
inline std::vector<Verdict> RunChecks(CCheckList& checks, unsigned threads)
{
    std::vector<Verdict> verdicts(checks.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < checks.size(); i = next++) {
            const bool ok = (*checks[i])();
            verdicts[i] = {ok, checks[i]->GetScriptError()};
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& th : pool) th.join();
    return verdicts;
}

} // namespace amount_fixture

#endif // KORVANE_TEST_CONSENSUS_AMOUNT_FIXTURE_H
