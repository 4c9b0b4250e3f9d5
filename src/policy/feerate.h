// A fee rate: an amount per 1000 virtual bytes in reference fee atoms, the
// unit in which the node values fees of every asset (100000000 atoms make
// one reference fee unit). Built from a fee paid for a size with integer
// arithmetic truncating toward zero; a size of 0 gives a rate of 0. A plain
// value: copy it freely between threads.
#ifndef KORVANE_POLICY_FEERATE_H
#define KORVANE_POLICY_FEERATE_H

#include <consensus/amount.h>

#include <compare>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

class CAsset;

inline constexpr const char* REFERENCE_FEE_UNIT = "ZOR";
inline constexpr const char* REFERENCE_FEE_ATOM = "rfa";
inline constexpr const char* REFERENCE_FEE_ATOM_NAME = "reference fee atom";

/** How a caller wants a fee rate estimated or shown. The last two only
 *  choose a text unit: per 1000 virtual bytes in whole units, or per virtual
 *  byte in atoms. */
enum class EstimateMode : int {
    UNSET = 0,
    ECONOMICAL = 1,
    CONSERVATIVE = 2,
    ZOR_KVB = 3,
    RFA_VB = 4,
};

class CFeeRate
{
    CAmount m_fee_per_k{0};

public:
    CFeeRate() = default;
    /** The stored per-1000-byte amount itself. */
    template <typename I>
        requires std::is_integral_v<I>
    explicit CFeeRate(I fee_per_k) : m_fee_per_k(static_cast<CAmount>(fee_per_k))
    {
    }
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

    /** The fee for size virtual bytes in reference atoms: rounded up, and
     *  never 0 for a non-empty size at a non-zero rate (+1 or -1 then). */
    [[nodiscard]] CAmount GetFee(uint32_t size) const;

    /** GetFee converted into atoms of the paying asset through the fee
     *  exchange-rate table (the least amount worth at least the fee,
     *  saturated; 0 for an asset without a positive rate). Unchanged when
     *  fees are not payable in any asset. Acceptance of the asset is the
     *  caller's question. */
    [[nodiscard]] CAmount GetFeeInAsset(uint32_t size, const CAsset& asset) const;

    /** "%d.%08d ZOR/kvB", or "%d.%03d rfa/vB" for EstimateMode::RFA_VB; a
     *  negative rate has one leading sign. */
    [[nodiscard]] std::string ToString(EstimateMode mode = EstimateMode::ZOR_KVB) const;

    friend bool operator==(const CFeeRate& a, const CFeeRate& b) { return a.m_fee_per_k == b.m_fee_per_k; }
    friend auto operator<=>(const CFeeRate& a, const CFeeRate& b) { return a.m_fee_per_k <=> b.m_fee_per_k; }
    /** Saturates at the amount range. */
    CFeeRate& operator+=(const CFeeRate& other)
    {
        if (__builtin_add_overflow(m_fee_per_k, other.m_fee_per_k, &m_fee_per_k)) {
            m_fee_per_k = other.m_fee_per_k > 0 ? std::numeric_limits<CAmount>::max() : std::numeric_limits<CAmount>::min();
        }
        return *this;
    }
};

#endif // KORVANE_POLICY_FEERATE_H
