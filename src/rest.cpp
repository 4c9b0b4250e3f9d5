#include <rest.h>

#include <httpserver.h>
#include <logging.h>

void StartREST(const std::any& context)
{
    LogPrintf("WARNING: the REST interface is enabled; it has no login and skips the RPC whitelists\n");
}

void InterruptREST() {}

void StopREST() {}
