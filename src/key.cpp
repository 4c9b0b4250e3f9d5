/*
 * Creates, imports, exports and derives secp256k1 secret keys, and signs with them. Secret-key
 * work runs on one process-wide signing context, so ECC_Start must come before the first key
 * operation and ECC_Stop after the last; checking signatures uses a separate context that is
 * fetched from elsewhere. A CKey pairs a 32-byte secret with a validity flag and a compression
 * flag, and the latter decides how its public key is serialized. CExtendedKey adds the chain code
 * and tree position and leaves the child arithmetic to CKey.
 */
#include <key.h>

#include <crypto/check.h>
#include <crypto/common.h>
#include <crypto/hmac_sha512.h>
#include <crypto/sha256.h>
#include <hash.h>
#include <random.h>
#include <support/cleanse.h>

#include <secp256k1.h>
#include <secp256k1_ecdh.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_recovery.h>
#include <secp256k1_schnorrsig.h>

#include <cstring>

namespace {

// Null except between ECC_Start and ECC_Stop. No lock guards it, so neither may overlap with key
// use on another thread.
secp256k1_context* secp256k1_context_sign = nullptr;

const secp256k1_context* SignContext()
{
    KORVANE_CRYPTO_ASSERT(secp256k1_context_sign != nullptr);
    return secp256k1_context_sign;
}

const secp256k1_context* VerifyCtx()
{
    const secp256k1_context* ctx = GetVerifyContext();
    KORVANE_CRYPTO_ASSERT(ctx && "secp256k1_context_verify must be initialized to use CPubKey.");
    return ctx;
}

/** SEC 1 ECPrivateKey with explicit secp256k1 domain parameters. */
bool ec_seckey_export_der(const secp256k1_context* ctx, unsigned char* seckey, size_t* seckeylen,
                          const unsigned char* key32, bool compressed)
{
    // The length goes in as the buffer's capacity and comes out as the bytes written. The larger
    // size is demanded even for a compressed key, since the writers below check no bounds.
    KORVANE_CRYPTO_ASSERT(*seckeylen >= CKey::SIZE);
    secp256k1_pubkey pubkey;
    size_t pubkeylen = 0;
    // Fails for a secret of zero or one not below the group order; the zero length then tells the
    // caller that nothing was written.
    if (!secp256k1_ec_pubkey_create(ctx, &pubkey, key32)) {
        *seckeylen = 0;
        return false;
    }
    // The curve's domain parameters, big-endian: field prime, generator coordinates and group
    // order.
    static constexpr unsigned char kP[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFC, 0x2F};
    static constexpr unsigned char kGx[32] = {0x79, 0xBE, 0x66, 0x7E, 0xF9, 0xDC, 0xBB, 0xAC, 0x55, 0xA0, 0x62,
                                              0x95, 0xCE, 0x87, 0x0B, 0x07, 0x02, 0x9B, 0xFC, 0xDB, 0x2D, 0xCE,
                                              0x28, 0xD9, 0x59, 0xF2, 0x81, 0x5B, 0x16, 0xF8, 0x17, 0x98};
    static constexpr unsigned char kGy[32] = {0x48, 0x3A, 0xDA, 0x77, 0x26, 0xA3, 0xC4, 0x65, 0x5D, 0xA4, 0xFB,
                                              0xFC, 0x0E, 0x11, 0x08, 0xA8, 0xFD, 0x17, 0xB4, 0x48, 0xA6, 0x85,
                                              0x54, 0x19, 0x9C, 0x47, 0xD0, 0x8F, 0xFB, 0x10, 0xD4, 0xB8};
    static constexpr unsigned char kN[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                             0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xBA, 0xAE, 0xDC, 0xE6, 0xAF, 0x48,
                                             0xA0, 0x3B, 0xBF, 0xD2, 0x5E, 0x8C, 0xD0, 0x36, 0x41, 0x41};
    unsigned char* ptr = seckey;
    auto put = [&](std::initializer_list<unsigned char> bytes) {
        for (unsigned char b : bytes) *ptr++ = b;
    };
    auto put32 = [&](const unsigned char* p) {
        std::memcpy(ptr, p, 32);
        ptr += 32;
    };
    // The lengths are constants because every part has a fixed size. Compressed: 0xD3 is 211, plus
    // this 3-byte header makes 214. Uncompressed: 0x0113 is 275, plus 4 makes 279. Changing any
    // part means changing the enclosing lengths too.
    if (compressed) put({0x30, 0x81, 0xD3});
    else put({0x30, 0x82, 0x01, 0x13});
    put({0x02, 0x01, 0x01, 0x04, 0x20});
    put32(key32);
    if (compressed) put({0xA0, 0x81, 0x85, 0x30, 0x81, 0x82});
    else put({0xA0, 0x81, 0xA5, 0x30, 0x81, 0xA2});
    put({0x02, 0x01, 0x01, 0x30, 0x2C, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x01, 0x01, 0x02, 0x21, 0x00});
    put32(kP);
    put({0x30, 0x06, 0x04, 0x01, 0x00, 0x04, 0x01, 0x07});
    if (compressed) {
        // The generator is written in compressed form; its prefix is 02 because kGy is even.
        put({0x04, 0x21, 0x02});
        put32(kGx);
    } else {
        put({0x04, 0x41, 0x04});
        put32(kGx);
        put32(kGy);
    }
    // DER integers are signed, and kN has its top bit set, so a zero byte goes in front and the
    // length is 33 (0x21).
    put({0x02, 0x21, 0x00});
    put32(kN);
    put({0x02, 0x01, 0x01});
    if (compressed) put({0xA1, 0x24, 0x03, 0x22, 0x00});
    else put({0xA1, 0x44, 0x03, 0x42, 0x00});
    pubkeylen = compressed ? CPubKey::COMPRESSED_SIZE : CPubKey::SIZE;
    secp256k1_ec_pubkey_serialize(ctx, ptr, &pubkeylen, &pubkey,
                                  compressed ? SECP256K1_EC_COMPRESSED : SECP256K1_EC_UNCOMPRESSED);
    ptr += pubkeylen;
    *seckeylen = size_t(ptr - seckey);
    if (compressed) {
        KORVANE_CRYPTO_ASSERT(*seckeylen == CKey::COMPRESSED_SIZE);
    } else {
        KORVANE_CRYPTO_ASSERT(*seckeylen == CKey::SIZE);
    }
    return true;
}

/** Reads only the secret of a DER private key (lenient about the rest). */
bool ec_seckey_import_der(const secp256k1_context* ctx, unsigned char* out32, const unsigned char* seckey,
                          size_t seckeylen)
{
    // Each read below is preceded by a check of the bytes left before end, so truncated input
    // returns false instead of being read past its end.
    const unsigned char* end = seckey + seckeylen;
    // Clearing first drops any earlier secret on failure and supplies the leading zeros of a short
    // one.
    std::memset(out32, 0, 32);
    // sequence header, long-form length
    if (end - seckey < 1 || *seckey != 0x30u) return false;
    seckey++;
    if (end - seckey < 1 || !(*seckey & 0x80u)) return false;
    // The low seven bits count the length bytes that follow: 0x82 means two.
    const size_t lenb = *seckey & ~0x80u;
    seckey++;
    if (lenb < 1 || lenb > 2) return false;
    if (end - seckey < ptrdiff_t(lenb)) return false;
    // Big-endian: the bytes 01 13 give 0x13 | 0x01 << 8 = 275.
    const size_t len = seckey[lenb - 1] | (lenb > 1 ? seckey[lenb - 2] << 8 : 0u);
    seckey += lenb;
    // The declared length must fit the input, but bytes after the sequence are tolerated; later
    // checks go by end.
    if (end - seckey < ptrdiff_t(len)) return false;
    // version 1, then the octet string holding the secret
    if (end - seckey < 3 || seckey[0] != 0x02u || seckey[1] != 0x01u || seckey[2] != 0x01u) return false;
    seckey += 3;
    if (end - seckey < 2 || seckey[0] != 0x04u) return false;
    const size_t oslen = seckey[1];
    seckey += 2;
    if (oslen > 32 || end - seckey < ptrdiff_t(oslen)) return false;
    // Right-aligned, so the number is unchanged when leading zeros were left out: 31 bytes are
    // copied to out32 + 1.
    std::memcpy(out32 + (32 - oslen), seckey, oslen);
    // Refuses zero, which an empty octet string yields, and values not below the group order.
    if (!secp256k1_ec_seckey_verify(ctx, out32)) {
        std::memset(out32, 0, 32);
        return false;
    }
    return true;
}

} // namespace

