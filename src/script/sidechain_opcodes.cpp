/*
 * Executes the added script opcodes directly on the evaluator's stack. EvalSidechainOpcode first
 * turns away the tapscript-only range under the legacy rule sets, then hands the opcode to the
 * helper for its family, or to EvalIntrospectionOpcode. Helpers reach operands by reference
 * through StackItem and take what they need before popping or pushing, which can invalidate those
 * references. A failure leaves through Fail, which sets the error code, or as an exception from
 * StackItem or a number read. The signature and curve checks also draw on the budget in execdata,
 * which carries over between opcodes.
 */
#include <script/sidechain_opcodes.h>

#include <crypto/check.h>
#include <crypto/common.h>
#include <crypto/sha256.h>
#include <pubkey.h>
#include <script/introspection.h>
#include <uint256.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

using Item = std::vector<unsigned char>;

/** Largest stack item a byte-string opcode may produce. */

const Item ITEM_FALSE{};
// Script booleans as stack items: false is the empty string, not a zero byte, and true is the
// single byte 1.
const Item ITEM_TRUE{0x01};

// Returns false in every case, so a helper can record its reason and leave in one statement. A
// null serror is allowed and just loses the reason.
bool Fail(ScriptError* serror, ScriptError err)
{
    if (serror) *serror = err;
    return false;
}

// Relies on the numeric order of SigVersion: a version placed below WITNESS_V0 would get the
// legacy signature rules and lose the tapscript-only opcodes.
bool IsLegacyRuleSet(SigVersion sigversion) { return static_cast<int>(sigversion) <= static_cast<int>(SigVersion::WITNESS_V0); }

/** Item -depth (1 is the top). An access past the bottom throws: the
 *  evaluator reports it as SCRIPT_ERR_UNKNOWN_ERROR. */
Item& StackItem(ScriptStack& stack, size_t depth)
{
    // Depth 0 is refused too, since it would index one past the last item. With three items, depth
    // 1 is index 2 and depth 3 is index 0.
    if (depth == 0 || depth > stack.size()) throw std::runtime_error("stack item access out of range");
    return stack[stack.size() - depth];
}

/** A number with the 4-byte limit, minimally encoded when the flags ask. */
CScriptInteger Number(const Item& item, uint32_t flags)
{
    // A refused number ends the opcode by exception, not through Fail, so callers read their
    // numbers before they change the stack.
    return CScriptInteger(item, (flags & SCRIPT_VERIFY_MINIMAL_PUSHES) != 0);
}

// The caller must already know that n items exist: the subtraction is unsigned and would wrap to a
// huge size. References to the removed items are dead afterwards.
void PopN(ScriptStack& stack, size_t n) { stack.resize(stack.size() - n); }

// In a little-endian bit string the trailing bytes are the high ones, so this keeps the value:
// {0x05, 0x00} becomes {0x05}, and an all-zero item becomes empty.
void DropTrailingZeros(Item& item)
{
    while (!item.empty() && item.back() == 0) item.pop_back();
}

// ---- Byte strings and bit strings ----

