// The transaction editor: its command language as tables of commands and
// the error each must give, the outputs and inputs the commands build, the
// registers and signing, random command text, and the program frame run as
// a real process (exit status, standard output and standard error).
#include <tx_edit.h>

#include <chainparams.h>
#include <common/args.h>
#include <core_io.h>
#include <key.h>
#include <key_io.h>
#include <primitives/chainmode.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/destination_io.h>
#include <script/sign.h>
#include <script/standard.h>
#include <test/primitives/robustness.h>
#include <test/util/temp_dir.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// One repeated hex digit reads the same in either byte order, so the tests can compare these ids
// with GetHex() directly, without reversing anything.
const std::string TXID_A(64, 'a');
const std::string TXID_B(64, 'b');

// Repeats one byte over the 32-byte secret, so a key is named by its fill: KeyFromByte(2) gives
// the same key in each test. The fill must leave a valid secp256k1 scalar, which rules out 0
// (zero) and 0xff (above the group order).
CKey KeyFromByte(unsigned char fill, bool compressed = true)
{
    std::vector<unsigned char> secret(32, fill);
    CKey key;
    key.Set(secret.begin(), secret.end(), compressed);
    return key;
}

/** Regtest selected, the editor's process-wide state at rest, and a signing
 *  context only where a test asks for keys. */
class TxEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The chain comes first because address prefixes, key encoding and the pegged asset are
        // taken from the selected parameters.
        SelectParams("regtest");
        g_args.ClearArgs();
        g_register_table.clear();
        g_con_quillonmode = true;
    }
    void TearDown() override
    {
        // Arguments, registers and the serialization flag are globals that the commands read or
        // write. Resetting them here as well keeps a forced -serialization or a stored register
        // from reaching a test outside this fixture.
        g_args.ClearArgs();
        g_register_table.clear();
        g_con_quillonmode = true;
    }

    /** Applies "word=value" arguments in order, as the frame splits them. */
    static void Apply(CMutableTransaction& tx, const std::vector<std::string>& commands)
    {
        // The commands share one transaction, and an exception stops the loop at the first
        // failure, with the edits of the earlier commands still in tx.
        for (const std::string& arg : commands) {
            // The first '=' is the split point, so later ones belong to the value. "delin=1"
            // becomes the word "delin" with the value "1"; "replaceable" has no '=' and is applied
            // with an empty value.
            const size_t eq = arg.find('=');
            ApplyEditCommand(tx, arg.substr(0, eq), eq == std::string::npos ? "" : arg.substr(eq + 1));
        }
    }

    /** The error text of the first failing command, or "" when all pass. */
    static std::string ErrorOf(const std::vector<std::string>& commands, CMutableTransaction tx = {})
    {
        // tx was taken by value, so the caller's transaction is not touched. Exceptions that do
        // not derive from std::runtime_error pass through and fail the test.
        try {
            Apply(tx, commands);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    }

    static std::string PubKeyHex(unsigned char fill, bool compressed = true)
    {
        // Deriving a public key needs the signing context, which is open just for that step and
        // closed again before any command runs. The result is 66 hex digits for a compressed key
        // and 130 for an uncompressed one.
        ECC_Start();
        const CPubKey pub = KeyFromByte(fill, compressed).GetPubKey();
        ECC_Stop();
        return ToHexString(std::vector<unsigned char>(pub.begin(), pub.end()));
    }
};

