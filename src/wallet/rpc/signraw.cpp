// signrawtransactionwithwallet: the inputs of a caller's raw transaction
// that the wallet's keys can sign, signed; nothing stored or sent.
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <core_io.h>
#include <interfaces/chain.h>
#include <primitives/coin.h>
#include <rpc/rawtransaction_util.h>
#include <wallet/wallet.h>

#include <map>
#include <mutex>

namespace wallet {

namespace {

// Signs what the wallet can of a transaction given as hex and reports the result without requiring
// it to be complete. The spent outputs are gathered in a map, first from the node and then from
// the caller's list, because signing needs the script and often the amount of each output spent.
// Peg-in checks and signing both write to one map of errors by input index, and the report is
// built from that map, the coins and the transaction as signed. The order matters: coins must be
// in place before signing, and signing before the report.
const std::string SIGHASH_NAMES_HELP{
    "\n       \"DEFAULT\"\n       \"ALL\"\n       \"NONE\"\n       \"SINGLE\"\n       \"ALL|ANYONECANPAY\"\n       "
    "\"NONE|ANYONECANPAY\"\n       \"SINGLE|ANYONECANPAY\""};

} // namespace

// The list opens with its own line break, so first_line is passed without one: "Must be one of" is
// followed directly by the indented names. It has external linkage, so other commands can show the
// same list.
std::string SighashNamesHelp(const std::string& first_line) { return first_line + SIGHASH_NAMES_HELP; }

// The entries of prevtxs can carry an amount or an amount commitment because a segwit signature
// hash covers the value being spent, which a legacy one does not. Giving the wrong value there
// yields signatures that do not verify.
RPCHelpMan signrawtransactionwithwallet()
{
    return RPCHelpMan{
        "signrawtransactionwithwallet",
        "\nSign inputs for raw transaction (serialized, hex-encoded).\n"
        "The second optional argument (may be null) is an array of previous transaction outputs that\n"
        "this transaction depends on but may not yet be in the block chain." +
            PASSPHRASE_HELP_NOTE,
        {
            {"hexstring", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The transaction hex string"},
            {"prevtxs",
             RPCArg::Type::ARR,
             RPCArg::Presence::OPTIONAL,
             "The previous dependent transaction outputs",
             {
                 {"",
                  RPCArg::Type::OBJ,
                  RPCArg::Presence::OPTIONAL_UNMARKED,
                  "",
                  {
                      {"txid", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The transaction id"},
                      {"vout", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "The output number"},
                      {"scriptPubKey", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "script key"},
                      {"redeemScript", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED,
                       "(required for P2SH) redeem script"},
                      {"witnessScript", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED,
                       "(required for P2WSH or P2SH-P2WSH) witness script"},
                      {"amount", RPCArg::Type::AMOUNT, RPCArg::Presence::OPTIONAL_UNMARKED,
                       "The amount spent (required if non-confidential segwit output)"},
                      {"amountcommitment", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL_UNMARKED,
                       "The amount commitment spent (required if confidential segwit output)"},
                  }},
             }},
            {"sighashtype", RPCArg::Type::STR, RPCArg::DefaultValue{"DEFAULT for Taproot, ALL otherwise"},
             SighashNamesHelp("The signature hash type. Must be one of")},
        },
        RPCResult{RPCResult::Type::OBJ,
                  "",
                  "",
                  {
                      {RPCResult::Type::STR_HEX, "hex", "The hex-encoded raw transaction with signature(s)"},
                      {RPCResult::Type::BOOL, "complete", "If the transaction has a complete set of signatures"},
                      {RPCResult::Type::ARR,
                       "errors",
                       /*optional=*/true,
                       "Script verification errors (if there are any)",
                       {
                           {RPCResult::Type::OBJ,
                            "",
                            "",
                            {
                                {RPCResult::Type::STR_HEX, "txid", "The hash of the referenced, previous transaction"},
                                {RPCResult::Type::NUM, "vout", "The index of the output to spent and used as input"},
                                {RPCResult::Type::ARR,
                                 "witness",
                                 "",
                                 {
                                     {RPCResult::Type::STR_HEX, "witness", ""},
                                 }},
                                {RPCResult::Type::STR_HEX, "scriptSig", "The hex-encoded signature script"},
                                {RPCResult::Type::NUM, "sequence", "Script sequence number"},
                                {RPCResult::Type::STR, "error", "Verification or signing error related to the input"},
                            }},
                       }},
                      {RPCResult::Type::STR, "warning",
                       "Warning that a peg-in input signed may be immature. This could mean lack of connectivity to or "
                       "misconfiguration of the daemon."},
                  }},
        RPCExampleText{FormatCliExample("signrawtransactionwithwallet", "\"myhex\"") +
                       FormatCurlExample("signrawtransactionwithwallet", "\"myhex\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
            // Nulls are allowed so that a caller can skip the second argument and still give the
            // third, as in a hex string, null, "ALL".
            CheckArrayParamTypes(request.m_params, {UniValue::VSTR, UniValue::VARR, UniValue::VSTR}, /*allow_null=*/true);

            CMutableTransaction mtx;
            // Only the reading with witness data is tried, so the hex has one interpretation and
            // is not retried in another. A failure ends the call before the wallet is locked.
            if (!DecodeHexTransaction(mtx, request.m_params[0].get_str(), /*try_no_witness=*/false, /*try_witness=*/true)) {
                throw MakeRPCError(-22, "TX decode failed. Make sure the tx has at least one input.");
            }

            // Held from here through the coin lookup and signing until the report is built.
            std::lock_guard lock(wallet->m_wallet_mutex);
            EnsureWalletIsUnlocked(*wallet);

            std::map<COutPoint, Coin> coins;
            // Indexing the map creates an empty coin for each outpoint, and those keys tell
            // findCoins what to look up. Two inputs naming the same outpoint share one entry.
            for (const CTxIn& in : mtx.vin) coins[in.prevout];
            wallet->chain().findCoins(coins);
            // Runs after the node's lookup, so the caller's outputs are worked into a map that
            // already holds what the node knows. This is how an input can be signed whose parent
            // the node has not seen.
            if (!request.m_params[1].isNull()) ParsePrevTxs(request.m_params[1], nullptr, coins);

            // A missing argument arrives as null and selects the default named in the help. A name
            // that does not parse ends the call before anything is signed.
            const int sighash = ParseSighashType(request.m_params[2]);
            // Keyed by input index and shared by the two calls below, so one input's peg-in or
            // signing error does not hide another's.
            std::map<int, bilingual_str> input_errors;
            // An immature peg-in does not stop the signing; the flag is only handed to the report,
            // where the help describes a warning for it.
            const bool immature_pegin = ValidateTransactionPeginInputs(mtx, wallet->chain().getActiveTip(), input_errors);
            // Signs mtx in place. A false return is not an error of the call: the transaction goes
            // back with the signatures it has, so that another signer can add the rest.
            const bool complete = wallet->SignTransaction(mtx, coins, sighash, input_errors);

            UniValue result(UniValue::VOBJ);
            SigningResultToJson(mtx, complete, coins, input_errors, immature_pegin, result);
            return result;
        }};
}

} // namespace wallet
