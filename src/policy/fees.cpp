/*
 * Estimates the fee rate needed to confirm within a number of blocks from how long earlier pool
 * transactions took. An entering transaction is tracked under its fee-rate bucket in three
 * statistics of different horizons; a block untracks those it contains and records their delay.
 * The smart estimate asks the statistics at half, full and double the target and keeps the highest
 * answer. One mutex guards this state: entry points such as processBlock take it, while helpers
 * such as TrackLocked, processBlockTx and EstimateCombined expect it held, because std::mutex
 * cannot be locked twice by one thread.
 */
#include <policy/fees.h>

#include <common/args.h>
#include <crypto/check.h>
#include <logging.h>
#include <streams.h>
#include <util/time.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

/** The nearest integer, halves away from zero, within the amount range. */
CFeeRate RoundedFeeRate(double median)
{
    const double rounded = std::round(median);
    CAmount fee_per_k;
    // The clamp comes before the cast because converting a double outside the 64-bit range is
    // undefined. The limit 9.2e18 lies a little under 2^63, about 9.223e18.
    if (rounded >= 9.2e18) {
        fee_per_k = std::numeric_limits<CAmount>::max();
    } else {
        fee_per_k = static_cast<CAmount>(rounded);
    }
    // With a size of 1000 the constructor computes fee * 1000 / 1000, so the amount becomes the
    // rate unchanged.
    return CFeeRate(fee_per_k, 1000u);
}

} // namespace

std::string StringForEstimateHorizon(EstimateHorizon horizon)
{
    switch (horizon) {
    case EstimateHorizon::Short: return "short";
    case EstimateHorizon::Medium: return "medium";
    case EstimateHorizon::Long: return "long";
    }
    KORVANE_CRYPTO_ASSERT(false);
}

fs::path FeeEstimatesFilePath() { return g_args.GetDataDir(/*net_specific=*/true) / FEE_ESTIMATES_FILENAME; }

CBlockPolicyEstimator::CBlockPolicyEstimator(const fs::path& estimation_filepath)
    : m_estimation_filepath(estimation_filepath)
{
    unsigned int bucketIndex = 0;
    // Boundaries grow geometrically, each FEE_SPACING times the one before. bucketIndex runs along
    // with the position in buckets, so the map leads from a boundary back to its index.
    for (double bucketBoundary = MIN_BUCKET_FEERATE; bucketBoundary <= MAX_BUCKET_FEERATE;
         bucketBoundary *= FEE_SPACING, ++bucketIndex) {
        buckets.push_back(bucketBoundary);
        bucketMap[bucketBoundary] = bucketIndex;
    }
    // A last bucket takes the rates above the highest finite boundary; after the loop bucketIndex
    // is already its position.
    buckets.push_back(INF_FEERATE);
    bucketMap[INF_FEERATE] = bucketIndex;
    // Two equal boundaries would collapse into one map key and shift the indexes; the size check
    // catches that.
    KORVANE_CRYPTO_ASSERT(bucketMap.size() == buckets.size());

    // The three statistics are built from the same buckets, which is what lets TrackLocked insist
    // on one common index and store it once per transaction.
    feeStats = std::make_unique<FeeBucketStats>(buckets, bucketMap, MED_BLOCK_PERIODS, MED_DECAY, MED_SCALE);
    shortStats = std::make_unique<FeeBucketStats>(buckets, bucketMap, SHORT_BLOCK_PERIODS, SHORT_DECAY, SHORT_SCALE);
    longStats = std::make_unique<FeeBucketStats>(buckets, bucketMap, LONG_BLOCK_PERIODS, LONG_DECAY, LONG_SCALE);

    CAutoFile est_file(OpenFileUtf8(m_estimation_filepath, "rb"), SER_STORAGE, DISK_CLIENT_VERSION);
    if (est_file.IsNull() || !Read(est_file)) {
        LogPrintf("Failed to read fee estimates from %s. Continue anyway.\n", PathToUtf8String(m_estimation_filepath));
    }
}

CBlockPolicyEstimator::~CBlockPolicyEstimator() = default;

// For a transaction that leaves the pool without being confirmed by a block; the false passed on
// tells the statistics so. Returns whether it was tracked.
bool CBlockPolicyEstimator::untrackTransaction(const uint256& txid)
{
    std::lock_guard<std::mutex> lock(m_cs_fee_estimator);
    return untrackLocked(txid, false);
}

