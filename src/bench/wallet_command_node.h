// The set-up the wallet-command benchmarks share: the in-process node on
// the confidential chain with one block mined to someone else, a wallet
// context over it and the wallet command table, plus the checks and fresh
// receive scripts their preparation needs. A failed step aborts the run
// with the benchmark's name: a figure measured on a broken set-up means
// nothing.
#ifndef KORVANE_BENCH_WALLET_COMMAND_NODE_H
#define KORVANE_BENCH_WALLET_COMMAND_NODE_H

#include <bench/ecc_env.h>

#include <common/args.h>
#include <outputtype.h>
#include <rpc/server.h>
#include <script/script.h>
#include <script/standard.h>
#include <test/util/rpc/rpc_test_setup.h>
#include <test/util/temp_dir.h>
#include <test/util/wallet/node_fixture.h>
#include <util/translation.h>
#include <wallet/context.h>
#include <wallet/rpc/wallet.h>
#include <wallet/wallet.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace walletbench {

class WalletCommandNode
{
    // Made in this order: the curve first, the node last.
    struct Ecc {
        Ecc() { EnsureEcc(); }
    };
    const char* m_bench;
    Ecc m_ecc;
    RpcTestSetup m_rpc;
    testutil::TempDir m_dir;
    wallet_test::InProcessNode m_node;

public:
    WalletCommandNode(const char* bench, const char* dir_prefix)
        : m_bench(bench), m_dir(dir_prefix), m_node(wallet_test::NodeChain::CONFIDENTIAL)
    {
        Require(m_node.Ok(), "node");
        Require(m_node.Mine(foreign).size() == 1, "first block");
        context.chain = &m_node.Chain();
        context.args = &g_args;
        for (const CRPCCommand& command : wallet::GetWalletCommandTable()) table.appendCommand(command.m_name, &command);
    }

    void Require(bool ok, const char* what) const
    {
        if (ok) return;
        std::fprintf(stderr, "%s: %s\n", m_bench, what);
        std::abort();
    }

    /** A new bech32 receive script of the wallet. */
    CScript NewScript(wallet::CWallet& wallet) const
    {
        std::lock_guard lock(wallet.m_wallet_mutex);
        CTxDestination dest;
        bilingual_str error;
        Require(wallet.GetScriptPubKeyMan(OutputType::BECH32, false)->GetNewDestination(OutputType::BECH32, dest, error), "address");
        return GetScriptForDestination(dest);
    }

    wallet_test::InProcessNode& Node() { return m_node; }
    const fs::path& Dir() const { return m_dir.path(); }

    //! What the set-up's blocks pay: a script no wallet owns.
    const CScript foreign = CScript() << OP_TRUE << OP_DROP << OP_TRUE;
    wallet::WalletContext context;
    RPCCommandTable table;
};

} // namespace walletbench

#endif // KORVANE_BENCH_WALLET_COMMAND_NODE_H
