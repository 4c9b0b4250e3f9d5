// The fee estimator: which fee rates get transactions confirmed how fast.
//
// CBlockPolicyEstimator watches the transactions the pool accepts while the
// node is in step with the tip, notes each one's entry height and fee-rate
// bucket, and when a block confirms one records how many blocks it waited;
// transactions that leave the pool unconfirmed count as failures. Three
// FeeBucketStats keep the counts for a short, a medium and a long horizon;
// the queries combine them. Fee rates are the pool's fee value (in the
// policy asset, whatever asset paid) per 1000 virtual bytes, as reals.
//
// The learned statistics persist in fee_estimates.dat: read once by the
// constructor (all or nothing; a missing or bad file leaves the estimator
// empty), written by Flush at shutdown through a temporary file that
// replaces the old one only once it is complete and durable.
//
// Locks: one non-recursive mutex guards everything; every public method
// takes it. The pool calls in while holding its own lock (order: chain
// state, pool, estimator). A FeeRate of 0 means "no estimate".
#ifndef KORVANE_POLICY_FEES_H
#define KORVANE_POLICY_FEES_H

#include <fs.h>
#include <policy/feerate.h>
#include <policy/fees_stats.h>
#include <txmempool.h>
#include <uint256.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CAutoFile;

/** The three statistics horizons. */
enum class EstimateHorizon {
    Short = 0,
    Medium = 1,
    Long = 2,
};

/** "short", "medium", "long". */
std::string StringForEstimateHorizon(EstimateHorizon horizon);

/** Which estimate decided a smart estimate. */
enum class SmartFeeReason : int32_t {
    None = 0,
    HalfTarget = 1,
    FullTarget = 2,
    DoubleTarget = 3,
    Conservative = 4,
};

struct SmartFeeDetail {
    EstimateDetail est;
    int32_t reason = 0;
    int32_t desiredTarget = -1;
    int32_t returnedTarget = -1;
};

/** The file's name in the network data directory. */
inline constexpr const char* FEE_ESTIMATES_FILENAME = "fee_estimates.dat";

/** g_args' network data directory / FEE_ESTIMATES_FILENAME. */
fs::path FeeEstimatesFilePath();

class CBlockPolicyEstimator : public MempoolFeeEstimatorLink
{
public:
    static constexpr unsigned int SHORT_BLOCK_PERIODS = 12;
    static constexpr unsigned int SHORT_SCALE = 1;
    static constexpr unsigned int MED_BLOCK_PERIODS = 24;
    static constexpr unsigned int MED_SCALE = 2;
    static constexpr unsigned int LONG_BLOCK_PERIODS = 42;
    static constexpr unsigned int LONG_SCALE = 24;
    /** A loaded history counts while it ended at most this many blocks ago. */
    static constexpr unsigned int OLDEST_ESTIMATE_HISTORY = 6 * 1008;

    static constexpr double SHORT_DECAY = .962;
    static constexpr double MED_DECAY = .9952;
    static constexpr double LONG_DECAY = .99931;

    static constexpr double HALF_SUCCESS_PCT = .6;
    static constexpr double SUCCESS_PCT = .85;
    static constexpr double DOUBLE_SUCCESS_PCT = .95;

    static constexpr double SUFFICIENT_FEETXS = 0.1;
    static constexpr double SUFFICIENT_TXS_SHORT = 0.5;

    static constexpr double MIN_BUCKET_FEERATE = 100;
    static constexpr double MAX_BUCKET_FEERATE = 1e6;
    static constexpr double INF_FEERATE = 1e99;
    static constexpr double FEE_SPACING = 1.05;

    /** Versions written to and accepted from the file. */
    static constexpr int32_t FILE_REQUIRED_VERSION = 180107;
    static constexpr int32_t FILE_WRITER_VERSION = 250207;
    static constexpr int32_t FILE_OLDEST_READABLE_REQUIRED = 149900;

    /** Default buckets, then the load of estimation_filepath. */
    explicit CBlockPolicyEstimator(const fs::path& estimation_filepath);
    ~CBlockPolicyEstimator() override;
    CBlockPolicyEstimator(const CBlockPolicyEstimator&) = delete;
    CBlockPolicyEstimator& operator=(const CBlockPolicyEstimator&) = delete;

    /** A new pool entry; valid_fee_estimate says whether it may count. */
    void processTransaction(const CTxMemPoolEntry& entry, bool valid_fee_estimate) override;
    /** The entry left the pool unconfirmed; false when it was not tracked. */
    bool untrackTransaction(const uint256& txid) override;
    /** A block at nBlockHeight confirmed these pool entries. */
    void processBlock(unsigned int nBlockHeight, std::vector<const CTxMemPoolEntry*>& entries) override;

    /** Untrack every tracked transaction (old enough ones count as failures). */
    void FlushUnconfirmed();

    /** The highest target of a horizon (12, 48, 1008 by default). */
    unsigned int MaxTrackedTarget(EstimateHorizon horizon) const;
    /** The highest target a smart estimate may answer for. */
    unsigned int MaxUsableTarget() const;

    /** Estimate of one horizon at one threshold; 0 when none. */
    CFeeRate EstimateRaw(int confTarget, double successThreshold, EstimateHorizon horizon,
                         EstimateDetail* result = nullptr) const;
    /** EstimateRaw(confTarget, 0.95, Medium); 0 below target 2. */
    CFeeRate EstimatePlain(int confTarget) const;
    /** The best of the horizons' estimates for confTarget; 0 when none. */
    CFeeRate EstimateSmart(int confTarget, SmartFeeDetail* feeCalc, bool conservative) const;

    /** Write the statistics; false (logged) on a stream error. */
    bool Write(CAutoFile& fileout) const;
    /** Replace the statistics by a file's; false (logged, nothing changed)
     *  on a corrupt or newer file, true without loading for an old one. */
    bool Read(CAutoFile& filein);
    /** At shutdown: untrack everything and save to the estimates file. */
    void Flush();

private:
    struct TrackedTxInfo {
        unsigned int entryHeight;
        unsigned int bucketIndex;
    };

    const fs::path m_estimation_filepath;
    mutable std::mutex m_cs_fee_estimator;

    unsigned int nBestSeenHeight{0};
    unsigned int firstRecordedHeight{0};
    unsigned int historicalFirst{0};
    unsigned int historicalBest{0};

    std::map<uint256, TrackedTxInfo> trackedTxs;

    std::vector<double> buckets;
    std::map<double, unsigned int> bucketMap;

    std::unique_ptr<FeeBucketStats> feeStats;  // medium
    std::unique_ptr<FeeBucketStats> shortStats;
    std::unique_ptr<FeeBucketStats> longStats;

    unsigned int trackedTxCount{0};
    unsigned int untrackedTxCount{0};

    /** The tracking and block steps on plain values (lock held). */
    void TrackLocked(const uint256& txid, unsigned int entryHeight, double feerate, bool valid);
    bool processBlockTx(unsigned int nBlockHeight, const uint256& txid, unsigned int entryHeight, double feerate);
    bool untrackLocked(const uint256& txid, bool inBlock);

    double EstimateCombined(unsigned int confTarget, double successThreshold, bool checkShorterHorizon,
                               EstimateDetail* result) const;
    double EstimateConservative(unsigned int doubleTarget, EstimateDetail* result) const;
    unsigned int RecentSpan() const;
    unsigned int HistoricalSpan() const;
    unsigned int MaxUsableTargetLocked() const;

    bool ReadLocked(CAutoFile& filein);
    bool WriteLocked(CAutoFile& fileout) const;

};

#endif // KORVANE_POLICY_FEES_H
