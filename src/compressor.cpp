/*
 * Shortens standard output scripts and amounts for storage and restores them exactly.
 * CompressScriptForm matches a script byte by byte against fixed templates and keeps only the type
 * byte and the hash or X coordinate; ExpandScriptForm writes the template back around that
 * payload. PackAmount and UnpackAmount are inverses that move trailing decimal zeros into one
 * digit. Stored data depends on these encodings, so both directions must change together.
 */
#include <compressor.h>

#include <cstring>

#if __has_include(<secp256k1.h>)
#include <secp256k1.h>
#define KORVANE_COMPRESSOR_HAVE_CURVE 1
#endif

namespace compressor_keys {
#ifdef KORVANE_COMPRESSOR_HAVE_CURVE
static const secp256k1_context* Context()
{
    // Created on first use, which the language makes thread-safe, and kept for the life of the
    // process.
    static secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    return ctx;
}

bool IsFullyValidUncompressed(const unsigned char key[65])
{
    secp256k1_pubkey pubkey;
    return secp256k1_ec_pubkey_parse(Context(), &pubkey, key, 65) == 1;
}

bool Decompress(const unsigned char compressed[33], unsigned char out[65])
{
    secp256k1_pubkey pubkey;
    if (!secp256k1_ec_pubkey_parse(Context(), &pubkey, compressed, 33)) return false;
    size_t len = 65;
    secp256k1_ec_pubkey_serialize(Context(), out, &len, &pubkey, SECP256K1_EC_UNCOMPRESSED);
    return len == 65;
}
#else
// Without the curve library no key can be checked: uncompressed keys are then
// stored raw (always readable) and a stored type 4/5 form cannot be expanded.
bool IsFullyValidUncompressed(const unsigned char[65]) { return false; }
bool Decompress(const unsigned char[33], unsigned char[65]) { return false; }
#endif
} // namespace compressor_keys

bool CompressScriptForm(const CScript& script, CompactScriptForm& out)
{
    const size_t n = script.size();
    if (n == 25 && script[0] == OP_DUP && script[1] == OP_HASH160 && script[2] == 20 && script[23] == OP_EQUALVERIFY && script[24] == OP_CHECKSIG) {
        out.resize(21);
        out[0] = 0x00;
        std::memcpy(&out[1], &script[3], 20);
        return true;
    }
    if (n == 23 && script[0] == OP_HASH160 && script[1] == 20 && script[22] == OP_EQUAL) {
        out.resize(21);
        out[0] = 0x01;
        std::memcpy(&out[1], &script[2], 20);
        return true;
    }
    // The key is not checked against the curve: its 33 bytes are kept whole, so even an invalid
    // key comes back unchanged.
    if (n == 35 && script[0] == 33 && script[34] == OP_CHECKSIG && (script[1] == 0x02 || script[1] == 0x03)) {
        out.resize(33);
        out[0] = script[1];
        std::memcpy(&out[1], &script[2], 32);
        return true;
    }
    // Only X and the parity of Y survive, so the key must be a real curve point; otherwise
    // expansion could not recompute the dropped Y bytes.
    if (n == 67 && script[0] == 65 && script[66] == OP_CHECKSIG && script[1] == 0x04 && compressor_keys::IsFullyValidUncompressed(&script[1])) {
        out.resize(33);
        // script[65] is the last byte of Y: an even Y gives type 4, an odd one type 5.
        out[0] = uint8_t(0x04 | (script[65] & 0x01));
        std::memcpy(&out[1], &script[2], 32);
        return true;
    }
    return false;
}

unsigned int SpecialScriptFormSize(unsigned int nSize)
{
    if (nSize == 0 || nSize == 1) return 20;
    if (nSize >= 2 && nSize <= 5) return 32;
    return 0;
}

// The payload comes without its type byte and must hold SpecialScriptFormSize(nSize) bytes, since
// the copies below do not check its length.
bool ExpandScriptForm(CScript& script, unsigned int nSize, const CompactScriptForm& in)
{
    switch (nSize) {
    case 0x00: {
        CScript s;
        s.resize(25);
        s[0] = OP_DUP;
        s[1] = OP_HASH160;
        s[2] = 20;
        std::memcpy(&s[3], in.data(), 20);
        s[23] = OP_EQUALVERIFY;
        s[24] = OP_CHECKSIG;
        script = std::move(s);
        return true;
    }
    case 0x01: {
        CScript s;
        s.resize(23);
        s[0] = OP_HASH160;
        s[1] = 20;
        std::memcpy(&s[2], in.data(), 20);
        s[22] = OP_EQUAL;
        script = std::move(s);
        return true;
    }
    case 0x02:
    case 0x03: {
        CScript s;
        s.resize(35);
        s[0] = 33;
        s[1] = uint8_t(nSize);
        std::memcpy(&s[2], in.data(), 32);
        s[34] = OP_CHECKSIG;
        script = std::move(s);
        return true;
    }
    case 0x04:
    case 0x05: {
        unsigned char compressed[33];
        // Types 4 and 5 become the compressed-key prefixes 2 and 3, from which the library
        // recovers Y.
        compressed[0] = uint8_t(nSize - 2);
        std::memcpy(&compressed[1], in.data(), 32);
        unsigned char full[65];
        if (!compressor_keys::Decompress(compressed, full)) return false;
        CScript s;
        s.resize(67);
        s[0] = 65;
        std::memcpy(&s[1], full, 65);
        s[66] = OP_CHECKSIG;
        script = std::move(s);
        return true;
    }
    }
    return false;
}

// Strips up to nine trailing zeros into e; below nine, the last digit d is 1 to 9 and is stored as
// d - 1. So 1230 gives e = 1, d = 3, n = 12 and packs to 1 + (12 * 9 + 2) * 10 + 1 = 1102.
uint64_t PackAmount(uint64_t n)
{
    if (n == 0) return 0;
    int e = 0;
    while (((n % 10) == 0) && e < 9) {
        n /= 10;
        e++;
    }
    if (e < 9) {
        int d = int(n % 10);
        n /= 10;
        return 1 + (n * 9 + uint64_t(d) - 1) * 10 + uint64_t(e);
    }
    return 1 + (n - 1) * 10 + 9;
}

// Undoes PackAmount: 1102 becomes 1101, giving e = 1 and x = 110, then d = 3 and x = 12, so n =
// 123 and the result is 1230.
uint64_t UnpackAmount(uint64_t x)
{
    if (x == 0) return 0;
    x--;
    int e = int(x % 10);
    x /= 10;
    uint64_t n = 0;
    if (e < 9) {
        int d = int(x % 9) + 1;
        x /= 9;
        n = x * 10 + uint64_t(d);
    } else {
        n = x + 1;
    }
    while (e) {
        n *= 10;
        e--;
    }
    return n;
}
