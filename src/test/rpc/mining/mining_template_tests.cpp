// getblocktemplate on regtest over a real chain state and pool: the
// template's fields, 1-based dependencies, the cache and its 5-second pool
// refresh under mock time, the rule and mode checks, the proposal verdicts,
// and long polls that end on a new tip and on a stopping server.
#include <test/rpc/mining/mining_fixture.h>

#include <chain.h>
#include <consensus/merkle.h>
#include <core_io.h>
#include <policy/policy.h>
#include <node/miner.h>
#include <pow.h>
#include <rpc/server.h>
#include <test/util/wait_for_state.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

namespace {

// Exercises getblocktemplate in its template, proposal and long-poll forms, with a short check of
// the mining information calls at the end. Request builds the argument object, Template sends it
// and returns the reply, and SolvedTemplateBlock makes a block that can move the tip. The clock is
// frozen in SetUp, so the age of the cached template changes only when a test moves it. Long polls
// take the longpollid of an earlier reply and need the RPC server started; a poll that has to wait
// runs on a second thread while the test changes the tip or interrupts the server.
UniValue Request(const std::vector<std::string>& rules = {"segwit"})
{
    UniValue request(UniValue::VOBJ);
    UniValue list(UniValue::VARR);
    for (const std::string& rule : rules) list.push_back(rule);
    request.pushKV("rules", list);
    return request;
}

class TemplateTest : public RegtestMiningTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first and the clock is then frozen at the present second.
        // With a running clock the tests of the five-second limit would depend on how fast the
        // machine is.
        RegtestMiningTest::SetUp();
        SetMockTime(GetTimeSeconds());
    }

    // The default asks for the segwit rule, without which the call is refused. It goes through
    // CallOk, so it is meant for requests that must succeed.
    UniValue Template(const UniValue& request = Request()) { return CallOk("getblocktemplate", Params(request)); }

    /** The template's block, solved. */
    CBlock SolvedTemplateBlock()
    {
        // Built directly with the node's builder and not from an RPC reply, so the block comes
        // with its coinbase. It takes in pool transactions as well, which one test below relies
        // on.
        std::unique_ptr<node::BlockTemplate> tmpl = node::BlockTemplateBuilder(*m_chainstate, *m_pool, Params()).CreateNewBlock(CScript() << OP_TRUE);
        CBlock block = tmpl->block;
        // Starts from zero on each call, which is enough here because no test needs two different
        // blocks on one parent.
        unsigned int extra = 0;
        {
            ChainLock lock(g_chain_lock);
            // Has to come before the nonce search, since it changes the coinbase and therefore the
            // hash being searched.
            node::BumpCoinbaseExtraNonce(block, m_chainstate->m_chain.Tip(), extra);
        }
        while (!CheckProofOfWork(block.GetHash(), block.nBits, Params().GetConsensus())) ++block.nNonce;
        return block;
    }
};

