// The mempool commands over a real pool on a real chain state: ids and
// entry objects, a parent and its child, ancestors and descendants, the
// summary, gettxout through the pool, and savemempool.
#include <test/rpc/blockchain_rpc_fixture.h>

#include <core_io.h>
#include <rpc/blockchain.h>
#include <util/strencodings.h>

#include <map>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fixture that adds one small family of unconfirmed transactions to the pool. Tests call
// MakeFamily themselves, so the empty pool can be tested with the same class.
class MempoolQueriesTest : public MempoolRpcTest
{
protected:
    /** A parent with two outputs and a child spending both. */
    void MakeFamily()
    {
        // The amounts fix the fees the tests expect. The parent takes in 1,000,000 and pays
        // 400,000 twice, a fee of 200,000. The child takes in 800,000 and pays 700,000, a fee of
        // 100,000.
        const auto funded = Fund(1, 1'000'000);
        const CTxOut a = Pay(400'000);
        // Pay overwrites m_last_key on each call, so the key has to be copied before the second
        // output is made, or the child could not sign for both.
        const uint32_t key_a = m_last_key;
        const CTxOut b = Pay(400'000);
        const uint32_t key_b = m_last_key;
        m_parent = Spend({funded[0]}, {a, b});
        ExpectAccepted(Submit(m_parent));
        // The highest sequence number means that the child does not signal replacement itself. The
        // parent must be in the pool before this is submitted, since the child spends its outputs.
        m_child = Spend({OutputOf(m_parent, 0, key_a), OutputOf(m_parent, 1, key_b)}, {Pay(700'000)}, /*sequence=*/0xffffffff);
        ExpectAccepted(Submit(m_child));
    }
    std::string Txid(const CMutableTransaction& mtx) const { return CTransaction(mtx).GetHash().GetHex(); }
    CMutableTransaction m_parent, m_child;
};

} // namespace

TEST_F(MempoolQueriesTest, EmptyPoolForms)
{
    // The plain form is an array of ids and the verbose form an object keyed by id, so an empty
    // pool has to give two different empty values.
    EXPECT_EQ(CallOk("getrawmempool").write(), "[]");
    EXPECT_EQ(CallOk("getrawmempool", JsonParams(true)).write(), "{}");
    const UniValue seq = CallOk("getrawmempool", JsonParams(false, true));
    EXPECT_EQ(seq.getKeys(), (std::vector<std::string>{"txids", "mempool_sequence"}));
    EXPECT_EQ(seq["txids"].size(), 0u);
    ExpectRpcError(Call("getrawmempool", JsonParams(true, true)), -8, "Verbose results cannot contain mempool sequence values.");
    // The number 1 is not taken as true: the verbose argument must be a real boolean.
    ExpectRpcError(Call("getrawmempool", JsonParams(1)), -1, "JSON value is not a boolean as expected");

    UniValue info = CallOk("getmempoolinfo");
    EXPECT_EQ(info.getKeys(), (std::vector<std::string>{"loaded", "size", "bytes", "usage", "total_fee", "maxmempool", "mempoolminfee",
                                                        "minrelaytxfee", "unbroadcastcount"}));
    EXPECT_TRUE(info["loaded"].get_bool());
    EXPECT_EQ(info["size"].getInt<int>(), 0);
    // The default of 300 megabytes, counted as 1,000,000 bytes each. The argument is read again on
    // each call, so the 5 set below shows up as 5,000,000.
    EXPECT_EQ(info["maxmempool"].getInt<int64_t>(), 300000000);
    m_rpc->Setup().SetArg("-maxmempool", "5");
    info = CallOk("getmempoolinfo");
    EXPECT_EQ(info["maxmempool"].getInt<int64_t>(), 5000000);
    // The pool's own minimum may rise above the relay fee when the pool is full, but is not
    // reported below it.
    EXPECT_GE(AmountFromJson(info["mempoolminfee"]), AmountFromJson(info["minrelaytxfee"]));
    // Megabytes that overflow the byte count saturate.
    m_rpc->Setup().SetArg("-maxmempool", "9223372036854775807");
    // Multiplying by 1,000,000 would not fit in 64 bits, so the result stops at the largest value
    // and does not wrap to a small or negative limit.
    EXPECT_EQ(CallOk("getmempoolinfo")["maxmempool"].getInt<int64_t>(), std::numeric_limits<int64_t>::max());

    // These commands share their id checks. Length comes before digits: 63 valid digits fail on
    // length, and 64 letters "z" fail as not hexadecimal. Only a well-formed id reaches the pool
    // lookup and its code -5.
    for (const char* method : {"getmempoolentry", "getmempoolancestors", "getmempooldescendants"}) {
        ExpectRpcError(Call(method, JsonParams(std::string(64, 'a'))), -5, "Transaction not in mempool");
        ExpectRpcError(Call(method, JsonParams(std::string(63, 'a'))), -8,
                       "parameter 1 must be of length 64 (not 63, for '" + std::string(63, 'a') + "')");
        ExpectRpcError(Call(method, JsonParams(std::string(64, 'z'))), -8,
                       "parameter 1 must be hexadecimal string (not '" + std::string(64, 'z') + "')");
    }
}

TEST_F(MempoolQueriesTest, FamilyEntriesAncestorsAndDescendants)
{
    MakeFamily();
    const std::string parent = Txid(m_parent), child = Txid(m_child);
    const UniValue ids = CallOk("getrawmempool");
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0].get_str(), parent); // fewer ancestors first

    const UniValue entry = CallOk("getmempoolentry", JsonParams(child));
    EXPECT_EQ(entry.getKeys(), (std::vector<std::string>{"vsize", "weight", "time", "height", "descendantcount", "descendantsize",
                                                         "ancestorcount", "ancestorsize", "wtxid", "fees", "depends", "spentby",
                                                         "bip125-replaceable", "unbroadcast"}));
    ASSERT_EQ(entry["depends"].size(), 1u); // two inputs of one parent: listed once
    EXPECT_EQ(entry["depends"][0].get_str(), parent);
    EXPECT_EQ(entry["spentby"].size(), 0u);
    // Both counts include the transaction itself: parent and child make 2 ancestors, and the
    // childless child has 1 descendant. For the same reason its descendant size equals its own
    // size.
    EXPECT_EQ(entry["ancestorcount"].getInt<int>(), 2);
    EXPECT_EQ(entry["descendantcount"].getInt<int>(), 1);
    EXPECT_EQ(entry["descendantsize"].write(), entry["vsize"].write());
    // The child does not signal, its parent does.
    EXPECT_TRUE(entry["bip125-replaceable"].get_bool());
    EXPECT_EQ(entry["fees"].getKeys(), (std::vector<std::string>{"base", "modified", "ancestor", "descendant"}));
    EXPECT_EQ(AmountFromJson(entry["fees"]["base"]), 100'000);
    EXPECT_EQ(entry["wtxid"].get_str(), CTransaction(m_child).GetFullHash().GetHex());

    const UniValue parent_entry = CallOk("getmempoolentry", JsonParams(parent));
    // Listed once, although the child spends both outputs of the parent.
    EXPECT_EQ(parent_entry["spentby"].write(), JsonParams(child).write());
    EXPECT_EQ(parent_entry["depends"].size(), 0u);
    // The coin that funds the parent is confirmed, so the parent has no ancestor in the pool and
    // its ancestor totals are just its own.
    EXPECT_EQ(parent_entry["ancestorsize"].write(), parent_entry["vsize"].write());
    EXPECT_EQ(parent_entry["fees"]["ancestor"].write(), parent_entry["fees"]["modified"].write());

    // Unlike the counts in the entries, these lists leave out the transaction that was asked
    // about.
    EXPECT_EQ(CallOk("getmempoolancestors", JsonParams(child)).write(), JsonParams(parent).write());
    EXPECT_EQ(CallOk("getmempoolancestors", JsonParams(parent)).write(), "[]");
    EXPECT_EQ(CallOk("getmempooldescendants", JsonParams(parent)).write(), JsonParams(child).write());
    EXPECT_EQ(CallOk("getmempooldescendants", JsonParams(child, true)).write(), "{}");
    const UniValue verbose = CallOk("getmempoolancestors", JsonParams(child, true));
    // Verbose answers are keyed by id and hold the same object getmempoolentry gives, so the
    // commands cannot drift apart unnoticed.
    EXPECT_EQ(verbose[parent].write(), parent_entry.write());

    const UniValue all = CallOk("getrawmempool", JsonParams(true));
    EXPECT_EQ(all[child].write(), entry.write());
    EXPECT_EQ(MempoolToJson(*m_pool, true).write(), all.write());

    // Deprecated fee keys: decimal amounts and integer base units.
    m_rpc->Setup().SetArg("-deprecatedrpc", "fees");
    const UniValue old = CallOk("getmempoolentry", JsonParams(child));
    // One fee in two notations: 100,000 base units is 0.00100000 as a decimal amount, while the
    // descendant total stays an integer. The option is switched on late because its additional
    // keys would break the exact key list checked above.
    EXPECT_EQ(old["fee"].write(), "0.00100000");
    EXPECT_EQ(old["descendantfees"].write(), "100000");
    EXPECT_TRUE(old.exists("modifiedfee") && old.exists("ancestorfees"));
}

TEST_F(MempoolQueriesTest, TxOutThroughThePool)
{
    MakeFamily();
    // Outputs of a pool transaction: zero confirmations with the pool.
    UniValue out = CallOk("gettxout", JsonParams(Txid(m_child), 0));
    EXPECT_EQ(out["confirmations"].getInt<int>(), 0);
    EXPECT_FALSE(out["coinbase"].get_bool());
    // The child exists in the pool alone, so leaving the pool out gives null and no error.
    EXPECT_TRUE(CallOk("gettxout", JsonParams(Txid(m_child), 0, false)).isNull());
    // Spent in the pool: hidden with it, shown without.
    EXPECT_TRUE(CallOk("gettxout", JsonParams(Txid(m_parent), 0)).isNull());
    EXPECT_TRUE(CallOk("gettxout", JsonParams(Txid(m_parent), 0, false)).isNull()); // not in the chain either
    // The confirmed coin that the parent spends. The chain state still holds it, so it vanishes
    // only when the pool's spends are taken into account.
    const COutPoint funded = m_parent.vin[0].prevout;
    EXPECT_TRUE(CallOk("gettxout", JsonParams(funded.hash.GetHex(), int64_t(funded.n))).isNull());
    out = CallOk("gettxout", JsonParams(funded.hash.GetHex(), int64_t(funded.n), false));
    ASSERT_TRUE(out.isObject());
}

TEST_F(MempoolQueriesTest, SaveMempool)
{
    MakeFamily();
    // Until loading has finished, a dump could replace a good file with a partly loaded pool, so
    // the command refuses.
    m_pool->SetFinishedLoading(false);
    ExpectRpcError(Call("savemempool"), -1, "The mempool was not loaded yet");
    m_pool->SetFinishedLoading(true);
    const UniValue saved = CallOk("savemempool");
    const fs::path file = m_rpc->Setup().NetDataDir() / "mempool.dat";
    EXPECT_EQ(saved["filename"].get_str(), PathToUtf8String(file));
    EXPECT_TRUE(fs::exists(file));
    // A directory where the file goes: the write fails, and says so.
    fs::remove(file);
    // The inner directory makes the target non-empty, so a finished dump could not be renamed over
    // it. The next line blocks the temporary name in the same way, so that file cannot be opened
    // for writing either.
    fs::create_directories(file / "x");
    fs::create_directories(m_rpc->Setup().NetDataDir() / "mempool.dat.new" / "x");
    ExpectRpcError(Call("savemempool"), -1, "Unable to dump mempool to disk");
}

namespace {

/** The same pool and chain in the confidential layout: outputs carry an
 *  asset and a nonce, explicit or committed. */
class ConfidentialCoinsTest : public MempoolQueriesTest
{
public:
    // Set in the constructor because googletest runs it before SetUp, so the flag is already in
    // place when the fixture builds its chain.
    ConfidentialCoinsTest() { m_confidential = true; }
};

} // namespace

TEST_F(ConfidentialCoinsTest, TxOutAndScanShowCommitmentsAndCountOnlyThePeggedAsset)
{
    const auto funded = Fund(1, 250'000);
    // A blinded coin and a coin of another asset, paying one script.
    const CScript script = funded[0].out.scriptPubKey;
    CTxOut blinded;
    // Filler of commitment length. The coin is put straight into the coins cache and not spent by
    // a transaction, so only the form of the fields matters here.
    blinded.nAsset.vchCommitment.assign(33, 0x0a);
    blinded.nValue.vchCommitment.assign(33, 0x08);
    blinded.nNonce.vchCommitment.assign(33, 0x02);
    blinded.scriptPubKey = script;
    // An explicit amount in a different asset. If the scan added up assets without telling them
    // apart, its total would be 320,000 and not 250,000.
    const CTxOut other = Raw(70'000, script, CAsset(uint256S(std::string(64, '4'))));
    const COutPoint blinded_at(uint256S(std::string(64, 'b')), 1), other_at(uint256S(std::string(64, 'c')), 0);
    {
        // The chain lock covers both insertions and is released before the commands run.
        ChainLock lock(g_chain_lock);
        m_chainstate->CoinsTip().InsertCoin(blinded_at, Coin(blinded, 2, false), false);
        m_chainstate->CoinsTip().InsertCoin(other_at, Coin(other, 2, false), false);
    }

    const UniValue plain = CallOk("gettxout", JsonParams(funded[0].outpoint.hash.GetHex(), int64_t(funded[0].outpoint.n)));
    EXPECT_EQ(plain.getKeys(), (std::vector<std::string>{"bestblock", "confirmations", "value", "asset", "commitmentnonce",
                                                         "scriptPubKey", "coinbase"}));
    EXPECT_EQ(plain["asset"].get_str(), Pegged().GetHex());
    // An explicit output has no nonce, but the key stays in the answer with an empty string, so
    // the layout does not depend on it.
    EXPECT_EQ(plain["commitmentnonce"].get_str(), "");
    const UniValue hidden = CallOk("gettxout", JsonParams(blinded_at.hash.GetHex(), 1));
    // Committed fields appear under other names in place of "value" and "asset", so a caller
    // cannot mistake a commitment for an amount.
    EXPECT_EQ(hidden.getKeys(), (std::vector<std::string>{"bestblock", "confirmations", "valuecommitment", "assetcommitment",
                                                          "commitmentnonce", "scriptPubKey", "coinbase"}));
    EXPECT_EQ(hidden["valuecommitment"].get_str(), ToHexString(std::vector<unsigned char>(33, 0x08)));
    // 33 bytes written as 66 hexadecimal digits.
    EXPECT_EQ(hidden["assetcommitment"].get_str().size(), 66u);

    // A raw descriptor matches the script byte for byte. All three coins pay that script, so the
    // scan finds them whatever their asset and whether or not the amount is visible.
    const std::string raw = "raw(" + ToHexString(std::span<const uint8_t>(script.data(), script.size())) + ")";
    const UniValue scan = CallOk("scantxoutset", JsonParams("start", JsonParams(raw)));
    EXPECT_EQ(scan.getKeys(), (std::vector<std::string>{"success", "txouts", "height", "bestblock", "unspents",
                                                        "total_unblinded_rudezu_amount"}));
    ASSERT_EQ(scan["unspents"].size(), 3u);
    // Sorted by id so that the checks do not depend on the order of the scan. The ids differ, so
    // no coin overwrites another.
    std::map<std::string, UniValue> by_txid;
    for (const UniValue& u : scan["unspents"].getValues()) by_txid[u["txid"].get_str()] = u;
    EXPECT_EQ(by_txid[blinded_at.hash.GetHex()].getKeys(),
              (std::vector<std::string>{"txid", "vout", "scriptPubKey", "desc", "amountcommitment", "assetcommitment", "height"}));
    EXPECT_EQ(by_txid[other_at.hash.GetHex()].getKeys(),
              (std::vector<std::string>{"txid", "vout", "scriptPubKey", "desc", "amount", "asset", "height"}));
    // Only the explicit coin of the pegged asset counts.
    EXPECT_EQ(AmountFromJson(scan["total_unblinded_rudezu_amount"]), 250'000);
}
