// Wallet commands as the node runs them: the RPC server state of
// RpcTestSetup, an in-process regtest node over the generated chain, a
// wallet directory and context of LifeEnv on that node's chain, and
// every row of the wallet command table registered in g_rpc_table with the
// loader's kind of handler, which puts the wallet context into a copy of the
// request. Calls go through g_rpc_table with the request path of a wallet
// ("/wallet/<name>", percent-encoded by the caller) or another path.
#ifndef KORVANE_TEST_UTIL_WALLET_WALLET_RPC_H
#define KORVANE_TEST_UTIL_WALLET_WALLET_RPC_H

#include <rpc/server.h>
#include <test/util/rpc/rpc_test_setup.h>
#include <test/util/wallet/life.h>
#include <test/util/wallet/node_fixture.h>
#include <wallet/rpc/wallet.h>

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <utility>

namespace wallet_test {

/** The wallet rows in g_rpc_table for the object's life. */
class WalletRpcTable
{
public:
    explicit WalletRpcTable(wallet::WalletContext& context)
    {
        for (const CRPCCommand& row : wallet::GetWalletCommandTable()) {
            const CRPCCommand* inner = &row;
            m_rows.emplace_back(
                row.m_category, row.m_name,
                [&context, inner](const JSONRPCRequest& request, UniValue& result, bool last_handler) {
                    JSONRPCRequest copy = request;
                    copy.m_context = &context;
                    return inner->m_actor(copy, result, last_handler);
                },
                row.m_arg_names, row.m_unique_id);
            g_rpc_table.appendCommand(row.m_name, &m_rows.back());
        }
    }
    ~WalletRpcTable()
    {
        for (const CRPCCommand& row : m_rows) g_rpc_table.removeCommand(row.m_name, &row);
    }
    WalletRpcTable(const WalletRpcTable&) = delete;
    WalletRpcTable& operator=(const WalletRpcTable&) = delete;

private:
    std::list<CRPCCommand> m_rows;
};

class WalletRpcTest : public ::testing::Test
{
protected:
    RpcTestSetup m_rpc;
    InProcessNode m_node{NodeChain::GENERATED};
    LifeEnv m_life{&m_node.Chain()};
    WalletRpcTable m_table{m_life.Context()};

    /** method at uri ("" for an in-process call without a path). */
    RpcOutcome CallAt(const std::string& uri, const std::string& method, const UniValue& params = UniValue(UniValue::VARR))
    {
        JSONRPCRequest request = m_rpc.MakeRequest(method, params);
        request.m_uri = uri;
        return ExecuteRequest(g_rpc_table, request);
    }
    /** method on the wallet named name. */
    RpcOutcome CallOn(const std::string& name, const std::string& method, const UniValue& params = UniValue(UniValue::VARR))
    {
        return CallAt("/wallet/" + name, method, params);
    }
    /** As CallOn, for a call that must succeed. */
    UniValue OkOn(const std::string& name, const std::string& method, const UniValue& params = UniValue(UniValue::VARR))
    {
        RpcOutcome outcome = CallOn(name, method, params);
        EXPECT_TRUE(outcome.ok()) << method << ": " << outcome.message();
        return outcome.result;
    }
    /** createwallet at "/" with positional params after the name. */
    RpcOutcome Create(const std::string& name, UniValue extra = UniValue(UniValue::VARR))
    {
        UniValue params(UniValue::VARR);
        params.push_back(name);
        for (const UniValue& v : extra.getValues()) params.push_back(v);
        return CallAt("/", "createwallet", params);
    }
};

/** A JSON array of the values. */
template <typename... Values>
UniValue Params(Values&&... values)
{
    UniValue params(UniValue::VARR);
    (params.push_back(UniValue(std::forward<Values>(values))), ...);
    return params;
}

} // namespace wallet_test

#endif // KORVANE_TEST_UTIL_WALLET_WALLET_RPC_H
