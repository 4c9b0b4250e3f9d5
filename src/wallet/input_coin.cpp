#include <wallet/input_coin.h>

#include <util/check.h>

namespace wallet {

InputCoin::InputCoin(const COutPoint& outpoint_in, const CTxOut& txout_in) : m_outpoint(outpoint_in), m_txout(txout_in)
{
    if (m_txout.nValue.IsExplicit()) {
        // Coin selection checks both before it makes a coin of a foreign
        // output; an explicit value with a committed asset is a caller bug.
        CHECK_NONFATAL(m_txout.nAsset.IsExplicit());
        m_effective_value = m_txout.nValue.GetAmount();
        m_value = m_effective_value;
        m_asset = m_txout.nAsset.GetAsset();
    }
}

} // namespace wallet