TEST_F(TemplateTest, FieldsOfATemplateOnTheTip)
{
    const UniValue t = Template();
    const std::vector<std::string> keys = t.getKeys();
    const std::vector<std::string> expected_keys = {"capabilities", "version", "rules", "vbavailable", "vbrequired", "previousblockhash",
                                                    "transactions", "coinbaseaux", "coinbasevalue", "longpollid", "target", "mintime",
                                                    "mutable", "noncerange", "sigoplimit", "sizelimit", "weightlimit", "curtime", "bits",
                                                    "height", "default_witness_commitment"};
    std::vector<std::string> without_commitment = keys;
    // This key is taken out of both lists, so the test passes with or without it. The other 20
    // must match in name and in order.
    std::erase(without_commitment, "default_witness_commitment");
    std::vector<std::string> expected_without = expected_keys;
    std::erase(expected_without, "default_witness_commitment");
    EXPECT_EQ(without_commitment, expected_without);
    EXPECT_EQ(t["capabilities"].write(), "[\"proposal\"]");
    // Two bounds of eight hex digits each, the lowest nonce and then the highest, which spans the
    // full 32 bits.
    EXPECT_EQ(t["noncerange"].get_str(), "00000000ffffffff");
    EXPECT_EQ(t["sigoplimit"].getInt<int64_t>(), 80000);
    EXPECT_EQ(t["sizelimit"].getInt<int64_t>(), 4000000);
    EXPECT_EQ(t["weightlimit"].getInt<int64_t>(), 4000000);
    EXPECT_EQ(t["mutable"].write(), "[\"time\",\"transactions\",\"prevblock\"]");
    EXPECT_EQ(t["vbrequired"].getInt<int>(), 0);
    EXPECT_EQ(t["coinbaseaux"].write(), "{}");
    EXPECT_EQ(t["rules"][0].get_str(), "csv");
    // The "!" marks a rule the client has to understand before it can use the template, which fits
    // the demand that a request names segwit.
    EXPECT_EQ(t["rules"][1].get_str(), "!segwit");
    EXPECT_EQ(t["previousblockhash"].get_str(), Tip()->GetBlockHash().GetHex());
    EXPECT_EQ(t["height"].getInt<int>(), Height() + 1);
    // A block's time must be greater than the median time past, so the earliest valid second is
    // one more.
    EXPECT_EQ(t["mintime"].getInt<int64_t>(), Tip()->GetMedianTimePast() + 1);
    // Eight hex digits are the 32-bit compact form, and the 64 digits of target below are the full
    // 256-bit number.
    EXPECT_EQ(t["bits"].get_str().size(), 8u);
    EXPECT_EQ(t["target"].get_str().size(), 64u);
    // The id is the tip's 64-digit hash followed directly by the pool's update count in decimal.
    // The fixed length of the hash lets the two be told apart without a separator.
    EXPECT_EQ(t["longpollid"].get_str(), Tip()->GetBlockHash().GetHex() + std::to_string(m_pool->GetUpdateCount()));
    EXPECT_EQ(t["transactions"].size(), 0u);
}

TEST_F(TemplateTest, TransactionsAndTheirOneBasedDependencies)
{
    const auto coins = Fund(1);
    // Step returns the transaction and the coin left over from it. The child spends that coin, so
    // it can't be mined without the parent.
    const auto [parent, change] = Step(coins[0], 2000);
    ExpectAccepted(Submit(parent));
    const CMutableTransaction child = Step(change, 2000).first;
    ExpectAccepted(Submit(child));

    const UniValue t = Template();
    const UniValue& txs = t["transactions"];
    ASSERT_EQ(txs.size(), 2u);
    EXPECT_EQ(txs[0]["txid"].get_str(), CTransaction(parent).GetHash().GetHex());
    EXPECT_EQ(txs[0]["depends"].size(), 0u);
    EXPECT_EQ(txs[1]["txid"].get_str(), CTransaction(child).GetHash().GetHex());
    // Positions count from 1 and leave out the coinbase, which is not in the array. The parent is
    // txs[0], so the child's list is [1] and not [0].
    EXPECT_EQ(txs[1]["depends"].write(), "[1]");
    EXPECT_EQ(txs[1]["fee"].getInt<int64_t>(), 2000);
    EXPECT_EQ(txs[1]["fee_asset"].get_str(), Pegged().GetHex());
    EXPECT_EQ(txs[1]["data"].get_str(), TransactionToHex(CTransaction(child)));
    // "txid" carries GetHash and "hash" carries GetFullHash, two different identifiers of the same
    // transaction.
    EXPECT_EQ(txs[1]["hash"].get_str(), CTransaction(child).GetFullHash().GetHex());
    EXPECT_EQ(txs[1]["weight"].getInt<int64_t>(), GetTransactionWeight(CTransaction(child)));
    EXPECT_GT(txs[1]["sigops"].getInt<int64_t>(), 0);
    EXPECT_TRUE(t.exists("default_witness_commitment"));
}

TEST_F(TemplateTest, PoolChangesWithinFiveSecondsKeepTheCachedTemplate)
{
    // This call fills the cache that the later ones are measured against.
    const UniValue first = Template();
    const auto coins = Fund(2);
    ExpectAccepted(Submit(Step(coins[0], 2000).first));
    // An age of exactly five seconds still counts as fresh, even though the pool has changed
    // since.
    SetMockTime(GetTimeSeconds() + 5);
    const UniValue cached = Template();
    EXPECT_EQ(cached["transactions"].size(), 0u);
    // The id belongs to the cached template and keeps the update count from when that was built.
    EXPECT_EQ(cached["longpollid"].get_str(), first["longpollid"].get_str());

    // One more second makes the age six. That is past the limit, and as the pool did change the
    // template is built again.
    SetMockTime(GetTimeSeconds() + 1);
    const UniValue rebuilt = Template();
    EXPECT_EQ(rebuilt["transactions"].size(), 1u);
    EXPECT_NE(rebuilt["longpollid"].get_str(), first["longpollid"].get_str());

    // A new tip rebuilds at once, whatever the time.
    const CBlock block = SolvedTemplateBlock();
    EXPECT_TRUE(CallOk("submitblock", Params(Hex(block))).isNull());
    const UniValue next = Template();
    EXPECT_EQ(next["previousblockhash"].get_str(), block.GetHash().GetHex());
    EXPECT_EQ(next["transactions"].size(), 0u);
}

