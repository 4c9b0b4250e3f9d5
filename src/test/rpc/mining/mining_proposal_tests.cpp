// Block proposals on regtest over a real chain state and pool: getnewblockhex
// with its age filter and commitments, testproposedblock's verdicts and the
// standardness walk, and the compact-sketch round trip that rebuilds a
// proposal byte for byte from a pool that misses some of its transactions.
#include <test/rpc/mining/mining_fixture.h>

#include <chain.h>
#include <consensus/merkle.h>
#include <core_io.h>
#include <node/miner.h>
#include <pow.h>
#include <protocol.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Freezes the mock clock during set-up, so pool ages in these tests change when a test calls
// SetMockTime and not with the speed of the machine.
class ProposalTest : public RegtestMiningTest
{
protected:
    void SetUp() override
    {
        RegtestMiningTest::SetUp();
        // Runs after the base set-up and pins the clock at its current reading. Later calls of the
        // form SetMockTime(GetTimeSeconds() + n) then move it by exactly n seconds, which the age
        // filter test counts on.
        SetMockTime(GetTimeSeconds());
    }
};

TEST_F(ProposalTest, NewBlockHexAndItsOptions)
{
    const auto coins = Fund(2);
    const CMutableTransaction old_tx = Step(coins[0], 2000).first;
    ExpectAccepted(Submit(old_tx));
    // The two steps of the clock give the transactions different ages. old_tx enters at 0 and
    // young_tx at 60, and the clock ends at 90, so they are 90 s and 30 s old when the templates
    // are built.
    SetMockTime(GetTimeSeconds() + 60);
    const CMutableTransaction young_tx = Step(coins[1], 2000).first;
    ExpectAccepted(Submit(young_tx));
    SetMockTime(GetTimeSeconds() + 30);

    const CBlock all = DecodeBlock(CallOk("getnewblockhex").get_str());
    // The coinbase plus both pool transactions: without an age argument the 30 s old one is taken
    // as well.
    EXPECT_EQ(all.vtx.size(), 3u);
    EXPECT_EQ(all.hashPrevBlock, Tip()->GetBlockHash());
    // The coinbase pays OP_TRUE and its script ends in the extra nonce 1.
    EXPECT_EQ(all.vtx[0]->vout[0].scriptPubKey, CScript() << OP_TRUE);
    const CScript& sig = all.vtx[0]->vin[0].scriptSig;
    // The comparison is exact, so it fixes both the order and the encoding: the height of the
    // block being built, one above the tip, pushed as a number, then the extra nonce pushed as a
    // one-byte vector.
    EXPECT_EQ(sig, CScript() << int64_t(Height() + 1) << std::vector<unsigned char>{1});

    // The threshold of 60 lies between the two ages: 90 passes and 30 does not, which leaves the
    // coinbase and old_tx.
    const CBlock aged = DecodeBlock(CallOk("getnewblockhex", Params(60)).get_str());
    ASSERT_EQ(aged.vtx.size(), 2u) << "the transaction 30 s in the pool stays out";
    EXPECT_EQ(aged.vtx[1]->GetHash(), CTransaction(old_tx).GetHash());
    RpcOutcome out = Call("getnewblockhex", Params(-1));
    EXPECT_EQ(out.code(), -8);
    EXPECT_EQ(out.message(), "min_tx_age must be non-negative.");

    // Commitments: a single string is a list of one; an empty element is 6a 00.
    const CBlock beef = DecodeBlock(CallOk("getnewblockhex", Params(0, UniValue(), "beef")).get_str());
    // The null in second place stands for absent federation parameters, so that the commitments
    // can be given in third place.
    const CBlock listed = DecodeBlock(CallOk("getnewblockhex", Params(0, UniValue(), Params("beef"))).get_str());
    // Collects the zero-value OP_RETURN outputs of the coinbase. The emptiness test has to come
    // first, because reading the first byte of an empty script would be out of bounds.
    auto commitments = [](const CBlock& block) {
        std::vector<CScript> out;
        for (const CTxOut& o : block.vtx[0]->vout) {
            if (!o.scriptPubKey.empty() && o.scriptPubKey[0] == OP_RETURN && o.nValue.GetAmount() == 0) out.push_back(o.scriptPubKey);
        }
        return out;
    };
    const CScript beef_script = CScript() << OP_RETURN << ParseHexBytes("beef");
    // Searches the list instead of fixing a position, so further OP_RETURN outputs in the coinbase
    // do not upset the check.
    auto has = [&](const CBlock& block, const CScript& script) {
        const auto list = commitments(block);
        return std::find(list.begin(), list.end(), script) != list.end();
    };
    EXPECT_TRUE(has(beef, beef_script));
    EXPECT_TRUE(has(listed, beef_script));
    EXPECT_TRUE(has(DecodeBlock(CallOk("getnewblockhex", Params(0, UniValue(), Params(""))).get_str()), CScript() << OP_RETURN << OP_0));

    // Federation parameters are refused where dynamic federation is not
    // active, before the value is looked at.
    out = Call("getnewblockhex", Params(0, "not an object"));
    EXPECT_EQ(out.code(), -8);
    EXPECT_EQ(out.message(), "Dynamic federations is not active on this network. Proposed parameters are not needed.");
}

