/*
 * Streams bytes through SHA-256 and builds on that stream the prefixed field encodings and the
 * issuance hashes. A context holds a byte counter and a partly filled 64-byte block, while the
 * running state lives in the caller's output words, which must outlive the context. Start has to
 * come first and Finish last; the appends in between may split the message anywhere without
 * changing the digest. The issuance functions chain from entropy to asset and token ids.
 */
#include <simplicity/quillon/ops.h>

#include <simplicity/simplicity_assert.h>

#include <cstring>

void sha256ContextStart(Sha256Context* ctx, uint32_t* output)
{
    sha256InitialValue(output);
    ctx->output = output;
    ctx->counter = 0;
    std::memset(ctx->block, 0, sizeof(ctx->block));
    ctx->overflow = false;
}

void sha256ContextAppend(Sha256Context* ctx, const unsigned char* bytes, size_t len)
{
    // The fill position is not stored but follows from the byte count, so it must be read before
    // len is added: a counter of 70 means 6 bytes wait in block.
    size_t pos = (size_t)(ctx->counter % 64);
    ctx->counter += len;
    for (size_t i = 0; i < len; ++i) {
        ctx->block[pos++] = bytes[i];
        if (pos == 64) {
            sha256CompressBytes(ctx->output, ctx->block);
            pos = 0;
        }
    }
}

void sha256ContextAppendWords(Sha256Context* ctx, const Sha256Midstate* value)
{
    unsigned char bytes[32];
    sha256ToBytes(bytes, value);
    sha256ContextAppend(ctx, bytes, 32);
}

void sha256ContextAppendU32BE(Sha256Context* ctx, uint32_t value)
{
    const unsigned char bytes[4] = {(unsigned char)(value >> 24), (unsigned char)(value >> 16), (unsigned char)(value >> 8),
                                    (unsigned char)value};
    sha256ContextAppend(ctx, bytes, 4);
}

void sha256ContextFinish(Sha256Context* ctx)
{
    // Taken before padding, because each padding byte also advances counter. For a 3-byte message
    // bits is 24, the 0x80 makes 4 bytes, 52 zeros reach 56, and the 8 length bytes fill the
    // block, which compresses it. A 56-byte message pads on to 120 and so takes a second block.
    const uint64_t bits = ctx->counter * 8;
    const unsigned char one = 0x80;
    sha256ContextAppend(ctx, &one, 1);
    const unsigned char zero = 0;
    while (ctx->counter % 64 != 56) sha256ContextAppend(ctx, &zero, 1);
    unsigned char length[8];
    for (int i = 0; i < 8; ++i) length[i] = (unsigned char)(bits >> (56 - 8 * i));
    sha256ContextAppend(ctx, length, 8);
}

Sha256Midstate sha256OfBytes(const unsigned char* bytes, size_t len)
{
    Sha256Midstate out;
    Sha256Context ctx;
    sha256ContextStart(&ctx, out.s);
    if (len) sha256ContextAppend(&ctx, bytes, len);
    sha256ContextFinish(&ctx);
    return out;
}

void appendConfidential(Sha256Context* ctx, unsigned char evenPrefix, unsigned char oddPrefix, const ConfidentialValue* value)
{
    unsigned char prefix;
    switch (value->prefix) {
    case CONFIDENTIAL_ABSENT: {
        const unsigned char zero = 0;
        sha256ContextAppend(ctx, &zero, 1);
        return;
    }
    case CONFIDENTIAL_EXPLICIT: prefix = 0x01; break;
    case CONFIDENTIAL_EVEN: prefix = evenPrefix; break;
    default: prefix = oddPrefix; break;
    }
    sha256ContextAppend(ctx, &prefix, 1);
    sha256ContextAppendWords(ctx, &value->x);
}

void appendAsset(Sha256Context* ctx, const ConfidentialValue* asset) { appendConfidential(ctx, 0x0a, 0x0b, asset); }

void appendNonce(Sha256Context* ctx, const ConfidentialValue* nonce) { appendConfidential(ctx, 0x02, 0x03, nonce); }

void appendAmount(Sha256Context* ctx, const ConfidentialAmount* amount)
{
    if (amount->prefix == CONFIDENTIAL_EXPLICIT) {
        unsigned char bytes[9];
        bytes[0] = 0x01;
        for (int i = 0; i < 8; ++i) bytes[1 + i] = (unsigned char)(amount->explicitValue >> (56 - 8 * i));
        sha256ContextAppend(ctx, bytes, 9);
        return;
    }
    SIMPLICITY_ASSERT("simplicity/quillon/ops", amount->prefix == CONFIDENTIAL_EVEN || amount->prefix == CONFIDENTIAL_ODD);
    const unsigned char prefix = amount->prefix == CONFIDENTIAL_EVEN ? 0x08 : 0x09;
    sha256ContextAppend(ctx, &prefix, 1);
    sha256ContextAppendWords(ctx, &amount->commitment);
}

namespace {
// A single compression with no padding or length, so the result differs from sha256OfBytes over
// the same 64 bytes.
Sha256Midstate CompressFromIv(const Sha256Midstate* left, const Sha256Midstate* right)
{
    Sha256Midstate out;
    sha256InitialValue(out.s);
    sha256CompressPair(out.s, left->s, right->s);
    return out;
}
} // namespace

Sha256Midstate computeIssuanceEntropy(const Sha256Midstate* prevTxid, uint32_t prevIx, const Sha256Midstate* contract)
{
    unsigned char outpoint[36];
    sha256ToBytes(outpoint, prevTxid);
    // The index goes in little-endian, unlike sha256ContextAppendU32BE: a prevIx of 1 becomes 01
    // 00 00 00.
    for (int i = 0; i < 4; ++i) outpoint[32 + i] = (unsigned char)(prevIx >> (8 * i));
    const Sha256Midstate d1 = sha256OfBytes(outpoint, sizeof(outpoint));
    unsigned char d1_bytes[32];
    sha256ToBytes(d1_bytes, &d1);
    const Sha256Midstate d2 = sha256OfBytes(d1_bytes, sizeof(d1_bytes));
    return CompressFromIv(&d2, contract);
}

Sha256Midstate computeIssuedAssetId(const Sha256Midstate* entropy)
{
    const Sha256Midstate zero{};
    return CompressFromIv(entropy, &zero);
}

Sha256Midstate computeIssuanceTokenId(const Sha256Midstate* entropy, uint32_t amountPrefix)
{
    Sha256Midstate t{};
    // The right half starts with byte 1 for an explicit amount and 2 for a committed one; the
    // asset id uses all zeros there, so one entropy gives distinct inputs for each id.
    t.s[0] = (amountPrefix == CONFIDENTIAL_EVEN || amountPrefix == CONFIDENTIAL_ODD) ? 0x02000000u : 0x01000000u;
    return CompressFromIv(entropy, &t);
}
