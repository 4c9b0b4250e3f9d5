// Bech32 and Bech32m (witness addresses), with an error locator that names
// the most likely wrong characters of a text, and the 8-bit/5-bit group
// conversion shared with the Blech32 codec. Pure functions; any thread.
// Decoders never throw for bad text: they return Encoding::INVALID.
#ifndef KORVANE_BECH32_H
#define KORVANE_BECH32_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace bech32 {

enum class Encoding {
    INVALID, //!< failed decoding
    BECH32,  //!< constant 1
    BECH32M, //!< constant 0x2bc830a3
};

/** A decoded text: the encoding (INVALID when decoding failed), the HRP in
 *  lower case and the 5-bit data values without the checksum. Shared with
 *  the Blech32 codec, whose Encoding type differs. */
template <typename EncodingT>
struct BasicDecodeResult {
    EncodingT encoding{EncodingT::INVALID};
    std::string hrp;
    std::vector<uint8_t> data;

    BasicDecodeResult() = default;
    BasicDecodeResult(EncodingT enc, std::string h, std::vector<uint8_t> d) : encoding(enc), hrp(std::move(h)), data(std::move(d)) {}
};
using DecodeResult = BasicDecodeResult<Encoding>;

/** HRP (lower case, asserted), '1', the values and the 6-character checksum.
 *  encoding must be BECH32 or BECH32M (asserted). */
std::string Encode(Encoding encoding, const std::string& hrp, const std::vector<uint8_t>& values);

DecodeResult Decode(const std::string& str);

/** A message and the 0-based positions of the likely errors; the message is
 *  empty for a valid text. */
std::pair<std::string, std::vector<int>> LocateErrors(const std::string& str);

} // namespace bech32

/** Regroups `from`-bit values into `to`-bit values, emitting each through
 *  outfn. With pad, leftover bits are zero-padded into a last value; without,
 *  false when 'from' or more bits are left or the leftover bits are not zero. */
template <int from, int to, bool pad, typename O, typename It>
bool ConvertBits(O outfn, It it, It end)
{
    size_t acc = 0;
    size_t bits = 0;
    constexpr size_t maxv = (size_t{1} << to) - 1;
    constexpr size_t max_acc = (size_t{1} << (from + to - 1)) - 1;
    while (it != end) {
        acc = ((acc << from) | static_cast<size_t>(*it)) & max_acc;
        bits += from;
        while (bits >= to) {
            bits -= to;
            outfn((acc >> bits) & maxv);
        }
        ++it;
    }
    if (pad) {
        if (bits) outfn((acc << (to - bits)) & maxv);
    } else if (bits >= from || ((acc << (to - bits)) & maxv)) {
        return false;
    }
    return true;
}

#endif // KORVANE_BECH32_H
