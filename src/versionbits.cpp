/*
 * Works out the soft-fork deployment state that applies to the block after a given one, and the
 * version bits that block should carry. The state depends only on the chain behind an entry, so a
 * query is first moved back to a period end; the walk then goes further back to a cached or
 * certain state and replays the transitions forward, storing each one. The per-deployment checker
 * supplies the start, timeout, period, threshold and signalling test, while the cache class holds
 * one map per deployment and locks its mutex around every use of them. Statistics bypass the maps
 * and count blocks directly.
 */
#include <versionbits.h>

#include <chain.h>
#include <common/args.h>

#include <vector>

namespace {

/** The time measure of an entry: its height in the confidential mode, else
 *  its median time past. */
int64_t TimeMeasure(const CBlockIndex* pindex, const Consensus::Params& params)
{
    // Start and timeout are compared with this value, so they must be given in the same unit:
    // heights in the confidential mode, seconds otherwise.
    return params.quillon_mode ? int64_t(pindex->nHeight) : pindex->GetMedianTimePast();
}

/** The ancestor of pindex at height, null below 0. */
const CBlockIndex* AncestorAt(const CBlockIndex* pindex, int64_t height)
{
    if (pindex == nullptr || height < 0 || height > pindex->nHeight) return nullptr;
    return pindex->GetAncestor(int(height));
}

/** The last block of the period before the one pindex's successor is in. */
const CBlockIndex* LastOfPreviousPeriod(const CBlockIndex* pindex, int64_t period)
{
    if (pindex == nullptr) return nullptr;
    // With a period of 144, height 150 gives 150 - 151 % 144 = 143, and height 143 gives itself.
    // Height 100 gives -1, hence null: the first period has no predecessor.
    return AncestorAt(pindex, int64_t(pindex->nHeight) - (int64_t(pindex->nHeight) + 1) % period);
}

} // namespace

const char* ThresholdStateName(ThresholdState state)
{
    switch (state) {
    case ThresholdState::DEFINED: return "defined";
    case ThresholdState::STARTED: return "started";
    case ThresholdState::LOCKED_IN: return "locked_in";
    case ThresholdState::ACTIVE: return "active";
    case ThresholdState::FAILED: return "failed";
    }
    return "";
}

ThresholdState AbstractThresholdConditionChecker::GetStateFor(const CBlockIndex* pindexPrev, const Consensus::Params& params,
                                                              ThresholdConditionCache& cache) const
{
    const int64_t period = Period(params);
    const int64_t threshold = Threshold(params);
    const int min_activation_height = MinActivationHeight(params);
    const int64_t start = BeginTime(params);
    const int64_t timeout = EndTime(params);

    // The two fixed starts are answered before the walk, so they are neither compared with a
    // block's time nor stored in the cache.
    if (start == Consensus::VersionBitsDeployment::ALWAYS_ACTIVE) return ThresholdState::ACTIVE;
    if (start == Consensus::VersionBitsDeployment::NEVER_ACTIVE) return ThresholdState::FAILED;
    // Without a period nothing can be counted, so nothing can lock in.
    if (period <= 0) return ThresholdState::FAILED;

    // States are kept for period ends only.
    pindexPrev = LastOfPreviousPeriod(pindexPrev, period);

    std::vector<const CBlockIndex*> to_compute;
    // Walks back one period at a time until a state is known. It must end, because reaching null
    // stores DEFINED for it.
    while (cache.count(pindexPrev) == 0) {
        if (pindexPrev == nullptr) {
            cache[pindexPrev] = ThresholdState::DEFINED;
            break;
        }
        if (TimeMeasure(pindexPrev, params) < start) {
            // Nothing earlier can have started.
            cache[pindexPrev] = ThresholdState::DEFINED;
            break;
        }
        // Its state depends on the period before, so it waits here; the list runs from newest to
        // oldest.
        to_compute.push_back(pindexPrev);
        pindexPrev = AncestorAt(pindexPrev, int64_t(pindexPrev->nHeight) - period);
    }
    KORVANE_CHAIN_CHECK(cache.count(pindexPrev));
    ThresholdState state = cache[pindexPrev];

    // Oldest first, since each state follows from the one before it. A period end makes at most
    // one transition, so no state is skipped.
    for (auto it = to_compute.rbegin(); it != to_compute.rend(); ++it) {
        const CBlockIndex* pindex = *it;
        ThresholdState next = state;
        switch (state) {
        case ThresholdState::DEFINED:
            if (TimeMeasure(pindex, params) >= start) next = ThresholdState::STARTED;
            break;
        case ThresholdState::STARTED: {
            // The lock-in test comes first: a period that reaches the
            // threshold locks in even when it ends past the timeout.
            int64_t count = 0;
            const CBlockIndex* walk = pindex;
            // Counts the whole period ending at pindex, that block included. This visits up to a
            // full period of blocks, which the cache saves later queries from repeating.
            for (int64_t i = 0; i < period && walk != nullptr; ++i, walk = walk->pprev) {
                if (Condition(walk, params)) ++count;
            }
            if (count >= threshold) {
                next = ThresholdState::LOCKED_IN;
            } else if (TimeMeasure(pindex, params) >= timeout) {
                next = ThresholdState::FAILED;
            }
            break;
        }
        case ThresholdState::LOCKED_IN:
            // The height tested is that of the next period's first block, so activation falls on a
            // period boundary. With a period of 144 and a minimum of 1000, the end at 863 stays
            // LOCKED_IN (864 is too low) and the end at 1007 activates from 1008.
            if (int64_t(pindex->nHeight) + 1 >= min_activation_height) next = ThresholdState::ACTIVE;
            break;
        case ThresholdState::ACTIVE:
        case ThresholdState::FAILED:
            break;
        }
        cache[pindex] = state = next;
    }
    return state;
}

