/*
 * Keeps, under one mutex, the maps that say how much weight each staking key has, and turns them
 * into weights per signing key. Changes arrive in mirrored pairs: a removal must carry the same
 * key, amount and height as its addition to undo it fully. Queries first merge configured weight
 * with on-chain stake, then follow each staker's delegation to its signer, and the eligibility
 * totals filter that result. Helpers ending in Locked expect the mutex to be held already; the
 * other methods take it themselves, directly or through the query they call, so they must not be
 * called by a thread that holds it.
 */
#include <pos/stake_registry.h>

#include <pos/params.h>

#include <algorithm>

using Lock = std::lock_guard<std::mutex>;

namespace {

// A negative amount counts as 0. A bare cast would turn -1 into 2^64 - 1 and give that key the
// largest weight possible.
uint64_t AsWeight(int64_t amount) { return amount < 0 ? 0 : static_cast<uint64_t>(amount); }

} // namespace

StakeRegistry& StakeRegistry::Instance()
{
    // Built on the first call; C++ guarantees a function-local static is initialised once even
    // when several threads arrive together.
    static StakeRegistry registry;
    return registry;
}

StakeRegistry& GetStakeRegistry() { return StakeRegistry::Instance(); }

// Follows a single step of delegation: with A to B and B to C, A's signer is B, not C. The result
// refers either to the argument or into m_delegation, so it may be used only while the mutex is
// held and the argument still exists.
const CPubKey& StakeRegistry::EffectiveSignerLocked(const CPubKey& staker) const
{
    const auto it = m_delegation.find(staker);
    return it == m_delegation.end() ? staker : it->second;
}

void StakeRegistry::AddStake(const CPubKey& key, int64_t amount, const std::vector<unsigned char>& bls_pubkey, int height)
{
    Lock lock(m_mutex);
    // Sums of amounts stay within the money range on any real chain; the
    // addition is done unsigned so that no input can make it undefined.
    int64_t& stake = m_stake[key];
    stake = static_cast<int64_t>(static_cast<uint64_t>(stake) + static_cast<uint64_t>(amount));
    // The same amount goes into the total and into the entry for its creation height.
    // GetDelegatorWeights reads only the history, so the two must move together.
    int64_t& created = m_stake_history[key][height];
    created = static_cast<int64_t>(static_cast<uint64_t>(created) + static_cast<uint64_t>(amount));
    if (!bls_pubkey.empty()) {
        m_bls[key] = bls_pubkey;
        // Counts outputs, not distinct BLS keys: two staking outputs that both carry one leave the
        // count at 2, and RemoveStake needs both gone before it drops the key.
        ++m_bls_refs[key];
    }
}

void StakeRegistry::RemoveStake(const CPubKey& key, int64_t amount, int height, bool had_bls)
{
    Lock lock(m_mutex);
    const auto stake = m_stake.find(key);
    // Returns before anything is touched, so a refused removal leaves the history and the BLS
    // count as they were. The comparison is unsigned, which makes a negative amount look huge and
    // be refused against any non-negative stake.
    if (stake == m_stake.end() || static_cast<uint64_t>(stake->second) < static_cast<uint64_t>(amount)) return;
    stake->second = static_cast<int64_t>(static_cast<uint64_t>(stake->second) - static_cast<uint64_t>(amount));

    const auto history = m_stake_history.find(key);
    if (history != m_stake_history.end()) {
        const auto entry = history->second.find(height);
        if (entry != history->second.end()) {
            // An entry no larger than the amount goes away entirely instead of dropping below
            // zero. With 50 held at this height, removing 50 erases the entry and removing 20
            // leaves 30.
            if (static_cast<uint64_t>(entry->second) <= static_cast<uint64_t>(amount)) {
                history->second.erase(entry);
            } else {
                entry->second = static_cast<int64_t>(static_cast<uint64_t>(entry->second) - static_cast<uint64_t>(amount));
            }
            // Empty inner maps are not kept, so a key present in the history after a removal still
            // has at least one creation height.
            if (history->second.empty()) m_stake_history.erase(history);
        }
    }

    if (had_bls) {
        const auto refs = m_bls_refs.find(key);
        if (refs != m_bls_refs.end()) {
            // The last registering output takes the BLS key with it; while others remain, only the
            // count falls.
            if (refs->second <= 1) {
                m_bls_refs.erase(refs);
                m_bls.erase(key);
            } else {
                --refs->second;
            }
        }
    }

    // A key without stake keeps no on-chain BLS data, whatever had_bls said. This comes last
    // because the iterator into m_stake is needed until here; erasing from the other maps does not
    // invalidate it.
    if (stake->second == 0) {
        m_stake.erase(stake);
        m_bls.erase(key);
        m_bls_refs.erase(key);
    }
}

