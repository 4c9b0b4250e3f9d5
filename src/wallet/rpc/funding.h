// The spending commands' shared parts: the address-and-amount arguments of
// sendtoaddress and sendmany turned into checked recipients, the fee
// triple (conf_target, estimate_mode, fee_rate) applied to a coin control,
// the funding options object of fundrawtransaction, send and
// walletcreatefundedpsbt applied and handed to the wallet's funding, and the
// one send-and-commit step of sendtoaddress, sendmany and the staking sends.
// The commands' argument rows are in funding_args.h.
//
// Free functions on the calling RPC thread; nothing is kept between calls.
// Every refusal is a thrown RPC error object (MakeRPCError) or the error of
// a callee; nothing is sent or committed before the last step succeeds.
#ifndef KORVANE_WALLET_RPC_FUNDING_H
#define KORVANE_WALLET_RPC_FUNDING_H

#include <consensus/amount.h>
#include <primitives/transaction.h>
#include <rpc/util.h>
#include <univalue.h>
#include <util/translation.h>
#include <wallet/coincontrol.h>
#include <wallet/spend_request.h>
#include <wallet/transaction.h>

#include <set>
#include <vector>

namespace wallet {

class CWallet;

/** Appends one recipient per key of amounts, in key order: the asset named
 *  in assets (null or an object of address to label or hex id; the pegged
 *  asset without a string member), the decoded address (each destination
 *  once, blinding keys aside), the amount (capped at the money maximum for
 *  the pegged asset only), the subtract-fee flag (the address text listed
 *  in subtract_fee) and the address's blinding key. */
void CollectRecipients(const UniValue& amounts, const UniValue& assets, const UniValue& subtract_fee,
                       std::vector<WalletRecipient>& recipients);

/** fee_rate (rfa/vB, three decimals) excludes conf_target and any
 *  estimate_mode but exactly "unset"; it signals replaceability unless the
 *  caller chose. Without it the mode and the target (1 to the chain's
 *  estimate horizon) are taken. Null values are absent. */
void SetFeeEstimateMode(const CWallet& wallet, CCoinControl& coin_control, const UniValue& conf_target,
                        const UniValue& estimate_mode, const UniValue& fee_rate, bool override_min_fee);

/** Funds tx in place from the wallet under the options (null, a boolean
 *  for include-watching, or the options object, checked strictly):
 *  change destinations and position, fee choice, fee asset, solving data,
 *  input weights, subtract-fee positions, the inputs' spent outputs. The
 *  wallet funding's failure is -4 with its text. The outputs at
 *  held_positions (units an issuance creates) take no part in the funding
 *  and keep their places among the caller's outputs; the options' output
 *  positions always count in the caller's list, and the fee cannot be
 *  subtracted from a held output (-8). */
void FundTransaction(CWallet& wallet, CMutableTransaction& tx, CAmount& fee_out, int& change_position, const UniValue& options,
                     CCoinControl& coin_control, bool override_min_fee, std::vector<bilingual_str>& warnings,
                     const std::set<size_t>& held_positions = {});

/** Copies the input objects that carry a weight into options'
 *  input_weights (-8 when options already has that key). */
void SetOptionsInputWeights(const UniValue& inputs, UniValue& options);

/** The outputs argument as the transaction builder reads it: an array of
 *  one-key objects; an object holding the pairs directly is split into
 *  one such entry per key, in order. Other values pass unchanged. */
UniValue OutputsAsArray(const UniValue& outputs);

/** result's "warnings": the texts in order; no key for none. */
void PushWarnings(const std::vector<bilingual_str>& warnings, UniValue& result);

/** Creates, signs and commits one transaction paying recipients (shuffled
 *  first) with map_value as its notes: -13 locked, -4 without private
 *  keys, -6 with the creation's text. The txid, or {"txid", "fee_reason"}
 *  when verbose. A confidential output left explicit is logged. Caller
 *  holds the wallet lock. */
UniValue SendMoney(CWallet& wallet, const CCoinControl& coin_control, std::vector<WalletRecipient>& recipients,
                   CWalletTx::mapValue_t map_value, bool verbose, bool ignore_blind_fail);

} // namespace wallet

#endif // KORVANE_WALLET_RPC_FUNDING_H
