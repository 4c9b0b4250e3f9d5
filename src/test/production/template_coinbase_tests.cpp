// The coinbase operations of block templates on a real stake chain: the
// witness commitment (position, shape, nonce), the extra-nonce bump with
// its per-parent counter, the rebuild of the commitment after the
// transactions changed, and the node fixture's own promise that its coins
// are real: spent into the pool and mined through block connection.
#include <chain.h>
#include <chainparams.h>
#include <consensus/merkle.h>
#include <node/miner.h>
#include <validation_checks.h>

#include <test/production/pos_node_fixture.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using node::AppendWitnessCommitment;
using node::BumpCoinbaseExtraNonce;
using node::SetCoinbaseWitnessNonce;

CTxOut DataOutput(std::vector<unsigned char> script)
{
    return CTxOut(CBlindableAsset(g_policy_asset), CBlindableValue(0), CScript(script.begin(), script.end()));
}

std::vector<unsigned char> TaggedScript(size_t len, unsigned char fill)
{
    std::vector<unsigned char> s{0x6a, 0x24, 0xaa, 0x21, 0xa9, 0xed};
    while (s.size() < len) s.push_back(fill);
    return s;
}

class TemplateCoinbaseTest : public PosNodeTest
{
protected:
    /** A block on the tip whose coinbase ends with extra outputs. */
    CBlock BlockWith(const std::vector<CTxOut>& extra, bool coinbase_witness = false)
    {
        CBlock block = m_node->BuildBlockWith({});
        CMutableTransaction coinbase(*block.vtx[0]);
        for (const CTxOut& out : extra) coinbase.vout.push_back(out);
        if (coinbase_witness) {
            coinbase.witness.vtxinwit.resize(1);
            coinbase.witness.vtxinwit[0].scriptWitness.stack = {std::vector<unsigned char>{0x01}};
        }
        block.vtx[0] = MakeTransactionRef(std::move(coinbase));
        return block;
    }
};

TEST_F(TemplateCoinbaseTest, WitnessCommitmentIsAddedOnceAndFindsTheLastMatch)
{
    struct Case {
        std::string name;
        std::vector<CTxOut> extra;
        bool coinbase_witness;
        bool adds;           // a new commitment output is appended
        int position;        // expected commitment index after the call (from the end when adds)
        bool nonce_set;      // the coinbase then holds the 32-byte zero nonce
    };
    const std::vector<Case> cases{
        {"no commitment", {}, false, true, -1, true},
        {"a matching 38-byte output", {DataOutput(TaggedScript(38, 0x11))}, false, false, -1, true},
        {"tag bytes in a 37-byte output", {DataOutput(TaggedScript(37, 0x11))}, false, true, -1, true},
        {"two matching outputs, the later counts", {DataOutput(TaggedScript(38, 0x11)), DataOutput(TaggedScript(40, 0x22))}, false, false, -1, true},
        {"a coinbase with witness data keeps it", {DataOutput(TaggedScript(38, 0x11))}, true, false, -1, false},
    };
    for (const Case& c : cases) {
        CBlock block = BlockWith(c.extra, c.coinbase_witness);
        const size_t outputs_before = block.vtx[0]->vout.size();
        const std::vector<unsigned char> added = AppendWitnessCommitment(block, m_node->Tip(), Params().GetConsensus());
        const CTransaction& cb = *block.vtx[0];
        EXPECT_EQ(cb.vout.size(), outputs_before + (c.adds ? 1 : 0)) << c.name;
        EXPECT_EQ(GetWitnessCommitmentIndex(block), int(cb.vout.size()) - 1) << c.name;
        if (c.adds) {
            ASSERT_EQ(added.size(), 38u) << c.name;
            EXPECT_EQ(std::vector<unsigned char>(added.begin(), added.begin() + 6), TaggedScript(6, 0)) << c.name;
            const CTxOut& out = cb.vout.back();
            EXPECT_EQ(std::vector<unsigned char>(out.scriptPubKey.begin(), out.scriptPubKey.end()), added) << c.name;
            EXPECT_EQ(out.nValue.GetAmount(), 0) << c.name;
            EXPECT_EQ(out.nAsset.GetAsset(), g_policy_asset) << c.name;
        } else {
            EXPECT_TRUE(added.empty()) << c.name;
        }
        const bool has_nonce = cb.witness.vtxinwit.size() == 1 && cb.witness.vtxinwit[0].scriptWitness.stack.size() == 1 &&
                               cb.witness.vtxinwit[0].scriptWitness.stack[0] == std::vector<unsigned char>(32, 0);
        EXPECT_EQ(has_nonce, c.nonce_set) << c.name;
    }
}