// Feeds each row to ErrorOf and compares the whole text, spacing included, so a change of wording
// in the editor shows up here. An empty expected text means the commands must pass.
TEST_F(TxEditTest, CommandErrorsCarryTheirTexts)
{
    const std::string key2 = PubKeyHex(2), key3 = PubKeyHex(3), key4 = PubKeyHex(4);
    const std::string uncompressed = PubKeyHex(5, false);
    std::string sixteen_keys, fifteen_keys;
    // These lists sit on both sides of the 520-byte redeemScript limit. A compressed key takes 34
    // bytes with its push opcode, and three more opcodes complete the script: 16 * 34 + 3 = 547 is
    // too large, 15 * 34 + 3 = 513 fits.
    for (int i = 0; i < 16; ++i) {
        const std::string key = PubKeyHex(static_cast<unsigned char>(10 + i));
        // The leading ':' lets the list follow the key count directly, as in "1:1:16" +
        // sixteen_keys.
        sixteen_keys += ":" + key;
        if (i < 15) fifteen_keys += ":" + key;
    }
    // In a row with several commands the last one is meant to fail; the ones before it prepare the
    // transaction.
    struct Case {
        std::vector<std::string> commands;
        std::string error;
    };
    // Several rows come in pairs around a limit: vout 111111 passes and 111112 does not, locktime
    // 4294967295 (2^32 - 1) passes and 4294967296 does not. The bad public keys fail in different
    // ways: "02" and 64 zeros has the right length but is no point on the curve, while 64 digits
    // of key2 are one byte short.
    const std::vector<Case> cases = {
        {{"nversion=3"}, "Invalid TX version requested: '3'"},
        {{"nversion=2"}, ""},
        {{"nversion= 2"}, "Invalid TX version requested: ' 2'"},
        {{"locktime=-1"}, "Invalid TX locktime requested: '-1'"},
        {{"locktime=4294967296"}, "Invalid TX locktime requested: '4294967296'"},
        {{"locktime=4294967295"}, ""},
        {{"in=" + TXID_A + ":111111"}, ""},
        {{"in=" + TXID_A + ":111112"}, "invalid TX input vout '111112'"},
        {{"in=" + TXID_A.substr(1) + ":0"}, "invalid TX input txid"},
        {{"in=" + TXID_A + "a:0"}, "invalid TX input txid"},
        {{"in=" + TXID_A}, "TX input missing separator"},
        {{"in=" + TXID_A + ":0:x"}, "invalid TX sequence id 'x'"},
        {{"in=" + TXID_A + ":0:4294967296"}, "invalid TX sequence id '4294967296'"},
        {{"in=" + TXID_A + ":0", "in=" + TXID_B + ":1", "replaceable=2"}, "Invalid TX input index '2'"},
        {{"replaceable=-1"}, "Invalid TX input index '-1'"},
        {{"delin=0"}, "Invalid TX input index '0'"},
        {{"delout=0"}, "Invalid TX output index '0'"},
        {{"outaddr=1:a:b:c"}, "TX output missing or too many separators"},
        {{"outaddr=1"}, "TX output missing or too many separators"},
        {{"outaddr=x:abc"}, "invalid TX output value"},
        {{"outaddr=1:notanaddress"}, "invalid TX output address"},
        {{"outpubkey=1:" + uncompressed + ":W"}, "Uncompressed pubkeys are not useable for SegWit outputs"},
        {{"outpubkey=1:02" + std::string(64, '0')}, "invalid TX output pubkey"},
        {{"outpubkey=1:" + key2.substr(0, 64)}, "invalid TX output pubkey"},
        {{"outpubkey=1:" + key2 + ":W:S"}, "TX output missing or too many separators"},
        {{"outmultisig=1:2:3:" + key2 + ":" + key3 + ":" + key4}, ""},
        {{"outmultisig=1:3:2:" + key2 + ":" + key3}, "multisig parameter mismatch. Required 3 of 2signatures."},
        {{"outmultisig=1:2:3:" + key2 + ":" + key3}, "incorrect number of multisig pubkeys"},
        {{"outmultisig=1:2"}, "Not enough multisig parameters"},
        {{"outmultisig=1:x:2:" + key2 + ":" + key3}, "invalid multisig required number 'x'"},
        {{"outmultisig=1:1:2:" + key2 + ":" + key3 + ":W:extra"}, "Too many parameters"},
        {{"outmultisig=1:1:16" + sixteen_keys + ":S"}, "redeemScript exceeds size limit: 547 > 520"},
        {{"outmultisig=1:1:15" + fifteen_keys + ":S"}, ""},
        {{"outmultisig=1:1:2:" + key2 + ":" + uncompressed + ":W"}, "Uncompressed pubkeys are not useable for SegWit outputs"},
        {{"outscript=1"}, "TX output missing separator"},
        {{"outscript=1:NOTANOPCODE"}, "script parse error: unknown opcode"},
        {{"outdata=deadbeef"}, ""},
        {{"outdata=:deadbeef"}, "TX output value not specified"},
        {{"outdata="}, "TX output value not specified"},
        {{"outdata=1:xyz"}, "invalid TX output data"},
        {{"outdata=1:abc"}, "invalid TX output data"},
        {{"outdata=1:ab:cd:ef"}, "too many separators"},
        {{"outdata=1:ab:" + std::string(64, '0')}, "invalid TX output asset type"},
        {{"outdata=1:ab:zz"}, "invalid TX output asset type"},
        {{"foo=1"}, "unknown command"},
        {{"NVERSION=2"}, "unknown command"},
    };
    // ErrorOf starts each row from an empty transaction, so rows do not depend on their order.
    // That is also why "delin=0" and "delout=0" fail: there is nothing at index 0.
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf(c.commands), c.error) << c.commands.back();
    }
}

