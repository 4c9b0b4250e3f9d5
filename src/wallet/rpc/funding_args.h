// The argument rows and the result row the spending commands share
// (sendtoaddress, sendmany, send, fundrawtransaction,
// walletcreatefundedpsbt, bumpfee and psbtbumpfee): each row built once, with what differs
// from command to command (an option's name, a help text's first line) taken
// as a parameter, so that every command keeps its own words.
//
// Free functions; each call builds new rows.
#ifndef KORVANE_WALLET_RPC_FUNDING_ARGS_H
#define KORVANE_WALLET_RPC_FUNDING_ARGS_H

#include <rpc/util.h>

#include <string>
#include <vector>

namespace wallet {

/** The estimate-mode help text: the first quoted mode name after indent,
 *  every further one at the start of its own line. */
std::string FeeModesHelp(const std::string& indent);

/** "conf_target", "estimate_mode" (its help indented by indent) and
 *  "fee_rate" (rfa/vB, left to the wallet's estimation by default). */
RPCArg ConfTargetArg();
RPCArg EstimateModeArg(const std::string& indent);
RPCArg FeeRateArg();

/** The funding options' rows under the name the command gives them:
 *  "include_unsafe"; the change address and position; the change type,
 *  whose help names the command's change-address option; include-watching
 *  with its help; lock-unspents; "fee_asset"; subtract-fee-from-outputs,
 *  whose help starts with first_line. */
RPCArg IncludeUnsafeArg();
RPCArg ChangeAddressArg(const std::string& name);
RPCArg ChangePositionArg(const std::string& name);
RPCArg ChangeTypeArg(const std::string& change_address_name);
RPCArg IncludeWatchingArg(const std::string& name, const std::string& help);
RPCArg LockUnspentsArg(const std::string& name);
RPCArg FeeAssetOptionArg();
RPCArg SubtractFeeFromOutputsArg(const std::string& name, const std::string& first_line);

/** The include-watching help of fundrawtransaction and send: watch-only
 *  inputs, and which of them can be solved. */
extern const std::string INCLUDE_WATCHING_SOLVABLE_HELP;

/** The help of an input's "weight" (send, walletcreatefundedpsbt) and of
 *  an address-and-amount output pair; the outputs' {"data": hex} object. */
extern const std::string INPUT_WEIGHT_HELP;
std::string OutputAddressHelp();
RPCArg DataOutputArg();

/** What the camel-case options objects (fundrawtransaction,
 *  walletcreatefundedpsbt) say differently. */
struct CamelFundingOptionsTexts {
    bool add_inputs_default;
    std::string add_inputs_help;
    std::string include_watching_help;
    std::string subtract_fee_first_line;
};

/** The camel-case options' leading rows in their order: add_inputs,
 *  include_unsafe, changeAddress, changePosition, change_type,
 *  includeWatching, lockUnspents, fee_rate, feeRate, fee_asset,
 *  subtractFeeFromOutputs. */
std::vector<RPCArg> CamelFundingOptionsArgs(const CamelFundingOptionsTexts& texts);

/** The options object's trailing rows shared by fundrawtransaction, send
 *  and walletcreatefundedpsbt (conf_target, estimate_mode, replaceable,
 *  solving_data, ignoreblindfail) and their optional "warnings" result. */
std::vector<RPCArg> FundingOptionsArgs();
RPCResult FundingWarningsResult();

} // namespace wallet

#endif // KORVANE_WALLET_RPC_FUNDING_ARGS_H