// Accepts secrets from 1 up to the group order minus 1.
bool CKey::Check(const unsigned char* vch) { return secp256k1_ec_seckey_verify(SignContext(), vch); }

// Draws 32 random bytes until they form a usable secret. Redrawing, rather than reducing modulo
// the group order, keeps the choice uniform, and a repeat is extremely rare.
void CKey::MakeNewKey(bool fCompressedIn)
{
    do {
        GetStrongRandBytes(keydata.data(), int(keydata.size()));
    } while (!Check(keydata.data()));
    fValid = true;
    fCompressed = fCompressedIn;
}

// Replaces the secret d by the group order minus d. The public key keeps its x coordinate and gets
// the opposite y; a valid secret stays valid, so the flag needs no update.
bool CKey::Negate()
{
    KORVANE_CRYPTO_ASSERT(fValid);
    return secp256k1_ec_seckey_negate(SignContext(), keydata.data());
}

CPrivKey CKey::GetPrivKey() const
{
    KORVANE_CRYPTO_ASSERT(fValid);
    CPrivKey seckey;
    size_t seckeylen = CKey::SIZE;
    // Room for the longer, uncompressed form; the buffer is cut to the real length after the
    // export.
    seckey.resize(CKey::SIZE);
    const bool ret = ec_seckey_export_der(SignContext(), seckey.data(), &seckeylen, begin(), fCompressed);
    KORVANE_CRYPTO_ASSERT(ret);
    seckey.resize(seckeylen);
    return seckey;
}

