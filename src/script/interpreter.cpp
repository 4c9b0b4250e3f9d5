/*
 * Runs scripts and decides whether an input may spend an output. VerifyScript is the outermost
 * step: it runs the input script, then the output script on the same stack, and then the redeem
 * script or witness program the output calls for. EvaluateWitnessProgram chooses the rules of a
 * witness version and reaches the opcode loop, EvaluateScript, through RunWitnessScript.
 * Signatures, lock times and Simplicity programs are judged by the BaseSignatureChecker passed in,
 * while ScriptExecutionState carries the annex, leaf hash, separator position and signature budget
 * down to those checks. A failure is a false return, with its code written through serror.
 */
#include <script/interpreter.h>

#include <hash.h>
#include <crypto/check.h>
#include <crypto/ripemd160.h>
#include <crypto/sha1.h>
#include <crypto/sha256.h>
#include <pubkey.h>
#include <script/sidechain_opcodes.h>
#include <script/taproot_hash.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

using valtype = std::vector<unsigned char>;

// Applies to legacy and version 0 scripts. Opcodes above OP_16 count even in skipped branches, and
// an executed multisig adds its number of keys.
constexpr int MAX_OPS_PER_SCRIPT = 201;
// Shared by the main and the alternative stack; exactly 1000 items still pass.
constexpr size_t MAX_STACK_SIZE = 1000;
// Caps both the budget and the minimum cost given to a Simplicity program, so a witness beyond
// that size buys nothing more.
constexpr int64_t SIMPLICITY_BUDGET_CAP = 4000050;
// Four bytes with a sign bit end at 2147483647. A fifth byte lets scripts express the whole
// unsigned 32-bit range of lock times and sequences.
constexpr size_t LOCKTIME_NUM_SIZE = 5;

// False is the empty vector and true the single byte 0x01. These are also the two forms the
// minimal OP_IF rule accepts.
const valtype& VchFalse()
{
    static const valtype v;
    return v;
}
const valtype& VchTrue()
{
    static const valtype v(1, 1);
    return v;
}

// Returns false so that a caller can set the code and leave in one statement. A null `ret` is
// accepted.
bool SetError(ScriptError* ret, ScriptError code)
{
    if (ret) *ret = code;
    return false;
}

bool SetSuccess(ScriptError* ret)
{
    if (ret) *ret = SCRIPT_ERR_NO_ERROR;
    return true;
}

// Relies on the numbers of the SigVersion values: those up to 1 get the script size and operation
// limits and cannot use OP_CHECKSIGADD. Renumbering the enum would change which scripts these
// rules cover.
bool IsLegacy(SigVersion sigversion) { return static_cast<int>(sigversion) <= 1; }

/** Item i (-1 the top) of the stack; an item beyond the bottom throws, which
 *  the evaluator reports as an unknown error. */
valtype& StackTop(ScriptStack& stack, int i)
{
    // With three items and i = -1 the index is 3 - 1 = 2; the unsigned sum wraps to the right
    // value. The returned reference goes stale when the stack grows or is erased from, so callers
    // copy or move the item out before they push.
    if (i >= 0 || static_cast<size_t>(-i) > stack.size()) throw std::runtime_error("stack item out of range");
    return stack[stack.size() + i];
}

/** The condition stack of OP_IF and friends as two integers: its size and the
 *  position of its first false entry. */
class ConditionStack
{
    static constexpr uint32_t NO_FALSE = std::numeric_limits<uint32_t>::max();
    uint32_t m_size{0};
    // This position is enough because entries above the first false one cannot turn execution back
    // on. For true, false, true the size is 3 and this is 1; code runs again only once entry 1 is
    // toggled or popped.
    uint32_t m_first_false_pos{NO_FALSE};

public:
    bool empty() const { return m_size == 0; }
    bool all_true() const { return m_first_false_pos == NO_FALSE; }
    void push_back(bool f)
    {
        if (m_first_false_pos == NO_FALSE && !f) m_first_false_pos = m_size;
        ++m_size;
    }
    // The stack must not be empty, or the size would wrap around; the evaluator checks that before
    // it calls this or toggle_top.
    void pop_back()
    {
        --m_size;
        // After the decrement m_size is the index of the removed entry, so a match means that the
        // only recorded false entry is gone.
        if (m_first_false_pos == m_size) m_first_false_pos = NO_FALSE;
    }
    // Flips the top entry as far as it matters. If all are true, the top becomes the first false
    // one; if the top is the first false one, all become true. If the first false entry lies
    // deeper, nothing changes: code stays skipped whatever the top is, so an OP_ELSE inside a
    // skipped branch has no effect.
    void toggle_top()
    {
        if (m_first_false_pos == NO_FALSE) {
            m_first_false_pos = m_size - 1;
        } else if (m_first_false_pos == m_size - 1) {
            m_first_false_pos = NO_FALSE;
        }
    }
};

// Hashes in one go with a hasher that has OUTPUT_SIZE, Write and Finalize. The result is a new
// vector, so a caller may assign it over its own input, as the hash opcodes do.
template <typename Hasher>
valtype HashOf(const valtype& in)
{
    valtype out(Hasher::OUTPUT_SIZE);
    Hasher().Write(in.data(), in.size()).Finalize(out.data());
    return out;
}

// RIPEMD-160 of the SHA-256 of the input, 20 bytes.
valtype Hash160Of(const valtype& in)
{
    unsigned char sha[CSHA256::OUTPUT_SIZE];
    CSHA256().Write(in.data(), in.size()).Finalize(sha);
    valtype out(CRIPEMD160::OUTPUT_SIZE);
    CRIPEMD160().Write(sha, sizeof(sha)).Finalize(out.data());
    return out;
}

// SHA-256 applied twice, 32 bytes.
valtype Hash256Of(const valtype& in)
{
    unsigned char sha[CSHA256::OUTPUT_SIZE];
    CSHA256().Write(in.data(), in.size()).Finalize(sha);
    valtype out(CSHA256::OUTPUT_SIZE);
    CSHA256().Write(sha, sizeof(sha)).Finalize(out.data());
    return out;
}

// Chooses the signature rules by version. Tapscript does not need the code range, because it uses
// the separator position in execdata; the older versions sign the bytes from `pbegincodehash` to
// `pend`. A false return ends the script, while `success` is the value the opcode pushes.
bool EvalChecksig(const valtype& sig, const valtype& pubkey, CScript::const_iterator pbegincodehash, CScript::const_iterator pend,
                  ScriptExecutionState& execdata, uint32_t flags, const BaseSignatureChecker& checker, SigVersion sigversion,
                  ScriptError* serror, bool& success)
{
    if (sigversion == SigVersion::TAPSCRIPT) return CheckTapscriptSignature(sig, pubkey, execdata, flags, checker, serror, success);
    return CheckLegacySignature(sig, pubkey, pbegincodehash, pend, flags, checker, sigversion, serror, success);
}

} // namespace

// Throws on an empty stack, which EvaluateScript turns into an unknown error. VerifyScript calls
// this outside that catch, after checking for emptiness itself.
void popstack(ScriptStack& stack)
{
    if (stack.empty()) throw std::runtime_error("popstack(): stack empty");
    stack.pop_back();
}

// Looks for the first non-zero byte, so zeros of any length are false, as is the empty vector. A
// lone 0x80 in the last byte is only a sign: 00 80 is false, but 80 00 is true because its 0x80 is
// not last.
bool StackValueIsTrue(const std::vector<unsigned char>& value)
{
    for (size_t i = 0; i < value.size(); i++) {
        if (value[i] != 0) {
            // Negative zero is false.
            return !(i == value.size() - 1 && value[i] == 0x80);
        }
    }
    return false;
}

// Tells whether `opcode` is the shortest way to push `data`. The values with an opcode of their
// own must be tested before the length ranges, or the byte 0x05 behind a one-byte push would pass
// although OP_5 is shorter. A direct push uses its length as opcode, so 75 bytes need opcode 75
// and 76 bytes need OP_PUSHDATA1. Above 65535 bytes only OP_PUSHDATA4 is left.
bool IsMinimalPush(const std::vector<unsigned char>& data, ScriptOpcode opcode)
{
    KORVANE_CRYPTO_ASSERT(opcode <= OP_PUSHDATA4 && "0 <= opcode && opcode <= OP_PUSHDATA4");
    if (data.empty()) return opcode == OP_0;
    if (data.size() == 1 && data[0] >= 1 && data[0] <= 16) return opcode == OP_1 + (data[0] - 1);
    if (data.size() == 1 && data[0] == 0x81) return opcode == OP_1NEGATE;
    if (data.size() <= 75) return opcode == data.size();
    if (data.size() <= 255) return opcode == OP_PUSHDATA1;
    if (data.size() <= 65535) return opcode == OP_PUSHDATA2;
    return true;
}

