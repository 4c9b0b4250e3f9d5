// Result codes shared by every routine of the interpreter: 0 success, -1 a
// failed allocation (no verdict), and even negative codes for verdicts on a
// program. Only the numbers cross to callers outside the interpreter.
#ifndef KORVANE_SIMPLICITY_ERRORS_H
#define KORVANE_SIMPLICITY_ERRORS_H

#include <cstdint>

enum SimplicityResultCode : int32_t {
    kNoError = 0,
    kAllocationFailed = -1,
    kDataOutOfRange = -2,
    kDataOutOfOrder = -4,
    kFailCode = -6,
    kReservedCode = -8,
    kIllegalHidden = -10,
    kStreamEnded = -12,
    kTrailingBytes = -14,
    kIllegalPadding = -16,
    kUnificationFailed = -18,
    kOccursCheckFailed = -20,
    kRootNotUnitToUnit = -22,
    kWitnessEnded = -24,
    kWitnessTrailingBytes = -26,
    kWitnessIllegalPadding = -28,
    kUnsharedSubexpression = -30,
    kCommitmentRootMismatch = -32,
    kBudgetExceeded = -34,
    kMemoryExceeded = -36,
    kJetFailed = -38,
    kAssertionFailed = -40,
    kAntiDosCheckFailed = -42,
    kHiddenRoot = -44,
    kAnnotatedRootMismatch = -46,
    kOverweight = -48,
};

#endif // KORVANE_SIMPLICITY_ERRORS_H