CPubKey CKey::GetPubKey() const
{
    KORVANE_CRYPTO_ASSERT(fValid);
    secp256k1_pubkey pubkey;
    // In: the buffer's room. Out: the bytes written, 33 or 65 depending on fCompressed.
    size_t clen = CPubKey::SIZE;
    unsigned char buf[CPubKey::SIZE];
    int ret = secp256k1_ec_pubkey_create(SignContext(), &pubkey, begin());
    KORVANE_CRYPTO_ASSERT(ret);
    secp256k1_ec_pubkey_serialize(SignContext(), buf, &clen, &pubkey,
                                  fCompressed ? SECP256K1_EC_COMPRESSED : SECP256K1_EC_UNCOMPRESSED);
    CPubKey result(buf, buf + clen);
    KORVANE_CRYPTO_ASSERT(result.size() == clen);
    KORVANE_CRYPTO_ASSERT(result.IsValid());
    return result;
}

// The compact form is R then S, 32 bytes each and big-endian, so byte 0 is the top byte of R. With
// its top bit set, DER would need a zero byte in front.
bool SigHasLowR(const secp256k1_ecdsa_signature* sig)
{
    unsigned char compact_sig[64];
    secp256k1_ecdsa_signature_serialize_compact(SignContext(), compact_sig, sig);
    // Low R uses one byte less in DER: its top bit is clear.
    return compact_sig[0] < 0x80;
}

