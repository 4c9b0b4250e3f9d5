// A fee rate: an amount per 1000 virtual bytes, made from a fee paid for a
// size. Integer arithmetic, truncating; a size of 0 gives a rate of 0.
#ifndef KORVANE_POLICY_FEERATE_H
#define KORVANE_POLICY_FEERATE_H

#include <consensus/amount.h>

#include <cstdint>
#include <limits>

class CFeeRate
{
    CAmount m_fee_per_k{0};

public:
    CFeeRate() = default;
    /** fee * 1000 / size, or 0 for size 0; a product beyond the amount range
     *  is clamped to it. */
    CFeeRate(CAmount fee, uint32_t size)
    {
        if (size == 0) return;
        const __int128 rate = static_cast<__int128>(fee) * 1000 / size;
        if (rate > std::numeric_limits<CAmount>::max()) {
            m_fee_per_k = std::numeric_limits<CAmount>::max();
        } else if (rate < std::numeric_limits<CAmount>::min()) {
            m_fee_per_k = std::numeric_limits<CAmount>::min();
        } else {
            m_fee_per_k = static_cast<CAmount>(rate);
        }
    }
    CAmount GetFeePerK() const { return m_fee_per_k; }
    friend bool operator==(const CFeeRate& a, const CFeeRate& b) { return a.m_fee_per_k == b.m_fee_per_k; }
};

#endif // KORVANE_POLICY_FEERATE_H
