/*
 * Checks public keys and signatures, derives child and tweaked keys, and converts extended keys to
 * and from bytes, leaving curve arithmetic to libsecp256k1. Keys are held as serialized bytes, so
 * operations such as Verify and Derive parse them into a library object, work on that and
 * serialize any resulting key again. The curve operations share one context that lives only as
 * long as some ECCVerifyHandle, so a handle must exist before they run and outlive them. ECDSA
 * signatures pass through the lenient parser and S normalisation, while Schnorr signatures go to
 * the library directly.
 */
#include <pubkey.h>

#include <crypto/check.h>
#include <crypto/common.h>
#include <crypto/ripemd160.h>
#include <crypto/sha256.h>
#include <hash.h>

#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_recovery.h>
#include <secp256k1_schnorrsig.h>

namespace {
// Set by the first ECCVerifyHandle and freed by the last. Neither it nor the count is locked, so
// handles must not come or go while other threads verify.
secp256k1_context* secp256k1_context_verify = nullptr;

// Asserts that a handle exists, whereas GetVerifyContext may return null.
const secp256k1_context* VerifyContext()
{
    KORVANE_CRYPTO_ASSERT(secp256k1_context_verify && "secp256k1_context_verify must be initialized to use CPubKey.");
    return secp256k1_context_verify;
}

} // namespace

int ECCVerifyHandle::refcount = 0;

ECCVerifyHandle::ECCVerifyHandle()
{
    if (refcount == 0) {
        KORVANE_CRYPTO_ASSERT(secp256k1_context_verify == nullptr);
        secp256k1_context_verify = secp256k1_context_create(SECP256K1_CONTEXT_VERIFY);
        KORVANE_CRYPTO_ASSERT(secp256k1_context_verify != nullptr);
    }
    refcount++;
}

ECCVerifyHandle::~ECCVerifyHandle()
{
    refcount--;
    // With two handles alive, destroying one takes the count from 2 to 1 and the context stays.
    if (refcount == 0) {
        KORVANE_CRYPTO_ASSERT(secp256k1_context_verify != nullptr);
        secp256k1_context_destroy(secp256k1_context_verify);
        // Null again, so that a later first handle passes its constructor's assertion and creates
        // a new context.
        secp256k1_context_verify = nullptr;
    }
}

const secp256k1_context* GetVerifyContext() { return secp256k1_context_verify; }

CKeyHash CPubKey::GetID() const
{
    unsigned char sha[CSHA256::OUTPUT_SIZE];
    // Only size() bytes are hashed, so the compressed and uncompressed forms of one point have
    // different ids.
    CSHA256().Write(vch, size()).Finalize(sha);
    Blob160 id;
    CRIPEMD160().Write(sha, sizeof(sha)).Finalize(id.data());
    return CKeyHash(id);
}

bool CPubKey::IsFullyValid() const
{
    if (!IsValid()) return false;
    // The parse's answer, without decompressing the point.
    return secp256k1_ec_pubkey_check_var(VerifyContext(), vch, size());
}

