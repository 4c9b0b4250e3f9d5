// Scripts as byte strings: the least of the script type that the data
// primitives need (the byte string, opcode reading, the pay-to-script-hash
// test and pushes), the witness stack, and CScriptInteger, the script-stack
// number with its minimal encoding. The interpreter lives elsewhere.
#ifndef KORVANE_SCRIPT_SCRIPT_H
#define KORVANE_SCRIPT_SCRIPT_H

#include <crypto/check.h>
#include <prevector.h>
#include <serialize.h>
#include <uint256.h>

#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

/** Largest script the engine accepts; longer stored scripts become OP_RETURN. */
static constexpr unsigned int MAX_SCRIPT_SIZE = 10000;

/** Largest data push a script may hold and still have valid operations. */
static constexpr unsigned int MAX_PUSH_SIZE = 520;

/** Signature operations charged for a multisig check whose key count is not
 *  counted exactly, and the most keys one multisig check may name. */
static constexpr int MAX_MULTISIG_PUBKEYS = 20;

/** One opcode byte. The type is wider than a byte so that building a script
 *  can refuse a value outside 0 to 255. */
enum ScriptOpcode : unsigned int {
    // pushes
    OP_0 = 0x00,
    OP_FALSE = OP_0,
    OP_PUSHDATA1 = 0x4c,
    OP_PUSHDATA2 = 0x4d,
    OP_PUSHDATA4 = 0x4e,
    OP_1NEGATE = 0x4f,
    OP_RESERVED = 0x50,
    OP_1 = 0x51,
    OP_TRUE = OP_1,
    OP_2 = 0x52,
    OP_3 = 0x53,
    OP_4 = 0x54,
    OP_5 = 0x55,
    OP_6 = 0x56,
    OP_7 = 0x57,
    OP_8 = 0x58,
    OP_9 = 0x59,
    OP_10 = 0x5a,
    OP_11 = 0x5b,
    OP_12 = 0x5c,
    OP_13 = 0x5d,
    OP_14 = 0x5e,
    OP_15 = 0x5f,
    OP_16 = 0x60,

    // standard opcodes
    OP_NOP = 0x61,
    OP_VER = 0x62,
    OP_IF = 0x63,
    OP_NOTIF = 0x64,
    OP_VERIF = 0x65,
    OP_VERNOTIF = 0x66,
    OP_ELSE = 0x67,
    OP_ENDIF = 0x68,
    OP_VERIFY = 0x69,
    OP_RETURN = 0x6a,
    OP_TOALTSTACK = 0x6b,
    OP_FROMALTSTACK = 0x6c,
    OP_2DROP = 0x6d,
    OP_2DUP = 0x6e,
    OP_3DUP = 0x6f,
    OP_2OVER = 0x70,
    OP_2ROT = 0x71,
    OP_2SWAP = 0x72,
    OP_IFDUP = 0x73,
    OP_DEPTH = 0x74,
    OP_DROP = 0x75,
    OP_DUP = 0x76,
    OP_NIP = 0x77,
    OP_OVER = 0x78,
    OP_PICK = 0x79,
    OP_ROLL = 0x7a,
    OP_ROT = 0x7b,
    OP_SWAP = 0x7c,
    OP_TUCK = 0x7d,
    OP_CAT = 0x7e,
    OP_SUBSTR = 0x7f,
    OP_LEFT = 0x80,
    OP_RIGHT = 0x81,
    OP_SIZE = 0x82,
    OP_INVERT = 0x83,
    OP_AND = 0x84,
    OP_OR = 0x85,
    OP_XOR = 0x86,
    OP_EQUAL = 0x87,
    OP_EQUALVERIFY = 0x88,
    OP_RESERVED1 = 0x89,
    OP_RESERVED2 = 0x8a,
    OP_1ADD = 0x8b,
    OP_1SUB = 0x8c,
    OP_2MUL = 0x8d,
    OP_2DIV = 0x8e,
    OP_NEGATE = 0x8f,
    OP_ABS = 0x90,
    OP_NOT = 0x91,
    OP_0NOTEQUAL = 0x92,
    OP_ADD = 0x93,
    OP_SUB = 0x94,
    OP_MUL = 0x95,
    OP_DIV = 0x96,
    OP_MOD = 0x97,
    OP_LSHIFT = 0x98,
    OP_RSHIFT = 0x99,
    OP_BOOLAND = 0x9a,
    OP_BOOLOR = 0x9b,
    OP_NUMEQUAL = 0x9c,
    OP_NUMEQUALVERIFY = 0x9d,
    OP_NUMNOTEQUAL = 0x9e,
    OP_LESSTHAN = 0x9f,
    OP_GREATERTHAN = 0xa0,
    OP_LESSTHANOREQUAL = 0xa1,
    OP_GREATERTHANOREQUAL = 0xa2,
    OP_MIN = 0xa3,
    OP_MAX = 0xa4,
    OP_WITHIN = 0xa5,
    OP_RIPEMD160 = 0xa6,
    OP_SHA1 = 0xa7,
    OP_SHA256 = 0xa8,
    OP_HASH160 = 0xa9,
    OP_HASH256 = 0xaa,
    OP_CODESEPARATOR = 0xab,
    OP_CHECKSIG = 0xac,
    OP_CHECKSIGVERIFY = 0xad,
    OP_CHECKMULTISIG = 0xae,
    OP_CHECKMULTISIGVERIFY = 0xaf,
    OP_NOP1 = 0xb0,
    OP_CHECKLOCKTIMEVERIFY = 0xb1,
    OP_CHECKSEQUENCEVERIFY = 0xb2,
    OP_NOP4 = 0xb3,
    OP_NOP5 = 0xb4,
    OP_NOP6 = 0xb5,
    OP_NOP7 = 0xb6,
    OP_NOP8 = 0xb7,
    OP_NOP9 = 0xb8,
    OP_NOP10 = 0xb9,
    OP_CHECKSIGADD = 0xba,

