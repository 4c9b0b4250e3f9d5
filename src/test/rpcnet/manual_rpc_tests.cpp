// The manual connection commands over real connection managers on
// 127.0.0.1: the added-node list and its status, one-off and typed
// connections to a second node, disconnection by name and by id, the
// network switch, and random addnode input.
#include <test/primitives/robustness.h>
#include <test/rpcnet/net_fixture.h>

#include <string>
#include <vector>

namespace {

using namespace rpcnet_test;

using ManualConnections = NetCommandsTest;

// Drives addnode, getaddednodeinfo, addconnection, disconnectnode and setnetworkactive against a
// connection manager that each test starts with StartNetwork. The connection test also starts a
// second node and dials it by its loopback address and port. A command can return before its
// connection is up or gone, so the test waits on the manager's node counts before it reads peers
// or takes the next step. The list of added names and the live connections are separate: onetry
// connects without listing, and removing a name leaves its peer connected.
TEST_F(ManualConnections, AddedNodeList)
{
    StartNetwork();
    // Unroutable test addresses: the added-node thread's attempts fail at once.
    EXPECT_TRUE(CallOk("addnode", Positional("127.0.0.1:1", "add")).isNull());
    const RpcOutcome twice = Call("addnode", Positional("127.0.0.1:1", "add"));
    EXPECT_EQ(twice.code(), -23);
    EXPECT_EQ(twice.message(), "Error: Node already added");
    EXPECT_TRUE(CallOk("addnode", Positional("127.0.0.1:2", "add")).isNull());

    const UniValue all = CallOk("getaddednodeinfo");
    ASSERT_EQ(all.size(), 2u);
    // The whole text is compared, which also fixes the field order and the empty addresses array
    // for a node that is not connected.
    EXPECT_EQ(all[0].write(), "{\"addednode\":\"127.0.0.1:1\",\"connected\":false,\"addresses\":[]}");
    EXPECT_EQ(all[1]["addednode"].get_str(), "127.0.0.1:2");
    EXPECT_EQ(CallOk("getaddednodeinfo", Positional("127.0.0.1:2")).size(), 1u);

    EXPECT_TRUE(CallOk("addnode", Positional("127.0.0.1:1", "remove")).isNull());
    const RpcOutcome gone = Call("addnode", Positional("127.0.0.1:1", "remove"));
    EXPECT_EQ(gone.code(), -24);
    EXPECT_EQ(gone.message(), "Error: Node could not be removed. It has not been added previously.");
    // Asking for one name that is not on the list is an error, whereas asking for the whole list
    // when it is empty returns [].
    const RpcOutcome unknown = Call("getaddednodeinfo", Positional("127.0.0.1:1"));
    EXPECT_EQ(unknown.code(), -24);
    EXPECT_EQ(unknown.message(), "Error: Node has not been added.");

    // An unknown command word returns the help text as its message. Matching is case-sensitive, so
    // "ADD" and "Onetry" are both unknown.
    const std::string help = addnode().ToString();
    for (const std::string command : {"ADD", "Onetry", "", "delete"}) {
        const RpcOutcome out = Call("addnode", Positional("127.0.0.1:1", command));
        EXPECT_EQ(out.code(), -1) << command;
        EXPECT_EQ(out.message(), help) << command;
    }
    EXPECT_EQ(Call("addnode", Positional(5, "add")).message(), "JSON value is not a string as expected");
}

TEST_F(ManualConnections, ConnectToASecondNode)
{
    CConnman& connman = StartNetwork();
    const std::string remote = "127.0.0.1:" + std::to_string(StartRemote());

    EXPECT_TRUE(CallOk("addnode", Positional(remote, "onetry")).isNull());
    // The outbound count must reach one before getpeerinfo is read, or peers[0] might not exist
    // yet.
    ASSERT_TRUE(WaitUntil([&] { return connman.GetNodeCountByDirection(DIRECTION_OUT) == 1; }));
    UniValue peers = CallOk("getpeerinfo");
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_EQ(peers[0]["addr"].get_str(), remote);
    EXPECT_EQ(peers[0]["connection_type"].get_str(), "manual");
    EXPECT_FALSE(peers[0]["inbound"].get_bool());
    // A second try under the same name does nothing.
    EXPECT_TRUE(CallOk("addnode", Positional(remote, "onetry")).isNull());
    EXPECT_EQ(CallOk("getconnectioncount").getInt<int>(), 1);
    // onetry names are not on the list; an added name is reported
    // connected through the peer with its address.
    EXPECT_EQ(CallOk("getaddednodeinfo").write(), "[]");
    EXPECT_TRUE(CallOk("addnode", Positional(remote, "add")).isNull());
    EXPECT_EQ(CallOk("getaddednodeinfo", Positional(remote)).write(),
              "[{\"addednode\":\"" + remote + "\",\"connected\":true,\"addresses\":[{\"address\":\"" + remote + "\",\"connected\":\"outbound\"}]}]");

    // By name: the exact connection name only.
    EXPECT_EQ(Call("disconnectnode", Positional("127.0.0.1")).code(), -29);
    // The name leaves the list before the disconnect; otherwise the added-node thread could dial
    // it again and the wait for zero connections might fail.
    EXPECT_TRUE(CallOk("addnode", Positional(remote, "remove")).isNull());
    EXPECT_TRUE(CallOk("disconnectnode", Positional(remote)).isNull());
    ASSERT_TRUE(WaitUntil([&] { return connman.GetNodeCountByDirection(DIRECTION_BOTH) == 0; }));

    // A typed test connection, the type text trimmed.
    const UniValue opened = CallOk("addconnection", Positional(remote, " \tfeeler\n"));
    // The answer gives the type without the surrounding blanks, so the trimmed text is what the
    // command works with.
    EXPECT_EQ(opened.write(), "{\"address\":\"" + remote + "\",\"connection_type\":\"feeler\"}");
    ASSERT_TRUE(WaitUntil([&] { return connman.GetNodeCountByDirection(DIRECTION_OUT) == 1; }));
    peers = CallOk("getpeerinfo");
    EXPECT_EQ(peers[0]["connection_type"].get_str(), "feeler");

    // By id, with an empty address or the id alone.
    const NodeId id = peers[0]["id"].getInt<int64_t>();
    // No peer has this id. The refusal must leave the real peer connected, because the next call
    // disconnects it.
    EXPECT_EQ(Call("disconnectnode", Positional("", id + 100)).code(), -29);
    EXPECT_TRUE(CallOk("disconnectnode", Positional("", id)).isNull());
    ASSERT_TRUE(WaitUntil([&] { return connman.GetNodeCountByDirection(DIRECTION_BOTH) == 0; }));
    CallOk("addconnection", Positional(remote, "block-relay-only"));
    ASSERT_TRUE(WaitUntil([&] { return connman.GetNodeCountByDirection(DIRECTION_OUT) == 1; }));
    const NodeId second = CallOk("getpeerinfo")[0]["id"].getInt<int64_t>();
    // Named parameters leave the address out altogether, a different path from the empty string
    // used above.
    UniValue named(UniValue::VOBJ);
    named.pushKV("nodeid", second);
    EXPECT_TRUE(CallOk("disconnectnode", named).isNull());
    ASSERT_TRUE(WaitUntil([&] { return connman.GetNodeCountByDirection(DIRECTION_BOTH) == 0; }));

    // Switched off, the node opens nothing.
    EXPECT_FALSE(CallOk("setnetworkactive", Positional(false)).get_bool());
    EXPECT_FALSE(CallOk("setnetworkactive", Positional(false)).get_bool());
    // onetry answers null even with the network off; only the connection count shows that nothing
    // was opened.
    EXPECT_TRUE(CallOk("addnode", Positional(remote, "onetry")).isNull());
    EXPECT_EQ(CallOk("getconnectioncount").getInt<int>(), 0);
    EXPECT_TRUE(CallOk("setnetworkactive", Positional(true)).get_bool());
    EXPECT_TRUE(CallOk("addnode", Positional(remote, "onetry")).isNull());
    // The same onetry now connects, which shows that the switch, not the address, held it back
    // before.
    EXPECT_TRUE(WaitUntil([&] { return connman.GetNodeCountByDirection(DIRECTION_OUT) == 1; }));
}

TEST_F(ManualConnections, DisconnectArgumentPairs)
{
    StartNetwork();
    const std::string both = "Only one of address and nodeid should be provided.";
    struct Case {
        UniValue params;
        int code;
        std::string message;
    };
    // Exactly one of the two arguments must be given. An empty or null address beside an id counts
    // as not given, so ("", 5) is a lookup by id that finds no peer. The both-given check comes
    // before the type check: (7, 5) reports the pair, while 7 alone reports the wrong type.
    const std::vector<Case> cases{
        {Positional(UniValue(), UniValue()), -32602, both},
        {Positional("127.0.0.1:7042", 5), -32602, both},
        {Positional(7, 5), -32602, both},
        {Positional("", 5), -29, "Node not found in connected nodes"},
        {Positional(UniValue(), 5), -29, "Node not found in connected nodes"},
        {Positional("127.0.0.1:7042"), -29, "Node not found in connected nodes"},
        {Positional("", "five"), -1, "JSON value is not an integer as expected"},
        {Positional(7), -1, "JSON value is not a string as expected"},
    };
    for (const Case& c : cases) {
        const RpcOutcome out = Call("disconnectnode", c.params);
        EXPECT_EQ(out.code(), c.code) << c.params.write();
        EXPECT_EQ(out.message(), c.message) << c.params.write();
    }
    EXPECT_EQ(Call("setnetworkactive", Positional("yes")).message(), "JSON value is not a boolean as expected");
}

TEST_F(ManualConnections, TypedConnectionRules)
{
    // A manager with no block-relay-only slot.
    StartNetwork([](CConnman::Options& options) { options.m_max_block_relay_out = 0; });
    const std::string help = addconnection().ToString();
    // "manual" is a type that getpeerinfo reports, yet it cannot be requested here. A bad type
    // gives -8 with the help text, and case matters.
    for (const std::string type : {"manual", "inbound", "Feeler", "outbound", ""}) {
        const RpcOutcome out = Call("addconnection", Positional("127.0.0.1:1", type));
        EXPECT_EQ(out.code(), -8) << type;
        EXPECT_EQ(out.message(), help) << type;
    }
    // Wrong JSON types give -3 from this command, not the -1 that addnode and disconnectnode give.
    const RpcOutcome wrong_type = Call("addconnection", Positional("127.0.0.1:1", 4));
    EXPECT_EQ(wrong_type.code(), -3);
    EXPECT_EQ(wrong_type.message(), "Expected type string, got number");
    EXPECT_EQ(Call("addconnection", Positional(UniValue(), "feeler")).code(), -3);

    const RpcOutcome full = Call("addconnection", Positional("127.0.0.1:1", "block-relay-only"));
    EXPECT_EQ(full.code(), -34);
    EXPECT_EQ(full.message(), "Error: Already at capacity for specified connection type.");

    // Off a regression-test chain the command refuses before reading anything.
    SelectParams("main");
    // Both arguments are numbers and would give -3 if they were read; the -1 below shows that the
    // chain check comes first.
    const RpcOutcome main_chain = Call("addconnection", Positional(1, 2));
    SelectParams("regtest");
    EXPECT_EQ(main_chain.code(), -1);
    EXPECT_EQ(main_chain.message(), "addconnection is for regression testing (chain should have \"regtest\" in the name) only.");
}

// Random names and commands: each call answers null or an error object.
TEST_F(ManualConnections, RandomAddnodeInputAnswersCleanly)
{
    StartNetwork();
    ASSERT_TRUE(CallOk("setnetworkactive", Positional(false)).isBool()); // nothing dials out
    // The length 25 is needed because the literal contains a NUL: 16 hex digits, 6 separators, the
    // NUL, 0xff and the dash. Without it the alphabet would end after the space. Update it when
    // changing the text.
    const std::string alphabet = std::string("0123456789abcdef.:[]/ \x00\xff-", 25);
    const std::vector<std::string> commands{"add", "remove", "onetry", "Add", ""};
    robustness::Rng rng(0x6164646eULL);
    for (int i = 0; i < 1500; ++i) {
        std::string text;
        const size_t len = rng.Below(40);
        for (size_t j = 0; j < len; ++j) text += alphabet[rng.Below(alphabet.size())];
        const RpcOutcome out = Call("addnode", Positional(text, commands[rng.Below(commands.size())]));
        // Names added in earlier rounds stay on the list, so a repeated text can give -23 as well
        // as success. -24 comes from removing a name that is not there, and -1 from the unknown
        // words "Add" and "".
        if (!out.ok()) { EXPECT_TRUE(out.code() == -1 || out.code() == -23 || out.code() == -24) << out.code(); }
        const RpcOutcome info = Call("getaddednodeinfo", Positional(text));
        // The lookup succeeds when the text is on the list, for instance just after an add;
        // otherwise -24 is the only accepted code.
        if (!info.ok()) { EXPECT_EQ(info.code(), -24); }
    }
    // The list may now hold names with NUL and 0xff bytes, and the command must still be able to
    // report all of it.
    CallOk("getaddednodeinfo");
}

} // namespace
