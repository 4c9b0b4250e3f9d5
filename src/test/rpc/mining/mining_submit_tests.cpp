// Block and header submission and generation on regtest over a real chain
// state: BIP 22 verdicts for new, known, known-invalid, side-branch and
// broken blocks; header submission; generation to addresses and
// descriptors with the shared try budget; generateblock.
#include <test/rpc/mining/mining_fixture.h>

#include <chain.h>
#include <consensus/merkle.h>
#include <core_io.h>
#include <node/miner.h>
#include <pow.h>
#include <shutdown.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace {

// Drives the node's submission and generation calls on a regtest chain and checks their results,
// error codes and messages. SubmitTest builds real blocks with Solved, which takes a template on
// the current tip, gives its coinbase another extra nonce and grinds the header; the tests then
// alter copies and grind again where the proof of work must still hold. GenerateTest lets the node
// do the mining and looks at the tip, the block read back from disk and the pool. The chain stands
// at height 3 when a test starts, and the heights checked below count from there.
std::string HeaderHex(const CBlockHeader& header)
{
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    ss << header;
    return ToHexString(ss.unread());
}

class SubmitTest : public RegtestMiningTest
{
protected:
    // Kept in the fixture and passed by reference, so the count carries over from one Solved()
    // call to the next. Two blocks on the same parent then differ in their coinbase, and so in
    // merkle root and hash.
    unsigned int m_extra{0};

    /** A template on the tip, solved for regtest's proof of work. */
    CBlock Solved()
    {
        std::unique_ptr<node::BlockTemplate> tmpl = node::BlockTemplateBuilder(*m_chainstate, *m_pool, Params()).CreateNewBlock(CScript() << OP_TRUE);
        CBlock block = tmpl->block;
        {
            // The tip is read from the active chain, so the chain lock is held for this step and
            // released before the grinding.
            ChainLock lock(g_chain_lock);
            node::BumpCoinbaseExtraNonce(block, m_chainstate->m_chain.Tip(), m_extra);
        }
        // Grinding comes last: the extra nonce changes the coinbase and with it the header, which
        // would undo a nonce found earlier.
        Grind(block);
        return block;
    }
    // Counts the nonce up from its present value until the hash meets nBits, changing the block in
    // place. A block that is already solved stays as it is; after a change to a header field it
    // has to run again.
    static void Grind(CBlock& block)
    {
        while (!CheckProofOfWork(block.GetHash(), block.nBits, Params().GetConsensus())) ++block.nNonce;
    }
};

TEST_F(SubmitTest, VerdictsOfNewKnownSideAndBrokenBlocks)
{
    // Both blocks are built before either is submitted; a template made after the first submission
    // would have that block as its parent and be no rival.
    const CBlock first = Solved();
    const CBlock rival = Solved(); // the same parent, another extra nonce
    ASSERT_NE(first.GetHash(), rival.GetHash());

    // A null result is how BIP 22 reports acceptance; the other verdicts are strings in a
    // successful reply, hence CallOk for them too.
    EXPECT_TRUE(CallOk("submitblock", Params(Hex(first))).isNull());
    EXPECT_EQ(Tip()->GetBlockHash(), first.GetHash());
    EXPECT_EQ(CallOk("submitblock", Params(Hex(first))).get_str(), "duplicate");
    // The dummy argument changes nothing; a third is refused with the help.
    EXPECT_EQ(CallOk("submitblock", Params(Hex(first), "anything")).get_str(), "duplicate");
    EXPECT_EQ(Call("submitblock", Params(Hex(first), "x", "y")).code(), -1);

    // Equal work on a side branch is stored but not connected: no verdict.
    EXPECT_EQ(CallOk("submitblock", Params(Hex(rival))).get_str(), "inconclusive");
    EXPECT_EQ(Tip()->GetBlockHash(), first.GetHash());

    // A wrong merkle root is a verdict, not an error.
    CBlock broken = Solved();
    broken.hashMerkleRoot = uint256::ONE;
    // The new root changed the hash. Without another grind the block could fail on its proof of
    // work before the merkle root is compared.
    Grind(broken);
    EXPECT_EQ(CallOk("submitblock", Params(Hex(broken))).get_str(), "bad-txnmrklroot");

    // A block refused when it is connected is then known as invalid.
    CBlock overpaid = Solved();
    // Transactions in a block are shared and immutable, so the coinbase is copied, given one more
    // output worth COIN, and put back as a new transaction.
    CMutableTransaction coinbase(*overpaid.vtx[0]);
    coinbase.vout.push_back(CTxOut(CBlindableAsset(Pegged()), CBlindableValue(COIN), CScript() << OP_TRUE));
    overpaid.vtx[0] = MakeTransactionRef(std::move(coinbase));
    // The root must match the changed coinbase, or the block would be refused as bad-txnmrklroot
    // like the one above and never reach the connecting step.
    overpaid.hashMerkleRoot = BlockMerkleRoot(overpaid);
    Grind(overpaid);
    const UniValue verdict = CallOk("submitblock", Params(Hex(overpaid)));
    ASSERT_TRUE(verdict.isStr());
    // The exact reason is left open. What counts is that the first answer is a real refusal,
    // because the second submission depends on the failure being remembered.
    EXPECT_NE(verdict.get_str(), "inconclusive");
    EXPECT_EQ(CallOk("submitblock", Params(Hex(overpaid))).get_str(), "duplicate-invalid");
    EXPECT_EQ(Tip()->GetBlockHash(), first.GetHash());
}

