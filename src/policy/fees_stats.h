// Per-horizon statistics of the fee estimator.
//
// For one time horizon a FeeBucketStats keeps, per fee-rate bucket,
// exponentially decaying counts of how many blocks confirmed transactions
// needed, how many left the pool unconfirmed, and how many still wait. From
// them it answers which is the lowest fee-rate range whose transactions were
// confirmed within a target often enough. Fee rates are reals: fee value per
// 1000 virtual bytes.
//
// The bucket boundaries and the boundary map belong to the estimator and are
// shared by reference. No lock of its own: every call runs under the
// estimator's mutex.
#ifndef KORVANE_POLICY_FEES_STATS_H
#define KORVANE_POLICY_FEES_STATS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class CAutoFile;

/** One range of adjacent buckets as an estimate found it. */
struct BucketRangeTally {
    double start = -1;
    double end = -1;
    double withinTarget = 0;
    double totalConfirmed = 0;
    double inMempool = 0;
    double leftMempool = 0;
};

/** The outcome of one estimate: the passing and the failing range, and the
 *  decay and scale of the statistics that answered. */
struct EstimateDetail {
    BucketRangeTally pass;
    BucketRangeTally fail;
    double decay = 0;
    unsigned int scale = 0;
};

class FeeBucketStats
{
    const std::vector<double>& buckets;
    const std::map<double, unsigned int>& bucketMap;

    /** Decayed count of confirmed transactions per bucket. */
    std::vector<double> txCountAvg;
    /** confAvg[p][b]: decayed count of bucket-b transactions confirmed within
     *  (p+1) * scale blocks. */
    std::vector<std::vector<double>> confAvg;
    /** failAvg[p][b]: decayed count of bucket-b transactions that left the
     *  pool unconfirmed after at least (p+1) * scale blocks. */
    std::vector<std::vector<double>> failAvg;
    /** Decayed sum of the fee rates of the confirmed transactions per bucket. */
    std::vector<double> feerateSumAvg;
    double decay;
    unsigned int scale;
    /** Ring of MaxConfirms() rows: tracked transactions by entry height. */
    std::vector<std::vector<int>> unconfByBlock;
    /** Tracked transactions still waiting after their ring row was reused. */
    std::vector<int> unconfOld;

public:
    /** periods rows of zeros; scale must not be 0 (internal invariant). */
    FeeBucketStats(const std::vector<double>& defaultBuckets, const std::map<double, unsigned int>& defaultBucketMap,
                   unsigned int maxPeriods, double decay, unsigned int scale);

    /** The ring gets MaxConfirms() rows of n counts, unconfOld n counts. */
    void ResizeUnconfirmedCounters(size_t newbuckets);

    /** Bucket of a fee rate: the first boundary at least as high; a rate
     *  above every boundary goes in the last bucket. */
    unsigned int BucketIndex(double feerate) const;

    /** Count a newly tracked transaction; returns its bucket. */
    unsigned int AddUnconfirmed(unsigned int nBlockHeight, double feerate);
    /** Start a new block height: its ring row is emptied into unconfOld. */
    void RollCurrentBlock(unsigned int nBlockHeight);
    /** Multiply every average by decay (once per block). */
    void DecayAverages();
    /** A tracked transaction was confirmed after blocksToConfirm blocks. */
    void RecordConfirmation(int blocksToConfirm, double feerate);
    /** A tracked transaction leaves the unconfirmed counts: confirmed
     *  (inBlock) or dropped, the latter counting as a failure when it waited
     *  at least one period. */
    void removeTx(unsigned int entryHeight, unsigned int nBestSeenHeight, unsigned int bucketIndex, bool inBlock);

    /** The lowest-fee range confirmed within confTarget at least
     *  successBreakPoint of the time: the average fee rate of the bucket
     *  holding its median transaction, or -1. A target outside
     *  1..MaxConfirms() answers -1. result, when given, receives the detail. */
    double EstimateMedianVal(unsigned int confTarget, double sufficientTxVal, double successBreakPoint,
                             unsigned int nBlockHeight, EstimateDetail* result = nullptr) const;

    /** The highest target answered: scale * periods. */
    unsigned int MaxConfirms() const { return scale * static_cast<unsigned int>(confAvg.size()); }

    /** This object's block of the estimates file. Stream errors throw. */
    void Write(CAutoFile& fileout) const;
    /** Read a block written for numBuckets buckets. A corrupt block throws
     *  std::runtime_error naming the fault (a stream error its own); the
     *  object is then unusable and is discarded by the caller. */
    void Read(CAutoFile& filein, int nFileVersion, size_t numBuckets);
};

#endif // KORVANE_POLICY_FEES_STATS_H
