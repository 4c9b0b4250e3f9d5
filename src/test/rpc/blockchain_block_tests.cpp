// getblock and getblockheader over the generated chain: every verbosity,
// the side branch, the tip and the genesis block, the 2,000-input block
// with its undo data, witness-free hex, a trimmed entry, and REST's JSON of
// the same blocks.
#include <test/rpc/blockchain_rpc_fixture.h>

#include <chain.h>
#include <chainparams.h>
#include <core_io.h>
#include <primitives/block.h>
#include <rpc/blockchain.h>
#include <serialize.h>
#include <streams.h>
#include <undo.h>
#include <test/util/http/raw_http_client.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks block and header queries against the blocks the chain generator keeps in memory, so
// expected hashes, sizes and hex come from the source data and not from a second query. Forms that
// should agree are compared as written JSON, which also fixes key order. Several tests first alter
// the block index or undo data under g_chain_lock, in a scope that ends before the command is
// called. The last test sends raw HTTP requests and holds the REST bodies against the command
// results.
class BlockQueriesTest : public GeneratedChainRpcTest
{
protected:
    // The version argument also carries serialization flags, so a caller can ask for the form
    // without witness data; the default includes it.
    std::string BlockHex(const CBlock& block, int version = NET_PROTOCOL_VERSION) const
    {
        CDataStream stream(SER_NETWORK, version);
        stream << block;
        return ToHexString(std::span<const std::byte>(stream.data(), stream.size()));
    }
};