void StakeRegistry::SetDelegation(const CPubKey& staker, const CPubKey& signer, int height)
{
    Lock lock(m_mutex);
    m_delegation[staker] = signer;
    // The height lets GetDelegatorWeights leave out delegations that are too recent. Both maps are
    // written under one lock, so every staker delegated here has a height.
    m_delegation_height[staker] = height;
}

void StakeRegistry::RemoveDelegation(const CPubKey& staker, const CPubKey& signer)
{
    Lock lock(m_mutex);
    const auto it = m_delegation.find(staker);
    // Guards a newer delegation: if the staker has moved from S1 to S2, a late removal for S1
    // finds S2 stored and changes nothing.
    if (it == m_delegation.end() || it->second != signer) return;
    m_delegation.erase(it);
    m_delegation_height.erase(staker);
}

void StakeRegistry::AddPayoutPolicy(const CPubKey& signer, const PayoutPolicy& policy)
{
    Lock lock(m_mutex);
    // A second policy of the same signer for the same activation height replaces the first.
    m_payout_policies[signer][policy.activation_height] = policy;
}

void StakeRegistry::RemovePayoutPolicy(const CPubKey& signer, const PayoutPolicy& policy)
{
    Lock lock(m_mutex);
    const auto policies = m_payout_policies.find(signer);
    if (policies == m_payout_policies.end()) return;
    const auto it = policies->second.find(policy.activation_height);
    // The full comparison keeps a policy that has since replaced this one at the same height from
    // being removed in its place.
    if (it == policies->second.end() || !(it->second == policy)) return;
    policies->second.erase(it);
    if (policies->second.empty()) m_payout_policies.erase(policies);
}

void StakeRegistry::AddPot(const CPubKey& pool, const COutPoint& outpoint, const uint256& asset, int64_t amount, int height,
                           bool coinbase, const std::optional<RoundData>& round)
{
    Lock lock(m_mutex);
    // Keyed by outpoint within the pool, so adding the same outpoint again overwrites its entry
    // instead of counting the pot twice.
    m_pots[pool][outpoint] = PotEntry{amount, asset, height, coinbase, round};
}

void StakeRegistry::RemovePot(const CPubKey& pool, const COutPoint& outpoint)
{
    Lock lock(m_mutex);
    const auto pots = m_pots.find(pool);
    if (pots == m_pots.end()) return;
    pots->second.erase(outpoint);
    if (pots->second.empty()) m_pots.erase(pots);
}

void StakeRegistry::ReplaceChainState(StakeMap stake, BlsMap bls, BlsRefMap bls_refs, DelegationMap delegation,
                                      PolicyMap payout_policies, HistoryMap stake_history, HeightMap delegation_height,
                                      PotMap pots)
{
    Lock lock(m_mutex);
    m_stake = std::move(stake);
    m_bls = std::move(bls);
    m_bls_refs = std::move(bls_refs);
    // Must follow the move into m_bls, which the loop reads. Its keys come in ascending order, so
    // the end is the right hint for each insertion.
    if (m_bls_refs.empty()) {
        for (const auto& [key, _] : m_bls) m_bls_refs.emplace_hint(m_bls_refs.end(), key, 1);
    }
    m_delegation = std::move(delegation);
    m_payout_policies = std::move(payout_policies);
    m_stake_history = std::move(stake_history);
    m_delegation_height = std::move(delegation_height);
    m_pots = std::move(pots);
    // Without history GetDelegatorWeights would see no on-chain stake at all. Height 0 makes the
    // whole stake count at every height from 1 upwards.
    if (m_stake_history.empty()) {
        for (const auto& [key, amount] : m_stake) m_stake_history[key][0] = amount;
    }
}

