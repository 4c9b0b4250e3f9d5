/*
 * Derives the contract script for one claim and gathers the federation scripts a peg-in may use.
 * CalculateContract asks IsTimelockedFederationScript whether tweaking must stop part-way, then
 * rewrites the script operation by operation, passing keys through TweakKey; one failed key
 * abandons the whole contract. GetValidFedpegScripts works apart from this, walking epoch-start
 * blocks back through the chain. The curve context is the only state kept between calls.
 */
#include <fedpegscript.h>

#include <chain.h>
#include <consensus/params.h>
#include <crypto/hmac_sha256.h>
#include <dynafed.h>
#include <secp256k1.h>

#include <cassert>
#include <cstring>

namespace {

/** The curve context of the contract tweak: made once, then only read. */
const secp256k1_context* ValidationContext()
{
    // C++ runs a local static's initializer once, even when first calls coincide.
    static secp256k1_context* const ctx = [] {
        secp256k1_context* c = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
        assert(c != nullptr && "secp256k1_ctx_validation != NULL");
        return c;
    }();
    return ctx;
}

/** key + HMAC-SHA256(key, claim)·G, compressed; nothing when key is no
 *  valid point or the tweak is unusable. */
std::optional<std::vector<unsigned char>> TweakKey(const std::vector<unsigned char>& key, const CScript& claim_script)
{
    const secp256k1_context* ctx = ValidationContext();
    unsigned char tweak[32];
    // The serialized key is the HMAC key and the claim script the message, so different federation
    // keys get different tweaks for one claim.
    CHMAC_SHA256(key.data(), key.size()).Write(claim_script.data(), claim_script.size()).Finalize(tweak);

    secp256k1_pubkey untweaked, tweaked;
    if (secp256k1_ec_pubkey_parse(ctx, &untweaked, key.data(), key.size()) != 1) return std::nullopt;
    // The tweak is added in place, so a copy is changed and untweaked stays intact for the
    // cross-check.
    tweaked = untweaked;
    // Fails when the tweak is not below the group order or the sum is the point at infinity.
    if (secp256k1_ec_pubkey_tweak_add(ctx, &tweaked, tweak) != 1) return std::nullopt;

    // Cross-check: tweak·G must equal tweaked − untweaked.
    secp256k1_pubkey from_secret, negated = untweaked, difference;
    if (secp256k1_ec_pubkey_create(ctx, &from_secret, tweak) != 1) return std::nullopt;
    if (secp256k1_ec_pubkey_negate(ctx, &negated) != 1) return std::nullopt;
    const secp256k1_pubkey* parts[2] = {&tweaked, &negated};
    if (secp256k1_ec_pubkey_combine(ctx, &difference, parts, 2) != 1) return std::nullopt;
    if (std::memcmp(&from_secret, &difference, 64) != 0) return std::nullopt;

    std::vector<unsigned char> out(33);
    size_t out_len = out.size();
    if (secp256k1_ec_pubkey_serialize(ctx, out.data(), &out_len, &tweaked, SECP256K1_EC_COMPRESSED) != 1 || out_len != 33) return std::nullopt;
    return out;
}

/** A small value: an operation not above OP_16 that, when it is a push,
 *  uses its shortest form. */
bool IsSmallMinimalOperation(ScriptOpcode opcode, const std::vector<unsigned char>& data)
{
    if (opcode > OP_16) return false;
    if (opcode > OP_PUSHDATA4) return true;
    if (data.empty()) return opcode == OP_0;
    // The bytes 1 to 16 and 0x81 (-1) have opcodes of their own: OP_5 is accepted, a one-byte push
    // of 0x05 is not.
    if (data.size() == 1 && data[0] >= 1 && data[0] <= 16) return false;
    if (data.size() == 1 && data[0] == 0x81) return false;
    // Up to 75 bytes the opcode is itself the length: two bytes need opcode 2, not OP_PUSHDATA1.
    if (data.size() <= 75) return opcode == data.size();
    if (data.size() <= 255) return opcode == OP_PUSHDATA1;
    if (data.size() <= 65535) return opcode == OP_PUSHDATA2;
    return opcode == OP_PUSHDATA4;
}

} // namespace