// Needs the mutex held. The entry height and bucket stored at tracking time are handed back, so
// the removal hits the same bucket the transaction was added to.
bool CBlockPolicyEstimator::untrackLocked(const uint256& txid, bool inBlock)
{
    const auto pos = trackedTxs.find(txid);
    if (pos == trackedTxs.end()) return false;
    feeStats->removeTx(pos->second.entryHeight, nBestSeenHeight, pos->second.bucketIndex, inBlock);
    shortStats->removeTx(pos->second.entryHeight, nBestSeenHeight, pos->second.bucketIndex, inBlock);
    longStats->removeTx(pos->second.entryHeight, nBestSeenHeight, pos->second.bucketIndex, inBlock);
    // Erased last, since pos supplies the arguments above. FlushUnconfirmed passes a reference to
    // the key of this very entry, so txid must not be used after this line.
    trackedTxs.erase(pos);
    return true;
}

namespace {
/** An entry's fee value per 1000 virtual bytes, as a real. */
double EntryFeeRate(const CTxMemPoolEntry& entry)
{
    // The rate is truncated to a whole amount before it becomes a real: a fee of 250 for 141 bytes
    // gives 250000 / 141 = 1773, and GetFee(1000) returns that same 1773.
    return static_cast<double>(CFeeRate(entry.GetFeeValue(), static_cast<uint32_t>(entry.GetTxSize())).GetFee(1000));
}
} // namespace

void CBlockPolicyEstimator::processTransaction(const CTxMemPoolEntry& entry, bool validFeeEstimate)
{
    std::lock_guard<std::mutex> lock(m_cs_fee_estimator);
    TrackLocked(entry.GetTxid(), entry.GetHeight(), EntryFeeRate(entry), validFeeEstimate);
}

void CBlockPolicyEstimator::processBlock(unsigned int nBlockHeight, std::vector<const CTxMemPoolEntry*>& entries)
{
    std::lock_guard<std::mutex> lock(m_cs_fee_estimator);
    // Blocks of side chains and blocks connected again after a
    // reorganisation are ignored.
    if (nBlockHeight <= nBestSeenHeight) return;
    // Advanced first, so every removal below measures its age against the
    // new height.
    nBestSeenHeight = nBlockHeight;

    feeStats->RollCurrentBlock(nBlockHeight);
    shortStats->RollCurrentBlock(nBlockHeight);
    longStats->RollCurrentBlock(nBlockHeight);
    // The averages are decayed before the loop below records this block's confirmations, so the
    // newest data enter at full weight.
    feeStats->DecayAverages();
    shortStats->DecayAverages();
    longStats->DecayAverages();

    unsigned int countedTxs = 0;
    for (const CTxMemPoolEntry* entry : entries) {
        if (processBlockTx(nBlockHeight, entry->GetTxid(), entry->GetHeight(), EntryFeeRate(*entry))) countedTxs++;
    }
    // A height of 0 means nothing has been recorded yet. RecentSpan counts from this block, so
    // blocks without a counted transaction before it do not lengthen the usable target.
    if (firstRecordedHeight == 0 && countedTxs > 0) {
        firstRecordedHeight = nBestSeenHeight;
        LogPrint(BCLog::ESTIMATEFEE, "Blockpolicy first recorded height %u\n", firstRecordedHeight);
    }
    LogPrint(BCLog::ESTIMATEFEE,
             "Blockpolicy estimates updated by %u of %u block txs, since last block %u of %u tracked, mempool map size %u, max target %u from %s\n",
             countedTxs, entries.size(), trackedTxCount, trackedTxCount + untrackedTxCount, trackedTxs.size(),
             MaxUsableTargetLocked(), HistoricalSpan() > RecentSpan() ? "historical" : "current");
    // Both counters cover the time between two blocks and are reset after the log line has used
    // them.
    trackedTxCount = 0;
    untrackedTxCount = 0;
}

