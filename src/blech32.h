// Blech32 and Blech32m: the long-checksum (12 characters) variant of Bech32
// for confidential witness addresses, which carry a 33-byte blinding key
// before the witness program. Pure functions; any thread. Decoders never
// throw for bad text: they return Encoding::INVALID.
#ifndef KORVANE_BLECH32_H
#define KORVANE_BLECH32_H

#include <bech32.h>

#include <cstdint>
#include <string>
#include <vector>

namespace blech32 {

enum class Encoding {
    INVALID,  //!< failed decoding
    BLECH32,  //!< constant 1
    BLECH32M, //!< constant 0x455972a3350f7a1
};

using DecodeResult = bech32::BasicDecodeResult<Encoding>;

/** HRP (lower case, asserted), '1', the values and the 12-character
 *  checksum. encoding must be BLECH32 or BLECH32M (asserted). */
std::string Encode(Encoding encoding, const std::string& hrp, const std::vector<uint8_t>& values);

DecodeResult Decode(const std::string& str);

} // namespace blech32

#endif // KORVANE_BLECH32_H