// Checks the layout of a signature, not whether its numbers are usable. The order of the tests
// keeps the reads in range, since a length is checked before it is used to reach later bytes. A
// 71-byte signature, for example, has 68 in sig[1], an R length of 32, its S length at index 37
// and an S length of 32.
bool IsStrictDerSignature(const std::vector<unsigned char>& sig)
{
    // 0x30 [total-length] 0x02 [R-length] [R] 0x02 [S-length] [S] [hash-type]
    if (sig.size() < 9 || sig.size() > 73) return false;
    if (sig[0] != 0x30) return false;
    if (sig[1] != sig.size() - 3) return false;
    const size_t len_r = sig[3];
    // The S length byte comes right after R, so it must be known to exist before it is read.
    if (5 + len_r >= sig.size()) return false;
    const size_t len_s = sig[5 + len_r];
    // Seven bytes belong to neither number: the outer tag and length, two integer tags with their
    // lengths, and the hash type. In the example above 32 + 32 + 7 = 71.
    if (len_r + len_s + 7 != sig.size()) return false;
    if (sig[2] != 0x02) return false;
    if (len_r == 0) return false;
    // A set top bit would make the number negative.
    if (sig[4] & 0x80) return false;
    // A leading zero is allowed only where the next byte has its top bit set and would otherwise
    // read as negative: 00 80 passes, 00 7f does not.
    if (len_r > 1 && sig[4] == 0x00 && !(sig[5] & 0x80)) return false;
    // The same rules hold for S, whose tag is at len_r + 4 and whose first byte is at len_r + 6.
    if (sig[len_r + 4] != 0x02) return false;
    if (len_s == 0) return false;
    if (sig[len_r + 6] & 0x80) return false;
    if (len_s > 1 && sig[len_r + 6] == 0x00 && !(sig[len_r + 7] & 0x80)) return false;
    return true;
}

// Tests the encoding of a signature as far as the flags ask for it; true says nothing about
// whether it verifies. An empty signature passes, because it is the accepted way to supply one
// that is meant to fail.
bool CheckSignatureForm(const std::vector<unsigned char>& sig_in, uint32_t flags, ScriptError* serror)
{
    if (sig_in.empty()) return true;
    // Signatures without a hash-type byte are checked as if they carried
    // SIGHASH_ALL, so the hash-type rule always passes for them.
    valtype with_type;
    // Points at the caller's bytes unless a copy is needed. The copy is declared outside the
    // branch so that it outlives this pointer.
    const valtype* sig = &sig_in;
    if (flags & SCRIPT_VERIFY_NO_HASHTYPE_BYTE) {
        with_type = sig_in;
        with_type.push_back(0x01);
        sig = &with_type;
    }
    if ((flags & (SCRIPT_VERIFY_STRICT_ENCODING | SCRIPT_VERIFY_DER_SIGNATURES | SCRIPT_VERIFY_LOW_S_SIGNATURES)) != 0 &&
        !IsStrictDerSignature(*sig)) {
        return SetError(serror, SCRIPT_ERR_NONCANONICAL_DER);
    }
    if (flags & SCRIPT_VERIFY_LOW_S_SIGNATURES) {
        // CheckLowS gets the signature without its hash type. Under this flag the DER test above
        // has already run, so there is a last byte to drop.
        const valtype der(sig->begin(), sig->end() - 1);
        if (!CPubKey::CheckLowS(der)) return SetError(serror, SCRIPT_ERR_SIG_HIGH_S_VALUE);
    }
    if (flags & SCRIPT_VERIFY_STRICT_ENCODING) {
        // Bits outside the mask are ignored and the rest must be 1 to 3. 0x81 gives 1 with both
        // masks. 0x41 gives 1 only with 0x3f, so it needs the range proof flag; with 0x7f it stays
        // 0x41 and is refused.
        const unsigned char mask = (flags & SCRIPT_VERIFY_RANGEPROOF_HASHTYPE) ? 0x3f : 0x7f;
        const unsigned char base = sig->back() & mask;
        if (base < 1 || base > 3) return SetError(serror, SCRIPT_ERR_SIGHASH_TYPE_NOT_UNDERSTOOD);
    }
    return true;
}

// Looks at the prefix and length only, not at whether the point is on the curve. Strict encoding
// takes 65 bytes after 0x04 and 33 after 0x02 or 0x03. The compressed-key rule is separate and
// binds version 0 scripts only, so a 65-byte key can pass the first test and fail the second. With
// neither flag set every key passes.
bool CheckPublicKeyForm(const std::vector<unsigned char>& pubkey, uint32_t flags, SigVersion sigversion, ScriptError* serror)
{
    if (flags & SCRIPT_VERIFY_STRICT_ENCODING) {
        bool ok = false;
        if (pubkey.size() >= 33) {
            if (pubkey[0] == 0x04) ok = pubkey.size() == 65;
            else if (pubkey[0] == 0x02 || pubkey[0] == 0x03) ok = pubkey.size() == 33;
        }
        if (!ok) return SetError(serror, SCRIPT_ERR_PUBKEY_FORM);
    }
    if ((flags & SCRIPT_VERIFY_COMPRESSED_WITNESS_KEYS) != 0 && sigversion == SigVersion::WITNESS_V0) {
        if (pubkey.size() != 33 || (pubkey[0] != 0x02 && pubkey[0] != 0x03)) return SetError(serror, SCRIPT_ERR_WITNESS_UNCOMPRESSED_KEY);
    }
    return true;
}

// Removes `pattern` where it starts at an operation boundary and returns how often. Bytes inside a
// larger push that happen to match stay, since `pc` moves from one operation to the next. For the
// operations A P P B and the pattern P the result is A B and 2. An empty pattern would match
// forever, so it is answered first.
int RemoveSignaturePushes(CScript& script, const CScript& pattern)
{
    if (pattern.empty()) return 0;
    int found = 0;
    CScript result;
    CScript::const_iterator pc = script.begin(), pc2 = script.begin(), end = script.end();
    ScriptOpcode opcode;
    do {
        // Copies the operation GetOp has just stepped over. `pc2` was set behind any removed
        // matches, so those never reach the result.
        result.insert(result.end(), pc2, pc);
        while (static_cast<size_t>(end - pc) >= pattern.size() && std::equal(pattern.begin(), pattern.end(), pc)) {
            pc = pc + pattern.size();
            ++found;
        }
        pc2 = pc;
    } while (script.GetOp(pc, opcode));
    if (found > 0) {
        // An operation that cannot be read leaves the rest as it stands.
        result.insert(result.end(), pc2, end);
        script = std::move(result);
    }
    return found;
}

// The return value and `success` answer different questions. False ends the script with a code in
// serror; true with `success` false lets it continue, with a false value on the stack.
bool CheckLegacySignature(const std::vector<unsigned char>& sig, const std::vector<unsigned char>& pubkey,
                          CScript::const_iterator pbegincodehash, CScript::const_iterator pend, uint32_t flags,
                          const BaseSignatureChecker& checker, SigVersion sigversion, ScriptError* serror, bool& success)
{
    KORVANE_CRYPTO_ASSERT((sigversion == SigVersion::BASE || sigversion == SigVersion::WITNESS_V0) &&
           "sigversion == SigVersion::BASE || sigversion == SigVersion::WITNESS_V0");
    CScript script_code(pbegincodehash, pend);
    if (sigversion == SigVersion::BASE) {
        // A signature cannot cover itself, so base scripts drop its pushes from the signed code.
        // The pattern is the push of the signature, length prefix included. Version 0 scripts keep
        // their code unchanged.
        const int found = RemoveSignaturePushes(script_code, CScript() << sig);
        if (found > 0 && (flags & SCRIPT_VERIFY_FIXED_SCRIPT_CODE)) return SetError(serror, SCRIPT_ERR_SIG_IN_SCRIPTCODE);
    }
    // Malformed input ends the script here, before the checker is asked.
    if (!CheckSignatureForm(sig, flags, serror) || !CheckPublicKeyForm(pubkey, flags, sigversion, serror)) return false;
    success = checker.CheckEcdsaSignature(sig, pubkey, script_code, sigversion, flags);
    // Under this flag an empty signature is the only one that may fail without ending the script.
    if (!success && (flags & SCRIPT_VERIFY_EMPTY_FAILED_SIGNATURES) && !sig.empty()) return SetError(serror, SCRIPT_ERR_FAILED_SIG_NOT_ZERO);
    return true;
}