void StakeRegistry::Clear()
{
    Lock lock(m_mutex);
    // ReplaceChainState leaves the configured maps alone, so after a clear they stay empty until
    // the SetConfigured methods fill them again.
    m_configured_weight.clear();
    m_stake.clear();
    m_configured_bls.clear();
    m_bls.clear();
    m_bls_refs.clear();
    m_delegation.clear();
    m_payout_policies.clear();
    m_stake_history.clear();
    m_delegation_height.clear();
    m_pots.clear();
}

void StakeRegistry::SetConfiguredWeight(const CPubKey& key, int64_t weight)
{
    Lock lock(m_mutex);
    m_configured_weight[key] = weight;
}

void StakeRegistry::SetConfiguredBls(const CPubKey& key, const std::vector<unsigned char>& bls_pubkey)
{
    Lock lock(m_mutex);
    m_configured_bls[key] = bls_pubkey;
}

StakeRegistry::KeyWeights StakeRegistry::GetAllStakersLocked() const
{
    KeyWeights all;
    // The source is already in key order, so inserting at the end needs no search.
    for (const auto& [key, weight] : m_configured_weight) all.emplace_hint(all.end(), key, AsWeight(weight));
    auto hint = all.begin();
    for (const auto& [key, amount] : m_stake) {
        // Both maps are in key order: walk the result alongside.
        while (hint != all.end() && hint->first < key) ++hint;
        // Here hint is the first key not below the staker's, so equality means the key is in both
        // maps. Configured {A:5, C:1} and stake {B:3, C:2} give {A:5, B:3, C:3}.
        if (hint != all.end() && !(key < hint->first)) {
            hint->second = SaturatingAddWeight(hint->second, AsWeight(amount));
        } else {
            // Inserts just before hint and continues from the new element; the walk above steps
            // past it for the next, larger key.
            hint = all.emplace_hint(hint, key, AsWeight(amount));
        }
    }
    return all;
}

StakeRegistry::KeyWeights StakeRegistry::GetAllStakers() const
{
    Lock lock(m_mutex);
    return GetAllStakersLocked();
}

StakeRegistry::KeyWeights StakeRegistry::GetSignersLocked() const
{
    KeyWeights signers;
    for (const auto& [staker, weight] : GetAllStakersLocked()) {
        const CPubKey& signer = EffectiveSignerLocked(staker);
        // Undelegated stakers come in key order: most land at the end.
        if (signers.empty() || std::prev(signers.end())->first < signer) {
            // The signer is above every key so far, so it cannot be present yet and goes at the
            // end without a search.
            signers.emplace_hint(signers.end(), signer, weight);
            continue;
        }
        // A delegated signer can sort anywhere, so it needs a search. The position found serves
        // both to detect an existing entry and as the hint for a new one.
        const auto it = signers.lower_bound(signer);
        if (it != signers.end() && it->first == signer) {
            it->second = SaturatingAddWeight(it->second, weight);
        } else {
            signers.emplace_hint(it, signer, weight);
        }
    }
    return signers;
}

StakeRegistry::KeyWeights StakeRegistry::GetSignerWeights() const
{
    Lock lock(m_mutex);
    return GetSignersLocked();
}

std::vector<StakeRegistry::SignerEntry> StakeRegistry::GetSignerEntries() const
{
    Lock lock(m_mutex);
    std::vector<SignerEntry> out;
    // A delegation can move weight to a signer elsewhere in the key order, so the plain merge
    // below works only when there are none.
    if (!m_delegation.empty()) {
        const KeyWeights signers = GetSignersLocked();
        out.reserve(signers.size());
        for (const auto& [key, weight] : signers) out.push_back({key, weight, false});
    } else {
        // Every staker signs for itself: the two key-ordered weight maps
        // merged, a key in both summed.
        out.reserve(m_configured_weight.size() + m_stake.size());
        auto conf = m_configured_weight.begin();
        auto stake = m_stake.begin();
        while (conf != m_configured_weight.end() || stake != m_stake.end()) {
            // An exhausted side is tested before its iterator is read; the smaller key is then
            // taken first, which keeps the output sorted.
            if (stake == m_stake.end() || (conf != m_configured_weight.end() && conf->first < stake->first)) {
                out.push_back({conf->first, AsWeight(conf->second), false});
                ++conf;
            } else if (conf == m_configured_weight.end() || stake->first < conf->first) {
                out.push_back({stake->first, AsWeight(stake->second), false});
                ++stake;
            } else {
                out.push_back({conf->first, SaturatingAddWeight(AsWeight(conf->second), AsWeight(stake->second)), false});
                ++conf;
                ++stake;
            }
        }
    }
    // The BLS key maps are in key order too: walked alongside.
    auto conf_bls = m_configured_bls.begin();
    auto chain_bls = m_bls.begin();
    // Both BLS iterators only move forward, so one pass is enough. This relies on out being in
    // ascending key order, which both branches above provide.
    for (SignerEntry& e : out) {
        while (conf_bls != m_configured_bls.end() && conf_bls->first < e.key) ++conf_bls;
        while (chain_bls != m_bls.end() && chain_bls->first < e.key) ++chain_bls;
        e.has_bls = (conf_bls != m_configured_bls.end() && conf_bls->first == e.key) || (chain_bls != m_bls.end() && chain_bls->first == e.key);
    }
    return out;
}