    // sidechain opcodes
    OP_DETERMINISTICRANDOM = 0xc0,
    OP_CHECKSIGFROMSTACK = 0xc1,
    OP_CHECKSIGFROMSTACKVERIFY = 0xc2,
    OP_SUBSTR_LAZY = 0xc3,
    OP_SHA256INITIALIZE = 0xc4,
    OP_SHA256UPDATE = 0xc5,
    OP_SHA256FINALIZE = 0xc6,
    OP_INSPECTINPUTOUTPOINT = 0xc7,
    OP_INSPECTINPUTASSET = 0xc8,
    OP_INSPECTINPUTVALUE = 0xc9,
    OP_INSPECTINPUTSCRIPTPUBKEY = 0xca,
    OP_INSPECTINPUTSEQUENCE = 0xcb,
    OP_INSPECTINPUTISSUANCE = 0xcc,
    OP_PUSHCURRENTINPUTINDEX = 0xcd,
    OP_INSPECTOUTPUTASSET = 0xce,
    OP_INSPECTOUTPUTVALUE = 0xcf,
    OP_INSPECTOUTPUTNONCE = 0xd0,
    OP_INSPECTOUTPUTSCRIPTPUBKEY = 0xd1,
    OP_INSPECTVERSION = 0xd2,
    OP_INSPECTLOCKTIME = 0xd3,
    OP_INSPECTNUMINPUTS = 0xd4,
    OP_INSPECTNUMOUTPUTS = 0xd5,
    OP_TXWEIGHT = 0xd6,
    OP_ADD64 = 0xd7,
    OP_SUB64 = 0xd8,
    OP_MUL64 = 0xd9,
    OP_DIV64 = 0xda,
    OP_NEG64 = 0xdb,
    OP_LESSTHAN64 = 0xdc,
    OP_LESSTHANOREQUAL64 = 0xdd,
    OP_GREATERTHAN64 = 0xde,
    OP_GREATERTHANOREQUAL64 = 0xdf,
    OP_SCRIPTNUMTOLE64 = 0xe0,
    OP_LE64TOSCRIPTNUM = 0xe1,
    OP_LE32TOLE64 = 0xe2,
    OP_ECMULSCALARVERIFY = 0xe3,
    OP_TWEAKVERIFY = 0xe4,

    OP_INVALIDOPCODE = 0xff,
};

/** The highest defined opcode; HasValidOps refuses every opcode above it. */
static constexpr unsigned int HIGHEST_OPCODE = OP_TWEAKVERIFY;

/** The printed name of an opcode ("OP_UNKNOWN" for undefined values and for
 *  the direct push lengths). */
std::string GetOpName(ScriptOpcode opcode);

/** Tapscript success opcodes: their presence anywhere in a tapscript decides
 *  the spend before it is evaluated. */
bool IsOpSuccess(ScriptOpcode opcode);

using CScriptBase = prevector<28, unsigned char>;

