// updatepsbtpegin through the command table on chains with a proof-of-work
// and with a signed parent: each item written into the addressed input only
// (shown by decodepsbt, enough for the signer to build the peg-in witness),
// nulls keeping what was there, the error table with nothing returned, hex
// read up to its first stray character, random and truncated arguments.
#include <test/pegs/peg_fixture.h>
#include <test/primitives/robustness.h>
#include <test/rpcrawtx/rawtx_command_fixture.h>
#include <test/util/rpc/rpc_test_setup.h>

#include <consensus/merkle.h>
#include <core_io.h>
#include <merkleblock.h>
#include <primitives/chainmode.h>
#include <psbt.h>
#include <rpc/rawtransaction.h>
#include <rpc/server.h>
#include <script/signingprovider.h>
#include <serialize.h>
#include <streams.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>
#include <vector>

namespace {

// Sends peg-in data for one PSBT input through updatepsbtpegin and decodes the returned container
// to see what was stored. The fixture's SetUp registers the raw transaction commands and makes a
// deposit on the parent chain; small helpers turn its transaction, proof, claim script and genesis
// hash into hex, and Args puts them at their positions in the call. This template does the
// serialising, with a version argument because some proofs are written without witness data. A
// derived fixture then selects a chain whose parent signs its blocks, which changes the
// transaction and proof types that the command reads and stores.
template <typename T> std::string SerializedHex(const T& obj, int version = NET_PROTOCOL_VERSION)
{
    CDataStream stream(SER_NETWORK, version);
    stream << obj;
    return ToHexString(std::vector<unsigned char>(reinterpret_cast<const unsigned char*>(stream.data()),
                                                  reinterpret_cast<const unsigned char*>(stream.data()) + stream.size()));
}

// Container and GenesisHex read Params() when they are called, so they follow whichever chain is
// selected at that moment. The deposit is made once in SetUp and does not change when another
// chain is selected later.
class UpdatePsbtPeginTest : public pegtest::PegChainTest
{
protected:
    RpcTestSetup m_rpc;
    RPCCommandTable m_table;
    pegtest::ParentDeposit m_deposit;

    void SetUp() override
    {
        PegChainTest::SetUp();
        RegisterRawTransactionCommands(m_table);
        m_deposit = pegtest::MakeParentDeposit(2, /*wrapped=*/true);
    }

    // No node context is passed: the commands used here work on their arguments and the chain
    // parameters, without chain state or a mempool.
    RpcOutcome Call(const std::string& method, const UniValue& params) { return ExecuteCommand(m_table, method, params, nullptr); }

    /** A version-2 container of n inputs and one output. */
    static std::string Container(size_t n)
    {
        CMutableTransaction mtx;
        // The inputs share one made-up transaction id and differ in their index, which keeps them
        // distinct. No such coin exists, and the command does not need one.
        for (size_t i = 0; i < n; ++i) mtx.vin.emplace_back(COutPoint(uint256S(std::string(64, '1')), uint32_t(i)));
        mtx.vout.emplace_back(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(5000), CScript() << OP_TRUE);
        return EncodePsbtBase64(PartiallySignedTx(mtx, 2));
    }

    std::string TxHex() const { return SerializedHex(*m_deposit.tx); }
    std::string ProofHex() const { return SerializedHex(m_deposit.proof); }
    static std::string ClaimHex() { return ToHexString(pegtest::ClaimScript()); }
    static std::string GenesisHex() { return Params().ParentGenesisBlockHash().GetHex(); }

    /** psbt, input, then the five items (null where absent). */
    static UniValue Args(const std::string& psbt, const UniValue& input, const std::vector<UniValue>& items = {})
    {
        UniValue params(UniValue::VARR);
        params.push_back(psbt);
        params.push_back(input);
        // Arguments go by position, so a later item needs nulls before it: genesis_hash is the
        // seventh argument and the fifth item, and takes four nulls to reach.
        for (const UniValue& item : items) params.push_back(item);
        return params;
    }
    // Fills all seven arguments, the most the command takes.
    UniValue Full(const std::string& psbt, int input) const
    {
        return Args(psbt, input, {AmountToJson(m_deposit.value), TxHex(), ProofHex(), ClaimHex(), GenesisHex()});
    }

