// Fee bumping: replacing an unconfirmed, replaceable wallet transaction by
// one that spends all of its inputs (and more confirmed explicit coins when
// needed), pays its payments unchanged and pays a higher fee. The
// replacement is always explicit, so a transaction with any confidential
// output cannot be bumped. A bump is three calls, in order: CreateFeeBump
// (unsigned replacement, old and new fee), SignFeeBump, CommitFeeBump (stores,
// links and relays). Nothing in the wallet changes before the commit, apart
// from a change address drawn from the key pool; the commit repeats the
// checks. Every operation takes the wallet lock; failures append messages to
// the error list, in order.
#ifndef KORVANE_WALLET_FEEBUMPER_H
#define KORVANE_WALLET_FEEBUMPER_H

#include <consensus/amount.h>
#include <policy/feerate.h>
#include <primitives/transaction.h>
#include <uint256.h>
#include <util/translation.h>

#include <vector>

namespace wallet {

class CCoinControl;
class CWallet;
class CWalletTx;

/** The wallet commands map every value but OK to a JSON-RPC error:
 *  -5, -32600, -8, -4, -1 in this order. */
enum class FeeBumpResult {
    OK,
    INVALID_ADDRESS_OR_KEY,
    INVALID_REQUEST,
    INVALID_PARAMETER,
    WALLET_ERROR,
    MISC_ERROR,
};

/** The checks that make a wallet transaction replaceable by the wallet
 *  (caller holds the wallet lock); with require_explicit, a transaction
 *  with any confidential output is refused too. */
FeeBumpResult CheckBumpPreconditions(const CWallet& wallet, const CWalletTx& wtx, std::vector<bilingual_str>& errors,
                                     bool require_explicit);

/** In the wallet and passing the checks with confidential outputs refused. */
bool CanBumpFee(const CWallet& wallet, const uint256& txid);
/** As CanBumpFee, but a confidential transaction may pass. */
bool CanReplaceTransaction(const CWallet& wallet, const uint256& txid);
/** The first refusal of CanBumpFee's checks; empty when none (or unknown). */
bilingual_str GetBumpFeeRefusal(const CWallet& wallet, const uint256& txid);

/** The old rate plus one base unit per 1000 virtual bytes plus the higher of
 *  the node's incremental relay fee and 5000, at least the wallet's rate for
 *  coin_control. old_fee is a policy-asset value. */
CFeeRate EstimateBumpFeeRate(const CWallet& wallet, const CWalletTx& wtx, CAmount old_fee, const CCoinControl& coin_control);

/** Builds the unsigned replacement of txid. old_fee is written once known
 *  (in the old transaction's fee asset); new_fee and mtx only on OK. */
FeeBumpResult CreateFeeBump(CWallet& wallet, const uint256& txid, const CCoinControl& coin_control, std::vector<bilingual_str>& errors,
                            CAmount& old_fee, CAmount& new_fee, CMutableTransaction& mtx);

/** Signs mtx with the wallet's keys; whether every input got signed. */
bool SignFeeBump(CWallet& wallet, CMutableTransaction& mtx);

/** Commits the replacement of txid and marks txid replaced by it. With a
 *  non-empty error list nothing happens (MISC_ERROR). A failed marking
 *  leaves the replacement committed: OK, with a message in the list. */
FeeBumpResult CommitFeeBump(CWallet& wallet, const uint256& txid, CMutableTransaction&& mtx, std::vector<bilingual_str>& errors,
                            uint256& bumped_txid);

} // namespace wallet

#endif // KORVANE_WALLET_FEEBUMPER_H
