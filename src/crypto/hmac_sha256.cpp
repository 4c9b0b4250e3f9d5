/*
 * Emits the single HMAC-SHA256 instantiation that the header declares extern.
 */
#include <crypto/hmac_sha256.h>

template class CHMAC<CSHA256, 64>;