    static PartiallySignedTx Decode(const RpcOutcome& out) { return PsbtOfAnswer(out); }
};

} // namespace

TEST_F(UpdatePsbtPeginTest, WritesEachGivenItemIntoTheAddressedInput)
{
    // Two inputs, with the second one addressed, so that a write to the wrong input or to both
    // would show.
    const std::string before = Container(2);
    const RpcOutcome out = Call("updatepsbtpegin", Full(before, 1));
    const PartiallySignedTx psbt = Decode(out);
    ASSERT_EQ(psbt.inputs.size(), 2u);
    const PSBTInput& in = psbt.inputs[1];
    EXPECT_EQ(in.m_peg_in_value, m_deposit.value);
    const auto* tx = std::get_if<Sidechain::Rudezu::SharedTransaction>(&in.m_peg_in_tx);
    // Two things are checked: that the variant holds the parent's transaction type, and that the
    // pointer in it is not null.
    ASSERT_TRUE(tx && *tx);
    EXPECT_EQ((*tx)->GetHash(), m_deposit.tx->GetHash());
    const auto* proof = std::get_if<ParentMerkleBlock>(&in.m_peg_in_txout_proof);
    ASSERT_TRUE(proof);
    // Comparing the serialised form covers the header and the tree in one check.
    EXPECT_EQ(SerializedHex(*proof), ProofHex());
    EXPECT_EQ(in.m_peg_in_claim_script, pegtest::ClaimScript());
    EXPECT_EQ(in.m_peg_in_genesis_hash, Params().ParentGenesisBlockHash());
    // The witness is not built here, and input 0 is untouched.
    EXPECT_TRUE(in.m_peg_in_witness.stack.empty());
    PartiallySignedTx original;
    std::string error;
    // Decoding and encoding again gives the same text, so the round trip alone changes nothing and
    // a difference after the call comes from the command.
    ASSERT_TRUE(PsbtFromBase64(original, before, error));
    EXPECT_EQ(EncodePsbtBase64(PartiallySignedTx(original)), before);
    EXPECT_FALSE(psbt.inputs[0].m_peg_in_value.has_value());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(psbt.inputs[0].m_peg_in_tx));

    // decodepsbt shows what was written under its keys.
    UniValue one(UniValue::VARR);
    // decodepsbt gets the base64 answer just as updatepsbtpegin returned it.
    one.push_back(out.result);
    const RpcOutcome decoded = Call("decodepsbt", one);
    ASSERT_TRUE(decoded.ok()) << decoded.error.write();
    const UniValue& shown = decoded.result["inputs"][1];
    // The transaction, proof and script come back as the same hex that was sent in, not merely as
    // equal objects.
    EXPECT_EQ(shown["pegin_rudezu_tx"].get_str(), TxHex());
    EXPECT_EQ(shown["pegin_txout_proof"].get_str(), ProofHex());
    EXPECT_EQ(shown["pegin_claim_script"].get_str(), ClaimHex());
    EXPECT_EQ(shown["pegin_genesis_hash"].get_str(), GenesisHex());
    EXPECT_EQ(shown["pegin_value"].write(), AmountToJson(m_deposit.value).write());

    // Enough for the signer: it builds the peg-in witness the chain checks.
    PartiallySignedTx signing = psbt;
    (void)SignOnePsbtInput(SigningProvider(), signing, 1, nullptr, 1, nullptr, false);
    // The signing provider is empty, so no signature can come of it, and the result of the call is
    // dropped on purpose. What counts is the witness stack put together from the stored fields,
    // which has to equal the one made straight from the deposit. Signing works on a copy and
    // leaves the decoded answer as it was.
    EXPECT_EQ(signing.inputs[1].m_peg_in_witness.stack, pegtest::WitnessFor(m_deposit).stack);
}

