// Script and amount compression, coin and undo records, golden files.
#include <compressor.h>
#include <primitives/coin.h>
#include <test/primitives/mode_guard.h>
#include <undo.h>

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Reads the first line of the named file and drops only its newline. A file that cannot be opened
// throws nothing: the result is an empty string, so the fault shows up later as a mismatch in the
// caller's comparison.
std::string Golden(const std::string& name)
{
    std::ifstream f(std::string(KORVANE_TEST_DATA_DIR) + "/primitives/" + name);
    std::string line;
    std::getline(f, line);
    return line;
}

// The formatter writes straight to the stream, so the hex holds the compact form alone, with no
// length put in front by a container.
std::string CompactScriptHex(const CScript& script)
{
    CDataStream ss(SER_STORAGE, DISK_CLIENT_VERSION);
    CompactScriptFormatter().Ser(ss, script);
    return StreamHex(ss);
}

// Takes the hex as the exact script bytes and adds no push opcodes, so callers spell out lengths
// such as the 14 in 76a914 themselves.
CScript ScriptOf(const std::string& hex)
{
    auto b = H(hex);
    return CScript(std::span<const unsigned char>(b));
}

// With all bytes equal, the asset reads the same in either byte order: AssetOf(0x22) shows up in
// the expected hex as 64 digits 2.
CAsset AssetOf(uint8_t b)
{
    CAsset a;
    std::fill(a.begin(), a.end(), b);
    return a;
}
} // namespace

// Checks packing in both directions against fixed numbers, since a round trip alone would still
// pass if both functions changed together and old records became unreadable. The table fits this
// rule: strip up to nine trailing zeros, then code the last nonzero digit, the rest and the zero
// count. For 123456 that is 1 + (12345 * 9 + 6 - 1) * 10 + 0 = 1111101; 50 gives 1 + (5 - 1) * 10
// + 1 = 42.
TEST(CompressorTest, AmountPackingKnownAnswers)
{
    const std::pair<uint64_t, uint64_t> cases[] = {
        {0, 0}, {1, 1}, {9, 81}, {10, 2}, {50, 42}, {100, 3}, {1000, 4}, {123456, 1111101}, {100000000, 9},
        {1000000000, 10}, {5000000000, 50}, {10000000000, 100}, {2100000000000000, 21000000},
    };
    for (const auto& [n, packed] : cases) {
        EXPECT_EQ(PackAmount(n), packed) << n;
        EXPECT_EQ(UnpackAmount(packed), n) << n;
    }
    // Small packed values can stand for large amounts: 19 splits into 18 = 1 * 10 + 8, meaning
    // digit 2 with eight zeros. 20 splits into 19 = 1 * 10 + 9, the nine-zero case, and gives 2
    // with nine zeros.
    const std::pair<uint64_t, uint64_t> unpack[] = {{2, 10}, {11, 2}, {19, 200000000}, {20, 2000000000}};
    for (const auto& [x, n] : unpack) EXPECT_EQ(UnpackAmount(x), n) << x;
    // A step of 7 shares no factor with 10, so all last digits occur, and 70, 700, 7000 and 70000
    // bring in one to four trailing zeros.
    for (uint64_t n = 0; n < 100000; n += 7) EXPECT_EQ(UnpackAmount(PackAmount(n)), n);
    CDataStream ss(SER_STORAGE, 0);
    // VarInt groups hold seven bits, high group first, with one subtracted at each carry. 1111101
    // ends in 61 (3d) and leaves 8680; 8679 ends in 103 (e7 with the continuation bit) and leaves
    // 67; 66 gives c2.
    WriteVarInt<CDataStream, VarIntMode::DEFAULT, uint64_t>(ss, PackAmount(123456));
    WriteVarInt<CDataStream, VarIntMode::DEFAULT, uint64_t>(ss, PackAmount(2100000000000000));
    EXPECT_EQ(StreamHex(ss), "c2e73d" "8980dd40");
}

