// Wallet commands on a confidential chain in process: wallets of every kind
// (descriptor over SQLite, legacy over SQLite or Berkeley DB) in a temporary
// directory, registered with the chain's notifications and with the wallet
// context, funded by the node's faucet with explicit or blinded coins, and
// the wallet rows of the command table called with "/wallet/<name>" as the
// request path.
#ifndef KORVANE_TEST_WALLETRPC_HISTORY_FIXTURE_H
#define KORVANE_TEST_WALLETRPC_HISTORY_FIXTURE_H

#include <test/util/rpc/rpc_test_setup.h>
#include <test/util/wallet/node_fixture.h>
#include <test/util/wallet/tracking.h>
#include <test/util/wallet/wallet_fixture.h>
#include <test/util/wallet/wallet_test_util.h>

#include <blind.h>
#include <key_io.h>
#include <rpc/util.h>
#include <script/destination_io.h>
#include <rpc/server.h>
#include <wallet/context.h>
#include <wallet/receive.h>
#include <wallet/rpc/wallet.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>

namespace walletrpc_test {

enum class WalletKind { DESCRIPTOR_SQLITE, LEGACY_SQLITE, LEGACY_BDB };

inline const char* KindName(WalletKind kind)
{
    switch (kind) {
    case WalletKind::DESCRIPTOR_SQLITE: return "DescriptorSqlite";
    case WalletKind::LEGACY_SQLITE: return "LegacySqlite";
    case WalletKind::LEGACY_BDB: return "LegacyBdb";
    }
    return "";
}

class HistoryTest : public ::testing::Test
{
protected:
    std::unique_ptr<RpcTestSetup> m_setup;
    std::unique_ptr<wallet_test::TempDir> m_dir;
    std::unique_ptr<wallet_test::InProcessNode> m_node;
    wallet::WalletContext m_context;
    RPCCommandTable m_table;
    CAsset m_pegged;

    void SetUp() override
    {
        m_setup = std::make_unique<RpcTestSetup>();
        m_dir = std::make_unique<wallet_test::TempDir>("korvane_walletrpc_history");
        m_node = std::make_unique<wallet_test::InProcessNode>(wallet_test::NodeChain::CONFIDENTIAL);
        ASSERT_TRUE(m_node->Ok());
        m_pegged = Params().GetConsensus().pegged_asset;
        // Out of initial download: a block of now.
        ASSERT_EQ(m_node->Mine(wallet_test::ForeignScript()).size(), 1u);
        m_context.chain = &m_node->Chain();
        m_context.args = &g_args;
        for (const CRPCCommand& command : wallet::GetWalletCommandTable()) m_table.appendCommand(command.m_name, &command);
    }
    void TearDown() override
    {
        for (const auto& wallet : wallet::GetWallets(m_context)) {
            wallet->m_chain_notifications_handler.reset();
            wallet::RemoveWallet(m_context, wallet, std::nullopt);
        }
        m_node.reset();
        m_dir.reset();
        m_setup.reset();
    }

    /** A new wallet of kind named name, following the chain, in the context. */
    std::shared_ptr<wallet::CWallet> AddWallet(const std::string& name, WalletKind kind = WalletKind::DESCRIPTOR_SQLITE)
    {
        std::shared_ptr<wallet::CWallet> wallet;
        switch (kind) {
        case WalletKind::DESCRIPTOR_SQLITE:
            wallet = wallet_test::MakeDescriptorWalletOn(&m_node->Chain(), m_dir->path(), name, /*generation=*/true);
            break;
        case WalletKind::LEGACY_SQLITE:
            wallet = wallet_test::MakeLegacyWallet(&m_node->Chain(), m_dir->path(), name, wallet::DatabaseFormat::SQLITE);
            break;
        case WalletKind::LEGACY_BDB:
            wallet = wallet_test::MakeLegacyWallet(&m_node->Chain(), m_dir->path(), name, wallet::DatabaseFormat::BERKELEY);
            break;
        }
        EXPECT_TRUE(wallet);
        if (!wallet) return nullptr;
        {
            std::lock_guard lock(wallet->m_wallet_mutex);
            wallet->m_broadcast_transactions = true;
        }
        wallet_test::ListenToChain(wallet);
        EXPECT_TRUE(wallet::AddWallet(m_context, wallet));
        return wallet;
    }

