/*
 * Builds, parses and classifies script byte strings, and converts between integers and the signed
 * little-endian form that scripts carry. Writers append an opcode or length prefix, then the data.
 * Readers go through one parser, GetScriptOp, which advances an iterator one operation at a time;
 * the push tests, signature-operation counts and peg-out matching are loops over it that differ in
 * how they treat a parse failure. The witness-program test looks at fixed byte positions instead,
 * and opcode names come from tables indexed by opcode value.
 */
#include <script/script.h>

#include <util/strencodings.h>

CScript& CScript::PushInt64(int64_t n)
{
    if (n == -1 || (n >= 1 && n <= 16)) {
        // OP_1 - 1 is 0x50, so 5 becomes 0x55 (OP_5) and -1 becomes 0x4f (OP_1NEGATE). Zero needs
        // its own branch because 0x50 is OP_RESERVED.
        push_back(static_cast<unsigned char>(n + (OP_1 - 1)));
    } else if (n == 0) {
        push_back(OP_0);
    } else {
        *this << CScriptInteger::Encode(n);
    }
    return *this;
}

CScript& CScript::operator<<(const CScriptInteger& n) { return *this << n.getvch(); }

// Picks the prefix from the length alone: 75 bytes take the single byte 4b, 76 take 4c 4c, and 256
// take 4d 00 01. The content is not examined, so the one byte 05 is written as 01 05 and not as
// OP_5. Empty data writes just 00, which is OP_0.
CScript& CScript::operator<<(std::span<const unsigned char> data)
{
    const size_t n = data.size();
    if (n < OP_PUSHDATA1) {
        push_back(static_cast<unsigned char>(n));
    } else if (n <= 0xff) {
        push_back(OP_PUSHDATA1);
        push_back(static_cast<unsigned char>(n));
    } else if (n <= 0xffff) {
        push_back(OP_PUSHDATA2);
        push_back(static_cast<unsigned char>(n & 0xff));
        push_back(static_cast<unsigned char>(n >> 8));
    } else {
        push_back(OP_PUSHDATA4);
        for (int i = 0; i < 4; ++i) push_back(static_cast<unsigned char>(n >> (8 * i)));
    }
    insert(end(), data.data(), data.data() + n);
    return *this;
}

// On success pc stands at the next operation. On failure opcodeRet stays OP_INVALIDOPCODE, but pc
// may already be past the opcode and its length bytes, so a caller must stop and not retry from
// there.
static bool GetScriptOp(CScriptBase::const_iterator& pc, CScriptBase::const_iterator end, ScriptOpcode& opcodeRet, std::vector<unsigned char>* pvchRet)
{
    opcodeRet = OP_INVALIDOPCODE;
    if (pvchRet) pvchRet->clear();
    if (pc >= end) return false;
    unsigned int opcode = *pc++;
    if (opcode <= OP_PUSHDATA4) {
        uint64_t nSize = 0;
        if (opcode < OP_PUSHDATA1) {
            nSize = opcode;
        } else if (opcode == OP_PUSHDATA1) {
            if (end - pc < 1) return false;
            nSize = *pc++;
        } else if (opcode == OP_PUSHDATA2) {
            if (end - pc < 2) return false;
            nSize = uint64_t(pc[0]) | (uint64_t(pc[1]) << 8);
            pc += 2;
        } else {
            if (end - pc < 4) return false;
            nSize = uint64_t(pc[0]) | (uint64_t(pc[1]) << 8) | (uint64_t(pc[2]) << 16) | (uint64_t(pc[3]) << 24);
            pc += 4;
        }
        // Compared before pc moves, so the iterator never passes end. The 64-bit width holds the
        // largest four-byte length without wrapping.
        if (uint64_t(end - pc) < nSize) return false;
        if (pvchRet) pvchRet->assign(pc, pc + nSize);
        pc += nSize;
    }
    // Opcodes above OP_PUSHDATA4 reach this point with the data still empty from the clear above;
    // OP_1 therefore reports no data, although it stands for a number.
    opcodeRet = static_cast<ScriptOpcode>(opcode);
    return true;
}

