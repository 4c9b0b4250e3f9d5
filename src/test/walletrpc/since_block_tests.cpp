// listsinceblock over a confidential chain in process: what it lists above a
// block, the entries of blocks a reorganisation took away, the block to ask
// from next time, and its refusals.
#include <test/walletrpc/history_fixture.h>

#include <validation.h>
#include <validation_chainstate.h>

#include <string>
#include <vector>

using namespace walletrpc_test;

namespace {

// Asks listsinceblock for a wallet's history around known blocks and compares the lists and the
// returned block hash. Payments are made through the fixture, and the tip after each is remembered
// as that payment's block. Invalidate then takes a block off the main chain, and mining builds the
// branch that replaces it.
class SinceBlockTest : public HistoryTest
{
protected:
    std::shared_ptr<wallet::CWallet> m_wallet;

    void SetUp() override
    {
        HistoryTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked before going on.
        if (HasFatalFailure()) return;
        m_wallet = AddWallet("w");
        ASSERT_TRUE(m_wallet);
    }
    void TearDown() override
    {
        m_wallet.reset();
        HistoryTest::TearDown();
    }

    // Takes a block and its descendants off the main chain, and returns once the wallet has been
    // told.
    void Invalidate(const uint256& hash)
    {
        ChainstateManager& chainman = m_node->Chainman();
        CBlockIndex* entry;
        {
            // The lock covers only the lookup and is released before the chain is changed.
            ChainLock lock(g_chain_lock);
            entry = chainman.m_blockman.LookupBlockIndex(hash);
        }
        ASSERT_TRUE(entry);
        BlockValidationState state;
        CChainState& active = chainman.GetActiveChainstate();
        active.InvalidateFromBlock(state, entry);
        // Activation reuses the same state, so the one assertion below covers both steps.
        if (state.IsValid()) active.ActivateBestChain(state);
        ASSERT_TRUE(state.IsValid()) << state.ToString();
        // Block notifications are queued; without waiting here, a test could query the wallet
        // before it learned of the change.
        SyncWithValidationInterfaceQueue();
    }
};

// Keeps the order of the entries, so comparing the result also checks the listing order.
std::vector<std::string> Txids(const UniValue& entries)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < entries.size(); ++i) out.push_back(entries[i]["txid"].get_str());
    return out;
}

} // namespace

TEST_F(SinceBlockTest, ListsAboveTheBlockAndWhatAReorgRemoved)
{
    const uint256 first = PayTo(NewAddress(*m_wallet, false), COIN);
    const uint256 first_block = m_node->TipHash();
    const uint256 second = PayTo(NewAddress(*m_wallet, true), 2 * COIN);
    const uint256 second_block = m_node->TipHash();

    const UniValue all = Ok("listsinceblock", Args());
    EXPECT_EQ(all.getKeys(), (std::vector<std::string>{"transactions", "removed", "lastblock"}));
    EXPECT_EQ(all["transactions"].size(), 2u);
    EXPECT_EQ(all["removed"].size(), 0u);
    EXPECT_EQ(all["lastblock"].get_str(), second_block.GetHex());
    // Transaction id order.
    std::vector<std::string> ids{first.GetHex(), second.GetHex()};
    // The expected order is by id and not by height, so the later payment may come first.
    if (second < first) std::swap(ids[0], ids[1]);
    EXPECT_EQ(Txids(all["transactions"]), ids);
    EXPECT_EQ(Ok("listsinceblock", Args(""))["transactions"].size(), 2u);

    // The named block itself is excluded: asking from the second payment's block lists nothing.
    EXPECT_EQ(Ok("listsinceblock", Args(second_block.GetHex()))["transactions"].size(), 0u);
    EXPECT_EQ(Txids(Ok("listsinceblock", Args(first_block.GetHex()))["transactions"]), std::vector<std::string>{second.GetHex()});
    EXPECT_FALSE(Ok("listsinceblock", Args(first_block.GetHex(), 1, false, false)).exists("removed"));

    // The second payment's block leaves the main chain; the payment comes
    // back in the block that replaces it.
    Invalidate(second_block);
    m_node->Mine(wallet_test::ForeignScript(), 2);
    const UniValue since = Ok("listsinceblock", Args(second_block.GetHex()));
    ASSERT_EQ(Txids(since["removed"]), std::vector<std::string>{second.GetHex()});
    // The replacement block and one more were mined, so the payment has 2 confirmations again and
    // appears in both lists.
    EXPECT_EQ(since["removed"][0]["confirmations"].getInt<int>(), 2);
    EXPECT_EQ(Txids(since["transactions"]), std::vector<std::string>{second.GetHex()});
    EXPECT_EQ(since["lastblock"].get_str(), m_node->TipHash().GetHex());
}

TEST_F(SinceBlockTest, LastBlockFollowsTheTarget)
{
    // Seven blocks keep height - 5 above the genesis block.
    m_node->Mine(wallet_test::ForeignScript(), 7);
    const int height = m_node->Height();
    // The block returned is the one with exactly 6 confirmations: at height 7 that is block 2, as
    // 7 - 2 + 1 = 6. A target beyond the chain's length falls back to block 0.
    EXPECT_EQ(Ok("listsinceblock", Args(UniValue(), 6))["lastblock"].get_str(),
              m_node->Chain().getBlockHash(height - 5).GetHex());
    EXPECT_EQ(Ok("listsinceblock", Args(UniValue(), height + 5))["lastblock"].get_str(),
              m_node->Chain().getBlockHash(0).GetHex());
}

TEST_F(SinceBlockTest, Refusals)
{
    struct Case {
        UniValue params;
        int code;
        std::string message;
    };
    // A well-formed hash that matches no block gives -5, a text of the wrong length -8, and an
    // argument of the wrong type -1.
    const std::vector<Case> cases{
        {Args(uint256::ONE.GetHex()), -5, "Block not found"},
        {Args("00"), -8, "blockhash must be of length 64 (not 2, for '00')"},
        {Args(5), -1, "JSON value is not a string as expected"},
        {Args(UniValue(), 0), -8, "Invalid parameter"},
        {Args(UniValue(), 1, "x"), -1, "JSON value is not a boolean as expected"},
        {Args(UniValue(), 1, false, 1), -1, "JSON value is not a boolean as expected"},
    };
    for (const Case& c : cases) {
        const RpcOutcome outcome = Call("listsinceblock", c.params);
        EXPECT_EQ(outcome.code(), c.code) << c.params.write();
        EXPECT_EQ(outcome.message(), c.message) << c.params.write();
    }
}
