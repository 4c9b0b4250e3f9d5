// Acceptance of transactions into the pool: the entry points for one
// transaction (peers, wallets, RPC, the pool file, blocks coming back after a
// reorganisation) and for a package test, the pre-checks that need no
// signature, the replacement rules, the two script steps and the insertion
// with its trim; plus the pool's size upkeep and the relative-lock test for
// the block after the tip.
//
// Every refusal is a REJECTED result carrying kind, reason and debug text;
// nothing here throws for a policy or consensus failure. Callers hold
// g_chain_lock; the pool's lock is taken inside, after it. A refused
// transaction leaves the pool untouched and the coins it pulled into the
// chain state's coins cache are dropped again.
#ifndef KORVANE_VALIDATION_MEMPOOL_ACCEPT_H
#define KORVANE_VALIDATION_MEMPOOL_ACCEPT_H

#include <consensus/amount.h>
#include <consensus/tx_verify.h>
#include <consensus/validation.h>
#include <policy/packages.h>
#include <primitives/transaction.h>
#include <txmempool.h>
#include <uint256.h>
#include <validation_checks.h>

#include <cstdint>
#include <list>
#include <map>
#include <optional>

class CBlockIndex;
class CChainState;
class CCoinsView;
class CCoinsViewCache;

/** A candidate this small (virtual bytes) may exceed its parent's
 *  descendant limit by one. */
static constexpr int64_t EXTRA_DESCENDANT_TX_SIZE_LIMIT = 10000;
/** The lock-time flags of relay: relative locks enforced, times against
 *  the median time past. */
static constexpr int STANDARD_LOCKTIME_VERIFY_FLAGS = LOCKTIME_VERIFY_SEQUENCE | LOCKTIME_MEDIAN_TIME_PAST;

struct MempoolAcceptResult {
    enum class ResultType {
        ACCEPTED = 0,
        REJECTED = 1,
        /** The identical transaction (same witness id) is in the pool. */
        MEMPOOL_ENTRY = 2,
        /** The same txid with another witness is in the pool. */
        OTHER_WITNESS_IN_MEMPOOL = 3,
    };
    ResultType m_result_type;
    TxValidationState m_state;
    /** Removed from the pool by this acceptance (ACCEPTED only). */
    std::list<SharedTransaction> m_replaced_transactions;
    std::optional<int64_t> m_vsize;
    /** In units of the fee asset. */
    std::optional<CAmount> m_base_fees;
    std::optional<uint256> m_other_wtxid;

    static MempoolAcceptResult Failure(TxValidationState state)
    {
        return MempoolAcceptResult(ResultType::REJECTED, std::move(state), {}, std::nullopt, std::nullopt, std::nullopt);
    }
    static MempoolAcceptResult Success(std::list<SharedTransaction> replaced, int64_t vsize, CAmount fees)
    {
        return MempoolAcceptResult(ResultType::ACCEPTED, {}, std::move(replaced), vsize, fees, std::nullopt);
    }
    static MempoolAcceptResult MempoolTx(int64_t vsize, CAmount fees)
    {
        return MempoolAcceptResult(ResultType::MEMPOOL_ENTRY, {}, {}, vsize, fees, std::nullopt);
    }
    static MempoolAcceptResult MempoolTxDifferentWitness(const uint256& other_wtxid)
    {
        return MempoolAcceptResult(ResultType::OTHER_WITNESS_IN_MEMPOOL, {}, {}, std::nullopt, std::nullopt, other_wtxid);
    }

private:
    MempoolAcceptResult(ResultType type, TxValidationState state, std::list<SharedTransaction> replaced,
                        std::optional<int64_t> vsize, std::optional<CAmount> fees, std::optional<uint256> other)
        : m_result_type(type), m_state(std::move(state)), m_replaced_transactions(std::move(replaced)), m_vsize(vsize),
          m_base_fees(fees), m_other_wtxid(other) {}
};

struct PackageAcceptResult {
    PackageValidationState m_state;
    /** By witness txid; one record per transaction that got a verdict. */
    std::map<uint256, MempoolAcceptResult> m_tx_results;
};

/** One transaction into the active chain state's pool (it must have one).
 *  bypass_limits skips the fee floors and the trim (blocks coming back);
 *  test_accept runs every check and inserts nothing. */
[[nodiscard]] MempoolAcceptResult AcceptToMemoryPool(CChainState& active_chainstate, const SharedTransaction& tx,
                                                     int64_t accept_time, bool bypass_limits, bool test_accept);

/** Tests an ordered package (parents first) together; nothing is inserted
 *  and the coins cache is left as it was. Packages never replace. */
[[nodiscard]] PackageAcceptResult ProcessPackage(CChainState& active_chainstate, CTxMemPool& pool, const Package& package,
                                                 bool test_accept);

/** Drops entries older than age seconds, trims the pool to limit bytes and
 *  uncaches the chain coins only the evicted transactions had pulled in. */
void LimitMempoolSize(CTxMemPool& pool, CCoinsViewCache& coins_cache, size_t limit, int64_t age);

/** Whether tx's relative locks let it into the block after tip. Coins of
 *  pool transactions count as confirmed in that block. With use_existing
 *  the lock points given are evaluated; otherwise they are computed and,
 *  when lp is given, stored there with their highest input block. */
[[nodiscard]] bool CheckSequenceLocks(CBlockIndex* tip, const CCoinsView& view, const CTransaction& tx, int flags,
                                      EntryLockPoints* lp = nullptr, bool use_existing = false);

#endif // KORVANE_VALIDATION_MEMPOOL_ACCEPT_H