void CBlockPolicyEstimator::TrackLocked(const uint256& txid, unsigned int txHeight, double feerate, bool validFeeEstimate)
{
    if (trackedTxs.count(txid)) {
        LogPrint(BCLog::ESTIMATEFEE, "Blockpolicy error mempool tx %s already being tracked\n", txid.ToString());
        return;
    }
    // Out of step with the tip (start-up, side chains, a reorganisation):
    // nothing counts until the next block.
    if (txHeight != nBestSeenHeight) return;
    // Such a transaction is counted for the log line but gets no entry in trackedTxs, so its later
    // confirmation is ignored by processBlockTx.
    if (!validFeeEstimate) {
        untrackedTxCount++;
        return;
    }
    trackedTxCount++;

    TrackedTxInfo& info = trackedTxs[txid];
    info.entryHeight = txHeight;
    // The index is kept because removal needs the bucket, not the rate. The assertions below make
    // sure that one index serves all three statistics.
    const unsigned int bucketIndex = feeStats->AddUnconfirmed(txHeight, feerate);
    info.bucketIndex = bucketIndex;
    const unsigned int bucketIndex2 = shortStats->AddUnconfirmed(txHeight, feerate);
    KORVANE_CRYPTO_ASSERT(bucketIndex == bucketIndex2);
    const unsigned int bucketIndex3 = longStats->AddUnconfirmed(txHeight, feerate);
    KORVANE_CRYPTO_ASSERT(bucketIndex == bucketIndex3);
}

bool CBlockPolicyEstimator::processBlockTx(unsigned int nBlockHeight, const uint256& txid, unsigned int entryHeight,
                                           double feerate)
{
    // Also filters the block: a transaction that was never tracked returns false here and adds no
    // data point. The entry is gone from here on, even when the check below rejects it.
    if (!untrackLocked(txid, true)) return false;
    // Confirmation in the block right after entering counts as 1.
    const int blocksToConfirm = static_cast<int>(nBlockHeight - entryHeight);
    // The unsigned difference wraps when the entry height is above the block, and the cast makes
    // it negative: block 100 and entry 102 give -2. Such a delay must not reach the statistics.
    if (blocksToConfirm <= 0) {
        LogPrint(BCLog::ESTIMATEFEE, "Blockpolicy error Transaction had negative blocksToConfirm\n");
        return false;
    }
    feeStats->RecordConfirmation(blocksToConfirm, feerate);
    shortStats->RecordConfirmation(blocksToConfirm, feerate);
    longStats->RecordConfirmation(blocksToConfirm, feerate);
    return true;
}

void CBlockPolicyEstimator::FlushUnconfirmed()
{
    const int64_t startclear = GetTimeMicros();
    std::lock_guard<std::mutex> lock(m_cs_fee_estimator);
    // Taken before the loop, which empties the map. The loop uses untrackLocked because
    // untrackTransaction would try to take the mutex again.
    const size_t num_entries = trackedTxs.size();
    while (!trackedTxs.empty()) untrackLocked(trackedTxs.begin()->first, false);
    LogPrint(BCLog::ESTIMATEFEE, "Recorded %u unconfirmed txs from mempool in %gs\n", num_entries,
             (GetTimeMicros() - startclear) * 0.000001);
}

unsigned int CBlockPolicyEstimator::MaxTrackedTarget(EstimateHorizon horizon) const
{
    std::lock_guard<std::mutex> lock(m_cs_fee_estimator);
    switch (horizon) {
    case EstimateHorizon::Short: return shortStats->MaxConfirms();
    // feeStats holds the medium horizon, although its name does not say so.
    case EstimateHorizon::Medium: return feeStats->MaxConfirms();
    case EstimateHorizon::Long: return longStats->MaxConfirms();
    }
    KORVANE_CRYPTO_ASSERT(false);
}

unsigned int CBlockPolicyEstimator::RecentSpan() const
{
    if (firstRecordedHeight == 0) return 0;
    // Guards the unsigned subtraction, which would otherwise wrap to a huge span and lift the
    // limit on targets.
    KORVANE_CRYPTO_ASSERT(nBestSeenHeight >= firstRecordedHeight);
    return nBestSeenHeight - firstRecordedHeight;
}

unsigned int CBlockPolicyEstimator::HistoricalSpan() const
{
    if (historicalFirst == 0) return 0;
    KORVANE_CRYPTO_ASSERT(historicalBest >= historicalFirst);
    // Earlier recorded history counts only while its last block is at most OLDEST_ESTIMATE_HISTORY
    // blocks behind the best height; after that the span is 0 and the recent one decides alone.
    if (nBestSeenHeight - historicalBest > OLDEST_ESTIMATE_HISTORY) return 0;
    return historicalBest - historicalFirst;
}

// The longer of the two spans counts, not their sum: spans of 31 and 12 blocks allow a target of
// 15, unless the long statistics end earlier.
unsigned int CBlockPolicyEstimator::MaxUsableTargetLocked() const
{
    // Never target more than half of the blocks actually observed, so that
    // enough failures could have been seen.
    return std::min(longStats->MaxConfirms(), std::max(RecentSpan(), HistoricalSpan()) / 2);
}

