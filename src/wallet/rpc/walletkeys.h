// The wallet's private key for a public key, whichever of its key managers
// holds it: a legacy manager by the key id, a descriptor manager by the
// public key. Staking spends and parent-chain sends sign with it.
//
// The caller owns the key it gets; CKey keeps its secret in locked memory
// and wipes it when destroyed. Takes the managers' own locks; may be called
// from any thread, with or without cs_wallet held.
#ifndef KORVANE_WALLET_RPC_WALLETKEYS_H
#define KORVANE_WALLET_RPC_WALLETKEYS_H

#include <key.h>
#include <pubkey.h>

namespace wallet {

class CWallet;

/** True with the private key of pubkey in key when one of the wallet's key
 *  managers holds it; false (key untouched) otherwise, also for an invalid
 *  public key or a locked wallet. */
[[nodiscard]] bool FindWalletPrivKey(const CWallet& wallet, const CPubKey& pubkey, CKey& key);

} // namespace wallet

#endif // KORVANE_WALLET_RPC_WALLETKEYS_H
