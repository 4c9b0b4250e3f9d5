// Texts of transaction errors and of bad option values.
//
// TransactionError is the result of handing a transaction to the node, of
// processing a partially signed transaction and of blinding; its texts are
// never translated. The option messages translate their format text and
// format both halves with the same values. Pure functions; any thread.
#ifndef KORVANE_UTIL_ERROR_H
#define KORVANE_UTIL_ERROR_H

#include <util/translation.h>

#include <string>

enum class TransactionError {
    OK = 0,
    INPUTS_MISSING,
    ALREADY_CONFIRMED,
    P2P_UNAVAILABLE,
    MEMPOOL_REFUSED,
    MEMPOOL_FAILURE,
    PSBT_MALFORMED,
    PSBT_INCOMPATIBLE,
    SIGHASH_DIFFERS,
    FEE_ABOVE_MAXIMUM,
    SIGNER_NOT_FOUND,
    SIGNER_FAILED,
    NOT_FULLY_BLINDED,
    BLINDING_UNBALANCED,
    BALANCE_UTXOS_MISSING,
    VALUE_PROOF_INVALID,
    ASSET_PROOF_INVALID,
    BLINDING_KEY_MISSING,
    RANGEPROOF_LACKS_BLINDING_DATA,
};

/** The error's text, the same in both halves. A value outside the
 *  enumeration is a programming error (assertion). */
bilingual_str TransactionErrorString(TransactionError error);

/** "Invalid amount for -<optname>=<amount>: '<strValue>'". */
bilingual_str InvalidAmountMessage(const std::string& optname, const std::string& strValue);
/** "Cannot resolve -<optname> address: '<strBind>'". */
bilingual_str UnresolvedAddressMessage(const std::string& optname, const std::string& strBind);
/** "<optname> is set very high!" (optname with its dash). */
bilingual_str AmountTooHighWarning(const std::string& optname);

#endif // KORVANE_UTIL_ERROR_H