TEST_F(TxEditTest, InputsSequencesAndDeletion)
{
    CMutableTransaction tx;
    // The sequence " 7 " is accepted with its blanks, unlike the version " 2" in the error table.
    // The four inputs cover no sequence, a low one, one just below the maximum and a middling one.
    Apply(tx, {"in=" + TXID_A + ":0", "in=" + TXID_B + ":7: 7 ", "in=" + TXID_A + ":2:4294967294",
               "in=" + TXID_B + ":3:100"});
    ASSERT_EQ(tx.vin.size(), 4u);
    EXPECT_EQ(tx.vin[0].prevout.hash.GetHex(), TXID_A);
    // An input given without a sequence gets the final value 0xffffffff.
    EXPECT_EQ(tx.vin[0].nSequence, 0xffffffffu);
    EXPECT_EQ(tx.vin[1].prevout.n, 7u);
    EXPECT_EQ(tx.vin[1].nSequence, 7u);

    // Without an index every input above the opt-in value is lowered to it;
    // lower sequences stay.
    Apply(tx, {"replaceable"});
    EXPECT_EQ(tx.vin[0].nSequence, 0xfffffffdu);
    EXPECT_EQ(tx.vin[1].nSequence, 7u);
    // This input was given 4294967294, which is 0xfffffffe and just one above the opt-in value, so
    // it is lowered too.
    EXPECT_EQ(tx.vin[2].nSequence, 0xfffffffdu);
    EXPECT_EQ(tx.vin[3].nSequence, 100u);

    Apply(tx, {"delin=1"});
    ASSERT_EQ(tx.vin.size(), 3u);
    // Deleting index 1 moves the later inputs down by one: the input that spends output 2 was at
    // index 2 and is now at index 1.
    EXPECT_EQ(tx.vin[1].prevout.n, 2u);

    // With an index, the named input alone is lowered and its neighbour keeps the final sequence.
    CMutableTransaction one;
    Apply(one, {"in=" + TXID_A + ":0", "in=" + TXID_B + ":0", "replaceable=1"});
    EXPECT_EQ(one.vin[0].nSequence, 0xffffffffu);
    EXPECT_EQ(one.vin[1].nSequence, 0xfffffffdu);
}

TEST_F(TxEditTest, OutputsAreExplicitAndWrappedAsAsked)
{
    // The asset an output must carry when its command names none.
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    ECC_Start();
    const CPubKey key = KeyFromByte(2).GetPubKey();
    ECC_Stop();
    const std::string key_hex = ToHexString(std::vector<unsigned char>(key.begin(), key.end()));
    const std::string address = EncodeDestination(PKHash(key));

    CMutableTransaction tx;
    // The output order matters to the checks below: 0 is pay-to-address, 1 to 3 are one key bare,
    // as witness and as witness inside P2SH, 4 is a witness-wrapped script, 5 is data, and 6 names
    // its own asset.
    Apply(tx, {"outaddr=1.5:" + address, "outpubkey=0.1:" + key_hex, "outpubkey=0.1:" + key_hex + ":W",
               "outpubkey=0.1:" + key_hex + ":WS", "outscript=2:1:W", "outdata=3:00ff",
               "outaddr=1:" + address + ":" + std::string(63, '0') + "1"});
    ASSERT_EQ(tx.vout.size(), 7u);
    // The editor's outputs are unblinded: asset and amount are in the clear, and no nonce is set.
    for (const CTxOut& out : tx.vout) {
        EXPECT_TRUE(out.nAsset.IsExplicit());
        EXPECT_TRUE(out.nValue.IsExplicit());
        EXPECT_TRUE(out.nNonce.IsNull());
    }
    // Amounts are given in whole coins and stored in units of 10^-8, so 1.5 becomes 150000000.
    EXPECT_EQ(tx.vout[0].nValue.GetAmount(), 150000000);
    EXPECT_EQ(tx.vout[0].nAsset.GetAsset(), pegged);
    EXPECT_EQ(tx.vout[0].scriptPubKey, GetScriptForDestination(PKHash(key)));
    EXPECT_EQ(tx.vout[1].scriptPubKey, GetScriptForRawPubKey(key));
    const CScript witness_key = GetScriptForDestination(WitnessV0KeyHash(PKHash(key)));
    EXPECT_EQ(tx.vout[2].scriptPubKey, witness_key);
    // "WS" wraps twice: the key becomes a witness key hash script, and the hash of that script
    // becomes the P2SH output.
    EXPECT_EQ(tx.vout[3].scriptPubKey, GetScriptForDestination(ScriptHash(witness_key)));
    // The script text "1" parses to OP_TRUE, and the W flag pays to the hash of that one-opcode
    // script.
    CScript op_true;
    op_true << OP_TRUE;
    EXPECT_EQ(tx.vout[4].scriptPubKey, GetScriptForDestination(WitnessV0ScriptHash(op_true)));
    // 6a is OP_RETURN, 02 pushes two bytes, and 00ff is the data as given.
    EXPECT_EQ(ToHexString(std::vector<unsigned char>(tx.vout[5].scriptPubKey.begin(), tx.vout[5].scriptPubKey.end())), "6a0200ff");
    EXPECT_EQ(tx.vout[5].nValue.GetAmount(), 300000000);
    EXPECT_EQ(tx.vout[6].nAsset.GetAsset().GetHex(), std::string(63, '0') + "1");

    Apply(tx, {"delout=0"});
    EXPECT_EQ(tx.vout.size(), 6u);
    // With the address output gone, the bare-key output has moved up to index 0.
    EXPECT_EQ(tx.vout[0].scriptPubKey, GetScriptForRawPubKey(key));
}