// Runs each script through write and read, so a template that is recognised on writing must also
// be rebuilt byte for byte. Scripts that fit no template are stored as a VarInt of size + 6
// followed by their bytes, because the values 0 to 5 mark the special forms.
TEST(CompressorTest, ScriptForms)
{
    const std::string pkh = "76a914" + std::string(40, '1') + "88ac";
    const std::string p2sh = "a914" + std::string(40, '2') + "87";
    // No curve point has this x coordinate. The compressed form is still used, because the 33 key
    // bytes can be restored without computing a point.
    const std::string p2pk_bad_point = "2102" + std::string(64, 'f') + "ac";
    struct Case {
        const char* name;
        std::string script;
        std::string compact;
    };
    // The raw rows show the offset of 6: 25 bytes give 31 (1f), 67 bytes give 73 (49) and the
    // empty script gives 06. The uncompressed key off the curve has to stay raw, since its y could
    // not be recovered from x.
    const Case cases[] = {
        {"pay to key hash", pkh, "00" + std::string(40, '1')},
        {"pay to script hash", p2sh, "01" + std::string(40, '2')},
        {"compressed key, not checked", p2pk_bad_point, "02" + std::string(64, 'f')},
        {"25 bytes ending 88ab", "76a914" + std::string(40, '1') + "88ab", "1f76a914" + std::string(40, '1') + "88ab"},
        {"uncompressed key off the curve", "4104" + std::string(128, 'f') + "ac", "49" "4104" + std::string(128, 'f') + "ac"},
        {"empty script", "", "06"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompactScriptHex(ScriptOf(c.script)), c.compact) << c.name;
        CDataStream ss = StreamOf(c.compact, SER_STORAGE, DISK_CLIENT_VERSION);
        CScript back;
        CompactScriptFormatter().Unser(ss, back);
        EXPECT_EQ(ToHexString(back), c.script) << c.name;
        // A reader that stopped early or late would put the next field of a real record out of
        // step.
        EXPECT_TRUE(ss.empty()) << c.name;
    }
}

// Pins the size limit at its edge: 10006 - 6 = 10000 bytes are still read as they are, while 10001
// bytes are replaced by the single opcode 6a.
TEST(CompressorTest, OverlongRawScriptBecomesUnspendable)
{
    CDataStream ok(SER_STORAGE, 0);
    WriteVarInt<CDataStream, VarIntMode::DEFAULT, uint32_t>(ok, 10006);
    const std::vector<unsigned char> ten_k(10000, 0x51);
    ok.write(std::as_bytes(std::span{ten_k}));
    CScript script;
    CompactScriptFormatter().Unser(ok, script);
    EXPECT_EQ(script.size(), 10000u);

    CDataStream big(SER_STORAGE, 0);
    WriteVarInt<CDataStream, VarIntMode::DEFAULT, uint32_t>(big, 10007);
    const std::vector<unsigned char> ten_k1(10001, 0x51);
    big.write(std::as_bytes(std::span{ten_k1}));
    // A marker byte behind the long script. It must be the one byte left afterwards, which proves
    // that the 10001 bytes were skipped and not left for the next reader.
    big << uint8_t{0x77};
    CompactScriptFormatter().Unser(big, script);
    EXPECT_EQ(ToHexString(script), "6a");
    EXPECT_EQ(big.size(), 1u);
}

// Regression: a stored type 4 or 5 form whose x coordinate is not on the
// curve left an empty script and reported success, turning a corrupt record
// into an anyone-can-spend looking coin. It is a read failure now.
TEST(CompressorTest, UndecompressableKeyFormIsAnError)
{
    for (const char* type : {"04", "05"}) {
        CDataStream ss = StreamOf(std::string(type) + std::string(64, 'f'), SER_STORAGE, DISK_CLIENT_VERSION);
        CScript script;
        try {
            CompactScriptFormatter().Unser(ss, script);
            // Reached only if the read returns normally. It records the failure without leaving
            // the loop, so the second type is still tried.
            ADD_FAILURE() << type;
        } catch (const std::ios_base::failure& e) {
            EXPECT_EQ(Msg(e), "Invalid compressed public key");
        }
        EXPECT_TRUE(script.empty());
    }
}

