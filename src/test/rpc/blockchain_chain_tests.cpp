// The chain-state commands over the generated regtest chain on real
// storage: counts, hashes, tips with the stale side branch, transaction
// statistics, deployments, the shared routines' known answers, the
// unspent-output statistics against the generator's own coin model, and
// invalidation and reconsideration.
#include <test/rpc/blockchain_rpc_fixture.h>

#include <chain.h>
#include <chainparams.h>
#include <fs.h>
#include <rpc/blockchain.h>

#include <gtest/gtest.h>

#include <map>

#include <string>
#include <vector>

namespace {

// Adds nothing to the shared fixture but gives these tests their own suite name. Each test runs on
// a fresh fixture object, so one may delete files, invalidate blocks or add headers without
// disturbing the next. Hash(h) is the main-branch hash at height h; SideHash(i) belongs to the
// stale branch, whose entry i sits at fork_height + 1 + i.
class ChainQueriesTest : public GeneratedChainRpcTest
{
};

} // namespace

// Exercises the helpers the commands share, with no chain behind them, so a failure here points at
// the arithmetic or the parsing and not at storage.
TEST(BlockchainRoutinesTest, DifficultyPercentilesAndHashKinds)
{
    struct DifficultyCase {
        uint32_t bits;
        double difficulty;
    };
    // The top byte of the compact form is a base-256 exponent. Two steps below 0x1d makes the
    // target 65536 times smaller and the difficulty 65536; one step above gives 1/256. The last
    // two entries have a zero mantissa, where a plain division would not give a finite number, and
    // must answer 0.
    for (const DifficultyCase& c : {DifficultyCase{0x1d00ffff, 1.0}, DifficultyCase{0x1b00ffff, 65536.0},
                                    DifficultyCase{0x1e00ffff, 1.0 / 256}, DifficultyCase{0, 0.0}, DifficultyCase{0x1d000000, 0.0}}) {
        CBlockIndex entry;
        entry.nBits = c.bits;
        EXPECT_DOUBLE_EQ(GetDifficulty(&entry), c.difficulty) << std::hex << c.bits;
    }
    // A missing entry is a caller's mistake, reported by an exception that can be caught instead
    // of ending the process.
    EXPECT_THROW(GetDifficulty(nullptr), NonFatalCheckError);

    struct PercentileCase {
        std::vector<std::pair<CAmount, int64_t>> scores;
        int64_t total;
        std::vector<CAmount> want;
    };
    // The five results are the scores at 10, 25, 50, 75 and 90 percent of the total weight. In the
    // first case those thresholds are 1, 2.5, 5, 7.5 and 9: score 1 reaches weight 1 and takes the
    // first, score 2 brings the sum to 2 and reaches none, and score 3 brings it to 10 and takes
    // the other four. The third case holds the same pairs in reverse, so the answer must not
    // depend on input order.
    const std::vector<PercentileCase> cases{
        {{{1, 1}, {2, 1}, {3, 8}}, 10, {1, 3, 3, 3, 3}},
        {{{7, 10}}, 10, {7, 7, 7, 7, 7}},
        {{{3, 8}, {2, 1}, {1, 1}}, 10, {1, 3, 3, 3, 3}},
        // A total above the weights: thresholds never reached take the last score.
        {{{5, 1}, {9, 1}}, 100, {9, 9, 9, 9, 9}},
        {{}, 10, {-1, -1, -1, -1, -1}},
    };
    for (const PercentileCase& c : cases) {
        // The -1 filling is what the case without scores expects to find afterwards.
        CAmount result[5] = {-1, -1, -1, -1, -1};
        // The table is const, so the routine works on a copy that it is free to reorder.
        auto scores = c.scores;
        ComputePercentilesByWeight(result, scores, c.total);
        EXPECT_EQ(std::vector<CAmount>(result, result + 5), c.want);
    }

    EXPECT_EQ(ParseCoinsHashKind("hash_serialized_2"), node::UtxoHashType::HASH_SERIALIZED);
    EXPECT_EQ(ParseCoinsHashKind("muhash"), node::UtxoHashType::MUHASH);
    EXPECT_EQ(ParseCoinsHashKind("none"), node::UtxoHashType::NONE);
    // The match is exact: letter case, a trailing space and an unlisted number each make a name
    // invalid.
    for (const char* bad : {"MuHash", "", "none ", "hash_serialized_3"}) {
        // RPC errors are thrown as UniValue objects, so they are caught by that type. Any other
        // exception leaves the test body and fails the test, and a normal return is recorded as a
        // failure.
        try {
            (void)ParseCoinsHashKind(bad);
            ADD_FAILURE() << bad;
        } catch (const UniValue& error) {
            EXPECT_EQ(error["code"].getInt<int>(), -8);
            EXPECT_EQ(error["message"].get_str(), "'" + std::string(bad) + "' is not a valid hash_type");
        }
    }
}