// The first loop records where R and S lie; the second strips their zeros and right-aligns them in
// tmpsig for the compact parser. Since pos never exceeds inputlen, the checks against inputlen -
// pos cannot wrap, as a sum with an untrusted length might.
bool ParseDerSignatureLax(const secp256k1_context* ctx, secp256k1_ecdsa_signature* sig, const unsigned char* input,
                          size_t inputlen)
{
    unsigned char tmpsig[64] = {0};
    // Start from the all-zero signature, which never verifies (zero is in
    // range, so this parse cannot fail).
    [[maybe_unused]] int zero_ok = secp256k1_ecdsa_signature_parse_compact(ctx, sig, tmpsig);
    size_t pos = 0;
    if (pos == inputlen || input[pos] != 0x30) return false;
    pos++;
    // Sequence length: in the long form its length bytes are skipped unread.
    if (pos == inputlen) return false;
    size_t lenbyte = input[pos++];
    // For example, 0x82 means that two length bytes follow, and both are skipped. The declared
    // sequence length is not compared with the data in either form.
    if (lenbyte & 0x80) {
        lenbyte -= 0x80;
        if (lenbyte > inputlen - pos) return false;
        pos += lenbyte;
    }
    // R then S: an integer tag and a length in short or long form.
    size_t ipos[2], ilen[2];
    for (int i = 0; i < 2; ++i) {
        if (pos == inputlen || input[pos] != 0x02) return false;
        pos++;
        if (pos == inputlen) return false;
        lenbyte = input[pos++];
        size_t len;
        if (lenbyte & 0x80) {
            lenbyte -= 0x80;
            if (lenbyte > inputlen - pos) return false;
            // Zeros go before the size limit is applied: 0x84 00 00 00 20 drops three bytes and
            // gives length 32.
            while (lenbyte > 0 && input[pos] == 0) {
                pos++;
                lenbyte--;
            }
            // Three bytes keep len at or below 0xFFFFFF, so the shifts below cannot overflow even
            // a 32-bit size_t.
            if (lenbyte > 3) return false;
            len = 0;
            while (lenbyte > 0) {
                len = (len << 8) + input[pos];
                pos++;
                lenbyte--;
            }
        } else {
            len = lenbyte;
        }
        if (len > inputlen - pos) return false;
        ipos[i] = pos;
        ilen[i] = len;
        pos += len;
    }
    bool overflow = false;
    for (int i = 0; i < 2; ++i) {
        // DER puts a zero byte before a positive integer whose top bit is set, so a 33-byte R may
        // really be 32 bytes. Stripping must come before the size test.
        while (ilen[i] > 0 && input[ipos[i]] == 0) {
            ilen[i]--;
            ipos[i]++;
        }
        // Each value ends at the end of its half: a 31-byte S starts at 32 + 32 - 31 = 33 and ends
        // at 64. An empty integer leaves its half zero.
        if (ilen[i] > 32) overflow = true;
        else if (ilen[i]) std::memcpy(tmpsig + 32 * i + 32 - ilen[i], input + ipos[i], ilen[i]);
    }
    // A value can fit in 32 bytes and still not be below the group order; the compact parser
    // refuses it, and it is treated like an overlong one.
    if (!overflow) overflow = !secp256k1_ecdsa_signature_parse_compact(ctx, sig, tmpsig);
    if (overflow) {
        // One half may already have been copied in, so both are cleared before parsing again. The
        // result is still true because the structure was sound; the failure shows up at
        // verification.
        std::memset(tmpsig, 0, 64);
        zero_ok = secp256k1_ecdsa_signature_parse_compact(ctx, sig, tmpsig);
    }
    return true;
}

std::vector<unsigned char> PubKeyToBytes(const CPubKey& key) { return {key.begin(), key.end()}; }

bool CPubKey::Verify(const uint256& hash, const std::vector<unsigned char>& vchSig) const
{
    if (!IsValid()) return false;
    const secp256k1_context* ctx = VerifyContext();
    secp256k1_pubkey pubkey;
    if (!secp256k1_ec_pubkey_parse(ctx, &pubkey, vch, size())) return false;
    secp256k1_ecdsa_signature sig;
    if (!ParseDerSignatureLax(ctx, &sig, vchSig.data(), vchSig.size())) return false;
    // Verification accepts only low S; normalise so that both forms verify.
    secp256k1_ecdsa_signature_normalize(ctx, &sig, &sig);
    return secp256k1_ecdsa_verify(ctx, &sig, hash.begin(), &pubkey);
}

bool CPubKey::CheckLowS(const std::vector<unsigned char>& vchSig)
{
    const secp256k1_context* ctx = VerifyContext();
    secp256k1_ecdsa_signature sig;
    if (!ParseDerSignatureLax(ctx, &sig, vchSig.data(), vchSig.size())) return false;
    // Normalising returns 1 when S was high, and the null output makes it a pure test. An
    // overflowing signature has become all zero by now, so its S counts as low.
    return !secp256k1_ecdsa_signature_normalize(ctx, nullptr, &sig);
}

