// Wallet commands called as the node runs them: through a command table
// holding the wallet's rows, with "/wallet/<name>" as the path and the
// wallet context in the request, on descriptor wallets over an in-process
// node. ManualRpcTimers stands in for the RPC timer facility: it keeps the
// scheduled tasks (one per name, a new one replacing the old) until the test
// runs them.
#ifndef KORVANE_TEST_WALLETRPC_WALLET_RPC_FIXTURE_H
#define KORVANE_TEST_WALLETRPC_WALLET_RPC_FIXTURE_H

#include <test/util/rpc/rpc_test_setup.h>
#include <test/util/wallet/node_fixture.h>
#include <test/util/wallet/wallet_fixture.h>
#include <test/util/wallet/wallet_test_util.h>

#include <rpc/server.h>
#include <wallet/context.h>
#include <wallet/rpc/wallet.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace walletrpc_test {

class ManualRpcTimers : public RPCTimerInterface
{
public:
    struct State {
        std::mutex mutex;
        std::map<int, std::pair<std::function<void()>, int64_t>> pending; //!< id -> task, millis
        int next_id{0};
    };
    class Timer : public RPCTimerBase
    {
    public:
        Timer(std::shared_ptr<State> state, int id) : m_state(std::move(state)), m_id(id) {}
        ~Timer() override
        {
            std::lock_guard lock(m_state->mutex);
            m_state->pending.erase(m_id);
        }

    private:
        std::shared_ptr<State> m_state;
        int m_id;
    };

    const char* GetName() override { return "manual"; }
    RPCTimerBase* CreateTimer(std::function<void()> func, int64_t millis) override
    {
        std::lock_guard lock(m_state->mutex);
        const int id = m_state->next_id++;
        m_state->pending.emplace(id, std::make_pair(std::move(func), millis));
        return new Timer(m_state, id);
    }
    /** The delays of the pending tasks, in scheduling order. */
    std::vector<int64_t> PendingDelays()
    {
        std::lock_guard lock(m_state->mutex);
        std::vector<int64_t> out;
        for (const auto& [id, entry] : m_state->pending) out.push_back(entry.second);
        return out;
    }
    /** Runs every pending task once (they stay registered, as a fired timer
     *  does until replaced). */
    void RunAll()
    {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(m_state->mutex);
            for (auto& [id, entry] : m_state->pending) tasks.push_back(entry.first);
        }
        for (auto& task : tasks) task();
    }

private:
    std::shared_ptr<State> m_state{std::make_shared<State>()};
};

class WalletRpcTest : public ::testing::Test
{
protected:
    std::unique_ptr<RpcTestSetup> m_setup;
    std::unique_ptr<wallet_test::TempDir> m_dir;
    std::unique_ptr<wallet_test::InProcessNode> m_node;
    wallet::WalletContext m_context;
    RPCCommandTable m_table;
    std::shared_ptr<wallet::CWallet> m_wallet;

    void SetUp() override
    {
        m_setup = std::make_unique<RpcTestSetup>();
        m_dir = std::make_unique<wallet_test::TempDir>("korvane_walletrpc");
        m_node = std::make_unique<wallet_test::InProcessNode>(wallet_test::NodeChain::GENERATED);
        ASSERT_TRUE(m_node->Ok());
        m_context.chain = &m_node->Chain();
        m_context.args = &g_args;
        for (const CRPCCommand& command : wallet::GetWalletCommandTable()) m_table.appendCommand(command.m_name, &command);
        m_wallet = AddDescriptorWallet("w");
        ASSERT_TRUE(m_wallet);
    }
    void TearDown() override
    {
        for (const auto& wallet : wallet::GetWallets(m_context)) wallet::RemoveWallet(m_context, wallet, std::nullopt);
        m_wallet.reset();
        m_node.reset();
        m_dir.reset();
        m_setup.reset();
    }

    std::shared_ptr<wallet::CWallet> AddDescriptorWallet(const std::string& name)
    {
        auto wallet = wallet_test::MakeDescriptorWallet(&m_node->Chain(), m_dir->path(), name);
        if (wallet) {
            EXPECT_TRUE(wallet::AddWallet(m_context, wallet));
        }
        return wallet;
    }

    /** The command on wallet_name's path (positional params). */
    RpcOutcome Call(const std::string& method, const UniValue& params, const std::string& wallet_name = "w")
    {
        JSONRPCRequest request;
        request.m_method = method;
        request.m_params = params;
        request.m_mode = JSONRPCRequest::Execute;
        request.m_uri = "/wallet/" + wallet_name;
        request.m_context = &m_context;
        return ExecuteRequest(m_table, request);
    }
};

/** A JSON array of the arguments. */
template <typename... T>
UniValue Args(T&&... args)
{
    UniValue params(UniValue::VARR);
    (params.push_back(UniValue(std::forward<T>(args))), ...);
    return params;
}

} // namespace walletrpc_test

#endif // KORVANE_TEST_WALLETRPC_WALLET_RPC_FIXTURE_H