unsigned int CBlockPolicyEstimator::MaxUsableTarget() const
{
    std::lock_guard<std::mutex> lock(m_cs_fee_estimator);
    return MaxUsableTargetLocked();
}

CFeeRate CBlockPolicyEstimator::EstimatePlain(int confTarget) const
{
    // A rate of 0 is the answer for "no estimate" here and in the other estimate methods. The
    // mutex is not taken in this method, since EstimateRaw takes it.
    if (confTarget <= 1) return CFeeRate(0, 1000u);
    return EstimateRaw(confTarget, DOUBLE_SUCCESS_PCT, EstimateHorizon::Medium, nullptr);
}

CFeeRate CBlockPolicyEstimator::EstimateRaw(int confTarget, double successThreshold, EstimateHorizon horizon,
                                            EstimateDetail* result) const
{
    double sufficientTxs = SUFFICIENT_FEETXS;
    switch (horizon) {
    case EstimateHorizon::Short: sufficientTxs = SUFFICIENT_TXS_SHORT; break;
    case EstimateHorizon::Medium:
    case EstimateHorizon::Long: break;
    default: KORVANE_CRYPTO_ASSERT(false && "stats");
    }
    std::lock_guard<std::mutex> lock(m_cs_fee_estimator);
    const FeeBucketStats* stats = horizon == EstimateHorizon::Short    ? shortStats.get()
                                  : horizon == EstimateHorizon::Medium ? feeStats.get()
                                                                       : longStats.get();
    if (confTarget <= 0 || static_cast<unsigned int>(confTarget) > stats->MaxConfirms()) return CFeeRate(0, 1000u);
    if (successThreshold > 1) return CFeeRate(0, 1000u);
    const double median = stats->EstimateMedianVal(static_cast<unsigned int>(confTarget), sufficientTxs, successThreshold,
                                                   nBestSeenHeight, result);
    // A negative median is how the statistics report that they found no answer; it must not be
    // rounded into a rate.
    if (median < 0) return CFeeRate(0, 1000u);
    return RoundedFeeRate(median);
}

// Asks the shortest horizon that covers the target. Returns -1 when there is no estimate; the
// mutex must be held.
double CBlockPolicyEstimator::EstimateCombined(unsigned int confTarget, double successThreshold,
                                                  bool checkShorterHorizon, EstimateDetail* result) const
{
    double estimate = -1;
    if (confTarget < 1 || confTarget > longStats->MaxConfirms()) return estimate;
    if (confTarget <= shortStats->MaxConfirms()) {
        estimate = shortStats->EstimateMedianVal(confTarget, SUFFICIENT_TXS_SHORT, successThreshold, nBestSeenHeight, result);
    } else if (confTarget <= feeStats->MaxConfirms()) {
        estimate = feeStats->EstimateMedianVal(confTarget, SUFFICIENT_FEETXS, successThreshold, nBestSeenHeight, result);
    } else {
        estimate = longStats->EstimateMedianVal(confTarget, SUFFICIENT_FEETXS, successThreshold, nBestSeenHeight, result);
    }
    if (checkShorterHorizon) {
        // A cheaper rate that already works for a shorter target serves any
        // longer one too, so estimates do not rise with the target.
        EstimateDetail tempResult;
        if (confTarget > feeStats->MaxConfirms()) {
            const double medMax = feeStats->EstimateMedianVal(feeStats->MaxConfirms(), SUFFICIENT_FEETXS, successThreshold,
                                                              nBestSeenHeight, &tempResult);
            // Besides lowering the estimate, this fills it in when the longer horizon had none. If
            // the long statistics say 5000, the medium 3000 and the short 4000, the result is
            // 3000. The detail is swapped along with the value so that the two keep matching.
            if (medMax > 0 && (estimate == -1 || medMax < estimate)) {
                estimate = medMax;
                if (result) *result = tempResult;
            }
        }
        if (confTarget > shortStats->MaxConfirms()) {
            const double shortMax = shortStats->EstimateMedianVal(shortStats->MaxConfirms(), SUFFICIENT_TXS_SHORT,
                                                                  successThreshold, nBestSeenHeight, &tempResult);
            if (shortMax > 0 && (estimate == -1 || shortMax < estimate)) {
                estimate = shortMax;
                if (result) *result = tempResult;
            }
        }
    }
    return estimate;
}