int AbstractThresholdConditionChecker::GetStateSinceHeightFor(const CBlockIndex* pindexPrev, const Consensus::Params& params,
                                                              ThresholdConditionCache& cache) const
{
    const int64_t start = BeginTime(params);
    if (start == Consensus::VersionBitsDeployment::ALWAYS_ACTIVE || start == Consensus::VersionBitsDeployment::NEVER_ACTIVE) {
        return 0;
    }
    const int64_t period = Period(params);
    if (period <= 0) return 0;

    const ThresholdState initial = GetStateFor(pindexPrev, params, cache);
    if (initial == ThresholdState::DEFINED) return 0;

    // A state other than DEFINED was computed from a period end, so one exists.
    pindexPrev = LastOfPreviousPeriod(pindexPrev, period);
    KORVANE_CHAIN_CHECK(pindexPrev);
    for (;;) {
        const CBlockIndex* earlier = AncestorAt(pindexPrev, int64_t(pindexPrev->nHeight) - period);
        // A period end maps to itself in GetStateFor, so this compares neighbouring periods. With
        // a period of 144, STARTED at ends 431 and 287 and DEFINED at 143, the walk stops at 287
        // and the result is 288.
        if (earlier == nullptr || GetStateFor(earlier, params, cache) != initial) break;
        pindexPrev = earlier;
    }
    return pindexPrev->nHeight + 1;
}

BIP9Stats AbstractThresholdConditionChecker::GetStateStatisticsFor(const CBlockIndex* pindex, const Consensus::Params& params,
                                                                  std::vector<bool>* signals) const
{
    BIP9Stats stats;
    const int64_t period = Period(params);
    const int64_t threshold = Threshold(params);
    stats.period = int(period);
    stats.threshold = int(threshold);
    if (pindex == nullptr || period <= 0) {
        if (signals) signals->clear();
        return stats;
    }

    // Unlike the state query, this looks at the period holding pindex itself: with a period of
    // 144, height 150 covers the 7 blocks 144 to 150.
    const int64_t blocks_in_period = int64_t(pindex->nHeight) % period + 1;
    if (signals) signals->assign(size_t(blocks_in_period), false);
    const CBlockIndex* walk = pindex;
    int64_t elapsed = 0;
    int64_t count = 0;
    for (int64_t i = 0; i < blocks_in_period && walk != nullptr; ++i, walk = walk->pprev) {
        ++elapsed;
        if (Condition(walk, params)) {
            ++count;
            // The walk runs backwards, so flags are filled from the end: pindex takes the last
            // slot.
            if (signals) (*signals)[size_t(blocks_in_period - 1 - i)] = true;
        }
    }
    stats.elapsed = int(elapsed);
    stats.count = int(count);
    // The period can afford period - threshold blocks that do not signal. With 144 and 108 that is
    // 36: 14 signals in 50 blocks still leave it possible, 13 do not.
    stats.possible = (period - threshold) >= (elapsed - count);
    return stats;
}