TEST_F(ProposalTest, TestProposedBlockVerdicts)
{
    const std::string proposal = CallOk("getnewblockhex").get_str();
    // Must run before the submitblock below moves the tip. A proposal passes here without a nonce
    // search, and a passing verdict is a null result.
    EXPECT_TRUE(CallOk("testproposedblock", Params(proposal)).isNull());
    CBlock mutated = DecodeBlock(proposal);
    // The transactions stay as they were, so the root computed from them no longer matches the
    // header.
    mutated.hashMerkleRoot = uint256::ONE;
    RpcOutcome out = Call("testproposedblock", Params(Hex(mutated)));
    EXPECT_EQ(out.code(), -25);
    EXPECT_EQ(out.message(), "bad-txnmrklroot");
    // One extra zero byte after a well-formed block is enough to fail, so decoding has to use up
    // the whole string.
    out = Call("testproposedblock", Params(proposal + "00"));
    EXPECT_EQ(out.code(), -22);
    EXPECT_EQ(out.message(), "Block decode failed");

    // Once another block extends the tip the proposal is stale; once the
    // node has the block itself, it is known.
    CBlock solved = DecodeBlock(proposal);
    while (!CheckProofOfWork(solved.GetHash(), solved.nBits, Params().GetConsensus())) ++solved.nNonce;
    // Unlike the verdict call above, submission needs real work, hence the nonce search. On
    // success the block becomes the tip, and the two verdicts that follow depend on that.
    EXPECT_TRUE(CallOk("submitblock", Params(Hex(solved))).isNull());
    out = Call("testproposedblock", Params(Hex(solved)));
    EXPECT_EQ(out.code(), -27);
    EXPECT_EQ(out.message(), "already have block");
    CBlock stale = solved;
    // A new nonce gives a hash the node has not stored, which gets the block past the "already
    // have block" answer. Its parent is still the former tip, so the best chain check refuses it.
    ++stale.nNonce;
    out = Call("testproposedblock", Params(Hex(stale)));
    EXPECT_EQ(out.code(), -25);
    EXPECT_EQ(out.message(), "proposal was not based on our best chain");
}