// Writes a DER signature to vchSig, or returns false for an invalid key. Nonces are deterministic,
// so the same key, hash and options give the same signature. test_case takes effect only with
// grind off; with grind on, the first try uses no extra entropy.
bool CKey::Sign(const uint256& hash, std::vector<unsigned char>& vchSig, bool grind, uint32_t test_case) const
{
    if (!fValid) return false;
    vchSig.resize(CPubKey::SIGNATURE_SIZE);
    size_t nSigLen = CPubKey::SIGNATURE_SIZE;
    unsigned char extra_entropy[32] = {0};
    WriteLE32(extra_entropy, test_case);
    secp256k1_ecdsa_signature sig;
    uint32_t counter = 0;
    int ret = secp256k1_ecdsa_sign(SignContext(), &sig, hash.begin(), begin(), secp256k1_nonce_function_rfc6979,
                                   (!grind && test_case) ? extra_entropy : nullptr);
    // Grind for low R: the counter goes into the extra entropy.
    while (ret && !SigHasLowR(&sig) && grind) {
        // Without a changed input the deterministic nonce would repeat and the loop would never
        // end. About half of all nonces give a low R, so two tries are the average.
        WriteLE32(extra_entropy, ++counter);
        ret = secp256k1_ecdsa_sign(SignContext(), &sig, hash.begin(), begin(), secp256k1_nonce_function_rfc6979,
                                   extra_entropy);
    }
    KORVANE_CRYPTO_ASSERT(ret);
    secp256k1_ecdsa_signature_serialize_der(SignContext(), vchSig.data(), &nSigLen, &sig);
    vchSig.resize(nSigLen);
    // Check the signature before handing it out.
    secp256k1_pubkey pk;
    ret = secp256k1_ec_pubkey_create(SignContext(), &pk, begin());
    KORVANE_CRYPTO_ASSERT(ret);
    // A miscalculated signature can give the secret away, so a mismatch stops here instead of
    // returning.
    ret = secp256k1_ecdsa_verify(VerifyCtx(), &sig, hash.begin(), &pk);
    KORVANE_CRYPTO_ASSERT(ret);
    return true;
}

// Signs so that the public key can be recovered from signature and hash: one header byte, then 64
// bytes of R and S. There is no grinding for low R, as the length is fixed.
bool CKey::SignCompact(const uint256& hash, std::vector<unsigned char>& vchSig) const
{
    if (!fValid) return false;
    vchSig.resize(CPubKey::COMPACT_SIGNATURE_SIZE);
    int rec = -1;
    secp256k1_ecdsa_recoverable_signature rsig;
    int ret = secp256k1_ecdsa_sign_recoverable(SignContext(), &rsig, hash.begin(), begin(),
                                               secp256k1_nonce_function_rfc6979, nullptr);
    KORVANE_CRYPTO_ASSERT(ret);
    ret = secp256k1_ecdsa_recoverable_signature_serialize_compact(SignContext(), &vchSig[1], &rec, &rsig);
    KORVANE_CRYPTO_ASSERT(ret);
    KORVANE_CRYPTO_ASSERT(rec != -1);
    // The header holds the recovery id (0 to 3) and the compression flag: id 1 gives 32 for a
    // compressed key and 28 for an uncompressed one.
    vchSig[0] = static_cast<unsigned char>(27 + rec + (fCompressed ? 4 : 0));
    // Check that the signature recovers this key.
    secp256k1_pubkey pubkey_check, epk;
    ret = secp256k1_ec_pubkey_create(SignContext(), &epk, begin());
    KORVANE_CRYPTO_ASSERT(ret);
    ret = secp256k1_ecdsa_recover(VerifyCtx(), &pubkey_check, &rsig, hash.begin());
    KORVANE_CRYPTO_ASSERT(ret);
    ret = secp256k1_ec_pubkey_cmp(VerifyCtx(), &pubkey_check, &epk);
    KORVANE_CRYPTO_ASSERT(ret == 0);
    return true;
}