TEST_F(SubmitTest, UndecodableAndCoinbaseLessBlocksAreErrors)
{
    const CBlock block = Solved();
    const std::string hex = Hex(block);
    // In order: nothing, no hex digits, the last byte cut off, one byte too many, and an odd
    // number of digits. The fourth shows that a block must use up its input, while submitheader
    // below ignores a tail.
    for (const std::string& bad : {std::string(""), std::string("zz"), hex.substr(0, hex.size() - 2), hex + "00", hex.substr(1)}) {
        const RpcOutcome out = Call("submitblock", Params(bad));
        EXPECT_EQ(out.code(), -22) << bad.size();
        EXPECT_EQ(out.message(), "Block decode failed");
    }
    EXPECT_EQ(Call("submitblock", Params(1)).message(), "JSON value is not a string as expected");

    // This block decodes, so the refusal comes from a later check: the code is the same -22 but
    // the message differs.
    CBlock empty = block;
    empty.vtx.clear();
    RpcOutcome out = Call("submitblock", Params(Hex(empty)));
    EXPECT_EQ(out.code(), -22);
    EXPECT_EQ(out.message(), "Block does not start with a coinbase");
    CBlock swapped = block;
    CMutableTransaction spend;
    // A coinbase input has a null outpoint. This one names a transaction, so the first transaction
    // is an ordinary spend.
    spend.vin.emplace_back(COutPoint(uint256::ONE, 0));
    spend.vout.push_back(CTxOut(CBlindableAsset(Pegged()), CBlindableValue(1), CScript() << OP_TRUE));
    swapped.vtx[0] = MakeTransactionRef(std::move(spend));
    EXPECT_EQ(Call("submitblock", Params(Hex(swapped))).message(), "Block does not start with a coinbase");
    // Still the starting height: none of the refused inputs extended the chain.
    EXPECT_EQ(Height(), 3);
}