TEST_F(TemplateTest, RulesAndModeChecks)
{
    const std::string segwit = "getblocktemplate must be called with the segwit rule set (call with {\"rules\": [\"segwit\"]})";
    RpcOutcome out = Call("getblocktemplate");
    EXPECT_EQ(out.code(), -8);
    EXPECT_EQ(out.message(), segwit);
    // Naming some other rule is no better than naming none; segwit itself has to be in the list.
    EXPECT_EQ(Call("getblocktemplate", Params(Request({"taproot"}))).message(), segwit);

    UniValue mode(UniValue::VOBJ);
    // This object has no rules either, yet the answer is about the mode, so the mode's type is
    // checked before the segwit rule.
    mode.pushKV("mode", 7);
    out = Call("getblocktemplate", Params(mode));
    EXPECT_EQ(out.code(), -8);
    EXPECT_EQ(out.message(), "Invalid mode");

    // The rules are in order here, which leaves the unknown mode as the one thing to refuse.
    UniValue odd = Request();
    odd.pushKV("mode", "sideways");
    EXPECT_EQ(Call("getblocktemplate", Params(odd)).message(), "Invalid mode");
    // A rules entry that is no string fails before the mode is judged.
    UniValue odd_rules(UniValue::VOBJ);
    odd_rules.pushKV("mode", "sideways");
    // Params(1) serves as a plain array holding the number 1, so rules is a proper list with an
    // entry of the wrong type.
    odd_rules.pushKV("rules", Params(1));
    out = Call("getblocktemplate", Params(odd_rules));
    EXPECT_EQ(out.code(), -1);
    EXPECT_EQ(out.message(), "JSON value is not a string as expected");
    EXPECT_EQ(Call("getblocktemplate", Params("x")).message(), "JSON value is not an object as expected");

    // A malformed string long-poll id names itself.
    UniValue lp = Request();
    // The id must begin with a 64-digit hash, and three characters can't hold one. The message
    // gives the length found and the text itself.
    lp.pushKV("longpollid", "abc");
    out = Call("getblocktemplate", Params(lp));
    EXPECT_EQ(out.code(), -8);
    EXPECT_EQ(out.message(), "longpollid must be of length 64 (not 3, for 'abc')");
}

TEST_F(TemplateTest, ProposalVerdicts)
{
    // Returns the raw outcome because some proposals below are meant to fail. The request names no
    // rules: the segwit demand does not apply in proposal mode.
    auto propose = [&](const std::string& hex) {
        UniValue request(UniValue::VOBJ);
        request.pushKV("mode", "proposal");
        request.pushKV("data", hex);
        return Call("getblocktemplate", Params(request));
    };
    const CBlock block = SolvedTemplateBlock();
    RpcOutcome out = propose(Hex(block));
    // Stops the test on an error, since the result is read next. A null result means the proposal
    // was accepted.
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_TRUE(out.result.isNull());
    // The proof of work is not checked in a proposal.
    CBlock unsolved = block;
    // Flipping some bits gives another nonce and so another block hash. The copy serves again
    // below as a block the node has not seen.
    unsolved.nNonce ^= 0x5a5a5a5a;
    EXPECT_TRUE(propose(Hex(unsolved)).result.isNull());
    CBlock mutated = block;
    mutated.hashMerkleRoot = uint256::ONE;
    EXPECT_EQ(propose(Hex(mutated)).result.get_str(), "bad-txnmrklroot");

    // A plain acceptance and not "duplicate": the proposals above were checked without being
    // stored.
    EXPECT_TRUE(CallOk("submitblock", Params(Hex(block))).isNull());
    EXPECT_EQ(propose(Hex(block)).result.get_str(), "duplicate");
    // The hash is unknown, so this is no duplicate, but its parent stopped being the tip when the
    // block connected.
    EXPECT_EQ(propose(Hex(unsolved)).result.get_str(), "inconclusive-not-best-prevblk");

    UniValue no_data(UniValue::VOBJ);
    no_data.pushKV("mode", "proposal");
    out = Call("getblocktemplate", Params(no_data));
    EXPECT_EQ(out.code(), -3);
    EXPECT_EQ(out.message(), "Missing data String key for proposal");
    out = propose("zz");
    EXPECT_EQ(out.code(), -22);
    EXPECT_EQ(out.message(), "Block decode failed");
}