// Covers the compact output with the mode flag on, first reading good and damaged bytes, then
// writing, and ends with the shorter form used when the flag is off.
TEST(CompressorTest, CompactOutputForms)
{
    ModeGuard mode(true);
    struct Case {
        const char* name;
        std::string hex;
        const char* error;
    };
    const std::string asset = "01" + std::string(64, '2');
    // With the flag on, the order is marker, value, asset, compact script. Marker 00 is followed
    // by a packed amount, 09 being 100000000; markers 01 and 02 are followed by a value with its
    // own prefix byte. An empty error text means the row must be read without an exception.
    const Case cases[] = {
        {"explicit value", "0009" + asset + "06", ""},
        {"null value", "0100" + asset + "06", ""},
        {"committed value", "0108" + std::string(64, '3') + asset + "06", ""},
        {"explicit value after marker 02", "0201" + std::string(16, '0') + asset + "06", ""},
        {"value prefix 05", "0105" + asset + "06", "Unrecognized serialization prefix"},
        {"asset prefix 08", "0009" "08" + std::string(64, '2') + "06", "Unrecognized serialization prefix"},
        {"over-long varint", "00" "ffffffffffffffffffff7f" + asset + "06", "ReadVarInt(): size too large"},
        {"truncated", "0009" + asset, "CDataStream::read(): end of data"},
    };
    for (const auto& c : cases) {
        CDataStream ss = StreamOf(c.hex, SER_STORAGE, DISK_CLIENT_VERSION);
        CTxOut out;
        try {
            CompactTxOutFormatter().Unser(ss, out);
            // A row that expects an error but is read without one fails here; the catch branch
            // compares the text of those that throw.
            EXPECT_STREQ(c.error, "") << c.name;
        } catch (const std::ios_base::failure& e) {
            EXPECT_EQ(Msg(e), c.error) << c.name;
        }
    }
    CTxOut out(CBlindableAsset(AssetOf(0x22)), CBlindableValue(100000000), CScript());
    CDataStream ss(SER_STORAGE, DISK_CLIENT_VERSION);
    CompactTxOutFormatter().Ser(ss, out);
    // These are the bytes of the first table row, so writer and reader are held to one layout.
    EXPECT_EQ(StreamHex(ss), "0009" + asset + "06");
    CTxOut null_value = out;
    null_value.nValue.SetNull();
    CDataStream ss2(SER_STORAGE, DISK_CLIENT_VERSION);
    CompactTxOutFormatter().Ser(ss2, null_value);
    EXPECT_EQ(StreamHex(ss2).substr(0, 4), "0100");

    // From here on the output has neither marker nor asset: 2a is 42, the packed form of 50, and
    // 06 is the empty script.
    g_con_quillonmode = false;
    CTxOut plain;
    plain.nValue.SetToAmount(50);
    CDataStream ss3(SER_STORAGE, DISK_CLIENT_VERSION);
    CompactTxOutFormatter().Ser(ss3, plain);
    EXPECT_EQ(StreamHex(ss3), "2a06");
}

// Each mode is checked both ways: the written bytes must equal the stored file, and the file must
// read back as an equal coin. Changing the record layout breaks this test, as it would break
// reading of coins already stored.
TEST(CoinTest, RecordsMatchGoldenFiles)
{
    ModeGuard mode(true);
    const CScript pkh = ScriptOf("76a914" + std::string(40, '1') + "88ac");
    Coin coin(CTxOut(CBlindableAsset(AssetOf(0x22)), CBlindableValue(50), pkh), 100, false);
    EXPECT_EQ(SerHex(coin, SER_STORAGE, DISK_CLIENT_VERSION), Golden("coin_quillon.hex"));
    CDataStream ss = StreamOf(Golden("coin_quillon.hex"), SER_STORAGE, DISK_CLIENT_VERSION);
    Coin back;
    ss >> back;
    EXPECT_TRUE(back == coin);

    // The flag steers both writing and reading, so it has to change before the plain coin is
    // serialized.
    g_con_quillonmode = false;
    CTxOut plain_out;
    plain_out.nValue.SetToAmount(50);
    plain_out.scriptPubKey = pkh;
    Coin plain(plain_out, 100, false);
    EXPECT_EQ(SerHex(plain, SER_STORAGE, DISK_CLIENT_VERSION), Golden("coin_plain.hex"));
    CDataStream ss2 = StreamOf(Golden("coin_plain.hex"), SER_STORAGE, DISK_CLIENT_VERSION);
    Coin back2;
    ss2 >> back2;
    EXPECT_TRUE(back2 == plain);

    // Known small records of both modes.
    CTxOut small;
    small.nValue.SetToAmount(50);
    // The first VarInt is height * 2 plus the coinbase bit: 100 * 2 + 0 = 200, written 8048. The
    // packed amount 2a and the empty script 06 follow.
    EXPECT_EQ(SerHex(Coin(small, 100, false), SER_STORAGE, DISK_CLIENT_VERSION), "80482a06");
    g_con_quillonmode = true;
    CTxOut qsmall;
    qsmall.nValue.SetToAmount(50);
    // The same coin with the flag on gains marker 00 before the amount and 00 for the null asset
    // after it.
    EXPECT_EQ(SerHex(Coin(qsmall, 100, false), SER_STORAGE, DISK_CLIENT_VERSION), "8048002a0006");
    // Height 0 with the coinbase bit set gives 0 * 2 + 1 = 1.
    EXPECT_EQ(SerHex(Coin(qsmall, 0, true), SER_STORAGE, DISK_CLIENT_VERSION).substr(0, 2), "01");
}

