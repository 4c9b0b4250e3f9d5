// The discounted virtual size of a transaction: its virtual size with the
// extra weight of confidential outputs left uncharged (the bytes of an
// output's proofs beyond an empty witness, the 33-byte value commitment's
// excess and the 33-byte nonce's). Acceptance prices fees with it when the
// chain accepts discounted confidential transactions, and each pool entry
// keeps it for the pool's discounted ordering.
#ifndef KORVANE_POLICY_DISCOUNT_H
#define KORVANE_POLICY_DISCOUNT_H

#include <cstdint>

class CTransaction;

/** (max(weight, sigop_cost * bytes_per_sigop) - discounts + 3) / 4. The
 *  signature-operation floor applies before the discounts. A non-positive
 *  discounted weight cannot come from a serializable transaction; it raises
 *  NonFatalCheckError. */
[[nodiscard]] int64_t DiscountedVirtualSize(const CTransaction& tx, int64_t sigop_cost, unsigned int bytes_per_sigop);

#endif // KORVANE_POLICY_DISCOUNT_H