// A non-empty signature for a 32-byte key must verify or the script ends, so `success` is false
// after a true return only for an empty signature. An empty key is always refused. Keys of other
// lengths are accepted without a check unless the flag discourages them, and a non-empty signature
// then counts as successful.
bool CheckTapscriptSignature(std::span<const unsigned char> sig, std::span<const unsigned char> pubkey, ScriptExecutionState& execdata,
                             uint32_t flags, const BaseSignatureChecker& checker, ScriptError* serror, bool& success)
{
    success = !sig.empty();
    if (success) {
        // Every non-empty signature, valid or not, takes its share of the
        // budget the witness size paid for.
        KORVANE_CRYPTO_ASSERT(execdata.m_validation_weight_left_init && "execdata.m_validation_weight_left_init");
        // Charged before the key is looked at, so signatures for unknown key types pay too. A
        // budget of exactly zero left still passes.
        execdata.m_validation_weight_left -= SIGCHECK_BUDGET_COST;
        if (execdata.m_validation_weight_left < 0) return SetError(serror, SCRIPT_ERR_SIG_VALIDATION_WEIGHT);
    }
    if (pubkey.empty()) return SetError(serror, SCRIPT_ERR_PUBKEY_FORM);
    if (pubkey.size() == 32) {
        if (success) {
            // A checker that lacks its data and is told to fail writes no
            // code of its own: the spend then ends with an unknown error.
            if (serror) *serror = SCRIPT_ERR_UNKNOWN_ERROR;
            if (!checker.CheckSchnorrSignature(sig, pubkey, SigVersion::TAPSCRIPT, execdata, serror)) return false;
        }
    } else if (flags & SCRIPT_VERIFY_DISCOURAGE_UNKNOWN_KEY_TYPE) {
        return SetError(serror, SCRIPT_ERR_RESERVED_PUBKEY_VERSION);
    }
    return true;
}

