// The context of one mempool-acceptance attempt: the coins views through
// which the attempt reads coins, and the ancestor and descendant limits in
// force for it. Built at the start of the attempt on its thread (which holds
// the chain lock throughout) and destroyed at its end; never copied, stored
// or shared, and nothing in it is ever written to another view.
//
// Between steps m_view rests on m_empty_view, so a lookup answers only from
// coins already pulled in. A step that reads coins points m_view at another
// view and, when it passes, back at m_empty_view.
#ifndef KORVANE_VALIDATION_MEMPOOL_CONTEXT_H
#define KORVANE_VALIDATION_MEMPOOL_CONTEXT_H

#include <coins.h>
#include <primitives/transaction.h>
#include <uint256.h>
#include <util/hasher.h>

#include <cstdint>
#include <unordered_set>

class ArgsManager;

static constexpr int64_t DEFAULT_ANCESTOR_LIMIT = 25;
static constexpr int64_t DEFAULT_ANCESTOR_SIZE_LIMIT_KVB = 101;
static constexpr int64_t DEFAULT_DESCENDANT_LIMIT = 25;
static constexpr int64_t DEFAULT_DESCENDANT_SIZE_LIMIT_KVB = 101;

/** A size option in kilo-virtual-bytes as a byte limit: the option × 1000,
 *  saturated at the int64 range, taken as unsigned (a negative option gives
 *  a limit nothing reaches). */
[[nodiscard]] uint64_t SizeLimitFromOption(int64_t kvb);

/** Transaction ids of a package's parents. */
using PackageParentIds = std::unordered_set<uint256, TxidBucketHasher>;

class MempoolAcceptContext
{
    /** Declared first so that it outlives m_view, which rests on it. */
    CCoinsView m_empty_view;

public:
    /** The cache every coin lookup of the attempt goes through. */
    CCoinsViewCache m_view;
    /** The chain state's coins cache: confirmed coins only. */
    CCoinsViewCache& m_coins_tip;

    uint64_t m_ancestor_count_limit;
    uint64_t m_ancestor_size_limit;
    uint64_t m_descendant_count_limit;
    uint64_t m_descendant_size_limit;
    /** The candidate conflicts with mempool transactions. */
    bool m_is_replacement{false};

    /** Reads -limitancestorcount, -limitancestorsize, -limitdescendantcount
     *  and -limitdescendantsize anew from args. */
    MempoolAcceptContext(CCoinsViewCache& coins_tip, const ArgsManager& args);
    /** The same from the process-wide arguments. */
    explicit MempoolAcceptContext(CCoinsViewCache& coins_tip);
    MempoolAcceptContext(const MempoolAcceptContext&) = delete;
    MempoolAcceptContext& operator=(const MempoolAcceptContext&) = delete;

    CCoinsView& EmptyView() { return m_empty_view; }

    /** True when input spends an output of a package parent (its index not
     *  looked at) or an unspent coin m_view finds, pulling it in. The package
     *  step points m_view at m_coins_tip first. */
    [[nodiscard]] bool InputFromPackageOrChain(const CTxIn& input, const PackageParentIds& parent_ids) const;
};

#endif // KORVANE_VALIDATION_MEMPOOL_CONTEXT_H
