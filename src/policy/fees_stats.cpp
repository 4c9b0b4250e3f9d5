/*
 * Keeps one horizon's decaying counts and searches them for the lowest fee rate that confirms
 * often enough. AddUnconfirmed files a transaction in a ring row chosen by its entry height, and
 * removeTx must later get that height and the returned bucket to take it out again.
 * RecordConfirmation and the failure part of removeTx feed the averages, which DecayAverages ages.
 * EstimateMedianVal reads averages and waiting counts together. Only the averages, decay and scale
 * are saved, so a loaded object starts with no waiting transactions.
 */
#include <policy/fees_stats.h>

#include <crypto/check.h>
#include <logging.h>
#include <policy/fees_io.h>
#include <streams.h>

#include <algorithm>
#include <stdexcept>

FeeBucketStats::FeeBucketStats(const std::vector<double>& defaultBuckets,
                               const std::map<double, unsigned int>& defaultBucketMap, unsigned int maxPeriods,
                               double _decay, unsigned int _scale)
    : buckets(defaultBuckets), bucketMap(defaultBucketMap), decay(_decay), scale(_scale)
{
    KORVANE_CRYPTO_ASSERT(_scale != 0 && "_scale must be non-zero");
    confAvg.resize(maxPeriods, std::vector<double>(buckets.size(), 0.0));
    failAvg.resize(maxPeriods, std::vector<double>(buckets.size(), 0.0));
    txCountAvg.resize(buckets.size(), 0.0);
    feerateSumAvg.resize(buckets.size(), 0.0);
    // Runs after confAvg is sized, because MaxConfirms is computed from it: 24 periods at scale 2
    // give 48 ring rows.
    ResizeUnconfirmedCounters(buckets.size());
}

void FeeBucketStats::ResizeUnconfirmedCounters(size_t newbuckets)
{
    // Resizing keeps the counts already present and zeroes only the added slots, so this is no
    // reset.
    unconfByBlock.resize(MaxConfirms());
    for (auto& row : unconfByBlock) row.resize(newbuckets, 0);
    unconfOld.resize(newbuckets, 0);
}

unsigned int FeeBucketStats::BucketIndex(double feerate) const
{
    // A loaded boundary list need not end above every rate; such a rate
    // belongs to the last bucket rather than past the arrays.
    const auto it = bucketMap.lower_bound(feerate);
    if (it == bucketMap.end()) return static_cast<unsigned int>(buckets.size() - 1);
    // An equal boundary matches, so with boundaries 100 and 105 a rate of 100 falls in bucket 0
    // and 103 in bucket 1.
    return it->second;
}

unsigned int FeeBucketStats::AddUnconfirmed(unsigned int nBlockHeight, double feerate)
{
    const unsigned int bucketindex = BucketIndex(feerate);
    // With 48 rows, height 100 uses row 4, and so does height 148.
    const unsigned int blockIndex = nBlockHeight % unconfByBlock.size();
    unconfByBlock[blockIndex][bucketindex]++;
    return bucketindex;
}

// The row still holds the entries from one full ring earlier. They have now waited as many blocks
// as the ring has rows, which is where removeTx starts looking in unconfOld. This has to run
// before AddUnconfirmed is used for the new height, or fresh entries would be moved as old ones.
void FeeBucketStats::RollCurrentBlock(unsigned int nBlockHeight)
{
    std::vector<int>& row = unconfByBlock[nBlockHeight % unconfByBlock.size()];
    for (size_t j = 0; j < row.size(); ++j) {
        unconfOld[j] += row[j];
        row[j] = 0;
    }
}

// All averages shrink by the same factor, so success ratios and average fee rates stay the same
// while older blocks lose weight against new ones.
void FeeBucketStats::DecayAverages()
{
    KORVANE_CRYPTO_ASSERT(confAvg.size() == failAvg.size());
    for (size_t j = 0; j < buckets.size(); ++j) {
        for (size_t i = 0; i < confAvg.size(); ++i) {
            confAvg[i][j] *= decay;
            failAvg[i][j] *= decay;
        }
        feerateSumAvg[j] *= decay;
        txCountAvg[j] *= decay;
    }
}