// The opcode loop. `stack` holds the inputs on entry and the results on return, and after a
// failure it stays as the failing step left it. True means only that the script ran to its end;
// the callers judge the top item. The alternative stack, conditions and operation count start
// afresh in each call, so nothing but the main stack passes from the input script to the output
// script.
bool EvaluateScript(ScriptStack& stack, const CScript& script, uint32_t flags, const BaseSignatureChecker& checker, SigVersion sigversion,
                    ScriptExecutionState& execdata, ScriptError* serror)
{
    // Gives the rest of the function a place to write to, so the code can be set and handed on
    // without null checks.
    ScriptError local_error;
    if (!serror) serror = &local_error;
    *serror = SCRIPT_ERR_UNKNOWN_ERROR;
    KORVANE_CRYPTO_ASSERT((sigversion == SigVersion::BASE || sigversion == SigVersion::WITNESS_V0 || sigversion == SigVersion::TAPSCRIPT) &&
           "sigversion == SigVersion::BASE || sigversion == SigVersion::WITNESS_V0 || sigversion == SigVersion::TAPSCRIPT");
    // Reset on each call, so a separator from an earlier script does not count. The value stays at
    // its maximum until OP_CODESEPARATOR runs.
    execdata.m_codeseparator_pos = 0xFFFFFFFFUL;
    execdata.m_codeseparator_pos_init = true;

    const bool legacy = IsLegacy(sigversion);
    // A script of exactly MAX_SCRIPT_SIZE passes. Tapscripts are not limited here.
    if (legacy && script.size() > MAX_SCRIPT_SIZE) return SetError(serror, SCRIPT_ERR_SCRIPT_TOO_BIG);
    if (script.empty()) return SetSuccess(serror);

    CScript::const_iterator pc = script.begin();
    const CScript::const_iterator pend = script.end();
    // Start of the code that legacy and version 0 signatures cover; OP_CODESEPARATOR moves it
    // forward.
    CScript::const_iterator pbegincodehash = script.begin();
    ScriptOpcode opcode;
    valtype push_value;
    ConditionStack vf_exec;
    ScriptStack altstack;
    int op_count = 0;
    const bool require_minimal = (flags & SCRIPT_VERIFY_MINIMAL_PUSHES) != 0;
    // Counts operations, not bytes, and includes skipped ones. A push counts as one whatever its
    // length.
    uint32_t opcode_pos = 0;

    try {
        for (; pc < pend; ++opcode_pos) {
            // Read before the opcode acts, so an OP_IF is judged by the conditions around it and
            // not by the entry it adds.
            const bool exec = vf_exec.all_true();

            // GetOp moves `pc` behind the operation, so later code in this round sees the start of
            // the next one.
            if (!script.GetOp(pc, opcode, push_value)) return SetError(serror, SCRIPT_ERR_OPCODE_NOT_UNDERSTOOD);
            if (push_value.size() > MAX_PUSH_SIZE) return SetError(serror, SCRIPT_ERR_PUSH_SIZE_LIMIT);

            // These limits and the refusals below come before the test for execution, so a skipped
            // branch can break them too. The 201st counted opcode passes and the 202nd fails.
            if (legacy && opcode > OP_16 && ++op_count > MAX_OPS_PER_SCRIPT) return SetError(serror, SCRIPT_ERR_OPERATION_LIMIT);

            if (opcode == OP_2MUL || opcode == OP_2DIV || opcode == OP_MUL || opcode == OP_DIV || opcode == OP_MOD) {
                return SetError(serror, SCRIPT_ERR_DISABLED_OPCODE);
            }
            if (opcode == OP_CODESEPARATOR && sigversion == SigVersion::BASE && (flags & SCRIPT_VERIFY_FIXED_SCRIPT_CODE)) {
                return SetError(serror, SCRIPT_ERR_CODESEPARATOR_NON_WITNESS);
            }

            if (exec && opcode <= OP_PUSHDATA4) {
                // Minimal form is asked of executed pushes only. A skipped push has to respect
                // just the size limit.
                if (require_minimal && !IsMinimalPush(push_value, opcode)) return SetError(serror, SCRIPT_ERR_PUSH_LARGER_THAN_NEEDED);
                stack.push_back(push_value);
            } else if (exec || (OP_IF <= opcode && opcode <= OP_ENDIF)) {
                // Skipped code enters the switch for the range from OP_IF to OP_ENDIF, because
                // nested conditions must be tracked to find the matching end. Opcodes in that
                // range without a case of their own reach the default even when skipped.
                switch (opcode) {
                case OP_1NEGATE:
                case OP_1: case OP_2: case OP_3: case OP_4: case OP_5: case OP_6: case OP_7: case OP_8:
                case OP_9: case OP_10: case OP_11: case OP_12: case OP_13: case OP_14: case OP_15: case OP_16: {
                    // Subtracting OP_1 - 1 gives 1 for OP_1 and 16 for OP_16. OP_1NEGATE lies two
                    // below OP_1 and gives -1.
                    stack.push_back(CScriptInteger(int64_t(opcode) - int64_t(OP_1 - 1)).getvch());
                    break;
                }

                case OP_NOP:
                    break;

                case OP_CHECKLOCKTIMEVERIFY: {
                    // Without the flag the opcode does nothing and does not even need an operand.
                    // With it, the operand is read but left on the stack, so the script has to
                    // drop it.
                    if (!(flags & SCRIPT_VERIFY_ENABLE_CHECKLOCKTIMEVERIFY)) break;
                    if (stack.empty()) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    const CScriptInteger lock_time(StackTop(stack, -1), require_minimal, LOCKTIME_NUM_SIZE);
                    if (lock_time < 0) return SetError(serror, SCRIPT_ERR_NEGATIVE_LOCKTIME);
                    if (!checker.CheckAbsoluteLockTime(lock_time)) return SetError(serror, SCRIPT_ERR_LOCKTIME_NOT_SATISFIED);
                    break;
                }

                case OP_CHECKSEQUENCEVERIFY: {
                    if (!(flags & SCRIPT_VERIFY_ENABLE_CHECKSEQUENCEVERIFY)) break;
                    if (stack.empty()) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    // The fifth byte is needed to set the disable bit: 0x80000000 is 2147483648,
                    // while in four bytes its top bit would be the sign.
                    const CScriptInteger sequence(StackTop(stack, -1), require_minimal, LOCKTIME_NUM_SIZE);
                    if (sequence < 0) return SetError(serror, SCRIPT_ERR_NEGATIVE_LOCKTIME);
                    // The disable bit turns the check off.
                    if ((sequence.GetInt64() & (int64_t{1} << 31)) != 0) break;
                    if (!checker.CheckRelativeLockTime(sequence)) return SetError(serror, SCRIPT_ERR_LOCKTIME_NOT_SATISFIED);
                    break;
                }

                case OP_NOP1: case OP_NOP4: case OP_NOP5: case OP_NOP6: case OP_NOP7: case OP_NOP8: case OP_NOP9: case OP_NOP10:
                    if (flags & SCRIPT_VERIFY_DISCOURAGE_NOPS) return SetError(serror, SCRIPT_ERR_RESERVED_NOP);
                    break;

                case OP_IF:
                case OP_NOTIF: {
                    // In skipped code no operand is read or removed. A false entry is pushed all
                    // the same, so that the matching OP_ENDIF has something to pop.
                    bool value = false;
                    if (exec) {
                        if (stack.empty()) return SetError(serror, SCRIPT_ERR_INVALID_IF_CONSTRUCTION);
                        const valtype& vch = StackTop(stack, -1);
                        // Only the empty vector and the single byte 0x01 are minimal. Tapscript
                        // always insists on them, version 0 only under the flag, and base scripts
                        // take any value.
                        const bool minimal = vch.empty() || (vch.size() == 1 && vch[0] == 1);
                        if (sigversion == SigVersion::TAPSCRIPT && !minimal) return SetError(serror, SCRIPT_ERR_TAPSCRIPT_IF_ARG_NOT_MINIMAL);
                        if (sigversion == SigVersion::WITNESS_V0 && (flags & SCRIPT_VERIFY_MINIMAL_IF_ARGUMENT) && !minimal) {
                            return SetError(serror, SCRIPT_ERR_IF_ARG_NOT_MINIMAL);
                        }
                        value = StackValueIsTrue(vch);
                        if (opcode == OP_NOTIF) value = !value;
                        popstack(stack);
                    }
                    vf_exec.push_back(value);
                    break;
                }

                case OP_ELSE:
                    if (vf_exec.empty()) return SetError(serror, SCRIPT_ERR_INVALID_IF_CONSTRUCTION);
                    // Toggles each time it is met, so several OP_ELSE within one OP_IF switch the
                    // branch on and off in turn.
                    vf_exec.toggle_top();
                    break;

                case OP_ENDIF:
                    if (vf_exec.empty()) return SetError(serror, SCRIPT_ERR_INVALID_IF_CONSTRUCTION);
                    vf_exec.pop_back();
                    break;

                case OP_VERIFY: {
                    if (stack.empty()) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    if (!StackValueIsTrue(StackTop(stack, -1))) return SetError(serror, SCRIPT_ERR_FAILED_VERIFY);
                    popstack(stack);
                    break;
                }

                case OP_RETURN:
                    return SetError(serror, SCRIPT_ERR_OP_RETURN_ENCOUNTERED);

                case OP_TOALTSTACK:
                    if (stack.empty()) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    // The item is moved out and its empty shell popped on the next line, so the
                    // bytes are not copied.
                    altstack.push_back(std::move(StackTop(stack, -1)));
                    popstack(stack);
                    break;

                case OP_FROMALTSTACK:
                    if (altstack.empty()) return SetError(serror, SCRIPT_ERR_ALTSTACK_SIZE_INVALID);
                    stack.push_back(std::move(altstack.back()));
                    altstack.pop_back();
                    break;

                case OP_2DROP:
                    if (stack.size() < 2) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    popstack(stack);
                    popstack(stack);
                    break;

                case OP_2DUP: {
                    if (stack.size() < 2) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    // Copies are made first because push_back may move the stack's storage, which
                    // would leave StackTop's references dangling. The other duplicating opcodes do
                    // the same.
                    valtype a = StackTop(stack, -2);
                    valtype b = StackTop(stack, -1);
                    stack.push_back(std::move(a));
                    stack.push_back(std::move(b));
                    break;
                }

                case OP_3DUP: {
                    if (stack.size() < 3) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    valtype a = StackTop(stack, -3);
                    valtype b = StackTop(stack, -2);
                    valtype c = StackTop(stack, -1);
                    stack.push_back(std::move(a));
                    stack.push_back(std::move(b));
                    stack.push_back(std::move(c));
                    break;
                }

                // Turns a b c d into a b c d a b.
                case OP_2OVER: {
                    if (stack.size() < 4) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    valtype a = StackTop(stack, -4);
                    valtype b = StackTop(stack, -3);
                    stack.push_back(std::move(a));
                    stack.push_back(std::move(b));
                    break;
                }

                // Turns a b c d e f into c d e f a b: the two deepest are moved out, their slots
                // erased, and both put back on top.
                case OP_2ROT: {
                    if (stack.size() < 6) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    valtype a = std::move(StackTop(stack, -6));
                    valtype b = std::move(StackTop(stack, -5));
                    stack.erase(stack.end() - 6, stack.end() - 4);
                    stack.push_back(std::move(a));
                    stack.push_back(std::move(b));
                    break;
                }

                case OP_2SWAP:
                    if (stack.size() < 4) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    // The two swaps turn a b c d into c d a b.
                    std::swap(StackTop(stack, -4), StackTop(stack, -2));
                    std::swap(StackTop(stack, -3), StackTop(stack, -1));
                    break;

                case OP_IFDUP: {
                    if (stack.empty()) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    if (StackValueIsTrue(StackTop(stack, -1))) {
                        valtype top = StackTop(stack, -1);
                        stack.push_back(std::move(top));
                    }
                    break;
                }

                case OP_DEPTH:
                    // The size is taken before the push, so the new item is not counted.
                    stack.push_back(CScriptInteger(static_cast<int64_t>(stack.size())).getvch());
                    break;

                case OP_DROP:
                    if (stack.empty()) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    popstack(stack);
                    break;

                case OP_DUP: {
                    if (stack.empty()) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    valtype top = StackTop(stack, -1);
                    stack.push_back(std::move(top));
                    break;
                }

                case OP_NIP:
                    if (stack.size() < 2) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    stack.erase(stack.end() - 2);
                    break;

                case OP_OVER: {
                    if (stack.size() < 2) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    valtype second = StackTop(stack, -2);
                    stack.push_back(std::move(second));
                    break;
                }

                case OP_PICK:
                case OP_ROLL: {
                    if (stack.size() < 2) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    // Counts from the item below the number, with 0 as the new top. On a b c with
                    // n = 2, OP_PICK gives a b c a and OP_ROLL gives b c a.
                    const int n = CScriptInteger(StackTop(stack, -1), require_minimal).GetInt32();
                    popstack(stack);
                    if (n < 0 || static_cast<size_t>(n) >= stack.size()) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    // Copied before the erase, which would destroy the original under OP_ROLL.
                    valtype item = StackTop(stack, -n - 1);
                    if (opcode == OP_ROLL) stack.erase(stack.end() - n - 1);
                    stack.push_back(std::move(item));
                    break;
                }

                case OP_ROT:
                    if (stack.size() < 3) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    // The two swaps turn a b c into b a c and then into b c a.
                    std::swap(StackTop(stack, -3), StackTop(stack, -2));
                    std::swap(StackTop(stack, -2), StackTop(stack, -1));
                    break;

                case OP_SWAP:
                    if (stack.size() < 2) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    std::swap(StackTop(stack, -2), StackTop(stack, -1));
                    break;

                case OP_TUCK: {
                    if (stack.size() < 2) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    valtype top = StackTop(stack, -1);
                    // Inserting before the second item turns a b into b a b.
                    stack.insert(stack.end() - 2, std::move(top));
                    break;
                }

                case OP_SIZE:
                    if (stack.empty()) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    // The measured item stays below its size.
                    stack.push_back(CScriptInteger(static_cast<int64_t>(StackTop(stack, -1).size())).getvch());
                    break;

                case OP_EQUAL:
                case OP_EQUALVERIFY: {
                    if (stack.size() < 2) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    // Compares bytes, not numbers: 01 and 01 00 differ here, although both can be
                    // read as 1.
                    const bool equal = StackTop(stack, -2) == StackTop(stack, -1);
                    popstack(stack);
                    popstack(stack);
                    stack.push_back(equal ? VchTrue() : VchFalse());
                    if (opcode == OP_EQUALVERIFY) {
                        if (!equal) return SetError(serror, SCRIPT_ERR_FAILED_EQUALVERIFY);
                        popstack(stack);
                    }
                    break;
                }

                case OP_1ADD: case OP_1SUB: case OP_NEGATE: case OP_ABS: case OP_NOT: case OP_0NOTEQUAL: {
                    if (stack.empty()) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    // The number is worked on as a copy and replaces the operand only at the end.
                    // A result can be longer than its operand: 2147483647 + 1 needs five bytes
                    // instead of four, because the top bit holds the sign.
                    CScriptInteger bn(StackTop(stack, -1), require_minimal);
                    switch (opcode) {
                    case OP_1ADD: bn = bn + 1; break;
                    case OP_1SUB: bn = bn - 1; break;
                    case OP_NEGATE: bn = -bn; break;
                    case OP_ABS: if (bn < 0) bn = -bn; break;
                    case OP_NOT: bn = CScriptInteger(bn == 0 ? 1 : 0); break;
                    case OP_0NOTEQUAL: bn = CScriptInteger(bn != 0 ? 1 : 0); break;
                    default: break;
                    }
                    popstack(stack);
                    stack.push_back(bn.getvch());
                    break;
                }

                case OP_ADD: case OP_SUB: case OP_BOOLAND: case OP_BOOLOR: case OP_NUMEQUAL: case OP_NUMEQUALVERIFY:
                case OP_NUMNOTEQUAL: case OP_LESSTHAN: case OP_GREATERTHAN: case OP_LESSTHANOREQUAL: case OP_GREATERTHANOREQUAL:
                case OP_MIN: case OP_MAX: {
                    if (stack.size() < 2) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    // `a` is the lower item, the one pushed first: 7 2 OP_SUB gives 5, and 2 7
                    // OP_LESSTHAN gives 1. Comparisons and logical operations give only 0 or 1.
                    const CScriptInteger a(StackTop(stack, -2), require_minimal);
                    const CScriptInteger b(StackTop(stack, -1), require_minimal);
                    CScriptInteger r(0);
                    switch (opcode) {
                    case OP_ADD: r = a + b; break;
                    case OP_SUB: r = a - b; break;
                    case OP_BOOLAND: r = CScriptInteger(a != 0 && b != 0); break;
                    case OP_BOOLOR: r = CScriptInteger(a != 0 || b != 0); break;
                    case OP_NUMEQUAL: case OP_NUMEQUALVERIFY: r = CScriptInteger(a == b); break;
                    case OP_NUMNOTEQUAL: r = CScriptInteger(a != b); break;
                    case OP_LESSTHAN: r = CScriptInteger(a < b); break;
                    case OP_GREATERTHAN: r = CScriptInteger(a > b); break;
                    case OP_LESSTHANOREQUAL: r = CScriptInteger(a <= b); break;
                    case OP_GREATERTHANOREQUAL: r = CScriptInteger(a >= b); break;
                    case OP_MIN: r = a < b ? a : b; break;
                    case OP_MAX: r = a > b ? a : b; break;
                    default: break;
                    }
                    popstack(stack);
                    popstack(stack);
                    stack.push_back(r.getvch());
                    if (opcode == OP_NUMEQUALVERIFY) {
                        if (!StackValueIsTrue(StackTop(stack, -1))) return SetError(serror, SCRIPT_ERR_FAILED_NUMEQUALVERIFY);
                        popstack(stack);
                    }
                    break;
                }

                case OP_WITHIN: {
                    if (stack.size() < 3) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    const CScriptInteger x(StackTop(stack, -3), require_minimal);
                    const CScriptInteger lo(StackTop(stack, -2), require_minimal);
                    const CScriptInteger hi(StackTop(stack, -1), require_minimal);
                    // The lower bound is included and the upper is not: for bounds 5 and 10 the
                    // value 5 is within and 10 is not.
                    const bool within = lo <= x && x < hi;
                    popstack(stack);
                    popstack(stack);
                    popstack(stack);
                    stack.push_back(within ? VchTrue() : VchFalse());
                    break;
                }

                case OP_RIPEMD160: case OP_SHA1: case OP_SHA256: case OP_HASH160: case OP_HASH256: {
                    if (stack.empty()) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    // The hash replaces its input in place, so the stack size does not change.
                    // OP_HASH256 is the default case below.
                    valtype& top = StackTop(stack, -1);
                    switch (opcode) {
                    case OP_RIPEMD160: top = HashOf<CRIPEMD160>(top); break;
                    case OP_SHA1: top = HashOf<CSHA1>(top); break;
                    case OP_SHA256: top = HashOf<CSHA256>(top); break;
                    case OP_HASH160: top = Hash160Of(top); break;
                    default: top = Hash256Of(top); break;
                    }
                    break;
                }

                case OP_CODESEPARATOR:
                    // Signatures commit to the script after the last executed
                    // separator (legacy) or to its position (tapscript).
                    pbegincodehash = pc;
                    // Both marks are kept for every version, and each signature scheme reads its
                    // own. For a script that starts with one push and then this opcode, the
                    // position is 1.
                    execdata.m_codeseparator_pos = opcode_pos;
                    break;

                case OP_CHECKSIG:
                case OP_CHECKSIGVERIFY: {
                    if (stack.size() < 2) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    // These are references into the stack, so the two pops must wait until the
                    // check is done.
                    const valtype& sig = StackTop(stack, -2);
                    const valtype& pubkey = StackTop(stack, -1);
                    bool success = true;
                    // False comes with a code already written, so it is passed up unchanged. A
                    // signature that merely failed arrives as `success` false.
                    if (!EvalChecksig(sig, pubkey, pbegincodehash, pend, execdata, flags, checker, sigversion, serror, success)) return false;
                    popstack(stack);
                    popstack(stack);
                    stack.push_back(success ? VchTrue() : VchFalse());
                    if (opcode == OP_CHECKSIGVERIFY) {
                        if (!success) return SetError(serror, SCRIPT_ERR_FAILED_CHECKSIGVERIFY);
                        popstack(stack);
                    }
                    break;
                }

                // From the bottom the items are signature, number and key. A verified signature
                // raises the number by one, an empty one leaves it, and an invalid one ends the
                // script, so 1 with a good signature becomes 2. `num` is a value of its own and
                // survives the pops.
                case OP_CHECKSIGADD: {
                    if (legacy) return SetError(serror, SCRIPT_ERR_OPCODE_NOT_UNDERSTOOD);
                    if (stack.size() < 3) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    // The number is read before the budget is charged.
                    const CScriptInteger num(StackTop(stack, -2), require_minimal);
                    const valtype& sig = StackTop(stack, -3);
                    const valtype& pubkey = StackTop(stack, -1);
                    bool success = true;
                    if (!CheckTapscriptSignature(sig, pubkey, execdata, flags, checker, serror, success)) return false;
                    popstack(stack);
                    popstack(stack);
                    popstack(stack);
                    stack.push_back((num + (success ? 1 : 0)).getvch());
                    break;
                }

                case OP_CHECKMULTISIG:
                case OP_CHECKMULTISIGVERIFY: {
                    if (sigversion == SigVersion::TAPSCRIPT) return SetError(serror, SCRIPT_ERR_TAPSCRIPT_NO_CHECKMULTISIG);

                    // `i` is a depth, with 1 for the top. Downwards come the key count, the keys,
                    // the signature count, the signatures and one extra item. For 2 of 3 the key
                    // count is at depth 1, the keys at 2 to 4, the signature count at 5, the
                    // signatures at 6 and 7, and the extra item at 8, where `i` ends.
                    int i = 1;
                    if (static_cast<int>(stack.size()) < i) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    int keys_count = CScriptInteger(StackTop(stack, -i), require_minimal).GetInt32();
                    if (keys_count < 0 || keys_count > MAX_MULTISIG_PUBKEYS) return SetError(serror, SCRIPT_ERR_PUBKEY_COUNT_RANGE);
                    // The full key count is charged before any key is tried, however few checks
                    // turn out to be needed.
                    op_count += keys_count;
                    if (op_count > MAX_OPS_PER_SCRIPT) return SetError(serror, SCRIPT_ERR_OPERATION_LIMIT);
                    int ikey = ++i;
                    // Items above the signatures: the key count, the keys and
                    // the signature count.
                    int ikey2 = keys_count + 2;
                    i += keys_count;
                    if (static_cast<int>(stack.size()) < i) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);

                    int sigs_count = CScriptInteger(StackTop(stack, -i), require_minimal).GetInt32();
                    if (sigs_count < 0 || sigs_count > keys_count) return SetError(serror, SCRIPT_ERR_SIG_COUNT_RANGE);
                    int isig = ++i;
                    i += sigs_count;
                    if (static_cast<int>(stack.size()) < i) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);

                    // In base scripts every signature is removed before the first check, so all
                    // checks see the same code.
                    CScript script_code(pbegincodehash, pend);
                    if (sigversion == SigVersion::BASE) {
                        for (int k = 0; k < sigs_count; k++) {
                            const valtype& sig = StackTop(stack, -isig - k);
                            const int found = RemoveSignaturePushes(script_code, CScript() << sig);
                            if (found > 0 && (flags & SCRIPT_VERIFY_FIXED_SCRIPT_CODE)) return SetError(serror, SCRIPT_ERR_SIG_IN_SCRIPTCODE);
                        }
                    }

                    bool success = true;
                    // Keys and signatures are walked once, from the top down, and a key that does
                    // not match is not tried again. The signatures must therefore follow the order
                    // of their keys: for 2 of 3, signatures by keys one and three pass in that
                    // order and fail in reverse.
                    while (success && sigs_count > 0) {
                        const valtype& sig = StackTop(stack, -isig);
                        const valtype& pubkey = StackTop(stack, -ikey);
                        // Only the pairs that are tried have their form checked. A malformed key
                        // that the walk never reaches does not end the script, so the order of the
                        // walk is part of the result.
                        if (!CheckSignatureForm(sig, flags, serror) || !CheckPublicKeyForm(pubkey, flags, sigversion, serror)) return false;
                        if (checker.CheckEcdsaSignature(sig, pubkey, script_code, sigversion, flags)) {
                            isig++;
                            sigs_count--;
                        }
                        ikey++;
                        keys_count--;
                        // More signatures left than keys: no match is possible.
                        if (sigs_count > keys_count) success = false;
                    }

                    // Pops all but the extra item, seven in the 2 of 3 example. `ikey2` counts off
                    // the five items above the signatures there; once it is zero the top is a
                    // signature, which must be empty if the check failed and the flag is set.
                    while (i-- > 1) {
                        if (!success && (flags & SCRIPT_VERIFY_EMPTY_FAILED_SIGNATURES) && ikey2 == 0 && !StackTop(stack, -1).empty()) {
                            return SetError(serror, SCRIPT_ERR_FAILED_SIG_NOT_ZERO);
                        }
                        if (ikey2 > 0) ikey2--;
                        popstack(stack);
                    }

                    // The extra item every multisig check consumes.
                    if (stack.empty()) return SetError(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
                    // Its content has no influence on the result unless the flag demands that it
                    // be empty.
                    if ((flags & SCRIPT_VERIFY_ZERO_MULTISIG_DUMMY) && !StackTop(stack, -1).empty()) {
                        return SetError(serror, SCRIPT_ERR_MULTISIG_DUMMY_NOT_ZERO);
                    }
                    popstack(stack);
                    stack.push_back(success ? VchTrue() : VchFalse());
                    if (opcode == OP_CHECKMULTISIGVERIFY) {
                        if (!success) return SetError(serror, SCRIPT_ERR_FAILED_CHECKMULTISIGVERIFY);
                        popstack(stack);
                    }
                    break;
                }

                // Outside the OP_IF to OP_ENDIF range only executed opcodes arrive here, so an
                // unknown one in a skipped branch is passed over.
                default:
                    if (IsSidechainOpcode(opcode)) {
                        // Streaming hashes, introspection, 64-bit arithmetic and
                        // the curve checks exist in tapscript only.
                        if (legacy && opcode >= OP_SHA256INITIALIZE) return SetError(serror, SCRIPT_ERR_OPCODE_NOT_UNDERSTOOD);
                        // A false result leaves the code as the callee set it, or as the unknown
                        // error stored at the start.
                        if (!EvalSidechainOpcode(opcode, stack, flags, checker, sigversion, execdata, serror)) return false;
                        break;
                    }
                    return SetError(serror, SCRIPT_ERR_OPCODE_NOT_UNDERSTOOD);
                }
            }

            // Checked after each operation, skipped ones included, so an opcode may go over the
            // limit only while it works.
            if (stack.size() + altstack.size() > MAX_STACK_SIZE) return SetError(serror, SCRIPT_ERR_STACK_SIZE_LIMIT);
        }
    } catch (...) {
        // StackTop and popstack report a missing item by throwing. Catching everything here turns
        // such failures into an ordinary false result.
        return SetError(serror, SCRIPT_ERR_UNKNOWN_ERROR);
    }

    // An OP_IF without its OP_ENDIF can be noticed only once the script has ended.
    if (!vf_exec.empty()) return SetError(serror, SCRIPT_ERR_INVALID_IF_CONSTRUCTION);
    return SetSuccess(serror);
}

