// Spending commands called as the node runs them, on the in-process
// confidential chain: wallets (descriptor on SQLite, legacy on Berkeley DB)
// listening to the chain, paid by the node's faucet in mined blocks, and the
// wallet's command table reached through "/wallet/<name>".
#ifndef KORVANE_TEST_WALLETRPC_SEND_FIXTURE_H
#define KORVANE_TEST_WALLETRPC_SEND_FIXTURE_H

#include <test/util/rpc/rpc_test_setup.h>
#include <test/util/wallet/node_fixture.h>
#include <test/util/wallet/tracking.h>
#include <test/util/wallet/wallet_fixture.h>
#include <test/util/wallet/wallet_test_util.h>

#include <chainparams.h>
#include <chainparams_globals.h>
#include <key_io.h>
#include <rpc/server.h>
#include <script/destination_io.h>
#include <wallet/context.h>
#include <wallet/rpc/wallet.h>
#include <wallet/spend.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace walletrpc_test {

/** The code and message of the RPC error fn throws ({0, ""} for none; a
 *  C++ exception gives -1 and its text, as the server reports it). */
inline std::pair<int, std::string> ErrorOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const UniValue& error) {
        return {error["code"].getInt<int>(), error["message"].get_str()};
    } catch (const std::exception& e) {
        return {-1, e.what()};
    }
    return {0, ""};
}

class SendRpcTest : public ::testing::Test
{
protected:
    std::unique_ptr<RpcTestSetup> m_setup;
    std::unique_ptr<wallet_test::TempDir> m_dir;
    std::unique_ptr<wallet_test::InProcessNode> m_node;
    wallet::WalletContext m_context;
    RPCCommandTable m_table;
    std::shared_ptr<wallet::CWallet> m_wallet;
    CAsset m_pegged;

    void SetUp() override
    {
        m_setup = std::make_unique<RpcTestSetup>();
        m_dir = std::make_unique<wallet_test::TempDir>("korvane_walletsend");
        m_node = std::make_unique<wallet_test::InProcessNode>(wallet_test::NodeChain::CONFIDENTIAL);
        ASSERT_TRUE(m_node->Ok());
        m_pegged = Params().GetConsensus().pegged_asset;
        // Out of initial download: a block of now.
        ASSERT_EQ(m_node->Mine(wallet_test::ForeignScript()).size(), 1u);
        m_context.chain = &m_node->Chain();
        m_context.args = &g_args;
        for (const CRPCCommand& command : wallet::GetWalletCommandTable()) m_table.appendCommand(command.m_name, &command);
        m_wallet = Attach(wallet_test::MakeDescriptorWallet(&m_node->Chain(), m_dir->path(), "w"));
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

    /** Loaded, listening to the chain and broadcasting. */
    std::shared_ptr<wallet::CWallet> Attach(std::shared_ptr<wallet::CWallet> wallet)
    {
        if (!wallet) return nullptr;
        {
            std::lock_guard lock(wallet->m_wallet_mutex);
            wallet->m_broadcast_transactions = true;
        }
        wallet_test::ListenToChain(wallet);
        EXPECT_TRUE(wallet::AddWallet(m_context, wallet));
        return wallet;
    }
    std::shared_ptr<wallet::CWallet> AddLegacyWallet(const std::string& name)
    {
        return Attach(wallet_test::MakeLegacyWallet(&m_node->Chain(), m_dir->path(), name, wallet::DatabaseFormat::BERKELEY));
    }

    /** A new receiving address of wallet (confidential unless plain). */
    std::string NewAddress(wallet::CWallet& wallet, bool confidential = true)
    {
        const CScript script = wallet_test::NewScript(wallet);
        CTxDestination dest;
        EXPECT_TRUE(ExtractDestination(script, dest));
        if (confidential) {
            const CPubKey key = wallet_test::BlindingKeyOf(wallet, script);
            std::visit([&](auto& d) {
                if constexpr (requires { d.blinding_pubkey; }) d.blinding_pubkey = key;
            }, dest);
        }
        return EncodeDestination(dest);
    }

    /** A confirmed coin of amount for wallet (blinded to it when asked). */
    void Fund(wallet::CWallet& wallet, CAmount amount, bool blinded = false, std::optional<CAsset> asset = std::nullopt)
    {
        const CScript script = wallet_test::NewScript(wallet);
        const CPubKey key = blinded ? wallet_test::BlindingKeyOf(wallet, script) : CPubKey();
        const auto tx = m_node->Pay({{script, amount, key, asset}});
        ASSERT_TRUE(tx) << m_node->LastRefusal();
        m_node->Mine(wallet_test::ForeignScript());
        std::lock_guard lock(wallet.m_wallet_mutex);
        ASSERT_NE(wallet.GetWalletTx(tx->GetHash()), nullptr);
    }

    RpcOutcome Call(const std::string& method, const UniValue& params, const std::string& wallet_name = "w")
    {
        JSONRPCRequest request;
        request.m_method = method;
        request.m_params = params;
        request.m_mode = JSONRPCRequest::Execute;
        request.m_uri = "/wallet/" + wallet_name;
        request.m_context = &m_context;
        try {
            return ExecuteRequest(m_table, request);
        } catch (const std::exception& e) {
            RpcOutcome outcome;
            outcome.error = UniValue(UniValue::VOBJ);
            outcome.error.pushKV("code", -1);
            outcome.error.pushKV("message", e.what());
            return outcome;
        }
    }
    RpcOutcome CallOn(const std::string& uri, const std::string& method, const UniValue& params)
    {
        JSONRPCRequest request;
        request.m_method = method;
        request.m_params = params;
        request.m_mode = JSONRPCRequest::Execute;
        request.m_uri = uri;
        request.m_context = &m_context;
        return ExecuteRequest(m_table, request);
    }
};

/** The sending wallet beside a second descriptor wallet, the payee, on a
 *  chain whose fees are paid in the policy asset unless a test opens the
 *  fee market. */
class PayeeSendRpcTest : public SendRpcTest
{
protected:
    std::shared_ptr<wallet::CWallet> m_payee;
    bool m_saved_any_asset_fees{false};

    void SetUp() override
    {
        SendRpcTest::SetUp();
        m_saved_any_asset_fees = g_con_any_asset_fees;
        g_con_any_asset_fees = false;
        m_payee = Attach(wallet_test::MakeDescriptorWallet(&m_node->Chain(), m_dir->path(), "payee"));
        ASSERT_TRUE(m_payee);
    }
    void TearDown() override
    {
        m_payee.reset();
        SendRpcTest::TearDown();
        g_con_any_asset_fees = m_saved_any_asset_fees;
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

#endif // KORVANE_TEST_WALLETRPC_SEND_FIXTURE_H
