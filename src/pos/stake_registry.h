// The process-wide stake registry: who may produce and certify blocks.
// This holds the configured stakers that chain construction registers
// (public key -> weight, and optionally -> the committee BLS public key);
// the stake learned from the chain is added by the proof-of-stake rules.
// Every operation takes the registry's lock; callers may use it from any
// thread.
#ifndef KORVANE_POS_STAKE_REGISTRY_H
#define KORVANE_POS_STAKE_REGISTRY_H

#include <pubkey.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

class StakeRegistry
{
public:
    /** The process-wide registry, created empty on first use. */
    static StakeRegistry& Instance();

    /** Empties every map, the configured stakers included. */
    void Clear();

    /** Sets (replaces) the configured weight of key. */
    void SetConfiguredWeight(const CPubKey& key, int64_t weight);
    /** Sets (replaces) the configured 48-byte BLS public key of key. */
    void SetConfiguredBls(const CPubKey& key, const std::vector<unsigned char>& bls_pubkey);

    /** Copies of the configured maps. */
    std::map<CPubKey, int64_t> GetConfiguredWeights() const;
    std::map<CPubKey, std::vector<unsigned char>> GetConfiguredBls() const;

private:
    mutable std::mutex m_mutex;
    std::map<CPubKey, int64_t> m_configured_weight;
    std::map<CPubKey, std::vector<unsigned char>> m_configured_bls;
};

#endif // KORVANE_POS_STAKE_REGISTRY_H
