// HMAC-SHA256 (RFC 2104): see crypto/hmac.h for the contract.
#ifndef KORVANE_CRYPTO_HMAC_SHA256_H
#define KORVANE_CRYPTO_HMAC_SHA256_H

#include <crypto/hmac.h>
#include <crypto/sha256.h>

using CHMAC_SHA256 = CHMAC<CSHA256, 64>;
extern template class CHMAC<CSHA256, 64>;

#endif // KORVANE_CRYPTO_HMAC_SHA256_H