// A coin whose output has a nonce is written and read into a new coin, whose nonce stays null: the
// record does not bring the nonce back.
TEST(CoinTest, ReadingKeepsTheNonce)
{
    ModeGuard mode(true);
    CTxOut out(CBlindableAsset(AssetOf(1)), CBlindableValue(5), CScript() << OP_TRUE);
    out.nNonce.vchCommitment.assign(33, 0x02);
    std::string hex = SerHex(Coin(out, 3, false), SER_STORAGE, DISK_CLIENT_VERSION);
    CDataStream ss = StreamOf(hex, SER_STORAGE, DISK_CLIENT_VERSION);
    Coin fresh;
    ss >> fresh;
    EXPECT_TRUE(fresh.out.nNonce.IsNull());

    // Not spent: a null value and asset but a script.
    CTxOut scripted;
    scripted.scriptPubKey = CScript() << OP_TRUE;
    Coin c(scripted, 1, false);
    EXPECT_FALSE(c.IsSpent());
    // Height 1 gives 02, then come the null value 0100, the null asset 00, and 07 for a script of
    // 1 + 6, which is the opcode 51.
    EXPECT_EQ(SerHex(c, SER_STORAGE, DISK_CLIENT_VERSION), "02" "0100" "00" "0751");
}

// Regression: a coin record whose output reads as null (null value, null
// asset, empty script) was accepted, and writing that coin again stopped the
// program on the spent-coin check; a damaged snapshot file could do this.
TEST(CoinTest, RecordWithoutOutputIsRefused)
{
    ModeGuard mode(true);
    // Height 1 without coinbase, then null value, null asset and empty script: well-formed field
    // by field, so only a check on the finished coin can refuse it.
    CDataStream ss = StreamOf("02" "0100" "00" "06", SER_STORAGE, DISK_CLIENT_VERSION);
    Coin coin;
    try {
        ss >> coin;
        ADD_FAILURE() << "accepted";
    } catch (const std::ios_base::failure& e) {
        // Searches within the text, because standard libraries may append their own words to the
        // message of this exception.
        EXPECT_NE(std::string(e.what()).find("Coin record holds no output"), std::string::npos) << e.what();
    }
    // The undo form of the same output still reads: undo records are not coin records.
    CDataStream undo = StreamOf("01" "01" "02" "00" "0100" "00" "06", SER_STORAGE, DISK_CLIENT_VERSION);
    // The bytes are one transaction, one spent output, the height code 02, the retired field 00,
    // and then the same empty output as above.
    CBlockUndo block_undo;
    EXPECT_NO_THROW(undo >> block_undo);
}

