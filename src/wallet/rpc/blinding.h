// What the raw blinding commands share: the wallet opens every output and
// issuance value it holds the key for and marks what a later blinding step
// blinds again. Caller holds the wallet lock.
#ifndef KORVANE_WALLET_RPC_BLINDING_H
#define KORVANE_WALLET_RPC_BLINDING_H

#include <key.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/script.h>
#include <uint256.h>

#include <vector>

namespace wallet {

class CWallet;

/** The script whose wallet blinding key blinds the issuance values of an
 *  input spending prevout: OP_RETURN, the 32 txid bytes, the index as a
 *  script number. */
CScript IssuanceBlindingScript(const COutPoint& prevout);

/** Opens in tx every output and issuance value the wallet's keys open
 *  (proofs dropped) and appends one entry per output to the three output
 *  lists (zero factors; the key to blind to, or an invalid key) and one per
 *  input to the two issuance key lists (invalid: leave alone). */
void CollectBlindingTargets(const CWallet& wallet, CMutableTransaction& tx, std::vector<uint256>& output_value_blinders,
                            std::vector<uint256>& output_asset_blinders, std::vector<CPubKey>& output_pubkeys,
                            std::vector<CKey>& issuance_keys, std::vector<CKey>& token_keys);

} // namespace wallet

#endif // KORVANE_WALLET_RPC_BLINDING_H
