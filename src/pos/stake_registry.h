// The process-wide stake registry: the node's in-memory picture of who
// stakes what. Per public key it holds the configured weight and BLS key of
// a custom chain's -staker specs, and, derived from the unspent-output set,
// the staked amount with its history by creation height, the BLS key a
// staking output registered, the signer a staker delegates to, the payout
// policies signers announced and the reward pots of each pool.
//
// Nothing of it is stored: start-up rebuilds the chain-derived maps from the
// coin database, then block connection and disconnection keep them in step.
// One plain (non-recursive) mutex guards every field and is held only inside
// one operation; nothing is called out while holding it, so it is always the
// innermost lock (after g_chain_lock). Queries return copies. Removals that
// do not match what is held are silent no-ops.
//
// Weights are sums of non-negative 64-bit amounts; they are summed as
// unsigned 64-bit values and saturate rather than wrap, so weights near
// 2^63 never overflow.
#ifndef KORVANE_POS_STAKE_REGISTRY_H
#define KORVANE_POS_STAKE_REGISTRY_H

#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/script.h>
#include <uint256.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

/** One payout policy a signer announced. */
struct PayoutPolicy {
    /** 1 direct, 2 lottery, 3 split. */
    uint8_t mode{0};
    /** Also the key under which the policy is stored. */
    int64_t activation_height{0};
    /** Mode 1 only. */
    CScript payout_script;
    /** Basis points, modes 2 and 3. */
    uint32_t commission{0};

    friend bool operator==(const PayoutPolicy& a, const PayoutPolicy& b)
    {
        return a.mode == b.mode && a.activation_height == b.activation_height && a.payout_script == b.payout_script &&
               a.commission == b.commission;
    }
};

/** The round record a split-round output carries. */
struct RoundData {
    uint32_t round{0};
    uint64_t total_weight{0};
    uint64_t own_weight{0};
    int64_t amount{0};
    /** A power of two from 1 to 2048. */
    uint16_t buckets{0};
    uint256 salt;
    /** ceil(buckets / 8) bytes; bit i set means bucket i is paid. */
    std::vector<unsigned char> paid;

    friend bool operator==(const RoundData&, const RoundData&) = default;
};

/** One unspent pot or split-round output of a pool. */
struct PotEntry {
    int64_t amount{0};
    uint256 asset;
    int height{0};
    bool coinbase{false};
    /** Present exactly for split-round outputs. */
    std::optional<RoundData> round;

    friend bool operator==(const PotEntry&, const PotEntry&) = default;
};

class StakeRegistry
{
public:
    using KeyWeights = std::map<CPubKey, uint64_t>;
    using StakeMap = std::map<CPubKey, int64_t>;
    using BlsMap = std::map<CPubKey, std::vector<unsigned char>>;
    using BlsRefMap = std::map<CPubKey, uint32_t>;
    using DelegationMap = std::map<CPubKey, CPubKey>;
    using PolicyMap = std::map<CPubKey, std::map<int64_t, PayoutPolicy>>;
    using HistoryMap = std::map<CPubKey, std::map<int32_t, int64_t>>;
    using HeightMap = std::map<CPubKey, int32_t>;
    using PotMap = std::map<CPubKey, std::map<COutPoint, PotEntry>>;

    /** The process-wide registry (the one GetStakeRegistry returns). */
    static StakeRegistry& Instance();

    // --- mutators ----------------------------------------------------

    /** Adds amount created at height; a non-empty BLS key replaces the
     *  key's on-chain BLS key and counts one more registering output. */
    void AddStake(const CPubKey& key, int64_t amount, const std::vector<unsigned char>& bls_pubkey, int height);
    /** Takes amount created at height away; nothing at all when the key
     *  holds less. Only the history entry at exactly that height changes. */
    void RemoveStake(const CPubKey& key, int64_t amount, int height, bool had_bls);
    void SetDelegation(const CPubKey& staker, const CPubKey& signer, int height);
    /** Only when the staker's delegation names this signer. */
    void RemoveDelegation(const CPubKey& staker, const CPubKey& signer);
    void AddPayoutPolicy(const CPubKey& signer, const PayoutPolicy& policy);
    /** Only when the stored policy at its height equals this one. */
    void RemovePayoutPolicy(const CPubKey& signer, const PayoutPolicy& policy);
    void AddPot(const CPubKey& pool, const COutPoint& outpoint, const uint256& asset, int64_t amount, int height, bool coinbase,
                const std::optional<RoundData>& round);
    void RemovePot(const CPubKey& pool, const COutPoint& outpoint);
    /** Installs the eight chain-derived maps at once. An empty bls_refs
     *  counts each BLS key once; an empty history gives every staker one
     *  entry at height 0 with its whole stake. The configured maps stay. */
    void ReplaceChainState(StakeMap stake, BlsMap bls, BlsRefMap bls_refs, DelegationMap delegation, PolicyMap payout_policies,
                           HistoryMap stake_history, HeightMap delegation_height, PotMap pots);
    /** Empties all ten maps, the configured ones included. */
    void Clear();