uint64_t StakeRegistry::GetSignerWeight(const CPubKey& key) const
{
    Lock lock(m_mutex);
    uint64_t sum = 0;
    for (const auto& [staker, weight] : GetAllStakersLocked()) {
        // Weight is counted by signer, not by owner: a key that delegates away contributes nothing
        // to its own sum, and an unknown key gives 0.
        if (EffectiveSignerLocked(staker) == key) sum = SaturatingAddWeight(sum, weight);
    }
    return sum;
}

uint64_t StakeRegistry::CountSigners() const
{
    Lock lock(m_mutex);
    return GetSignersLocked().size();
}

CPubKey StakeRegistry::GetEffectiveSigner(const CPubKey& staker) const
{
    Lock lock(m_mutex);
    return EffectiveSignerLocked(staker);
}

StakeRegistry::KeyWeights StakeRegistry::GetDelegatorsOf(const CPubKey& signer) const
{
    Lock lock(m_mutex);
    KeyWeights result;
    for (const auto& [staker, weight] : GetAllStakersLocked()) {
        // The signer's own weight is included unless it delegates to another key.
        if (weight != 0 && EffectiveSignerLocked(staker) == signer) result.emplace_hint(result.end(), staker, weight);
    }
    return result;
}

StakeRegistry::KeyWeights StakeRegistry::GetDelegatorWeights(const CPubKey& signer, int height) const
{
    Lock lock(m_mutex);
    std::vector<CPubKey> candidates;
    for (const auto& [key, _] : m_configured_weight) candidates.push_back(key);
    // Taken from the history rather than m_stake, because the weight below is summed by creation
    // height.
    for (const auto& [key, _] : m_stake_history) candidates.push_back(key);
    // Sorting lets unique drop a key that is in both maps, which would otherwise be handled twice,
    // and makes the end the right hint when results are inserted.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    KeyWeights result;
    for (const CPubKey& staker : candidates) {
        // Uses the delegation held now, whatever height is asked for; a delegation since removed
        // or redirected no longer counts for its former signer.
        if (EffectiveSignerLocked(staker) != signer) continue;
        if (staker != signer) {
            const auto since = m_delegation_height.find(staker);
            // A delegation made at height 100 counts from 101 on. One without a recorded height is
            // left out. The signer's own stake skips this test.
            if (since == m_delegation_height.end() || since->second >= height) continue;
        }
        uint64_t weight = 0;
        const auto configured = m_configured_weight.find(staker);
        if (height > 0 && configured != m_configured_weight.end()) weight = AsWeight(configured->second);
        const auto history = m_stake_history.find(staker);
        if (history != m_stake_history.end()) {
            // Entries run in ascending height, so the loop can stop at the first one not below
            // height. With {10:5, 20:7}, height 20 gives 5 and height 21 gives 12.
            for (auto it = history->second.begin(); it != history->second.end() && it->first < height; ++it) {
                weight = SaturatingAddWeight(weight, AsWeight(it->second));
            }
        }
        if (weight != 0) result.emplace_hint(result.end(), staker, weight);
    }
    return result;
}

std::vector<unsigned char> StakeRegistry::GetBlsPubKey(const CPubKey& staker) const
{
    Lock lock(m_mutex);
    if (const auto it = m_configured_bls.find(staker); it != m_configured_bls.end()) return it->second;
    if (const auto it = m_bls.find(staker); it != m_bls.end()) return it->second;
    return {};
}

