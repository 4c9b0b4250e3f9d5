// The reference-price feed: US-dollar prices per asset unit from an outside
// feed (-referencepricesurl), for display only. Refreshed shortly after
// start-up and then every -referencepricespoll seconds on the node's
// scheduler; the cache holds the prices of the last answer that had at least
// one usable price and is swapped whole, so readers see the old or the new
// map, never a mix. A refresh never ends the node.
#ifndef KORVANE_REFERENCEPRICES_H
#define KORVANE_REFERENCEPRICES_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class CScheduler;
class UniValue;

static constexpr int64_t DEFAULT_REFERENCE_PRICES_POLL = 120;

/** Upper-case ticker → price (above 0). */
using ReferencePriceMap = std::map<std::string, double>;

extern std::mutex g_reference_prices_mutex;
extern ReferencePriceMap g_reference_prices;

/** With -referencepricesurl set: logs, schedules one refresh 3 s from now
 *  and, with a positive -referencepricespoll, a repeating one. */
void StartReferencePrices(CScheduler& scheduler);

/** Fetches once: the number of prices now cached; 0 without a URL or when
 *  the answer held no usable price (the cache is kept); -1 when the fetch
 *  failed or the answer is not an object. */
int32_t RefreshReferencePrices();

/** The usable prices of a feed object: number members and objects with a
 *  number "price", above 0 under a non-empty key, keys upper-cased, the later
 *  of two equal tickers winning. */
ReferencePriceMap ReadReferencePrices(const UniValue& feed);

/** A copy of the cache. */
ReferencePriceMap GetReferencePrices();

#endif // KORVANE_REFERENCEPRICES_H
