/*
 * Turns transaction error codes and bad option values into bilingual messages. The error codes go
 * through one switch whose texts are marked as untranslated. The option messages instead pass
 * their format text through Translate first and fill in the values afterwards, so the text looked
 * up is the constant one and not one that varies with user input.
 */
#include <util/error.h>

#include <cassert>

bilingual_str TransactionErrorString(TransactionError error)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a new one lacks its text.
    switch (error) {
    case TransactionError::OK:
        return Untranslated("No error");
    case TransactionError::INPUTS_MISSING:
        return Untranslated("Inputs missing or spent");
    case TransactionError::ALREADY_CONFIRMED:
        return Untranslated("Transaction already in block chain");
    case TransactionError::P2P_UNAVAILABLE:
        return Untranslated("Peer-to-peer functionality missing or disabled");
    case TransactionError::MEMPOOL_REFUSED:
        return Untranslated("Transaction rejected by mempool");
    case TransactionError::MEMPOOL_FAILURE:
        return Untranslated("Mempool internal error");
    case TransactionError::PSBT_MALFORMED:
        return Untranslated("PSBT is not well-formed");
    case TransactionError::PSBT_INCOMPATIBLE:
        return Untranslated("PSBTs not compatible (different transactions)");
    case TransactionError::SIGHASH_DIFFERS:
        return Untranslated("Specified sighash value does not match value stored in PSBT");
    case TransactionError::FEE_ABOVE_MAXIMUM:
        return Untranslated("Fee exceeds maximum configured by user (e.g. -maxtxfee, maxfeerate)");
    case TransactionError::SIGNER_NOT_FOUND:
        return Untranslated("External signer not found");
    case TransactionError::SIGNER_FAILED:
        return Untranslated("External signer failed to sign");
    case TransactionError::NOT_FULLY_BLINDED:
        return Untranslated("Transaction is not yet fully blinded");
    case TransactionError::BLINDING_UNBALANCED:
        return Untranslated("Transaction values or blinders are not balanced");
    case TransactionError::BALANCE_UTXOS_MISSING:
        return Untranslated("Missing UTXOs that are needed to check transaction balance");
    case TransactionError::VALUE_PROOF_INVALID:
        return Untranslated("Proof of blinded value is invalid");
    case TransactionError::ASSET_PROOF_INVALID:
        return Untranslated("Proof of blinded asset is invalid");
    case TransactionError::BLINDING_KEY_MISSING:
        return Untranslated("Wallet does not have necessary blinding key");
    case TransactionError::RANGEPROOF_LACKS_BLINDING_DATA:
        return Untranslated("A rangeproof did not encode necessary blinding data");
    }
    // Each enumerator returns above, so only a number cast from outside the enumeration gets here.
    // Where assertions are compiled out, the caller receives a default-constructed text.
    assert(false);
    return {};
}

bilingual_str InvalidAmountMessage(const std::string& optname, const std::string& strValue)
{
    // The dash belongs to the format, so optname comes without one: "maxtxfee" and "abc" give
    // "Invalid amount for -maxtxfee=<amount>: 'abc'".
    return tinyformat::format(Translate("Invalid amount for -%s=<amount>: '%s'"), optname, strValue);
}

bilingual_str UnresolvedAddressMessage(const std::string& optname, const std::string& strBind)
{
    return tinyformat::format(Translate("Cannot resolve -%s address: '%s'"), optname, strBind);
}

bilingual_str AmountTooHighWarning(const std::string& optname)
{
    // Unlike the two messages above, the format adds no dash: passing "maxtxfee" would print the
    // name bare.
    return tinyformat::format(Translate("%s is set very high!"), optname);
}