// A null merkle_root pointer signs with the key as it is. A pointer to a null hash tweaks the key
// as a Taproot output without scripts, and any other hash commits to that script tree. aux feeds
// only the nonce, so a verifier does not need it.
bool CKey::SignSchnorr(const uint256& hash, std::span<unsigned char> sig, const uint256* merkle_root,
                       const uint256& aux) const
{
    KORVANE_CRYPTO_ASSERT(sig.size() == 64);
    secp256k1_keypair keypair;
    if (!secp256k1_keypair_create(SignContext(), &keypair, begin())) return false;
    if (merkle_root) {
        secp256k1_xonly_pubkey pubkey;
        if (!secp256k1_keypair_xonly_pub(SignContext(), &pubkey, nullptr, &keypair)) return false;
        unsigned char pubkey_bytes[32];
        if (!secp256k1_xonly_pubkey_serialize(SignContext(), pubkey_bytes, &pubkey)) return false;
        const uint256 tweak = CSchnorrPubKey(pubkey_bytes).ComputeTapTweakHash(merkle_root->IsNull() ? nullptr : merkle_root);
        // From here on the keypair is the tweaked one, so both the signature and its check below
        // are for the output key.
        if (!secp256k1_keypair_xonly_tweak_add(VerifyCtx(), &keypair, tweak.begin())) return false;
    }
    bool ret = secp256k1_schnorrsig_sign32(SignContext(), sig.data(), hash.begin(), &keypair, aux.begin());
    if (ret) {
        // Check the signature before handing it out.
        secp256k1_xonly_pubkey pubkey_verify;
        ret = secp256k1_keypair_xonly_pub(VerifyCtx(), &pubkey_verify, nullptr, &keypair);
        ret &= secp256k1_schnorrsig_verify(VerifyCtx(), sig.data(), hash.begin(), 32, &pubkey_verify);
    }
    // A caller that ignores the result finds no unverified signature in the buffer.
    if (!ret) CleanseMemory(sig.data(), sig.size());
    CleanseMemory(&keypair, sizeof(keypair));
    return ret;
}

// Both sides get the same value from their own secret and the other's public key. A null result
// means failure, so callers must test for it before using the result as a secret.
uint256 CKey::ECDH(const CPubKey& pubkey) const
{
    KORVANE_CRYPTO_ASSERT(fValid);
    uint256 result;
    secp256k1_pubkey pkey;
    // The other key comes from outside (an address, a peer): a key that is
    // not on the curve is an error value, never a stop.
    if (!pubkey.IsValid() || !secp256k1_ec_pubkey_parse(SignContext(), &pkey, pubkey.begin(), pubkey.size())) {
        return result;
    }
    // With no hash function given, the library returns the SHA-256 of the compressed shared point,
    // not its raw x coordinate.
    if (!secp256k1_ecdh(SignContext(), result.begin(), &pkey, begin(), nullptr, nullptr)) {
        result.SetNull();
    }
    return result;
}

// Tests that pubkey belongs to this secret by signing a fresh random message and verifying it with
// pubkey. The same point in the other serialization counts as a mismatch.
bool CKey::VerifyPubKey(const CPubKey& pubkey) const
{
    if (pubkey.IsCompressed() != fCompressed) return false;
    unsigned char rnd[8];
    static const char kStr[] = "Rudezu key verification\n";
    GetRandBytes(rnd, sizeof(rnd));
    unsigned char h1[32];
    // The -1 leaves the string's terminating zero out of the hash.
    CSHA256().Write(reinterpret_cast<const unsigned char*>(kStr), sizeof(kStr) - 1).Write(rnd, sizeof(rnd)).Finalize(h1);
    uint256 hash;
    CSHA256().Write(h1, 32).Finalize(hash.begin());
    std::vector<unsigned char> vchSig;
    Sign(hash, vchSig);
    return pubkey.Verify(hash, vchSig);
}

