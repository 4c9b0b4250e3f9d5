// Results of consensus checks as values: a validation state holds a mode
// (valid, invalid, error), a result code, a reject reason and a debug text.
// A state in the error mode stays there.
#ifndef KORVANE_CONSENSUS_VALIDATION_H
#define KORVANE_CONSENSUS_VALIDATION_H

#include <string>

/** Why a transaction was found invalid. The numbers are kept stable; 2 is
 *  not used. */
enum class TxValidationResult {
    TX_RESULT_UNSET = 0,
    TX_CONSENSUS = 1,
    TX_INPUTS_NOT_STANDARD = 3,
    TX_NOT_STANDARD = 4,
    TX_MISSING_INPUTS = 5,
    TX_PREMATURE_SPEND = 6,
    TX_WITNESS_MUTATED = 7,
    TX_WITNESS_STRIPPED = 8,
    TX_CONFLICT = 9,
    TX_MEMPOOL_POLICY = 10,
    TX_NO_MEMPOOL = 11,
};

/** Why a block or header was found invalid. Peers and RPC compare these
 *  numbers, so they are kept stable. 0, 2 and 8 mark no fault of the sender;
 *  2 means the same block may be accepted when offered again. */
enum class BlockValidationResult {
    BLOCK_RESULT_UNSET = 0,
    BLOCK_CONSENSUS = 1,
    BLOCK_TRY_LATER = 2,
    BLOCK_CACHED_INVALID = 3,
    BLOCK_INVALID_HEADER = 4,
    BLOCK_MUTATED = 5,
    BLOCK_MISSING_PREV = 6,
    BLOCK_INVALID_PREV = 7,
    BLOCK_TIME_FUTURE = 8,
    BLOCK_CHECKPOINT = 9,
};

/** Why a package was found invalid. */
enum class PackageValidationResult {
    PCKG_RESULT_UNSET = 0,
    /** The package as a whole breaks a package rule. */
    PCKG_POLICY = 1,
    /** One of its transactions failed. */
    PCKG_TX = 2,
};

template <typename Result>
class ValidationState
{
    enum class ModeState { M_VALID, M_INVALID, M_ERROR };
    ModeState m_mode{ModeState::M_VALID};
    Result m_result{};
    std::string m_reject_reason;
    std::string m_debug_message;

public:
    /** Records an invalid result; returns false so checks can `return state.Invalid(...)`. */
    bool Invalid(Result result, const std::string& reject_reason = "", const std::string& debug_message = "")
    {
        m_result = result;
        m_reject_reason = reject_reason;
        m_debug_message = debug_message;
        if (m_mode != ModeState::M_ERROR) m_mode = ModeState::M_INVALID;
        return false;
    }
    bool Error(const std::string& reject_reason)
    {
        if (m_mode == ModeState::M_VALID) m_reject_reason = reject_reason;
        m_mode = ModeState::M_ERROR;
        return false;
    }
    bool IsValid() const { return m_mode == ModeState::M_VALID; }
    bool IsInvalid() const { return m_mode == ModeState::M_INVALID; }
    bool IsError() const { return m_mode == ModeState::M_ERROR; }
    Result GetResult() const { return m_result; }
    std::string GetRejectReason() const { return m_reject_reason; }
    std::string GetDebugMessage() const { return m_debug_message; }
    std::string ToString() const
    {
        if (IsValid()) return "Valid";
        if (!m_debug_message.empty()) return m_reject_reason + ", " + m_debug_message;
        return m_reject_reason;
    }
};

class TxValidationState : public ValidationState<TxValidationResult> {};
class BlockValidationState : public ValidationState<BlockValidationResult> {};
class PackageValidationState : public ValidationState<PackageValidationResult> {};
/** The name the transaction checks use. */
using TransactionValidationState = TxValidationState;

#endif // KORVANE_CONSENSUS_VALIDATION_H
