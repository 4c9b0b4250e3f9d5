// The committee's BLS operations on top of the curve, hashing and pairing
// code. Every entry point checks lengths before decoding anything, and
// catches whatever the standard library might throw (only allocation of
// the result can), so nothing escapes to the caller.
#include <bls/bls.h>

#include <bls/constants.h>
#include <bls/hash_to_curve.h>
#include <bls/keygen.h>
#include <bls/point.h>
#include <bls/verify.h>
#include <bls/wipe.h>

#include <cstring>
#include <type_traits>

namespace {

using namespace bls;

// The pointer carries no length, so callers pass the tag's size beside it.
const unsigned char* TagData(std::string_view tag)
{
    return reinterpret_cast<const unsigned char*>(tag.data());
}

/** Decodes a key that must carry the compression flag and lie on the curve. */
bool DecodeKey(G1Affine& out, std::span<const unsigned char> bytes)
{
    // The length test has to come first: Decompress receives a bare pointer and cannot tell a
    // short input from a full one.
    return bytes.size() == BLS_PUBKEY_SIZE && Decompress(out, bytes.data()) == DecodeResult::OK;
}

bool DecodeSignature(G2Affine& out, std::span<const unsigned char> bytes)
{
    return bytes.size() == BLS_SIGNATURE_SIZE && Decompress(out, bytes.data()) == DecodeResult::OK;
}

/** Scalar of exactly 32 bytes of key material; false for other lengths. */
bool DeriveScalar(std::span<const unsigned char> material, unsigned char sk[32])
{
    // A wrong length returns before sk is written, so callers have no scalar to wipe on that path.
    if (material.size() != BLS_SECRET_MATERIAL_SIZE) return false;
    KeyGen(sk, material.data(), material.size(), nullptr, 0);
    return true;
}

/** The compressed signature [sk] h of an already hashed message point. */
std::vector<unsigned char> SignPoint(const G2& h, const unsigned char sk[32])
{
    const G2 s = MulSecret(h, sk);
    std::vector<unsigned char> out(BLS_SIGNATURE_SIZE);
    Compress(out.data(), s);
    return out;
}

/** Sum of a list of points: the first decoded only, every later one also
 *  checked for the subgroup. */
template <typename Affine, typename Proj, typename DecodeFn>
bool SumPoints(Proj& sum, const std::vector<std::vector<unsigned char>>& list, DecodeFn decode)
{
    // An empty list has no first point to start from, and is refused rather than summed to the
    // identity.
    if (list.empty()) return false;
    Affine a;
    if (!decode(a, std::span<const unsigned char>(list[0]))) return false;
    sum = FromAffine(a);
    for (size_t k = 1; k < list.size(); ++k) {
        if (!decode(a, std::span<const unsigned char>(list[k]))) return false;
        const Proj p = FromAffine(a);
        // Decoding proves only that a point is on the curve. With every later point known to be in
        // the subgroup, a subgroup check of the final sum also settles the first one, which is how
        // BlsVerifyAggregate can leave it to CoreVerify.
        if (!InSubgroup_var(p)) return false;
        sum = Add(sum, p);
    }
    return true;
}

} // namespace

CBlsSecretScalar::~CBlsSecretScalar()
{
    // A plain memset on an object about to die may be dropped as a dead store, hence the call to
    // Wipe.
    Wipe(bytes, sizeof(bytes));
}

bool BlsDeriveSecretKey(std::span<const unsigned char> material, CBlsSecretScalar& scalar) noexcept
{
    if (!DeriveScalar(material, scalar.bytes)) {
        // DeriveScalar leaves its output untouched on a wrong length, so the object could still
        // hold an earlier key; wiping keeps a caller from going on with it.
        Wipe(scalar.bytes, sizeof(scalar.bytes));
        return false;
    }
    return true;
}

std::vector<unsigned char> BlsPublicKeyFromSecret(std::span<const unsigned char> material) noexcept
{
    try {
        unsigned char sk[32];
        if (!DeriveScalar(material, sk)) return {};
        const G1 pk = MulSecret(G1Generator(), sk);
        // The scalar is wiped before the result is allocated, so a failed allocation finds nothing
        // left to clear.
        Wipe(sk, sizeof(sk));
        std::vector<unsigned char> out(BLS_PUBKEY_SIZE);
        Compress(out.data(), pk);
        return out;
    } catch (...) {
        return {};
    }
}