void FeeBucketStats::RecordConfirmation(int blocksToConfirm, double feerate)
{
    // Zero blocks would round to zero periods, and the index i - 1 below would wrap around.
    if (blocksToConfirm < 1) return;
    // Rounds up: at scale 2, a wait of 3 blocks takes 2 periods.
    const int64_t periodsToConfirm = (int64_t{blocksToConfirm} + scale - 1) / scale;
    const unsigned int bucketindex = BucketIndex(feerate);
    // Rows are cumulative, so a confirmation counts in its own period and each longer one. One
    // slower than the last period reaches no row but still raises txCountAvg, which lowers the
    // success rate.
    for (size_t i = static_cast<size_t>(periodsToConfirm); i <= confAvg.size(); ++i) confAvg[i - 1][bucketindex]++;
    txCountAvg[bucketindex]++;
    feerateSumAvg[bucketindex] += feerate;
}

void FeeBucketStats::removeTx(unsigned int entryHeight, unsigned int nBestSeenHeight, unsigned int bucketindex,
                              bool inBlock)
{
    // The unsigned difference turns negative in the cast when the entry height lies above the best
    // seen height. Before any block has been seen the difference means nothing and is taken as 0.
    int blocksAgo = static_cast<int>(nBestSeenHeight - entryHeight);
    if (nBestSeenHeight == 0) blocksAgo = 0;
    if (blocksAgo < 0) {
        LogPrint(BCLog::ESTIMATEFEE, "Blockpolicy error, blocks ago is negative for mempool tx\n");
        return;
    }
    if (static_cast<size_t>(blocksAgo) >= unconfByBlock.size()) {
        if (unconfOld[bucketindex] > 0) {
            unconfOld[bucketindex]--;
        } else {
            LogPrint(BCLog::ESTIMATEFEE, "Blockpolicy error, mempool tx removed from >25 blocks,bucketIndex=%u already\n",
                     bucketindex);
        }
    } else {
        const unsigned int blockIndex = entryHeight % unconfByBlock.size();
        // Counters stop at zero; a negative one would inflate the success rate in
        // EstimateMedianVal.
        if (unconfByBlock[blockIndex][bucketindex] > 0) {
            unconfByBlock[blockIndex][bucketindex]--;
        } else {
            LogPrint(BCLog::ESTIMATEFEE, "Blockpolicy error, mempool tx removed from blockIndex=%u,bucketIndex=%u already\n",
                     blockIndex, bucketindex);
        }
    }
    // Rounds down, unlike RecordConfirmation: at scale 2, a transaction dropped after 5 blocks
    // missed 2 full periods and counts as a failure in rows 0 and 1.
    if (!inBlock && static_cast<unsigned int>(blocksAgo) >= scale) {
        const unsigned int periodsAgo = static_cast<unsigned int>(blocksAgo) / scale;
        for (size_t i = 0; i < periodsAgo && i < failAvg.size(); ++i) failAvg[i][bucketindex]++;
    }
}

