// Fixtures of the blockchain command tests: the commands registered once in
// the process's table, and a node context over a real chain state (LevelDB
// and block files in a temporary directory) that the test fills: the
// generated regtest chain with its side branch, or the acceptance
// fixture's chain with a real pool. The context only borrows the chain
// state and the pool; the fixtures own them.
#ifndef KORVANE_TEST_RPC_BLOCKCHAIN_RPC_FIXTURE_H
#define KORVANE_TEST_RPC_BLOCKCHAIN_RPC_FIXTURE_H

#include <node/context.h>
#include <rpc/blockchain.h>
#include <rpc/server.h>
#include <test/mempool/accept_fixture.h>
#include <test/util/chain/generated_chain.h>
#include <test/util/rpc/rpc_test_setup.h>
#include <test/validation/activation_fixture.h>
#include <txmempool.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

/** The blockchain commands in g_rpc_table, appended once per process. */
inline void RegisterBlockchainCommandsOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { RegisterBlockchainCommands(g_rpc_table); });
}

/** A JSON array of the given values. */
template <typename... Values>
UniValue JsonParams(Values&&... values)
{
    UniValue out(UniValue::VARR);
    (out.push_back(UniValue(std::forward<Values>(values))), ...);
    return out;
}

/** An RPC node over a chain state and pool owned elsewhere. */
class BorrowedRpcNode
{
public:
    BorrowedRpcNode(ChainstateManager* chainman, CTxMemPool* pool) : m_setup(std::make_unique<RpcTestSetup>())
    {
        RegisterBlockchainCommandsOnce();
        m_setup->Node().chainman.reset(chainman);
        m_setup->Node().mempool.reset(pool);
    }
    ~BorrowedRpcNode()
    {
        (void)m_setup->Node().chainman.release();
        (void)m_setup->Node().mempool.release();
    }
    RpcTestSetup& Setup() { return *m_setup; }
    RpcOutcome Call(const std::string& method, const UniValue& params = UniValue(UniValue::VARR)) { return m_setup->Call(method, params); }
    UniValue CallOk(const std::string& method, const UniValue& params = UniValue(UniValue::VARR)) { return m_setup->CallOk(method, params); }

private:
    std::unique_ptr<RpcTestSetup> m_setup;
};

/** The generated chain stored and activated: the main branch to
 *  `main_height` and `side_blocks` blocks of the side branch left stale. */
class GeneratedChainRpcTest : public ActivationFixture
{
protected:
    const GeneratedChain* m_gen{nullptr};
    std::unique_ptr<CTxMemPool> m_pool;
    std::unique_ptr<BorrowedRpcNode> m_rpc;
    int m_main_height{0};

    /** Before SetUp: how much of the chain to store. */
    virtual int MainHeight() const { return 0; } // 0: the whole main branch
    virtual size_t SideBlocks() const { return 2; }

    void SetUp() override
    {
        ActivationFixture::SetUp();
        m_gen = &SharedGeneratedChain();
        m_main_height = MainHeight() ? MainHeight() : int(m_gen->blocks.size()) - 1;
        StoreAll(m_gen->blocks, 1, size_t(m_main_height) + 1);
        Activate();
        StoreAll(m_gen->side_branch, 0, SideBlocks());
        SyncWithValidationInterfaceQueue();
        m_pool = std::make_unique<CTxMemPool>();
        m_pool->SetFinishedLoading(true);
        m_chainstate->m_mempool = m_pool.get();
        m_rpc = std::make_unique<BorrowedRpcNode>(m_chainman.get(), m_pool.get());
    }
    void TearDown() override
    {
        m_rpc.reset();
        if (m_chainstate) m_chainstate->m_mempool = nullptr;
        m_pool.reset();
        ActivationFixture::TearDown();
    }
    RpcOutcome Call(const std::string& method, const UniValue& params = UniValue(UniValue::VARR)) { return m_rpc->Call(method, params); }
    UniValue CallOk(const std::string& method, const UniValue& params = UniValue(UniValue::VARR)) { return m_rpc->CallOk(method, params); }
    std::string Hash(int height) const { return m_gen->blocks[size_t(height)].GetHash().GetHex(); }
    std::string SideHash(size_t i) const { return m_gen->side_branch[i].GetHash().GetHex(); }
};

/** The acceptance fixture's chain and its checking pool, over RPC. */
class MempoolRpcTest : public AcceptFixture
{
protected:
    std::unique_ptr<BorrowedRpcNode> m_rpc;
    void SetUp() override
    {
        AcceptFixture::SetUp();
        m_pool->SetFinishedLoading(true);
        m_rpc = std::make_unique<BorrowedRpcNode>(m_chainman.get(), m_pool.get());
    }
    void TearDown() override
    {
        m_rpc.reset();
        AcceptFixture::TearDown();
    }
    RpcOutcome Call(const std::string& method, const UniValue& params = UniValue(UniValue::VARR)) { return m_rpc->Call(method, params); }
    UniValue CallOk(const std::string& method, const UniValue& params = UniValue(UniValue::VARR)) { return m_rpc->CallOk(method, params); }
};

/** Expects the call to fail with code and message. */
inline void ExpectRpcError(const RpcOutcome& outcome, int code, const std::string& message)
{
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.code(), code) << outcome.error.write();
    EXPECT_EQ(outcome.message(), message);
}

#endif // KORVANE_TEST_RPC_BLOCKCHAIN_RPC_FIXTURE_H