// Uses a fresh state and drops it, so it suits scripts that need no annex, leaf hash or signature
// budget from outside. VerifyScript calls this form for the input, output and redeem scripts.
bool EvaluateScript(ScriptStack& stack, const CScript& script, uint32_t flags, const BaseSignatureChecker& checker, SigVersion sigversion,
                    ScriptError* serror)
{
    ScriptExecutionState execdata;
    return EvaluateScript(stack, script, flags, checker, sigversion, execdata, serror);
}

// Puts the extra witness rules around the opcode loop: a size limit on the inputs before it, and
// exactly one true item after it, whatever the clean-stack flag says. The loop works on a copy, so
// the witness stays unchanged.
bool RunWitnessScript(const ScriptStack& items, const CScript& script, uint32_t flags, SigVersion sigversion,
                      const BaseSignatureChecker& checker, ScriptExecutionState& execdata, ScriptError* serror)
{
    ScriptStack stack(items);
    if (sigversion == SigVersion::TAPSCRIPT) {
        // A success opcode anywhere decides the spend before anything runs,
        // so that new opcodes can be given meaning later.
        CScript::const_iterator pc = script.begin();
        // Steps by operation, so bytes inside pushes are not taken for opcodes. An unreadable
        // operation fails the spend only if no success opcode comes before it. A success opcode
        // also skips the stack and item limits below.
        while (pc < script.end()) {
            ScriptOpcode opcode;
            if (!script.GetOp(pc, opcode)) return SetError(serror, SCRIPT_ERR_OPCODE_NOT_UNDERSTOOD);
            if (IsOpSuccess(opcode)) {
                if (flags & SCRIPT_VERIFY_DISCOURAGE_SUCCESS_OPCODES) return SetError(serror, SCRIPT_ERR_RESERVED_OP_SUCCESS);
                return SetSuccess(serror);
            }
        }
        // A tapscript must respect the limit before it starts. For version 0 the loop finds an
        // excess after the first operation.
        if (stack.size() > MAX_STACK_SIZE) return SetError(serror, SCRIPT_ERR_STACK_SIZE_LIMIT);
    }
    // The loop checks only the pushes of the script itself, so the items supplied by the witness
    // are measured here.
    for (const valtype& item : stack) {
        if (item.size() > MAX_PUSH_SIZE) return SetError(serror, SCRIPT_ERR_PUSH_SIZE_LIMIT);
    }
    if (!EvaluateScript(stack, script, flags, checker, sigversion, execdata, serror)) return false;
    if (stack.size() != 1) return SetError(serror, SCRIPT_ERR_STACK_NOT_EXACTLY_ONE);
    if (!StackValueIsTrue(stack.back())) return SetError(serror, SCRIPT_ERR_FALSE_TOP_STACK);
    return SetSuccess(serror);
}