// Changes the argument between commands and reads the global flag after each, to show that the
// choice is applied per command and not once at start.
TEST_F(TxEditTest, SerializationChoiceIsReadBeforeEveryCommand)
{
    ECC_Start();
    const std::string address = EncodeDestination(PKHash(KeyFromByte(2).GetPubKey()));
    ECC_Stop();
    g_args.ForceSetArg("-serialization", "RUDEZU");
    CMutableTransaction tx;
    EXPECT_EQ(ErrorOf({"outaddr=1:" + address + ":" + std::string(63, '0') + "1"}),
              "TX output asset type invalid for RUDEZU serialization");
    // The flag has switched although the command failed, so the argument is read before the
    // command does its own work.
    EXPECT_FALSE(g_con_quillonmode);
    // The same mode takes an address output without an asset, and it lets a data output name one.
    Apply(tx, {"outaddr=1:" + address, "outdata=1:ab:" + std::string(63, '0') + "1"});
    EXPECT_EQ(tx.vout.size(), 2u);

    g_args.ForceSetArg("-serialization", "QUILLON");
    // Back in the other mode the asset field is parsed again, so the complaint is now about the id
    // itself and not about the serialization.
    EXPECT_EQ(ErrorOf({"outaddr=1:" + address + ":" + std::string(64, '0')}), "invalid TX output asset type");
    EXPECT_TRUE(g_con_quillonmode);

    // A value in the wrong case ends the run without a message of its own.
    g_args.ForceSetArg("-serialization", "quillon");
    // "nversion=1" alone would be valid; the exception comes from reading the argument first. It
    // has its own type, so the caller can tell an aborted run from a failed command.
    EXPECT_THROW(ApplyEditCommand(tx, "nversion", "1"), EditRunAborted);
}