// Asks horizons longer than the one EstimateCombined would start with: medium and long for a
// target the short statistics cover, long alone up to the medium limit. The higher answer wins;
// beyond that limit the result is -1.
double CBlockPolicyEstimator::EstimateConservative(unsigned int doubleTarget, EstimateDetail* result) const
{
    double estimate = -1;
    EstimateDetail tempResult;
    if (doubleTarget <= shortStats->MaxConfirms()) {
        estimate = feeStats->EstimateMedianVal(doubleTarget, SUFFICIENT_FEETXS, DOUBLE_SUCCESS_PCT, nBestSeenHeight, result);
    }
    if (doubleTarget <= feeStats->MaxConfirms()) {
        const double longEstimate = longStats->EstimateMedianVal(doubleTarget, SUFFICIENT_FEETXS, DOUBLE_SUCCESS_PCT,
                                                                 nBestSeenHeight, &tempResult);
        if (longEstimate > estimate) {
            estimate = longEstimate;
            if (result) *result = tempResult;
        }
    }
    return estimate;
}

CFeeRate CBlockPolicyEstimator::EstimateSmart(int confTarget, SmartFeeDetail* feeCalc, bool conservative) const
{
    std::lock_guard<std::mutex> lock(m_cs_fee_estimator);
    // Filled before the first return, so a refused target is still reported back.
    if (feeCalc) {
        feeCalc->desiredTarget = confTarget;
        feeCalc->returnedTarget = confTarget;
    }
    double median = -1;
    EstimateDetail tempResult;

    if (confTarget <= 0 || static_cast<unsigned int>(confTarget) > longStats->MaxConfirms()) return CFeeRate(0, 1000u);
    // One block cannot be estimated.
    if (confTarget == 1) confTarget = 2;

    const unsigned int maxUsableEstimate = MaxUsableTargetLocked();
    // Asking for 100 blocks after 60 observed ones is answered for 30, and returnedTarget tells
    // the caller so.
    if (static_cast<unsigned int>(confTarget) > maxUsableEstimate) confTarget = static_cast<int>(maxUsableEstimate);
    if (feeCalc) feeCalc->returnedTarget = confTarget;
    // With fewer than four observed blocks the usable target is at most 1 and there is no
    // estimate. Past this line the target is at least 2, so target / 2 below is at least 1.
    if (confTarget <= 1) return CFeeRate(0, 1000u);

    const unsigned int target = static_cast<unsigned int>(confTarget);
    // A target of 6 is checked at 3, 6 and 12 blocks, each with its own success threshold, and the
    // highest rate is kept so that it meets all the checks that gave an answer.
    const double halfEst = EstimateCombined(target / 2, HALF_SUCCESS_PCT, true, &tempResult);
    if (feeCalc) {
        feeCalc->est = tempResult;
        feeCalc->reason = static_cast<int32_t>(SmartFeeReason::HalfTarget);
    }
    median = halfEst;

    const double actualEst = EstimateCombined(target, SUCCESS_PCT, true, &tempResult);
    // Strictly greater, so on a tie the earlier reason stays. A missing estimate of -1 can never
    // replace the median, and its detail is not copied.
    if (actualEst > median) {
        median = actualEst;
        if (feeCalc) {
            feeCalc->est = tempResult;
            feeCalc->reason = static_cast<int32_t>(SmartFeeReason::FullTarget);
        }
    }
    // In conservative mode shorter horizons may not lower this estimate. Twice the target can
    // exceed the long statistics; EstimateCombined then returns -1 and the check drops out.
    const double doubleEst = EstimateCombined(2 * target, DOUBLE_SUCCESS_PCT, !conservative, &tempResult);
    if (doubleEst > median) {
        median = doubleEst;
        if (feeCalc) {
            feeCalc->est = tempResult;
            feeCalc->reason = static_cast<int32_t>(SmartFeeReason::DoubleTarget);
        }
    }
    // Also the last resort in the other mode, when none of the three checks gave an answer.
    if (conservative || median == -1) {
        const double consEst = EstimateConservative(2 * target, &tempResult);
        if (consEst > median) {
            median = consEst;
            if (feeCalc) {
                feeCalc->est = tempResult;
                feeCalc->reason = static_cast<int32_t>(SmartFeeReason::Conservative);
            }
        }
    }
    if (median < 0) return CFeeRate(0, 1000u);
    return RoundedFeeRate(median);
}
