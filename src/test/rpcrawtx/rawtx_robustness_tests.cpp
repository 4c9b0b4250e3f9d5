// Robustness of the raw-transaction commands against outside bytes and
// JSON: the valid sample, every truncation, random byte changes and random
// bytes reach each reader through its command, which must answer a result
// or a JSON-RPC error object and never anything else (run under the
// sanitizer build too).
#include <test/rpcrawtx/rawtx_command_fixture.h>

#include <test/primitives/robustness.h>

#include <key_io.h>
#include <merkleblock.h>
#include <pos/policy_asset.h>
#include <psbt.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

namespace {

// Feeds altered inputs to the raw-transaction commands and takes a result or a refusal alike, so
// what a test proves is that nothing else comes out. Each test builds a well-formed sample, as
// bytes or JSON text, and robustness::ExerciseWith hands variants of it to a callback. The
// callback wraps them as hex, base64 or parsed JSON and passes them to Answer, which runs the
// command with the fixture's node context. Variants within a test share that node, so chain setup
// such as Fund or Connect comes before the loop.
class RawTxRobustnessTest : public RawTxCommandFixture
{
protected:
    // Googletest constructs the fixture before it calls SetUp, so the flag already holds when the
    // base SetUp runs.
    RawTxRobustnessTest() { m_confidential = true; }

    /** The command's answer to params; any exception but the error
     *  object escapes and fails the test. */
    void Answer(const std::string& method, const UniValue& params)
    {
        const RpcOutcome out = Call(method, params);
        // Success needs no further check. For a refusal, indexing a UniValue object by a missing
        // key gives null, so an error without a message fails the check instead of throwing.
        if (!out.ok()) {
            EXPECT_TRUE(out.error["message"].isStr());
        }
    }
    void HexInto(const std::string& method, const std::vector<unsigned char>& bytes, const UniValue& extra = UniValue())
    {
        UniValue params(UniValue::VARR);
        params.push_back(ToHexString(bytes));
        // A null extra is left out, so the command sees one positional parameter; false is a
        // boolean, not null, and is passed on.
        if (!extra.isNull()) params.push_back(extra);
        Answer(method, params);
    }
    /** JSON text variants: parsed ones are handed to the command. */
    void JsonInto(const std::string& method, const std::string& sample)
    {
        robustness::ExerciseWith(std::vector<unsigned char>(sample.begin(), sample.end()), [&](const std::vector<unsigned char>& bytes) {
            UniValue params;
            // Commands take positional parameters, so text that no longer parses, or parses to
            // something other than an array, is dropped: a sample cut before its last bracket does
            // not get through.
            if (!params.read(std::string(bytes.begin(), bytes.end())) || !params.isArray()) return;
            Answer(method, params);
        });
    }
    std::vector<unsigned char> SampleTransaction()
    {
        const auto coins = Fund(1);
        // The outputs use up the coin: 90'000 paid plus 10'000 in the output with the empty
        // script, which is the fee, make 100'000.
        const CMutableTransaction mtx = Spend(coins, {Pay(90'000), Raw(10'000, CScript(), Pegged())});
        CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
        stream << CTransaction(mtx);
        const auto span = stream.unread();
        // The span points into the stream's buffer, so the bytes are copied out before the stream
        // is destroyed on return.
        return std::vector<unsigned char>(reinterpret_cast<const unsigned char*>(span.data()),
                                          reinterpret_cast<const unsigned char*>(span.data()) + span.size());
    }
};

} // namespace

TEST_F(RawTxRobustnessTest, TransactionReaders)
{
    const std::vector<unsigned char> sample = SampleTransaction();
    robustness::ExerciseWith(sample, [&](const std::vector<unsigned char>& bytes) {
        HexInto("decoderawtransaction", bytes);
        HexInto("decoderawtransaction", bytes, false);
        // The next two commands take a list of transactions as their first parameter, so the hex
        // is nested one level deeper, as [[hex]].
        UniValue list(UniValue::VARR);
        list.push_back(ToHexString(bytes));
        UniValue params(UniValue::VARR);
        params.push_back(list);
        Answer("testmempoolaccept", params);
        Answer("combinerawtransaction", params);
        UniValue sign(UniValue::VARR);
        sign.push_back(ToHexString(bytes));
        // With an empty key list nothing can be signed, but the bytes still go through the
        // command's transaction decoding.
        sign.push_back(UniValue(UniValue::VARR));
        Answer("signrawtransactionwithkey", sign);
    }, 300);
    // testmempoolaccept only tests acceptance, so even the unaltered, spendable sample must leave
    // the pool empty.
    EXPECT_EQ(m_pool->size(), 0u);
}

TEST_F(RawTxRobustnessTest, ScriptReader)
{
    CKey key;
    key.MakeNewKey(true);
    const CPubKey pub = key.GetPubKey();
    // A one-of-one multisig mixes opcodes with a data push: with a 33-byte compressed key it has 1
    // + 1 + 33 + 1 + 1 = 37 bytes, and a changed length byte shifts what follows.
    const CScript script = CScript() << OP_1 << std::vector<unsigned char>(pub.begin(), pub.end()) << OP_1 << OP_CHECKMULTISIG;
    robustness::ExerciseWith(std::vector<unsigned char>(script.begin(), script.end()),
                             [&](const std::vector<unsigned char>& bytes) { HexInto("decodescript", bytes); });
}