bool CScript::GetOp(const_iterator& pc, ScriptOpcode& opcodeRet, std::vector<unsigned char>& vchRet) const
{
    return GetScriptOp(pc, end(), opcodeRet, &vchRet);
}

bool CScript::GetOp(const_iterator& pc, ScriptOpcode& opcodeRet) const
{
    return GetScriptOp(pc, end(), opcodeRet, nullptr);
}

std::string CWitnessStack::ToString() const
{
    std::string ret = "CScriptWitness(";
    for (size_t i = 0; i < stack.size(); ++i) {
        if (i) ret += ", ";
        ret += ToHexString(stack[i]);
    }
    return ret + ")";
}

bool CScriptInteger::IsMinimallyEncoded(std::span<const unsigned char> vch)
{
    if (vch.empty()) return true;
    // With other bits set, the last byte is needed for the magnitude. Otherwise 00 and 80 alone
    // fail, as zero must be empty; ff 00 (255) passes and 7f 00 fails.
    if ((vch.back() & 0x7f) != 0) return true;
    // The last byte holds only the sign: it is needed only when the byte
    // before it has its top bit set.
    return vch.size() > 1 && (vch[vch.size() - 2] & 0x80) != 0;
}

CScriptInteger::CScriptInteger(std::span<const unsigned char> vch, bool fRequireMinimal, size_t maxSize)
{
    // A value longer than 8 bytes cannot be held, whatever the limit.
    if (vch.size() > maxSize || vch.size() > 8) throw scriptnum_error("script number overflow");
    if (fRequireMinimal && !IsMinimallyEncoded(vch)) throw scriptnum_error("non-minimally encoded script number");
    if (vch.empty()) {
        m_value = 0;
        return;
    }
    uint64_t result = 0;
    for (size_t i = 0; i != vch.size(); ++i) result |= uint64_t(vch[i]) << (8 * i);
    if (vch.back() & 0x80) {
        // Clears the sign bit in the top byte: ff 80 loads as 0x80ff, becomes 0xff and yields
        // -255. Even with eight bytes the magnitude is below 2^63, so the negation cannot
        // overflow. When minimal encoding is not required, a lone 80 decodes to 0.
        uint64_t magnitude = result & ~(uint64_t{0x80} << (8 * (vch.size() - 1)));
        m_value = -int64_t(magnitude);
        return;
    }
    m_value = int64_t(result);
}

std::vector<unsigned char> CScriptInteger::Serialize(int64_t value)
{
    std::vector<unsigned char> result;
    if (value == 0) return result;
    const bool neg = value < 0;
    // Negating in unsigned arithmetic also covers the lowest int64_t, whose magnitude 2^63 has no
    // signed counterpart. That value encodes to nine bytes, which the decoding constructor
    // refuses.
    uint64_t absvalue = neg ? ~uint64_t(value) + 1 : uint64_t(value);
    while (absvalue) {
        result.push_back(absvalue & 0xff);
        absvalue >>= 8;
    }
    // The top bit of the last byte is the sign. If the magnitude already uses it, an extra byte
    // carries the sign: 255 gives ff 00 and -255 gives ff 80. Otherwise the sign shares the byte,
    // so -1 gives 81.
    if (result.back() & 0x80) {
        result.push_back(neg ? 0x80 : 0);
    } else if (neg) {
        result.back() |= 0x80;
    }
    return result;
}