// Recovery by itself does not authenticate anyone: the caller must compare the recovered key or
// its id with the expected one.
bool CPubKey::RecoverCompact(const uint256& hash, const std::vector<unsigned char>& vchSig)
{
    if (vchSig.size() != COMPACT_SIGNATURE_SIZE) return false;
    const secp256k1_context* ctx = VerifyContext();
    // Header 32 gives 32 - 27 = 5, hence recovery id 5 & 3 = 1 and, as bit 4 is set, a compressed
    // key.
    const int recid = (vchSig[0] - 27) & 3;
    const bool fComp = ((vchSig[0] - 27) & 4) != 0;
    secp256k1_ecdsa_recoverable_signature sig;
    if (!secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &sig, &vchSig[1], recid)) return false;
    secp256k1_pubkey pubkey;
    if (!secp256k1_ecdsa_recover(ctx, &pubkey, &sig, hash.begin())) return false;
    unsigned char pub[SIZE];
    size_t publen = SIZE;
    secp256k1_ec_pubkey_serialize(ctx, pub, &publen, &pubkey, fComp ? SECP256K1_EC_COMPRESSED : SECP256K1_EC_UNCOMPRESSED);
    // Reached only after recovery succeeds, so a failure leaves this key unchanged.
    Set(pub, pub + publen);
    return true;
}

bool CPubKey::Decompress()
{
    if (!IsValid()) return false;
    const secp256k1_context* ctx = VerifyContext();
    secp256k1_pubkey pubkey;
    if (!secp256k1_ec_pubkey_parse(ctx, &pubkey, vch, size())) return false;
    unsigned char pub[SIZE];
    size_t publen = SIZE;
    // A hybrid key (header 6 or 7) also comes out with header 4.
    secp256k1_ec_pubkey_serialize(ctx, pub, &publen, &pubkey, SECP256K1_EC_UNCOMPRESSED);
    Set(pub, pub + publen);
    return true;
}

bool CPubKey::CheckTweakMul(const CPubKey& other, const unsigned char* scalar32) const
{
    KORVANE_CRYPTO_ASSERT(this->IsCompressed());
    if (!other.IsValid()) return false;
    const secp256k1_context* ctx = VerifyContext();
    secp256k1_pubkey pubkey;
    if (!secp256k1_ec_pubkey_parse(ctx, &pubkey, other.begin(), other.size())) return false;
    // Fails when the scalar is zero or not below the group order.
    if (!secp256k1_ec_pubkey_tweak_mul(ctx, &pubkey, scalar32)) return false;
    unsigned char pub[COMPRESSED_SIZE];
    size_t publen = COMPRESSED_SIZE;
    secp256k1_ec_pubkey_serialize(ctx, pub, &publen, &pubkey, SECP256K1_EC_COMPRESSED);
    // A point has just one compressed encoding, so equal bytes mean equal points.
    return std::memcmp(pub, vch, COMPRESSED_SIZE) == 0;
}

bool CPubKey::Derive(CPubKey& pubkeyChild, ChainCode& ccChild, unsigned int nChild, const ChainCode& cc,
                     uint256* bip32_tweak_out) const
{
    KORVANE_CRYPTO_ASSERT(IsValid());
    // Hardened children, from 0x80000000 up, need the private key; 0x7FFFFFFF is the last number
    // accepted.
    KORVANE_CRYPTO_ASSERT((nChild >> 31) == 0);
    KORVANE_CRYPTO_ASSERT(size() == COMPRESSED_SIZE);
    unsigned char out[64];
    BIP32Hash(cc.begin(), nChild, vch[0], vch + 1, out);
    // The right half of the hash is the child's chain code and the left half the tweak. Both are
    // handed out before the curve steps, so they are written even when the result is false.
    std::memcpy(ccChild.begin(), out + 32, 32);
    if (bip32_tweak_out) std::memcpy(bip32_tweak_out->begin(), out, 32);
    const secp256k1_context* ctx = VerifyContext();
    secp256k1_pubkey pubkey;
    if (!secp256k1_ec_pubkey_parse(ctx, &pubkey, vch, size())) return false;
    // The child is this key plus tweak·G. This fails when the tweak is not below the group order
    // or the sum is the point at infinity.
    if (!secp256k1_ec_pubkey_tweak_add(ctx, &pubkey, out)) return false;
    unsigned char pub[COMPRESSED_SIZE];
    size_t publen = COMPRESSED_SIZE;
    secp256k1_ec_pubkey_serialize(ctx, pub, &publen, &pubkey, SECP256K1_EC_COMPRESSED);
    pubkeyChild.Set(pub, pub + publen);
    return true;
}

