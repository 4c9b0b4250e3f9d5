/*
 * Turns the configured size and count options into the limits one acceptance attempt works under,
 * and answers whether an input's coin comes from a package parent or from the coins view. Both
 * constructors end in the same member list; the shorter one passes g_args.
 */
#include <validation_mempool_context.h>

#include <common/args.h>

#include <limits>

uint64_t SizeLimitFromOption(int64_t kvb)
{
    constexpr int64_t FACTOR = 1000;
    constexpr int64_t MAX = std::numeric_limits<int64_t>::max();
    constexpr int64_t MIN = std::numeric_limits<int64_t>::min();
    int64_t bytes;
    // Comparing with the divided bounds keeps the test itself from overflowing: 101 gives 101000,
    // while -1 gives -1000, which taken as unsigned is 2^64 - 1000.
    if (kvb > MAX / FACTOR) {
        bytes = MAX;
    } else if (kvb < MIN / FACTOR) {
        bytes = MIN;
    } else {
        bytes = kvb * FACTOR;
    }
    return static_cast<uint64_t>(bytes);
}

MempoolAcceptContext::MempoolAcceptContext(CCoinsViewCache& coins_tip, const ArgsManager& args)
    : m_view(&m_empty_view),
      m_coins_tip(coins_tip),
      m_ancestor_count_limit(static_cast<uint64_t>(args.GetIntArg("-limitancestorcount", DEFAULT_ANCESTOR_LIMIT))),
      m_ancestor_size_limit(SizeLimitFromOption(args.GetIntArg("-limitancestorsize", DEFAULT_ANCESTOR_SIZE_LIMIT_KVB))),
      m_descendant_count_limit(static_cast<uint64_t>(args.GetIntArg("-limitdescendantcount", DEFAULT_DESCENDANT_LIMIT))),
      m_descendant_size_limit(SizeLimitFromOption(args.GetIntArg("-limitdescendantsize", DEFAULT_DESCENDANT_SIZE_LIMIT_KVB)))
{
}

MempoolAcceptContext::MempoolAcceptContext(CCoinsViewCache& coins_tip) : MempoolAcceptContext(coins_tip, g_args) {}

bool MempoolAcceptContext::InputFromPackageOrChain(const CTxIn& input, const PackageParentIds& parent_ids) const
{
    if (parent_ids.count(input.prevout.hash)) return true;
    return m_view.HaveCoin(input.prevout);
}
