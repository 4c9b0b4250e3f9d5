// A test-only encoder of Simplicity programs and witness bits: writes bits
// most significant first, positive integers in their self-delimiting form, and
// the node prefixes of the program encoding.
#ifndef KORVANE_TEST_SIMPLICITY_PROGRAM_WRITER_H
#define KORVANE_TEST_SIMPLICITY_PROGRAM_WRITER_H

#include <simplicity/dag.h>
#include <simplicity/type_inference.h>

#include <cstdint>
#include <string>
#include <vector>

class BitWriter
{
public:
    void Bit(bool b)
    {
        if (m_bits % 8 == 0) m_bytes.push_back(0);
        if (b) m_bytes.back() |= (unsigned char)(0x80 >> (m_bits % 8));
        ++m_bits;
    }
    void Bits(uint64_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i) Bit((value >> i) & 1);
    }
    /** Bits given as text, e.g. "0 10 01". */
    void Text(const std::string& bits)
    {
        for (char c : bits)
            if (c == '0' || c == '1') Bit(c == '1');
    }
    void PositiveInteger(uint64_t m)
    {
        if (m == 1) {
            Bit(false);
            return;
        }
        int k = 63;
        while (!((m >> k) & 1)) --k;
        Bit(true);
        PositiveInteger((uint64_t)k);
        Bits(m, k);
    }
    size_t BitCount() const { return m_bits; }
    const std::vector<unsigned char>& Bytes() const { return m_bytes; }

private:
    std::vector<unsigned char> m_bytes;
    size_t m_bits{0};
};

/** Node encoders; references are distances back (1 = the node just before). */
struct ProgramWriter : BitWriter {
    void Comp(uint64_t a, uint64_t b) { Text("00000"); PositiveInteger(a); PositiveInteger(b); }
    void Case(uint64_t a, uint64_t b) { Text("00001"); PositiveInteger(a); PositiveInteger(b); }
    void Pair(uint64_t a, uint64_t b) { Text("00010"); PositiveInteger(a); PositiveInteger(b); }
    void Disconnect(uint64_t a, uint64_t b) { Text("00011"); PositiveInteger(a); PositiveInteger(b); }
    void Injl(uint64_t a) { Text("00100"); PositiveInteger(a); }
    void Injr(uint64_t a) { Text("00101"); PositiveInteger(a); }
    void Take(uint64_t a) { Text("00110"); PositiveInteger(a); }
    void Drop(uint64_t a) { Text("00111"); PositiveInteger(a); }
    void Iden() { Text("01000"); }
    void Unit() { Text("01001"); }
    void Fail() { Text("01010"); }
    void Reserved() { Text("01011"); }
    void Hidden(const uint32_t (&words)[8])
    {
        Text("0110");
        for (uint32_t w : words) Bits(w, 32);
    }
    void Witness() { Text("0111"); }
    /** A word of depth d (2^(d-1) bits) given as bytes, most significant first. */
    void Word(int depth, const std::vector<bool>& value)
    {
        Text("10");
        PositiveInteger((uint64_t)depth);
        for (bool b : value) Bit(b);
    }
};

/** comp(witness, verify): a program that is valid exactly when its
 *  witness bit is 1 (the bits after the witness node say "verify"). */
std::vector<unsigned char> WitnessBitVerifyProgram();

/** The commitment root of a program's root node decoded with this chain's
 *  jets, or 32 zero bytes when the program does not decode. */
std::vector<unsigned char> ProgramRootCmr(const std::vector<unsigned char>& program);

/** Decodes program with this chain's jets (it must have node_count nodes),
 *  infers its types and runs it with every check, no input or output and
 *  the largest budget; a test failure unless evalProgram returns expected. */
void ExpectClosedProgramResult(const std::vector<unsigned char>& program, int32_t node_count, int32_t expected);

/** Primitive types of a program without jets: ONE, the bit and the words up to 2^31 bits. */
size_t BuildWordTypeVars(TypeVariable** out, size_t* word256Ix, size_t* extraVarStart, size_t extraVarLen);

/** No jets: every jet code is refused. */
int32_t RefuseJets(DagNode* node, Bitstream* stream);

#endif // KORVANE_TEST_SIMPLICITY_PROGRAM_WRITER_H
