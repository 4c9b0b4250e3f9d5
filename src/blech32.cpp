/*
 * Supplies the 12-character checksum parameters and the two variant constants to the shared Bech32
 * templates, which do the encoding and decoding.
 */
#include <blech32.h>

#include <bech32_internal.h>
#include <crypto/check.h>

namespace blech32 {
namespace {

using namespace bech32_internal;

// Twelve symbols of 5 bits make a 60-bit checksum, so the residue needs a 64-bit type.
struct Code {
    using Residue = uint64_t;
    static constexpr size_t kChecksumSize = 12;
    static constexpr Residue kGenerator[5] = {0x7d52fba40bd886ULL, 0x5e8dbf1a03950cULL, 0x1c3a3c74072a18ULL,
                                              0x385d72fa0e5139ULL, 0x7093e5a608865bULL};
};

constexpr size_t kChecksumSize = Code::kChecksumSize;
constexpr size_t kMaxLength = 1000;

uint64_t EncodingConstant(Encoding encoding)
{
    // INVALID has no constant, so asking for one stops the program.
    KORVANE_CRYPTO_ASSERT(encoding == Encoding::BLECH32 || encoding == Encoding::BLECH32M);
    return encoding == Encoding::BLECH32 ? 1 : 0x455972a3350f7a1ULL;
}

} // namespace

std::string Encode(Encoding encoding, const std::string& hrp, const std::vector<uint8_t>& values)
{
    for (const char& c : hrp) KORVANE_CRYPTO_ASSERT(c < 'A' || c > 'Z');
    return EncodeText<Code>(EncodingConstant(encoding), hrp, values);
}

DecodeResult Decode(const std::string& str)
{
    // Both variants' constants go in together, so one call can report which variant matched.
    return DecodeText<Code>(str, kMaxLength, Encoding::BLECH32, EncodingConstant(Encoding::BLECH32), Encoding::BLECH32M,
                            EncodingConstant(Encoding::BLECH32M));
}

} // namespace blech32