TEST_F(ProposalTest, NonStandardTransactionsAreNamed)
{
    // A dust output: valid for consensus, refused by the standardness policy.
    const auto coins = Fund(1);
    // The outputs leave room for the fee added below. With a coin of value A they pay 1 and A -
    // 2001, and the fee output of 2000 brings the sum back to A.
    const CMutableTransaction dust = Spend({coins[0]}, {Pay(1), Pay(coins[0].out.nValue.GetAmount() - 2001)});
    std::unique_ptr<node::BlockTemplate> tmpl = node::BlockTemplateBuilder(*m_chainstate, *m_pool, Params()).CreateNewBlock(CScript() << OP_TRUE);
    CBlock block = tmpl->block;
    CMutableTransaction with_fee = dust;
    with_fee.vout.push_back(CTxOut(CBlindableAsset(Pegged()), CBlindableValue(2000), CScript()));
    // Signing follows the fee output because a signature that commits to the outputs is void once
    // one is added.
    for (size_t i = 0; i < with_fee.vin.size(); ++i) p2wpkh_spends::SignInput(with_fee, i, {coins[0]}, Genesis(), STANDARD_SCRIPT_VERIFY_FLAGS);
    // Put into the block directly and not through the pool, whose policy would refuse a dust
    // output.
    block.vtx.push_back(MakeTransactionRef(CTransaction(with_fee)));
    // The added transaction changes the merkle root and the witness commitment. Without this step
    // the block would fail as invalid before its standardness could decide anything.
    node::RebuildCoinbaseCommitments(block, *m_chainman);
    const std::string hex = Hex(block);
    const RpcOutcome strict = Call("testproposedblock", Params(hex, false));
    EXPECT_EQ(strict.code(), -25);
    EXPECT_EQ(strict.message(), "Block proposal included a non-standard transaction: dust");
    // The same bytes pass once the second argument allows non-standard transactions, which shows
    // that the block is valid by consensus and that policy alone refused it.
    EXPECT_TRUE(Call("testproposedblock", Params(hex, true)).ok());
    // regtest requires standard transactions unless -acceptnonstdtxn says otherwise.
    EXPECT_EQ(Call("testproposedblock", Params(hex)).code(), -25);
    // The default of the second argument is read at call time: the identical call before this line
    // fails and the one after it succeeds.
    m_rpc->SetArg("-acceptnonstdtxn", "1");
    EXPECT_TRUE(Call("testproposedblock", Params(hex)).ok());
}