namespace {

// Expects four items without the annex: two that go to the checker, the 32-byte leaf script and
// the control block. The size of the whole witness, annex included, sets the budget the program
// may use; annex padding also sets a minimum cost it must reach.
bool VerifySimplicityLeaf(const CWitnessStack& witness, const ScriptStack& stack, const valtype& control, const ScriptExecutionState& execdata,
                          uint32_t flags, const BaseSignatureChecker& checker, ScriptError* serror)
{
    if (stack.size() != 4 || stack[2].size() != 32) return SetError(serror, SCRIPT_ERR_SIMPLICITY_WITNESS_LENGTH);
    const int64_t factor = (flags & SCRIPT_VERIFY_SIMPLICITY_WEIGHT_X4) ? 4 : 1;
    const int64_t size = static_cast<int64_t>(witness.SerializedSize());
    const int64_t budget = std::min<int64_t>(factor * size + VALIDATION_WEIGHT_OFFSET, SIMPLICITY_BUDGET_CAP);
    // Stays zero, and so demands nothing, without an annex or without the padding flag.
    int64_t min_cost = 0;
    if (execdata.m_annex_present && (flags & SCRIPT_VERIFY_SIMPLICITY_ANNEX_PADDING)) {
        const valtype& annex = witness.stack.back();
        // The first byte is the annex tag and is left out; only the padding behind it must be
        // zero.
        if (std::any_of(annex.begin() + 1, annex.end(), [](unsigned char b) { return b != 0; })) {
            return SetError(serror, SCRIPT_ERR_SIMPLICITY_ANNEX_NOT_ZERO);
        }
        // The size the witness would have with one padding byte fewer: the
        // padding must be needed to pay for the program's cost.
        int64_t shorter = size;
        const size_t a = annex.size();
        if (a > 1) {
            // Removing one byte can also shorten the length prefix. An annex of 253 bytes takes 3
            // + 253 = 256, one of 252 takes 1 + 252 = 253, so three bytes are saved; away from
            // such a boundary it is one.
            shorter -= int64_t(CompactSizeLength(a) + a) - int64_t(CompactSizeLength(a - 1) + a - 1);
        } else {
            const size_t n = witness.stack.size();
            // An annex of just its tag can shrink only by disappearing, which saves its length
            // byte, the tag and whatever the item count gets shorter by. With the four items
            // above, the count goes from 5 to 4 and stays one byte, so the saving is 2.
            shorter -= int64_t(CompactSizeLength(1) + 1) + int64_t(CompactSizeLength(n)) - int64_t(CompactSizeLength(n - 1));
        }
        min_cost = std::min<int64_t>(factor * shorter + VALIDATION_WEIGHT_OFFSET, SIMPLICITY_BUDGET_CAP);
    }
    // The last field is the number of nodes in the control block, two for a block with two hashes
    // behind its base. The caller has checked the block's size, so the division leaves no
    // remainder.
    const SimplicityTapData tap_data{control, stack[2],
                                     static_cast<uint8_t>((control.size() - TAPROOT_CONTROL_BASE_SIZE) / TAPROOT_CONTROL_NODE_SIZE)};
    // Set beforehand in case the checker fails without writing a code.
    if (serror) *serror = SCRIPT_ERR_UNKNOWN_ERROR;
    return checker.CheckSimplicityProgram(stack[1], stack[0], tap_data, min_cost, budget, serror);
}

} // namespace