// Walks from the highest fee rate down, merging adjacent buckets until a range has enough data to
// judge. Each passing range replaces the previous best and a new range begins below it, so the
// last one to pass is the cheapest.
double FeeBucketStats::EstimateMedianVal(unsigned int confTarget, double sufficientTxVal, double successBreakPoint,
                                         unsigned int nBlockHeight, EstimateDetail* result) const
{
    // Statistics loaded from a file may cover fewer confirmations than a
    // caller's target that fits the default horizons; never read past them.
    if (confTarget < 1 || confTarget > MaxConfirms()) {
        if (result) {
            *result = EstimateDetail{};
            result->decay = decay;
            result->scale = scale;
        }
        return -1;
    }

    double nConf = 0;
    double totalNum = 0;
    int extraNum = 0;
    double failNum = 0;
    // Rounds up to whole periods: target 5 at scale 2 reads row 2, which counts confirmations
    // within 6 blocks.
    const unsigned int periodTarget = (confTarget + scale - 1) / scale;
    const unsigned int maxbucketindex = static_cast<unsigned int>(buckets.size() - 1);

    unsigned int curNearBucket = maxbucketindex;
    unsigned int bestNearBucket = maxbucketindex;
    unsigned int curFarBucket = maxbucketindex;
    unsigned int bestFarBucket = maxbucketindex;

    bool foundAnswer = false;
    const unsigned int bins = static_cast<unsigned int>(unconfByBlock.size());
    bool newBucketRange = true;
    bool passing = true;
    BucketRangeTally passBucket;
    BucketRangeTally failBucket;

    const auto tally = [&](unsigned int near, unsigned int far, double within, double total, int extra, double fail) {
        BucketRangeTally t;
        const unsigned int low = std::min(near, far);
        const unsigned int high = std::max(near, far);
        t.start = low ? buckets[low - 1] : 0;
        t.end = buckets[high];
        t.withinTarget = within;
        t.totalConfirmed = total;
        t.inMempool = extra;
        t.leftMempool = fail;
        return t;
    };

    // A steady inflow per block decays to a total of inflow / (1 - decay), so sufficientTxVal acts
    // as an average per block. For 0.1 at decay .9952 the range needs about 20.8.
    const double requiredData = sufficientTxVal / (1 - decay);
    for (int bucket = static_cast<int>(maxbucketindex); bucket >= 0; --bucket) {
        if (newBucketRange) {
            curNearBucket = static_cast<unsigned int>(bucket);
            newBucketRange = false;
        }
        curFarBucket = static_cast<unsigned int>(bucket);
        nConf += confAvg[periodTarget - 1][bucket];
        totalNum += txCountAvg[bucket];
        failNum += failAvg[periodTarget - 1][bucket];
        // Counts those that have waited confTarget blocks or more; younger ones may still make it
        // and are left out. For target 10 at height 1000 with 48 rows, this covers entry heights
        // 990 down to 953, and unconfOld adds the older ones.
        for (unsigned int confct = confTarget; confct < MaxConfirms(); ++confct) {
            extraNum += unconfByBlock[(nBlockHeight - confct) % bins][bucket];
        }
        extraNum += unconfOld[bucket];
        // A range is judged only once it holds enough data; a failing one
        // keeps absorbing lower buckets.
        if (totalNum >= requiredData) {
            // Late confirmations, failures and overdue waiters all count against the range: 90 in
            // time out of 95 confirmed, with 3 failed and 2 waiting, gives 0.9.
            const double curPct = nConf / (totalNum + failNum + extraNum);
            if (curPct < successBreakPoint) {
                // Only the first failure since the last pass is noted, although the range goes on
                // growing.
                if (passing) {
                    failBucket = tally(curNearBucket, curFarBucket, nConf, totalNum, extraNum, failNum);
                    passing = false;
                }
                continue;
            }
            // A pass clears the noted failure, so the one finally reported was found below the
            // best passing range.
            failBucket = BucketRangeTally{};
            foundAnswer = true;
            passing = true;
            passBucket.withinTarget = nConf;
            passBucket.totalConfirmed = totalNum;
            passBucket.inMempool = extraNum;
            passBucket.leftMempool = failNum;
            nConf = 0;
            totalNum = 0;
            failNum = 0;
            extraNum = 0;
            bestNearBucket = curNearBucket;
            bestFarBucket = curFarBucket;
            newBucketRange = true;
        }
    }

    double median = -1;
    double txSum = 0;
    const unsigned int minBucket = std::min(bestNearBucket, bestFarBucket);
    const unsigned int maxBucket = std::max(bestNearBucket, bestFarBucket);
    for (unsigned int j = minBucket; j <= maxBucket; ++j) txSum += txCountAvg[j];
    if (foundAnswer && txSum != 0) {
        // Finds the bucket holding the median by using up half the count from the lowest bucket:
        // counts 10, 30, 20 give 30, then 20 after the first bucket, so the second is chosen.
        // txSum stays above zero, so the division never meets an empty bucket.
        txSum = txSum / 2;
        for (unsigned int j = minBucket; j <= maxBucket; ++j) {
            if (txCountAvg[j] < txSum) {
                txSum -= txCountAvg[j];
            } else {
                median = feerateSumAvg[j] / txCountAvg[j];
                break;
            }
        }
        passBucket.start = minBucket ? buckets[minBucket - 1] : 0;
        passBucket.end = buckets[maxBucket];
    }

    // Buckets left over at the low end, too thin to judge, are reported as the failing range
    // unless a real failure was already noted.
    if (passing && !newBucketRange) {
        failBucket = tally(curNearBucket, curFarBucket, nConf, totalNum, extraNum, failNum);
    }

    const double passSum = passBucket.totalConfirmed + passBucket.inMempool + passBucket.leftMempool;
    const float passed_within_target_perc = passSum != 0 ? float(100 * passBucket.withinTarget / passSum) : 0;
    const double failSum = failBucket.totalConfirmed + failBucket.inMempool + failBucket.leftMempool;
    const float failed_within_target_perc = failSum != 0 ? float(100 * failBucket.withinTarget / failSum) : 0;

    LogPrint(BCLog::ESTIMATEFEE,
             "FeeEst: %d > %.0f%% decay %.5f: feerate: %g from (%g - %g) %.2f%% %.1f/(%.1f %d mem %.1f out) Fail: (%g - %g) %.2f%% %.1f/(%.1f %d mem %.1f out)\n",
             confTarget, 100.0 * successBreakPoint, decay, median, passBucket.start, passBucket.end,
             passed_within_target_perc, passBucket.withinTarget, passBucket.totalConfirmed, int(passBucket.inMempool),
             passBucket.leftMempool, failBucket.start, failBucket.end, failed_within_target_perc,
             failBucket.withinTarget, failBucket.totalConfirmed, int(failBucket.inMempool), failBucket.leftMempool);

    if (result) {
        result->pass = passBucket;
        result->fail = failBucket;
        result->decay = decay;
        result->scale = scale;
    }
    return median;
}

