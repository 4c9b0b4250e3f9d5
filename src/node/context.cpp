#include <node/context.h>

#include <addrman.h>
#include <banman.h>
#include <interfaces/chain.h>
#include <interfaces/init.h>
#include <interfaces/wallet.h>
#include <net.h>
#include <net_processing.h>
#include <policy/fees.h>
#include <pos_producer.h>
#include <scheduler.h>
#include <txmempool.h>
#include <validation.h>

namespace node {

NodeContext::NodeContext() = default;
// Members go in the reverse of their declaration order; the owned services'
// complete types are only needed here.
NodeContext::~NodeContext() = default;

} // namespace node