TEST_F(SubmitTest, HeadersNeedTheirParentFirst)
{
    const CBlock block = Solved();
    CBlockHeader orphan = block;
    // The nonce is not ground again after this change. The answer must still name the parent, so
    // the parent is looked up before the proof of work is judged.
    orphan.hashPrevBlock = uint256::ONE;
    RpcOutcome out = Call("submitheader", Params(HeaderHex(orphan)));
    EXPECT_EQ(out.code(), -25);
    EXPECT_EQ(out.message(), "Must submit previous header (" + uint256::ONE.GetHex() + ") first");

    // Trailing bytes after a complete header are ignored.
    EXPECT_TRUE(CallOk("submitheader", Params(HeaderHex(block) + "abcd")).isNull());
    {
        ChainLock lock(g_chain_lock);
        // The header alone is enough for an entry in the block index, before the block's
        // transactions have been seen.
        EXPECT_NE(m_chainman->m_blockman.LookupBlockIndex(block.GetHash()), nullptr);
    }
    // A header that is already known gives null again, whereas a known block gives "duplicate".
    EXPECT_TRUE(CallOk("submitheader", Params(HeaderHex(block))).isNull());
    // Its block then goes through processing as usual.
    EXPECT_TRUE(CallOk("submitblock", Params(Hex(block))).isNull());
    EXPECT_EQ(Tip()->GetBlockHash(), block.GetHash());

    // Built on the tip just connected, so its parent is known and only the work can be at fault.
    // It starts out solved, so the loop below takes at least one step to reach a failing nonce.
    CBlockHeader bad_pow = Solved();
    while (CheckProofOfWork(bad_pow.GetHash(), bad_pow.nBits, Params().GetConsensus())) ++bad_pow.nNonce;
    out = Call("submitheader", Params(HeaderHex(bad_pow)));
    EXPECT_EQ(out.code(), -25);
    // A bare reject reason is a single token without spaces, unlike the sentence returned for an
    // unknown parent.
    EXPECT_EQ(out.message().find(' '), std::string::npos) << "only the reject reason: " << out.message();

    // The last case keeps 40 hex digits, which is 20 bytes and less than a header.
    for (const std::string& bad : {std::string(""), std::string("00"), HeaderHex(block).substr(0, 40)}) {
        out = Call("submitheader", Params(bad));
        EXPECT_EQ(out.code(), -22);
        EXPECT_EQ(out.message(), "Block header decode failed");
    }
}

// Adds nothing to the base fixture; it gives the generation tests a suite of their own, without
// the extra nonce count that SubmitTest needs.
class GenerateTest : public RegtestMiningTest
{
};

TEST_F(GenerateTest, GenerateToAddressAndItsBudget)
{
    const UniValue hashes = CallOk("generatetoaddress", Params(2, Address()));
    ASSERT_EQ(hashes.size(), 2u);
    EXPECT_EQ(Height(), 5);
    // Hashes come back in mining order, so the second of two is the tip.
    EXPECT_EQ(hashes[1].get_str(), Tip()->GetBlockHash().GetHex());

    // A budget of 0 yields an empty list even though three blocks were asked for. A count of zero
    // or below is likewise an empty list and no error.
    EXPECT_EQ(CallOk("generatetoaddress", Params(3, Address(), 0)).size(), 0u);
    EXPECT_EQ(CallOk("generatetoaddress", Params(0, Address())).size(), 0u);
    EXPECT_EQ(CallOk("generatetoaddress", Params(-4, Address())).size(), 0u);
    // A negative budget is close to 2^64 tries.
    EXPECT_EQ(CallOk("generatetoaddress", Params(1, Address(), -1)).size(), 1u);
    // The five from above plus the single block of the last call; the three calls before it added
    // none.
    EXPECT_EQ(Height(), 6);

    RpcOutcome out = Call("generatetoaddress", Params(1, "not-an-address"));
    EXPECT_EQ(out.code(), -5);
    EXPECT_EQ(out.message(), "Error: Invalid address");
}

TEST_F(GenerateTest, DescriptorsPayTheScriptTheyStandFor)
{
    const CPubKey key = p2wpkh_spends::KeyOf(7).GetPubKey();
    const std::string key_hex = ToHexString(std::span<const unsigned char>(key.begin(), key.size()));
    // combo of a compressed key expands to four scripts; the third (P2WPKH) is paid.
    const UniValue hashes = CallOk("generatetodescriptor", Params(1, "combo(" + key_hex + ")"));
    ASSERT_EQ(hashes.size(), 1u);
    CBlock block;
    {
        ChainLock lock(g_chain_lock);
        ASSERT_TRUE(m_chainman->m_blockman.ReadBlockFromDisk(block, *Tip()));
    }
    const CScript p2wpkh = GetScriptForDestination(WitnessV0KeyHash(PKHash(key)));
    bool pays = false;
    // The coinbase may carry other outputs, so the script is searched for in the whole list and no
    // position is assumed.
    for (const CTxOut& out : block.vtx[0]->vout) pays = pays || out.scriptPubKey == p2wpkh;
    EXPECT_TRUE(pays);

    // A descriptor may go without a checksum, as the combo above did, but one that is given must
    // match.
    RpcOutcome out = Call("generatetodescriptor", Params(1, "wpkh(" + key_hex + ")#aaaaaaaa"));
    EXPECT_EQ(out.code(), -5);
    EXPECT_FALSE(out.message().empty());
    out = Call("generatetodescriptor", Params(1, "wpkh(tpubD6NzVbkrYhZ4WaWSyoBvQwbpLkojyoTZPRsgXELWz3Popb3qkjcJyJUGLnL4qHHoQvao8ESaAstxYSnhyswJ76uZPStJRJCTKvosUCJZL5B/0/*)"));
    EXPECT_EQ(out.code(), -8);
    EXPECT_EQ(out.message(), "Ranged descriptor not accepted. Maybe pass through deriveaddresses first?");
}

