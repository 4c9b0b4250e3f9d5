// Registration of the proof-of-stake, anchoring and sidechain commands.
#include <rpc/pos.h>

#include <rpc/server.h>
#include <rpc/util.h>

void RegisterPosRPCCommands(RPCCommandTable& table)
{
    // The blockchain table's order: rows 17, 27-40, 42 and 43.
    static const CRPCCommand commands[] = {
        {"blockchain", &getcheckpointinfo},
        {"blockchain", &getposfinality},
    };
    for (const CRPCCommand& c : commands) table.appendCommand(c.m_name, &c);
}