// Asks for the same blocks by command, by height and by hash, then goes through the ways a height
// or hash can be refused. An argument of the wrong type gives -1, a well-typed value that is out
// of range or malformed gives -8, and a well-formed hash of no known block gives -5.
TEST_F(ChainQueriesTest, CountsHashesAndHeights)
{
    const int tip = m_main_height;
    EXPECT_EQ(CallOk("getblockcount").getInt<int>(), tip);
    EXPECT_EQ(CallOk("getbestblockhash").get_str(), Hash(tip));
    // Height 0 is checked against the chain parameters, which are independent of the generator.
    EXPECT_EQ(CallOk("getblockhash", JsonParams(0)).get_str(), Params().GenesisBlock().GetHash().GetHex());
    EXPECT_EQ(CallOk("getblockhash", JsonParams(tip)).get_str(), Hash(tip));
    // The two nearest heights outside the chain, one at each end: tip + 1 is the first without a
    // block.
    for (const int64_t height : {int64_t(tip + 1), int64_t(-1)}) {
        ExpectRpcError(Call("getblockhash", JsonParams(height)), -8, "Block height out of range");
    }
    // Not a 32-bit height, not a number: the accessor's errors.
    ExpectRpcError(Call("getblockhash", JsonParams(int64_t(1) << 32)), -1, "JSON integer out of range");
    ExpectRpcError(Call("getblockhash", JsonParams("1")), -1, "JSON value is not an integer as expected");
    // The regtest chain has proof of work: a difficulty, and 0 for no target.
    EXPECT_GT(CallOk("getdifficulty").get_real(), 0.0);

    // Heights and hashes through the shared resolver.
    ChainstateManager& chainman = *m_chainman;
    EXPECT_EQ(ResolveHashOrHeight(UniValue(tip), chainman)->GetBlockHash().GetHex(), Hash(tip));
    // A hash is looked up among all known blocks, so a stale block resolves too. A height can name
    // a block of the active chain alone.
    EXPECT_EQ(ResolveHashOrHeight(UniValue(SideHash(1)), chainman)->GetBlockHash().GetHex(), SideHash(1));
    // Flattens a thrown error to its code and message, such as "-5 Block not found", so one
    // comparison checks both. When nothing is thrown the text is empty and the comparison fails.
    const auto resolve_error = [&](const UniValue& param) -> std::string {
        try {
            (void)ResolveHashOrHeight(param, chainman);
        } catch (const UniValue& error) {
            return std::to_string(error["code"].getInt<int>()) + " " + error["message"].get_str();
        }
        return "";
    };
    EXPECT_EQ(resolve_error(UniValue(tip + 1)), "-8 Target block height " + std::to_string(tip + 1) + " after current tip " + std::to_string(tip));
    EXPECT_EQ(resolve_error(UniValue(-1)), "-8 Target block height -1 is negative");
    // Sixty-four hex digits pass the format check and fail in the lookup; the three characters
    // below fail before any lookup.
    EXPECT_EQ(resolve_error(UniValue(std::string(64, 'a'))), "-5 Block not found");
    EXPECT_EQ(resolve_error(UniValue("abc")), "-8 hash_or_height must be of length 64 (not 3, for 'abc')");
}