TEST_F(GenerateTest, GenerateBlockMinesExactlyTheListedTransactions)
{
    const auto coins = Fund(3);
    const CMutableTransaction in_pool = Step(coins[0], 2000).first;
    ExpectAccepted(Submit(in_pool));
    const CMutableTransaction raw = Step(coins[1], 3000).first;
    // Pays the highest fee of the three and waits in the pool, so a block filled by fee would have
    // taken it. Its absence shows that the list alone decides.
    const CMutableTransaction left_out = Step(coins[2], 4000).first;
    ExpectAccepted(Submit(left_out));

    const std::string raw_hex = TransactionToHex(CTransaction(raw));
    // An entry may be the id of a pool transaction or a raw transaction in hex; the list holds one
    // of each, and raw was never sent to the pool.
    const UniValue result = CallOk("generateblock", Params(Address(), Params(CTransaction(in_pool).GetHash().GetHex(), raw_hex)));
    EXPECT_EQ(result["hash"].get_str(), Tip()->GetBlockHash().GetHex());
    CBlock block;
    {
        ChainLock lock(g_chain_lock);
        ASSERT_TRUE(m_chainman->m_blockman.ReadBlockFromDisk(block, *Tip()));
    }
    // The coinbase plus the two listed transactions, which keep the order of the list.
    ASSERT_EQ(block.vtx.size(), 3u);
    EXPECT_EQ(block.vtx[1]->GetHash(), CTransaction(in_pool).GetHash());
    EXPECT_EQ(block.vtx[2]->GetHash(), CTransaction(raw).GetHash());
    EXPECT_FALSE(InPool(in_pool));
    EXPECT_TRUE(InPool(left_out));

    // An empty list mines the coinbase alone.
    const UniValue empty = CallOk("generateblock", Params(Address(), UniValue(UniValue::VARR)));
    EXPECT_EQ(empty["hash"].get_str(), Tip()->GetBlockHash().GetHex());

    // Sixty-four hex digits have the form of a transaction id, so this is looked up in the pool.
    // "00zz" below does not, and is decoded as a raw transaction.
    const std::string unknown(64, 'a');
    RpcOutcome out = Call("generateblock", Params(Address(), Params(unknown)));
    EXPECT_EQ(out.code(), -5);
    EXPECT_EQ(out.message(), "Transaction " + unknown + " not in mempool.");
    out = Call("generateblock", Params(Address(), Params("00zz")));
    EXPECT_EQ(out.code(), -22);
    EXPECT_EQ(out.message(), "Transaction decode failed for 00zz. Make sure the tx has at least one input.");
    out = Call("generateblock", Params("neither", UniValue(UniValue::VARR)));
    EXPECT_EQ(out.code(), -5);
    EXPECT_EQ(out.message(), "Error: Invalid address or descriptor");
    // A transaction spending what is already spent fails the validity test.
    out = Call("generateblock", Params(Address(), Params(raw_hex)));
    EXPECT_EQ(out.code(), -25);
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // reason after it open.
    EXPECT_EQ(out.message().rfind("TestBlockValidity failed: ", 0), 0u) << out.message();
}

TEST_F(GenerateTest, GenerationEndsOnShutdown)
{
    // A budget too small for regtest's work target on most blocks keeps the
    // call looping; a shutdown request ends it with what it has.
    StartShutdown();
    // The request is already pending when the call begins, so it returns an empty list and no
    // error, with none of the 50 blocks mined.
    const UniValue hashes = CallOk("generatetoaddress", Params(50, Address()));
    EXPECT_EQ(hashes.size(), 0u);
    // The shutdown request belongs to the process and not to the fixture; left set, it would also
    // end generation in tests that run later.
    AbortShutdown();
    EXPECT_EQ(Height(), 3);
}

} // namespace