    /** A new receiving address of the wallet, blinded when blinded. */
    static std::string NewAddress(wallet::CWallet& wallet, bool blinded, const std::string& label = "")
    {
        CTxDestination dest;
        bilingual_str error;
        std::lock_guard lock(wallet.m_wallet_mutex);
        EXPECT_TRUE(wallet.GetNewDestination(OutputType::BECH32, label, dest, error, blinded)) << error.untranslated;
        return EncodeDestination(dest);
    }

    /** The faucet pays amount to the address (blinded when the address
     *  carries a blinding key); confirmed unless mine is false. */
    uint256 PayTo(const std::string& address, CAmount amount, bool mine = true)
    {
        const CTxDestination dest = DecodeDestination(address);
        const auto tx = m_node->Pay({{GetScriptForDestination(dest), amount, GetDestinationBlindingKey(dest)}});
        EXPECT_TRUE(tx) << m_node->LastRefusal();
        if (!tx) return uint256();
        if (mine) {
            m_node->Mine(wallet_test::ForeignScript());
        } else {
            SyncWithValidationInterfaceQueue();
        }
        return tx->GetHash();
    }

    /** One output of a wallet's own spend: blinded to blinding_key when valid. */
    struct Out {
        CScript script;
        CAmount amount{0};
        CPubKey blinding_key{};
    };
    /** The wallet spends its explicit coin (txid:n) to outs and an explicit
     *  fee output, blinding the outputs that have a key, signed by the
     *  wallet and handed to the node as a peer's transaction would arrive
     *  (the wallet learns of it from the mempool); confirmed when mine. */
    std::optional<CTransaction> Spend(wallet::CWallet& wallet, const COutPoint& coin, const std::vector<Out>& outs, CAmount fee,
                                      bool mine = false)
    {
        CAmount value = 0;
        {
            std::lock_guard lock(wallet.m_wallet_mutex);
            const auto it = wallet.mapWallet.find(coin.hash);
            EXPECT_TRUE(it != wallet.mapWallet.end());
            if (it == wallet.mapWallet.end()) return std::nullopt;
            value = it->second.tx->vout.at(coin.n).nValue.GetAmount();
        }
        CMutableTransaction mtx;
        mtx.vin.emplace_back(coin, CScript(), 0xfffffffd);
        std::vector<CPubKey> keys;
        bool blind = false;
        for (const Out& out : outs) {
            mtx.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(out.amount), out.script);
            keys.push_back(out.blinding_key);
            if (out.blinding_key.IsFullyValid()) {
                mtx.vout.back().nNonce.vchCommitment.assign(out.blinding_key.begin(), out.blinding_key.end());
                blind = true;
            }
        }
        mtx.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(fee), CScript());
        keys.push_back(CPubKey());
        if (blind) {
            std::vector<uint256> value_factors(mtx.vout.size()), asset_factors(mtx.vout.size());
            EXPECT_GT(BlindTransaction({uint256()}, {uint256()}, {m_pegged}, {value}, value_factors, asset_factors, keys, {}, {}, mtx), 0);
        }
        {
            std::lock_guard lock(wallet.m_wallet_mutex);
            EXPECT_TRUE(wallet.SignTransaction(mtx));
        }
        const CTransaction tx(mtx);
        const MempoolAcceptResult result = m_node->Submit(tx);
        EXPECT_EQ(result.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << result.m_state.ToString();
        if (result.m_result_type != MempoolAcceptResult::ResultType::ACCEPTED) return std::nullopt;
        if (mine) m_node->Mine(wallet_test::ForeignScript());
        return tx;
    }
    /** A receiving script of the wallet without address-book entry (change). */
    static CScript ChangeScript(wallet::CWallet& wallet) { return wallet_test::NewScript(wallet); }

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
    /** The result of a call that must succeed. */
    UniValue Ok(const std::string& method, const UniValue& params, const std::string& wallet_name = "w")
    {
        const RpcOutcome outcome = Call(method, params, wallet_name);
        EXPECT_TRUE(outcome.ok()) << method << ": " << outcome.message();
        return outcome.result;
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

/** Base units of a JSON amount; of an object of amounts, its one entry's
 *  (0 for an empty object). */
inline CAmount Units(const UniValue& amount)
{
    if (amount.isObject()) {
        EXPECT_LE(amount.size(), 1u) << amount.write();
        return amount.empty() ? 0 : Units(amount[0]);
    }
    return CAmount(std::llround(amount.get_real() * 1e8));
}

} // namespace walletrpc_test

#endif // KORVANE_TEST_WALLETRPC_HISTORY_FIXTURE_H