bool IsTimelockedFederationScript(const CScript& script)
{
    CScript::const_iterator pc = script.begin();
    ScriptOpcode op;
    std::vector<unsigned char> data;
    auto next = [&](ScriptOpcode& o, std::vector<unsigned char>& d) { return script.GetOp(pc, o, d); };
    auto expect = [&](ScriptOpcode want) { return next(op, data) && op == want; };

    if (!expect(OP_DEPTH)) return false;
    if (!next(op, data)) return false;
    if (!expect(OP_EQUAL) || !expect(OP_IF)) return false;
    ScriptOpcode t1_op;
    std::vector<unsigned char> t1_data;
    if (!next(t1_op, t1_data) || !IsSmallMinimalOperation(t1_op, t1_data)) return false;
    // Skips the first branch unchecked up to the first OP_ELSE; running out of script means no
    // match.
    do {
        if (!next(op, data)) return false;
    } while (op != OP_ELSE);
    if (!next(op, data) || !IsSmallMinimalOperation(op, data)) return false;
    if (!expect(OP_CHECKSEQUENCEVERIFY) || !expect(OP_DROP)) return false;
    ScriptOpcode t2_op;
    std::vector<unsigned char> t2_data;
    if (!next(t2_op, t2_data) || !IsSmallMinimalOperation(t2_op, t2_data)) return false;
    // T1 and T2 must differ: OP_11 with OP_2 passes, OP_11 twice does not.
    if (t2_op == t1_op && t2_data == t1_data) return false;
    do {
        if (!next(op, data)) return false;
    } while (op != OP_ENDIF);
    if (!expect(OP_CHECKMULTISIG)) return false;
    return pc == script.end();
}

std::optional<CScript> CalculateContract(const CScript& federation_script, const CScript& claim_script)
{
    const bool timelocked = IsTimelockedFederationScript(federation_script);
    bool tweaking = true;
    CScript out;
    CScript::const_iterator pc = federation_script.begin();
    ScriptOpcode op;
    std::vector<unsigned char> data;
    while (pc != federation_script.end() && federation_script.GetOp(pc, op, data)) {
        // Never set again, so keys after the first OP_ELSE are copied as they stand. In a script
        // of another form OP_ELSE changes nothing and keys in both branches are tweaked.
        if (timelocked && op == OP_ELSE) tweaking = false;
        if (data.size() == 33 && tweaking) {
            std::optional<std::vector<unsigned char>> tweaked = TweakKey(data, claim_script);
            if (!tweaked) return std::nullopt;
            out << *tweaked;
        } else if (!data.empty()) {
            out << data;
        } else {
            // Also a zero-length OP_PUSHDATA1/2/4: the bare opcode byte.
            out.insert(out.end(), static_cast<unsigned char>(op));
        }
    }
    return out;
}

FedpegScriptList GetValidFedpegScripts(const CBlockIndex* pblockindex, const Consensus::Params& consensus, bool next_block)
{
    assert(pblockindex && "pblockindex");
    FedpegScriptList list;
    const int64_t epoch_length = consensus.dynamic_epoch_length;
    const int64_t height = pblockindex->nHeight;
    const int64_t age = height % epoch_length;
    const int64_t epoch_start = height - age;

    // With epochs of 10 blocks and pblockindex at height 19, age is 9 and block 20 opens a new
    // epoch, so its parameters are computed rather than read from a block.
    if (next_block && age == epoch_length - 1) {
        const ConsensusParamEntry next = ComputeNextBlockFullCurrentParameters(pblockindex, consensus);
        list.emplace_back(next.m_fedpeg_program, next.m_fedpegscript);
    }

    // For height 19 and two valid epochs this visits blocks 10 and 0; the second condition keeps
    // the height from going below genesis.
    for (int64_t i = 0; i < consensus.total_valid_epochs && i * epoch_length <= epoch_start; ++i) {
        const CBlockIndex* entry = pblockindex->GetAncestor(int(epoch_start - i * epoch_length));
        if (entry == nullptr) break;
        const DynamicFederationParams& params = entry->dynafed_params();
        if (!params.IsNull()) {
            list.emplace_back(params.m_current.m_fedpeg_program, params.m_current.m_fedpegscript);
        } else {
            list.emplace_back(ScriptHashScript(WitnessV0ScriptHashScript(consensus.fedpeg_script)), consensus.fedpeg_script);
        }
    }
    // The computed entry can make the list one too long, and the oldest goes: 20, 10, 0 becomes
    // 20, 10. The clamp makes a negative count give an empty list instead of a huge size_t.
    if (list.size() > size_t(std::max<int64_t>(consensus.total_valid_epochs, 0))) list.resize(size_t(std::max<int64_t>(consensus.total_valid_epochs, 0)));
    return list;
}
