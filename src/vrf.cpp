// Proving from a key of the key layer; the curve work is in vrf_curve.cpp.
#include <vrf.h>

std::vector<unsigned char> VrfProve(const CKey& key, std::span<const unsigned char> alpha)
{
    if (!key.IsValid()) return {};
    const CPubKey pubkey = key.GetPubKey();
    if (!pubkey.IsCompressed()) return {};
    return vrf_detail::ProveWithSecret(key.begin(), std::span<const unsigned char>(pubkey.data(), VRF_POINT_SIZE), alpha);
}