TEST_F(TemplateCoinbaseTest, CommittedBlockWithWitnessSpendsConnects)
{
    // The commitment must match what block connection recomputes: a block
    // carrying witness spends from the pool connects, and the pool empties.
    auto coins = m_node->TakeCoins(3);
    std::vector<CMutableTransaction> txs;
    for (const auto& coin : coins) {
        txs.push_back(m_node->Step(coin, 1000).first);
        const MempoolAcceptResult r = m_node->Submit(txs.back());
        ASSERT_EQ(r.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << r.m_state.ToString();
    }
    EXPECT_EQ(m_node->Pool().size(), 3u);
    const int height = m_node->Height();
    CBlock block = m_node->BuildBlockWith(txs);
    // The fixture pays the fees nowhere: the coinbase keeps the subsidy alone.
    ASSERT_TRUE(m_node->ProcessBlock(block));
    EXPECT_EQ(m_node->Height(), height + 1);
    EXPECT_EQ(m_node->Pool().size(), 0u);

    // A wrong commitment is refused.
    auto more = m_node->TakeCoins(1);
    CBlock bad = m_node->BuildBlockWith({m_node->Step(more[0], 1000).first});
    CMutableTransaction cb(*bad.vtx[0]);
    cb.vout.back().scriptPubKey[10] ^= 1;
    bad.vtx[0] = MakeTransactionRef(std::move(cb));
    bad.hashMerkleRoot = BlockMerkleRoot(bad);
    m_node->Chain().Sign(bad, m_node->Chain().Tip(), m_node->Chain().ElectedLeader(m_node->Chain().Tip()));
    EXPECT_FALSE(m_node->ProcessBlock(bad));
    EXPECT_EQ(m_node->Height(), height + 1);
}

TEST_F(TemplateCoinbaseTest, ExtraNonceCountsPerParentAndLeadsWithTheHeight)
{
    // Heights 16 and 17 give OP_16 and a one-byte push; the counter runs
    // 1, 2 on one parent and restarts at 1 on another.
    struct Step {
        int parent_height;
        unsigned int expected_counter;
        std::vector<unsigned char> script_start;
    };
    std::vector<CBlockIndex> parents(2);
    std::vector<uint256> hashes{uint256::ONE, uint256()};
    hashes[1].data()[0] = 2;
    parents[0].nHeight = 16;
    parents[0].phashBlock = &hashes[0];
    parents[1].nHeight = 15;
    parents[1].phashBlock = &hashes[1];
    const std::vector<std::pair<size_t, Step>> steps{
        {0, {16, 1, {0x01, 0x11}}},
        {0, {16, 2, {0x01, 0x11}}},
        {1, {15, 1, {0x60}}},
        {1, {15, 2, {0x60}}},
        {0, {16, 1, {0x01, 0x11}}},
    };
    unsigned int counter = 0;
    CBlock block = m_node->BuildBlockWith({});
    ChainLock lock(g_chain_lock);
    for (const auto& [which, step] : steps) {
        block.hashPrevBlock = parents[which].GetBlockHash();
        BumpCoinbaseExtraNonce(block, &parents[which], counter);
        EXPECT_EQ(counter, step.expected_counter);
        const CScript& script = block.vtx[0]->vin[0].scriptSig;
        std::vector<unsigned char> expected = step.script_start;
        expected.push_back(0x01);
        expected.push_back(static_cast<unsigned char>(step.expected_counter));
        EXPECT_EQ(std::vector<unsigned char>(script.begin(), script.end()), expected);
        EXPECT_EQ(block.hashMerkleRoot, BlockMerkleRoot(block));
    }
    // A counter whose last byte has its top bit set gets a zero byte.
    counter = 0x7f;
    BumpCoinbaseExtraNonce(block, &parents[0], counter);
    const CScript& script = block.vtx[0]->vin[0].scriptSig;
    EXPECT_EQ(std::vector<unsigned char>(script.begin(), script.end()), (std::vector<unsigned char>{0x01, 0x11, 0x02, 0x80, 0x00}));
}

TEST_F(TemplateCoinbaseTest, RebuildReplacesTheCommitmentForNewTransactions)
{
    auto coins = m_node->TakeCoins(2);
    const CMutableTransaction first = m_node->Step(coins[0], 1000).first;
    const CMutableTransaction second = m_node->Step(coins[1], 1000).first;
    CBlock block = m_node->BuildBlockWith({first});
    const std::vector<unsigned char> old(block.vtx[0]->vout.back().scriptPubKey.begin(), block.vtx[0]->vout.back().scriptPubKey.end());
    const size_t outputs = block.vtx[0]->vout.size();
    block.vtx.push_back(MakeTransactionRef(CTransaction(second)));
    node::RebuildCoinbaseCommitments(block, m_node->Chainman());
    EXPECT_EQ(block.vtx[0]->vout.size(), outputs);
    const CScript& now = block.vtx[0]->vout.back().scriptPubKey;
    EXPECT_NE(std::vector<unsigned char>(now.begin(), now.end()), old);
    EXPECT_EQ(block.hashMerkleRoot, BlockMerkleRoot(block));
    m_node->Chain().Sign(block, m_node->Chain().Tip(), m_node->Chain().ElectedLeader(m_node->Chain().Tip()));
    EXPECT_TRUE(m_node->ProcessBlock(block));
}

} // namespace