/** A script: bytes in a small-buffer vector with 28 inline bytes; serialized
 *  as a compact-size length followed by the bytes. */
class CScript : public CScriptBase
{
public:
    CScript() = default;
    CScript(const_iterator pbegin, const_iterator pend) : CScriptBase(pbegin, pend) {}
    CScript(std::vector<unsigned char>::const_iterator pbegin, std::vector<unsigned char>::const_iterator pend) : CScriptBase(pbegin, pend) {}
    explicit CScript(std::span<const unsigned char> bytes) : CScriptBase(bytes.begin(), bytes.end()) {}

    template <typename Stream> void Serialize(Stream& s) const { ::Serialize(s, static_cast<const CScriptBase&>(*this)); }
    template <typename Stream> void Unserialize(Stream& s) { ::Unserialize(s, static_cast<CScriptBase&>(*this)); }

    /** Appends one opcode byte; a value outside 0 to 255 throws
     *  std::runtime_error and leaves the script unchanged. */
    CScript& operator<<(ScriptOpcode opcode)
    {
        if (opcode > 0xff) throw std::runtime_error("CScript::operator<<(): invalid opcode");
        insert(end(), static_cast<unsigned char>(opcode));
        return *this;
    }
    /** Pushes a number: OP_0, OP_1NEGATE and OP_1..OP_16 where they fit,
     *  otherwise a data push of its script-number encoding. */
    CScript& PushInt64(int64_t n);
    CScript& operator<<(int64_t n) { return PushInt64(n); }
    /** Always a data push of the number's encoding (5 gives 01 05). */
    CScript& operator<<(const class CScriptInteger& n);
    /** Pushes data with the shortest push opcode. */
    CScript& operator<<(std::span<const unsigned char> data);
    CScript& operator<<(const std::vector<unsigned char>& data) { return *this << std::span<const unsigned char>(data); }

    /** Reads one opcode (and its pushed data) at pc; false at the end or on a
     *  push that runs past the end. */
    bool GetOp(const_iterator& pc, ScriptOpcode& opcodeRet, std::vector<unsigned char>& vchRet) const;
    bool GetOp(const_iterator& pc, ScriptOpcode& opcodeRet) const;

    /** Exactly OP_HASH160 <20 bytes> OP_EQUAL. */
    bool IsPayToScriptHash() const
    {
        return size() == 23 && (*this)[0] == OP_HASH160 && (*this)[1] == 0x14 && (*this)[22] == OP_EQUAL;
    }
    /** Exactly OP_0 <32 bytes>. */
    bool IsPayToWitnessScriptHash() const { return size() == 34 && (*this)[0] == OP_0 && (*this)[1] == 0x20; }
    /** Exactly OP_DUP OP_HASH160 <20 bytes> OP_EQUALVERIFY OP_CHECKSIG. */
    bool IsPayToPubkeyHash() const
    {
        return size() == 25 && (*this)[0] == OP_DUP && (*this)[1] == OP_HASH160 && (*this)[2] == 0x14 &&
               (*this)[23] == OP_EQUALVERIFY && (*this)[24] == OP_CHECKSIG;
    }
    /** Exactly OP_0 <20 bytes>. */
    bool IsPayToWitnessPubkeyHash() const { return size() == 22 && (*this)[0] == OP_0 && (*this)[1] == 0x14; }
    /** A version byte (OP_0, OP_1..OP_16) and one direct push of 2 to 40
     *  bytes filling the rest; fills the version and the program. */
    bool IsWitnessProgram(int& version, std::vector<unsigned char>& program) const;

    /** Every operation from pc to the end parses and is at most OP_16
     *  (OP_RESERVED counts as a push here). */
    bool IsPushOnly(const_iterator pc) const;
    bool IsPushOnly() const { return IsPushOnly(begin()); }
    /** Every operation parses, is at most HIGHEST_OPCODE and pushes at most
     *  MAX_PUSH_SIZE bytes. */
    bool HasValidOps() const;

    /** Signature operations; with fAccurate a multisig check preceded by
     *  OP_1..OP_16 counts that number instead of MAX_MULTISIG_PUBKEYS. */
    unsigned int GetSigOpCount(bool fAccurate) const;
    /** Called on a spent output script: for pay-to-script-hash, the accurate
     *  count of the redeem script the input script pushes last. */
    unsigned int GetSigOpCount(const CScript& scriptSig) const;

    /** OP_RETURN <32-byte parent genesis hash> <destination script> and
     *  only pushes after them. */
    bool IsPegoutScript(uint256& genesis_hash, CScript& pegout_script) const;
    bool IsPegoutScript(const uint256& genesis_hash) const;

