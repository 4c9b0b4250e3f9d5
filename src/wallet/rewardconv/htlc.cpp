/*
 * Turns swap terms into the hashed-timelock script and back, and judges a maker's lock against the
 * agreed terms. Building and parsing are two ends of one fixed layout of 16 elements, so a change
 * to the order in BuildHtlcScript needs the same change to the positions in ParseHtlcScript.
 * CheckMakerLock parses the script the maker described, then compares the chain output with that
 * script's witness form. The functions share no state; the last two convert between CKey and raw
 * bytes.
 */
#include <wallet/rewardconv/htlc.h>

#include <pubkey.h>
#include <script/standard.h>
#include <tinyformat.h>

#include <limits>

namespace wallet {

namespace {

// The prefix test admits only the compressed form; IsFullyValid then checks that the bytes decode
// to a point on the curve.
bool ValidCompressedKey(const std::vector<unsigned char>& key)
{
    if (key.size() != 33 || (key[0] != 0x02 && key[0] != 0x03)) return false;
    return CPubKey(key.begin(), key.end()).IsFullyValid();
}

} // namespace

std::optional<CScript> BuildHtlcScript(const std::vector<unsigned char>& hash, const std::vector<unsigned char>& claim_pubkey,
                                       const std::vector<unsigned char>& refund_pubkey, uint32_t locktime)
{
    if (hash.size() != 32) return std::nullopt;
    if (!ValidCompressedKey(claim_pubkey) || !ValidCompressedKey(refund_pubkey)) return std::nullopt;
    CScript script;
    // OP_SIZE leaves the preimage on the stack, so its length can be checked before OP_SHA256
    // consumes it. Serialize yields bytes, so 32 goes in as the one-byte push 0x20 that
    // ParseHtlcScript expects. Widening the lock time to 64 bits keeps large values positive:
    // 3,000,000,000 takes five bytes.
    script << OP_IF << OP_SIZE << CScriptInteger::Serialize(32) << OP_EQUALVERIFY << OP_SHA256 << hash << OP_EQUALVERIFY
           << claim_pubkey << OP_CHECKSIG << OP_ELSE << CScriptInteger::Serialize(int64_t{locktime}) << OP_CHECKLOCKTIMEVERIFY
           << OP_DROP << refund_pubkey << OP_CHECKSIG << OP_ENDIF;
    return script;
}

std::optional<HtlcTerms> ParseHtlcScript(const CScript& script)
{
    std::vector<std::pair<ScriptOpcode, std::vector<unsigned char>>> ops;
    CScript::const_iterator pc = script.begin();
    while (pc < script.end()) {
        ScriptOpcode opcode;
        std::vector<unsigned char> data;
        if (!script.GetOp(pc, opcode, data)) return std::nullopt;
        ops.emplace_back(opcode, std::move(data));
        // Gives up early on a long script instead of collecting all its elements; the exact count
        // is tested after the loop.
        if (ops.size() > 32) return std::nullopt;
    }
    if (ops.size() != 16) return std::nullopt;
    // Positions 2, 5, 7, 10 and 13 are left out because they hold data: the preimage length, the
    // hash, the claim key, the lock time and the refund key.
    const std::pair<size_t, ScriptOpcode> fixed[] = {{0, OP_IF},    {1, OP_SIZE}, {3, OP_EQUALVERIFY},          {4, OP_SHA256},
                                                     {6, OP_EQUALVERIFY}, {8, OP_CHECKSIG}, {9, OP_ELSE}, {11, OP_CHECKLOCKTIMEVERIFY},
                                                     {12, OP_DROP}, {14, OP_CHECKSIG}, {15, OP_ENDIF}};
    for (const auto& [index, opcode] : fixed) {
        if (ops[index].first != opcode || !ops[index].second.empty()) return std::nullopt;
    }
    if (ops[2].second != std::vector<unsigned char>{0x20}) return std::nullopt;
    if (ops[5].second.size() != 32 || ops[7].second.size() != 33 || ops[13].second.size() != 33 || ops[10].second.empty()) {
        return std::nullopt;
    }
    int64_t locktime;
    try {
        // Five bytes is the operand size OP_CHECKLOCKTIMEVERIFY accepts; a limit of four would
        // refuse lock times above 2,147,483,647. A longer or non-minimal number throws and reads
        // as no HTLC.
        locktime = CScriptInteger(ops[10].second, /*fRequireMinimal=*/true, 5).GetInt64();
    } catch (const scriptnum_error&) {
        return std::nullopt;
    }
    HtlcTerms terms;
    terms.hash = ops[5].second;
    terms.claim_pubkey = ops[7].second;
    terms.refund_pubkey = ops[13].second;
    // Saturates instead of wrapping: 3,000,000,000 becomes 2,147,483,647.
    terms.locktime = static_cast<int32_t>(std::clamp<int64_t>(locktime, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    return terms;
}

CScript HtlcScriptHashOutput(const CScript& script) { return GetScriptForDestination(ScriptHash(script)); }

CScript HtlcWitnessOutput(const CScript& script) { return GetScriptForDestination(WitnessV0ScriptHash(script)); }

std::string CheckMakerLock(const XchainSwap& swap, const ParentOutput& output)
{
    const CScript lock_script(swap.drx_leg_script.begin(), swap.drx_leg_script.end());
    const std::optional<HtlcTerms> terms = ParseHtlcScript(lock_script);
    if (!terms) return "the maker's Rudezu lock is not an HTLC";
    if (terms->hash != swap.hash_h) return "the maker's Rudezu lock uses a different hash";
    if (terms->claim_pubkey != swap.taker_drx_claim_pub) return "the maker's Rudezu lock cannot be claimed by this wallet";
    if (static_cast<uint32_t>(terms->locktime) != swap.drx_locktime) return "the maker's Rudezu lock has a different timelock";
    // Tested before script and value, which hold only defaults after a failed read.
    if (!output.found) return "could not read the maker's Rudezu lock from the parent chain";
    // The terms so far come from the script as described; this comparison ties them to the output
    // that is really on the chain.
    if (output.script != HtlcWitnessOutput(lock_script)) return "the output the maker pointed at does not pay the script it described";
    if (output.value < swap.drx_amount) {
        return tinyformat::format("the maker locked %d vennits, not the %d agreed", output.value, swap.drx_amount);
    }
    return "";
}

void MakeSwapKey(std::vector<unsigned char>& secret, std::vector<unsigned char>& pubkey)
{
    CKey key;
    do {
        key.MakeNewKey(true);
    } while (!key.IsValid());
    secret.assign(key.begin(), key.end());
    const CPubKey pub = key.GetPubKey();
    pubkey.assign(pub.begin(), pub.end());
}

CKey SwapKeyFromBytes(const std::vector<unsigned char>& secret)
{
    // A default CKey is invalid, so a wrong length and an out-of-range secret look the same to the
    // caller, who has to test IsValid.
    CKey key;
    if (secret.size() != 32) return key;
    // Set marks the key valid only for a secret inside the curve order.
    key.Set(secret.begin(), secret.end(), true);
    return key;
}

} // namespace wallet
