// The four command tables: names, categories and order as start-up appends
// them, and every help text opening and closing with a line break.
#include <test/rpc/pos_rpc_fixture.h>

#include <rpc/exchangerates.h>
#include <rpc/supervision.h>
#include <rpc/valmora.h>

namespace {

// Returns the command names in table order and checks each category on the way. A wrong category
// is a non-fatal failure, so the list is still complete for the caller's comparison.
std::vector<std::string> Names(std::span<const CRPCCommand> table, const std::string& category)
{
    std::vector<std::string> names;
    for (const CRPCCommand& c : table) {
        EXPECT_EQ(c.m_category, category) << c.m_name;
        names.push_back(c.m_name);
    }
    return names;
}

TEST_F(PosRpcPlainTest, TablesHoldTheirCommandsInOrder)
{
    // Whole lists are compared, so adding, removing or moving a command fails here until the
    // expected list is changed with it.
    EXPECT_EQ(Names(PosRPCCommands(), "blockchain"),
              (std::vector<std::string>{"getmempoolcongestion", "getsidechaininfo", "getanchorstatus", "getmainchainrpcstats", "getposschedule",
                                        "getposslot", "getposrecentblocks", "getstakerinfo", "startposproducer", "getstakescript",
                                        "getdelegationscript", "getdelegationinfo", "listpools", "getpayoutscript", "getpayoutinfo",
                                        "getcheckpointinfo", "getposfinality"}));
    EXPECT_EQ(Names(ExchangeRatesRPCCommands(), "exchangerates"),
              (std::vector<std::string>{"getfeeexchangerates", "getreferenceprices", "setfeeexchangerates", "getfeeacceptancepolicy", "getfeeassetinfo"}));
    EXPECT_EQ(Names(SupervisionRPCCommands(), "supervision"),
              (std::vector<std::string>{"getsupervisedassetid", "getsupervisionrecordhash", "buildsupervisionrecord", "getsupervisionunfreezehash",
                                        "getsupervisedassets", "getassetfreezes", "isassetfrozen", "decodesupervisionscript",
                                        "addsupervisionrecordoutput", "setsupervisionunfreezesig", "submitsupervisionrecord",
                                        "getsupervisionsubmissions"}));
    EXPECT_EQ(Names(ValmoraRPCCommands(), "valmora"), std::vector<std::string>{"getvalmoraaccount"});
    // Index 9 is getstakescript in the order checked above. A command inserted ahead of it shifts
    // this index and the next one.
    EXPECT_EQ(PosRPCCommands()[9].m_arg_names,
              (std::vector<std::string>{"pubkey", "csv_blocks", "csv_seconds", "blspubkey", "pop", "marlith_locktime"}));
    // Index 12 is listpools, counted from 0 in the same list.
    EXPECT_EQ(PosRPCCommands()[12].m_arg_names, (std::vector<std::string>{"signer", "window", "include_delegators", "include_undeclared"}));

    // Every help names the command, then a blank line, then its description.
    for (const auto table : {PosRPCCommands(), ExchangeRatesRPCCommands(), SupervisionRPCCommands(), ValmoraRPCCommands()}) {
        for (const CRPCCommand& c : table) {
            const std::string help = CallOk("help", Params(c.m_name)).get_str();
            // Searching backwards from position 0 can match only at the very start, so this is a
            // "starts with" test; a name found later in the text does not count.
            EXPECT_EQ(help.rfind(c.m_name, 0), 0u) << help;
            EXPECT_NE(help.find("\n\n"), std::string::npos) << c.m_name;
        }
    }
    // These two checks pin the wording itself, including where the lines break, so a rewording of
    // either help text must be repeated here.
    const std::string slot = CallOk("help", Params("getposslot")).get_str();
    EXPECT_NE(slot.find("For Proof-of-Stake chains: this node's own standing in the election for the NEXT block."), std::string::npos);
    const std::string finality = CallOk("help", Params("getposfinality")).get_str();
    EXPECT_NE(finality.find("The immediate-finality point of this node and what, if anything, is holding the next one: a\n"
                            "quorum-certified block becomes final after -posfinalitydelayms on the active chain, and not while a\n"
                            "competing quorum certificate at its height awaits its block (at most -posfinalityholdms).\n"),
              std::string::npos)
        << finality;
    // A wrong argument count answers with the help.
    const RpcOutcome extra = Call("getposfinality", Params(1));
    EXPECT_EQ(extra.code(), -1);
    // The line break belongs to the pattern: it makes the first line the bare command name, so
    // neither a longer name with the same beginning nor an argument list after it would match. The
    // command takes no arguments, so a single one is already too many.
    EXPECT_EQ(extra.message().rfind("getposfinality\n", 0), 0u);
}

} // namespace