// Checks the tips first, then the transaction counts, which are recomputed from the generated
// blocks and not taken from another command.
TEST_F(ChainQueriesTest, ChainTipsAndTransactionStatistics)
{
    const int fork = m_gen->options.fork_height;
    UniValue tips = CallOk("getchaintips");
    // One tip for each branch, with the higher one first. The second has two blocks above the
    // fork, so its height is fork + 2 and its branchlen is 2.
    ASSERT_EQ(tips.size(), 2u);
    EXPECT_EQ(tips[0]["height"].getInt<int>(), m_main_height);
    EXPECT_EQ(tips[0]["hash"].get_str(), Hash(m_main_height));
    EXPECT_EQ(tips[0]["branchlen"].getInt<int>(), 0);
    EXPECT_EQ(tips[0]["status"].get_str(), "active");
    EXPECT_EQ(tips[1]["height"].getInt<int>(), fork + 2);
    EXPECT_EQ(tips[1]["hash"].get_str(), SideHash(1));
    EXPECT_EQ(tips[1]["branchlen"].getInt<int>(), 2);
    // The side blocks are stored but were not connected in this test, so their scripts have not
    // been checked. The reorganisation test below shows how that changes.
    EXPECT_EQ(tips[1]["status"].get_str(), "valid-headers");
    EXPECT_EQ(tips[0].getKeys(), (std::vector<std::string>{"height", "hash", "branchlen", "status"}));

    // The whole chain's count; a window of ten blocks.
    UniValue stats = CallOk("getchaintxstats", JsonParams(10));
    EXPECT_EQ(stats.getKeys(), (std::vector<std::string>{"time", "txcount", "window_final_block_hash", "window_final_block_height",
                                                         "window_block_count", "window_tx_count", "window_interval", "txrate"}));
    size_t txcount = 1; // the genesis block's
    for (int h = 1; h <= m_main_height; ++h) txcount += m_gen->blocks[size_t(h)].vtx.size();
    EXPECT_EQ(stats["txcount"].getInt<int64_t>(), int64_t(txcount));
    size_t window = 0;
    // Ten heights with both ends included: for a tip at 100 the loop adds blocks 91 to 100.
    for (int h = m_main_height - 9; h <= m_main_height; ++h) window += m_gen->blocks[size_t(h)].vtx.size();
    EXPECT_EQ(stats["window_tx_count"].getInt<int64_t>(), int64_t(window));
    EXPECT_EQ(stats["window_final_block_height"].getInt<int>(), m_main_height);

    // A window of zero blocks has no transactions, interval or rate to report, so those three keys
    // are absent instead of being zero.
    stats = CallOk("getchaintxstats", JsonParams(0, Hash(5)));
    EXPECT_EQ(stats.getKeys(), (std::vector<std::string>{"time", "txcount", "window_final_block_hash", "window_final_block_height",
                                                         "window_block_count"}));
    EXPECT_EQ(stats["window_final_block_height"].getInt<int>(), 5);
    // For the block at height 5 the largest window is 4, so 5 is the first value refused.
    ExpectRpcError(Call("getchaintxstats", JsonParams(5, Hash(5))), -8, "Invalid block count: should be between 0 and the block's height - 1");
    ExpectRpcError(Call("getchaintxstats", JsonParams(-1)), -8, "Invalid block count: should be between 0 and the block's height - 1");
    // The null first argument leaves the window at its default, so the error comes from the block.
    // A stale block is known but has no place in the active chain's statistics, hence -8 and not
    // -5.
    ExpectRpcError(Call("getchaintxstats", JsonParams(UniValue(), SideHash(0))), -8, "Block is not in main chain");
    ExpectRpcError(Call("getchaintxstats", JsonParams(UniValue(), std::string(64, '0'))), -5, "Block not found");
    ExpectRpcError(Call("getchaintxstats", JsonParams(UniValue(), "xyz")), -8, "blockhash must be of length 64 (not 3, for 'xyz')");
}

