#include <merkleblock.h>

std::vector<unsigned char> BitVectorToBytes(const std::vector<bool>& bits)
{
    std::vector<unsigned char> ret((bits.size() + 7) / 8);
    for (size_t p = 0; p < bits.size(); p++) ret[p / 8] |= uint8_t(bits[p] << (p % 8));
    return ret;
}

std::vector<bool> BytesToBitVector(const std::vector<unsigned char>& bytes)
{
    std::vector<bool> ret(bytes.size() * 8);
    for (size_t p = 0; p < ret.size(); p++) ret[p] = (bytes[p / 8] & (1 << (p % 8))) != 0;
    return ret;
}
