#include <util/asmap.h>

#include <logging.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdio>
#include <ios>
#include <memory>

namespace {

constexpr uint32_t INVALID = 0xFFFFFFFF;

/** A variable-length integer: minval, plus 2^c for each class c announced by
 *  a 1 bit, then the bits of the class that a 0 bit (or the last class)
 *  selected, most significant first. INVALID when the program ends inside. */
uint32_t DecodeBits(const std::vector<bool>& prog, size_t& pos, uint32_t minval,
                    std::initializer_list<uint8_t> bit_sizes)
{
    uint32_t val = minval;
    const uint8_t* const last = bit_sizes.end() - 1;
    for (const uint8_t* it = bit_sizes.begin(); it != bit_sizes.end(); ++it) {
        bool bit = false;
        if (it != last) {
            if (pos == prog.size()) return INVALID;
            bit = prog[pos++];
        }
        if (bit) {
            val += uint32_t{1} << *it;
        } else {
            for (int b = 0; b < *it; ++b) {
                if (pos == prog.size()) return INVALID;
                if (prog[pos++]) val += uint32_t{1} << (*it - 1 - b);
            }
            return val;
        }
    }
    return INVALID; // not reached: the last class always ends the prefix
}

enum class Instruction : uint32_t { RETURN = 0, JUMP = 1, MATCH = 2, DEFAULT = 3 };

Instruction DecodeType(const std::vector<bool>& prog, size_t& pos)
{
    return static_cast<Instruction>(DecodeBits(prog, pos, 0, {0, 0, 1}));
}

uint32_t DecodeASN(const std::vector<bool>& prog, size_t& pos)
{
    return DecodeBits(prog, pos, 1, {15, 16, 17, 18, 19, 20, 21, 22, 23, 24});
}

uint32_t DecodeMatch(const std::vector<bool>& prog, size_t& pos)
{
    return DecodeBits(prog, pos, 2, {1, 2, 3, 4, 5, 6, 7, 8});
}

uint32_t DecodeJump(const std::vector<bool>& prog, size_t& pos)
{
    return DecodeBits(prog, pos, 17, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                      18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30});
}

/** Bits to compare in a match pattern: its bit length minus the leading 1. */
uint32_t MatchLength(uint32_t match) { return static_cast<uint32_t>(std::bit_width(match)) - 1; }

} // namespace

uint32_t Interpret(const std::vector<bool>& asmap, const std::vector<bool>& ip)
{
    size_t pos = 0;
    const size_t end = asmap.size();
    size_t bits = ip.size();
    uint32_t default_asn = 0;
    while (pos != end) {
        const Instruction opcode = DecodeType(asmap, pos);
        if (opcode == Instruction::RETURN) {
            const uint32_t asn = DecodeASN(asmap, pos);
            if (asn == INVALID) break;
            return asn;
        } else if (opcode == Instruction::JUMP) {
            const uint32_t jump = DecodeJump(asmap, pos);
            if (jump == INVALID || bits == 0 || jump >= end - pos) break;
            if (ip[ip.size() - bits]) pos += jump;
            --bits;
        } else if (opcode == Instruction::MATCH) {
            const uint32_t match = DecodeMatch(asmap, pos);
            if (match == INVALID) break;
            const uint32_t matchlen = MatchLength(match);
            if (bits < matchlen) break;
            for (uint32_t bit = 0; bit < matchlen; ++bit) {
                if (ip[ip.size() - bits] != (((match >> (matchlen - 1 - bit)) & 1) != 0)) return default_asn;
                --bits;
            }
        } else if (opcode == Instruction::DEFAULT) {
            default_asn = DecodeASN(asmap, pos);
            if (default_asn == INVALID) break;
        } else {
            break;
        }
    }
    // A map that passed SanityCheckASMap for this input length never gets here.
    assert(false);
    return 0;
}