TEST_F(RawTxRobustnessTest, ProofReader)
{
    const CBlock block = MakeBlock(nullptr, {});
    // verifytxoutproof looks the proof's block up in the chain, so the block must be connected for
    // the unaltered proof to get past that step.
    Connect(block);
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS);
    stream << MerkleBlock(block, std::set<uint256>{block.vtx[0]->GetHash()});
    const auto span = stream.unread();
    const std::vector<unsigned char> sample(reinterpret_cast<const unsigned char*>(span.data()),
                                            reinterpret_cast<const unsigned char*>(span.data()) + span.size());
    robustness::ExerciseWith(sample, [&](const std::vector<unsigned char>& bytes) { HexInto("verifytxoutproof", bytes); });
}

TEST_F(RawTxRobustnessTest, TransactionDescriptionReader)
{
    const std::string address = NewAddress(true);
    // Every kind of output once, the ones to no address each in its own
    // asset, so that the sample itself is accepted and its variants reach
    // every output rule (the duplicate check included).
    const std::string sample =
        "[[{\"txid\":\"" + std::string(64, '1') + "\",\"vout\":1,\"sequence\":7,\"issuance_amount\":1,\"issuance_tokens\":2}],"
        "[{\"" + address + "\":1.5,\"asset\":\"" + std::string(64, 'a') + "\"},{\"data\":\"00ff\",\"asset\":\"" + std::string(64, 'f') + "\"},{\"vdata\":[\"01\",\"02\"],\"asset\":\"" +
        std::string(64, 'b') + "\"},{\"burn\":0.1,\"asset\":\"" + std::string(64, 'c') + "\"},{\"fee\":0.001},{\"blinder_index\":0,\"asset\":\"" + std::string(64, 'd') + "\"}],5,true]";
    UniValue params;
    ASSERT_TRUE(params.read(sample));
    // JsonInto also passes when the command refuses every variant, so the sample is first shown to
    // be accepted.
    const RpcOutcome accepted = Call("createrawtransaction", params);
    ASSERT_TRUE(accepted.ok()) << accepted.error.write();
    JsonInto("createrawtransaction", sample);
}

TEST_F(RawTxRobustnessTest, PreviousOutputReader)
{
    const auto coins = Fund(1);
    CMutableTransaction mtx = Spend(coins, {Pay(90'000), Raw(10'000, CScript(), Pegged())});
    mtx.witness.vtxinwit.clear();
    const CScript p2sh = GetScriptForDestination(ScriptHash(CScript() << OP_TRUE));
    // The first previous output is the coin being spent, with 0.001 for its 100'000 units. The
    // second belongs to no input; it serves the redeemScript check, and 51 is the byte of OP_TRUE,
    // the script hashed into its scriptPubKey.
    const std::string sample = "[\"" + TransactionToHex(CTransaction(mtx)) + "\",[\"" + EncodeSecret(coins[0].key) + "\"],"
                               "[{\"txid\":\"" + coins[0].outpoint.hash.GetHex() + "\",\"vout\":" + std::to_string(coins[0].outpoint.n) +
                               ",\"scriptPubKey\":\"" + ToHexString(std::vector<unsigned char>(coins[0].out.scriptPubKey.begin(), coins[0].out.scriptPubKey.end())) +
                               "\",\"amount\":0.001},{\"txid\":\"" + std::string(64, '2') + "\",\"vout\":0,\"scriptPubKey\":\"" +
                               ToHexString(std::vector<unsigned char>(p2sh.begin(), p2sh.end())) + "\",\"redeemScript\":\"51\",\"amountcommitment\":\"09\"}],\"ALL\"]";
    JsonInto("signrawtransactionwithkey", sample);
}

TEST_F(RawTxRobustnessTest, PsbtReaders)
{
    g_policy_asset = CAsset(uint256S("5555555555555555555555555555555555555555555555555555555555555555"));
    const RpcOutcome created = CallJson("createpsbt", "[[{\"txid\":\"" + std::string(64, '3') + "\",\"vout\":2}],[{\"" +
                                                          NewAddress(true) + "\":1,\"blinder_index\":0},{\"data\":\"00\",\"asset\":\"" + std::string(64, 'd') + "\"},{\"fee\":0.01}]]");
    ASSERT_TRUE(created.ok()) << created.error.write();
    // Decoding first lets the changes fall on the container's own bytes; each variant is encoded
    // again below, so it is still valid base64.
    const std::vector<unsigned char> sample = ParseBase64Bytes(created.result.get_str().c_str());
    robustness::ExerciseWith(sample, [&](const std::vector<unsigned char>& bytes) {
        UniValue one(UniValue::VARR);
        one.push_back(EncodeBase64(bytes));
        Answer("parsepsbt", one);
        Answer("finalizepsbt", one);
        UniValue pair(UniValue::VARR);
        pair.push_back(EncodeBase64(bytes));
        // The untouched container is the second of the pair, so a variant that still parses can go
        // on to be merged with a valid one.
        pair.push_back(created.result);
        UniValue params(UniValue::VARR);
        params.push_back(pair);
        Answer("combinepsbt", params);
    });
    const std::vector<unsigned char> tx = SampleTransaction();
    robustness::ExerciseWith(tx, [&](const std::vector<unsigned char>& bytes) {
        // The sample carries signatures: true lets the command discard them and go on, while false
        // makes their presence a reason to refuse.
        HexInto("converttopsbt", bytes, true);
        HexInto("converttopsbt", bytes, false);
    });
    JsonInto("createpsbt", "[[{\"txid\":\"" + std::string(64, '1') + "\",\"vout\":1,\"issuance_amount\":1,\"issuance_tokens\":2,"
                           "\"blind_reissuance\":false}],[{\"" + NewAddress() + "\":1.5,\"blinder_index\":1},{\"data\":\"00ff\"}],5,true,2]");
}