TEST_F(UpdatePsbtPeginTest, AbsentAndNullItemsKeepWhatWasThere)
{
    const std::string start = Container(1);
    // Only psbt and input: the same content, encoded again.
    const RpcOutcome same = Call("updatepsbtpegin", Args(start, 0));
    ASSERT_TRUE(same.ok()) << same.error.write();
    // Compared as text, so even a harmless change in how the container is encoded would fail here.
    EXPECT_EQ(same.result.get_str(), start);

    // A first call sets all five items; the second one names only the genesis hash.
    const std::string filled = Call("updatepsbtpegin", Full(start, 0)).result.get_str();
    // The single 1 is the last digit shown. Hashes are shown in reverse byte order, so it belongs
    // in byte 0; read without reversing, it would land in byte 31.
    const uint256 other = uint256S(std::string(63, '0') + "1");
    const RpcOutcome later =
        Call("updatepsbtpegin", Args(filled, 0, {UniValue(), UniValue(), UniValue(), UniValue(), other.GetHex()}));
    const PartiallySignedTx psbt = Decode(later);
    ASSERT_EQ(psbt.inputs.size(), 1u);
    // The earlier value, script, transaction and proof survive the nulls, while the given hash
    // replaces the one stored before.
    EXPECT_EQ(psbt.inputs[0].m_peg_in_value, m_deposit.value);
    EXPECT_EQ(psbt.inputs[0].m_peg_in_claim_script, pegtest::ClaimScript());
    EXPECT_FALSE(std::holds_alternative<std::monostate>(psbt.inputs[0].m_peg_in_tx));
    EXPECT_FALSE(std::holds_alternative<std::monostate>(psbt.inputs[0].m_peg_in_txout_proof));
    // Read as hashes are shown: the last two digits give the first byte.
    EXPECT_EQ(psbt.inputs[0].m_peg_in_genesis_hash.begin()[0], 1);
    EXPECT_EQ(psbt.inputs[0].m_peg_in_genesis_hash, other);
}

TEST_F(UpdatePsbtPeginTest, HexIsReadUpToItsFirstStrayCharacter)
{
    const std::string psbt = Container(1);
    std::string spaced;
    // Puts a space before each pair of digits, never inside a pair.
    for (size_t i = 0; i < TxHex().size(); i += 2) spaced += " " + TxHex().substr(i, 2);
    // Whitespace between pairs is skipped; a stray character ends the text,
    // and what follows the transaction is not read.
    for (const std::string& text : {spaced, TxHex() + "zz" + "00", TxHex() + "0"}) {
        const PartiallySignedTx out = Decode(Call("updatepsbtpegin", Args(psbt, 0, {UniValue(), text})));
        ASSERT_EQ(out.inputs.size(), 1u);
        const auto* tx = std::get_if<Sidechain::Rudezu::SharedTransaction>(&out.inputs[0].m_peg_in_tx);
        ASSERT_TRUE(tx && *tx) << text;
        EXPECT_EQ((*tx)->GetHash(), m_deposit.tx->GetHash());
    }
    // A stray character in the middle of a proof cuts it short.
    const std::string cut = ProofHex().substr(0, 100) + "x" + ProofHex().substr(100);
    const RpcOutcome short_proof = Call("updatepsbtpegin", Args(psbt, 0, {UniValue(), UniValue(), cut}));
    EXPECT_EQ(short_proof.code(), -3);
    EXPECT_EQ(short_proof.message(), "The txout proof is malformed");
}

