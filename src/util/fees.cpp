/*
 * Gives fee-estimate reasons their display text and translates between mode names and modes. One
 * mode table feeds both the parser and the list of names in the error message, so a row added
 * there is accepted and advertised together.
 */
#include <util/fees.h>

#include <util/strencodings.h>

#include <map>

std::string FeeReasonText(FeeEstimateReason reason)
{
    static const std::map<FeeEstimateReason, std::string> reason_texts = {
        {FEE_REASON_NONE, "None"},
        {FEE_REASON_HALF_TARGET_60, "Half Target 60% Threshold"},
        {FEE_REASON_TARGET_85, "Target 85% Threshold"},
        {FEE_REASON_DOUBLE_TARGET_95, "Double Target 95% Threshold"},
        {FEE_REASON_LONG_HORIZON, "Conservative Double Target longer horizon"},
        {FEE_REASON_MEMPOOL_FLOOR, "Mempool Min Fee"},
        {FEE_REASON_USER_FEE, "PayTxFee set"},
        {FEE_REASON_FALLBACK_FEE, "Fallback fee"},
        {FEE_REASON_MIN_REQUIRED, "Minimum Required Fee"},
    };
    // find rather than operator[], which a const map lacks, lets a number cast from outside the
    // enumeration fall back to "Unknown".
    const auto it = reason_texts.find(reason);
    return it == reason_texts.end() ? "Unknown" : it->second;
}

const std::vector<std::pair<std::string, FeeMode>>& FeeModeTable()
{
    static const std::vector<std::pair<std::string, FeeMode>> table = {
        {"unset", FEE_MODE_UNSET},
        {"economical", FEE_MODE_ECONOMICAL},
        {"conservative", FEE_MODE_CONSERVATIVE},
    };
    return table;
}

std::string FeeModeNames(const std::string& delimiter)
{
    std::string names;
    for (const auto& entry : FeeModeTable()) {
        if (!names.empty()) names += delimiter;
        names += entry.first;
    }
    return names;
}

std::string InvalidFeeModeMessage()
{
    // The delimiter closes one name's quotes and opens the next one's; the literals on either side
    // supply the first and last quote.
    return "Invalid estimate_mode parameter, must be one of: \"" + FeeModeNames("\", \"") + "\"";
}

bool ParseFeeMode(const std::string& mode_string, FeeMode& fee_mode)
{
    // Both sides are upper-cased, so "Economical" matches, while " economical" with its space does
    // not.
    const std::string wanted = AsciiToUpper(mode_string);
    for (const auto& [name, mode] : FeeModeTable()) {
        if (AsciiToUpper(name) == wanted) {
            fee_mode = mode;
            return true;
        }
    }
    return false;
}