TEST_F(TemplateTest, LongPollEndsOnANewTip)
{
    // A waiting poll ends when the server is not running, so it is started before the request is
    // sent.
    StartRPC();
    const UniValue first = Template();
    UniValue lp = Request();
    // The id of the current template says that the caller has seen this state, so the request
    // waits for something newer.
    lp.pushKV("longpollid", first["longpollid"].get_str());
    // launch::async forces a separate thread; a deferred call would not start until get(). The
    // lambda refers to lp, which therefore has to outlive the call.
    auto waiting = std::async(std::launch::async, [&] { return Call("getblocktemplate", Params(lp)); });
    // Whether or not the poll is waiting yet, a new tip ends it.
    const CBlock block = SolvedTemplateBlock();
    EXPECT_TRUE(CallOk("submitblock", Params(Hex(block))).isNull());
    // Thirty seconds of real time, unaffected by the mock clock, is the limit for a poll that
    // fails to end.
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const RpcOutcome out = waiting.get();
    ASSERT_TRUE(out.ok()) << out.message();
    // The reply has to be built on the new tip and not be the template known before the wait.
    EXPECT_EQ(out.result["previousblockhash"].get_str(), block.GetHash().GetHex());
    InterruptRPC();
    StopRPC();
}

TEST_F(TemplateTest, LongPollEndsWhenTheServerStops)
{
    StartRPC();
    const UniValue first = Template();
    UniValue lp = Request();
    lp.pushKV("longpollid", first["longpollid"].get_str());
    auto waiting = std::async(std::launch::async, [&] { return Call("getblocktemplate", Params(lp)); });
    // The interrupt alone must release the poll; StopRPC follows only after the outcome has been
    // read.
    InterruptRPC();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const RpcOutcome out = waiting.get();
    EXPECT_EQ(out.code(), -9);
    EXPECT_EQ(out.message(), "Shutting down");
    StopRPC();
}

TEST_F(TemplateTest, AnOldLongPollIdAnswersAtOnce)
{
    UniValue lp = Request();
    // Well formed, with 64 hash digits and a count of 0, but the hash is not the tip's. The state
    // has already moved on from that id, so there is nothing to wait for.
    lp.pushKV("longpollid", uint256::ONE.GetHex() + "0");
    StartRPC();
    // Called on the test's own thread, because an answer is due at once.
    const RpcOutcome out = Call("getblocktemplate", Params(lp));
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out.result["previousblockhash"].get_str(), Tip()->GetBlockHash().GetHex());
    InterruptRPC();
    StopRPC();
}

TEST_F(TemplateTest, MiningInformation)
{
    const UniValue info = CallOk("getmininginfo");
    EXPECT_EQ(info["blocks"].getInt<int>(), 3);
    EXPECT_EQ(info["chain"].get_str(), "regtest");
    EXPECT_EQ(info["pooledtx"].getInt<int>(), 0);
    EXPECT_TRUE(info.exists("difficulty"));
    EXPECT_TRUE(info.exists("networkhashps"));
    EXPECT_TRUE(info["warnings"].isStr());
    (void)Template();
    const UniValue after = CallOk("getmininginfo");
    EXPECT_TRUE(after.exists("currentblockweight"));
    EXPECT_TRUE(after.exists("currentblocktx"));
    EXPECT_TRUE(CallOk("getnetworkhashps").isNum());
    // A word where a number is expected gives the general error -1, as the non-string rules entry
    // did above.
    EXPECT_EQ(Call("getnetworkhashps", Params("x")).code(), -1);
}

} // namespace