// Compression comes from vchPubKey, because the import reads nothing but the secret. With
// fSkipCheck a public key of another secret goes unnoticed; without it a mismatch returns false,
// yet the secret stays loaded, so the result must be heeded.
bool CKey::Load(const CPrivKey& seckey, const CPubKey& vchPubKey, bool fSkipCheck)
{
    if (!ec_seckey_import_der(SignContext(), keydata.data(), seckey.data(), seckey.size())) return false;
    fCompressed = vchPubKey.IsCompressed();
    fValid = true;
    if (fSkipCheck) return true;
    return VerifyPubKey(vchPubKey);
}

bool CKey::Derive(CKey& keyChild, ChainCode& ccChild, unsigned int nChild, const ChainCode& cc) const
{
    KORVANE_CRYPTO_ASSERT(IsValid());
    KORVANE_CRYPTO_ASSERT(IsCompressed());
    // Indexes from 0x80000000 up are hardened and hash the secret, so the costly public key is
    // computed just for the lower ones: 5 >> 31 is 0, 0x80000000 >> 31 is 1.
    return DeriveWithPubKey((nChild >> 31) == 0 ? GetPubKey() : CPubKey(), keyChild, ccChild, nChild, cc);
}

// pubkey must be this key's own, which is not checked: another key's would yield a child that the
// matching public derivation cannot reach. It is ignored for hardened indexes.
bool CKey::DeriveWithPubKey(const CPubKey& pubkey, CKey& keyChild, ChainCode& ccChild, unsigned int nChild,
                            const ChainCode& cc) const
{
    KORVANE_CRYPTO_ASSERT(IsValid());
    KORVANE_CRYPTO_ASSERT(IsCompressed());
    SecureByteVector vout(64);
    if ((nChild >> 31) == 0) {
        KORVANE_CRYPTO_ASSERT(pubkey.size() == CPubKey::COMPRESSED_SIZE);
        BIP32Hash(cc.begin(), nChild, *pubkey.begin(), pubkey.begin() + 1, vout.data());
    } else {
        KORVANE_CRYPTO_ASSERT(size() == 32);
        // The zero byte brings the secret to the 33 bytes a compressed public key has in the other
        // branch.
        BIP32Hash(cc.begin(), nChild, 0, begin(), vout.data());
    }
    std::memcpy(ccChild.begin(), vout.data() + 32, 32);
    std::memcpy(keyChild.keydata.data(), keydata.data(), 32);
    // Child secret = parent secret + left half of the hash, modulo the group order. It fails when
    // that half is out of range or the sum is zero; ccChild is already overwritten then, and the
    // child is marked invalid.
    const bool ret = secp256k1_ec_seckey_tweak_add(SignContext(), keyChild.keydata.data(), vout.data());
    keyChild.fCompressed = true;
    keyChild.fValid = ret;
    return ret;
}

// Fills out with the child at nChild_in. When the key derivation fails, the position fields of out
// have already changed, so out must be dropped on false.
bool CExtendedKey::Derive(CExtendedKey& out, unsigned int nChild_in) const
{
    // A child of depth 256 has no 8-bit depth; wrapping to 0 would make it
    // look like a master key.
    if (nDepth == 255) return false;
    out.nDepth = static_cast<unsigned char>(nDepth + 1);
    // One public key serves both the fingerprint and a normal child's hash.
    const CPubKey pubkey = key.GetPubKey();
    const CKeyHash id = pubkey.GetID();
    // The fingerprint is the parent's, that is this key's, not the child's.
    std::memcpy(out.vchFingerprint, id.begin(), 4);
    out.nChild = nChild_in;
    KORVANE_CRYPTO_ASSERT(key.IsCompressed());
    return key.DeriveWithPubKey(pubkey, out.key, out.chaincode, nChild_in, chaincode);
}

