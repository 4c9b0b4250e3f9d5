#include <policy/feerate.h>

#include <tinyformat.h>

#include <cmath>
#include <cstdlib>

CAmount CFeeRate::GetFee(uint32_t size) const
{
    // The product of a 64-bit rate and a 32-bit size is taken in 128 bits so
    // an extreme rate cannot overflow before it is priced.
    const __int128 product = static_cast<__int128>(m_fee_per_k) * size;
    const double fee_d = std::ceil(static_cast<double>(product) / 1000.0);
    CAmount fee;
    if (fee_d >= 9.2233720368547758e18) {
        fee = std::numeric_limits<CAmount>::max();
    } else if (fee_d <= -9.2233720368547758e18) {
        fee = std::numeric_limits<CAmount>::min();
    } else {
        fee = static_cast<CAmount>(fee_d);
    }
    if (fee == 0 && size != 0) {
        if (m_fee_per_k > 0) fee = 1;
        if (m_fee_per_k < 0) fee = -1;
    }
    return fee;
}

std::string CFeeRate::ToString(EstimateMode mode) const
{
    // Whole part and remainder are printed from the magnitude with one sign
    // in front: printing the signed remainder gives "0.-0001500".
    const bool negative = m_fee_per_k < 0;
    const uint64_t magnitude = negative ? uint64_t(0) - static_cast<uint64_t>(m_fee_per_k) : static_cast<uint64_t>(m_fee_per_k);
    const char* sign = negative ? "-" : "";
    if (mode == EstimateMode::RFA_VB) {
        return tinyformat::format("%s%d.%03d %s/vB", sign, magnitude / 1000, magnitude % 1000, REFERENCE_FEE_ATOM);
    }
    return tinyformat::format("%s%d.%08d %s/kvB", sign, magnitude / 100000000, magnitude % 100000000, REFERENCE_FEE_UNIT);
}
