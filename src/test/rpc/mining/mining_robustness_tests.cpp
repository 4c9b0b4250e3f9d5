// Fuzz-style passes over the mining commands that read outside bytes: block,
// header, sketch, request and list hex, member key arrays and template
// requests. Every truncation, random change and random input is answered
// with a result or a JSON-RPC error of the command's own codes; nothing
// else escapes, and nothing is allocated ahead of the bytes.
#include <test/rpc/mining/mining_fixture.h>

#include <node/miner.h>
#include <pow.h>
#include <protocol.h>
#include <validation_chainstate.h>
#include <util/strencodings.h>

#include <test/primitives/robustness.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Serializes an object in its network form. The bytes are copied into a vector because the span
// points into the local stream, which is gone on return.
template <typename T>
std::vector<unsigned char> Bytes(const T& obj)
{
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    ss << obj;
    const auto span = ss.unread();
    return std::vector<unsigned char>(reinterpret_cast<const unsigned char*>(span.data()),
                                      reinterpret_cast<const unsigned char*>(span.data()) + span.size());
}

// Feeds damaged forms of valid serializations to the commands. A test supplies a sample, the error
// codes it accepts and a function that places the hex among the parameters.
class RobustnessTest : public RegtestMiningTest
{
protected:
    /** Runs method over the variants of sample (placed at position `at` of
     *  params); each answer is a result or an error whose code is allowed. */
    void Exercise(const std::string& method, const std::vector<unsigned char>& sample, const std::set<int>& codes,
                  const std::function<UniValue(const std::string&)>& params, int mutations = 200)
    {
        // Each variant is encoded as hex again before the call, so the damage reaches the byte
        // decoders and not the hex parser. Success is accepted too, since a changed byte can still
        // leave a valid message.
        robustness::ExerciseWith(
            sample,
            [&](const std::vector<unsigned char>& bytes) {
                const RpcOutcome out = Call(method, params(ToHexString(bytes)));
                if (!out.ok()) {
                    EXPECT_TRUE(codes.count(out.code())) << method << ": " << out.error.write();
                }
            },
            mutations);
    }

    // Builds a block of a coinbase and two pool transactions. The sketch test relies on that shape
    // when it uses positions 1 and 2. The block is returned by copy, as the template that holds it
    // ends with the call.
    CBlock Proposal()
    {
        const auto coins = Fund(2);
        for (const auto& coin : coins) ExpectAccepted(Submit(Step(coin, 2000).first));
        std::unique_ptr<node::BlockTemplate> tmpl = node::BlockTemplateBuilder(*m_chainstate, *m_pool, Params()).CreateNewBlock(CScript() << OP_TRUE);
        return tmpl->block;
    }
};

TEST_F(RobustnessTest, SubmittedBlocksAndHeaders)
{
    CBlock block = Proposal();
    while (!CheckProofOfWork(block.GetHash(), block.nBits, Params().GetConsensus())) ++block.nNonce;
    // Serialized after the nonce search, so a variant that leaves the header bytes alone still
    // meets the work check and reaches the checks behind it.
    const std::vector<unsigned char> bytes = Bytes(block);
    Exercise("submitblock", bytes, {-22, -25}, [](const std::string& hex) { return Params(hex); });
    Exercise("submitheader", Bytes(CBlockHeader(block)), {-22, -25}, [](const std::string& hex) { return Params(hex); });
    // Accepts -27 as well, because a block stored during the submitblock run is answered as
    // already known when the same bytes come back here.
    Exercise("testproposedblock", bytes, {-22, -25, -27}, [](const std::string& hex) { return Params(hex); });
    UniValue request(UniValue::VOBJ);
    request.pushKV("mode", "proposal");
    Exercise("getblocktemplate", bytes, {-22, -25}, [&](const std::string& hex) {
        // The base request is copied for each call, so the data of one variant does not carry over
        // into the next.
        UniValue r = request;
        r.pushKV("data", hex);
        return Params(r);
    });
    // A huge declared transaction count with no bytes behind it.
    std::vector<unsigned char> huge(bytes.begin(), bytes.begin() + long(Bytes(CBlockHeader(block)).size()));
    // Appends a compact size: fe announces four little-endian bytes, here 0x01ffffff or 33,554,431
    // transactions. The prefix length was measured by serializing the header alone, so the count
    // lands exactly where the transaction list begins.
    for (unsigned char b : {0xfe, 0xff, 0xff, 0xff, 0x01}) huge.push_back(b);
    EXPECT_EQ(Call("submitblock", Params(ToHexString(huge))).code(), -22);
}

