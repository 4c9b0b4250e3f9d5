/*
 * Emits the single HMAC-SHA512 instantiation that the header declares extern.
 */
#include <crypto/hmac_sha512.h>

template class CHMAC<CSHA512, 128>;