TEST_F(ProposalTest, SketchRoundTripRebuildsTheProposal)
{
    const auto coins = Fund(3);
    std::vector<CMutableTransaction> txs;
    for (const auto& coin : coins) {
        txs.push_back(Step(coin, 2000).first);
        ExpectAccepted(Submit(txs.back()));
    }
    const std::string proposal = CallOk("getnewblockhex").get_str();
    const CBlock block = DecodeBlock(proposal);
    ASSERT_EQ(block.vtx.size(), 4u);
    const std::string sketch = CallOk("getcompactsketch", Params(proposal)).get_str();
    EXPECT_NE(CallOk("getcompactsketch", Params(proposal)).get_str(), sketch) << "a fresh nonce each time";

    // The pool holds everything: the block at once.
    const UniValue full = CallOk("consumecompactsketch", Params(sketch));
    EXPECT_EQ(full.getKeys(), (std::vector<std::string>{"blockhex"}));
    EXPECT_EQ(full["blockhex"].get_str(), proposal);

    // The pool misses one: a request for its position, then the rest.
    {
        ChainLock lock(g_chain_lock);
        std::lock_guard<std::recursive_mutex> pool_lock(m_pool->m_pool_lock);
        // The victim is picked by its place in the block and not from txs, so the index expected
        // below is 2 whatever order the template chose. Each transaction spends its own coin, so
        // no other one is removed as a descendant.
        m_pool->RemoveWithDescendants(*block.vtx[2], MemPoolRemovalReason::CONFLICT);
    }
    const UniValue partial = CallOk("consumecompactsketch", Params(sketch));
    EXPECT_EQ(partial.getKeys(), (std::vector<std::string>{"block_tx_req", "found_transactions"}));
    BlockTransactionsRequest req;
    {
        const std::vector<unsigned char> bytes = ParseHexBytes(partial["block_tx_req"].get_str());
        CDataStream ss(std::span<const uint8_t>(bytes), SER_NETWORK, NET_PROTOCOL_VERSION);
        ss >> req;
    }
    // The request names no block hash. The caller has to pair it with the right proposal, as the
    // next call does by passing both.
    EXPECT_TRUE(req.blockhash.IsNull());
    EXPECT_EQ(req.indexes, (std::vector<uint16_t>{2}));
    // This is the responder's half: it takes the transactions at the requested positions out of
    // the full proposal. finalizecompactblock then joins the sketch, this answer and the found
    // list, and must give back the original hex exactly.
    const std::string answer = CallOk("consumegetblocktxn", Params(proposal, partial["block_tx_req"])).get_str();
    EXPECT_EQ(CallOk("finalizecompactblock", Params(sketch, answer, partial["found_transactions"])).get_str(), proposal);

    // Every non-coinbase transaction requested, no found list but "00": the
    // prefilled coinbase still completes the block. A transaction in both
    // lists does not disturb it.
    BlockTransactionsRequest everything;
    // Position 0 is left out because the sketch itself carries the coinbase. The "00" below is a
    // list count of zero, an empty found list.
    everything.indexes = {1, 2, 3};
    const std::string all_txs = CallOk("consumegetblocktxn", Params(proposal, HexOf(everything))).get_str();
    EXPECT_EQ(CallOk("finalizecompactblock", Params(sketch, all_txs, "00")).get_str(), proposal);
    EXPECT_EQ(CallOk("finalizecompactblock", Params(sketch, all_txs, partial["found_transactions"])).get_str(), proposal);

    // One needed transaction left out.
    RpcOutcome out = Call("finalizecompactblock", Params(sketch, HexOf(BlockTransactions()), partial["found_transactions"]));
    EXPECT_EQ(out.code(), -22);
    EXPECT_EQ(out.message(), "Failed to complete block though all transactions were apparently found.");

    BlockTransactionsRequest out_of_range;
    // The block has four transactions at positions 0 to 3, so 4 is the first index past the end.
    out_of_range.indexes = {4};
    out = Call("consumegetblocktxn", Params(proposal, HexOf(out_of_range)));
    EXPECT_EQ(out.code(), -22);
    EXPECT_EQ(out.message(), "Peer sent us a getblocktxn with out-of-bounds tx indices");

    // A cut block surfaces as the stream's own read error with code -1, not as the -22 that
    // testproposedblock gives for a block it cannot decode. The message is matched by its start.
    out = Call("getcompactsketch", Params(proposal.substr(0, proposal.size() / 2)));
    EXPECT_EQ(out.code(), -1);
    EXPECT_EQ(out.message().rfind("CDataStream::read(): end of data", 0), 0u) << out.message();
    CBlock empty = block;
    // With no transactions the block still decodes, but it has no coinbase to prefill, so the
    // command refuses it with its own error.
    empty.vtx.clear();
    out = Call("getcompactsketch", Params(Hex(empty)));
    EXPECT_EQ(out.code(), -22);
    EXPECT_EQ(out.message(), "Cannot obtain sketch of empty block.");
}

// The prefilled coinbase is the whole block here, so an empty pool suffices and the first consume
// call already returns the block.
TEST_F(ProposalTest, ACoinbaseOnlyProposalNeedsNoRequest)
{
    const std::string proposal = CallOk("getnewblockhex").get_str();
    const std::string sketch = CallOk("getcompactsketch", Params(proposal)).get_str();
    const UniValue full = CallOk("consumecompactsketch", Params(sketch));
    EXPECT_EQ(full["blockhex"].get_str(), proposal);
}

TEST_F(ProposalTest, CombineNeedsSignedBlocks)
{
    // The block is well formed and the signature list is empty, so the refusal comes from the
    // chain having no signed blocks.
    const RpcOutcome out = Call("combineblocksigs", Params(CallOk("getnewblockhex").get_str(), UniValue(UniValue::VARR)));
    EXPECT_EQ(out.code(), -1);
    EXPECT_EQ(out.message(), "Signed blocks are not active for this network.");
}

} // namespace