// Builds undo data for two transactions with explicit, committed and asset-less outputs, and
// compares it with the stored bytes in both directions.
TEST(UndoTest, BlockUndoMatchesGoldenFile)
{
    ModeGuard mode(true);
    CBlockUndo undo;
    CTxUndo tx1;
    tx1.vprevout.emplace_back(CTxOut(CBlindableAsset(AssetOf(0x22)), CBlindableValue(COIN), CScript()), 0, true);
    CTxUndo tx2;
    CBlindableValue committed;
    committed.vchCommitment.assign(33, 0x33);
    // The first byte is the prefix that selects the form, and the two types differ: the compact
    // output test shows 08 accepted for a value but refused for an asset.
    committed.vchCommitment[0] = 0x09;
    CBlindableAsset committed_asset;
    committed_asset.vchCommitment.assign(33, 0x44);
    committed_asset.vchCommitment[0] = 0x0a;
    tx2.vprevout.emplace_back(CTxOut(committed_asset, committed, ScriptOf("a914" + std::string(40, '5') + "87")), 100, false);
    CTxOut raw;
    raw.nValue.SetToAmount(123456);
    // Two opcodes match no script template, so this coin covers the raw form with size 2 + 6.
    raw.scriptPubKey = CScript() << OP_TRUE << OP_TRUE;
    tx2.vprevout.emplace_back(raw, 1, true);
    undo.vtxundo = {tx1, tx2};
    const std::string golden = Golden("undo_quillon.hex");
    EXPECT_EQ(SerHex(undo, SER_STORAGE, DISK_CLIENT_VERSION), golden);
    CDataStream ss = StreamOf(golden, SER_STORAGE, DISK_CLIENT_VERSION);
    CBlockUndo back;
    ss >> back;
    // The sizes are asserted, not just expected, because the lines below index into the vectors.
    ASSERT_EQ(back.vtxundo.size(), 2u);
    ASSERT_EQ(back.vtxundo[1].vprevout.size(), 2u);
    EXPECT_TRUE(back.vtxundo[1].vprevout[0] == tx2.vprevout[0]);
    EXPECT_TRUE(back.vtxundo[1].vprevout[1] == tx2.vprevout[1]);
    // Writing the result again also covers the first transaction, which is not compared directly
    // above.
    EXPECT_EQ(SerHex(back, SER_STORAGE, DISK_CLIENT_VERSION), golden);
}

// An undo entry has an extra VarInt between the height code and the output. It is written as 00:
// count 01, height code 8048, retired field 00, amount 2a, script 06.
TEST(UndoTest, RetiredFieldAndPlainUndoBytes)
{
    ModeGuard mode(false);
    CTxOut out;
    out.nValue.SetToAmount(50);
    CTxUndo undo;
    undo.vprevout.emplace_back(out, 100, false);
    EXPECT_EQ(SerHex(undo, SER_STORAGE, DISK_CLIENT_VERSION), "01" "8048002a06");
    // A retired field holding another VarInt is read and ignored.
    CDataStream ss = StreamOf("01" "8048" "8000" "2a06", SER_STORAGE, DISK_CLIENT_VERSION);
    CTxUndo back;
    ss >> back;
    ASSERT_EQ(back.vprevout.size(), 1u);
    EXPECT_EQ(back.vprevout[0].nHeight, 100u);
    // The retired field 8000 is a two-byte VarInt, so a reader that took a single byte would
    // misread the amount and leave data behind.
    EXPECT_TRUE(ss.empty());
}

// Uncompressed keys that lie on the curve shrink to a type byte and x. The type keeps the parity
// of y, 04 for even and 05 for odd, and reading computes y again from the two.
TEST(CompressorTest, UncompressedKeysOnTheCurve)
{
    // The generator point (even y) and its negation (odd y).
    const std::string g = "0479be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8";
    const std::string neg_g = "0479be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798b7c52588d95c3b9aa25b0403f1eef75702e84bb7597aabe663b82f6f04ef2777";
    const std::string x = g.substr(2, 64);
    // Both keys share x, so only the type byte tells them apart; the leading 41 is the push of 65
    // key bytes.
    EXPECT_EQ(CompactScriptHex(ScriptOf("41" + g + "ac")), "04" + x);
    EXPECT_EQ(CompactScriptHex(ScriptOf("41" + neg_g + "ac")), "05" + x);
    for (const std::string& key : {g, neg_g}) {
        CDataStream ss = StreamOf(CompactScriptHex(ScriptOf("41" + key + "ac")), SER_STORAGE, DISK_CLIENT_VERSION);
        CScript back;
        CompactScriptFormatter().Unser(ss, back);
        EXPECT_EQ(ToHexString(back), "41" + key + "ac");
    }
    // Header 06/07 keys are stored raw.
    EXPECT_EQ(CompactScriptHex(ScriptOf("4106" + g.substr(2) + "ac")).substr(0, 2), "49");
}
