/*
 * Derives a member's committee BLS secret from its staking key, and matches a set of member keys
 * against the committee of a height. ComputeCommitteeSeats returns members and seat counts as
 * lists paired by index, and the loops look each holder up in the caller's set. A certificate
 * takes its bitfield and its seat sum from one such pass, so both describe the same holders.
 */
#include <pos_producer_keys.h>

#include <crypto/sha256.h>
#include <pos/committee_certificate.h>
#include <pos/params.h>
#include <pos/sortition.h>
#include <support/cleanse.h>

#include <cstring>
#include <limits>

SecureByteVector DeriveCommitteeBlsSecret(const CKey& key)
{
    SecureByteVector secret;
    if (!key.IsValid() || key.size() != 32) return secret;
    // Sized before hashing, because Finalize writes its 32 bytes straight into this locked buffer.
    secret.resize(CSHA256::OUTPUT_SIZE);
    CSHA256()
        .Write(reinterpret_cast<const unsigned char*>(COMMITTEE_BLS_DOMAIN_TAG), std::strlen(COMMITTEE_BLS_DOMAIN_TAG))
        .Write(key.begin(), key.size())
        .Finalize(secret.data());
    return secret;
}

namespace {

// Adds in 64 bits and caps the result, so 2147483647 plus 1 stays 2147483647 instead of
// overflowing to a negative seat count.
int32_t AddSeats(int32_t total, uint32_t seats)
{
    const int64_t sum = int64_t{total} + int64_t{seats};
    return sum > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(sum);
}

} // namespace

int32_t CountHeldSeats(const StakeRegistry& registry, const uint256& seed, int32_t height, const std::set<CPubKey>& members)
{
    if (members.empty()) return 0;
    const CommitteeSeats committee = ComputeCommitteeSeats(registry, seed, height);
    int32_t held = 0;
    for (size_t i = 0; i < committee.members.size() && i < committee.seats.size(); ++i) {
        if (members.count(committee.members[i]) != 0) held = AddSeats(held, committee.seats[i]);
    }
    return held;
}

PublicCommitteeSigners PublicCommitteeSignersOf(const StakeRegistry& registry, const uint256& seed, int32_t height,
                                                const std::set<CPubKey>& members)
{
    PublicCommitteeSigners out;
    if (members.empty()) return out;
    const CommitteeSeats committee = ComputeCommitteeSeats(registry, seed, height);
    // A certificate names at most MAX_SIGNER_POSITIONS holders; a committee
    // never has more, so a later holder cannot be named and is not counted.
    for (size_t i = 0; i < committee.members.size() && i < committee.seats.size() && i < MAX_SIGNER_POSITIONS; ++i) {
        if (members.count(committee.members[i]) == 0) continue;
        // The bit is the holder's place in the whole committee, not among the matches: holders 0
        // and 9 give the bytes 01 02.
        SetSignerBit(out.bitfield, i);
        out.seats = AddSeats(out.seats, committee.seats[i]);
    }
    return out;
}

CScript BuildPublicCommitteeCertificate(const std::vector<unsigned char>& leader_signature,
                                        const std::vector<unsigned char>& aggregate_signature, const StakeRegistry& registry,
                                        const uint256& seed, int32_t height, const std::set<CPubKey>& members)
{
    const PublicCommitteeSigners signers = PublicCommitteeSignersOf(registry, seed, height, members);
    // The -1 stands for no seat count, which a real sum of 0 could not express.
    return MakeCommitteeCertificate(leader_signature, aggregate_signature, signers.bitfield, IsSeatRuleActive(height) ? signers.seats : -1);
}
