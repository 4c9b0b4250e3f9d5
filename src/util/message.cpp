/*
 * Produces the digest a text-message signature covers and the wording for signing outcomes. The
 * magic and the message go through one SHA-256 in that order, each behind its own length, and the
 * resulting digest is hashed once more.
 */
#include <util/message.h>

#include <crypto/sha256.h>

#include <cassert>
#include <cstdint>

// Part of every digest: changing a byte makes existing signatures stop verifying.
const std::string TEXT_MESSAGE_MAGIC = "Rudezu Signed Message:\n";

namespace {
/** A string as it is serialized: compact-size length, then its bytes. */
void WriteSerializedString(CSHA256& hasher, const std::string& str)
{
    unsigned char prefix[9];
    size_t prefix_len;
    const uint64_t n = str.size();
    // One byte holds the length only below 253, since 253 to 255 announce a wider field.
    if (n < 253) {
        prefix[0] = static_cast<unsigned char>(n);
        prefix_len = 1;
    } else {
        const int width = n <= 0xffff ? 2 : n <= 0xffffffff ? 4 : 8;
        // Little-endian length follows the marker: 300 gives 253, 0x2c, 0x01, three bytes in all.
        prefix[0] = width == 2 ? 253 : width == 4 ? 254 : 255;
        for (int i = 0; i < width; ++i) prefix[1 + i] = static_cast<unsigned char>(n >> (8 * i));
        prefix_len = 1 + static_cast<size_t>(width);
    }
    hasher.Write(prefix, prefix_len);
    hasher.Write(reinterpret_cast<const unsigned char*>(str.data()), str.size());
}
} // namespace

uint256 TextMessageHash(const std::string& message)
{
    CSHA256 hasher;
    WriteSerializedString(hasher, TEXT_MESSAGE_MAGIC);
    WriteSerializedString(hasher, message);
    unsigned char first[CSHA256::OUTPUT_SIZE];
    hasher.Finalize(first);
    uint256 result;
    CSHA256().Write(first, sizeof(first)).Finalize(result.data());
    return result;
}

std::string SigningOutcomeText(SigningOutcome outcome)
{
    switch (outcome) {
    case SigningOutcome::SIGNING_OK:
        return "No error";
    case SigningOutcome::SIGNING_NO_PRIVATE_KEY:
        return "Private key not available";
    case SigningOutcome::SIGN_FAILED:
        return "Sign failed";
    }
    // Reached only by a value outside the enumerators; the return serves builds without
    // assertions.
    assert(false);
    return {};
}