// Reads the chain summary with and without the deprecated section, then holds the deployment
// report against that section.
TEST_F(ChainQueriesTest, BlockchainInfoAndDeployments)
{
    UniValue info = CallOk("getblockchaininfo");
    EXPECT_EQ(info["chain"].get_str(), "regtest");
    EXPECT_EQ(info["blocks"].getInt<int>(), m_main_height);
    EXPECT_EQ(info["bestblockhash"].get_str(), Hash(m_main_height));
    EXPECT_FALSE(info["pruned"].get_bool());
    EXPECT_TRUE(info.exists("trim_headers"));
    EXPECT_FALSE(info.exists("softforks"));
    EXPECT_FALSE(info.exists("pruneheight"));
    EXPECT_FALSE(info.exists("signblock_asm"));
    EXPECT_TRUE(info["warnings"].isStr());

    // The setting changes what the next call returns, so the check that softforks is absent has to
    // come before it.
    m_rpc->Setup().SetArg("-deprecatedrpc", "softforks");
    info = CallOk("getblockchaininfo");
    ASSERT_TRUE(info["softforks"].isObject());

    UniValue deployments = CallOk("getdeploymentinfo");
    EXPECT_EQ(deployments["hash"].get_str(), Hash(m_main_height));
    EXPECT_EQ(deployments["height"].getInt<int>(), m_main_height);
    // Comparing the written JSON covers the order of the keys as well as their values.
    EXPECT_EQ(deployments["deployments"].write(), info["softforks"].write());
    // Buried rules in their order, then the signalled ones present.
    const std::vector<std::string> keys = deployments["deployments"].getKeys();
    std::vector<std::string> buried;
    // Collects the buried names in the order they were reported. The list is then compared with
    // the fixed order reduced to the names present: reporting csv before bip34 fails, and so does
    // a buried name missing from the fixed order, while a rule that is absent is accepted.
    for (const std::string& key : keys) {
        if (deployments["deployments"][key]["type"].get_str() == "buried") buried.push_back(key);
    }
    const std::vector<std::string> order{"bip34", "bip66", "bip65", "csv", "segwit"};
    std::vector<std::string> expected;
    for (const std::string& name : order) {
        if (std::find(buried.begin(), buried.end(), name) != buried.end()) expected.push_back(name);
    }
    EXPECT_EQ(buried, expected);
    // All of them in the fixed order, buried first.
    const std::vector<std::string> all{"bip34", "bip66", "bip65", "csv", "segwit", "dynafed", "testdummy", "taproot", "simplicity"};
    // The same reduction over every type of deployment. A reported name that is not in the list
    // fails too, so a new deployment has to be added here at its place.
    std::vector<std::string> in_order;
    for (const std::string& name : all) {
        if (std::find(keys.begin(), keys.end(), name) != keys.end()) in_order.push_back(name);
    }
    EXPECT_EQ(keys, in_order);
    for (const std::string& key : keys) {
        const UniValue& d = deployments["deployments"][key];
        if (d["type"].get_str() != "bip9") continue;
        EXPECT_TRUE(d["bip9"].exists("status_next")) << key;
        // The active flag speaks for the block after the one asked about, so it follows
        // status_next and not the current status.
        EXPECT_EQ(d["active"].get_bool(), d["bip9"]["status_next"].get_str() == "active") << key;
    }
    // A side-branch block answers for itself.
    EXPECT_EQ(CallOk("getdeploymentinfo", JsonParams(SideHash(0)))["height"].getInt<int>(), m_gen->options.fork_height + 1);
    ExpectRpcError(Call("getdeploymentinfo", JsonParams(std::string(64, '1'))), -5, "Block not found");
}

