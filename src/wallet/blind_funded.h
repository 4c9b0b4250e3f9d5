// Blinding a transaction the wallet funded but did not sign. Funding leaves
// every output explicit: the change it planned to blind only carries its
// blinding key in the nonce, so that a caller may still edit the
// transaction. Such a transaction spending a confidential coin does not
// balance until it is blinded: sign it only after BlindFundedTransaction.
// Every input must be a coin of the wallet it can open; the blinding factors
// stay inside (the caller commits no plan, the wallet re-opens its change
// from the range proofs). Takes the wallet lock.
#ifndef KORVANE_WALLET_BLIND_FUNDED_H
#define KORVANE_WALLET_BLIND_FUNDED_H

#include <primitives/transaction.h>
#include <util/translation.h>

namespace wallet {

class CWallet;

/** Blinds every explicit output of tx whose nonce holds a valid key, over
 *  the wallet's openings of the inputs. With no confidential input and a
 *  single output to blind (nothing to balance it), that output is made
 *  explicit when ignore_blind_fail is set, else the call fails. Nothing to
 *  blind and no confidential input: tx is left as it is. False with error
 *  (tx unchanged) when an input is not an open coin of the wallet or the
 *  transaction cannot be blinded. */
bool BlindFundedTransaction(const CWallet& wallet, CMutableTransaction& tx, bool ignore_blind_fail, bilingual_str& error);

} // namespace wallet

#endif // KORVANE_WALLET_BLIND_FUNDED_H
