// A candidate input of coin selection: an outpoint, a copy of its output and
// what selection knows of it (unblinded value, asset and blinders, the fees
// to spend it, its estimated input size). Made here from a bare outpoint and
// output; only an explicit value gives the coin its amount and asset.
#ifndef KORVANE_WALLET_INPUT_COIN_H
#define KORVANE_WALLET_INPUT_COIN_H

#include <consensus/amount.h>
#include <primitives/asset.h>
#include <primitives/transaction.h>
#include <uint256.h>

#include <cstdint>

namespace wallet {

class InputCoin
{
public:
    COutPoint outpoint;
    CTxOut txout;
    /** What the coin contributes to selection: the explicit amount, else 0. */
    CAmount effective_value{0};
    /** Fee to spend it at the current rate; 0 until selection sets it. */
    CAmount m_fee{0};
    /** Fee to spend it at the long-term rate; 0 until selection sets it. */
    CAmount m_long_term_fee{0};
    /** The unblinded amount (0 when the output is not explicit). */
    CAmount value{0};
    /** The unblinded asset; zero when unknown. */
    CAsset asset;
    uint256 bf_value;
    uint256 bf_asset;
    /** Estimated size of the coin as a signed input; -1 when unknown. */
    int m_input_bytes{-1};

    /** From an outpoint and its output. An explicit value must come with
     *  an explicit asset (checked). */
    InputCoin(const COutPoint& outpoint_in, const CTxOut& txout_in);
};

} // namespace wallet

#endif // KORVANE_WALLET_INPUT_COIN_H
