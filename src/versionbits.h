// Version-bits deployments: block producers signal a soft fork with one bit
// of the block version; a deployment moves DEFINED → STARTED → LOCKED_IN →
// ACTIVE, or STARTED → FAILED, only at the end of a signalling period. A
// deployment whose start is ALWAYS_ACTIVE is active from the genesis block
// on, one whose start is NEVER_ACTIVE has failed from it.
//
// Time is the median time past of an entry, or its height when the chain
// runs in the confidential (Quillon) mode.
//
// Callers hold the chain-state lock. VersionBitsCache guards its caches with
// its own mutex, always taken after the chain-state lock. The checkers are
// stateless. A period of 0 is refused when the chain is built; should one
// reach the checker, its deployment reads as FAILED and its statistics as
// empty instead of dividing by zero.
#ifndef KORVANE_VERSIONBITS_H
#define KORVANE_VERSIONBITS_H

#include <consensus/params.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

class CBlockIndex;

/** The version of a block that signals nothing: top three bits 001. */
static constexpr int32_t VERSIONBITS_TOP_BITS = 0x20000000;
/** The bits a signalling version must carry exactly as VERSIONBITS_TOP_BITS. */
static constexpr uint32_t VERSIONBITS_TOP_MASK = 0xE0000000;

enum class ThresholdState {
    DEFINED,
    STARTED,
    LOCKED_IN,
    ACTIVE,
    FAILED,
};

/** "defined", "started", "locked_in", "active" or "failed". */
const char* ThresholdStateName(ThresholdState state);

/** States of the last blocks of periods (and of null, the parent of the
 *  genesis block). Valid while the block tree keeps the entries. */
using ThresholdConditionCache = std::map<const CBlockIndex*, ThresholdState>;

/** Signalling in the period that holds an entry. */
struct BIP9Stats {
    int period{0};
    int threshold{0};
    /** Blocks of the period up to and including the entry. */
    int elapsed{0};
    /** Of those, the blocks that signal. */
    int count{0};
    /** The period can still reach the threshold. */
    bool possible{false};
};

/** The state machine over one condition. Implementations say what a block
 *  signals and when; the state walk is shared. */
class AbstractThresholdConditionChecker
{
protected:
    virtual bool Condition(const CBlockIndex* pindex, const Consensus::Params& params) const = 0;
    virtual int64_t BeginTime(const Consensus::Params& params) const = 0;
    virtual int64_t EndTime(const Consensus::Params& params) const = 0;
    virtual int MinActivationHeight(const Consensus::Params& params) const = 0;
    virtual int64_t Period(const Consensus::Params& params) const = 0;
    virtual int64_t Threshold(const Consensus::Params& params) const = 0;

public:
    virtual ~AbstractThresholdConditionChecker() = default;

    /** State of the block after pindexPrev (null: the genesis block).
     *  Fills cache with the states of the period ends it computes. */
    ThresholdState GetStateFor(const CBlockIndex* pindexPrev, const Consensus::Params& params,
                               ThresholdConditionCache& cache) const;
    /** Height of the first block of the period in which the current state
     *  began; 0 for DEFINED and for deployments fixed from the genesis. */
    int GetStateSinceHeightFor(const CBlockIndex* pindexPrev, const Consensus::Params& params,
                               ThresholdConditionCache& cache) const;
    /** Signalling of the period holding pindex, up to it; signals (when
     *  given) receives one flag per block of the period so far, first block
     *  first. */
    BIP9Stats GetStateStatisticsFor(const CBlockIndex* pindex, const Consensus::Params& params,
                                    std::vector<bool>* signals = nullptr) const;
};

/** The checker of one deployment of Consensus::Params::deployments. */
class VersionBitsConditionChecker : public AbstractThresholdConditionChecker
{
    const Consensus::DeploymentPos id;

protected:
    bool Condition(const CBlockIndex* pindex, const Consensus::Params& params) const override;
    int64_t BeginTime(const Consensus::Params& params) const override { return params.deployments[id].start_time; }
    int64_t EndTime(const Consensus::Params& params) const override { return params.deployments[id].timeout; }
    int MinActivationHeight(const Consensus::Params& params) const override
    {
        return params.deployments[id].min_activation_height;
    }
    int64_t Period(const Consensus::Params& params) const override;
    int64_t Threshold(const Consensus::Params& params) const override;

public:
    explicit VersionBitsConditionChecker(Consensus::DeploymentPos id_in) : id(id_in) {}
    /** The version bit of the deployment: 1 << (bit mod 32). */
    uint32_t Mask(const Consensus::Params& params) const;
};

/** The deployment states of the block tree, cached per period end. */
class VersionBitsCache
{
    std::mutex m_mutex;
    ThresholdConditionCache m_caches[Consensus::MAX_VERSION_BITS_DEPLOYMENTS];

public:
    /** State of deployment pos for the block after pindexPrev. */
    ThresholdState State(const CBlockIndex* pindexPrev, const Consensus::Params& params, Consensus::DeploymentPos pos);
    /** First height of the period in which that state began. */
    int StateSinceHeight(const CBlockIndex* pindexPrev, const Consensus::Params& params, Consensus::DeploymentPos pos);
    /** Signalling statistics; uses no cache and takes no lock. */
    static BIP9Stats Statistics(const CBlockIndex* pindex, const Consensus::Params& params, Consensus::DeploymentPos pos,
                                std::vector<bool>* signals = nullptr);
    /** 1 << (bit mod 32) of deployment pos. */
    static uint32_t Mask(const Consensus::Params& params, Consensus::DeploymentPos pos);
    /** The version of the block after pindexPrev: the top bits and the bit
     *  of every STARTED or LOCKED_IN deployment, without the dynamic-
     *  federation bit (when it is one of bits 1 … 28) while -con_dyna_deploy_signal is off. */
    int32_t ComputeBlockVersion(const CBlockIndex* pindexPrev, const Consensus::Params& params);
    /** Forgets every cached state (when the block index is unloaded). */
    void Clear();
};

#endif // KORVANE_VERSIONBITS_H
