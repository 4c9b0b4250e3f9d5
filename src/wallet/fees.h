// The fee rates of a wallet spend: the rate it pays (from the coin control,
// the wallet's settings or the node's estimate, with its reason), the
// required floor, and the rate below which change is not worth creating.
// Rates are policy-asset amounts per 1000 virtual bytes; the node is reached
// only through the wallet's chain interface, which must be present.
#ifndef KORVANE_WALLET_FEES_H
#define KORVANE_WALLET_FEES_H

#include <consensus/amount.h>
#include <policy/feerate.h>

#include <cstdint>

struct SmartFeeDetail;

namespace wallet {

class CCoinControl;
class CWallet;

/** The higher of the node's relay minimum and the wallet's -mintxfee. */
CFeeRate GetRequiredFeeRate(const CWallet& wallet);
/** GetRequiredFeeRate applied to size, in the policy asset (never converted). */
CAmount GetRequiredFee(const CWallet& wallet, unsigned int size);
/** The rate a spend pays; sets details->reason when it decides the rate
 *  (explicit 6, fallback 7, mempool floor 5, required floor 8). */
CFeeRate GetMinimumFeeRate(const CWallet& wallet, const CCoinControl& coin_control, SmartFeeDetail* details);
/** GetMinimumFeeRate applied to size in the coin control's fee asset (the
 *  policy asset when it names none). */
CAmount GetMinimumFee(const CWallet& wallet, unsigned int size, const CCoinControl& coin_control, SmartFeeDetail* details);
/** The longest-horizon estimate capped by -discardfee, at least the dust
 *  relay rate. */
CFeeRate GetDiscardRate(const CWallet& wallet);

} // namespace wallet

#endif // KORVANE_WALLET_FEES_H