std::string GetOpName(ScriptOpcode opcode)
{
    switch (opcode) {
    case OP_0: return "0";
    case OP_PUSHDATA1: return "OP_PUSHDATA1";
    case OP_PUSHDATA2: return "OP_PUSHDATA2";
    case OP_PUSHDATA4: return "OP_PUSHDATA4";
    case OP_1NEGATE: return "-1";
    case OP_RESERVED: return "OP_RESERVED";
    case OP_INVALIDOPCODE: return "OP_INVALIDOPCODE";
    default: break;
    }
    if (opcode >= OP_1 && opcode <= OP_16) return std::to_string(int(opcode) - int(OP_1 - 1));
    static const char* const kStandard[] = {
        "OP_NOP", "OP_VER", "OP_IF", "OP_NOTIF", "OP_VERIF", "OP_VERNOTIF", "OP_ELSE", "OP_ENDIF", "OP_VERIFY", "OP_RETURN",
        "OP_TOALTSTACK", "OP_FROMALTSTACK", "OP_2DROP", "OP_2DUP", "OP_3DUP", "OP_2OVER", "OP_2ROT", "OP_2SWAP", "OP_IFDUP",
        "OP_DEPTH", "OP_DROP", "OP_DUP", "OP_NIP", "OP_OVER", "OP_PICK", "OP_ROLL", "OP_ROT", "OP_SWAP", "OP_TUCK",
        "OP_CAT", "OP_SUBSTR", "OP_LEFT", "OP_RIGHT", "OP_SIZE",
        "OP_INVERT", "OP_AND", "OP_OR", "OP_XOR", "OP_EQUAL", "OP_EQUALVERIFY", "OP_RESERVED1", "OP_RESERVED2",
        "OP_1ADD", "OP_1SUB", "OP_2MUL", "OP_2DIV", "OP_NEGATE", "OP_ABS", "OP_NOT", "OP_0NOTEQUAL", "OP_ADD", "OP_SUB",
        "OP_MUL", "OP_DIV", "OP_MOD", "OP_LSHIFT", "OP_RSHIFT", "OP_BOOLAND", "OP_BOOLOR", "OP_NUMEQUAL",
        "OP_NUMEQUALVERIFY", "OP_NUMNOTEQUAL", "OP_LESSTHAN", "OP_GREATERTHAN", "OP_LESSTHANOREQUAL",
        "OP_GREATERTHANOREQUAL", "OP_MIN", "OP_MAX", "OP_WITHIN",
        "OP_RIPEMD160", "OP_SHA1", "OP_SHA256", "OP_HASH160", "OP_HASH256", "OP_CODESEPARATOR", "OP_CHECKSIG",
        "OP_CHECKSIGVERIFY", "OP_CHECKMULTISIG", "OP_CHECKMULTISIGVERIFY",
        "OP_NOP1", "OP_CHECKLOCKTIMEVERIFY", "OP_CHECKSEQUENCEVERIFY", "OP_NOP4", "OP_NOP5", "OP_NOP6", "OP_NOP7",
        "OP_NOP8", "OP_NOP9", "OP_NOP10", "OP_CHECKSIGADD",
    };
    // Checks the length of the table but not its order; entries must follow the opcode values,
    // because the lookup subtracts OP_NOP and indexes directly.
    static_assert(sizeof(kStandard) / sizeof(kStandard[0]) == OP_CHECKSIGADD - OP_NOP + 1);
    static const char* const kSidechain[] = {
        "OP_DETERMINISTICRANDOM", "OP_CHECKSIGFROMSTACK", "OP_CHECKSIGFROMSTACKVERIFY", "OP_SUBSTR_LAZY",
        "OP_SHA256INITIALIZE", "OP_SHA256UPDATE", "OP_SHA256FINALIZE",
        "OP_INSPECTINPUTOUTPOINT", "OP_INSPECTINPUTASSET", "OP_INSPECTINPUTVALUE", "OP_INSPECTINPUTSCRIPTPUBKEY",
        "OP_INSPECTINPUTSEQUENCE", "OP_INSPECTINPUTISSUANCE", "OP_PUSHCURRENTINPUTINDEX",
        "OP_INSPECTOUTPUTASSET", "OP_INSPECTOUTPUTVALUE", "OP_INSPECTOUTPUTNONCE", "OP_INSPECTOUTPUTSCRIPTPUBKEY",
        "OP_INSPECTVERSION", "OP_INSPECTLOCKTIME", "OP_INSPECTNUMINPUTS", "OP_INSPECTNUMOUTPUTS", "OP_TXWEIGHT",
        "OP_ADD64", "OP_SUB64", "OP_MUL64", "OP_DIV64", "OP_NEG64", "OP_LESSTHAN64", "OP_LESSTHANOREQUAL64",
        "OP_GREATERTHAN64", "OP_GREATERTHANOREQUAL64", "OP_SCRIPTNUMTOLE64", "OP_LE64TOSCRIPTNUM", "OP_LE32TOLE64",
        "OP_ECMULSCALARVERIFY", "OP_TWEAKVERIFY",
    };
    static_assert(sizeof(kSidechain) / sizeof(kSidechain[0]) == OP_TWEAKVERIFY - OP_DETERMINISTICRANDOM + 1);
    // The two tables leave a gap at 0xbb to 0xbf, which falls through to the unknown name.
    if (opcode >= OP_NOP && opcode <= OP_CHECKSIGADD) return kStandard[opcode - OP_NOP];
    if (opcode >= OP_DETERMINISTICRANDOM && opcode <= OP_TWEAKVERIFY) return kSidechain[opcode - OP_DETERMINISTICRANDOM];
    return "OP_UNKNOWN";
}

