/*
 * Builds the set of announceable fee rates once and maps each minimum fee onto a randomly chosen
 * neighbour in it.
 */
#include <policy/fees_filter.h>

#include <algorithm>

FeeFilterQuantizer::FeeFilterQuantizer(const CFeeRate& min_incremental_fee)
{
    const CAmount per_k = min_incremental_fee.GetFee(1000);
    const CAmount min_fee_limit = per_k > 3 ? per_k / 2 : 1;
    m_fee_set.insert(0);
    for (double bucket_boundary = static_cast<double>(min_fee_limit); bucket_boundary <= MAX_FILTER_FEERATE;
         bucket_boundary *= FEE_FILTER_SPACING) {
        m_fee_set.insert(bucket_boundary);
    }
}

CAmount FeeFilterQuantizer::Quantize(CAmount current_min_fee)
{
    auto it = m_fee_set.lower_bound(static_cast<double>(current_min_fee));
    // With steps 550 and 605, an input of 600 finds 605 and returns 550 two times in three.
    if ((it != m_fee_set.begin() && m_insecure_rand.randbits(32) % 3 != 0) || it == m_fee_set.end()) --it;
    return static_cast<CAmount>(*it);
}