bool SanityCheckASMap(const std::vector<bool>& asmap, int bits)
{
    const size_t end = asmap.size();
    size_t pos = 0;
    // Pending jump targets with the input bits left after the jump.
    std::vector<std::pair<size_t, int>> jumps;
    jumps.reserve(bits);
    Instruction prevopcode = Instruction::JUMP;
    bool had_incomplete_match = false;
    while (pos != end) {
        if (!jumps.empty() && pos >= jumps.back().first) return false; // jump into the middle of an instruction
        const Instruction opcode = DecodeType(asmap, pos);
        if (opcode == Instruction::RETURN) {
            if (prevopcode == Instruction::DEFAULT) return false; // DEFAULT straight before RETURN
            const uint32_t asn = DecodeASN(asmap, pos);
            if (asn == INVALID) return false;
            if (jumps.empty()) {
                // The end of the program: at most 7 padding bits, all zero.
                if (end - pos > 7) return false;
                while (pos != end) {
                    if (asmap[pos++]) return false;
                }
                return true;
            }
            if (pos != jumps.back().first) return false; // unreachable code
            bits = jumps.back().second;
            jumps.pop_back();
            prevopcode = Instruction::JUMP;
        } else if (opcode == Instruction::JUMP) {
            const uint32_t jump = DecodeJump(asmap, pos);
            if (jump == INVALID) return false;
            if (jump > end - pos) return false; // beyond the end of the program
            if (bits == 0) return false;        // no input bit left to decide on
            --bits;
            const size_t target = pos + jump;
            if (!jumps.empty() && target >= jumps.back().first) return false; // intersecting jumps
            jumps.emplace_back(target, bits);
            prevopcode = Instruction::JUMP;
        } else if (opcode == Instruction::MATCH) {
            const uint32_t match = DecodeMatch(asmap, pos);
            if (match == INVALID) return false;
            const int matchlen = static_cast<int>(MatchLength(match));
            if (prevopcode != Instruction::MATCH) had_incomplete_match = false;
            if (matchlen < 8 && had_incomplete_match) return false; // two short matches in a row
            had_incomplete_match = (matchlen < 8);
            if (bits < matchlen) return false; // more bits than the input has
            bits -= matchlen;
            prevopcode = Instruction::MATCH;
        } else if (opcode == Instruction::DEFAULT) {
            if (prevopcode == Instruction::DEFAULT) return false; // two DEFAULTs in a row
            const uint32_t asn = DecodeASN(asmap, pos);
            if (asn == INVALID) return false;
            prevopcode = Instruction::DEFAULT;
        } else {
            return false; // unknown or truncated opcode
        }
    }
    return false; // no final RETURN
}

std::vector<bool> DecodeAsmap(const fs::path& path)
{
    std::vector<bool> bits;
    std::unique_ptr<FILE, int (*)(FILE*)> file(OpenFileUtf8(path, "rb"), &std::fclose);
    if (!file) {
        LogPrintf("Failed to open asmap file from disk\n");
        return bits;
    }
    std::fseek(file.get(), 0, SEEK_END);
    const int length = static_cast<int>(std::ftell(file.get()));
    LogPrintf("Opened asmap file %s (%d bytes) from disk\n", QuotePath(path), length);
    std::fseek(file.get(), 0, SEEK_SET);
    bits.reserve(static_cast<size_t>(std::max(length, 0)) * 8);
    for (int i = 0; i < length; ++i) {
        const int c = std::fgetc(file.get());
        if (c == EOF) {
            throw std::ios_base::failure(std::feof(file.get()) ? "CAutoFile::read: end of file"
                                                               : "CAutoFile::read: fread failed");
        }
        for (int bit = 0; bit < 8; ++bit) bits.push_back((c >> bit) & 1);
    }
    if (!SanityCheckASMap(bits, 128)) {
        LogPrintf("Sanity check of asmap file %s failed\n", QuotePath(path));
        return {};
    }
    return bits;
}