TEST_F(RobustnessTest, SketchesRequestsAndTransactionLists)
{
    const CBlock block = Proposal();
    const std::vector<unsigned char> block_bytes = Bytes(block);
    const CBlockHeaderAndShortTxIDs sketch(block, true);
    const std::vector<unsigned char> sketch_bytes = Bytes(sketch);
    BlockTransactionsRequest req;
    // Request and answer describe the same two transactions, and the found list below holds the
    // coinbase, so the unchanged samples fit together.
    req.indexes = {1, 2};
    BlockTransactions answer;
    answer.txn = {block.vtx[1], block.vtx[2]};
    const std::string sketch_hex = ToHexString(sketch_bytes);
    const std::string answer_hex = ToHexString(Bytes(answer));
    const std::string found_hex = ToHexString(Bytes(std::vector<SharedTransaction>{block.vtx[0]}));

    // Two codes are expected throughout this test: -1 for an error thrown by the stream while
    // reading, -22 for a refusal by the command itself.
    Exercise("getcompactsketch", block_bytes, {-1, -22}, [](const std::string& hex) { return Params(hex); });
    Exercise("consumecompactsketch", sketch_bytes, {-1, -22}, [](const std::string& hex) { return Params(hex); });
    Exercise("consumegetblocktxn", Bytes(req), {-1, -22}, [&](const std::string& hex) { return Params(ToHexString(block_bytes), hex); });
    // finalizecompactblock takes three serialized arguments. Each of these three runs damages one
    // and keeps the other two well formed, so an error can be traced to the damaged one.
    Exercise("finalizecompactblock", sketch_bytes, {-1, -22}, [&](const std::string& hex) { return Params(hex, answer_hex, found_hex); });
    Exercise("finalizecompactblock", Bytes(answer), {-1, -22}, [&](const std::string& hex) { return Params(sketch_hex, hex, found_hex); });
    Exercise("finalizecompactblock", Bytes(std::vector<SharedTransaction>{block.vtx[0]}), {-1, -22},
             [&](const std::string& hex) { return Params(sketch_hex, answer_hex, hex); });

    // A request whose indexes pass 65535, and a sketch announcing more than
    // 65535 entries, fail in the stream.
    std::vector<unsigned char> overflow(32, 0);
    overflow.push_back(2);
    // After 32 hash bytes and a count of 2 come the values 65535 (fd ff ff) and 1. Indexes are
    // stored as gaps, so the second one is 65535 + 1 + 1 = 65537, which no longer fits 16 bits.
    overflow.insert(overflow.end(), {0xfd, 0xff, 0xff, 0x01});
    RpcOutcome out = Call("consumegetblocktxn", Params(ToHexString(block_bytes), ToHexString(overflow)));
    EXPECT_EQ(out.code(), -1);
    EXPECT_EQ(out.message().rfind("differential value overflow", 0), 0u) << out.message();
    CBlockHeaderAndShortTxIDs big = sketch;
    // 65536 short ids and the prefilled coinbase make 65537 entries. The count alone fails the
    // read, so it does not matter that the ids are equal.
    big.shorttxids.assign(65536, 1);
    out = Call("consumecompactsketch", Params(ToHexString(Bytes(big))));
    EXPECT_EQ(out.code(), -1);
    EXPECT_EQ(out.message().rfind("indexes overflowed 16 bits", 0), 0u) << out.message();
    // Text after the first non-hex character is not read.
    EXPECT_TRUE(Call("getcompactsketch", Params(ToHexString(block_bytes) + "zz")).ok());
}

