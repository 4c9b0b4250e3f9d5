// Coarsens the minimum fee rate a node announces to its peers.
//
// The announced value is mapped onto a fixed, geometric set (steps of 10%
// from half the incremental relay rate up to 10 000 000), and two times in
// three onto the next value below, so that the exact pool minimum does not
// leak to peers. Not thread-safe: one user thread.
#ifndef KORVANE_POLICY_FEES_FILTER_H
#define KORVANE_POLICY_FEES_FILTER_H

#include <consensus/amount.h>
#include <policy/feerate.h>
#include <random.h>

#include <set>

class FeeFilterQuantizer
{
    static constexpr double MAX_FILTER_FEERATE = 1e7;
    static constexpr double FEE_FILTER_SPACING = 1.1;

    std::set<double> m_fee_set;
    FastRandomContext m_insecure_rand;

public:
    explicit FeeFilterQuantizer(const CFeeRate& min_incremental_fee);
    /** An element of the set at or just below current_min_fee, truncated. */
    CAmount Quantize(CAmount current_min_fee);
};

#endif // KORVANE_POLICY_FEES_FILTER_H