std::vector<unsigned char> BlsSign(std::span<const unsigned char> material, std::span<const unsigned char> message) noexcept
{
    if (message.size() != BLS_MESSAGE_SIZE) return {};
    // Declared outside the try block so that the handler can wipe it when allocating the signature
    // throws.
    unsigned char sk[32];
    try {
        if (!DeriveScalar(material, sk)) return {};
        // The message point is fixed by the message and the tag alone, so signers of the same
        // message multiply the same point, which is what lets their signatures be added.
        const G2 h = HashToG2(message.data(), message.size(), TagData(BLS_SIGNATURE_TAG), BLS_SIGNATURE_TAG.size());
        std::vector<unsigned char> out = SignPoint(h, sk);
        Wipe(sk, sizeof(sk));
        return out;
    } catch (...) {
        Wipe(sk, sizeof(sk));
        return {};
    }
}

std::vector<unsigned char> BlsProvePossession(std::span<const unsigned char> material) noexcept
{
    unsigned char sk[32];
    try {
        if (!DeriveScalar(material, sk)) return {};
        unsigned char pk[BLS_PUBKEY_SIZE];
        // The signed message is the compressed key itself, the same 48 bytes BlsVerify is later
        // given. The separate tag keeps a proof from passing as a message signature.
        Compress(pk, MulSecret(G1Generator(), sk));
        const G2 h = HashToG2(pk, sizeof(pk), TagData(BLS_POSSESSION_TAG), BLS_POSSESSION_TAG.size());
        std::vector<unsigned char> out = SignPoint(h, sk);
        Wipe(sk, sizeof(sk));
        return out;
    } catch (...) {
        Wipe(sk, sizeof(sk));
        return {};
    }
}

bool BlsVerifySignature(std::span<const unsigned char> pubkey, std::span<const unsigned char> message,
                        std::span<const unsigned char> signature) noexcept
{
    // All three lengths are tested up front, so a bad signature length is refused before the cost
    // of decoding the key.
    if (pubkey.size() != BLS_PUBKEY_SIZE || signature.size() != BLS_SIGNATURE_SIZE || message.size() != BLS_MESSAGE_SIZE) {
        return false;
    }
    G1Affine pk;
    G2Affine sig;
    if (!DecodeKey(pk, pubkey) || !DecodeSignature(sig, signature)) return false;
    // The decoders have checked only length, encoding and curve; the subgroup, identity and
    // pairing checks are left to CoreVerify.
    return CoreVerify(pk, message.data(), message.size(), sig, TagData(BLS_SIGNATURE_TAG), BLS_SIGNATURE_TAG.size());
}

bool BlsVerify(std::span<const unsigned char> pubkey, std::span<const unsigned char> proof) noexcept
{
    if (pubkey.size() != BLS_PUBKEY_SIZE || proof.size() != BLS_SIGNATURE_SIZE) return false;
    G1Affine pk;
    G2Affine sig;
    if (!DecodeKey(pk, pubkey) || !DecodeSignature(sig, proof)) return false;
    // Hashes the key bytes as received, which match what BlsProvePossession signed because both
    // are the compressed form.
    return CoreVerify(pk, pubkey.data(), pubkey.size(), sig, TagData(BLS_POSSESSION_TAG), BLS_POSSESSION_TAG.size());
}

bool BlsVerifyAggregate(const std::vector<std::vector<unsigned char>>& pubkeys, std::span<const unsigned char> message,
                        std::span<const unsigned char> signature) noexcept
{
    // Only the first key's length is tested here; DecodeKey tests the others as SumPoints reaches
    // them.
    if (message.size() != BLS_MESSAGE_SIZE || signature.size() != BLS_SIGNATURE_SIZE || pubkeys.empty() ||
        pubkeys[0].size() != BLS_PUBKEY_SIZE) {
        return false;
    }
    G1 sum;
    // A key listed twice is added twice, so the signature must contain that signer's share twice
    // as well.
    if (!SumPoints<G1Affine, G1>(sum, pubkeys, DecodeKey)) return false;
    G2Affine sig;
    if (!DecodeSignature(sig, signature)) return false;
    return CoreVerify(ToAffine_var(sum), message.data(), message.size(), sig, TagData(BLS_SIGNATURE_TAG),
                      BLS_SIGNATURE_TAG.size());
}