// The set mixes named opcodes, such as OP_RESERVED (0x50), OP_VER (0x62) and OP_MUL to OP_MOD
// (0x95 to 0x97), with the unassigned ranges 0xbb to 0xbf and 0xe5 to 0xfe. OP_INVALIDOPCODE
// (0xff) is outside it. Giving an opcode in these ranges a meaning requires changing this test as
// well.
bool IsOpSuccess(ScriptOpcode opcode)
{
    return opcode == 0x50 || opcode == 0x62 || opcode == 0x89 || opcode == 0x8a || opcode == 0x8d || opcode == 0x8e ||
           (opcode >= 0x95 && opcode <= 0x97) || (opcode >= 0xbb && opcode <= 0xbf) || (opcode >= 0xe5 && opcode <= 0xfe);
}

bool CScript::IsWitnessProgram(int& version, std::vector<unsigned char>& program) const
{
    if (size() < 4 || size() > 42) return false;
    if ((*this)[0] != OP_0 && ((*this)[0] < OP_1 || (*this)[0] > OP_16)) return false;
    // Together with the size bounds, this forces the second byte into 2 to 40, so it can only be a
    // direct push. For 00 14 and 20 bytes, 20 + 2 equals the size 22. Both outputs are written
    // after the last check and stay untouched on failure.
    if (size_t((*this)[1]) + 2 != size()) return false;
    version = (*this)[0] == OP_0 ? 0 : int((*this)[0]) - int(OP_1 - 1);
    program.assign(begin() + 2, end());
    return true;
}

bool CScript::IsPushOnly(const_iterator pc) const
{
    // An empty range counts as push-only; a truncated push does not.
    while (pc < end()) {
        ScriptOpcode opcode;
        if (!GetOp(pc, opcode)) return false;
        if (opcode > OP_16) return false;
    }
    return true;
}

bool CScript::HasValidOps() const
{
    const_iterator pc = begin();
    std::vector<unsigned char> data;
    while (pc < end()) {
        ScriptOpcode opcode;
        // The data is read out so that its length can be checked; a push of 521 bytes fails even
        // if it parses. The opcode test is a plain upper bound, so the unassigned values 0xbb to
        // 0xbf pass it.
        if (!GetOp(pc, opcode, data) || opcode > HIGHEST_OPCODE || data.size() > MAX_PUSH_SIZE) return false;
    }
    return true;
}

