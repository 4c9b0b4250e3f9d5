/*
 * Judges a package from its own transactions, with no coins or pool lookup. One check tests count,
 * total size, order and shared inputs in turn, so the first broken rule sets the reason. The other
 * tests whether the last transaction spends from each of the rest. The first relies on its caller
 * for non-null entries, while the second asserts them.
 */
#include <policy/packages.h>

#include <crypto/check.h>
#include <policy/policy.h>
#include <util/hasher.h>

#include <algorithm>
#include <unordered_set>

bool CheckPackage(const Package& txns, PackageValidationState& state)
{
    const uint32_t count = uint32_t(txns.size());
    if (count > MAX_PACKAGE_COUNT) return state.Invalid(PackageValidationResult::PCKG_POLICY, "package-too-many-transactions");

    // At most 25 sizes of bounded transactions: the wide total cannot wrap.
    int64_t total_vsize = 0;
    for (const auto& tx : txns) total_vsize += GetVirtualTransactionSize(*tx, 0, 0);
    // A lone transaction is exempt. The constant counts thousands, so a total of 101000 passes and
    // 101001 is refused.
    if (count > 1 && total_vsize > int64_t(MAX_PACKAGE_SIZE) * 1000) {
        return state.Invalid(PackageValidationResult::PCKG_POLICY, "package-too-large");
    }

    // Holds the ids of the current transaction and those after it. For [child, parent], the
    // parent's id is still here when the child's inputs are read, so the order is refused.
    std::unordered_set<uint256, TxidBucketHasher> later_txids;
    for (const auto& tx : txns) later_txids.insert(tx->GetHash());
    for (const auto& tx : txns) {
        for (const CTxIn& in : tx->vin) {
            if (later_txids.count(in.prevout.hash)) return state.Invalid(PackageValidationResult::PCKG_POLICY, "package-not-sorted");
        }
        later_txids.erase(tx->GetHash());
    }

    std::unordered_set<COutPoint, OutPointBucketHasher> inputs_seen;
    for (const auto& tx : txns) {
        for (const CTxIn& in : tx->vin) {
            if (inputs_seen.count(in.prevout)) return state.Invalid(PackageValidationResult::PCKG_POLICY, "conflict-in-package");
        }
        // Added only after the whole transaction is compared, so an outpoint repeated within one
        // transaction is not reported here as a package conflict.
        for (const CTxIn& in : tx->vin) inputs_seen.insert(in.prevout);
    }
    return true;
}

bool IsChildWithAllParents(const Package& package)
{
    KORVANE_CRYPTO_ASSERT(std::all_of(package.cbegin(), package.cend(), [](const auto& tx) { return tx != nullptr; }) &&
                          "std::all_of(package.cbegin(), package.cend(), [](const auto& tx){return tx != nullptr;})");
    if (package.size() < 2) return false;
    const auto& child = package.back();
    std::unordered_set<uint256, TxidBucketHasher> parent_txids;
    for (const CTxIn& in : child->vin) parent_txids.insert(in.prevout.hash);
    // Stops before the child itself. A grandparent fails the test unless the child also spends it
    // directly.
    return std::all_of(package.cbegin(), package.cend() - 1,
                       [&](const auto& tx) { return parent_txids.count(tx->GetHash()) > 0; });
}
