#include <validation_certificate.h>

#include <bls/bls.h>
#include <chain.h>
#include <pos/block_challenge.h>
#include <pos/next_height_seed.h>
#include <pos/params.h>
#include <pos/sortition.h>
#include <pos/stake_registry.h>
#include <primitives/block.h>

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace {

using BlsKeyBytes = std::array<unsigned char, BLS_PUBKEY_SIZE>;

/** Decoded and subgroup-checked committee keys, by their bytes. A key is
 *  decoded the first time it signs and reused for every later certificate;
 *  the cache is emptied when it reaches its bound, so a flood of keys costs
 *  memory no larger than the bound. Its mutex is a leaf lock. */
class CheckedKeyCache
{
public:
    static constexpr size_t MAX_ENTRIES = 8192;

    std::optional<CBlsCheckedPubKey> Get(std::span<const unsigned char> bytes)
    {
        BlsKeyBytes key;
        std::copy(bytes.begin(), bytes.end(), key.begin());
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it = m_keys.find(key);
            if (it != m_keys.end()) return it->second;
        }
        std::optional<CBlsCheckedPubKey> checked = CBlsCheckedPubKey::FromBytes(bytes);
        if (!checked) return std::nullopt;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_keys.size() >= MAX_ENTRIES) m_keys.clear();
        m_keys.emplace(key, *checked);
        return checked;
    }

private:
    std::mutex m_mutex;
    std::map<BlsKeyBytes, CBlsCheckedPubKey> m_keys;
};

CheckedKeyCache& KeyCache()
{
    static CheckedKeyCache cache;
    return cache;
}

int32_t Fail(std::string& reason, const char* text)
{
    reason = text;
    return -1;
}

} // namespace

int32_t CheckBlsBitfieldCertificate(const CBlock& block, const CBlockIndex* parent, const StakeRegistry& registry, std::string& reason)
{
    const std::optional<CommitteeCertificate> cert = ParseCommitteeCertificate(block.proof.solution);
    if (!cert) return Fail(reason, "bad-posbls-bitfield-malformed");

    const uint256 seed = NextHeightSeed(parent);
    const int height = parent == nullptr ? 0 : parent->nHeight + 1;
    const CommitteeSeats committee = ComputeCommitteeSeats(registry, seed, height);

    // From the seat-rule height on the producer states the seat total; below
    // it the certificate must not carry one.
    const bool seat_rule = IsSeatRuleActive(height);
    if (seat_rule != (cert->seat_count >= 0)) return Fail(reason, "bad-posbls-seats-form");

    // A member's key registered on chain wins over the one configured for it
    // (the registry's GetBlsPubKey prefers the configured one; both orders
    // depend only on chain data and the chain's configuration).
    const StakeRegistry::BlsMap on_chain = registry.GetChainState().bls;
    const StakeRegistry::BlsMap configured = registry.GetConfiguredBls();

    int64_t weight = 0;
    uint64_t signers = 0;
    bool undecodable = false;
    std::vector<CBlsCheckedPubKey> keys;
    for (size_t i = 0; i < committee.members.size(); ++i) {
        if (!TestSignerBit(cert->signer_bitmap, i)) continue;
        const CPubKey& member = committee.members[i];
        const std::vector<unsigned char>* bls = nullptr;
        if (const auto it = on_chain.find(member); it != on_chain.end()) {
            bls = &it->second;
        } else if (const auto jt = configured.find(member); jt != configured.end()) {
            bls = &jt->second;
        }
        if (bls == nullptr || bls->size() != BLS_PUBKEY_SIZE) return Fail(reason, "bad-posbls-member-unregistered");
        // A registered key that is not a valid point can sign nothing: the
        // aggregate check below fails for it.
        const std::optional<CBlsCheckedPubKey> checked = KeyCache().Get(*bls);
        if (checked) {
            keys.push_back(*checked);
        } else {
            undecodable = true;
        }
        ++signers;
        weight += i < committee.seats.size() ? committee.seats[i] : 0;
    }

    // A set bit at or beyond the committee size names nobody.
    if (CountSetBits(cert->signer_bitmap) != signers) return Fail(reason, "bad-posbls-bitfield-range");
    if (signers == 0) return Fail(reason, "bad-posbls-bitfield-empty");

    const uint256 hash = block.GetHash();
    if (undecodable || !BlsVerifyAggregateChecked(keys, std::span<const unsigned char>(hash.begin(), hash.size()), cert->aggregate_signature)) {
        return Fail(reason, "bad-posbls-agg-invalid");
    }
    if (seat_rule && weight != cert->seat_count) return Fail(reason, "bad-posbls-seats-mismatch");
    return static_cast<int32_t>(weight);
}
