// Legacy wallets under the wallet commands as the node runs them: every row
// of the wallet table in g_rpc_table behind the loader's context wrapper, an
// in-process node on the confidential chain (so that tests can pay wallets),
// and legacy wallets on Berkeley DB or SQLite files in the test's wallet
// directory. Calls carry "/wallet/<name>" as their path.
#ifndef KORVANE_TEST_WALLETRPC_LEGACY_WALLET_RPC_H
#define KORVANE_TEST_WALLETRPC_LEGACY_WALLET_RPC_H

#include <test/util/rpc/rpc_test_setup.h>
#include <test/util/wallet/node_fixture.h>
#include <test/util/wallet/tracking.h>
#include <test/util/wallet/wallet_node.h>
#include <test/util/wallet/wallet_rpc.h>

#include <wallet/wallet.h>
#include <wallet/wallet_list.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace walletrpc_test {

class LegacyWalletRpc : public wallet_test::WalletNodeTest
{
protected:
    std::unique_ptr<RpcTestSetup> m_rpc;
    wallet::WalletContext m_context;
    std::unique_ptr<wallet_test::WalletRpcTable> m_table;
    fs::path m_wallet_dir;
    std::shared_ptr<wallet::CWallet> m_legacy;

    void SetUp() override
    {
        m_rpc = std::make_unique<RpcTestSetup>();
        m_rpc->SetArg("-keypool", "3");
        wallet_test::WalletNodeTest::SetUp();
        if (HasFatalFailure()) return;
        m_wallet_dir = m_dir->path() / "wallets";
        fs::create_directories(m_wallet_dir);
        m_rpc->SetArg("-walletdir", PathToUtf8String(m_wallet_dir));
        m_context.chain = &m_node->Chain();
        m_context.args = &g_args;
        m_table = std::make_unique<wallet_test::WalletRpcTable>(m_context);
        m_legacy = AddLegacy("legacy", wallet::DatabaseFormat::BERKELEY);
        ASSERT_TRUE(m_legacy);
    }
    void TearDown() override
    {
        for (const auto& wallet : wallet::GetWallets(m_context)) wallet::RemoveWallet(m_context, wallet, std::nullopt);
        m_legacy.reset();
        m_table.reset();
        wallet_test::WalletNodeTest::TearDown();
        m_rpc.reset();
    }

    std::shared_ptr<wallet::CWallet> AddLegacy(const std::string& name, wallet::DatabaseFormat format, bool hd = true)
    {
        auto wallet = wallet_test::MakeLegacyWallet(&m_node->Chain(), m_wallet_dir, name, format, hd);
        if (wallet) {
            EXPECT_TRUE(wallet::AddWallet(m_context, wallet));
        }
        return wallet;
    }
    std::shared_ptr<wallet::CWallet> AddDescriptor(const std::string& name)
    {
        auto wallet = wallet_test::MakeDescriptorWalletOn(&m_node->Chain(), m_wallet_dir, name, true);
        if (wallet) {
            EXPECT_TRUE(wallet::AddWallet(m_context, wallet));
        }
        return wallet;
    }

    RpcOutcome On(const std::string& name, const std::string& method, const UniValue& params = UniValue(UniValue::VARR))
    {
        JSONRPCRequest request = m_rpc->MakeRequest(method, params);
        request.m_uri = "/wallet/" + name;
        return ExecuteRequest(g_rpc_table, request);
    }
    UniValue OkOn(const std::string& name, const std::string& method, const UniValue& params = UniValue(UniValue::VARR))
    {
        const RpcOutcome outcome = On(name, method, params);
        EXPECT_TRUE(outcome.ok()) << method << ": " << outcome.message();
        return outcome.result;
    }
    /** The wallet's last processed block becomes the node's tip. */
    void CatchUp(wallet::CWallet& wallet)
    {
        std::lock_guard lock(wallet.m_wallet_mutex);
        wallet.SetLastBlockProcessed(m_node->Height(), m_node->TipHash());
    }
};

} // namespace walletrpc_test

#endif // KORVANE_TEST_WALLETRPC_LEGACY_WALLET_RPC_H
