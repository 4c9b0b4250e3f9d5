// Registration of the proof-of-stake, anchoring and sidechain commands.
#include <rpc/pos.h>

#include <rpc/server.h>
#include <rpc/util.h>

std::span<const CRPCCommand> PosRPCCommands()
{
    // In the blockchain command table's order.
    static const CRPCCommand commands[] = {
        {"blockchain", &getmempoolcongestion},
        {"blockchain", &getsidechaininfo},
        {"blockchain", &getanchorstatus},
        {"blockchain", &getmainchainrpcstats},
        {"blockchain", &getposschedule},
        {"blockchain", &getposslot},
        {"blockchain", &getposrecentblocks},
        {"blockchain", &getstakerinfo},
        {"blockchain", &startposproducer},
        {"blockchain", &getstakescript},
        {"blockchain", &getdelegationscript},
        {"blockchain", &getdelegationinfo},
        {"blockchain", &listpools},
        {"blockchain", &getpayoutscript},
        {"blockchain", &getpayoutinfo},
        {"blockchain", &getcheckpointinfo},
        {"blockchain", &getposfinality},
    };
    return commands;
}

void RegisterPosRPCCommands(RPCCommandTable& table)
{
    for (const CRPCCommand& c : PosRPCCommands()) table.appendCommand(c.m_name, &c);
}