TEST_F(TxEditTest, RegistersStoreReplaceAndRefuse)
{
    // The name ends at the first ':', so the colon inside the JSON object stays in the value.
    // Storing under the same name again replaces the value and does not merge it.
    SetRegisterCommand("a:{\"x\":1}");
    SetRegisterCommand("a:[1]");
    ASSERT_EQ(g_register_table.count("a"), 1u);
    EXPECT_EQ(g_register_table["a"].write(), "[1]");

    struct Case {
        std::string command;
        std::string error;
    };
    // The row "a:x:1" shows the same split: the key is "a", and "x:1" is what fails to parse as
    // JSON.
    const std::vector<Case> cases = {
        {"set=:1", "Register input requires NAME:VALUE"},
        {"set=a:", "Register input requires NAME:VALUE"},
        {"set=a", "Register input requires NAME:VALUE"},
        {"set=a:x:1", "Cannot parse JSON for key a"},
        {"load=a", "Register load requires NAME:FILENAME"},
        {"load=a:/nonexistent/registers.json", "Cannot open file /nonexistent/registers.json"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf({c.command}), c.error) << c.command;

    const testutil::TempDir dir("txedit_register");
    // The inner block closes the stream before the file is loaded, so the whole text is on disk by
    // then. The 10000-character string checks that a long file is read to its end.
    const std::filesystem::path file = dir / "register.json";
    {
        std::ofstream out(file);
        out << "{\"big\": \"" << std::string(10000, 'z') << "\"}";
    }
    LoadRegisterCommand("b:" + file.string());
    // Removing the file before the lookup shows that the register holds the parsed value and does
    // not go back to the file.
    std::filesystem::remove(file);
    EXPECT_EQ(g_register_table["b"]["big"].get_str().size(), 10000u);
}

/** A P2WPKH and a P2PKH coin of one key, spent by a two-input transaction. */
class TxEditSignTest : public TxEditTest
{
protected:
    // The base set-up must run first: it selects regtest and clears the registers before any key
    // or command is used.
    void SetUp() override
    {
        TxEditTest::SetUp();
        ECC_Start();
        m_key = KeyFromByte(7);
        m_pub = m_key.GetPubKey();
        ECC_Stop();
        m_witness_script = GetScriptForDestination(WitnessV0KeyHash(PKHash(m_pub)));
        m_legacy_script = GetScriptForDestination(PKHash(m_pub));
        // Input 0 spends the witness coin and input 1 the legacy one, in the order PrevTxs lists
        // them. There is one output for two inputs, which the SINGLE test relies on.
        Apply(m_tx, {"in=" + TXID_A + ":0", "in=" + TXID_B + ":1", "outdata=1:00"});
    }

    // Describes both coins as the prevtxs register expects them. Just the witness coin can carry
    // an amount, because its signature commits to one; leaving it out provokes the missing-amount
    // error.
    std::string PrevTxs(bool with_amount) const
    {
        const std::string amount = with_amount ? ",\"amount\":\"2.5\"" : "";
        return "[{\"txid\":\"" + TXID_A + "\",\"vout\":0,\"scriptPubKey\":\"" + Hex(m_witness_script) + "\"" + amount +
               "},{\"txid\":\"" + TXID_B + "\",\"vout\":1,\"scriptPubKey\":\"" + Hex(m_legacy_script) + "\"}]";
    }
    static std::string Hex(const CScript& s) { return ToHexString(std::vector<unsigned char>(s.begin(), s.end())); }

    /** Whether input i carries a complete signature for the coin. */
    bool Verifies(const CMutableTransaction& tx, uint32_t i, const CScript& script, CAmount amount) const
    {
        // Rebuilds the spent output from the script and amount the caller claims, then checks the
        // input against it. The verify handle has to live until the check is done.
        CTxOut out;
        out.scriptPubKey = script;
        out.nValue.SetToAmount(amount);
        ECCVerifyHandle verify;
        return SignatureDataFromTransaction(tx, i, out).complete;
    }

    CKey m_key;
    CPubKey m_pub;
    CScript m_witness_script, m_legacy_script;
    CMutableTransaction m_tx;
};

TEST_F(TxEditSignTest, SignsWhatTheRegistersDescribe)
{
    // The registers must be filled before "sign", which reads them when it runs.
    Apply(m_tx, {"set=privatekeys:[\"" + EncodeSecret(m_key) + "\"]", "set=prevtxs:" + PrevTxs(true), "sign=ALL"});
    EXPECT_TRUE(Verifies(m_tx, 0, m_witness_script, 250000000));
    EXPECT_FALSE(m_tx.vin[1].scriptSig.empty());
    // A legacy signature does not cover the amount of the coin, so input 1 verifies with any
    // value, here MAX_MONEY.
    EXPECT_TRUE(Verifies(m_tx, 1, m_legacy_script, MAX_MONEY));
    // A wrong amount does not verify: the witness signature commits to it.
    EXPECT_FALSE(Verifies(m_tx, 0, m_witness_script, 250000001));
}

TEST_F(TxEditSignTest, SigningFailuresLeaveTheTransaction)
{
    const CMutableTransaction before = m_tx;
    const std::string keys = "set=privatekeys:[\"" + EncodeSecret(m_key) + "\"]";
    // The opening of a prevtxs entry for input 0; each row adds the remaining fields and closes
    // the object and the list itself.
    const std::string prevtx_head = "set=prevtxs:[{\"txid\":\"" + TXID_A + "\",";
    struct Case {
        std::vector<std::string> commands;
        std::string error;
    };
    // The rows also fix the order of checks. With keys set but no prevtxs, "sign=ALL" reports the
    // missing register while "sign=all" reports the unknown flag, so the flag is parsed before
    // prevtxs is looked up. In the mismatch row, scripts 51 and 52 are shown decoded, as 1 and 2.
    const std::vector<Case> cases = {
        {{"sign=ALL"}, "privatekeys register variable must be set."},
        {{keys, "sign=ALL"}, "prevtxs register variable must be set."},
        {{keys, "sign=all"}, "unknown sighash flag/sign option"},
        {{"set=privatekeys:[1]", "set=prevtxs:[]", "sign="}, "privatekey not a std::string"},
        {{"set=privatekeys:[\"notakey\"]", "set=prevtxs:[]", "sign="}, "privatekey not valid"},
        {{keys, "set=prevtxs:[1]", "sign="}, "expected prevtxs internal object"},
        {{keys, prevtx_head + "\"vout\":\"0\",\"scriptPubKey\":\"51\"}]", "sign="}, "prevtxs internal object typecheck fail"},
        {{keys, prevtx_head + "\"vout\":-1,\"scriptPubKey\":\"51\"}]", "sign="}, "vout cannot be negative"},
        {{keys, prevtx_head + "\"vout\":4294967296,\"scriptPubKey\":\"51\"}]", "sign="}, "JSON integer out of range"},
        {{keys, "set=prevtxs:[{\"txid\":\"zz\",\"vout\":0,\"scriptPubKey\":\"51\"}]", "sign="},
         "txid must be hexadecimal string (not 'zz')"},
        {{keys, prevtx_head + "\"vout\":0,\"scriptPubKey\":\"5\"}]", "sign="}, "scriptPubKey must be hexadecimal string (not '5')"},
        {{keys, prevtx_head + "\"vout\":0,\"scriptPubKey\":\"51\",\"amount\":true}]", "sign="}, "Amount is not a number or string"},
        {{keys, prevtx_head + "\"vout\":0,\"scriptPubKey\":\"51\",\"amount\":\"x\"}]", "sign="}, "Invalid amount"},
        {{keys, prevtx_head + "\"vout\":0,\"scriptPubKey\":\"51\",\"amount\":-1}]", "sign="}, "Amount out of range"},
        {{keys, prevtx_head + "\"vout\":0,\"scriptPubKey\":\"51\"}," + "{\"txid\":\"" + TXID_A + "\",\"vout\":0,\"scriptPubKey\":\"52\"}]", "sign="},
         "Previous output scriptPubKey mismatch:\n1\nvs:\n2"},
        {{keys, "set=prevtxs:" + PrevTxs(false), "sign="},
         "Missing amount for CTxOut with scriptPubKey=" + Hex(m_witness_script)},
    };
    for (const Case& c : cases) {
        // Registers outlive a command list, so without this a row could find the keys or coins of
        // the row before it.
        g_register_table.clear();
        CMutableTransaction tx = m_tx;
        try {
            Apply(tx, c.commands);
            // Reached just when no command threw, which is itself a failure because each row
            // expects an error.
            ADD_FAILURE() << "no error for " << c.commands.back() << ", expected " << c.error;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
        // The transaction hash covers scriptSig but not the witness, so the witness of input 0 is
        // checked separately on the next line. No witness entry at all and an empty one both count
        // as unsigned.
        EXPECT_EQ(CTransaction(tx).GetHash(), CTransaction(before).GetHash()) << c.error;
        EXPECT_TRUE(tx.witness.vtxinwit.empty() || tx.witness.vtxinwit[0].scriptWitness.IsNull()) << c.error;
    }
}

TEST_F(TxEditSignTest, SingleSkipsInputsWithoutOutputAndUnknownSpendsStay)
{
    // One output, two inputs: SINGLE signs input 0 only; no key for the
    // other coin leaves nothing wrong either.
    Apply(m_tx, {"set=privatekeys:[\"" + EncodeSecret(m_key) + "\"]", "set=prevtxs:" + PrevTxs(true), "sign=SINGLE"});
    EXPECT_TRUE(Verifies(m_tx, 0, m_witness_script, 250000000));
    // The register holds the key for this coin too, so the empty scriptSig comes from SINGLE
    // finding no output at index 1.
    EXPECT_TRUE(m_tx.vin[1].scriptSig.empty());

    // Same script twice replaces the coin; an input whose coin is not listed
    // is left exactly as it was; an empty key list signs nothing.
    CMutableTransaction tx;
    // The input spends output 5 while the register lists output 0 of the same transaction, so no
    // listed coin belongs to it. The second listing adds an amount to the same script and
    // therefore raises no mismatch error.
    Apply(tx, {"in=" + TXID_A + ":5", "set=privatekeys:[]",
               "set=prevtxs:[{\"txid\":\"" + TXID_A + "\",\"vout\":0,\"scriptPubKey\":\"51\"},{\"txid\":\"" + TXID_A +
                   "\",\"vout\":0,\"scriptPubKey\":\"51\",\"amount\":1}]",
               "sign=ALL|ANYONECANPAY"});
    EXPECT_TRUE(tx.vin[0].scriptSig.empty());
    EXPECT_TRUE(tx.witness.vtxinwit.empty() || tx.witness.vtxinwit[0].scriptWitness.IsNull());
}

TEST_F(TxEditTest, RandomCommandTextFailsCleanly)
{
    const std::vector<std::string> words = {"nversion", "locktime", "replaceable", "delin", "in", "delout", "outaddr",
                                            "outpubkey", "outmultisig", "outscript", "outdata", "sign", "set", "bogus"};
    // Mostly hex digits, separators and JSON punctuation, so some values get past the first
    // parsing step.
    const std::string alphabet = "0123456789abcdefABCDEF:|.-+ WSx\"[]{},\n";
    // A constant seed repeats the same commands on each run, so a failure can be reproduced.
    robustness::Rng rng(0x7478656469ULL);
    // Empty lists let a random "sign" get past the missing-register errors. A random "set" cannot
    // replace them, since the alphabet lacks letters that both names need.
    SetRegisterCommand("privatekeys:[]");
    SetRegisterCommand("prevtxs:[]");
    CMutableTransaction tx;
    // One input and one output give the deleting and index commands something to hit.
    Apply(tx, {"in=" + TXID_A + ":0", "outdata=1:00"});
    for (int i = 0; i < 4000; ++i) {
        const std::string& word = words[rng.Below(words.size())];
        std::string value;
        const size_t len = rng.Below(80);
        for (size_t j = 0; j < len; ++j) value += alphabet[rng.Below(alphabet.size())];
        // Each round edits a fresh copy, so edits do not pile up and a failure depends on one
        // command alone.
        CMutableTransaction copy = tx;
        try {
            ApplyEditCommand(copy, word, value);
        } catch (const std::runtime_error&) {
        }
        // Whatever passed, the transaction still serializes.
        EXPECT_NO_THROW((void)TransactionToHex(CTransaction(copy)));
    }
}

// ---- The program itself -----------------------------------------------------------

struct ProgramRun {
    // Stays -1 when the fork or the wait fails or a signal ends the program, so it cannot be
    // confused with a real exit status.
    int status{-1};
    std::string out;
    std::string err;
};

// Binary mode keeps line endings as written, which the exact comparisons need. A file that cannot
// be opened reads as an empty string.
std::string ReadFileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

/** Runs korvane-tx with args, standard input from stdin_text. */
ProgramRun RunEditor(const std::vector<std::string>& args, const std::string& stdin_text = "")
{
    const testutil::TempDir dir("txedit_run");
    // Plain files stand in for pipes, so a program that writes a lot cannot block while the parent
    // is waiting for it to exit.
    const std::filesystem::path in_path = dir / "in", out_path = dir / "out", err_path = dir / "err";
    {
        // The block closes the stream, so the input is fully written before the child opens it.
        std::ofstream in(in_path, std::ios::binary);
        in << stdin_text;
    }
    const std::string program = std::string(KORVANE_BUILD_DIR) + "/bin/korvane-tx";
    ProgramRun run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!std::freopen(in_path.c_str(), "rb", stdin) || !std::freopen(out_path.c_str(), "wb", stdout) ||
            !std::freopen(err_path.c_str(), "wb", stderr)) {
            // _Exit skips the exit handlers and stdio buffers the child inherited from the test
            // binary. Status 120 means the redirection failed, and 121 below means the program
            // could not be started.
            std::_Exit(120);
        }
        // execv takes a null-terminated array of mutable pointers. They point into program and
        // args, which stay alive until the call replaces the process.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        std::_Exit(121);
    }
    int status = 0;
    // The output files are read after this wait, when the program has finished writing them.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.out = ReadFileText(out_path);
    run.err = ReadFileText(err_path);
    return run;
}

