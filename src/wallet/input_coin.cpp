#include <wallet/input_coin.h>

#include <util/check.h>

#include <algorithm>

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

InputCoin::InputCoin(const COutPoint& outpoint_in, const CTxOut& txout_in, CAmount value, const CAsset& asset,
                     const uint256& value_blinder, const uint256& asset_blinder)
    : m_outpoint(outpoint_in), m_txout(txout_in), m_effective_value(std::max<CAmount>(0, value)), m_value(value), m_asset(asset),
      m_value_blinding_factor(value_blinder), m_asset_blinding_factor(asset_blinder)
{
}

} // namespace wallet