TEST_F(UpdatePsbtPeginTest, ErrorTable)
{
    const std::string psbt = Container(2);
    // Built by hand because Args takes the container as a string and so cannot pass a number
    // there.
    UniValue numeric_psbt(UniValue::VARR);
    numeric_psbt.push_back(5);
    numeric_psbt.push_back(0);
    // A row spoils one argument and leaves the others valid, null or absent, so the message shows
    // which check refused it. For the index, 1 << 40 and 1.5 fail the conversion to an integer
    // with -1, while -1 and 2 convert and then fail the range check with -8, as the container's
    // two inputs are 0 and 1. The claim script is held to strict hex and may not be empty, unlike
    // the transaction and proof, which are read up to a stray character.
    const std::vector<RpcErrorRow> rows = {
        {"psbt not a string", numeric_psbt, -3, "Expected type string, got number"},
        {"input not a number", Args(psbt, "0"), -3, "Expected type number, got string"},
        {"tx not a string", Args(psbt, 0, {UniValue(), 7}), -3, "Expected type string, got number"},
        {"genesis not a string", Args(psbt, 0, {UniValue(), UniValue(), UniValue(), UniValue(), UniValue(UniValue::VARR)}), -3,
         "Expected type string, got array"},
        {"not base64", Args("@@@", 0), -22, "TX decode failed invalid base64"},
        {"not a container", Args(EncodeBase64(std::string("not a container")), 0), -22, "TX decode failed Invalid PSBT magic bytes"},
        {"input not an integer", Args(psbt, 1.5), -1, "JSON integer out of range"},
        {"input beyond 32 bits", Args(psbt, int64_t{1} << 40), -1, "JSON integer out of range"},
        {"input negative", Args(psbt, -1), -8, "Input index out of range"},
        {"input past the last", Args(psbt, 2), -8, "Input index out of range"},
        {"value not an amount", Args(psbt, 0, {"1.2.3"}), -3, "Invalid amount"},
        {"value of the wrong type", Args(psbt, 0, {UniValue(true)}), -3, "Amount is not a number or string"},
        {"value negative", Args(psbt, 0, {-1}), -3, "Amount out of range"},
        {"tx malformed", Args(psbt, 0, {UniValue(), "00"}), -3, "The rudezu_tx is malformed"},
        {"tx empty", Args(psbt, 0, {UniValue(), ""}), -3, "The rudezu_tx is malformed"},
        {"proof malformed", Args(psbt, 0, {UniValue(), UniValue(), "0011"}), -3, "The txout proof is malformed"},
        {"bytes after the proof", Args(psbt, 0, {UniValue(), UniValue(), ProofHex() + "00"}), -8, "Invalid txout proof"},
        {"claim script not hex", Args(psbt, 0, {UniValue(), UniValue(), UniValue(), "zz"}), -8,
         "claim_script must be hexadecimal string (not 'zz')"},
        {"claim script empty", Args(psbt, 0, {UniValue(), UniValue(), UniValue(), ""}), -8,
         "claim_script must be hexadecimal string (not '')"},
        {"genesis short", Args(psbt, 0, {UniValue(), UniValue(), UniValue(), UniValue(), "ab"}), -8,
         "genesis_hash must be of length 64 (not 2, for 'ab')"},
        {"genesis not hex", Args(psbt, 0, {UniValue(), UniValue(), UniValue(), UniValue(), std::string(64, 'g')}), -8,
         "genesis_hash must be hexadecimal string (not '" + std::string(64, 'g') + "')"},
    };
    // The table runner gets the call as a callback, so it needs to know nothing of this command.
    ExpectRefusals(rows, [&](const UniValue& params) { return Call("updatepsbtpegin", params); });

    // One or eight arguments: the help text.
    UniValue one(UniValue::VARR);
    one.push_back(psbt);
    // rfind with position 0 can match only at the very start, so a result of 0 means that the
    // message begins with the usage line.
    EXPECT_EQ(Call("updatepsbtpegin", one).message().rfind("updatepsbtpegin \"psbt\" input", 0), 0u);
    UniValue eight = Full(psbt, 0);
    // A null at the end still counts as an argument, which makes eight and is one too many.
    eight.push_back(UniValue());
    EXPECT_EQ(Call("updatepsbtpegin", eight).message().rfind("updatepsbtpegin \"psbt\" input", 0), 0u);

    // Outside quillon mode, before any argument is looked at.
    const bool mode = g_con_quillonmode;
    g_con_quillonmode = false;
    // Both arguments are bad, one not base64 and the other of the wrong type. Getting the message
    // about the mode shows that this check comes ahead of theirs.
    const RpcOutcome off = Call("updatepsbtpegin", Args("@@@", "x"));
    g_con_quillonmode = mode;
    EXPECT_EQ(off.code(), -1);
    EXPECT_EQ(off.message(), "PSBT operations are disabled when not in quillonmode.\n");
}