TEST(TxEditProgram, FrameStatusesAndStreams)
{
    // Regtest reads and writes the parent chain's form until a command
    // applies -serialization.
    const std::string empty_tx = "02000000000000000000";
    // The expected txid must be computed in the parent chain's form, so the global flag is
    // switched for this one hash and put back at once.
    g_con_quillonmode = false;
    const std::string empty_txid = CTransaction(CMutableTransaction()).GetHash().GetHex();
    g_con_quillonmode = true;
    struct Case {
        std::vector<std::string> args;
        std::string stdin_text;
        int status;
        std::string out; // exact, or a prefix when it ends with '*'
        std::string err;
    };
    // The empty transaction is 10 bytes: 02000000 for the version, one zero byte each for the
    // input and output counts, and four for the locktime. The custom chain's form is one byte
    // longer. The two "quillon" rows show that a bad -serialization goes unnoticed until a command
    // is applied.
    const std::vector<Case> cases = {
        {{}, "", 1, "Korvane Raze korvane-tx utility version *", "Error: too few parameters\n"},
        {{"-?"}, "", 0, "Korvane Raze korvane-tx utility version *", ""},
        {{"-version"}, "", 0, "Korvane Raze korvane-tx utility version *", ""},
        {{"-json"}, "", 1, "", "error: too few parameters\n"},
        {{"-nosuchoption"}, "", 1, "", "Error parsing command line arguments: Invalid parameter -nosuchoption\n"},
        {{"-regtest", "-testnet", "-create"}, "", 1, "", "Error: Invalid combination of -regtest, -signet, -testnet and -chain. Can use at most one.\n"},
        {{"-regtest", "-create"}, "", 0, empty_tx + "\n", ""},
        {{"-regtest", "/create"}, "", 0, empty_tx + "\n", ""},
        {{"-regtest", "-create", empty_tx}, "", 1, "", "error: unknown command\n"},
        {{"-regtest", "-"}, " \t\n" + empty_tx + "\r\n ", 0, empty_tx + "\n", ""},
        {{"-regtest", "-"}, " \n\t ", 1, "", "error: invalid transaction encoding\n"},
        {{"-regtest", "zz"}, "", 1, "", "error: invalid transaction encoding\n"},
        {{"-regtest", "-create", "locktime=7", "nversion=9", "locktime=8"}, "", 1, "", "error: Invalid TX version requested: '9'\n"},
        {{"-regtest", "-create", "-serialization=quillon", "nversion=1"}, "", 1, "", "*Invalid serialization argument*"},
        {{"-regtest", "-create", "-serialization=quillon"}, "", 0, empty_tx + "\n", ""},
        {{"-regtest", "-create", "-json", "-txid"}, "", 0, "{\n    \"txid\": *", ""},
        {{"-regtest", "-create", "-txid"}, "", 0, empty_txid + "\n", ""},
        // A custom chain keeps the sidechain form from the start.
        {{"-chain=txeditcustom", "-create"}, "", 0, "0200000000000000000000\n", ""},
    };
    // Compares by pattern: "*text*" means contains, "text*" means starts with, and anything else
    // must be equal, so an empty pattern demands empty output. The two-star form is tested first,
    // or its leading star would be taken literally; the size check keeps a lone "*" away from
    // size() - 2.
    auto matches = [](const std::string& got, const std::string& want) {
        if (want.size() > 1 && want.front() == '*' && want.back() == '*') {
            return got.find(want.substr(1, want.size() - 2)) != std::string::npos;
        }
        // Searching backwards from position 0 can match at the very start only, which makes this a
        // prefix test.
        if (!want.empty() && want.back() == '*') return got.rfind(want.substr(0, want.size() - 1), 0) == 0;
        return got == want;
    };
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& a : c.args) label += a + " ";
        const ProgramRun run = RunEditor(c.args, c.stdin_text);
        // The program's error text is part of the message, so a wrong status can be understood
        // from the test log.
        EXPECT_EQ(run.status, c.status) << label << run.err;
        EXPECT_TRUE(matches(run.out, c.out)) << label << "stdout: " << run.out;
        EXPECT_TRUE(matches(run.err, c.err)) << label << "stderr: " << run.err;
    }
}