CSchnorrPubKey::CSchnorrPubKey(std::span<const unsigned char> bytes)
{
    KORVANE_CRYPTO_ASSERT(bytes.size() == 32);
    std::memcpy(m_keydata.begin(), bytes.data(), 32);
}

bool CSchnorrPubKey::IsFullyValid() const
{
    secp256k1_xonly_pubkey pubkey;
    return secp256k1_xonly_pubkey_parse(VerifyContext(), &pubkey, m_keydata.begin());
}

bool CSchnorrPubKey::VerifySchnorr(std::span<const unsigned char> msg, std::span<const unsigned char> sigbytes) const
{
    KORVANE_CRYPTO_ASSERT(sigbytes.size() == 64);
    const secp256k1_context* ctx = VerifyContext();
    secp256k1_xonly_pubkey pubkey;
    if (!secp256k1_xonly_pubkey_parse(ctx, &pubkey, m_keydata.begin())) return false;
    return secp256k1_schnorrsig_verify(ctx, sigbytes.data(), msg.data(), msg.size(), &pubkey);
}

uint256 CSchnorrPubKey::ComputeTapTweakHash(const uint256* merkle_root) const
{
    // BIP-340 tagged hash: SHA-256(tag) twice, then the data.
    static constexpr char kTag[] = "TapTweak/quillon";
    unsigned char tag_hash[32];
    // The - 1 leaves the string's terminating zero out of the tag.
    CSHA256().Write(reinterpret_cast<const unsigned char*>(kTag), sizeof(kTag) - 1).Finalize(tag_hash);
    CSHA256 h;
    h.Write(tag_hash, 32).Write(tag_hash, 32).Write(m_keydata.begin(), 32);
    // No root is not the same as a zero root: the hash covers 96 bytes without one and 128 with
    // one.
    if (merkle_root) h.Write(merkle_root->begin(), 32);
    uint256 out;
    h.Finalize(out.begin());
    return out;
}

bool CSchnorrPubKey::CheckTweak(const CSchnorrPubKey& internal, const uint256& tweak, bool parity) const
{
    const secp256k1_context* ctx = VerifyContext();
    secp256k1_xonly_pubkey internal_key;
    if (!secp256k1_xonly_pubkey_parse(ctx, &internal_key, internal.data())) return false;
    // An x coordinate fits two points, so parity is needed to say which of them the tweaked key
    // is.
    return secp256k1_xonly_pubkey_tweak_add_check(ctx, m_keydata.begin(), parity, &internal_key, tweak.begin());
}

bool CSchnorrPubKey::CheckTapTweak(const CSchnorrPubKey& internal, const uint256* merkle_root, bool parity) const
{
    // The tweak commits to the internal key, so it is hashed from internal and not from this
    // output key.
    return CheckTweak(internal, internal.ComputeTapTweakHash(merkle_root), parity);
}

std::optional<std::pair<CSchnorrPubKey, bool>> CSchnorrPubKey::CreateTapTweak(const uint256* merkle_root) const
{
    const secp256k1_context* ctx = VerifyContext();
    secp256k1_xonly_pubkey base;
    if (!secp256k1_xonly_pubkey_parse(ctx, &base, m_keydata.begin())) return std::nullopt;
    const uint256 tweak = ComputeTapTweakHash(merkle_root);
    secp256k1_pubkey out;
    if (!secp256k1_xonly_pubkey_tweak_add(ctx, &out, &base, tweak.begin())) return std::nullopt;
    int parity = -1;
    secp256k1_xonly_pubkey out_xonly;
    // The x-only form drops the sign of Y; parity keeps it, 1 for odd, for a later CheckTapTweak.
    if (!secp256k1_xonly_pubkey_from_pubkey(ctx, &out_xonly, &parity, &out)) return std::nullopt;
    unsigned char bytes[32];
    secp256k1_xonly_pubkey_serialize(ctx, bytes, &out_xonly);
    KORVANE_CRYPTO_ASSERT(parity == 0 || parity == 1);
    return std::make_pair(CSchnorrPubKey(bytes), parity == 1);
}