TEST_F(UpdatePsbtPeginTest, HelpText)
{
    JSONRPCRequest request;
    const std::string expected =
        "updatepsbtpegin \"psbt\" input ( value \"rudezu_tx\" \"txout_proof\" \"claim_script\" \"genesis_hash\" )\n"
        "\n"
        "Fill in Peg-in input data for a particular input in a PSBT. Data is filled if provided.\n"
        "\n"
        "Arguments:\n"
        "1. psbt            (string, required) The quillon PSBT to update\n"
        "2. input           (numeric, required) The index of the input to update\n"
        "3. value           (numeric or string) The value of the peg-in\n"
        "4. rudezu_tx       (string) The raw rudezu transaction (in hex) depositing rudezu to the mainchain_address generated by "
        "getpeginaddress\n"
        "5. txout_proof     (string) A rawtxoutproof (in hex) generated by the mainchain daemon'sgettxoutproof containing a proof "
        "of only rudezu_tx\n"
        "6. claim_script    (string) The witness program generated by getpeginaddress.\n"
        "7. genesis_hash    (string) The hash of the genesis block of the chain the rudezu_tx is in\n"
        "\n"
        "Result:\n"
        "\"str\"    (string) The resulting raw transaction (base64-encoded string)\n"
        "\n"
        "Examples:\n"
        "> korvane-cli updatepsbtpegin psbt 0\n";
    // The text is compared character for character, column padding and line ends included, so an
    // edit to the command's help has to be repeated here.
    EXPECT_EQ(m_table.help("updatepsbtpegin", request), expected);
}

TEST_F(UpdatePsbtPeginTest, RandomAndTruncatedArguments)
{
    // Input 1 is filled first, so the altered containers below start from one that carries peg-in
    // fields and those get disturbed too.
    const std::string psbt = Call("updatepsbtpegin", Full(Container(2), 1)).result.get_str();
    // Altered bytes may still form a valid argument, so either outcome is accepted. What has to
    // hold is that the call returns, and that a refusal carries a message that is a string.
    auto accepted_or_refused = [&](const UniValue& params) {
        const RpcOutcome out = Call("updatepsbtpegin", params);
        if (!out.ok()) {
            EXPECT_TRUE(out.error["message"].isStr());
        }
    };
    const std::vector<unsigned char> container = ParseBase64Bytes(psbt.c_str());
    // The bytes are altered before the base64 encoding, not after it, so they get past that layer
    // and reach the container's own parser.
    robustness::ExerciseWith(container, [&](const std::vector<unsigned char>& bytes) {
        accepted_or_refused(Args(EncodeBase64(bytes), 1, {UniValue(), TxHex()}));
    }, 200);
    // Here the container is good and the transaction is what varies; the next run does the same
    // for the proof. Both write to input 0, which holds no peg-in data yet.
    robustness::ExerciseWith(ParseHexBytes(TxHex()), [&](const std::vector<unsigned char>& bytes) {
        accepted_or_refused(Args(psbt, 0, {UniValue(), ToHexString(bytes)}));
    }, 200);
    robustness::ExerciseWith(ParseHexBytes(ProofHex()), [&](const std::vector<unsigned char>& bytes) {
        accepted_or_refused(Args(psbt, 0, {UniValue(), UniValue(), ToHexString(bytes)}));
    }, 200);
}

