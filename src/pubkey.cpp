#include <pubkey.h>

#include <crypto/check.h>
#include <crypto/common.h>
#include <crypto/ripemd160.h>
#include <crypto/sha256.h>
#include <hash.h>

#include <secp256k1.h>

namespace {
secp256k1_context* secp256k1_context_verify = nullptr;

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
    if (refcount == 0) {
        KORVANE_CRYPTO_ASSERT(secp256k1_context_verify != nullptr);
        secp256k1_context_destroy(secp256k1_context_verify);
        secp256k1_context_verify = nullptr;
    }
}

const secp256k1_context* GetVerifyContext() { return secp256k1_context_verify; }

CKeyHash CPubKey::GetID() const
{
    unsigned char sha[CSHA256::OUTPUT_SIZE];
    CSHA256().Write(vch, size()).Finalize(sha);
    Blob160 id;
    CRIPEMD160().Write(sha, sizeof(sha)).Finalize(id.data());
    return CKeyHash(id);
}

bool CPubKey::IsFullyValid() const
{
    if (!IsValid()) return false;
    const secp256k1_context* ctx = VerifyContext();
    secp256k1_pubkey pubkey;
    return secp256k1_ec_pubkey_parse(ctx, &pubkey, vch, size());
}

bool CPubKey::Verify(const uint256& hash, const std::vector<unsigned char>& vchSig) const
{
    if (!IsValid()) return false;
    const secp256k1_context* ctx = VerifyContext();
    secp256k1_pubkey pubkey;
    if (!secp256k1_ec_pubkey_parse(ctx, &pubkey, vch, size())) return false;
    secp256k1_ecdsa_signature sig;
    if (vchSig.empty() || !secp256k1_ecdsa_signature_parse_der(ctx, &sig, vchSig.data(), vchSig.size())) return false;
    // Verification accepts only low S; normalise so that both forms verify.
    secp256k1_ecdsa_signature_normalize(ctx, &sig, &sig);
    return secp256k1_ecdsa_verify(ctx, &sig, hash.begin(), &pubkey);
}

bool CPubKey::Derive(CPubKey& pubkeyChild, ChainCode& ccChild, unsigned int nChild, const ChainCode& cc,
                     uint256* bip32_tweak_out) const
{
    KORVANE_CRYPTO_ASSERT(IsValid());
    KORVANE_CRYPTO_ASSERT((nChild >> 31) == 0);
    KORVANE_CRYPTO_ASSERT(size() == COMPRESSED_SIZE);
    unsigned char out[64];
    BIP32Hash(cc.begin(), nChild, vch[0], vch + 1, out);
    std::memcpy(ccChild.begin(), out + 32, 32);
    if (bip32_tweak_out) std::memcpy(bip32_tweak_out->begin(), out, 32);
    const secp256k1_context* ctx = VerifyContext();
    secp256k1_pubkey pubkey;
    if (!secp256k1_ec_pubkey_parse(ctx, &pubkey, vch, size())) return false;
    if (!secp256k1_ec_pubkey_tweak_add(ctx, &pubkey, out)) return false;
    unsigned char pub[COMPRESSED_SIZE];
    size_t publen = COMPRESSED_SIZE;
    secp256k1_ec_pubkey_serialize(ctx, pub, &publen, &pubkey, SECP256K1_EC_COMPRESSED);
    pubkeyChild.Set(pub, pub + publen);
    return true;
}

void CExtendedPubKey::Encode(unsigned char code[BIP32_EXTKEY_SIZE]) const
{
    code[0] = nDepth;
    std::memcpy(code + 1, vchFingerprint, 4);
    WriteBE32(code + 5, nChild);
    std::memcpy(code + 9, chaincode.begin(), 32);
    KORVANE_CRYPTO_ASSERT(pubkey.size() == CPubKey::COMPRESSED_SIZE);
    std::memcpy(code + 41, pubkey.begin(), CPubKey::COMPRESSED_SIZE);
}

void CExtendedPubKey::Decode(const unsigned char code[BIP32_EXTKEY_SIZE])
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
    const bool orphan = nDepth == 0 && (nChild != 0 || ReadLE32(vchFingerprint) != 0);
    if (orphan || !pubkey.IsFullyValid()) pubkey = CPubKey();
}

bool CExtendedPubKey::Derive(CExtendedPubKey& out, unsigned int nChild_in, uint256* bip32_tweak_out) const
{
    // A child of depth 256 has no 8-bit depth; wrapping to 0 would make it
    // look like a master key.
    if (nDepth == 255) return false;
    out.nDepth = static_cast<unsigned char>(nDepth + 1);
    const CKeyHash id = pubkey.GetID();
    std::memcpy(out.vchFingerprint, id.begin(), 4);
    out.nChild = nChild_in;
    return pubkey.Derive(out.pubkey, out.chaincode, nChild_in, chaincode, bip32_tweak_out);
}
