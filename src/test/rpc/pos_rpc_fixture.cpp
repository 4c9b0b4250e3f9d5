#include <test/rpc/pos_rpc_fixture.h>

#include <rpc/exchangerates.h>
#include <rpc/server.h>

void RegisterPosCommandsOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { 
        RegisterPosRPCCommands(g_rpc_table);
        RegisterExchangeRatesRPCCommands(g_rpc_table);
    });
}

std::vector<std::string> KeysOf(const UniValue& object) { return object.getKeys(); }