namespace {

/** A parent that signs its blocks: its transactions and proofs are in this
 *  chain's own formats. */
class UpdatePsbtPeginSignedParentTest : public UpdatePsbtPeginTest
{
protected:
    // The base SetUp goes first and builds its deposit in the proof-of-work parent's format.
    // Selecting the chain with a signing parent afterwards leaves that deposit as it is, which the
    // end of the test relies on for a proof of the wrong kind.
    void SetUp() override
    {
        UpdatePsbtPeginTest::SetUp();
        pegtest::SelectChainWith("pegtest", pegtest::ParentChainOptions({"-con_parent_chain_signblockscript=51"}));
    }
};

} // namespace

TEST_F(UpdatePsbtPeginSignedParentTest, ReadsThisChainsTransactionAndMerkleBlock)
{
    CBlock block;
    for (int i = 0; i < 3; ++i) {
        CMutableTransaction mtx;
        // Each transaction spends a different made-up id, filled with the byte 1, 2 or 3, and pays
        // 7000, 7001 or 7002, so the three hashes differ.
        mtx.vin.emplace_back(COutPoint(uint256(std::vector<unsigned char>(32, uint8_t(i + 1))), 0));
        mtx.vout.emplace_back(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(7000 + i), CScript() << OP_TRUE);
        block.vtx.push_back(MakeTransactionRef(std::move(mtx)));
    }
    // The root has to be in the header before the proof is made, because the proof takes a copy of
    // that header. Set later, the copy would hash to something other than the block's hash
    // compared below.
    block.hashMerkleRoot = BlockMerkleRoot(block);
    // Proves the middle transaction only, the same one that is sent as the peg-in transaction.
    const MerkleBlock proof(block, std::set<uint256>{block.vtx[1]->GetHash()});
    const std::string tx_hex = SerializedHex(*block.vtx[1]);
    // Written without witness data, the form in which the command is given this chain's proofs.
    const std::string proof_hex = SerializedHex(proof, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS);

    const RpcOutcome out = Call("updatepsbtpegin", Args(Container(1), 0, {UniValue(), tx_hex, proof_hex}));
    const PartiallySignedTx psbt = Decode(out);
    ASSERT_EQ(psbt.inputs.size(), 1u);
    // The variant now holds this chain's own transaction type, where the proof-of-work parent gave
    // the type from Sidechain::Rudezu.
    const auto* tx = std::get_if<SharedTransaction>(&psbt.inputs[0].m_peg_in_tx);
    ASSERT_TRUE(tx && *tx);
    EXPECT_EQ((*tx)->GetHash(), block.vtx[1]->GetHash());
    const auto* read = std::get_if<MerkleBlock>(&psbt.inputs[0].m_peg_in_txout_proof);
    ASSERT_TRUE(read);
    // Equal header hashes show that the proof was read as the block it was made from.
    EXPECT_EQ(read->header.GetHash(), block.GetHash());

    UniValue one(UniValue::VARR);
    one.push_back(out.result);
    const RpcOutcome decoded = Call("decodepsbt", one);
    ASSERT_TRUE(decoded.ok()) << decoded.error.write();
    // decodepsbt writes the proof with the default version, so the expected text is serialised
    // afresh and not taken from proof_hex, which leaves the witness out.
    EXPECT_EQ(decoded.result["inputs"][0]["pegin_txout_proof"].get_str(), SerializedHex(proof));

    // A proof-of-work parent's proof is not this chain's merkle block.
    const RpcOutcome wrong_kind = Call("updatepsbtpegin", Args(Container(1), 0, {UniValue(), UniValue(), ProofHex()}));
    // Only the refusal is checked, not its code or message, so the test does not depend on where
    // reading the foreign format breaks off.
    EXPECT_FALSE(wrong_kind.ok());
}
