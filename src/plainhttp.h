// Plain HTTP exchanges with the asset registry and the reference-price feed:
// one request per call to an "http://host[:port]/path" URL, connection
// closed afterwards, no redirects followed, no retries. The two callers
// differ only in their texts, time-out option, method and limits.
#ifndef KORVANE_PLAINHTTP_H
#define KORVANE_PLAINHTTP_H

#include <cstdint>
#include <string>

/** GET (empty body) or POST of a JSON body to the registry, time-out
 *  -assetregistrytimeout, answers capped at 32 MiB. True when an answer arrived, whatever its status,
 *  with status and reply set; false with error set otherwise. Raises
 *  std::runtime_error "cannot create event_base" or "create connection
 *  failed". */
bool AssetRegistryHttpRequest(const std::string& url, const std::string& body, int32_t& status, std::string& reply, std::string& error);

/** GET from the price feed, time-out -referencepricestimeout, answers capped
 *  at 1 MiB; true only for status 200, with body set. Raises as above. */
bool ReferencePriceHttpGet(const std::string& url, std::string& body, std::string& error);

#endif // KORVANE_PLAINHTTP_H