bool EvalByteString(ScriptOpcode opcode, ScriptStack& stack, uint32_t flags, ScriptError* serror)
{
    switch (opcode) {
    case OP_CAT: {
        if (stack.size() < 2) return Fail(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
        Item& a = StackItem(stack, 2);
        const Item& b = StackItem(stack, 1);
        // Tested before the append, so an oversized item is not built. A joined length of exactly
        // MAX_PUSH_SIZE still passes.
        if (a.size() + b.size() > MAX_PUSH_SIZE) return Fail(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
        a.insert(a.end(), b.begin(), b.end());
        PopN(stack, 1);
        return true;
    }
    case OP_SUBSTR:
    case OP_SUBSTR_LAZY: {
        if (stack.size() < 3) return Fail(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
        Item& s = StackItem(stack, 3);
        // Both numbers are 32-bit values widened to 64 bits, so begin + len below cannot overflow.
        int64_t begin = Number(StackItem(stack, 2), flags).GetInt32();
        int64_t len = Number(StackItem(stack, 1), flags).GetInt32();
        const int64_t size = int64_t(s.size());
        if (opcode == OP_SUBSTR) {
            // The strict form wants a range wholly inside the item. For 5 bytes, begin 3 with len
            // 2 passes and len 3 fails. begin == size is refused even with len 0, so an empty item
            // has no valid range.
            if (len < 0 || begin < 0 || begin >= size || len > size || begin + len > size) {
                return Fail(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
            }
        } else {
            // The lazy form clips instead of failing. A negative begin becomes 0 without
            // shortening len. For 5 bytes, begin 3 with len 10 is cut to len 2, and begin 7 gives
            // an empty result.
            begin = std::max<int64_t>(begin, 0);
            len = std::clamp<int64_t>(len, 0, MAX_PUSH_SIZE);
            if (begin >= size) {
                begin = size;
                len = 0;
            } else if (begin + len > size) {
                len = size - begin;
            }
        }
        // On either path begin is at least 0 and begin + len at most size, so both iterators stay
        // inside s.
        Item out(s.begin() + begin, s.begin() + begin + len);
        PopN(stack, 2);
        StackItem(stack, 1) = std::move(out);
        return true;
    }
    case OP_LEFT:
    case OP_RIGHT: {
        if (stack.size() < 2) return Fail(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
        Item& s = StackItem(stack, 2);
        const int64_t n = Number(StackItem(stack, 1), flags).GetInt32();
        if (n < 0) return Fail(serror, SCRIPT_ERR_UNKNOWN_ERROR);
        // n is a split point for both opcodes, capped at the item's length. For bytes 1 2 3 4 5
        // and n = 2, OP_LEFT leaves 1 2 and OP_RIGHT leaves 3 4 5; with n = 9 they leave the whole
        // item and an empty one.
        const size_t count = std::min<size_t>(size_t(n), s.size());
        if (opcode == OP_LEFT) {
            s.resize(count);
        } else {
            s.erase(s.begin(), s.begin() + count);
        }
        PopN(stack, 1);
        return true;
    }
    case OP_INVERT: {
        if (stack.empty()) return Fail(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
        for (unsigned char& c : StackItem(stack, 1)) c = static_cast<unsigned char>(~c);
        return true;
    }
    case OP_AND:
    case OP_OR:
    case OP_XOR: {
        if (stack.size() < 2) return Fail(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
        Item& a = StackItem(stack, 2);
        const Item& b = StackItem(stack, 1);
        // Unequal operands are an error and are not padded, which lets the loop index b by a's
        // size. Two empty items give an empty result.
        if (a.size() != b.size()) return Fail(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
        for (size_t i = 0; i < a.size(); ++i) {
            if (opcode == OP_AND) a[i] &= b[i];
            else if (opcode == OP_OR) a[i] |= b[i];
            else a[i] ^= b[i];
        }
        PopN(stack, 1);
        return true;
    }
    case OP_LSHIFT: {
        // The item is a little-endian bit string: shifting left moves bits
        // towards the later bytes.
        if (stack.size() < 2) return Fail(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
        const Item& a = StackItem(stack, 2);
        const int64_t n = Number(StackItem(stack, 1), flags).GetInt32();
        if (n < 0) return Fail(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
        const size_t byte_shift = size_t(n / 8);
        const unsigned bit_shift = unsigned(n % 8);
        // The extra byte counts only when a partial shift could spill into it. Testing before the
        // allocation matters: n = 2^31 - 1 would otherwise ask for some 268 million bytes.
        if (a.size() + byte_shift + (bit_shift != 0 ? 1 : 0) > MAX_PUSH_SIZE) return Fail(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
        // The first byte_shift bytes stay zero and one spare byte takes the last carry. {0x81}
        // shifted by 9 has byte_shift 1 and bit_shift 1: v is 0x102, so out[1] is 0x02, the carry
        // 1 lands in out[2], and the result is {0x00, 0x02, 0x01}.
        Item out(byte_shift + a.size() + 1, 0);
        unsigned carry = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            const unsigned v = (unsigned(a[i]) << bit_shift) | carry;
            out[byte_shift + i] = static_cast<unsigned char>(v & 0xff);
            carry = v >> 8;
        }
        out[byte_shift + a.size()] = static_cast<unsigned char>(carry);
        // Removes the spare byte if no carry reached it, and also high zero bytes the operand came
        // with, so even a shift by 0 can shorten the item.
        DropTrailingZeros(out);
        PopN(stack, 1);
        StackItem(stack, 1) = std::move(out);
        return true;
    }
    case OP_RSHIFT: {
        if (stack.size() < 2) return Fail(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
        const Item& a = StackItem(stack, 2);
        const int64_t n = Number(StackItem(stack, 1), flags).GetInt32();
        if (n < 0) return Fail(serror, SCRIPT_ERR_UNKNOWN_ERROR);
        const size_t byte_shift = size_t(n / 8);
        const unsigned bit_shift = unsigned(n % 8);
        Item out;
        // A shift by the item's whole length or more leaves out empty. The test also keeps the
        // unsigned subtraction below from wrapping.
        if (byte_shift < a.size()) {
            out.resize(a.size() - byte_shift);
            for (size_t i = 0; i < out.size(); ++i) {
                // Each output byte is cut from a 16-bit window over two neighbouring bytes, with
                // zero above the last one. {0x00, 0x01} shifted by 1: the first window is 0x0100
                // and gives 0x80, the second gives 0x00, which is then dropped.
                const unsigned lo = a[byte_shift + i];
                const unsigned hi = byte_shift + i + 1 < a.size() ? a[byte_shift + i + 1] : 0;
                out[i] = static_cast<unsigned char>(((lo | (hi << 8)) >> bit_shift) & 0xff);
            }
            DropTrailingZeros(out);
        }
        PopN(stack, 1);
        StackItem(stack, 1) = std::move(out);
        return true;
    }
    default:
        return Fail(serror, SCRIPT_ERR_OPCODE_NOT_UNDERSTOOD);
    }
}

// ---- OP_DETERMINISTICRANDOM ----

bool EvalDeterministicRandom(ScriptStack& stack, uint32_t flags, ScriptError* serror)
{
    if (stack.size() < 3) return Fail(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
    const Item& seed = StackItem(stack, 3);
    const int64_t min = Number(StackItem(stack, 2), flags).GetInt32();
    const int64_t max = Number(StackItem(stack, 1), flags).GetInt32();
    if (min > max) return Fail(serror, SCRIPT_ERR_UNKNOWN_ERROR);
    // Equal bounds would make range 0 and the modulus below a division by zero, so the only
    // possible value is returned directly.
    if (min == max) {
        PopN(stack, 3);
        stack.push_back(CScriptInteger::Encode(min));
        return true;
    }
    // The difference of two 32-bit values can come close to 2^32, hence the cap at 2^31 - 1. The
    // upper bound is exclusive here: min 5 and max 8 give range 3 and results from 5 to 7.
    const uint64_t range = uint64_t(std::min<int64_t>(max - min, std::numeric_limits<int32_t>::max()));
    constexpr uint64_t ALL = std::numeric_limits<uint64_t>::max();
    const uint64_t limit = ALL - (ALL % range);
    // Rejection sampling over 64-bit words of SHA-256(seed || counter); a
    // word is rejected with probability below 2^-32, so the loop ends.
    uint64_t chosen = 0;
    for (uint64_t counter = 0;; ++counter) {
        unsigned char counter_le[8];
        // A fixed byte order makes every machine hash the same bytes and so draw the same number
        // from the same seed.
        WriteLE64(counter_le, counter);
        unsigned char digest[CSHA256::OUTPUT_SIZE];
        CSHA256().Write(seed.data(), seed.size()).Write(counter_le, sizeof(counter_le)).Finalize(digest);
        bool found = false;
        // The first accepted word wins, so the order of words and counters is part of the result:
        // changing it changes the number a seed gives.
        for (int part = 0; part < 3 && !found; ++part) {
            const uint64_t w = ReadLE64(digest + 8 * part);
            if (w <= limit) {
                chosen = w;
                found = true;
            }
        }
        if (found) break;
    }
    // seed refers into the stack, so the operands can go only once the hashing loop is done.
    PopN(stack, 3);
    stack.push_back(CScriptInteger::Encode(min + int64_t(chosen % range)));
    return true;
}

// ---- Signature encodings for the legacy OP_CHECKSIGFROMSTACK ----

/** Takes one signature check's cost from the tapscript budget. */
bool ChargeBudget(ScriptExecutionState& execdata, ScriptError* serror)
{
    // The budget must have been set up by the evaluator. Both callers reach this only under the
    // newer rules: one after its legacy branch has returned, the other through tapscript-only
    // opcodes.
    KORVANE_CRYPTO_ASSERT(execdata.m_validation_weight_left_init && "execdata.m_validation_weight_left_init");
    execdata.m_validation_weight_left -= SIGCHECK_BUDGET_COST;
    // A balance of exactly 0 still passes: with one SIGCHECK_BUDGET_COST left, the next check is
    // paid for and the one after it fails.
    if (execdata.m_validation_weight_left < 0) return Fail(serror, SCRIPT_ERR_SIG_VALIDATION_WEIGHT);
    return true;
}

// ---- OP_CHECKSIGFROMSTACK(VERIFY) ----

bool EvalCheckSigFromStack(ScriptOpcode opcode, ScriptStack& stack, uint32_t flags, SigVersion sigversion,
                           ScriptExecutionState& execdata, ScriptError* serror)
{
    if (stack.size() < 3) return Fail(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
    const Item& sig = StackItem(stack, 3);
    const Item& msg = StackItem(stack, 2);
    const Item& key = StackItem(stack, 1);
    const bool verify = opcode == OP_CHECKSIGFROMSTACKVERIFY;

    // The legacy rules check an ECDSA signature over the SHA-256 of the message. A signature that
    // does not verify fails the script under both opcodes; they differ only in whether true is
    // left behind.
    if (IsLegacyRuleSet(sigversion)) {
        if (!CheckSignatureForm(sig, flags | SCRIPT_VERIFY_NO_HASHTYPE_BYTE, serror)) return false;
        if (!CheckPublicKeyForm(key, flags, sigversion, serror)) return false;
        uint256 hash;
        CSHA256().Write(msg.data(), msg.size()).Finalize(hash.begin());
        // A key whose length does not match its first byte is invalid and verifies nothing.
        const CPubKey pubkey(std::span<const unsigned char>(key.data(), key.size()));
        if (sig.empty() || !pubkey.IsValid() || !pubkey.Verify(hash, sig)) return Fail(serror, SCRIPT_ERR_FAILED_CHECKSIGVERIFY);
        PopN(stack, 3);
        if (!verify) stack.push_back(ITEM_TRUE);
        return true;
    }

    // Under the newer rules an empty signature is the way to answer false, and it costs nothing.
    // With a 32-byte key, a non-empty signature must verify or the script fails, so a wrong one
    // cannot turn into a pushed false.
    const bool success = !sig.empty();
    // Charged before the key is looked at, so a non-empty signature pays even when the key's
    // length is unknown.
    if (success && !ChargeBudget(execdata, serror)) return false;
    if (key.empty()) return Fail(serror, SCRIPT_ERR_PUBKEY_FORM);
    if (key.size() == CSchnorrPubKey::size()) {
        if (success) {
            // Exactly 64 bytes, with no hash type byte after them. The message goes to the
            // verifier as it is, not hashed first as in the legacy branch.
            if (sig.size() != 64) return Fail(serror, SCRIPT_ERR_SCHNORR_SIG_SIZE);
            const CSchnorrPubKey pubkey(key);
            if (!pubkey.VerifySchnorr(msg, sig)) return Fail(serror, SCRIPT_ERR_SCHNORR_SIG_INVALID);
        }
    } else if ((flags & SCRIPT_VERIFY_DISCOURAGE_UNKNOWN_KEY_TYPE) != 0) {
        // Any other non-zero key length stands for a key type without rules. If the flag is off,
        // nothing is verified and the outcome depends only on whether the signature is empty.
        return Fail(serror, SCRIPT_ERR_RESERVED_PUBKEY_VERSION);
    }
    PopN(stack, 3);
    if (verify) {
        if (!success) {
            stack.push_back(ITEM_FALSE);
            return Fail(serror, SCRIPT_ERR_FAILED_CHECKSIGVERIFY);
        }
        return true;
    }
    stack.push_back(success ? ITEM_TRUE : ITEM_FALSE);
    return true;
}

// ---- Streaming SHA-256 ----

bool EvalStreamingSha256(ScriptOpcode opcode, ScriptStack& stack, ScriptError* serror)
{
    // The hasher lives for one opcode; in between, its state sits on the stack as a serialised
    // midstate. Initialising with "ab", updating with "c" and finalising with an empty item gives
    // SHA-256("abc").
    CSHA256 hasher;
    if (opcode == OP_SHA256INITIALIZE) {
        if (stack.empty()) return Fail(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
        const Item& data = StackItem(stack, 1);
        if (!hasher.BoundedWrite(data.data(), data.size())) return Fail(serror, SCRIPT_ERR_SHA256_CONTEXT_WRITE);
        StackItem(stack, 1) = hasher.SerializeMidstate();
        return true;
    }
    if (stack.size() < 2) return Fail(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
    // The midstate is an ordinary stack item a script can fill with anything, so loading it may
    // fail, with an error code separate from that of a refused write.
    if (!hasher.LoadMidstate(StackItem(stack, 2))) return Fail(serror, SCRIPT_ERR_SHA256_CONTEXT_READ);
    const Item& data = StackItem(stack, 1);
    if (!hasher.BoundedWrite(data.data(), data.size())) return Fail(serror, SCRIPT_ERR_SHA256_CONTEXT_WRITE);
    Item out;
    if (opcode == OP_SHA256UPDATE) {
        out = hasher.SerializeMidstate();
    } else {
        out.resize(CSHA256::OUTPUT_SIZE);
        hasher.Finalize(out.data());
    }
    PopN(stack, 1);
    StackItem(stack, 1) = std::move(out);
    return true;
}

// ---- 64-bit arithmetic and conversions ----

int64_t ReadInt64(const Item& item) { return static_cast<int64_t>(ReadLE64(item.data())); }

// Eight bytes, little-endian two's complement: -2 is fe followed by seven ff bytes. ReadInt64
// reverses this but does not test the size, so its callers must.
Item Int64Item(int64_t v)
{
    Item out(8);
    WriteLE64(out.data(), static_cast<uint64_t>(v));
    return out;
}

// A result that fits replaces the operands and gets true on top. One that does not leaves the
// operands in place under false, and the function still returns true so the script goes on. The
// comparisons push just their boolean.
bool EvalArithmetic64(ScriptOpcode opcode, ScriptStack& stack, ScriptError* serror)
{
    if (opcode == OP_NEG64) {
        if (stack.empty()) return Fail(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
        Item& top = StackItem(stack, 1);
        if (top.size() != 8) return Fail(serror, SCRIPT_ERR_EXPECTED_8_BYTE_OPERANDS);
        const int64_t a = ReadInt64(top);
        // -(-2^63) does not fit in 64 bits, and negating it in C++ would be undefined.
        if (a == std::numeric_limits<int64_t>::min()) {
            stack.push_back(ITEM_FALSE);
            return true;
        }
        top = Int64Item(-a);
        stack.push_back(ITEM_TRUE);
        return true;
    }

    if (stack.size() < 2) return Fail(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
    const Item& ia = StackItem(stack, 2);
    const Item& ib = StackItem(stack, 1);
    if (ia.size() != 8 || ib.size() != 8) return Fail(serror, SCRIPT_ERR_EXPECTED_8_BYTE_OPERANDS);
    // Copied as values, because the lambdas below pop the items that ia and ib refer to.
    const int64_t a = ReadInt64(ia);
    const int64_t b = ReadInt64(ib);

    auto push_result = [&](int64_t result) {
        PopN(stack, 2);
        stack.push_back(Int64Item(result));
        stack.push_back(ITEM_TRUE);
    };
    auto push_bool = [&](bool v) {
        PopN(stack, 2);
        stack.push_back(v ? ITEM_TRUE : ITEM_FALSE);
    };

    int64_t result;
    switch (opcode) {
    case OP_ADD64:
    case OP_SUB64:
    case OP_MUL64: {
        // The builtins report a result that does not fit instead of running into undefined signed
        // overflow; 2^63 - 1 plus 1 is reported this way.
        const bool overflow = opcode == OP_ADD64   ? __builtin_add_overflow(a, b, &result)
                              : opcode == OP_SUB64 ? __builtin_sub_overflow(a, b, &result)
                                                   : __builtin_mul_overflow(a, b, &result);
        // Overflow is a result a script branches on: the operands stay.
        if (overflow) {
            stack.push_back(ITEM_FALSE);
        } else {
            push_result(result);
        }
        return true;
    }
    case OP_DIV64: {
        // The two cases without a 64-bit quotient: a zero divisor, and -2^63 / -1, which would be
        // 2^63. Both are undefined in C++ and must be caught before the division.
        if (b == 0 || (b == -1 && a == std::numeric_limits<int64_t>::min())) {
            stack.push_back(ITEM_FALSE);
            return true;
        }
        // Euclidean division: the remainder is never negative.
        int64_t q = a / b;
        // C++ rounds towards zero, so r takes the sign of a. The fix adds |b| to r and moves q by
        // one: -7 / 2 goes from q -3, r -1 to q -4, r 1, and -7 / -2 goes from q 3, r -1 to q 4, r
        // 1.
        int64_t r = a % b;
        if (r < 0) {
            if (b > 0) {
                r += b;
                q -= 1;
            } else {
                r -= b;
                q += 1;
            }
        }
        PopN(stack, 2);
        // The script finds true on top, then the quotient, then the remainder.
        stack.push_back(Int64Item(r));
        stack.push_back(Int64Item(q));
        stack.push_back(ITEM_TRUE);
        return true;
    }
    case OP_LESSTHAN64: push_bool(a < b); return true;
    case OP_LESSTHANOREQUAL64: push_bool(a <= b); return true;
    case OP_GREATERTHAN64: push_bool(a > b); return true;
    case OP_GREATERTHANOREQUAL64: push_bool(a >= b); return true;
    default:
        return Fail(serror, SCRIPT_ERR_OPCODE_NOT_UNDERSTOOD);
    }
}

bool EvalConversion(ScriptOpcode opcode, ScriptStack& stack, uint32_t flags, ScriptError* serror)
{
    if (stack.empty()) return Fail(serror, SCRIPT_ERR_STACK_SIZE_INVALID);
    Item& top = StackItem(stack, 1);
    switch (opcode) {
    case OP_SCRIPTNUMTOLE64:
        // The sign is extended: -1, the script number 0x81, becomes eight ff bytes.
        top = Int64Item(Number(top, flags).GetInt32());
        return true;
    case OP_LE64TOSCRIPTNUM: {
        if (top.size() != 8) return Fail(serror, SCRIPT_ERR_EXPECTED_8_BYTE_OPERANDS);
        const int64_t v = ReadInt64(top);
        // Four bytes of sign and magnitude hold at most 2^31 - 1 either way.
        constexpr int64_t MAX4 = std::numeric_limits<int32_t>::max();
        // -2^31 is refused although an int32_t holds it: its magnitude takes all 32 bits, so the
        // sign would need a fifth byte.
        if (v > MAX4 || v < -MAX4) return Fail(serror, SCRIPT_ERR_ARITHMETIC_OPCODE);
        top = CScriptInteger::Encode(v);
        return true;
    }
    case OP_LE32TOLE64: {
        if (top.size() != 4) return Fail(serror, SCRIPT_ERR_ARITHMETIC_OPCODE);
        // ReadLE32 is unsigned, so ff ff ff ff becomes 4294967295, not -1.
        top = Int64Item(int64_t(ReadLE32(top.data())));
        return true;
    }
    default:
        return Fail(serror, SCRIPT_ERR_OPCODE_NOT_UNDERSTOOD);
    }
}

// ---- Elliptic-curve checks ----

bool IsCompressedKeyForm(const Item& key)
{
    // The size test comes first so that key[0] exists. Only the encoding is judged, not whether
    // the point lies on the curve.
    return key.size() == CPubKey::COMPRESSED_SIZE && (key[0] == 0x02 || key[0] == 0x03);
}

// Both opcodes consume three items and push nothing; the script goes on only if the equation
// holds. Key forms are tested before the budget is charged, and the curve work is done after.
bool EvalCurveCheck(ScriptOpcode opcode, ScriptStack& stack, ScriptExecutionState& execdata, ScriptError* serror)
{
    // No count check: with fewer than three items the access itself fails.
    const Item& first = StackItem(stack, 3);
    const Item& second = StackItem(stack, 2);
    const Item& third = StackItem(stack, 1);

    if (opcode == OP_ECMULSCALARVERIFY) {
        // Q = k·P with Q, P compressed and k a 32-byte scalar.
        const Item& q = first;
        const Item& p = second;
        const Item& k = third;
        if (!IsCompressedKeyForm(q) || !IsCompressedKeyForm(p)) return Fail(serror, SCRIPT_ERR_PUBKEY_FORM);
        if (!ChargeBudget(execdata, serror)) return false;
        // Tested after the charge, unlike the key forms, so with the budget used up a scalar of
        // the wrong length reports the weight error.
        if (k.size() != 32) return Fail(serror, SCRIPT_ERR_EC_SCALAR_MULT_VERIFY);
        const CPubKey qkey(std::span<const unsigned char>(q.data(), q.size()));
        const CPubKey pkey(std::span<const unsigned char>(p.data(), p.size()));
        if (!qkey.CheckTweakMul(pkey, k.data())) return Fail(serror, SCRIPT_ERR_EC_SCALAR_MULT_VERIFY);
    } else {
        // P = X + t·G, P's first byte giving the parity of its y coordinate.
        const Item& p = first;
        const Item& t = second;
        const Item& x = third;
        if (!IsCompressedKeyForm(p) || t.size() != 32 || x.size() != 32) return Fail(serror, SCRIPT_ERR_PUBKEY_FORM);
        if (!ChargeBudget(execdata, serror)) return false;
        // The x-only key leaves out the first byte, so the parity travels separately as the last
        // argument of CheckTweak: 0x03 means an odd y.
        const CSchnorrPubKey tweaked(std::span<const unsigned char>(p.data() + 1, 32));
        const CSchnorrPubKey internal(x);
        uint256 tweak;
        std::memcpy(tweak.begin(), t.data(), 32);
        if (!tweaked.CheckTweak(internal, tweak, p[0] == 0x03)) return Fail(serror, SCRIPT_ERR_EC_SCALAR_MULT_VERIFY);
    }
    PopN(stack, 3);
    return true;
}

} // namespace

bool IsSidechainOpcode(ScriptOpcode opcode)
{
    // The ranges lean on the numeric order of the opcodes, so a new opcode numbered inside one of
    // them is claimed here and needs a case in EvalSidechainOpcode.
    return (opcode >= OP_CAT && opcode <= OP_RIGHT) || (opcode >= OP_INVERT && opcode <= OP_XOR) || opcode == OP_LSHIFT ||
           opcode == OP_RSHIFT || (opcode >= OP_DETERMINISTICRANDOM && opcode <= OP_TWEAKVERIFY);
}

bool EvalSidechainOpcode(ScriptOpcode opcode, ScriptStack& stack, uint32_t flags, const BaseSignatureChecker& checker, SigVersion sigversion,
                         ScriptExecutionState& execdata, ScriptError* serror)
{
    // Opcodes numbered below OP_SHA256INITIALIZE, such as OP_CAT and OP_CHECKSIGFROMSTACK, pass
    // this gate and run under the legacy rule sets too.
    if (opcode >= OP_SHA256INITIALIZE && opcode <= OP_TWEAKVERIFY && IsLegacyRuleSet(sigversion)) {
        return Fail(serror, SCRIPT_ERR_OPCODE_NOT_UNDERSTOOD);
    }
    switch (opcode) {
    case OP_CAT:
    case OP_SUBSTR:
    case OP_LEFT:
    case OP_RIGHT:
    case OP_SUBSTR_LAZY:
    case OP_INVERT:
    case OP_AND:
    case OP_OR:
    case OP_XOR:
    case OP_LSHIFT:
    case OP_RSHIFT:
        return EvalByteString(opcode, stack, flags, serror);
    case OP_DETERMINISTICRANDOM:
        return EvalDeterministicRandom(stack, flags, serror);
    case OP_CHECKSIGFROMSTACK:
    case OP_CHECKSIGFROMSTACKVERIFY:
        return EvalCheckSigFromStack(opcode, stack, flags, sigversion, execdata, serror);
    case OP_SHA256INITIALIZE:
    case OP_SHA256UPDATE:
    case OP_SHA256FINALIZE:
        return EvalStreamingSha256(opcode, stack, serror);
    case OP_ADD64:
    case OP_SUB64:
    case OP_MUL64:
    case OP_DIV64:
    case OP_NEG64:
    case OP_LESSTHAN64:
    case OP_LESSTHANOREQUAL64:
    case OP_GREATERTHAN64:
    case OP_GREATERTHANOREQUAL64:
        return EvalArithmetic64(opcode, stack, serror);
    case OP_SCRIPTNUMTOLE64:
    case OP_LE64TOSCRIPTNUM:
    case OP_LE32TOLE64:
        return EvalConversion(opcode, stack, flags, serror);
    case OP_ECMULSCALARVERIFY:
    case OP_TWEAKVERIFY:
        return EvalCurveCheck(opcode, stack, execdata, serror);
    default:
        // The gate above has already refused these under the legacy rule sets.
        if (IsIntrospectionOpcode(opcode)) return EvalIntrospectionOpcode(opcode, stack, flags, checker, serror);
        return Fail(serror, SCRIPT_ERR_OPCODE_NOT_UNDERSTOOD);
    }
}
