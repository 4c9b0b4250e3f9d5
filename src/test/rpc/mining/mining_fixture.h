// Fixtures of the mining command tests: the mining commands in the process's
// command table (registered once, before any server runs), and node
// contexts the tests fill with real services:
//   RegtestMiningTest  regtest over the chain-state fixture's real chain
//                      state, its self-checking pool and a fee estimator;
//   PosMiningTest      the proof-of-stake test chain (PosNode) in the mode
//                      NodeOptions gives.
// Calls go through g_rpc_table as a client's would. Each test forgets the
// template cache and the MuSig2 sessions it may have left.
#ifndef KORVANE_TEST_RPC_MINING_MINING_FIXTURE_H
#define KORVANE_TEST_RPC_MINING_MINING_FIXTURE_H

#include <key_io.h>
#include <musig.h>
#include <node/context.h>
#include <policy/fees.h>
#include <rpc/mining.h>
#include <rpc/server.h>
#include <script/destination_io.h>
#include <util/strencodings.h>
#include <util/time.h>
#include <validation_chainstate.h>

#include <test/mempool/accept_fixture.h>
#include <test/production/pos_node_fixture.h>
#include <test/util/rpc/rpc_test_setup.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

/** Registers the mining commands in g_rpc_table once per program. */
inline void EnsureMiningCommands()
{
    static std::once_flag once;
    std::call_once(once, [] { RegisterMiningCommands(g_rpc_table); });
}

/** obj in the network serialization with witness data, as hex. */
template <typename T>
std::string HexOf(const T& obj)
{
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    ss << obj;
    return ToHexString(ss.unread());
}
inline std::string Hex(const CBlock& block) { return HexOf(block); }

/** A block read from hex (the stream's error propagates). */
inline CBlock DecodeBlock(const std::string& hex)
{
    CBlock block;
    const std::vector<unsigned char> bytes = ParseHexBytes(hex);
    CDataStream ss(std::span<const uint8_t>(bytes), SER_NETWORK, NET_PROTOCOL_VERSION);
    ss >> block;
    return block;
}

/** Drops every pending MuSig2 session. */
inline void ClearMusigSessions()
{
    std::lock_guard<std::mutex> lock(g_musig_sessions_mutex);
    while (!g_musig_sessions.empty()) MusigEraseSession(g_musig_sessions.begin());
}

/** A JSON array from values. */
template <typename... T>
UniValue Params(T&&... values)
{
    UniValue out(UniValue::VARR);
    (out.push_back(UniValue(std::forward<T>(values))), ...);
    return out;
}

class RegtestMiningTest : public AcceptFixture
{
protected:
    std::unique_ptr<RpcTestSetup> m_rpc;
    std::unique_ptr<CBlockPolicyEstimator> m_estimator;

    void SetUp() override
    {
        EnsureMiningCommands();
        m_rpc = std::make_unique<RpcTestSetup>();
        AcceptFixture::SetUp();
        m_estimator = std::make_unique<CBlockPolicyEstimator>(m_dir / "no_fee_estimates.dat");
        node::NodeContext& node = m_rpc->Node();
        node.chainman.reset(m_chainman.get());
        node.mempool.reset(m_pool.get());
        node.fee_estimator.reset(m_estimator.get());
        ResetBlockTemplateCache();
        // The fixture connects its first blocks by hand; give the best-block
        // notice the tip a node's own tip update would have given it.
        std::lock_guard<std::mutex> lock(g_best_block_mutex);
        g_best_block = Tip()->GetBlockHash();
    }

    void TearDown() override
    {
        ResetBlockTemplateCache();
        SetMockTime(0);
        {
            std::lock_guard<std::mutex> lock(g_best_block_mutex);
            g_best_block.SetNull();
        }
        node::NodeContext& node = m_rpc->Node();
        (void)node.chainman.release();
        (void)node.mempool.release();
        (void)node.fee_estimator.release();
        m_estimator.reset();
        AcceptFixture::TearDown();
        m_rpc.reset();
    }

    RpcOutcome Call(const std::string& method, const UniValue& params = UniValue(UniValue::VARR)) { return m_rpc->Call(method, params); }
    UniValue CallOk(const std::string& method, const UniValue& params = UniValue(UniValue::VARR)) { return m_rpc->CallOk(method, params); }

    CBlockIndex* Tip()
    {
        ChainLock lock(g_chain_lock);
        return m_chainstate->m_chain.Tip();
    }
    int Height() { return Tip()->nHeight; }

    /** A regtest address of a fixed key. */
    static std::string Address(uint32_t key = 0x515)
    {
        return EncodeDestination(WitnessV0KeyHash(PKHash(p2wpkh_spends::KeyOf(key).GetPubKey())));
    }
};

class PosMiningTest : public ::testing::Test
{
protected:
    std::unique_ptr<RpcTestSetup> m_rpc;
    std::unique_ptr<PosNode> m_node;

    virtual PosNodeOptions NodeOptions() const { return {}; }

    void SetUp() override
    {
        EnsureMiningCommands();
        m_rpc = std::make_unique<RpcTestSetup>();
        m_node = std::make_unique<PosNode>(NodeOptions());
        node::NodeContext& node = m_rpc->Node();
        node.chainman.reset(&m_node->Chainman());
        node.mempool.reset(&m_node->Pool());
        ClearMusigSessions();
        ResetBlockTemplateCache();
    }

    void TearDown() override
    {
        ResetBlockTemplateCache();
        ClearMusigSessions();
        SetMockTime(0);
        node::NodeContext& node = m_rpc->Node();
        (void)node.chainman.release();
        (void)node.mempool.release();
        m_node.reset();
        m_rpc.reset();
    }

    RpcOutcome Call(const std::string& method, const UniValue& params = UniValue(UniValue::VARR)) { return m_rpc->Call(method, params); }
    UniValue CallOk(const std::string& method, const UniValue& params = UniValue(UniValue::VARR)) { return m_rpc->CallOk(method, params); }

    const PosStaker& Staker(size_t i) const { return m_node->Chain().Stakers().at(i); }
    std::string Wif(size_t i) const { return EncodeSecret(Staker(i).key); }
};

#endif // KORVANE_TEST_RPC_MINING_MINING_FIXTURE_H