// Recomputes the statistics from the generator's coins, so the expected values do not come from
// the code under test.
TEST_F(ChainQueriesTest, TxOutSetInfoMatchesTheGeneratorsCoinSet)
{
    const auto coins = m_gen->CoinsAt(m_main_height);
    CAmount total = 0;
    // One transaction may leave several coins unspent. Outputs 0 and 1 of the same transaction add
    // two to txouts but one to transactions, and the set merges them.
    std::set<uint256> txids;
    for (const auto& [outpoint, coin] : coins) {
        total += coin.out.nValue.GetAmount();
        txids.insert(outpoint.hash);
    }
    UniValue info = CallOk("gettxoutsetinfo");
    EXPECT_EQ(info.getKeys(), (std::vector<std::string>{"height", "bestblock", "txouts", "bogosize", "hash_serialized_2", "total_amount",
                                                        "transactions", "disk_size"}));
    EXPECT_EQ(info["height"].getInt<int>(), m_main_height);
    EXPECT_EQ(info["bestblock"].get_str(), Hash(m_main_height));
    EXPECT_EQ(info["txouts"].getInt<int64_t>(), int64_t(coins.size()));
    EXPECT_EQ(info["transactions"].getInt<int64_t>(), int64_t(txids.size()));
    // The figure is a sum over the whole set and not a single payment, so the upper limit on one
    // amount is not applied.
    EXPECT_EQ(AmountFromJson(info["total_amount"], /*check_max=*/false), total);

    UniValue muhash = CallOk("gettxoutsetinfo", JsonParams("muhash"));
    EXPECT_TRUE(muhash.exists("muhash"));
    EXPECT_FALSE(muhash.exists("hash_serialized_2"));
    // The choice of hash must not change which coins are counted.
    EXPECT_EQ(muhash["txouts"].write(), info["txouts"].write());
    EXPECT_FALSE(CallOk("gettxoutsetinfo", JsonParams("none")).exists("muhash"));

    ExpectRpcError(Call("gettxoutsetinfo", JsonParams("MuHash")), -8, "'MuHash' is not a valid hash_type");
    // The walk over the stored set describes the current tip. An earlier height would need the
    // index, which this node runs without.
    ExpectRpcError(Call("gettxoutsetinfo", JsonParams("muhash", 10)), -8, "Querying specific block heights requires coinstatsindex");
    ExpectRpcError(Call("gettxoutsetinfo", JsonParams(1)), -1, "JSON value is not a string as expected");
}

// Looks up single coins at both ends of the confirmation count, then shows that an absent output
// gives null while a malformed argument gives an error.
TEST_F(ChainQueriesTest, TxOutOfTheChainState)
{
    const auto coins = m_gen->CoinsAt(m_main_height);
    // A coin made in the tip block has one confirmation.
    const CTransaction& coinbase = *m_gen->blocks[size_t(m_main_height)].vtx[0];
    const COutPoint outpoint(coinbase.GetHash(), 0);
    ASSERT_TRUE(coins.count(outpoint));
    // The test submits no transaction, so nothing in the mempool spends this coin and both
    // settings must give the same answer.
    for (const bool include_mempool : {true, false}) {
        UniValue out = CallOk("gettxout", JsonParams(outpoint.hash.GetHex(), 0, include_mempool));
        EXPECT_EQ(out.getKeys(), (std::vector<std::string>{"bestblock", "confirmations", "value", "scriptPubKey", "coinbase"}));
        EXPECT_EQ(out["bestblock"].get_str(), Hash(m_main_height));
        EXPECT_EQ(out["confirmations"].getInt<int>(), 1);
        EXPECT_TRUE(out["coinbase"].get_bool());
        EXPECT_EQ(AmountFromJson(out["value"], false), coins.at(outpoint).out.nValue.GetAmount());
    }
    // An older coin, and outputs that are not there.
    const auto& [old_outpoint, old_coin] = *coins.begin();
    UniValue old = CallOk("gettxout", JsonParams(old_outpoint.hash.GetHex(), int64_t(old_outpoint.n)));
    // The block that made the coin counts as well: a coin from height 40 under a tip at 100 has 61
    // confirmations.
    EXPECT_EQ(old["confirmations"].getInt<int>(), m_main_height - int(old_coin.nHeight) + 1);
    EXPECT_TRUE(CallOk("gettxout", JsonParams(outpoint.hash.GetHex(), 9999)).isNull());
    // An index of -1 is treated as one more output that does not exist, not as a bad argument.
    EXPECT_TRUE(CallOk("gettxout", JsonParams(outpoint.hash.GetHex(), -1)).isNull());
    EXPECT_TRUE(CallOk("gettxout", JsonParams(std::string(64, 'f'), 0)).isNull());
    ExpectRpcError(Call("gettxout", JsonParams("zz", 0)), -8, "txid must be of length 64 (not 2, for 'zz')");
    // The text has the right length, so this reaches the check on the digits; the two-character
    // text above stops at the length check.
    ExpectRpcError(Call("gettxout", JsonParams(std::string(64, 'g'), 0)), -8, "txid must be hexadecimal string (not '" + std::string(64, 'g') + "')");
    ExpectRpcError(Call("gettxout", JsonParams(outpoint.hash.GetHex(), 1.5)), -1, "JSON integer out of range");
}