void FeeBucketStats::Write(CAutoFile& fileout) const
{
    fees_io::WriteReal(fileout, decay);
    ser_writedata32(fileout, scale);
    fees_io::WriteRealList(fileout, feerateSumAvg);
    fees_io::WriteRealList(fileout, txCountAvg);
    fees_io::WriteRealTable(fileout, confAvg);
    fees_io::WriteRealTable(fileout, failAvg);
}

void FeeBucketStats::Read(CAutoFile& filein, int nFileVersion, size_t numBuckets)
{
    (void)nFileVersion;
    decay = fees_io::ReadReal(filein);
    // At 1 the 1 - decay divisor in EstimateMedianVal would be zero.
    if (decay <= 0 || decay >= 1) {
        throw std::runtime_error("Corrupt estimates file. Decay must be between 0 and 1 (non-inclusive)");
    }
    scale = ser_readdata32(filein);
    if (scale == 0) throw std::runtime_error("Corrupt estimates file. Scale must be non-zero");

    fees_io::ReadRealList(filein, numBuckets, feerateSumAvg,
                          "Corrupt estimates file. Mismatch in feerate average bucket count");
    fees_io::ReadRealList(filein, numBuckets, txCountAvg, "Corrupt estimates file. Mismatch in tx count bucket count");

    // The row count is checked before any row is read.
    const uint64_t rows = ReadCompactSize(filein);
    // Multiplied in 64 bits, since in 32 bits a scale of 2^31 with 2 rows would wrap to 0. The
    // long horizon's 24 * 42 just reaches the limit of 1008.
    const uint64_t maxConfirms = uint64_t{scale} * rows;
    if (maxConfirms <= 0 || maxConfirms > 1008) {
        throw std::runtime_error(
            "Corrupt estimates file.  Must maintain estimates for between 1 and 1008 (one week) confirms");
    }
    confAvg.assign(rows, {});
    for (auto& row : confAvg) {
        fees_io::ReadRealList(filein, numBuckets, row,
                              "Corrupt estimates file. Mismatch in feerate conf average bucket count");
    }

    const uint64_t failRows = ReadCompactSize(filein);
    // EstimateMedianVal uses one period index for both tables, and DecayAverages asserts that
    // their sizes match.
    if (failRows != rows) throw std::runtime_error("Corrupt estimates file. Mismatch in confirms tracked for failures");
    failAvg.assign(rows, {});
    for (auto& row : failAvg) {
        fees_io::ReadRealList(filein, numBuckets, row,
                              "Corrupt estimates file. Mismatch in one of failure average bucket counts");
    }

    // Needs the scale and confAvg just read, which set the ring size. It takes numBuckets because
    // the shared boundary list still has its old contents until ReadLocked replaces them.
    ResizeUnconfirmedCounters(numBuckets);
    LogPrint(BCLog::ESTIMATEFEE, "Reading estimates: %u buckets counting confirms up to %u blocks\n", numBuckets,
             MaxConfirms());
}
