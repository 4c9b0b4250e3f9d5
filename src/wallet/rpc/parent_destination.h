// Destinations and keys of the wallet's parent-chain sends: the plain
// (unconfidential) form of a destination, whose address text is the same on
// the parent chain; the recipients of a send, parsed from the user's
// address and amount; and the spendable parent-chain coins with the key that
// signs each of them.
//
// No state; values the caller owns. ParentSpendCoin keeps its key in a CKey,
// whose secret lives in locked memory and is wiped when the record goes.
#ifndef KORVANE_WALLET_RPC_PARENT_DESTINATION_H
#define KORVANE_WALLET_RPC_PARENT_DESTINATION_H

#include <consensus/amount.h>
#include <key.h>
#include <pubkey.h>
#include <script/script.h>
#include <script/standard.h>
#include <uint256.h>
#include <univalue.h>
#include <wallet/rpc/parent_scan.h>

#include <cstdint>
#include <string>
#include <vector>

namespace wallet {

class CWallet;

/** Replaces the blinding public key a destination carries by an invalid
 *  one, so that its address text is the unconfidential form; the output
 *  script does not change. CNoDestination and NullData stay as they are. */
void ClearDestinationBlindingKey(CTxDestination& dest);

/** One output of a parent-chain send. */
struct ParentRecipient {
    CScript script;
    std::string address; //!< re-encoded, without a blinding key
    CAmount amount{0};   //!< above 0
};

/** Appends the recipient for address and amount (a JSON number or string).
 *  Throws -5 when the address is not a witness v0 key or script hash or a
 *  taproot address of this chain (tested before the amount), the amount
 *  errors of AmountFromJson (-3), and -3 "Invalid amount for send" for 0.
 *  Nothing is appended on an error. */
void AddParentRecipient(std::vector<ParentRecipient>& recipients, const std::string& address, const UniValue& amount);

/** A parent-chain coin the wallet can sign for: the coin a scan found and
 *  its key. */
struct ParentSpendCoin : ParentScanCoin {
    CKey key;       //!< locked memory, wiped on destruction
    CPubKey pubkey; //!< placed in the witness
};

/** True with the key and public key when script is a P2WPKH script whose
 *  key the wallet holds, private part included; false for any other script
 *  (without asking the wallet) and for keys the wallet lacks. Never throws
 *  for a script it cannot use. */
[[nodiscard]] bool GetParentCoinKeys(const CWallet& wallet, const CScript& script, CKey& key, CPubKey& pubkey);

} // namespace wallet

#endif // KORVANE_WALLET_RPC_PARENT_DESTINATION_H
