// signblock through the wallet table on the confidential chain: a proposal
// the node builds on its tip; the refusals in their order; cut and random
// blocks.
#include <test/walletrpc/send_fixture.h>

#include <consensus/merkle.h>
#include <core_io.h>
#include <node/miner.h>
#include <primitives/chainmode.h>
#include <random.h>
#include <serialize.h>
#include <streams.h>
#include <util/strencodings.h>
#include <validation_chainstate.h>

#include <gtest/gtest.h>

using namespace wallet;
using namespace walletrpc_test;

namespace {

// Serialises blocks to hex and hands them to signblock, mostly through a legacy wallet, to check
// which refusal comes back. The fixture adds that wallet and builds proposals on the node's
// current tip. Tests then vary the arguments, move the tip, spoil the block or switch signed
// blocks off, so each check is reached in turn.
std::string BlockHex(const CBlock& block)
{
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    stream << block;
    return ToHexString(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()));
}

class SignBlockTest : public SendRpcTest
{
protected:
    std::shared_ptr<CWallet> m_legacy;
    CKey m_key;

    void SetUp() override
    {
        SendRpcTest::SetUp();
        m_legacy = AddLegacyWallet("legacy");
        ASSERT_TRUE(m_legacy);
        m_key.MakeNewKey(true);
    }
    void TearDown() override
    {
        // This reference is dropped first, so it does not outlive what the base class tears down.
        m_legacy.reset();
        SendRpcTest::TearDown();
    }

    /** The node's next block on its tip, its challenge replaced. */
    CBlock Proposal(const CScript& challenge)
    {
        // The template is built on the tip of this moment, so a proposal goes stale as soon as
        // another block is mined.
        node::BlockTemplateBuilder builder(m_node->Chainman().GetActiveChainstate(), m_node->Mempool(), Params());
        CBlock block = builder.CreateNewBlock(wallet_test::ForeignScript())->block;
        block.proof.challenge = challenge;
        block.hashMerkleRoot = BlockMerkleRoot(block);
        return block;
    }
};

TEST_F(SignBlockTest, DynamicBlocksNeedTheWitnessScriptArgument)
{
    // This chain's blocks carry dynamic-federation parameters; a wallet
    // holding none of the sign-block script's keys signs nothing.
    const CBlock block = Proposal(CScript() << OP_TRUE);
    // Without these parameters the block would not be a dynamic one and the refusal below would
    // not apply.
    ASSERT_FALSE(block.m_dynafed_params.IsNull());
    RpcOutcome out = Call("signblock", Args(BlockHex(block)), "legacy");
    EXPECT_EQ(out.code(), -8);
    EXPECT_EQ(out.message(), "Signing dynamic blocks requires the witnessScript argument");
    // A second argument gets past the first refusal, and the call then stops at signing.
    out = Call("signblock", Args(BlockHex(block), ""), "legacy");
    EXPECT_EQ(out.code(), -25);
    EXPECT_EQ(out.message(), "Could not sign the block.");

    // Once the tip moves the same proposal is refused before it is tested.
    m_node->Mine(wallet_test::ForeignScript());
    EXPECT_EQ(Call("signblock", Args(BlockHex(block), ""), "legacy").message(), "proposal was not based on our best chain");
}

TEST_F(SignBlockTest, RefusalsInTheirOrder)
{
    // This wallet cannot sign blocks at all, yet the decode error is reported: decoding comes
    // before the wallet type check, which the next call reaches.
    EXPECT_EQ(Call("signblock", Args("zz")).message(), "Block decode failed");
    const CBlock block = Proposal(CScript() << OP_TRUE);
    EXPECT_EQ(Call("signblock", Args(BlockHex(block))).message(), "This type of wallet does not support this command");
    const RpcOutcome known = Call("signblock", Args(BlockHex(Params().GenesisBlock())), "legacy");
    EXPECT_EQ(known.code(), -25);
    EXPECT_EQ(known.message(), "already have block");
    CBlock bad = block;
    // A wrong merkle root leaves the block decodable but invalid, so it fails in validation.
    bad.hashMerkleRoot = uint256S("01");
    const RpcOutcome invalid = Call("signblock", Args(BlockHex(bad)), "legacy");
    EXPECT_EQ(invalid.code(), -25);
    EXPECT_FALSE(invalid.message().empty());

    const bool saved = g_signed_blocks;
    g_signed_blocks = false;
    // Wallet name and hex are both bad here, but the network check answers first.
    const RpcOutcome off = CallOn("/wallet/nosuchwallet", "signblock", Args("zz"));
    g_signed_blocks = saved;
    EXPECT_EQ(off.code(), -1);
    EXPECT_EQ(off.message(), "Signed blocks are not active for this network.");
}

TEST_F(SignBlockTest, DecoderSurvivesCutAndRandomBlocks)
{
    const std::string hex = BlockHex(Proposal(CScript() << OP_TRUE));
    const std::vector<unsigned char> bytes = ParseHexBytes(hex);
    FastRandomContext rng(/*fDeterministic=*/true);
    const auto run = [&](const std::vector<unsigned char>& b) {
        const RpcOutcome out = Call("signblock", Args(ToHexString(std::span<const uint8_t>(b.data(), b.size()))), "legacy");
        // Some inputs may still decode, so either outcome will do; the point is that the call
        // returns one.
        EXPECT_TRUE(out.ok() || out.code() != 0);
    };
    // Cuts at every fifth length, starting with empty input.
    for (size_t cut = 0; cut < bytes.size(); cut += 5) run({bytes.begin(), bytes.begin() + long(cut)});
    for (int i = 0; i < 100; ++i) {
        std::vector<unsigned char> b = bytes;
        // The mask runs from 1 to 255 and is never 0, so the chosen byte really changes.
        b[rng.randrange(b.size())] ^= uint8_t(1 + rng.randrange(255));
        run(b);
        run(rng.randbytes(rng.randrange(300)));
    }
}

} // namespace