TEST_F(RobustnessTest, MemberKeyArraysAndHexLists)
{
    CPubKey key = p2wpkh_spends::KeyOf(3).GetPubKey();
    const std::vector<unsigned char> sample(key.begin(), key.end());
    // The inner Params makes the one-element key array and the outer one the argument list. This
    // run uses 400 mutations, twice the default.
    Exercise("musigaggregatepubkey", sample, {-5, -8}, [](const std::string& hex) { return Params(Params(hex)); }, 400);
    // The other two arguments are fixed hex of 32 and 64 bytes, so what varies is the key array.
    Exercise("musigverify", sample, {-5, -8}, [](const std::string& hex) { return Params(Params(hex), std::string(64, '1'), std::string(128, '2')); });
    const std::vector<unsigned char> nonce(66, 2);
    Exercise("musigaggregate", nonce, {-1, -5, -8}, [&](const std::string& hex) {
        return Params(Params(ToHexString(sample)), Params(hex), Params(std::string(64, '3')), std::string(64, '4'));
    });
    // Entries of the wrong JSON kind.
    for (const UniValue& odd : {UniValue(1), UniValue(UniValue::VOBJ), UniValue(UniValue::VARR), UniValue(true)}) {
        const RpcOutcome out = Call("musigaggregatepubkey", Params(Params(odd)));
        EXPECT_EQ(out.code(), -8) << odd.write();
        // The quotes in the message stay empty for a number, an object, an array and a boolean
        // alike: the value of a wrongly typed entry is not echoed.
        EXPECT_EQ(out.message(), "pubkeys must be hexadecimal string (not '')");
    }
}

TEST_F(RobustnessTest, OddTemplateRequests)
{
    std::vector<UniValue> requests;
    const std::vector<UniValue> values = {UniValue(), UniValue(1), UniValue("x"), UniValue(true), UniValue(UniValue::VARR),
                                          UniValue(UniValue::VOBJ), UniValue(std::string(64, 'f')), UniValue(std::string(200, '0')),
                                          UniValue(uint256::ONE.GetHex() + "-9999999999999999999999"), Params("segwit", 3)};
    for (const char* key : {"mode", "rules", "longpollid", "capabilities", "data"}) {
        for (const UniValue& value : values) {
            UniValue request(UniValue::VOBJ);
            request.pushKV("rules", Params("segwit"));
            // For the key "rules" this replaces the value set just above, so the odd value is what
            // the command sees. The other four keys keep valid rules beside them. Five keys with
            // ten values make 50 requests.
            request.pushKV(key, value);
            requests.push_back(request);
        }
    }
    // The requests run with the RPC server marked as started, since long polling is among the
    // paths they can reach. The calls after the loop undo this.
    StartRPC();
    for (const UniValue& request : requests) {
        // A long poll on the current tip would wait: only stale ids here.
        uint256 best;
        {
            std::lock_guard<std::mutex> lock(g_best_block_mutex);
            // Copied so that the mutex is free again before the call below, which may need it
            // itself.
            best = g_best_block;
        }
        // An id that starts with the current best hash would block this thread. A best hash that
        // is still null prints as 64 zeros, so the value of 200 zeros would be skipped then too.
        if (request.exists("longpollid") && request["longpollid"].isStr() && request["longpollid"].get_str().size() >= 64 &&
            request["longpollid"].get_str().substr(0, 64) == best.GetHex()) {
            continue;
        }
        // An id that is neither a string nor null has no hash to compare with the tip, so it is
        // left out as well. A null id is still sent.
        if (request.exists("longpollid") && !request["longpollid"].isNull() && !request["longpollid"].isStr()) continue;
        const RpcOutcome out = Call("getblocktemplate", Params(request));
        if (!out.ok()) {
            EXPECT_TRUE(std::set<int>({-1, -3, -8, -22}).count(out.code())) << request.write() << " " << out.error.write();
        }
    }
    InterruptRPC();
    StopRPC();
}

} // namespace