// Chooses the rules by version and program length. Version 0 knows a script hash of 32 bytes and a
// key hash of 20, and fails for other lengths. Version 1 with 32 bytes is taproot, but only
// outside P2SH. Whatever is left over is handled at the end.
bool EvaluateWitnessProgram(const CWitnessStack& witness, int witversion, const std::vector<unsigned char>& program, uint32_t flags,
                            const BaseSignatureChecker& checker, ScriptError* serror, bool is_p2sh)
{
    ScriptExecutionState execdata;
    const ScriptStack& items = witness.stack;

    if (witversion == 0) {
        if (program.size() == 32) {
            if (items.empty()) return SetError(serror, SCRIPT_ERR_WITNESS_PROGRAM_EMPTY_WITNESS);
            // The last item is the script, tied to the output by a single SHA-256; the items
            // before it are its inputs.
            const valtype& script_bytes = items.back();
            unsigned char hash[CSHA256::OUTPUT_SIZE];
            CSHA256().Write(script_bytes.data(), script_bytes.size()).Finalize(hash);
            if (!std::equal(program.begin(), program.end(), hash)) return SetError(serror, SCRIPT_ERR_WITNESS_PROGRAM_HASH_MISMATCH);
            const CScript script(script_bytes.begin(), script_bytes.end());
            const ScriptStack inputs(items.begin(), items.end() - 1);
            return RunWitnessScript(inputs, script, flags, SigVersion::WITNESS_V0, checker, execdata, serror);
        }
        if (program.size() == 20) {
            // The two items are the signature and the key. They are run against the usual key-hash
            // script, rebuilt here around the 20-byte program.
            if (items.size() != 2) return SetError(serror, SCRIPT_ERR_WITNESS_PROGRAM_HASH_MISMATCH);
            CScript script;
            script << OP_DUP << OP_HASH160 << program << OP_EQUALVERIFY << OP_CHECKSIG;
            return RunWitnessScript(items, script, flags, SigVersion::WITNESS_V0, checker, execdata, serror);
        }
        return SetError(serror, SCRIPT_ERR_WITNESS_PROGRAM_LENGTH);
    }

    if (witversion == 1 && program.size() == 32 && !is_p2sh) {
        if (!(flags & SCRIPT_VERIFY_TAPROOT_RULES)) return SetSuccess(serror);
        if (items.empty()) return SetError(serror, SCRIPT_ERR_WITNESS_PROGRAM_EMPTY_WITNESS);
        size_t n = items.size();
        // An annex needs another item beside it, so a single item that starts with the tag is
        // still taken as a signature. From here on `n` leaves the annex out, while `items` still
        // contains it.
        if (n >= 2 && !items.back().empty() && items.back()[0] == ANNEX_TAG) {
            const valtype& annex = items.back();
            HashingWriter w(SER_GETHASH, 0);
            // The hash covers the length prefix and the annex with its tag.
            WriteCompactSize(w, annex.size());
            w.write(std::as_bytes(std::span<const unsigned char>(annex)));
            execdata.m_annex_hash = w.GetSHA256();
            execdata.m_annex_present = true;
            --n;
        } else {
            execdata.m_annex_present = false;
        }
        execdata.m_annex_init = true;

        // At least one item is left here, because an annex is recognised only among two or more. A
        // single one is a signature for the output key itself, and no script runs.
        if (n == 1) {
            // Key path. A checker that lacks its data under FAIL writes no
            // code: the spend ends with an unknown error.
            if (serror) *serror = SCRIPT_ERR_UNKNOWN_ERROR;
            return checker.CheckSchnorrSignature(items[0], program, SigVersion::TAPROOT, execdata, serror);
        }

        // Below the annex the control block comes last and the leaf script just before it. `n` is
        // at least 2 at this point, so both exist.
        const valtype& control = items[n - 1];
        const valtype& leaf_script = items[n - 2];
        if (control.size() < TAPROOT_CONTROL_BASE_SIZE || control.size() > TAPROOT_CONTROL_MAX_SIZE ||
            (control.size() - TAPROOT_CONTROL_BASE_SIZE) % TAPROOT_CONTROL_NODE_SIZE != 0) {
            return SetError(serror, SCRIPT_ERR_TAPROOT_CONTROL_SIZE);
        }
        // The masked-out part of the first byte does not belong to the version; the commitment
        // check receives the whole block.
        const uint8_t leaf_version = control[0] & TAPROOT_LEAF_MASK;
        // The commitment check needs the leaf hash, so it is stored first. Its init flag is set
        // only after the leaf has been proven part of the output.
        execdata.m_tapleaf_hash = TapLeafHash(leaf_version, leaf_script);
        if (!CheckTapCommitment(control, program, execdata.m_tapleaf_hash)) return SetError(serror, SCRIPT_ERR_WITNESS_PROGRAM_HASH_MISMATCH);
        execdata.m_tapleaf_hash_init = true;

        if (leaf_version == TAPROOT_LEAF_TAPSCRIPT) {
            // The budget comes from the full serialized witness, annex included, plus a fixed
            // offset. It must be set before the script runs, because the first non-empty signature
            // asserts that it is.
            execdata.m_validation_weight_left = static_cast<int64_t>(witness.SerializedSize()) + VALIDATION_WEIGHT_OFFSET;
            execdata.m_validation_weight_left_init = true;
            const CScript script(leaf_script.begin(), leaf_script.end());
            // Leaves out the leaf script, the control block and an annex, so the script sees only
            // its own inputs.
            const ScriptStack inputs(items.begin(), items.begin() + (n - 2));
            return RunWitnessScript(inputs, script, flags, SigVersion::TAPSCRIPT, checker, execdata, serror);
        }
        if (leaf_version == TAPROOT_LEAF_SIMPLICITY && (flags & SCRIPT_VERIFY_SIMPLICITY_LEAVES)) {
            // Unlike a tapscript, this leaf gets the script and control block with its items; only
            // the annex is left out. Without the flag the leaf counts as an unknown version and
            // goes on below.
            const ScriptStack stack(items.begin(), items.begin() + n);
            return VerifySimplicityLeaf(witness, stack, control, execdata, flags, checker, serror);
        }
        if (flags & SCRIPT_VERIFY_DISCOURAGE_UNKNOWN_LEAF_VERSION) return SetError(serror, SCRIPT_ERR_RESERVED_TAPROOT_VERSION);
        return SetSuccess(serror);
    }

    // Versions, lengths and wrappings without rules stay spendable by anyone
    // so that they can be given rules later.
    if (flags & SCRIPT_VERIFY_DISCOURAGE_UNKNOWN_WITNESS_VERSION) return SetError(serror, SCRIPT_ERR_RESERVED_WITNESS_VERSION);
    return true;
}