std::vector<CKeyHash> CSchnorrPubKey::CandidateKeyIds() const
{
    // An x-only key does not tell which Y its owner's full key had, so both headers are tried.
    // Neither key is checked against the curve.
    unsigned char b[33];
    std::memcpy(b + 1, m_keydata.begin(), 32);
    b[0] = 0x02;
    const CKeyHash even = CPubKey(b, b + 33).GetID();
    b[0] = 0x03;
    return {even, CPubKey(b, b + 33).GetID()};
}

void CExtendedPubKey::EncodeWithVersion(unsigned char code[BIP32_EXTKEY_WITH_VERSION_SIZE]) const
{
    std::memcpy(code, version, 4);
    Encode(code + 4);
}

void CExtendedPubKey::DecodeWithVersion(const unsigned char code[BIP32_EXTKEY_WITH_VERSION_SIZE])
{
    std::memcpy(version, code, 4);
    Decode(code + 4);
}

void CExtendedPubKey::Encode(unsigned char code[BIP32_EXTKEY_SIZE]) const
{
    // Depth is at byte 0, fingerprint at 1, child number at 5, chain code at 9 and key at 41: 41 +
    // 33 = 74.
    code[0] = nDepth;
    std::memcpy(code + 1, vchFingerprint, 4);
    WriteBE32(code + 5, nChild);
    std::memcpy(code + 9, chaincode.begin(), 32);
    KORVANE_CRYPTO_ASSERT(pubkey.size() == CPubKey::COMPRESSED_SIZE);
    std::memcpy(code + 41, pubkey.begin(), CPubKey::COMPRESSED_SIZE);
}

void CExtendedPubKey::Decode(const unsigned char code[BIP32_EXTKEY_SIZE])
{
    DecodeUnverified(code);
    // Only the key is reset; the other fields keep what was read, so callers must test
    // pubkey.IsValid().
    if (pubkey.IsValid() && !pubkey.IsFullyValid()) pubkey = CPubKey();
}

void CExtendedPubKey::DecodeUnverified(const unsigned char code[BIP32_EXTKEY_SIZE])
{
    nDepth = code[0];
    std::memcpy(vchFingerprint, code + 1, 4);
    nChild = ReadBE32(code + 5);
    std::memcpy(chaincode.begin(), code + 9, 32);
    if (code[41] == 2 || code[41] == 3) {
        pubkey.Set(code + 41, code + BIP32_EXTKEY_SIZE);
    } else {
        pubkey = CPubKey();
    }
    // Depth 0 is a master key, which has no parent, so its child number and fingerprint must be
    // zero.
    const bool orphan = nDepth == 0 && (nChild != 0 || ReadLE32(vchFingerprint) != 0);
    if (orphan) pubkey = CPubKey();
}

bool CExtendedPubKey::Derive(CExtendedPubKey& out, unsigned int nChild_in, uint256* bip32_tweak_out) const
{
    // A child of depth 256 has no 8-bit depth; wrapping to 0 would make it
    // look like a master key.
    if (nDepth == 255) return false;
    out.nDepth = static_cast<unsigned char>(nDepth + 1);
    // The fingerprint is the first 4 bytes of the parent's id, so it comes from this key and not
    // from the child.
    const CKeyHash id = pubkey.GetID();
    std::memcpy(out.vchFingerprint, id.begin(), 4);
    out.nChild = nChild_in;
    return pubkey.Derive(out.pubkey, out.chaincode, nChild_in, chaincode, bip32_tweak_out);
}
