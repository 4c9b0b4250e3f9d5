// getrawtransaction through the command table over a real chain state,
// mempool and (when asked) transaction index: the mempool hit without
// block fields, a block's transaction by block hash with its chain
// context, the index finding confirmed ones, the verbose forms, and the
// not-found texts with and without an index.
#include <test/rpcrawtx/rawtx_command_fixture.h>

#include <chainparams.h>
#include <index/txindex.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Asks getrawtransaction for transactions on a real chain state and compares results, error codes
// and texts. The first test adds one source at a time: a mempool transaction, then a connected
// block, then a running index. IndexScope owns the global index for that last part only, so the
// lookups expected to fail without an index must come before it. The second test passes bad
// arguments, then node contexts that lack what the command needs.
class GetRawTransactionTest : public RawTxCommandFixture
{
protected:
    // Hides the global Params() inside this fixture's tests, which is why Refusals reaches the
    // chain parameters as ::Params().
    UniValue Params(std::initializer_list<UniValue> values)
    {
        UniValue params(UniValue::VARR);
        for (const UniValue& v : values) params.push_back(v);
        return params;
    }
};

/** A running transaction index over the chain state, stopped and released
 *  at the end of the scope. */
struct IndexScope {
    // Start can return before the index has caught up with the chain, so the constructor polls
    // every 5 ms until it reports synced. The wait is skipped if Start fails and ends after 60
    // seconds; started holds only what Start returned.
    explicit IndexScope(CChainState& chainstate)
    {
        g_txindex = std::make_unique<TxIndex>(1 << 20, /*memory_only=*/true, /*wipe=*/true);
        started = g_txindex->Start(chainstate);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (started && !g_txindex->GetSummary().synced && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~IndexScope()
    {
        // The index is interrupted and stopped before it is freed, so no sync work runs on a
        // destroyed object.
        g_txindex->Interrupt();
        g_txindex->Stop();
        g_txindex.reset();
    }
    bool started{false};
};

} // namespace

TEST_F(GetRawTransactionTest, MempoolBlockAndIndex)
{
    const auto coins = Fund(1);
    const CMutableTransaction mtx = Spend({coins[0]}, {Pay(90'000)});
    ASSERT_EQ(Submit(mtx).m_result_type, MempoolAcceptResult::ResultType::ACCEPTED);
    const std::string txid = CTransaction(mtx).GetHash().GetHex();

    RpcOutcome out = Call("getrawtransaction", Params({txid}));
    ASSERT_TRUE(out.ok()) << out.error.write();
    EXPECT_EQ(out.result.get_str(), TransactionToHex(CTransaction(mtx)));
    for (const UniValue& verbose : {UniValue(1), UniValue(true)}) {
        out = Call("getrawtransaction", Params({txid, verbose}));
        ASSERT_TRUE(out.ok()) << out.error.write();
        UniValue expected(UniValue::VOBJ);
        // The null block hash marks the transaction as unconfirmed, so no block fields are
        // written. Comparing the written text checks key order as well as values.
        TransactionToJson(CTransaction(mtx), uint256(), expected, true, 0, nullptr, TransactionJsonDetail::DETAILS);
        EXPECT_EQ(out.result.write(), expected.write());
        EXPECT_FALSE(out.result.exists("blockhash"));
        EXPECT_FALSE(out.result.exists("in_active_chain"));
    }
    EXPECT_TRUE(Call("getrawtransaction", Params({txid, 0})).result.isStr());
    EXPECT_TRUE(Call("getrawtransaction", Params({txid, UniValue()})).result.isStr());

    // A confirmed transaction: found by its block, not without an index.
    const CBlock block = MakeBlock(nullptr, {});
    const CBlockIndex* entry = Connect(block);
    const std::string coinbase = block.vtx[0]->GetHash().GetHex();
    out = Call("getrawtransaction", Params({coinbase, true, block.GetHash().GetHex()}));
    ASSERT_TRUE(out.ok()) << out.error.write();
    // This field comes first, and only because the caller named a block; the index lookup below
    // passes no block hash and must not have it.
    EXPECT_EQ(out.result.getKeys().front(), "in_active_chain");
    EXPECT_TRUE(out.result["in_active_chain"].get_bool());
    EXPECT_EQ(out.result["blockhash"].get_str(), block.GetHash().GetHex());
    EXPECT_EQ(out.result["confirmations"].getInt<int>(), 1);
    EXPECT_EQ(out.result["time"].getInt<int64_t>(), int64_t{entry->nTime});
    EXPECT_EQ(out.result["blocktime"].getInt<int64_t>(), int64_t{entry->nTime});
    const std::vector<std::string> keys = out.result.getKeys();
    EXPECT_EQ(std::vector<std::string>(keys.end() - 4, keys.end()),
              (std::vector<std::string>{"blockhash", "confirmations", "time", "blocktime"}));

    out = Call("getrawtransaction", Params({coinbase}));
    EXPECT_EQ(out.code(), -5);
    EXPECT_EQ(out.message(), "No such mempool transaction. Use -txindex or provide a block hash to enable blockchain transaction queries. Use gettransaction for wallet transactions.");
    // The mempool accepted this transaction above, yet naming a block confines the search to that
    // block, so it is not found.
    out = Call("getrawtransaction", Params({txid, false, block.GetHash().GetHex()}));
    EXPECT_EQ(out.code(), -5);
    EXPECT_EQ(out.message(), "No such transaction found in the provided block. Use gettransaction for wallet transactions.");

    {
        // The block is connected before the index starts, so finding its coinbase depends on the
        // initial sync that the constructor waits for.
        IndexScope index(Chainstate());
        ASSERT_TRUE(index.started);
        out = Call("getrawtransaction", Params({coinbase, 1}));
        ASSERT_TRUE(out.ok()) << out.error.write();
        EXPECT_EQ(out.result["blockhash"].get_str(), block.GetHash().GetHex());
        EXPECT_FALSE(out.result.exists("in_active_chain"));
        out = Call("getrawtransaction", Params({std::string(64, 'e')}));
        EXPECT_EQ(out.code(), -5);
        EXPECT_EQ(out.message(), "No such mempool or blockchain transaction. Use gettransaction for wallet transactions.");
    }
}

TEST_F(GetRawTransactionTest, Refusals)
{
    // In a block with a single transaction the merkle root equals that transaction's id, so the
    // root serves as the coinbase txid.
    const std::string genesis_tx = ::Params().GenesisBlock().hashMerkleRoot.GetHex();
    // Well-formed but unknown, so the cases using it get past the txid check and fail on a later
    // argument.
    const std::string some = std::string(64, 'a');
    struct Case {
        UniValue params;
        int code;
        std::string message;
    };
    // Code -8 marks a malformed hash, -1 a wrong JSON type or number, and -5 a well-formed request
    // that cannot be served. "abc" is valid hex, so only its length of 3 is at fault, while 64
    // times 'x' has the right length and fails on its digits. 4294967296 is 2^32, one more than 32
    // bits can hold.
    const Case cases[] = {
        {Params({genesis_tx}), -5, "The genesis block coinbase is not considered an ordinary transaction and cannot be retrieved"},
        {Params({"abc"}), -8, "parameter 1 must be of length 64 (not 3, for 'abc')"},
        {Params({std::string(64, 'x')}), -8, "parameter 1 must be hexadecimal string (not '" + std::string(64, 'x') + "')"},
        {Params({5}), -1, "JSON value is not a string as expected"},
        {Params({some, "true"}), -1, "JSON value is not a boolean as expected"},
        {Params({some, 1.5}), -1, "JSON integer out of range"},
        {Params({some, 4294967296.0}), -1, "JSON integer out of range"},
        {Params({some, true, "12"}), -8, "parameter 3 must be of length 64 (not 2, for '12')"},
        {Params({some, true, std::string(64, 'b')}), -5, "Block hash not found"},
    };
    for (const Case& c : cases) {
        const RpcOutcome out = Call("getrawtransaction", c.params);
        EXPECT_EQ(out.code(), c.code) << c.params.write();
        EXPECT_EQ(out.message(), c.message) << c.params.write();
    }
    // A context without a chain manager and a null context pointer are told apart by their texts.
    node::NodeContext empty;
    EXPECT_EQ(CallWith("getrawtransaction", Params({some}), &empty).message(), "Node chainman not found");
    EXPECT_EQ(CallWith("getrawtransaction", Params({some}), nullptr).message(), "Node context not found");
}