void CExtendedKey::SetSeed(std::span<const std::byte> seed)
{
    // A list of characters rather than a string literal, so no terminating zero enters the HMAC
    // key. Changing a byte would give every seed another master key.
    static constexpr unsigned char kHashKey[] = {'B', 'i', 't', 'c', 'o', 'i', 'n', ' ', 's', 'e', 'e', 'd'};
    SecureByteVector vout(64);
    CHMAC_SHA512(kHashKey, sizeof(kHashKey))
        .Write(reinterpret_cast<const unsigned char*>(seed.data()), seed.size())
        .Finalize(vout.data());
    // The left half becomes the master secret and the right half the chain code.
    key.Set(vout.data(), vout.data() + 32, true);
    std::memcpy(chaincode.begin(), vout.data() + 32, 32);
    nDepth = 0;
    nChild = 0;
    std::memset(vchFingerprint, 0, sizeof(vchFingerprint));
}

// The public twin: with the same chain code it derives the same normal children as this key, but
// no hardened ones. The key must be valid, as GetPubKey asserts.
CExtendedPubKey CExtendedKey::Neuter() const
{
    CExtendedPubKey ret;
    ret.nDepth = nDepth;
    std::memcpy(ret.vchFingerprint, vchFingerprint, 4);
    ret.nChild = nChild;
    ret.pubkey = key.GetPubKey();
    ret.chaincode = chaincode;
    return ret;
}

// Layout: depth at 0, parent fingerprint at 1, child index at 5, chain code at 9, a zero byte at
// 41, secret at 42. The version bytes of the text form are not part of it.
void CExtendedKey::Encode(unsigned char code[BIP32_EXTKEY_SIZE]) const
{
    code[0] = nDepth;
    std::memcpy(code + 1, vchFingerprint, 4);
    WriteBE32(code + 5, nChild);
    std::memcpy(code + 9, chaincode.begin(), 32);
    code[41] = 0;
    KORVANE_CRYPTO_ASSERT(key.size() == 32);
    std::memcpy(code + 42, key.begin(), 32);
}

// Reads Encode's layout. Failure is not returned but shows in the key, which is reset while the
// other fields keep what was read, so callers must check the key.
void CExtendedKey::Decode(const unsigned char code[BIP32_EXTKEY_SIZE])
{
    nDepth = code[0];
    std::memcpy(vchFingerprint, code + 1, 4);
    nChild = ReadBE32(code + 5);
    std::memcpy(chaincode.begin(), code + 9, 32);
    key.Set(code + 42, code + BIP32_EXTKEY_SIZE, true);
    // Depth 0 is a master key, which has neither index nor parent: depth 0 with index 5 is
    // refused. Byte order does not matter for the fingerprint, as it is only compared with zero.
    const bool orphan = nDepth == 0 && (nChild != 0 || ReadLE32(vchFingerprint) != 0);
    if (code[41] != 0 || orphan) key = CKey();
}

// A second start without a stop between them trips the first assertion.
void ECC_Start()
{
    KORVANE_CRYPTO_ASSERT(secp256k1_context_sign == nullptr);
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN);
    KORVANE_CRYPTO_ASSERT(ctx != nullptr);
    {
        // Blind the context against side channels with a seed from locked memory.
        SecureByteVector vseed(32);
        GetRandBytes(vseed.data(), 32);
        const bool ret = secp256k1_context_randomize(ctx, vseed.data());
        KORVANE_CRYPTO_ASSERT(ret);
    }
    // Published last, so key operations never see a context that has not been blinded.
    secp256k1_context_sign = ctx;
}

void ECC_Stop()
{
    secp256k1_context* ctx = secp256k1_context_sign;
    // Cleared before the context is destroyed, so a later key operation trips SignContext's
    // assertion. A repeated stop does nothing, and ECC_Start may run again.
    secp256k1_context_sign = nullptr;
    if (ctx) secp256k1_context_destroy(ctx);
}

// Makes a key, signs and verifies once, which exercises both contexts; both must therefore be set
// up first.
bool ECC_InitSanityCheck()
{
    CKey key;
    key.MakeNewKey(true);
    const CPubKey pubkey = key.GetPubKey();
    return key.VerifyPubKey(pubkey);
}
