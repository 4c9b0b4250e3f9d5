// The producer's "posproducer" thread: starting and stopping it, its loop
// and the production step it runs.
//
// A step reads the active tip, resets the round state when the tip moved
// back under a height this node was already working on, holds while the
// tip is behind the best known header (catching up), holds while a
// certified block at the next height awaits anchor recovery or while a known
// certificate's block body is awaited, picks the best of the node's keys to
// lead the next height and then either produces the block itself (its keys
// make up the committee and nobody else signs) or takes part in the gossip
// round. Every path returns a delay; the loop sleeps on the condition
// variable and is woken early by new tips, gossip and new keys.
//
// Lock discipline: g_chain_lock is taken alone and briefly; the round mutex
// only around the step's own bookkeeping, never while g_chain_lock is taken,
// the stake registry is locked, or the round, proposer or direct producer
// run.
#include <pos_producer.h>

#include <anchor_recovery.h>
#include <chain.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <logging.h>
#include <pos/next_height_seed.h>
#include <pos/params.h>
#include <pos/sortition.h>
#include <pos/stake_registry.h>
#include <pos_producer_direct.h>
#include <pos_producer_keys.h>
#include <primitives/chainmode.h>
#include <util/thread.h>
#include <util/time.h>
#include <validation_chainstate.h>
#include <validation_finality.h>
#include <validationinterface.h>
#include <vrf.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>

namespace {

// Serialises starting and stopping of every producer: a run-time start (RPC,
// wallet) may meet shutdown's stop, and a thread started after a stop had
// looked would never be joined.
std::mutex g_lifecycle_mutex;

} // namespace

void PosProducer::Start()
{
    // A caller may hold the producer through GetPosProducer while shutdown
    // stops it and waits for that hold to end: a start of a running producer
    // returns before taking the lifecycle mutex that the stop holds.
    if (m_running) return;
    std::lock_guard<std::mutex> lifecycle(g_lifecycle_mutex);
    if (m_running) return;
    {
        // A producer runs once: a stopped one stays stopped, so that a
        // published producer always has a live thread behind it.
        std::lock_guard<std::mutex> lock(m_wake_mutex);
        if (m_stop) return;
    }
    m_running = true;
    Publish();
    RegisterValidationInterface(this);
    const size_t key_count = GetKeys().size();
    m_thread = std::thread([this] { TraceThread("posproducer", [this] { ThreadLoop(); }); });
    LogPrintf("PoS producer: started with %d staking key(s)\n", key_count);
}

void PosProducer::Stop()
{
    std::lock_guard<std::mutex> lifecycle(g_lifecycle_mutex);
    StopInternal();
}

void PosProducer::StopInternal()
{
    if (!m_running) return;
    Withdraw();
    RemoveValidationListener(this);
    {
        std::lock_guard<std::mutex> lock(m_wake_mutex);
        m_stop = true;
    }
    m_wake_cv.notify_all();
    if (m_thread.joinable()) m_thread.join();
    m_running = false;
}

PosProducer::~PosProducer()
{
    {
        std::lock_guard<std::mutex> lifecycle(g_lifecycle_mutex);
        StopInternal();
    }
    // After StopInternal no thread can be left: one would outlive the object
    // it runs on.
    if (m_thread.joinable()) std::abort();
}

void PosProducer::ThreadLoop()
{
    while (true) {
        const int64_t delay_ms = std::max<int64_t>(0, Step());
        std::unique_lock<std::mutex> lock(m_wake_mutex);
        if (m_stop) return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms);
        m_wake_cv.wait_until(lock, deadline, [this] { return m_stop || m_wake; });
        if (m_stop) return;
        m_wake = false;
    }
}

bool PosProducer::CertificateHoldExpired(int32_t height, int64_t now_ms) const
{
    return m_cert_hold_height == height && now_ms - m_cert_hold_since_ms >= POS_CERTIFICATE_HOLD_MS;
}

bool PosProducer::ProposalDue(int32_t next) const
{
    // One proposal per round schedule of a height. A restart empties the
    // collection, and every proposal of the old one stays in the peers'
    // duplicate filters: unless the leaders propose anew once the new
    // schedule starts, no collection forms for the height again and the
    // chain stops there, with every member's share lock on a block of the
    // old schedule.
    if (m_proposed_height < next) return true;
    return m_restart_height == next && m_proposed_start_ms != m_round_start_ms;
}

