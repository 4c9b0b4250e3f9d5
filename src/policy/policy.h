// Transaction size as the fee and package rules count it: the weight (the
// size without witness data counted four times, witness bytes once) or the
// signature-operation cost priced in bytes, whichever is larger, in virtual
// bytes rounded up.
#ifndef KORVANE_POLICY_POLICY_H
#define KORVANE_POLICY_POLICY_H

#include <cstdint>

class CTransaction;

/** Size without witness data times 3 plus the full size. */
[[nodiscard]] int64_t GetTransactionWeight(const CTransaction& tx);

/** ceil(max(weight, sigop_cost * bytes_per_sigop) / 4). */
[[nodiscard]] int64_t GetVirtualTransactionSize(const CTransaction& tx, int64_t sigop_cost, unsigned int bytes_per_sigop);

#endif // KORVANE_POLICY_POLICY_H
