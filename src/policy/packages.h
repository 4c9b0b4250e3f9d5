// Context-free package rules. A package is an ordered list of transactions
// submitted together, parents before children; these checks run before any
// of its transactions is validated. Pure functions; any thread.
#ifndef KORVANE_POLICY_PACKAGES_H
#define KORVANE_POLICY_PACKAGES_H

#include <consensus/validation.h>
#include <primitives/transaction.h>

#include <cstdint>
#include <vector>

/** Most transactions in one package. */
static constexpr uint32_t MAX_PACKAGE_COUNT = 25;
/** Most virtual bytes in a package of more than one transaction. */
static constexpr uint32_t MAX_PACKAGE_SIZE = 101;

using Package = std::vector<SharedTransaction>;

/** True when the package is small enough, sorted (no transaction spends a
 *  later one) and free of two transactions spending one outpoint; otherwise
 *  state holds PCKG_POLICY and the reason. Every entry must be present. */
[[nodiscard]] bool CheckPackage(const Package& txns, PackageValidationState& state);

/** True when the last transaction spends an output of every other one.
 *  Asserts that every entry is present. */
[[nodiscard]] bool IsChildWithAllParents(const Package& package);

#endif // KORVANE_POLICY_PACKAGES_H