TEST_F(ChainQueriesTest, InvalidateBlockReportsABlockItCouldNotDisconnect)
{
    const int tip = m_main_height;
    // Without its undo data the tip cannot be taken off: the command says
    // so and the chain stays where it was.
    std::vector<fs::path> undo_files;
    // Paths are collected first and removed afterwards, because deleting entries while the
    // iterator is still walking may or may not affect what it visits.
    for (const auto& entry : fs::recursive_directory_iterator(m_dir)) {
        // With a start position of 0, rfind matches at the beginning of the name or nowhere, which
        // makes it a prefix test.
        if (entry.path().filename().string().rfind("rev", 0) == 0) undo_files.push_back(entry.path());
    }
    // Without a file to remove, the tip could still be disconnected and the case under test would
    // not arise.
    ASSERT_FALSE(undo_files.empty());
    for (const fs::path& file : undo_files) fs::remove(file);
    ExpectRpcError(Call("invalidateblock", JsonParams(Hash(tip))), -20,
                   "Failed to disconnect block " + Hash(tip) + " from the active chain");
    EXPECT_EQ(CallOk("getblockcount").getInt<int>(), tip);
    EXPECT_EQ(CallOk("getbestblockhash").get_str(), Hash(tip));
}

// Takes blocks off the chain and puts them back with the same hash, then checks that refused calls
// leave the tip where it is.
TEST_F(ChainQueriesTest, InvalidateAndReconsiderRoundTrip)
{
    const int tip = m_main_height;
    EXPECT_TRUE(CallOk("invalidateblock", JsonParams(Hash(tip - 3))).isNull());
    // Invalidating tip - 3 removes that block and the three above it. With a tip at 100, block 97
    // is marked and the chain ends at 96.
    EXPECT_EQ(CallOk("getblockcount").getInt<int>(), tip - 4);
    UniValue tips = CallOk("getchaintips");
    bool saw_invalid = false;
    for (const UniValue& t : tips.getValues()) {
        // The old tip was not named in the call. It is invalid through its ancestor, and it stays
        // listed because no block builds on it.
        if (t["hash"].get_str() == Hash(tip)) {
            EXPECT_EQ(t["status"].get_str(), "invalid");
            saw_invalid = true;
        }
    }
    EXPECT_TRUE(saw_invalid);
    // Naming the same block clears its descendants too, so the chain climbs back to the old tip in
    // one call.
    EXPECT_TRUE(CallOk("reconsiderblock", JsonParams(Hash(tip - 3))).isNull());
    EXPECT_EQ(CallOk("getbestblockhash").get_str(), Hash(tip));
    // The block is already the active tip, so preferring it changes nothing, as the later hash
    // check confirms.
    EXPECT_TRUE(CallOk("preciousblock", JsonParams(Hash(tip))).isNull());

    for (const char* method : {"invalidateblock", "reconsiderblock", "preciousblock"}) {
        ExpectRpcError(Call(method, JsonParams(std::string(64, '2'))), -5, "Block not found");
        ExpectRpcError(Call(method, JsonParams("x")), -8, "blockhash must be of length 64 (not 1, for 'x')");
    }
    EXPECT_EQ(CallOk("getbestblockhash").get_str(), Hash(tip));
    EXPECT_TRUE(CallOk("syncwithvalidationinterfacequeue").isNull());
    // Fetching from a peer needs the peer manager, asked for before any argument is read.
    ExpectRpcError(Call("getblockfrompeer", JsonParams(Hash(tip), 0)), -31, "Error: Peer-to-peer functionality missing or disabled");
    ExpectRpcError(Call("getblockfrompeer", JsonParams("x", 0)), -31, "Error: Peer-to-peer functionality missing or disabled");
}

