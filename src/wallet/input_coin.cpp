#include <wallet/input_coin.h>

#include <util/check.h>

namespace wallet {

InputCoin::InputCoin(const COutPoint& outpoint_in, const CTxOut& txout_in) : outpoint(outpoint_in), txout(txout_in)
{
    if (txout.nValue.IsExplicit()) {
        // Coin selection checks both before it makes a coin of a foreign
        // output; an explicit value with a committed asset is a caller bug.
        CHECK_NONFATAL(txout.nAsset.IsExplicit());
        effective_value = txout.nValue.GetAmount();
        value = effective_value;
        asset = txout.nAsset.GetAsset();
    }
}

} // namespace wallet