    /** Sets (replaces) the configured weight of key. */
    void SetConfiguredWeight(const CPubKey& key, int64_t weight);
    /** Sets (replaces) the configured 48-byte BLS public key of key. */
    void SetConfiguredBls(const CPubKey& key, const std::vector<unsigned char>& bls_pubkey);

    // --- queries -----------------------------------------------------

    /** Staker -> configured weight + stake. The caller holds the mutex. */
    KeyWeights GetAllStakersLocked() const;
    KeyWeights GetAllStakers() const;
    /** Effective signer -> summed weight of its stakers. The caller holds
     *  the mutex. */
    KeyWeights GetSignersLocked() const;
    KeyWeights GetSignerWeights() const;
    /** One effective signer: the weights GetSignerWeights gives, and whether
     *  a BLS key exists for it (HasBlsPubKey). */
    struct SignerEntry {
        CPubKey key;
        uint64_t weight;
        bool has_bls;
    };
    /** Every effective signer in key order, taken in one pass under one
     *  lock: what GetSignerWeights and HasBlsPubKey give, without a map. */
    std::vector<SignerEntry> GetSignerEntries() const;
    uint64_t GetSignerWeight(const CPubKey& key) const;
    uint64_t CountSigners() const;
    CPubKey GetEffectiveSigner(const CPubKey& staker) const;
    /** Every staker with non-zero weight whose effective signer is signer. */
    KeyWeights GetDelegatorsOf(const CPubKey& signer) const;
    /** The weights that stood behind signer at height: stake created below
     *  it and still unspent, configured weight above height 0, delegators
     *  only when their delegation is older than height. */
    KeyWeights GetDelegatorWeights(const CPubKey& signer, int height) const;
    /** The configured key first, then the on-chain one; empty when none. */
    std::vector<unsigned char> GetBlsPubKey(const CPubKey& staker) const;
    /** A configured or an on-chain BLS key exists for the staker. */
    bool HasBlsPubKey(const CPubKey& staker) const;
    /** Stakers with a configured or on-chain BLS key. */
    uint64_t CountBlsRegistered() const;
    bool HasDelegation(const CPubKey& staker) const;
    /** The policy with the greatest activation height at or below height. */
    std::optional<PayoutPolicy> GetPayoutPolicyAt(const CPubKey& signer, int64_t height) const;
    bool HasPayoutPolicyAt(const CPubKey& signer, int64_t height) const;
    std::map<COutPoint, PotEntry> GetPots(const CPubKey& pool) const;

    /** Sum of the eligible signer weights (at least the minimum stake). */
    uint64_t TotalEligibleStake() const;
    /** Eligible BLS-registered signers, at most S. */
    uint64_t EligibleCommitteeCount() const;

    /** Copies of the configured maps. */
    StakeMap GetConfiguredWeights() const;
    BlsMap GetConfiguredBls() const;

    /** Copies of the chain-derived maps, in ReplaceChainState's order. */
    struct ChainState {
        StakeMap stake;
        BlsMap bls;
        BlsRefMap bls_refs;
        DelegationMap delegation;
        PolicyMap payout_policies;
        HistoryMap stake_history;
        HeightMap delegation_height;
        PotMap pots;
        friend bool operator==(const ChainState&, const ChainState&) = default;
    };
    ChainState GetChainState() const;

    /** The registry mutex, for callers of the *Locked queries. */
    std::mutex& Mutex() const { return m_mutex; }

    // Payout policy in force.
    /** The policy with the greatest activation height at or below height
     *  exists for signer and equals policy in every field. */
    bool IsPayoutPolicyInForce(const CPubKey& signer, const PayoutPolicy& policy, int64_t height) const;

private:
    mutable std::mutex m_mutex;
    StakeMap m_configured_weight;
    StakeMap m_stake;
    BlsMap m_configured_bls;
    BlsMap m_bls;
    BlsRefMap m_bls_refs;
    DelegationMap m_delegation;
    PolicyMap m_payout_policies;
    HistoryMap m_stake_history;
    HeightMap m_delegation_height;
    PotMap m_pots;

    const CPubKey& EffectiveSignerLocked(const CPubKey& staker) const;
};

/** The one registry, constructed empty on first use; lives until exit. */
StakeRegistry& GetStakeRegistry();

/** a + b, saturating at the largest 64-bit unsigned value. */
inline uint64_t SaturatingAddWeight(uint64_t a, uint64_t b)
{
    uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

#endif // KORVANE_POS_STAKE_REGISTRY_H
