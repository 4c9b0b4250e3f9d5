// The signature hash of a parent-chain segregated-witness version 0 input
// under SIGHASH_ALL (the amount-committing digest of the parent chain's
// witness spends). Parent-chain sends and cross-chain swaps sign their
// inputs with it. A pure function of its arguments.
#ifndef KORVANE_WALLET_RPC_PARENT_SIGHASH_H
#define KORVANE_WALLET_RPC_PARENT_SIGHASH_H

#include <consensus/amount.h>
#include <primitives/rudezu/transaction.h>
#include <script/script.h>
#include <uint256.h>

#include <cstddef>

namespace wallet {

using ParentMutableTransaction = Sidechain::Rudezu::CMutableTransaction;

/** The hash input n of tx signs (SIGHASH_ALL), over script_code and the
 *  amount of the output that input spends. n must index an input of tx. */
uint256 ParentSegwitV0SignatureHash(const ParentMutableTransaction& tx, size_t n, const CScript& script_code, CAmount amount);

} // namespace wallet

#endif // KORVANE_WALLET_RPC_PARENT_SIGHASH_H
