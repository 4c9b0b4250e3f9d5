// The raw-transaction command table over the acceptance fixture's real
// chain state and mempool: calls by name with positional parameters, the
// answer or the thrown error object, with or without the node context.
// The call helpers, the container an answer holds and the error-table
// runner stand alone for tests that keep a table of their own.
#ifndef KORVANE_TEST_RPCRAWTX_RAWTX_COMMAND_FIXTURE_H
#define KORVANE_TEST_RPCRAWTX_RAWTX_COMMAND_FIXTURE_H

#include <test/interfaces/node_context_fixture.h>
#include <test/util/rpc/rpc_test_setup.h>

#include <core_io.h>
#include <key.h>
#include <psbt.h>
#include <rpc/rawtransaction.h>
#include <rpc/server.h>
#include <script/destination_io.h>
#include <univalue.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

/** method with positional params, with the node context when given. */
inline RpcOutcome ExecuteCommand(const RPCCommandTable& table, const std::string& method, const UniValue& params,
                                 node::NodeContext* context)
{
    JSONRPCRequest request;
    request.m_method = method;
    request.m_params = params;
    if (context) request.m_context = context;
    return ExecuteRequest(table, request);
}

/** The same from a request body parsed as a client's, so that request
 *  parsing logs what it logs for the call. */
inline RpcOutcome ExecuteParsed(const RPCCommandTable& table, const std::string& method, const UniValue& params,
                                node::NodeContext* context)
{
    UniValue body(UniValue::VOBJ);
    body.pushKV("method", method);
    body.pushKV("params", params);
    body.pushKV("id", 1);
    JSONRPCRequest request;
    request.parse(body);
    if (context) request.m_context = context;
    return ExecuteRequest(table, request);
}

/** The container a successful answer holds (expects success). */
inline PartiallySignedTx PsbtOfAnswer(const RpcOutcome& out)
{
    PartiallySignedTx psbt;
    std::string error;
    EXPECT_TRUE(out.ok()) << out.error.write();
    if (out.ok()) {
        EXPECT_TRUE(PsbtFromBase64(psbt, out.result.get_str(), error)) << error;
    }
    return psbt;
}

/** One row of a command's error table: the call's parameters and the code
 *  and message it must be refused with. */
struct RpcErrorRow {
    std::string name;
    UniValue params;
    int code;
    std::string message;
};

/** Runs every row through call and compares the refusals. */
template <typename Call>
void ExpectRefusals(const std::vector<RpcErrorRow>& rows, Call call)
{
    for (const RpcErrorRow& row : rows) {
        const RpcOutcome out = call(row.params);
        EXPECT_EQ(out.code(), row.code) << row.name << ": " << out.error.write();
        EXPECT_EQ(out.message(), row.message) << row.name;
    }
}

class RawTxCommandFixture : public NodeContextFixture
{
protected:
    RpcTestSetup m_rpc; //!< the server state: warm-up over, no shutdown
    RPCCommandTable m_table;

    void SetUp() override
    {
        NodeContextFixture::SetUp();
        RegisterRawTransactionCommands(m_table);
    }

    RpcOutcome CallWith(const std::string& method, const UniValue& params, node::NodeContext* context)
    {
        return ExecuteCommand(m_table, method, params, context);
    }
    RpcOutcome Call(const std::string& method, const UniValue& params) { return CallWith(method, params, &m_node); }
    /** Parameters from a JSON array text. */
    RpcOutcome CallJson(const std::string& method, const std::string& params)
    {
        UniValue parsed;
        EXPECT_TRUE(parsed.read(params)) << params;
        return Call(method, parsed);
    }
    /** As CallJson, through request parsing (which logs the method while
     *  RPC logging is on) before the table. */
    RpcOutcome CallParsed(const std::string& method, const std::string& params)
    {
        UniValue parsed;
        EXPECT_TRUE(parsed.read(params)) << params;
        return ExecuteParsed(m_table, method, parsed, &m_node);
    }
    std::string Help(const std::string& method)
    {
        JSONRPCRequest request;
        return m_table.help(method, request);
    }

    /** A fresh key's witness key-hash address, confidential when asked. */
    static std::string NewAddress(bool confidential = false, CPubKey* blinding_out = nullptr)
    {
        CKey key;
        key.MakeNewKey(true);
        WitnessV0KeyHash dest(PKHash(key.GetPubKey()));
        if (confidential) {
            CKey blinding;
            blinding.MakeNewKey(true);
            dest.blinding_pubkey = blinding.GetPubKey();
            if (blinding_out) *blinding_out = dest.blinding_pubkey;
        }
        return EncodeDestination(dest);
    }
};

#endif // KORVANE_TEST_RPCRAWTX_RAWTX_COMMAND_FIXTURE_H
