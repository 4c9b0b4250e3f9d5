// REST: read-only chain, block, transaction, mempool, filter and
// unspent-output data under "/rest/", without a login and outside the RPC
// whitelists, so off unless -rest is given. Refused with 503 while the RPC
// server warms up. Errors are plain text ending "\r\n".
#ifndef KORVANE_REST_H
#define KORVANE_REST_H

#include <any>

/** Register the REST routes; context is the node's node::NodeContext*. */
void StartREST(const std::any& context);
void InterruptREST();
void StopREST();

#endif // KORVANE_REST_H