// Runs the stages in order, and each must succeed before the next starts. For a key-hash program
// wrapped in P2SH, the input script pushes the redeem script, the output script compares its hash,
// the redeem script runs, and its program is then checked against the witness. A null witness
// counts as an empty one.
bool VerifyScript(const CScript& script_sig, const CScript& script_pubkey, const CWitnessStack* witness, uint32_t flags,
                  const BaseSignatureChecker& checker, ScriptError* serror)
{
    static const CWitnessStack empty_witness;
    if (!witness) witness = &empty_witness;
    ScriptError local_error;
    if (!serror) serror = &local_error;
    *serror = SCRIPT_ERR_UNKNOWN_ERROR;

    if (flags & SCRIPT_VERIFY_BARE_WITNESS_V0) {
        // The output script itself runs under the witness rule set, with the
        // strict encodings the witness rules would add.
        if (!script_sig.IsPushOnly()) return SetError(serror, SCRIPT_ERR_SIG_NOT_PUSH_ONLY);
        if (!witness->IsNull()) return SetError(serror, SCRIPT_ERR_WITNESS_FOR_NON_WITNESS);
        // The input script still runs under base rules and only the output script under version 0
        // rules. This mode returns by itself, without the P2SH, witness program and clean-stack
        // stages below.
        const uint32_t bare_flags = flags | SCRIPT_VERIFY_STRICT_ENCODING | SCRIPT_VERIFY_LOW_S_SIGNATURES | SCRIPT_VERIFY_MINIMAL_PUSHES |
                                    SCRIPT_VERIFY_EMPTY_FAILED_SIGNATURES;
        ScriptStack stack;
        if (!EvaluateScript(stack, script_sig, bare_flags, checker, SigVersion::BASE, serror)) return false;
        if (!EvaluateScript(stack, script_pubkey, bare_flags, checker, SigVersion::WITNESS_V0, serror)) return false;
        if (stack.size() != 1) return SetError(serror, SCRIPT_ERR_STACK_NOT_EXACTLY_ONE);
        if (!StackValueIsTrue(stack.back())) return SetError(serror, SCRIPT_ERR_FALSE_TOP_STACK);
        return SetSuccess(serror);
    }

    if (flags & SCRIPT_VERIFY_WITNESS) KORVANE_CRYPTO_ASSERT((flags & SCRIPT_VERIFY_P2SH) != 0 && "(flags & SCRIPT_VERIFY_P2SH) != 0");
    // Without the P2SH and witness stages their inputs would remain on the stack beside the
    // result, and such spends would fail the one-item test. The flag therefore requires both
    // others.
    if (flags & SCRIPT_VERIFY_CLEAN_STACK) {
        KORVANE_CRYPTO_ASSERT((flags & SCRIPT_VERIFY_P2SH) != 0 && "(flags & SCRIPT_VERIFY_P2SH) != 0");
        KORVANE_CRYPTO_ASSERT((flags & SCRIPT_VERIFY_WITNESS) != 0 && "(flags & SCRIPT_VERIFY_WITNESS) != 0");
    }

    if ((flags & SCRIPT_VERIFY_PUSH_ONLY_SCRIPTSIG) && !script_sig.IsPushOnly()) return SetError(serror, SCRIPT_ERR_SIG_NOT_PUSH_ONLY);

    ScriptStack stack, stack_copy;
    // The two scripts run one after the other and share only the stack. They are not joined, so an
    // open OP_IF or an incomplete push in the input script fails there and cannot swallow the
    // output script.
    if (!EvaluateScript(stack, script_sig, flags, checker, SigVersion::BASE, serror)) return false;
    // The output script consumes the redeem script when it hashes it, so the stack is kept as the
    // input script left it.
    if (flags & SCRIPT_VERIFY_P2SH) stack_copy = stack;
    if (!EvaluateScript(stack, script_pubkey, flags, checker, SigVersion::BASE, serror)) return false;
    if (stack.empty() || !StackValueIsTrue(stack.back())) return SetError(serror, SCRIPT_ERR_FALSE_TOP_STACK);

    bool had_witness = false;
    int witversion;
    std::vector<unsigned char> witprogram;
    if ((flags & SCRIPT_VERIFY_WITNESS) && script_pubkey.IsWitnessProgram(witversion, witprogram)) {
        had_witness = true;
        // A direct witness program takes its inputs from the witness alone, so nothing may stand
        // in the input script.
        if (!script_sig.empty()) return SetError(serror, SCRIPT_ERR_WITNESS_NEEDS_EMPTY_SCRIPTSIG);
        if (!EvaluateWitnessProgram(*witness, witversion, witprogram, flags, checker, serror, false)) return false;
        // The program ran on a stack of its own, while this one still holds the pushed version and
        // program. Cutting it to one item lets the clean-stack test below pass.
        stack.resize(1);
    }

    if ((flags & SCRIPT_VERIFY_P2SH) && script_pubkey.IsPayToScriptHash()) {
        if (!script_sig.IsPushOnly()) return SetError(serror, SCRIPT_ERR_SIG_NOT_PUSH_ONLY);
        // Brings back the stack from before the output script ran, with the redeem script on top.
        std::swap(stack, stack_copy);
        // The output script consumed an item, so the copy is never empty.
        if (stack.empty()) return SetError(serror, SCRIPT_ERR_UNKNOWN_ERROR);
        const valtype& redeem_bytes = stack.back();
        // Copied before the pop, since `redeem_bytes` refers to the item being removed. What stays
        // on the stack is the redeem script's input.
        const CScript redeem_script(redeem_bytes.begin(), redeem_bytes.end());
        popstack(stack);
        if (!EvaluateScript(stack, redeem_script, flags, checker, SigVersion::BASE, serror)) return false;
        if (stack.empty() || !StackValueIsTrue(stack.back())) return SetError(serror, SCRIPT_ERR_FALSE_TOP_STACK);

        if ((flags & SCRIPT_VERIFY_WITNESS) && redeem_script.IsWitnessProgram(witversion, witprogram)) {
            had_witness = true;
            // The input script must be exactly the one canonical push of the
            // redeem script, so that it cannot be altered.
            if (script_sig != CScript() << std::vector<unsigned char>(redeem_script.begin(), redeem_script.end())) {
                return SetError(serror, SCRIPT_ERR_WITNESS_NEEDS_REDEEMSCRIPT_ONLY);
            }
            // Passing true keeps a version 1 program inside P2SH away from the taproot rules; it
            // is treated as an unknown program.
            if (!EvaluateWitnessProgram(*witness, witversion, witprogram, flags, checker, serror, true)) return false;
            stack.resize(1);
        }
    }

    // The general tests come last, so a more specific failure is reported first. A witness that no
    // stage had a use for is refused.
    if ((flags & SCRIPT_VERIFY_CLEAN_STACK) && stack.size() != 1) return SetError(serror, SCRIPT_ERR_STACK_NOT_EXACTLY_ONE);
    if ((flags & SCRIPT_VERIFY_WITNESS) && !had_witness && !witness->IsNull()) return SetError(serror, SCRIPT_ERR_WITNESS_FOR_NON_WITNESS);
    return SetSuccess(serror);
}

namespace {

// A key-hash program stands for a script with one signature check. A script-hash program is
// counted from the last witness item, whose hash is not compared here. Other programs count as
// zero, taproot among them, where the signature budget sets the limit instead.
size_t WitnessProgramSigOps(int witversion, const std::vector<unsigned char>& program, const CWitnessStack& witness)
{
    if (witversion == 0) {
        if (program.size() == 20) return 1;
        if (program.size() == 32 && !witness.stack.empty()) {
            const valtype& last = witness.stack.back();
            const CScript script(last.begin(), last.end());
            return script.GetSigOpCount(true);
        }
    }
    return 0;
}

} // namespace

// Counts the signature operations of a witness program without running anything. Those in the
// input, output and redeem scripts themselves are not included.
size_t WitnessSigOpCount(const CScript& script_sig, const CScript& script_pubkey, const CWitnessStack* witness, uint32_t flags)
{
    static const CWitnessStack empty_witness;
    if (!(flags & SCRIPT_VERIFY_WITNESS)) return 0;
    KORVANE_CRYPTO_ASSERT((flags & SCRIPT_VERIFY_P2SH) != 0 && "(flags & SCRIPT_VERIFY_P2SH) != 0");
    if (!witness) witness = &empty_witness;

    int witversion;
    std::vector<unsigned char> program;
    if (script_pubkey.IsWitnessProgram(witversion, program)) return WitnessProgramSigOps(witversion, program, *witness);

    if (script_pubkey.IsPayToScriptHash() && script_sig.IsPushOnly()) {
        // Walks to the end so that `data` is left with the last push, the redeem script. GetOp's
        // result needs no test, because IsPushOnly has already read the same operations. For an
        // empty input script `data` stays empty and no program is found.
        CScript::const_iterator pc = script_sig.begin();
        std::vector<unsigned char> data;
        while (pc < script_sig.end()) {
            ScriptOpcode opcode;
            script_sig.GetOp(pc, opcode, data);
        }
        const CScript subscript(data.begin(), data.end());
        if (subscript.IsWitnessProgram(witversion, program)) return WitnessProgramSigOps(witversion, program, *witness);
    }
    return 0;
}