bool VersionBitsConditionChecker::Condition(const CBlockIndex* pindex, const Consensus::Params& params) const
{
    const uint32_t version = uint32_t(pindex->nVersion);
    // The top three bits must match exactly, not merely include the pattern. For bit 1, 0x20000002
    // signals but 0x60000002 does not.
    return (version & VERSIONBITS_TOP_MASK) == uint32_t(VERSIONBITS_TOP_BITS) && (version & Mask(params)) != 0;
}

int64_t VersionBitsConditionChecker::Period(const Consensus::Params& params) const
{
    const auto& override_period = params.deployments[id].period;
    return override_period ? int64_t(*override_period) : int64_t(params.miner_confirmation_window);
}

int64_t VersionBitsConditionChecker::Threshold(const Consensus::Params& params) const
{
    const auto& override_threshold = params.deployments[id].threshold;
    return override_threshold ? int64_t(*override_threshold) : int64_t(params.rule_change_activation_threshold);
}

uint32_t VersionBitsConditionChecker::Mask(const Consensus::Params& params) const
{
    // Taken as unsigned so that no bit value can make the shift undefined.
    return uint32_t(1) << (uint32_t(params.deployments[id].bit) % 32);
}

ThresholdState VersionBitsCache::State(const CBlockIndex* pindexPrev, const Consensus::Params& params, Consensus::DeploymentPos pos)
{
    // Held for the whole computation, as GetStateFor both reads and fills the map. Each deployment
    // needs its own map because the key is the block alone.
    std::lock_guard<std::mutex> lock(m_mutex);
    return VersionBitsConditionChecker(pos).GetStateFor(pindexPrev, params, m_caches[pos]);
}

int VersionBitsCache::StateSinceHeight(const CBlockIndex* pindexPrev, const Consensus::Params& params, Consensus::DeploymentPos pos)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return VersionBitsConditionChecker(pos).GetStateSinceHeightFor(pindexPrev, params, m_caches[pos]);
}

BIP9Stats VersionBitsCache::Statistics(const CBlockIndex* pindex, const Consensus::Params& params, Consensus::DeploymentPos pos,
                                       std::vector<bool>* signals)
{
    return VersionBitsConditionChecker(pos).GetStateStatisticsFor(pindex, params, signals);
}

uint32_t VersionBitsCache::Mask(const Consensus::Params& params, Consensus::DeploymentPos pos)
{
    return VersionBitsConditionChecker(pos).Mask(params);
}

int32_t VersionBitsCache::ComputeBlockVersion(const CBlockIndex* pindexPrev, const Consensus::Params& params)
{
    const bool signal_dynafed = g_args.GetBoolArg("-con_dyna_deploy_signal", true);
    std::lock_guard<std::mutex> lock(m_mutex);
    uint32_t version = uint32_t(VERSIONBITS_TOP_BITS);
    for (int i = 0; i < int(Consensus::MAX_VERSION_BITS_DEPLOYMENTS); ++i) {
        const auto pos = static_cast<Consensus::DeploymentPos>(i);
        // Asks the checker directly rather than through State, which would lock the non-recursive
        // m_mutex a second time.
        const ThresholdState state = VersionBitsConditionChecker(pos).GetStateFor(pindexPrev, params, m_caches[pos]);
        // The bit stays set through LOCKED_IN, although the count no longer affects the outcome
        // there.
        if (state == ThresholdState::STARTED || state == ThresholdState::LOCKED_IN) version |= Mask(params, pos);
    }
    const int dynafed_bit = params.deployments[Consensus::DEPLOYMENT_DYNA_FED].bit;
    // The range keeps the clearing away from bits 29 to 31, which hold the version pattern.
    if (!signal_dynafed && dynafed_bit >= 1 && dynafed_bit <= 28) version &= ~Mask(params, Consensus::DEPLOYMENT_DYNA_FED);
    return int32_t(version);
}

void VersionBitsCache::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The keys are raw pointers: once the entries are freed, a new block at a reused address would
    // otherwise inherit a stale state.
    for (auto& cache : m_caches) cache.clear();
}
