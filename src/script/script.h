// Scripts as byte strings: the least of the script type that the data
// primitives need (the byte string, opcode reading, the pay-to-script-hash
// test and pushes), the witness stack, and CScriptInteger, the script-stack
// number with its minimal encoding. The interpreter lives elsewhere.
#ifndef KORVANE_SCRIPT_SCRIPT_H
#define KORVANE_SCRIPT_SCRIPT_H

#include <prevector.h>
#include <serialize.h>

#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

/** Largest script the engine accepts; longer stored scripts become OP_RETURN. */
static constexpr unsigned int MAX_SCRIPT_SIZE = 10000;

enum opcodetype : uint8_t {
    OP_0 = 0x00,
    OP_FALSE = OP_0,
    OP_PUSHDATA1 = 0x4c,
    OP_PUSHDATA2 = 0x4d,
    OP_PUSHDATA4 = 0x4e,
    OP_1NEGATE = 0x4f,
    OP_1 = 0x51,
    OP_TRUE = OP_1,
    OP_16 = 0x60,
    OP_RETURN = 0x6a,
    OP_DUP = 0x76,
    OP_EQUAL = 0x87,
    OP_EQUALVERIFY = 0x88,
    OP_HASH160 = 0xa9,
    OP_CODESEPARATOR = 0xab,
    OP_CHECKSIG = 0xac,
    OP_INVALIDOPCODE = 0xff,
};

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

    CScript& operator<<(opcodetype opcode)
    {
        insert(end(), static_cast<unsigned char>(opcode));
        return *this;
    }
    /** Pushes a number with the script-number encoding (small values as opcodes). */
    CScript& operator<<(int64_t n);
    /** Pushes data with the shortest push opcode. */
    CScript& operator<<(std::span<const unsigned char> data);
    CScript& operator<<(const std::vector<unsigned char>& data) { return *this << std::span<const unsigned char>(data); }

    /** Reads one opcode (and its pushed data) at pc; false at the end or on a
     *  push that runs past the end. */
    bool GetOp(const_iterator& pc, opcodetype& opcodeRet, std::vector<unsigned char>& vchRet) const;
    bool GetOp(const_iterator& pc, opcodetype& opcodeRet) const;

    /** Exactly OP_HASH160 <20 bytes> OP_EQUAL. */
    bool IsPayToScriptHash() const
    {
        return size() == 23 && (*this)[0] == OP_HASH160 && (*this)[1] == 0x14 && (*this)[22] == OP_EQUAL;
    }

    void clear() { CScriptBase::clear(); }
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
    static constexpr size_t DEFAULT_MAX_NUM_SIZE = 4;

    explicit CScriptInteger(int64_t n) : m_value(n) {}
    /** Decodes vch; throws scriptnum_error "script number overflow" when longer
     *  than maxSize, "non-minimally encoded script number" when fRequireMinimal
     *  and the encoding is not minimal. */
    CScriptInteger(std::span<const unsigned char> vch, bool fRequireMinimal, size_t maxSize = DEFAULT_MAX_NUM_SIZE);

    /** True when vch is the minimal encoding of its value. */
    static bool IsMinimallyEncoded(std::span<const unsigned char> vch);

    /** The minimal encoding of value. */
    static std::vector<unsigned char> Encode(int64_t value);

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

    CScriptInteger operator+(int64_t rhs) const { return CScriptInteger(m_value + rhs); }
    CScriptInteger operator-(int64_t rhs) const { return CScriptInteger(m_value - rhs); }
    CScriptInteger operator-() const { return CScriptInteger(-m_value); }
    CScriptInteger& operator+=(int64_t rhs)
    {
        m_value += rhs;
        return *this;
    }
    CScriptInteger& operator-=(int64_t rhs)
    {
        m_value -= rhs;
        return *this;
    }
};

#endif // KORVANE_SCRIPT_SCRIPT_H
