// Byte encodings of confidential assets, amounts and nonces as they enter the
// interpreter's transaction hashes, a streaming SHA-256 over a
// Sha256Context, and the issuance derivations (entropy, asset id, reissuance
// token id). Pure functions; a context belongs to its caller.
#ifndef KORVANE_SIMPLICITY_QUILLON_OPS_H
#define KORVANE_SIMPLICITY_QUILLON_OPS_H

#include <simplicity/frame.h>
#include <simplicity/sha256.h>

#include <cstddef>
#include <cstdint>

/** Prefix of a confidential field: absent, explicit, even or odd commitment. */
enum ConfidentialPrefix : uint32_t {
    CONFIDENTIAL_ABSENT = 0,
    CONFIDENTIAL_EXPLICIT = 1,
    CONFIDENTIAL_EVEN = 2,
    CONFIDENTIAL_ODD = 3,
};

/** An asset or a nonce: 32 bytes in word form and its prefix. */
struct ConfidentialValue {
    Sha256Midstate x;
    uint32_t prefix;
};

/** An amount: an explicit value or a commitment in word form, and its prefix. */
struct ConfidentialAmount {
    union {
        uint64_t explicitValue;
        Sha256Midstate commitment;
    };
    uint32_t prefix;
};

/** A context over the initial value in output (eight words the caller owns). */
void sha256ContextStart(Sha256Context* ctx, uint32_t* output);
void sha256ContextAppend(Sha256Context* ctx, const unsigned char* bytes, size_t len);
void sha256ContextAppendWords(Sha256Context* ctx, const Sha256Midstate* value);
void sha256ContextAppendU32BE(Sha256Context* ctx, uint32_t value);
/** Pads the message; ctx->output then holds the digest. */
void sha256ContextFinish(Sha256Context* ctx);

/** SHA-256 of len bytes (none when len is 0), in word form. */
Sha256Midstate sha256OfBytes(const unsigned char* bytes, size_t len);

void appendConfidential(Sha256Context* ctx, unsigned char evenPrefix, unsigned char oddPrefix, const ConfidentialValue* value);
/** 0x00, or 0x01 / 0x0a / 0x0b and 32 bytes. */
void appendAsset(Sha256Context* ctx, const ConfidentialValue* asset);
/** 0x00, or 0x01 / 0x02 / 0x03 and 32 bytes. */
void appendNonce(Sha256Context* ctx, const ConfidentialValue* nonce);
/** 0x01 and 8 bytes big-endian, or 0x08 / 0x09 and 32 bytes; never absent. */
void appendAmount(Sha256Context* ctx, const ConfidentialAmount* amount);

/** The entropy of an issuance from its outpoint and contract hash. */
Sha256Midstate computeIssuanceEntropy(const Sha256Midstate* prevTxid, uint32_t prevIx, const Sha256Midstate* contract);
Sha256Midstate computeIssuedAssetId(const Sha256Midstate* entropy);
/** The reissuance token of the entropy, for an issued amount of that prefix. */
Sha256Midstate computeIssuanceTokenId(const Sha256Midstate* entropy, uint32_t amountPrefix);

#endif // KORVANE_SIMPLICITY_QUILLON_OPS_H
