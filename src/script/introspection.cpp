#include <script/introspection.h>

#include <crypto/check.h>
#include <crypto/common.h>
#include <crypto/sha256.h>
#include <script/sighash.h>

#include <cstring>
#include <optional>

namespace {

using Item = std::vector<unsigned char>;

// ---- What the introspection opcodes read from the precomputed digest data ----
// Every read of the record goes through these few functions, so the opcodes
// below depend only on what they mean, not on how the record stores it.

/** The taproot group of the record (which includes the spent outputs) is filled. */
bool TaprootDataReady(const PrecomputedSighashData& data)
{
    return data.m_taproot_ready && data.m_spent_outputs_ready;
}

uint256 ScriptHash(const CScript& script)
{
    uint256 hash;
    CSHA256().Write(script.data(), script.size()).Finalize(hash.begin());
    return hash;
}

/** SHA-256 of the script of the output spent by input i (i is in range). */
uint256 SpentScriptHash(const PrecomputedSighashData& data, size_t i)
{
    if (data.m_spent_spk_single_hashes.size() == data.m_spent_outputs.size()) return data.m_spent_spk_single_hashes[i];
    return ScriptHash(data.m_spent_outputs[i].scriptPubKey);
}

/** SHA-256 of the script of output i (i is in range of outputs). */
uint256 OutputScriptHash(const PrecomputedSighashData& data, const std::vector<CTxOut>& outputs, size_t i)
{
    if (data.m_output_spk_single_hashes.size() == outputs.size()) return data.m_output_spk_single_hashes[i];
    return ScriptHash(outputs[i].scriptPubKey);
}

/** The transaction's weight as the record holds it; none for a transaction
 *  that has no wire form in the selected layout. */
std::optional<int64_t> TransactionWeight(const PrecomputedSighashData& data)
{
    if (data.m_tx_weight < 0) return std::nullopt;
    return static_cast<int64_t>(data.m_tx_weight);
}

// ---- Encodings pushed on the stack ----

/** Counts above this are not transactions any reader accepts. */
constexpr uint64_t MAX_INTROSPECT_COUNT = 0x2000000;

bool Fail(ScriptError* serror, ScriptError err)
{
    if (serror) *serror = err;
    return false;
}

Item LE32(uint32_t v)
{
    Item out(4);
    WriteLE32(out.data(), v);
    return out;
}

Item LE64(uint64_t v)
{
    Item out(8);
    WriteLE64(out.data(), v);
    return out;
}

/** The body after the prefix byte, then the prefix byte alone (on top).
 *  False for a null asset: an asset reaching a script is always set, and one
 *  that is not (spent outputs handed in from outside) fails the script. */
bool PushAsset(ScriptStack& stack, const CBlindableAsset& asset)
{
    if (asset.IsNull()) return false;
    const Item& c = asset.vchCommitment;
    stack.emplace_back(c.begin() + 1, c.end());
    stack.emplace_back(1, c[0]);
    return true;
}

/** Explicit: the amount little-endian, then 0x01. Null reads as explicit 0.
 *  A commitment: its 32-byte body, then its prefix. */
void PushValue(ScriptStack& stack, const CBlindableValue& value)
{
    const Item& c = value.vchCommitment;
    if (c.empty()) {
        stack.emplace_back(8, 0);
        stack.emplace_back(1, 0x01);
    } else if (value.IsExplicit()) {
        stack.emplace_back(c.rbegin(), c.rend() - 1);
        stack.emplace_back(1, 0x01);
    } else {
        stack.emplace_back(c.begin() + 1, c.end());
        stack.emplace_back(1, c[0]);
    }
}

/** A witness program pushes its program and its version as a number; any
 *  other script its SHA-256 and the number -1. */
void PushScript(ScriptStack& stack, const CScript& script, const uint256& script_hash)
{
    int version;
    Item program;
    if (script.IsWitnessProgram(version, program)) {
        stack.push_back(std::move(program));
        stack.push_back(CScriptInteger::Encode(version));
    } else {
        stack.emplace_back(script_hash.begin(), script_hash.end());
        stack.push_back(CScriptInteger::Encode(-1));
    }
}

/** Pops the index at the top (4-byte number, clamped to 32 bits). */
int PopIndex(ScriptStack& stack, uint32_t flags)
{
    const int i = CScriptInteger(stack.back(), (flags & SCRIPT_VERIFY_MINIMAL_PUSHES) != 0).GetInt32();
    stack.pop_back();
    return i;
}

bool InspectInput(ScriptOpcode opcode, ScriptStack& stack, uint32_t flags, const BaseSignatureChecker& checker, ScriptError* serror)
{
    if (stack.empty()) return Fail(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
    const int index = PopIndex(stack, flags);

    const std::vector<CTxIn>* inputs = checker.GetSpendingInputs();
    const PrecomputedSighashData* data = checker.GetSighashData();
    if (!inputs || !data || !TaprootDataReady(*data)) return Fail(serror, SCRIPT_ERR_INTROSPECT_CONTEXT_MISSING);
    // The record is built for the checker's transaction; one built for
    // another transaction gives no data about this one.
    if (data->m_spent_outputs.size() != inputs->size()) return Fail(serror, SCRIPT_ERR_INTROSPECT_CONTEXT_MISSING);
    if (index < 0 || size_t(index) >= inputs->size()) return Fail(serror, SCRIPT_ERR_INTROSPECT_INDEX_RANGE);

    const size_t i = size_t(index);
    const CTxIn& input = (*inputs)[i];
    const CTxOut& spent = data->m_spent_outputs[i];
    switch (opcode) {
    case OP_INSPECTINPUTOUTPOINT: {
        stack.emplace_back(input.prevout.hash.begin(), input.prevout.hash.end());
        stack.push_back(LE32(input.prevout.n));
        unsigned char flag = 0;
        if (input.m_is_pegin) flag |= 0x40;
        if (!input.assetIssuance.IsNull()) flag |= 0x80;
        stack.emplace_back(1, flag);
        return true;
    }
    case OP_INSPECTINPUTASSET:
        if (!PushAsset(stack, spent.nAsset)) return Fail(serror, SCRIPT_ERR_UNKNOWN_ERROR);
        return true;
    case OP_INSPECTINPUTVALUE:
        PushValue(stack, spent.nValue);
        return true;
    case OP_INSPECTINPUTSCRIPTPUBKEY:
        PushScript(stack, spent.scriptPubKey, SpentScriptHash(*data, i));
        return true;
    case OP_INSPECTINPUTSEQUENCE:
        stack.push_back(LE32(input.nSequence));
        return true;
    case OP_INSPECTINPUTISSUANCE: {
        const CAssetIssuance& issuance = input.assetIssuance;
        if (issuance.IsNull()) {
            stack.emplace_back();
            return true;
        }
        PushValue(stack, issuance.nInflationKeys);
        PushValue(stack, issuance.nAmount);
        stack.emplace_back(issuance.assetEntropy.begin(), issuance.assetEntropy.end());
        stack.emplace_back(issuance.assetBlindingNonce.begin(), issuance.assetBlindingNonce.end());
        return true;
    }
    default:
        return Fail(serror, SCRIPT_ERR_OPCODE_NOT_UNDERSTOOD);
    }
}

bool InspectOutput(ScriptOpcode opcode, ScriptStack& stack, uint32_t flags, const BaseSignatureChecker& checker, ScriptError* serror)
{
    if (stack.empty()) return Fail(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
    const int index = PopIndex(stack, flags);

    const std::vector<CTxOut>* outputs = checker.GetSpendingOutputs();
    const PrecomputedSighashData* data = checker.GetSighashData();
    if (!outputs || !data || !TaprootDataReady(*data)) return Fail(serror, SCRIPT_ERR_INTROSPECT_CONTEXT_MISSING);
    if (index < 0 || size_t(index) >= outputs->size()) return Fail(serror, SCRIPT_ERR_INTROSPECT_INDEX_RANGE);

    const size_t i = size_t(index);
    const CTxOut& output = (*outputs)[i];
    switch (opcode) {
    case OP_INSPECTOUTPUTASSET:
        if (!PushAsset(stack, output.nAsset)) return Fail(serror, SCRIPT_ERR_UNKNOWN_ERROR);
        return true;
    case OP_INSPECTOUTPUTVALUE:
        PushValue(stack, output.nValue);
        return true;
    case OP_INSPECTOUTPUTNONCE:
        stack.push_back(output.nNonce.vchCommitment);
        return true;
    case OP_INSPECTOUTPUTSCRIPTPUBKEY:
        PushScript(stack, output.scriptPubKey, OutputScriptHash(*data, *outputs, i));
        return true;
    default:
        return Fail(serror, SCRIPT_ERR_OPCODE_NOT_UNDERSTOOD);
    }
}

} // namespace

bool IsIntrospectionOpcode(ScriptOpcode opcode) { return opcode >= OP_INSPECTINPUTOUTPOINT && opcode <= OP_TXWEIGHT; }

bool EvalIntrospectionOpcode(ScriptOpcode opcode, ScriptStack& stack, uint32_t flags, const BaseSignatureChecker& checker,
                             ScriptError* serror)
{
    switch (opcode) {
    case OP_INSPECTINPUTOUTPOINT:
    case OP_INSPECTINPUTASSET:
    case OP_INSPECTINPUTVALUE:
    case OP_INSPECTINPUTSCRIPTPUBKEY:
    case OP_INSPECTINPUTSEQUENCE:
    case OP_INSPECTINPUTISSUANCE:
        return InspectInput(opcode, stack, flags, checker, serror);
    case OP_INSPECTOUTPUTASSET:
    case OP_INSPECTOUTPUTVALUE:
    case OP_INSPECTOUTPUTNONCE:
    case OP_INSPECTOUTPUTSCRIPTPUBKEY:
        return InspectOutput(opcode, stack, flags, checker, serror);
    case OP_PUSHCURRENTINPUTINDEX: {
        const uint32_t index = checker.GetInputIndex();
        if (index > MAX_INTROSPECT_COUNT) return Fail(serror, SCRIPT_ERR_INTROSPECT_CONTEXT_MISSING);
        stack.push_back(CScriptInteger::Encode(index));
        return true;
    }
    case OP_INSPECTVERSION:
        stack.push_back(LE32(checker.GetSpendingVersion()));
        return true;
    case OP_INSPECTLOCKTIME:
        stack.push_back(LE32(checker.GetSpendingLockTime()));
        return true;
    case OP_INSPECTNUMINPUTS: {
        const std::vector<CTxIn>* inputs = checker.GetSpendingInputs();
        if (!inputs) return Fail(serror, SCRIPT_ERR_INTROSPECT_CONTEXT_MISSING);
        const uint64_t num_ins = inputs->size();
        KORVANE_CRYPTO_ASSERT(num_ins <= MAX_INTROSPECT_COUNT && "num_ins <= MAX_SIZE");
        stack.push_back(CScriptInteger::Encode(int64_t(num_ins)));
        return true;
    }
    case OP_INSPECTNUMOUTPUTS: {
        const std::vector<CTxOut>* outputs = checker.GetSpendingOutputs();
        if (!outputs) return Fail(serror, SCRIPT_ERR_INTROSPECT_CONTEXT_MISSING);
        const uint64_t num_outs = outputs->size();
        KORVANE_CRYPTO_ASSERT(num_outs <= MAX_INTROSPECT_COUNT && "num_outs <= MAX_SIZE");
        stack.push_back(CScriptInteger::Encode(int64_t(num_outs)));
        return true;
    }
    case OP_TXWEIGHT: {
        const PrecomputedSighashData* data = checker.GetSighashData();
        if (!data || !TaprootDataReady(*data)) return Fail(serror, SCRIPT_ERR_INTROSPECT_CONTEXT_MISSING);
        const std::optional<int64_t> weight = TransactionWeight(*data);
        if (!weight) return Fail(serror, SCRIPT_ERR_INTROSPECT_CONTEXT_MISSING);
        stack.push_back(LE64(uint64_t(*weight)));
        return true;
    }
    default:
        return Fail(serror, SCRIPT_ERR_OPCODE_NOT_UNDERSTOOD);
    }
}