    /** Empties the script and releases its heap storage. */
    void clear()
    {
        CScriptBase::clear();
        shrink_to_fit();
    }
};

/** A stack of witness items. */
struct CWitnessStack {
    std::vector<std::vector<unsigned char>> stack;

    CWitnessStack() = default;
    bool IsNull() const { return stack.empty(); }
    void SetNull()
    {
        stack.clear();
        stack.shrink_to_fit();
    }
    /** "CScriptWitness(" items in hex joined by ", " ")". */
    std::string ToString() const;
    /** Bytes of the serialized form: the item count's compact size, then
     *  each item's compact-size length and bytes. */
    size_t SerializedSize() const;
    friend bool operator==(const CWitnessStack& a, const CWitnessStack& b) { return a.stack == b.stack; }
    friend bool operator!=(const CWitnessStack& a, const CWitnessStack& b) { return !(a == b); }

    template <typename Stream> void Serialize(Stream& s) const { ::Serialize(s, stack); }
    template <typename Stream> void Unserialize(Stream& s) { ::Unserialize(s, stack); }
};

class scriptnum_error : public std::runtime_error
{
public:
    explicit scriptnum_error(const std::string& str) : std::runtime_error(str) {}
};

/** An integer as it lives on the script stack: little-endian sign-magnitude,
 *  at most maxSize bytes when decoded, held as a signed 64-bit value. */
class CScriptInteger
{
    int64_t m_value;

public:
    static constexpr size_t DEFAULT_MAX_SIZE = 4;
    static constexpr size_t DEFAULT_MAX_NUM_SIZE = DEFAULT_MAX_SIZE;

    explicit CScriptInteger(int64_t n) : m_value(n) {}
    /** Decodes vch; throws scriptnum_error "script number overflow" when longer
     *  than maxSize, "non-minimally encoded script number" when fRequireMinimal
     *  and the encoding is not minimal. */
    CScriptInteger(std::span<const unsigned char> vch, bool fRequireMinimal, size_t maxSize = DEFAULT_MAX_SIZE);

    /** True when vch is the minimal encoding of its value. */
    static bool IsMinimallyEncoded(std::span<const unsigned char> vch);

    /** The minimal encoding of value (zero is the empty string). */
    static std::vector<unsigned char> Serialize(int64_t value);
    static std::vector<unsigned char> Encode(int64_t value) { return Serialize(value); }

    int64_t GetInt64() const { return m_value; }
    int GetInt32() const
    {
        if (m_value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
        if (m_value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
        return int(m_value);
    }
    std::vector<unsigned char> getvch() const { return Encode(m_value); }

    friend bool operator==(const CScriptInteger& a, int64_t b) { return a.m_value == b; }
    friend auto operator<=>(const CScriptInteger& a, int64_t b) { return a.m_value <=> b; }
    friend bool operator==(const CScriptInteger& a, const CScriptInteger& b) { return a.m_value == b.m_value; }
    friend auto operator<=>(const CScriptInteger& a, const CScriptInteger& b) { return a.m_value <=> b.m_value; }

    // The exact result must fit in 64 bits; bounded operand sizes guarantee
    // it, so a violation is a programming error.
    CScriptInteger operator+(int64_t rhs) const
    {
        int64_t r;
        const bool overflow = __builtin_add_overflow(m_value, rhs, &r);
        KORVANE_CRYPTO_ASSERT(!overflow);
        return CScriptInteger(r);
    }
    CScriptInteger operator-(int64_t rhs) const
    {
        int64_t r;
        const bool overflow = __builtin_sub_overflow(m_value, rhs, &r);
        KORVANE_CRYPTO_ASSERT(!overflow);
        return CScriptInteger(r);
    }
    CScriptInteger operator+(const CScriptInteger& rhs) const { return *this + rhs.m_value; }
    CScriptInteger operator-(const CScriptInteger& rhs) const { return *this - rhs.m_value; }
    CScriptInteger operator-() const
    {
        KORVANE_CRYPTO_ASSERT(m_value != std::numeric_limits<int64_t>::min());
        return CScriptInteger(-m_value);
    }
    CScriptInteger& operator+=(int64_t rhs) { return *this = *this + rhs; }
    CScriptInteger& operator-=(int64_t rhs) { return *this = *this - rhs; }
};

#endif // KORVANE_SCRIPT_SCRIPT_H