// Opens a new connection for each request. If no reply arrives, the caller gets a default
// response, and its status or body check fails instead of an empty optional being read.
RawHttpResponse RestGet(uint16_t port, const std::string& target)
{
    RawHttpClient client(port);
    EXPECT_TRUE(client.Send("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    return client.Read().value_or(RawHttpResponse{});
}

} // namespace

TEST_F(BlockQueriesTest, VerbosityForms)
{
    // Well inside the chain, so both a previous and a next block exist.
    const int height = 120;
    const CBlock& block = m_gen->blocks[size_t(height)];
    const std::string hash = Hash(height);
    const std::string hex = BlockHex(block);
    // Zero, a negative number and false all select the raw hex form.
    for (const UniValue& verbosity : {UniValue(0), UniValue(-1), UniValue(false)}) {
        EXPECT_EQ(CallOk("getblock", JsonParams(hash, verbosity)).get_str(), hex) << verbosity.write();
    }
    const UniValue one = CallOk("getblock", JsonParams(hash));
    // Leaving the argument out, true and 1 must all give the same text.
    EXPECT_EQ(CallOk("getblock", JsonParams(hash, true)).write(), one.write());
    EXPECT_EQ(CallOk("getblock", JsonParams(hash, 1)).write(), one.write());
    EXPECT_EQ(one.getKeys(), (std::vector<std::string>{"hash", "confirmations", "height", "version", "versionHex", "merkleroot", "time",
                                                       "mediantime", "nonce", "bits", "difficulty", "chainwork", "nTx",
                                                       "previousblockhash", "nextblockhash", "strippedsize", "size", "weight", "tx"}));
    // The block itself counts as one confirmation: with a tip at height 200, block 120 would have
    // 200 - 120 + 1 = 81.
    EXPECT_EQ(one["confirmations"].getInt<int>(), m_main_height - height + 1);
    EXPECT_EQ(one["nextblockhash"].get_str(), Hash(height + 1));
    EXPECT_EQ(one["previousblockhash"].get_str(), Hash(height - 1));
    // Non-witness bytes weigh four units and witness bytes one: a stripped size of 200 and a full
    // size of 250 give 3 * 200 + 250 = 850.
    EXPECT_EQ(one["weight"].getInt<int64_t>(), 3 * one["strippedsize"].getInt<int64_t>() + one["size"].getInt<int64_t>());
    // Two hex digits stand for one byte.
    EXPECT_EQ(one["size"].getInt<int64_t>(), int64_t(hex.size() / 2));
    ASSERT_EQ(one["tx"].size(), block.vtx.size());
    EXPECT_EQ(one["tx"][0].get_str(), block.vtx[0]->GetHash().GetHex());
    // The cast makes a negative version print as its 32-bit pattern in eight digits.
    EXPECT_EQ(one["versionHex"].get_str(), tinyformat::format("%08x", uint32_t(block.nVersion)));

    // Level 2: transaction objects; level 3 and above: the same with prevouts.
    const UniValue two = CallOk("getblock", JsonParams(hash, 2));
    ASSERT_TRUE(two["tx"][0].isObject());
    EXPECT_EQ(two["tx"][0]["txid"].get_str(), block.vtx[0]->GetHash().GetHex());
    const UniValue three = CallOk("getblock", JsonParams(hash, 3));
    EXPECT_EQ(CallOk("getblock", JsonParams(hash, 7)).write(), three.write());
    EXPECT_EQ(CallOk("getblock", JsonParams(hash, 100)).write(), three.write());
    // Holds only if the chosen block spends something, since a coinbase input gets no prevout at
    // either level.
    EXPECT_NE(two.write(), three.write());

    // Three separate failures: a well-formed but unknown hash, a hash of the wrong length, and a
    // numeric string, which is not converted to a number.
    ExpectRpcError(Call("getblock", JsonParams(std::string(64, '3'))), -5, "Block not found");
    ExpectRpcError(Call("getblock", JsonParams("12")), -8, "blockhash must be of length 64 (not 2, for '12')");
    ExpectRpcError(Call("getblock", JsonParams(hash, "2")), -1, "JSON value is not an integer as expected");
}

TEST_F(BlockQueriesTest, TipGenesisAndSideBranch)
{
    const UniValue tip = CallOk("getblockheader", JsonParams(Hash(m_main_height)));
    // The tip is its own single confirmation and has no successor to name.
    EXPECT_EQ(tip["confirmations"].getInt<int>(), 1);
    EXPECT_FALSE(tip.exists("nextblockhash"));
    const UniValue genesis = CallOk("getblockheader", JsonParams(Hash(0)));
    EXPECT_FALSE(genesis.exists("previousblockhash"));
    EXPECT_EQ(genesis["nextblockhash"].get_str(), Hash(1));
    const UniValue side = CallOk("getblock", JsonParams(SideHash(1)));
    // A block that is known but off the active chain reports -1 instead of a depth.
    EXPECT_EQ(side["confirmations"].getInt<int>(), -1);
    EXPECT_FALSE(side.exists("nextblockhash"));
    EXPECT_EQ(side["previousblockhash"].get_str(), SideHash(0));
    // A side block's header names its stale successor nowhere either.
    EXPECT_FALSE(CallOk("getblockheader", JsonParams(SideHash(0))).exists("nextblockhash"));

    // Hex header: the header as its block serializes it.
    const CBlock& block = m_gen->blocks[7];
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    // The cast leaves the transactions out of the stream; without it the whole block would be
    // serialized.
    stream << static_cast<const CBlockHeader&>(block);
    EXPECT_EQ(CallOk("getblockheader", JsonParams(Hash(7), false)).get_str(),
              ToHexString(std::span<const std::byte>(stream.data(), stream.size())));
    ExpectRpcError(Call("getblockheader", JsonParams("12")), -8, "hash must be of length 64 (not 2, for '12')");
    // The second argument here must be a boolean, unlike getblock, which takes a number as well.
    ExpectRpcError(Call("getblockheader", JsonParams(Hash(7), 1)), -1, "JSON value is not a boolean as expected");
    ExpectRpcError(Call("getblockheader", JsonParams(std::string(64, '4'))), -5, "Block not found");
}

TEST_F(BlockQueriesTest, BigBlockWithUndoAndWitnessFreeHex)
{
    const int height = m_gen->options.big_block_height;
    // A height of zero would turn the rest of the test into a check of the genesis block.
    ASSERT_GT(height, 0);
    const CBlock& block = m_gen->blocks[size_t(height)];
    const UniValue three = CallOk("getblock", JsonParams(Hash(height), 3));
    ASSERT_EQ(three["tx"].size(), block.vtx.size());
    // The coinbase spends no earlier output, so it has no prevout to show.
    EXPECT_FALSE(three["tx"][0]["vin"][0].exists("prevout"));
    size_t with_prevout = 0, inputs = 0;
    // Starts at 1 to skip the coinbase, whose input would break the equality below.
    for (size_t i = 1; i < block.vtx.size(); ++i) {
        for (const UniValue& vin : three["tx"][i]["vin"].getValues()) {
            ++inputs;
            with_prevout += vin.exists("prevout");
        }
    }
    EXPECT_GE(inputs, 2000u);
    // Equality shows that undo data was found for each spent input of the large block, not just
    // for some.
    EXPECT_EQ(with_prevout, inputs);

    // -rpcserialversion=0: no witness in the hex, sizes still count it.
    const UniValue sizes = CallOk("getblock", JsonParams(Hash(height), 1));
    // Changed only after the sizes were fetched, so the results before and after the switch can be
    // compared.
    m_rpc->Setup().SetArg("-rpcserialversion", "0");
    const std::string stripped = CallOk("getblock", JsonParams(Hash(height), 0)).get_str();
    EXPECT_EQ(stripped, BlockHex(block, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS));
    // The strict comparison also proves that this block carries witness data; without any, both
    // lengths would be equal and the test would show nothing.
    EXPECT_LT(stripped.size() / 2, size_t(sizes["size"].getInt<int64_t>()));
    EXPECT_EQ(CallOk("getblock", JsonParams(Hash(height), 1))["size"].write(), sizes["size"].write());
}

TEST_F(BlockQueriesTest, UnreadableDataAndMissingUndo)
{
    // A header-only entry: the data was never stored.
    CBlockHeader header = m_gen->side_branch[2];
    {
        // The lock covers only the index change and is released before the commands run.
        ChainLock lock(g_chain_lock);
        (void)m_chainman->m_blockman.AddToBlockIndex(header);
    }
    // The entry is known, so this is a read failure with code -1, not the -5 given for an unknown
    // hash.
    ExpectRpcError(Call("getblock", JsonParams(SideHash(2))), -1, "Block not found on disk");
    // The header form needs only the index entry, so it answers without block data.
    EXPECT_TRUE(CallOk("getblockheader", JsonParams(SideHash(2))).isObject());
    // Stored but never connected: no undo data, transactions without prevouts.
    const UniValue side = CallOk("getblock", JsonParams(SideHash(1), 3));
    for (const UniValue& tx : side["tx"].getValues()) {
        for (const UniValue& vin : tx["vin"].getValues()) EXPECT_FALSE(vin.exists("prevout"));
    }
}

TEST_F(BlockQueriesTest, UndoShorterThanItsBlockIsAnError)
{
    // A stale block with spends given undo data that lacks their records.
    size_t index = 0;
    while (index < m_gen->side_branch.size() && m_gen->side_branch[index].vtx.size() < 2) ++index;
    // The search stops at the first side block with more than a coinbase. If it runs off the end,
    // or stops at a block that was not stored, the test has nothing to work on.
    ASSERT_LT(index, SideBlocks()) << "no stored side block with spends";
    {
        ChainLock lock(g_chain_lock);
        CBlockIndex* entry = m_chainman->m_blockman.LookupBlockIndex(m_gen->side_branch[index].GetHash());
        // An empty undo object holds no records, while a block needs one for each transaction
        // after the coinbase: a block of three transactions needs two.
        ASSERT_TRUE(m_chainman->m_blockman.WriteUndoDataForBlock(CBlockUndo(), *entry));
    }
    const std::string hash = SideHash(index);
    // Level 2 already reads undo data, although only level 3 shows prevouts.
    const RpcOutcome outcome = Call("getblock", JsonParams(hash, 2));
    EXPECT_EQ(outcome.code(), -1);
    // Searching backwards from position 0 is a prefix test; the rest of the message depends on the
    // block and is left open.
    EXPECT_EQ(outcome.message().rfind("Undo data of block " + hash + " holds 0 records for ", 0), 0u) << outcome.message();
    // Both commands must report the damaged undo data in the same words.
    EXPECT_EQ(Call("getblockstats", JsonParams(hash)).message(), outcome.message());
    // The forms that need no undo data still answer.
    EXPECT_TRUE(CallOk("getblock", JsonParams(hash, 1)).isObject());
}

TEST_F(BlockQueriesTest, TrimmedEntryIsDescribedInFullAndStaysTrimmed)
{
    const int height = 30;
    // Both forms are recorded before the entry is trimmed and serve as the expected values
    // afterwards.
    const UniValue before = CallOk("getblockheader", JsonParams(Hash(height)));
    const std::string hex_before = CallOk("getblockheader", JsonParams(Hash(height), false)).get_str();
    CBlockIndex* entry;
    {
        ChainLock lock(g_chain_lock);
        // The index has to be on disk before trim(), because the fields dropped from memory must
        // be readable from there later.
        ASSERT_TRUE(m_chainman->m_blockman.WriteBlockIndexDB());
        entry = m_chainman->m_blockman.LookupBlockIndex(m_gen->blocks[height].GetHash());
        ASSERT_TRUE(entry->trim());
    }
    EXPECT_EQ(CallOk("getblockheader", JsonParams(Hash(height))).write(), before.write());
    EXPECT_EQ(CallOk("getblockheader", JsonParams(Hash(height), false)).get_str(), hex_before);
    EXPECT_TRUE(CallOk("getblock", JsonParams(Hash(height))).isObject());
    ChainLock lock(g_chain_lock);
    // Answering the queries must not have filled the entry in memory again.
    EXPECT_TRUE(entry->m_trimmed);
}

TEST_F(BlockQueriesTest, RestJsonIsTheCommandsJson)
{
    RpcHttpTestServer server(m_rpc->Setup(), /*rest=*/true);
    ASSERT_TRUE(server.Started());
    // One past the large block, which keeps the reply small; the headers request below also needs
    // a block after this one.
    const int height = m_gen->options.big_block_height + 1;
    const std::string hash = Hash(height);
    RawHttpResponse r = RestGet(server.Port(), "/rest/block/" + hash + ".json");
    ASSERT_EQ(r.status, 200) << r.body;
    // REST's default block form matches verbosity 3 and adds a newline to the command's JSON.
    EXPECT_EQ(r.body, CallOk("getblock", JsonParams(hash, 3)).write() + "\n");
    r = RestGet(server.Port(), "/rest/block/notxdetails/" + hash + ".json");
    EXPECT_EQ(r.body, CallOk("getblock", JsonParams(hash, 1)).write() + "\n");
    // Asks for two headers starting at this hash, so the expected array holds this block and its
    // successor in chain order.
    r = RestGet(server.Port(), "/rest/headers/2/" + hash + ".json");
    UniValue headers(UniValue::VARR);
    headers.push_back(CallOk("getblockheader", JsonParams(hash)));
    headers.push_back(CallOk("getblockheader", JsonParams(Hash(height + 1))));
    EXPECT_EQ(r.body, headers.write() + "\n");
    r = RestGet(server.Port(), "/rest/chaininfo.json");
    UniValue chaininfo;
    ASSERT_TRUE(chaininfo.read(r.body));
    EXPECT_EQ(chaininfo["bestblockhash"].get_str(), Hash(m_main_height));
    // The generated chain leaves no transactions waiting, so the object is empty.
    EXPECT_EQ(RestGet(server.Port(), "/rest/mempool/contents.json").body, "{}\n");
    r = RestGet(server.Port(), "/rest/mempool/info.json");
    UniValue info;
    ASSERT_TRUE(info.read(r.body));
    // Compares only the keys and their order, not the values.
    EXPECT_EQ(info.getKeys(), CallOk("getmempoolinfo").getKeys());
}