std::vector<unsigned char> BlsAggregatePubKeys(const std::vector<std::vector<unsigned char>>& pubkeys) noexcept
{
    try {
        G1 sum;
        if (!SumPoints<G1Affine, G1>(sum, pubkeys, DecodeKey)) return {};
        std::vector<unsigned char> out(BLS_PUBKEY_SIZE);
        Compress(out.data(), sum);
        return out;
    } catch (...) {
        return {};
    }
}

// Adding signatures of one message matches adding the keys: secrets 2 and 3 give 2h + 3h = 5h,
// which verifies under 2G + 3G = 5G.
std::vector<unsigned char> BlsAggregateSignatures(const std::vector<std::vector<unsigned char>>& signatures) noexcept
{
    try {
        G2 sum;
        if (!SumPoints<G2Affine, G2>(sum, signatures, DecodeSignature)) return {};
        std::vector<unsigned char> out(BLS_SIGNATURE_SIZE);
        Compress(out.data(), sum);
        return out;
    } catch (...) {
        return {};
    }
}

// Moves points in and out of the key's raw byte storage, which lets the public header do without
// the curve types. It must stay at global scope, outside the unnamed namespace, to be the struct
// that the class names as its friend.
struct BlsCheckedPubKeyAccess {
    static_assert(std::is_trivially_copyable_v<bls::G1Affine>);
    // Copying by memcpy needs a trivially copyable type that fits the array; if the point type
    // outgrows it, the build stops instead of the copy overrunning.
    static_assert(sizeof(bls::G1Affine) <= sizeof(CBlsCheckedPubKey::m_point));
    static void SetPoint(CBlsCheckedPubKey& key, const bls::G1Affine& point)
    {
        std::memcpy(key.m_point.data(), &point, sizeof(point));
    }
    static bls::G1Affine Point(const CBlsCheckedPubKey& key)
    {
        bls::G1Affine point;
        std::memcpy(&point, key.m_point.data(), sizeof(point));
        return point;
    }
    static CBlsCheckedPubKey Make() { return CBlsCheckedPubKey(); }
};

std::optional<CBlsCheckedPubKey> CBlsCheckedPubKey::FromBytes(std::span<const unsigned char> pubkey) noexcept
{
    G1Affine point;
    // The order matters: point is read only after DecodeKey has filled it, and the subgroup test,
    // the last step, runs only for a decoded point other than the identity.
    if (!DecodeKey(point, pubkey) || point.infinity || !InSubgroup_var(FromAffine(point))) return std::nullopt;
    CBlsCheckedPubKey key = BlsCheckedPubKeyAccess::Make();
    std::memcpy(key.m_bytes.data(), pubkey.data(), BLS_PUBKEY_SIZE);
    BlsCheckedPubKeyAccess::SetPoint(key, point);
    return key;
}

bool BlsVerifyAggregateChecked(std::span<const CBlsCheckedPubKey> pubkeys, std::span<const unsigned char> message,
                               std::span<const unsigned char> signature) noexcept
{
    if (message.size() != BLS_MESSAGE_SIZE || signature.size() != BLS_SIGNATURE_SIZE || pubkeys.empty()) return false;
    G1 sum = FromAffine(BlsCheckedPubKeyAccess::Point(pubkeys[0]));
    // No subgroup test is needed per key, since sums of subgroup points stay in the subgroup. The
    // sum can still be the identity, for example for a key and its negative, so CoreVerify has to
    // check the result.
    for (size_t k = 1; k < pubkeys.size(); ++k) sum = Add(sum, FromAffine(BlsCheckedPubKeyAccess::Point(pubkeys[k])));
    G2Affine sig;
    if (!DecodeSignature(sig, signature)) return false;
    return CoreVerify(ToAffine_var(sum), message.data(), message.size(), sig, TagData(BLS_SIGNATURE_TAG),
                      BLS_SIGNATURE_TAG.size());
}