int64_t PosProducer::Step()
{
    // 1. The tip, read under the chain lock alone.
    uint256 tip_hash;
    int32_t h = 0;
    int64_t tip_time = 0;
    uint256 seed;
    uint256 better_header; // a header with more work than the tip; zero when none
    int32_t better_height = 0;
    {
        ChainLock lock(g_chain_lock);
        const CBlockIndex* tip = m_chainman.ActiveTip();
        if (tip == nullptr) return 1000;
        tip_hash = tip->GetBlockHash();
        h = tip->nHeight;
        tip_time = tip->GetBlockTime();
        seed = NextHeightSeed(tip);
        const CBlockIndex* best = m_chainman.m_blockman.pindexBestHeader;
        if (best != nullptr && best != tip && best->nChainWork > tip->nChainWork) {
            better_header = best->GetBlockHash();
            better_height = best->nHeight;
        }
    }
    const int32_t next = h + 1;

    // 2. Tip tracking: a tip at or below a height already worked on (a
    //    parent-chain reorganisation took blocks away) starts the round over.
    {
        std::lock_guard<std::mutex> lock(m_round_mutex);
        if (tip_hash != m_last_tip) {
            if (m_round_height >= next || m_proposed_height >= next) {
                LogPrintf("PoS producer: tip moved to %s (height %d) at/below tracked round height %d/%d; resetting round state (parent-chain reorg recovery)\n",
                          tip_hash.ToString(), h, m_round_height, m_proposed_height);
                m_round_height = 0;
                m_proposed_height = 0;
                m_proposed_start_ms = 0;
                m_restart_height = 0;
                m_proposals.clear();
                m_shares.clear();
                m_excluded_leaders.clear();
                m_share_round = -1;
                m_share_target.SetNull();
            }
            m_last_tip = tip_hash;
        }
    }

    // 2b. Catch-up hold: the node knows a better chain's header whose blocks
    //     have not connected yet (it is syncing, or a block is on its way).
    //     Its tip is about to move: a proposal, share or block built on it
    //     now would follow a chain the network has left. A header whose
    //     blocks never come holds it no longer than POS_CATCH_UP_HOLD_MS.
    if (!better_header.IsNull()) {
        const int64_t now = GetTimeMillis();
        if (better_header != m_catch_up_header) {
            m_catch_up_header = better_header;
            m_catch_up_since_ms = now;
            LogPrint(BCLog::VALIDATION, "PoS producer: holding production at height %d: the best known header %s (height %d) is not connected yet\n",
                     next, better_header.ToString(), better_height);
        }
        if (now - m_catch_up_since_ms < POS_CATCH_UP_HOLD_MS) return 500;
    } else if (!m_catch_up_header.IsNull()) {
        m_catch_up_header.SetNull();
    }

    // 3. Anchor-recovery hold: a certified block at the next height may come
    //    back when its anchor recovers; a rival now would equivocate.
    if (m_anchor_recovery_wait_ms > 0) {
        const std::optional<uint256> held = FindAnchorRecoveryBlock(m_chainman, tip_hash, next);
        if (held) {
            const int64_t t = PosMonotonicMillis();
            if (*held != m_anchor_hold_hash) {
                m_anchor_hold_hash = *held;
                m_anchor_hold_since_ms = t;
                m_anchor_hold_expired_logged = false;
                LogPrintf("PoS producer: holding production at height %d: quorum-certified block %s awaits anchor recovery\n",
                          next, held->ToString());
            }
            if (t - m_anchor_hold_since_ms < m_anchor_recovery_wait_ms) return 500;
            if (!m_anchor_hold_expired_logged) {
                m_anchor_hold_expired_logged = true;
                LogPrintf("PoS producer: anchor-recovery hold at height %d expired after %ds; resuming production\n",
                          next, m_anchor_recovery_wait_ms / 1000);
            }
        } else if (!m_anchor_hold_hash.IsNull()) {
            m_anchor_hold_hash.SetNull();
        }
    }

    // 4. Certificate hold: a quorum certificate for the next height is known,
    //    so its block is the one to adopt, not a new one to make.
    {
        std::unique_lock<std::mutex> lock(m_round_mutex);
        for (auto it = m_certificate_heights.begin(); it != m_certificate_heights.end();) {
            if (it->first <= h) {
                m_certificates.erase(it->second);
                it = m_certificate_heights.erase(it);
            } else {
                ++it;
            }
        }
        if (m_certificate_heights.count(next)) {
            lock.unlock();
            if (TryConnectCertified()) return 100;
            const int64_t now = GetTimeMillis();
            lock.lock();
            if (m_cert_hold_height == next) {
                if (!CertificateHoldExpired(next, now)) return 500;
                // The body never came: production resumes.
            } else {
                m_cert_hold_since_ms = now;
                m_cert_hold_height = next;
                LogPrintf("PoS producer: holding production at height %d: a quorum certificate is known; awaiting the block body\n", next);
                return 500;
            }
        }
    }

    // 5. The best of this node's keys to lead the next height.
    StakeRegistry& registry = GetStakeRegistry();
    const uint64_t total = registry.TotalEligibleStake();
    const uint64_t min_stake = PosMinimumEligibleWeight();
    const Consensus::Params& consensus = m_chainparams.GetConsensus();
    std::set<CPubKey> members;
    if (g_pos_public_committee) members = CommitteeMemberMap(registry, seed, next);
    std::vector<CKey> keys = GetKeys();
    if (keys.empty()) return 1000;
    int32_t selected = 0;
    std::set<CPubKey> mine;
    std::optional<size_t> best;
    uint64_t best_score = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        const CPubKey pub = keys[i].GetPubKey();
        const uint64_t weight = registry.GetSignerWeight(pub);
        if (weight < min_stake) continue;
        uint64_t score = 0;
        if (g_pos_vrf) {
            const std::vector<unsigned char> proof = VrfProve(keys[i], seed);
            if (proof.empty()) continue;
            std::vector<unsigned char> out;
            if (!VrfVerify(pub, seed, proof, out) || out.size() != 32) continue;
            const uint256 output(out);
            score = IsExpRaceActive(consensus, next) ? ExpRaceDrawValue(output, weight, total)
                                                     : SortitionDrawValue(output, weight, total);
            if (g_pos_public_committee) {
                if (members.count(pub)) {
                    ++selected;
                    mine.insert(pub);
                }
            } else if (IsSortitionSelected(output, weight, total)) {
                ++selected;
            }
        } else {
            const std::optional<uint64_t> slot = ComputeLeaderSlot(registry, seed, pub);
            if (!slot) continue;
            score = *slot;
        }
        if (!best || score < best_score) {
            best = i;
            best_score = score;
        }
    }
    if (!best) return 1000;

    // 6. The quorum, and what this node's keys bring to it.
    const int32_t quorum = CommitteeQuorumSizeAt(registry, next);
    if (g_pos_public_committee) selected = CountHeldSeats(registry, seed, next, mine);

    // 7. When the best key's slot opens.
    const int64_t delay = PosSlotDelay(consensus, next, best_score);
    const int64_t earliest = tip_time + (consensus.pos_block_spacing > 0 ? consensus.pos_block_spacing : g_pos_slot_interval);
    const int64_t slot = std::max(tip_time + delay, earliest);
    const int64_t now = GetTimeMillis();
    if (tip_hash != m_timing_tip) {
        m_timing_tip = tip_hash;
        m_timing_tip_seen_ms = now;
    }
    const int64_t target = SlotOpenTimeMillis(tip_time, slot, m_timing_tip_seen_ms, now);
    const int64_t effective = std::max(FloorToSecondMs(now), target);

    // 8. Whether anyone but this node signs.
    const bool peers = m_connman != nullptr &&
                       (m_connman->GetNodeCountByDirection(PosPeerDirection::INBOUND) + m_connman->GetNodeCountByDirection(PosPeerDirection::OUTBOUND)) > 0;
    bool others = false;
    if (peers && selected >= quorum) {
        std::set<CPubKey> own;
        for (const CKey& key : keys) own.insert(key.GetPubKey());
        std::lock_guard<std::mutex> lock(registry.Mutex());
        for (const auto& [signer, weight] : registry.GetSignersLocked()) {
            if (weight >= min_stake && !own.count(signer)) {
                others = true;
                break;
            }
        }
    }

    // 9. Gossip mode: the committee needs other nodes' shares.
    if (g_pos_bls && g_pos_committee_size > 1 && (selected < quorum || others)) {
        const int64_t r = DriveRound();
        int64_t start = CeilToSecondMs(target);
        bool due = false;
        {
            std::lock_guard<std::mutex> lock(m_round_mutex);
            if (m_restart_height == next) {
                start = std::max(start, m_round_start_ms);
            } else if (m_proposed_height < next && peers && start + WindowMs() / 2 < now) {
                // The slot opened more than half a window ago: a proposal now
                // would miss the others' collection, so the schedule restarts.
                m_restart_height = next;
                m_round_start_ms = CeilToSecondMs(now);
                start = std::max(start, m_round_start_ms);
            }
            due = ProposalDue(next);
        }
        const int64_t result = std::min<int64_t>(r, 1000);
        const int64_t now2 = GetTimeMillis();
        if (now2 >= start && peers) {
            std::unique_lock<std::mutex> lock(m_round_mutex);
            if (ProposalDue(next)) {
                m_proposed_height = next;
                m_proposed_start_ms = m_restart_height == next ? m_round_start_ms : 0;
                lock.unlock();
                ProposeGossip(keys[*best]);
                return 150;
            }
            return result;
        }
        if (due && now2 < start) return std::min(start - now2, result);
        return result;
    }

    // 10. Direct mode: this node's keys make the whole block.
    if (now < effective) return std::min<int64_t>(effective - now, 5000);
    {
        std::lock_guard<std::mutex> lock(m_round_mutex);
        // Having backed a block at this height with shares, making another
        // would be an equivocation.
        if (m_share_lock_height == next && !m_share_lock_hash.IsNull()) return 1000;
    }
    std::vector<CKey> committee;
    committee.reserve(keys.size() - 1);
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i != *best) committee.push_back(keys[i]);
    }
    PosBlockResult result;
    std::string error;
    PosProduceError code{};
    if (ProducePosBlock(m_chainman, m_mempool, m_chainparams, keys[*best], committee, result, error, code)) {
        LogPrintf("PoS producer: created block %s at height %d (rank %d, %d countersignature(s))\n",
                  result.hash.ToString(), result.height, result.rank, result.countersignatures);
    } else {
        LogPrint(BCLog::VALIDATION, "PoS producer: no block this round: %s\n", error);
    }
    return 1000;
}