TEST(TxEditProgram, EditsAGivenTransactionAndSignsFromALoadedRegister)
{
    const testutil::TempDir dir("txedit_keys");
    const std::filesystem::path file = dir / "keys.json";
    // A custom chain: the sidechain form the first run writes is the form the
    // second run reads.
    const std::string chain = "-chain=txeditcustom";
    // The secret is encoded here with regtest's parameters, and the program must be able to decode
    // it on the custom chain for the signing to work.
    SelectParams("regtest");
    ECC_Start();
    const CKey key = KeyFromByte(9);
    const CPubKey pub = key.GetPubKey();
    const std::string secret = EncodeSecret(key);
    ECC_Stop();
    {
        std::ofstream out(file);
        out << "[\"" << secret << "\"]";
    }
    const CScript script = GetScriptForDestination(WitnessV0KeyHash(PKHash(pub)));
    const std::string script_hex = ToHexString(std::vector<unsigned char>(script.begin(), script.end()));

    const ProgramRun created = RunEditor({chain, "-create", "in=" + TXID_A + ":0", "outdata=1:00"});
    ASSERT_EQ(created.status, 0) << created.err;
    // Drops the newline the program prints after the hex, so the text can be passed on as an
    // argument.
    const std::string hex = created.out.substr(0, created.out.size() - 1);
    const ProgramRun signed_run = RunEditor({chain, hex, "load=privatekeys:" + file.string(),
                                             "set=prevtxs:[{\"txid\":\"" + TXID_A + "\",\"vout\":0,\"scriptPubKey\":\"" +
                                                 script_hex + "\",\"amount\":1}]",
                                             "sign=ALL"});
    // The key file is deleted before the assertion, which could otherwise leave the test with the
    // secret still on disk.
    std::filesystem::remove(file);
    ASSERT_EQ(signed_run.status, 0) << signed_run.err;
    CMutableTransaction tx;
    // Decoding happens in this process and follows its own global flag, which must match the
    // sidechain form the program wrote.
    g_con_quillonmode = true;
    ASSERT_TRUE(DecodeHexTransaction(tx, signed_run.out.substr(0, signed_run.out.size() - 1)));
    ASSERT_EQ(tx.vin.size(), 1u);
    CTxOut spent;
    spent.scriptPubKey = script;
    // The register gave the amount as 1 coin, which is 100000000 units; the witness signature
    // verifies against exactly this value.
    spent.nValue.SetToAmount(100000000);
    ECCVerifyHandle verify;
    EXPECT_TRUE(SignatureDataFromTransaction(tx, 0, spent).complete);
    // The secret never reaches the output streams.
    EXPECT_EQ(signed_run.out.find(secret), std::string::npos);
    EXPECT_EQ(signed_run.err.find(secret), std::string::npos);
}

} // namespace
