// A candidate input of coin selection: an outpoint, a copy of its output and
// what selection knows of it (unblinded value, asset and blinders, the fees
// to spend it, its estimated input size). Made from a bare outpoint and
// output (only an explicit value gives the coin its amount and asset), or
// from a wallet transaction's output with the wallet's unblinded data.
// Records order and compare by outpoint alone, so a set holds one per
// outpoint.
#ifndef KORVANE_WALLET_INPUT_COIN_H
#define KORVANE_WALLET_INPUT_COIN_H

#include <consensus/amount.h>
#include <primitives/asset.h>
#include <primitives/transaction.h>
#include <uint256.h>

#include <cstdint>

namespace wallet {

class CWallet;
class CWalletTx;

class InputCoin
{
public:
    COutPoint m_outpoint;
    CTxOut m_txout;
    /** What the coin contributes to selection after its spending fee;
     *  set by OutputGroup::Insert. */
    CAmount m_effective_value{0};
    /** Fee to spend it at the effective rate, in the fee asset; 0 until set. */
    CAmount m_fee{0};
    /** Fee to spend it at the long-term rate; 0 until set. */
    CAmount m_long_term_fee{0};
    /** The unblinded amount; -1 when the wallet cannot unblind it (0 for a
     *  committed output made from a bare output). */
    CAmount m_value{0};
    /** The unblinded asset; zero when unknown. */
    CAsset m_asset;
    uint256 m_value_blinding_factor;
    uint256 m_asset_blinding_factor;
    /** Estimated virtual size of the coin as a signed input; -1 when unknown
     *  (both fees then count 0). */
    int m_input_bytes{-1};

    /** From an outpoint and its output. An explicit value must come with
     *  an explicit asset (checked). */
    InputCoin(const COutPoint& outpoint_in, const CTxOut& txout_in);

    /** Output index of wtx with the wallet's unblinded amount, asset and
     *  blinders. Throws std::invalid_argument "tx should not be null" and
     *  std::out_of_range "The output index is out of range". */
    InputCoin(const CWallet& wallet, const CWalletTx* wtx, unsigned int index);

    /** A wallet output whose data was opened already: the same record the
     *  constructor above makes of it. */
    InputCoin(const COutPoint& outpoint_in, const CTxOut& txout_in, CAmount value, const CAsset& asset, const uint256& value_blinder,
              const uint256& asset_blinder);

    friend bool operator<(const InputCoin& a, const InputCoin& b) { return a.m_outpoint < b.m_outpoint; }
    friend bool operator==(const InputCoin& a, const InputCoin& b) { return a.m_outpoint == b.m_outpoint; }
};

} // namespace wallet

#endif // KORVANE_WALLET_INPUT_COIN_H