TEST_F(ChainQueriesTest, ChainTipStatusesAcrossAReorganisation)
{
    const int fork = m_gen->options.fork_height;
    // Invalidating the main branch above the fork moves the chain onto the
    // side branch, which is connected and so fully validated.
    EXPECT_TRUE(CallOk("invalidateblock", JsonParams(Hash(fork + 1))).isNull());
    EXPECT_EQ(CallOk("getbestblockhash").get_str(), SideHash(1));
    // The side block at fork + 1 lies one below the new tip at fork + 2, which gives two
    // confirmations. The main block at the same height is off the active chain and reports -1.
    EXPECT_EQ(CallOk("getblockheader", JsonParams(SideHash(0)))["confirmations"].getInt<int>(), 2);
    EXPECT_EQ(CallOk("getblockheader", JsonParams(Hash(fork + 1)))["confirmations"].getInt<int>(), -1);
    EXPECT_TRUE(CallOk("reconsiderblock", JsonParams(Hash(fork + 1))).isNull());
    // The longer main branch has more work, so it takes over again without a further command.
    EXPECT_EQ(CallOk("getbestblockhash").get_str(), Hash(m_main_height));
    // A header without its block above the side branch.
    {
        // The block index is shared state, so both the insertion here and the lookup at the end
        // hold the chain lock.
        ChainLock lock(g_chain_lock);
        ASSERT_NE(m_chainman->m_blockman.AddToBlockIndex(m_gen->side_branch[2]), nullptr);
    }
    // Keyed by hash, so the checks do not depend on the order in which the tips are listed.
    std::map<std::string, std::string> status;
    const UniValue tips = CallOk("getchaintips");
    for (const UniValue& tip : tips.getValues()) status[tip["hash"].get_str()] = tip["status"].get_str();
    // Still two tips: the new header replaces its parent as the end of the side branch.
    EXPECT_EQ(status.size(), 2u);
    EXPECT_EQ(status[Hash(m_main_height)], "active");
    EXPECT_EQ(status[SideHash(2)], "headers-only");
    // Its parent, the old side tip, now has a successor: no longer a tip,
    // but its branch validated while it was active.
    {
        ChainLock lock(g_chain_lock);
        // Validity is a property of the block and outlasts its time on the active chain. The two
        // side blocks were connected above, so their scripts count as checked even though the main
        // branch has won again.
        EXPECT_TRUE(m_chainman->m_blockman.LookupBlockIndex(m_gen->side_branch[1].GetHash())->IsValid(BLOCK_VALID_SCRIPTS));
    }
}

TEST_F(ChainQueriesTest, VerifyChainAndPruningRefusal)
{
    EXPECT_TRUE(CallOk("verifychain").get_bool());
    // Level 4 is the most thorough: besides reading blocks and undo data, it disconnects the last
    // blocks in memory and connects them again, here up to 20 of them.
    EXPECT_TRUE(CallOk("verifychain", JsonParams(4, 20)).get_bool());
    ExpectRpcError(Call("pruneblockchain", JsonParams(10)), -1, "Cannot prune blocks because node is not in prune mode.");
    // A command for another kind of chain is refused by the chain's own settings, before there is
    // anything to look up.
    ExpectRpcError(Call("getcheckpointpayload"), -1, "Proof-of-Stake (con_pos) is not enabled on this chain");
}

// Calls the handlers with a context that holds neither a chain nor a mempool. Each must answer
// with an RPC error, not follow a null pointer.
TEST_F(ChainQueriesTest, EmptyContextMembersAnswerWithAccessorErrors)
{
    RpcTestSetup bare;
    BlockchainTable table;
    for (const char* method : {"getblockcount", "getbestblockhash", "getchaintips", "getblockhash", "gettxout", "getblock"}) {
        UniValue params(UniValue::VARR);
        // Methods with required arguments get well-formed ones, so the missing chain manager is
        // what fails and not the argument check.
        if (std::string(method) == "getblockhash") params = JsonParams(0);
        if (std::string(method) == "gettxout") params = JsonParams(std::string(64, 'a'), 0);
        if (std::string(method) == "getblock") params = JsonParams(std::string(64, 'a'));
        ExpectRpcError(table.Call(bare, method, params), -32603, "Node chainman not found");
    }
    for (const char* method : {"getrawmempool", "getmempoolinfo"}) {
        ExpectRpcError(table.Call(bare, method), -33, "Mempool disabled or instance not found");
    }
}
