// Texts of the fee estimator's reasons and the fee-estimation modes that
// users name in RPC arguments. The tables are built on first use and never
// change; any thread.
#ifndef KORVANE_UTIL_FEES_H
#define KORVANE_UTIL_FEES_H

#include <string>
#include <utility>
#include <vector>

/** Why the fee estimator chose a rate. */
enum FeeEstimateReason : int {
    FEE_REASON_NONE = 0,
    FEE_REASON_HALF_TARGET_60,
    FEE_REASON_TARGET_85,
    FEE_REASON_DOUBLE_TARGET_95,
    FEE_REASON_LONG_HORIZON,
    FEE_REASON_MEMPOOL_FLOOR,
    FEE_REASON_USER_FEE,
    FEE_REASON_FALLBACK_FEE,
    FEE_REASON_MIN_REQUIRED,
};

/** The fee-estimation mode a user asks for. */
enum FeeMode : int {
    FEE_MODE_UNSET = 0,
    FEE_MODE_ECONOMICAL,
    FEE_MODE_CONSERVATIVE,
};

/** The reason's text; "Unknown" for a value outside the enumeration. */
std::string FeeReasonText(FeeEstimateReason reason);

/** ("unset", UNSET), ("economical", ECONOMICAL), ("conservative", CONSERVATIVE). */
const std::vector<std::pair<std::string, FeeMode>>& FeeModeTable();

/** The mode names in table order with delimiter between them. */
std::string FeeModeNames(const std::string& delimiter);

/** "Invalid estimate_mode parameter, must be one of: \"unset\", \"economical\", \"conservative\"". */
std::string InvalidFeeModeMessage();

/** The mode named by mode_string (ASCII case-insensitive, otherwise exact).
 *  False, with fee_mode unchanged, for any other text. */
[[nodiscard]] bool ParseFeeMode(const std::string& mode_string, FeeMode& fee_mode);

/** ParseFeeMode under the name RPC commands use. */
[[nodiscard]] inline bool FeeModeFromString(const std::string& mode_string, FeeMode& fee_mode)
{
    return ParseFeeMode(mode_string, fee_mode);
}

/** InvalidFeeModeMessage under the name RPC commands use. */
inline std::string InvalidEstimateModeMessage() { return InvalidFeeModeMessage(); }

#endif // KORVANE_UTIL_FEES_H