bool StakeRegistry::HasBlsPubKey(const CPubKey& staker) const
{
    Lock lock(m_mutex);
    return m_configured_bls.count(staker) != 0 || m_bls.count(staker) != 0;
}

uint64_t StakeRegistry::CountBlsRegistered() const
{
    Lock lock(m_mutex);
    // Size of the union of both maps: configured {A, B} and on-chain {B, C} give 2 + 1 = 3.
    uint64_t count = m_configured_bls.size();
    for (const auto& [key, _] : m_bls) {
        if (m_configured_bls.count(key) == 0) ++count;
    }
    return count;
}

bool StakeRegistry::HasDelegation(const CPubKey& staker) const
{
    Lock lock(m_mutex);
    return m_delegation.count(staker) != 0;
}

std::optional<PayoutPolicy> StakeRegistry::GetPayoutPolicyAt(const CPubKey& signer, int64_t height) const
{
    Lock lock(m_mutex);
    const auto policies = m_payout_policies.find(signer);
    if (policies == m_payout_policies.end()) return std::nullopt;
    // Finds the first policy above height, so the one before it is in force. With policies at 100
    // and 200, height 150 gives the first, 200 the second and 99 none.
    auto it = policies->second.upper_bound(height);
    if (it == policies->second.begin()) return std::nullopt;
    return std::prev(it)->second;
}

bool StakeRegistry::HasPayoutPolicyAt(const CPubKey& signer, int64_t height) const
{
    Lock lock(m_mutex);
    const auto policies = m_payout_policies.find(signer);
    // Asks for a policy stored at exactly this height, unlike GetPayoutPolicyAt, which also
    // accepts earlier ones.
    return policies != m_payout_policies.end() && policies->second.count(height) != 0;
}

std::map<COutPoint, PotEntry> StakeRegistry::GetPots(const CPubKey& pool) const
{
    Lock lock(m_mutex);
    const auto it = m_pots.find(pool);
    return it == m_pots.end() ? std::map<COutPoint, PotEntry>{} : it->second;
}

uint64_t StakeRegistry::TotalEligibleStake() const
{
    // Works on a copy, so the mutex is already released when the parameter function is called.
    const KeyWeights signers = GetSignerWeights();
    const uint64_t floor = PosMinimumEligibleWeight();
    uint64_t total = 0;
    for (const auto& [_, weight] : signers) {
        // The floor applies to the signer's sum, not to single stakers: with a floor of 100, two
        // delegators of 60 make an eligible signer of 120.
        if (weight >= floor) total = SaturatingAddWeight(total, weight);
    }
    return total;
}

uint64_t StakeRegistry::EligibleCommitteeCount() const
{
    const KeyWeights signers = GetSignerWeights();
    const uint64_t floor = PosMinimumEligibleWeight();
    uint64_t count = 0;
    for (const auto& [key, weight] : signers) {
        // HasBlsPubKey takes the mutex for each key, so this loop must run without holding it.
        if (weight >= floor && HasBlsPubKey(key)) ++count;
    }
    // The clamp to 0 comes before the cast, since a negative committee size would become a huge
    // unsigned cap and limit nothing.
    return std::min<uint64_t>(count, static_cast<uint64_t>(std::max(0, PosCommitteeSize())));
}

StakeRegistry::StakeMap StakeRegistry::GetConfiguredWeights() const
{
    Lock lock(m_mutex);
    return m_configured_weight;
}

StakeRegistry::BlsMap StakeRegistry::GetConfiguredBls() const
{
    Lock lock(m_mutex);
    return m_configured_bls;
}

StakeRegistry::ChainState StakeRegistry::GetChainState() const
{
    Lock lock(m_mutex);
    // All eight maps are copied under one lock, so they describe the same moment.
    return ChainState{m_stake, m_bls, m_bls_refs, m_delegation, m_payout_policies, m_stake_history, m_delegation_height, m_pots};
}

bool StakeRegistry::IsPayoutPolicyInForce(const CPubKey& signer, const PayoutPolicy& policy, int64_t height) const
{
    const std::optional<PayoutPolicy> in_force = GetPayoutPolicyAt(signer, height);
    // A stored policy that a later one has superseded gives false: with policies at 100 and 200,
    // the first is no longer in force at 200.
    return in_force.has_value() && *in_force == policy;
}