unsigned int CScript::GetSigOpCount(bool fAccurate) const
{
    unsigned int n = 0;
    const_iterator pc = begin();
    ScriptOpcode last = OP_INVALIDOPCODE;
    while (pc < end()) {
        ScriptOpcode opcode;
        // A malformed operation ends the count but keeps what was counted before it.
        if (!GetOp(pc, opcode)) break;
        if (opcode == OP_CHECKSIG || opcode == OP_CHECKSIGVERIFY || opcode == OP_CHECKSIGFROMSTACK || opcode == OP_CHECKSIGFROMSTACKVERIFY) {
            n++;
        } else if (opcode == OP_CHECKMULTISIG || opcode == OP_CHECKMULTISIGVERIFY) {
            if (fAccurate && last >= OP_1 && last <= OP_16) {
                // With OP_3 just before the check this adds 0x53 - 0x50 = 3. A key count of OP_0,
                // or one pushed as data (01 03), does not qualify and is charged the maximum.
                n += unsigned(last) - unsigned(OP_1 - 1);
            } else {
                n += MAX_MULTISIG_PUBKEYS;
            }
        }
        last = opcode;
    }
    return n;
}

unsigned int CScript::GetSigOpCount(const CScript& scriptSig) const
{
    // For other script types the argument is ignored and this script's own operations are counted.
    if (!IsPayToScriptHash()) return GetSigOpCount(true);
    // The redeem script is the data of the input script's last push.
    const_iterator pc = scriptSig.begin();
    std::vector<unsigned char> data;
    while (pc < scriptSig.end()) {
        ScriptOpcode opcode;
        if (!scriptSig.GetOp(pc, opcode, data)) return 0;
        // An input script with a non-push operation yields 0, as does one that does not parse.
        if (opcode > OP_16) return 0;
    }
    // Each read replaces data, so the last push remains. It is empty if the input script is empty
    // or ends in an opcode such as OP_1, and the count is then 0.
    const CScript subscript(data.begin(), data.end());
    return subscript.GetSigOpCount(true);
}

bool CScript::IsPegoutScript(uint256& genesis_hash, CScript& pegout_script) const
{
    const_iterator pc = begin();
    std::vector<unsigned char> data;
    ScriptOpcode opcode;
    if (!GetOp(pc, opcode, data) || opcode != OP_RETURN) return false;
    // Length-prefixed pushes are accepted in whichever form, but OP_1NEGATE and OP_1 to OP_16 are
    // not. The exact size also ensures that the copy below fills the hash without overrunning it.
    if (!GetOp(pc, opcode, data) || opcode > OP_PUSHDATA4 || data.size() != 32) return false;
    uint256 hash;
    std::copy(data.begin(), data.end(), hash.begin());
    // The destination may be empty: OP_0 is accepted here.
    if (!GetOp(pc, opcode, data) || opcode > OP_PUSHDATA4) return false;
    CScript destination(data.begin(), data.end());
    // Anything after the three leading operations must be pushes; reading
    // stops at the end or at an operation that does not parse.
    while (GetOp(pc, opcode)) {
        // Stricter than IsPushOnly, which would let OP_1 to OP_16 through.
        if (opcode > OP_PUSHDATA4) return false;
    }
    // Assigned only once the whole script has matched, so a failed match leaves the caller's
    // variables unchanged.
    genesis_hash = hash;
    pegout_script = std::move(destination);
    return true;
}

bool CScript::IsPegoutScript(const uint256& genesis_hash) const
{
    uint256 found;
    CScript destination;
    return IsPegoutScript(found, destination) && found == genesis_hash;
}

size_t CWitnessStack::SerializedSize() const
{
    // Must stay in step with Serialize. An empty stack takes 1 byte for its count; a single
    // 72-byte item takes 1 + 1 + 72 = 74.
    size_t total = CompactSizeLength(stack.size());
    for (const auto& item : stack) total += CompactSizeLength(item.size()) + item.size();
    return total;
}
