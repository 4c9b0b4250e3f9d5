// The partially signed transaction container: its byte and base64 forms in
// both layouts and both chain modes, the global map's refusals, building
// around a transaction, the lock-time rules and appending records, and the
// reader on damaged bytes.
#include <test/signing/signing_fixture.h>

#include <chainparams.h>
#include <consensus/validation.h>
#include <psbt.h>
#include <test/primitives/mode_guard.h>
#include <test/primitives/robustness.h>
#include <util/error.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<unsigned char> Bytes(const PartiallySignedTx& psbt)
{
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    ss << psbt;
    const auto* p = reinterpret_cast<const unsigned char*>(ss.data());
    return {p, p + ss.size()};
}

/** "" when the hex reads as a whole container, else the refusal text. */
std::string FromHex(const std::string& hex)
{
    PartiallySignedTx psbt;
    std::string error;
    const auto bytes = ParseHexBytes(hex);
    return PsbtFromBytes(psbt, bytes, error) ? "" : error;
}

CExtendedPubKey TestXpub(unsigned char depth, unsigned char key_seed, unsigned char chain_seed = 7)
{
    CExtendedPubKey xpub;
    const unsigned char version[4] = {0x04, 0x88, 0xb2, 0x1e};
    std::memcpy(xpub.version, version, 4);
    xpub.nDepth = depth;
    if (depth) {
        xpub.vchFingerprint[0] = 0xaa;
        xpub.nChild = depth;
    }
    xpub.chaincode = ChainCode(std::vector<unsigned char>(32, chain_seed));
    xpub.pubkey = TestPubKey(key_seed);
    return xpub;
}

std::string XpubKeyHex(const CExtendedPubKey& xpub)
{
    unsigned char code[BIP32_EXTKEY_WITH_VERSION_SIZE];
    xpub.EncodeWithVersion(code);
    return "4f01" + ToHexString(std::span<const unsigned char>(code, sizeof(code)));
}

/** As the plain chain holds them: outputs of the all-zero asset. */
CMutableTransaction PlainTransaction(size_t inputs, size_t outputs)
{
    CMutableTransaction tx = SpendingTransaction(inputs, outputs);
    for (CTxOut& out : tx.vout) out.nAsset = CBlindableAsset(CAsset());
    return tx;
}

const std::string kMagic = "70736574ff";
// Transaction version 2, no inputs, no outputs, format version 2.
const std::string kV2Globals = "0102" "0402000000" "0104" "0100" "0105" "0100" "01fb" "0402000000";
const std::string kOffset = "27fc047073657400" + std::string(64, '3');

/** A version-2 container with every kind of global entry and records that
 *  carry confidential fields. */
PartiallySignedTx RichV2()
{
    const bool confidential = g_con_quillonmode;
    CMutableTransaction tx = SpendingTransaction(2, 2);
    tx.nVersion = 3;
    tx.nLockTime = 1234;
    if (confidential) {
        tx.vout[1].nValue = CommittedValue(4);
        tx.vout[1].nAsset.vchCommitment.assign(33, 0x0b);
    }
    PartiallySignedTx psbt(tx, 2);
    psbt.tx_modifiable = PSBT_TX_INPUTS_MODIFIABLE;
    psbt.scalar_offsets.insert(uint256(std::vector<unsigned char>(32, 0x44)));
    psbt.scalar_offsets.insert(uint256(std::vector<unsigned char>(32, 0x22)));
    KeyOrigin origin;
    origin.fingerprint = {1, 2, 3, 4};
    origin.path = {0x80000000u, 1};
    psbt.xpubs[origin].insert(TestXpub(2, 1));
    PSBTProprietary prop;
    prop.identifier = {'p', 's', 'e', 't'};
    prop.subtype = 1;
    prop.key = {0xfc, 0x04, 'p', 's', 'e', 't', 0x01};
    prop.value = {9, 9};
    psbt.proprietary.insert(prop);
    psbt.unknown[{0x0f, 0x01}] = {0x55};
    psbt.inputs[0].witness_utxo = CTxOut(ExplicitAsset(), confidential ? CommittedValue(6) : ExplicitValue(6), GetScriptForRawPubKey(TestPubKey(3)));
    psbt.inputs[0].m_utxo_rangeproof = {1, 2, 3};
    psbt.inputs[1].m_issuance_value = 50;
    psbt.inputs[1].time_locktime = 600000000;
    psbt.outputs[0].m_blinder_index = 0;
    psbt.outputs[0].m_blinding_pubkey = TestPubKey(30);
    psbt.outputs[0].m_value_commitment = CommittedValue(8);
    psbt.outputs[0].m_asset_commitment.vchCommitment.assign(33, 0x0a);
    psbt.outputs[0].m_value_rangeproof = {1};
    psbt.outputs[0].m_asset_surjection_proof = {2};
    psbt.outputs[0].m_ecdh_pubkey = TestPubKey(31);
    return psbt;
}

class PsbtTest : public ::testing::Test
{
protected:
    ModeGuard m_mode{true};
    void SetUp() override
    {
        SelectParams("regtest");
        g_con_quillonmode = true;
    }
};

} // namespace

TEST_F(PsbtTest, VersionTwoRoundTripsInBothModes)
{
    for (const bool confidential : {true, false}) {
        SCOPED_TRACE(confidential ? "confidential" : "plain");
        g_con_quillonmode = confidential;
        const PartiallySignedTx psbt = RichV2();
        const std::vector<unsigned char> bytes = Bytes(psbt);
        PartiallySignedTx read;
        std::string error;
        ASSERT_TRUE(PsbtFromBytes(read, bytes, error)) << error;
        EXPECT_EQ(Bytes(read), bytes);
        EXPECT_EQ(read.GetVersion(), 2u);
        EXPECT_EQ(read.tx_version, 3);
        EXPECT_EQ(read.fallback_locktime, 1234u);
        EXPECT_EQ(read.tx_modifiable, PSBT_TX_INPUTS_MODIFIABLE);
        EXPECT_EQ(read.scalar_offsets, psbt.scalar_offsets);
        EXPECT_EQ(read.xpubs.size(), 1u);
        EXPECT_EQ(read.proprietary.size(), 1u);
        EXPECT_EQ(read.unknown, psbt.unknown);
        ASSERT_EQ(read.inputs.size(), 2u);
        ASSERT_EQ(read.outputs.size(), 2u);
        EXPECT_EQ(read.inputs[1].m_issuance_value, 50);
        if (confidential) { EXPECT_EQ(read.outputs[1].m_value_commitment, CommittedValue(4)); }
        EXPECT_TRUE(read.HasBlindedOutputs());
        EXPECT_TRUE(read.HasAllBlindingData());

        // The text form carries the same bytes.
        const std::string text = EncodePsbtBase64(psbt);
        PartiallySignedTx from_text;
        ASSERT_TRUE(PsbtFromBase64(from_text, text, error)) << error;
        EXPECT_EQ(Bytes(from_text), bytes);
    }
}

TEST_F(PsbtTest, VersionZeroRoundTripsInPlainModeOnly)
{
    g_con_quillonmode = false;
    CMutableTransaction tx = PlainTransaction(2, 1);
    tx.nLockTime = 99;
    PartiallySignedTx psbt(tx, 0);
    psbt.inputs[0].witness_utxo = CTxOut(CBlindableAsset(CAsset()), ExplicitValue(700), GetScriptForRawPubKey(TestPubKey(3)));
    psbt.outputs[0].witness_script = CScript() << OP_1;
    psbt.xpubs[KeyOrigin{}].insert(TestXpub(0, 2));
    const std::vector<unsigned char> bytes = Bytes(psbt);
    EXPECT_EQ(ToHexString(std::span(bytes).first(7)), "70736574ff0100");

    PartiallySignedTx read;
    std::string error;
    ASSERT_TRUE(PsbtFromBytes(read, bytes, error)) << error;
    EXPECT_EQ(Bytes(read), bytes);
    ASSERT_TRUE(read.unsigned_tx);
    EXPECT_FALSE(read.psbt_version);
    // The records are filled from the transaction after reading.
    EXPECT_EQ(read.inputs[1].prev_txid, tx.vin[1].prevout.hash);
    EXPECT_EQ(read.inputs[1].sequence, 0xFFFFFFFEu);
    EXPECT_EQ(read.outputs[0].amount, 1000);
    EXPECT_EQ(read.tx_version, tx.nVersion);
    EXPECT_EQ(read.fallback_locktime, 99u);
    EXPECT_EQ(EncodePsbtBase64(read), EncodePsbtBase64(psbt));

    // While the chain runs confidential, the same bytes are refused.
    g_con_quillonmode = true;
    EXPECT_EQ(error = "", "");
    EXPECT_FALSE(PsbtFromBytes(read, bytes, error));
    EXPECT_EQ(error, "Unsigned tx is not allowed in PSET: iostream error");
}

TEST_F(PsbtTest, VersionZeroWithoutStoredTransactionWritesTheDescribedOne)
{
    g_con_quillonmode = false;
    const CMutableTransaction tx = PlainTransaction(2, 1);
    PartiallySignedTx psbt(tx, 0);
    psbt.unsigned_tx.reset();
    const std::optional<CMutableTransaction> built = psbt.BuildUnsignedTransaction(false);
    ASSERT_TRUE(built);

    // The records' transaction goes first, so the reader takes the bytes back.
    const std::vector<unsigned char> bytes = Bytes(psbt);
    EXPECT_EQ(ToHexString(std::span(bytes).first(7)), "70736574ff0100");
    PartiallySignedTx read;
    std::string error;
    ASSERT_TRUE(PsbtFromBytes(read, bytes, error)) << error;
    ASSERT_TRUE(read.unsigned_tx);
    EXPECT_EQ(CTransaction(*read.unsigned_tx).GetHash(), CTransaction(*built).GetHash());
    EXPECT_EQ(read.inputs.size(), 2u);
    EXPECT_EQ(Bytes(read), bytes);

    // Records that describe no transaction still write no entry.
    psbt.inputs[0].prev_out.reset();
    ASSERT_FALSE(psbt.BuildUnsignedTransaction(false));
    const std::vector<unsigned char> without = Bytes(psbt);
    EXPECT_EQ(ToHexString(std::span(without).first(6)), "70736574ff00");
}

TEST_F(PsbtTest, GlobalCountsAndSharedOrigins)
{
    // 300 inputs: the count is a three-byte compact size.
    PartiallySignedTx many(2);
    many.inputs.assign(300, PSBTInput(2));
    const std::string many_hex = ToHexString(Bytes(many));
    EXPECT_EQ(many_hex.substr(kMagic.size(), 26), "0102" "0402000000" "0104" "03fd2c01");
    EXPECT_EQ(many_hex.substr(kMagic.size() + 26, 8), "01050100");

    // Two keys under one origin: two entries with the same value.
    PartiallySignedTx shared(2);
    const KeyOrigin origin{{1, 2, 3, 4}, {7}};
    shared.xpubs[origin].insert(TestXpub(1, 5));
    shared.xpubs[origin].insert(TestXpub(1, 6));
    std::string expected = kMagic;
    for (const CExtendedPubKey& xpub : shared.xpubs[origin]) expected += XpubKeyHex(xpub) + "08" "01020304" "07000000";
    EXPECT_EQ(ToHexString(Bytes(shared)), expected + kV2Globals + "00");
    PartiallySignedTx read;
    std::string error;
    ASSERT_TRUE(PsbtFromBytes(read, Bytes(shared), error)) << error;
    ASSERT_EQ(read.xpubs.size(), 1u);
    EXPECT_EQ(read.xpubs.begin()->second.size(), 2u);
}

TEST_F(PsbtTest, GlobalMapRefusals)
{
    g_con_quillonmode = false;
    CMutableTransaction tx = PlainTransaction(1, 1);
    CDataStream txs(SER_NETWORK, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS);
    txs << tx;
    const std::string tx_hex = StreamHex(txs);
    const std::string tx_entry = "0100" + ToHexString(std::vector<unsigned char>{uint8_t(txs.size())}) + tx_hex;
    const std::string v0_maps = "00" "00";
    CMutableTransaction signed_tx = tx;
    signed_tx.vin[0].scriptSig = CScript() << OP_1;
    CDataStream stxs(SER_NETWORK, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS);
    stxs << signed_tx;
    const std::string signed_entry = "0100" + ToHexString(std::vector<unsigned char>{uint8_t(stxs.size())}) + StreamHex(stxs);
    CExtendedPubKey bad_xpub = TestXpub(1, 5);
    std::string bad_xpub_key = XpubKeyHex(bad_xpub);
    bad_xpub_key.replace(4 + 45 * 2, 2, "05"); // the key's prefix byte

    struct Case {
        const char* name;
        std::string hex;
        std::string error;
    };
    const std::vector<Case> cases{
        {"valid version 2", kMagic + kV2Globals + "00", ""},
        {"valid version 0", kMagic + tx_entry + "00" + v0_maps, ""},
        {"magic psbt", "70736274ff" + kV2Globals + "00", "Invalid PSBT magic bytes"},
        {"magic fe", "70736574fe" + kV2Globals + "00", "Invalid PSBT magic bytes"},
        {"magic only", kMagic, "Separator is missing at the end of the global map"},
        {"extra byte", kMagic + kV2Globals + "00" "00", "extra data after PSBT"},
        {"unsigned tx twice", kMagic + tx_entry + tx_entry + "00" + v0_maps, "Duplicate Key, unsigned tx already provided"},
        {"unsigned tx long key", kMagic + "020000" + tx_entry.substr(4) + "00" + v0_maps, "Global unsigned tx key is more than one byte type"},
        {"unsigned tx signed", kMagic + signed_entry + "00" + v0_maps, "Unsigned tx does not have empty scriptSigs and scriptWitnesses."},
        {"xpub short key", kMagic + "4e01" + XpubKeyHex(TestXpub(1, 5)).substr(4, 154) + "0400000000" + kV2Globals + "00",
         "Size of key was not the expected size for the type global xpub"},
        {"xpub bad key", kMagic + bad_xpub_key + "0400000000" + kV2Globals + "00", "Invalid pubkey"},
        {"xpub twice", kMagic + XpubKeyHex(TestXpub(1, 5)) + "0400000000" + XpubKeyHex(TestXpub(2, 5)) + "080000000001000000" + kV2Globals + "00",
         "Duplicate key, global xpub already provided"},
        {"xpub odd origin", kMagic + XpubKeyHex(TestXpub(1, 5)) + "03000000" + kV2Globals + "00", "Invalid length for HD key path"},
        {"tx version twice", kMagic + kV2Globals + "0102" "0402000000" "00", "Duplicate Key, global transaction version is already provided"},
        {"tx version long key", kMagic + kV2Globals + "020200" "0402000000" "00", "Global transaction version key is more than one byte type"},
        {"locktime twice", kMagic + "0103" "0400000000" + kV2Globals + "0103" "0400000000" "00",
         "Duplicate Key, global fallback locktime is already provided"},
        {"locktime long key", kMagic + kV2Globals + "020300" "0400000000" "00", "Global fallback locktime key is more than one byte type"},
        {"input count twice", kMagic + kV2Globals + "0104" "0100" "00", "Duplicate Key, global input count is already provided"},
        {"input count long key", kMagic + kV2Globals + "020400" "0100" "00", "Global input count key is more than one byte type"},
        {"input count size", kMagic + "0104" "020000" + kV2Globals + "00", "Size of value was not the stated size"},
        {"input count non-canonical", kMagic + "0104" "03fd0100" + kV2Globals + "00", "non-canonical ReadCompactSize()"},
        {"output count twice", kMagic + kV2Globals + "0105" "0100" "00", "Duplicate Key, global output count is already provided"},
        {"output count long key", kMagic + kV2Globals + "020500" "0100" "00", "Global output count key is more than one byte type"},
        {"modifiable twice", kMagic + "0106" "0101" + kV2Globals + "0106" "0101" "00", "Duplicate Key, tx modifiable flags is already provided"},
        {"modifiable long key", kMagic + kV2Globals + "020600" "0101" "00", "Global tx modifiable flags key is more than one byte type"},
        {"version twice", kMagic + kV2Globals + "01fb" "0402000000" "00", "Duplicate Key, version already provided"},
        {"version long key", kMagic + "02fb00" "0402000000" "00", "Global version key is more than one byte type"},
        {"version 3", kMagic + "01fb" "0403000000" "00", "Unsupported version number"},
        {"version 1", kMagic + "01fb" "0401000000" "00", "There is no PSBT version 1"},
        {"v2 without tx version", kMagic + "0104" "0100" "0105" "0100" "01fb" "0402000000" "00", "PSBT_GLOBAL_TX_VERSION is required in PSBTv2"},
        {"v2 without input count", kMagic + "0102" "0402000000" "0105" "0100" "01fb" "0402000000" "00", "PSBT_GLOBAL_INPUT_COUNT is required in PSBTv2"},
        {"v2 without output count", kMagic + "0102" "0402000000" "0104" "0100" "01fb" "0402000000" "00", "PSBT_GLOBAL_OUTPUT_COUNT is required in PSBTv2"},
        {"v2 with unsigned tx", kMagic + tx_entry + kV2Globals + "00", "PSBT_GLOBAL_UNSIGNED_TX is not allowed in PSBTv2"},
        {"v0 without tx", kMagic + "00", "No unsigned transcation was provided"},
        {"v0 tx version", kMagic + tx_entry + "0102" "0402000000" "00" + v0_maps, "PSBT_GLOBAL_TX_VERSION is not allowed in PSBTv0"},
        {"v0 locktime", kMagic + tx_entry + "0103" "0400000000" "00" + v0_maps, "PSBT_GLOBAL_FALLBACK_LOCKTIME is not allowed in PSBTv0"},
        {"v0 input count", kMagic + tx_entry + "0104" "0101" "00" + v0_maps, "PSBT_GLOBAL_INPUT_COUNT is not allowed in PSBTv0"},
        {"v0 output count", kMagic + tx_entry + "0105" "0101" "00" + v0_maps, "PSBT_GLOBAL_OUTPUT_COUNT is not allowed in PSBTv0"},
        {"v0 modifiable", kMagic + tx_entry + "0106" "0101" "00" + v0_maps, "PSBT_GLOBAL_TX_MODIFIABLE is not allowed in PSBTv0"},
        {"v0 missing maps", kMagic + tx_entry + "00", "Inputs provided does not match the number of inputs in transaction."},
        {"v0 missing output map", kMagic + tx_entry + "00" "00", "Outputs provided does not match the number of outputs in transaction."},
        {"v2 missing input", kMagic + "0102" "0402000000" "0104" "0101" "0105" "0100" "01fb" "0402000000" "00",
         "Inputs provided does not match the number of inputs in transaction."},
        {"scalar offset", kMagic + kV2Globals + kOffset + "00" "00", ""},
        {"scalar offset encoded empty", kMagic + kV2Globals + kOffset + "0100" "00", ""},
        {"scalar offset value size", kMagic + kV2Globals + kOffset + "020000" "00", "Size of value was not the stated size"},
        {"scalar offset value not empty", kMagic + kV2Globals + kOffset + "020107" "00", "Global scalar value was not empty"},
        {"scalar offset twice", kMagic + kV2Globals + kOffset + "00" + kOffset + "00" "00", "Duplicate key, the same scalar offset was provided multiple times"},
        {"scalar offset short", kMagic + kV2Globals + "26fc047073657400" + std::string(62, '3') + "00" "00", "SpanReader::read(): end of data"},
        {"scalar offset long", kMagic + kV2Globals + "28fc047073657400" + std::string(66, '3') + "00" "00", "Global scalar offset key was not the expected length"},
        {"proprietary twice", kMagic + kV2Globals + "07fc047073657401" "0101" "07fc047073657401" "0102" "00", "Duplicate Key, proprietary key already found"},
        {"unknown twice", kMagic + kV2Globals + "020f01" "00" "020f01" "00" "00", "Duplicate Key, key for unknown value already provided"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string suffix = c.error.empty() || c.error == "extra data after PSBT" ? "" : ": iostream error";
        EXPECT_EQ(FromHex(c.hex), c.error.empty() ? "" : c.error + suffix);
    }

    // A confidential chain refuses the unsigned transaction before any
    // other check of its entry.
    g_con_quillonmode = true;
    EXPECT_EQ(FromHex(kMagic + "020000" + tx_entry.substr(4) + "00" + v0_maps), "Unsigned tx is not allowed in PSET: iostream error");
    EXPECT_EQ(FromHex(kMagic + tx_entry + tx_entry + "00" + v0_maps), "Unsigned tx is not allowed in PSET: iostream error");
}

TEST_F(PsbtTest, NonWitnessUtxoMustMatchTheOutpoint)
{
    for (const bool confidential : {true, false}) {
        g_con_quillonmode = confidential;
        CMutableTransaction previous = confidential ? SpendingTransaction(1, 1) : PlainTransaction(1, 1);
        CMutableTransaction tx = confidential ? SpendingTransaction(1, 1) : PlainTransaction(1, 1);
        tx.vin[0].prevout = COutPoint(previous.GetHash(), 0);
        for (const uint32_t version : {0u, 2u}) {
            if (confidential && version == 0) continue;
            SCOPED_TRACE(std::to_string(version) + (confidential ? " confidential" : " plain"));
            PartiallySignedTx psbt(tx, version);
            psbt.inputs[0].non_witness_utxo = std::make_shared<const CTransaction>(previous);
            PartiallySignedTx read;
            std::string error;
            EXPECT_TRUE(PsbtFromBytes(read, Bytes(psbt), error)) << error;
            CMutableTransaction other = previous;
            other.nLockTime = 1;
            psbt.inputs[0].non_witness_utxo = std::make_shared<const CTransaction>(other);
            EXPECT_FALSE(PsbtFromBytes(read, Bytes(psbt), error));
            EXPECT_EQ(error, "Non-witness UTXO does not match outpoint hash: iostream error");
        }
    }
}

TEST_F(PsbtTest, GlobalEntriesAreWrittenInOrder)
{
    PartiallySignedTx psbt(2);
    // Two keys with the same fingerprint: the shorter path first.
    KeyOrigin long_path{{1, 1, 1, 1}, {1, 2}};
    KeyOrigin short_path{{1, 1, 1, 1}, {5}};
    psbt.xpubs[long_path].insert(TestXpub(2, 3));
    psbt.xpubs[short_path].insert(TestXpub(1, 4));
    psbt.scalar_offsets.insert(uint256(std::vector<unsigned char>(32, 0x99)));
    psbt.scalar_offsets.insert(uint256(std::vector<unsigned char>(32, 0x11)));
    const std::string hex = ToHexString(Bytes(psbt));
    const std::string first = XpubKeyHex(TestXpub(1, 4)) + "080101010105000000";
    const std::string second = XpubKeyHex(TestXpub(2, 3)) + "0c01010101" "01000000" "02000000";
    EXPECT_EQ(hex, kMagic + first + second + "0102" "0402000000" "0104" "0100" "0105" "0100" + "27fc047073657400" + std::string(64, '1') + "00" +
                       "27fc047073657400" + std::string(64, '9') + "00" + "01fb" "0402000000" "00");
    EXPECT_EQ(FromHex(hex), "");

    CDataStream key(SER_NETWORK, NET_PROTOCOL_VERSION);
    WritePsetKey(key, PSET_OUT_BLINDING_PUBKEY);
    EXPECT_EQ(StreamHex(key), "07fc047073657406");
}

TEST_F(PsbtTest, TextForm)
{
    const PartiallySignedTx psbt = RichV2();
    const std::string text = EncodePsbtBase64(psbt);
    PartiallySignedTx read;
    std::string error = "untouched";
    EXPECT_FALSE(PsbtFromBase64(read, text.substr(0, 8) + "\n" + text.substr(8), error));
    EXPECT_EQ(error, "invalid base64");
    EXPECT_FALSE(PsbtFromBase64(read, text.substr(0, 8) + " " + text.substr(8), error));
    EXPECT_EQ(error, "invalid base64");
    EXPECT_FALSE(PsbtFromBytes(read, std::vector<unsigned char>{}, error));
    EXPECT_NE(error.find("end of data"), std::string::npos) << error;
    error = "untouched";
    EXPECT_TRUE(PsbtFromBase64(read, text, error));
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(EncodePsbtBase64(read), text);
}

TEST(PsbtModel, ConstructionAndImport)
{
    ModeGuard mode(true);
    SelectParams("regtest");
    EXPECT_EQ(PartiallySignedTx(2).tx_version, 2);
    EXPECT_FALSE(PartiallySignedTx(0).tx_version);
    PartiallySignedTx only_proprietary(2);
    only_proprietary.proprietary.insert(PSBTProprietary{1, {1}, {0xfc, 1, 1, 1}, {}});
    EXPECT_TRUE(only_proprietary.IsNull());

    CMutableTransaction tx = SpendingTransaction(2, 3);
    tx.nVersion = 5;
    tx.vin[0].assetIssuance.nAmount = ExplicitValue(1);
    tx.vin[0].assetIssuance.nInflationKeys = CommittedValue(3);
    tx.vout[0].nNonce.vchCommitment.assign(33, 0x11);
    tx.vout[0].nNonce.vchCommitment[0] = 0x02;
    const CPubKey blinding_key = TestPubKey(7);
    const std::vector<unsigned char> key(blinding_key.begin(), blinding_key.end());
    tx.vout[0].nNonce.vchCommitment = key;
    tx.vout[1].nNonce.vchCommitment.assign(33, 0x09);
    const PartiallySignedTx psbt(tx, 2);
    EXPECT_FALSE(psbt.unsigned_tx);
    ASSERT_EQ(psbt.inputs.size(), 2u);
    ASSERT_EQ(psbt.outputs.size(), 3u);
    EXPECT_EQ(psbt.tx_version, 5);
    EXPECT_EQ(psbt.inputs[1].prev_txid, tx.vin[1].prevout.hash);
    EXPECT_EQ(psbt.inputs[1].prev_out, 0u);
    EXPECT_EQ(psbt.inputs[1].sequence, 0xFFFFFFFEu);
    EXPECT_EQ(psbt.inputs[0].m_issuance_value, 1);
    EXPECT_TRUE(psbt.inputs[0].m_issuance_value_commitment.IsNull());
    EXPECT_FALSE(psbt.inputs[0].m_issuance_inflation_keys);
    EXPECT_EQ(psbt.inputs[0].m_issuance_inflation_keys_commitment, CommittedValue(3));
    EXPECT_EQ(psbt.outputs[0].m_blinding_pubkey, TestPubKey(7));
    EXPECT_FALSE(psbt.outputs[1].m_blinding_pubkey.IsValid());
    EXPECT_EQ(psbt.outputs[2].amount, 1000);
    EXPECT_EQ(psbt.outputs[2].m_asset, ExplicitAsset().GetAsset().id);

    // A peg-in witness of the wrong shape leaves the record as it was; an
    // item that does not read is the stream's failure.
    CMutableTransaction pegin = SpendingTransaction(1, 1);
    pegin.vin[0].m_is_pegin = true;
    pegin.witness.vtxinwit.resize(1);
    pegin.witness.vtxinwit[0].m_pegin_witness.stack = {{1, 2, 3, 4, 5, 6, 7, 8}, std::vector<unsigned char>(32, 1), std::vector<unsigned char>(32, 2), {0x51}};
    const PartiallySignedTx short_witness(pegin, 2);
    EXPECT_FALSE(short_witness.inputs[0].m_peg_in_value);
    EXPECT_TRUE(short_witness.inputs[0].m_peg_in_claim_script.empty());
    pegin.witness.vtxinwit[0].m_pegin_witness.stack = {{1, 2, 3}, std::vector<unsigned char>(32, 1), std::vector<unsigned char>(32, 2), {0x51}, {}, {}};
    EXPECT_THROW(PartiallySignedTx(pegin, 2), std::ios_base::failure);

    // Records are addressed by position: a larger transaction is a range error.
    PartiallySignedTx small(2);
    EXPECT_THROW(small.ImportUnsignedTx(tx), std::out_of_range);
}

TEST(PsbtModel, LockTime)
{
    auto with = [](std::vector<std::pair<std::optional<uint32_t>, std::optional<uint32_t>>> locks, std::optional<uint32_t> fallback) {
        PartiallySignedTx psbt(2);
        psbt.fallback_locktime = fallback;
        for (const auto& [time, height] : locks) {
            PSBTInput in(2);
            in.time_locktime = time;
            in.height_locktime = height;
            psbt.inputs.push_back(in);
        }
        return psbt.ComputeLockTime();
    };
    EXPECT_EQ(with({{500000000, {}}, {600000000, {}}}, {}), 600000000u);
    EXPECT_EQ(with({{500000000, {}}, {600000000, {}}, {{}, 10}}, {}), std::nullopt);
    EXPECT_EQ(with({{10, 20}, {{}, 30}}, {}), 30u);
    EXPECT_EQ(with({{0, {}}, {{}, {}}}, 77), 77u);
    EXPECT_EQ(with({{0, 0}}, {}), 0u);
    EXPECT_EQ(with({}, 5), 5u);
}

TEST(PsbtModel, AppendRecords)
{
    ModeGuard mode(true);
    SelectParams("regtest");
    PSBTInput input(2);
    input.prev_txid = uint256(std::vector<unsigned char>(32, 0x77));
    input.prev_out = 1;
    PSBTOutput output(2);
    output.amount = 5;
    output.script = CScript() << OP_TRUE;

    // Version 0 grows its transaction.
    {
        PartiallySignedTx psbt(SpendingTransaction(1, 1), 0);
        PSBTInput v0_input = input;
        v0_input.m_psbt_version = 0;
        v0_input.final_script_sig = CScript() << OP_1;
        ASSERT_TRUE(psbt.AppendInput(v0_input));
        EXPECT_TRUE(v0_input.final_script_sig.empty());
        EXPECT_EQ(psbt.unsigned_tx->vin.size(), 2u);
        EXPECT_FALSE(psbt.AppendInput(v0_input)) << "the outpoint is already present";
        ASSERT_TRUE(psbt.AppendOutput(output));
        EXPECT_EQ(psbt.unsigned_tx->vout.size(), 2u);
        EXPECT_EQ(psbt.unsigned_tx->vout[1].nValue.GetAmount(), 5);
        PSBTOutput no_amount = output;
        no_amount.amount.reset();
        EXPECT_FALSE(psbt.AppendOutput(no_amount));
    }
    // Version 2 follows its modifiable flags.
    for (const uint8_t flags : {PSBT_TX_INPUTS_MODIFIABLE, PSBT_TX_OUTPUTS_MODIFIABLE}) {
        PartiallySignedTx psbt(2);
        psbt.tx_modifiable = flags;
        PSBTInput copy = input;
        EXPECT_EQ(psbt.AppendInput(copy), flags == PSBT_TX_INPUTS_MODIFIABLE);
        EXPECT_EQ(psbt.AppendOutput(output), flags == PSBT_TX_OUTPUTS_MODIFIABLE);
        if (flags == PSBT_TX_INPUTS_MODIFIABLE) { EXPECT_FALSE(psbt.AppendInput(copy)); }
    }
    // Lock-time requirements.
    PSBTInput height_input = input;
    height_input.height_locktime = 100;
    {
        PartiallySignedTx psbt(2);
        psbt.tx_modifiable = PSBT_TX_INPUTS_MODIFIABLE;
        PSBTInput time_input(2);
        time_input.prev_txid = uint256(std::vector<unsigned char>(32, 0x01));
        time_input.prev_out = 0;
        time_input.time_locktime = 600000000;
        ASSERT_TRUE(psbt.AppendInput(time_input));
        EXPECT_FALSE(psbt.AppendInput(height_input));
        EXPECT_EQ(psbt.inputs.size(), 1u);
    }
    {
        PartiallySignedTx psbt(2);
        psbt.tx_modifiable = PSBT_TX_INPUTS_MODIFIABLE;
        PSBTInput signed_input(2);
        signed_input.prev_txid = uint256(std::vector<unsigned char>(32, 0x01));
        signed_input.prev_out = 0;
        signed_input.partial_sigs[TestPubKey(1).GetID()] = {TestPubKey(1), {0x30}};
        ASSERT_TRUE(psbt.AppendInput(signed_input));
        EXPECT_FALSE(psbt.AppendInput(height_input)) << "signatures commit to lock time 0";
        psbt.inputs[0].partial_sigs.clear();
        EXPECT_TRUE(psbt.AppendInput(height_input));
    }
    PSBTInput no_txid(2);
    no_txid.prev_out = 0;
    PartiallySignedTx open(2);
    open.tx_modifiable = 3;
    EXPECT_FALSE(open.AppendInput(no_txid));
}

TEST(PsbtModel, Roles)
{
    const std::vector<std::string> names{"creator", "updater", "blinder", "signer", "finalizer", "extractor"};
    for (int r = 0; r < 6; ++r) EXPECT_EQ(PSBTRoleName(PSBTRole(r)), names[size_t(r)]);
}

TEST_F(PsbtTest, ReaderSurvivesDamagedBytes)
{
    for (const bool confidential : {true, false}) {
        SCOPED_TRACE(confidential ? "confidential" : "plain");
        g_con_quillonmode = confidential;
        std::vector<unsigned char> sample;
        if (confidential) {
            sample = Bytes(RichV2());
        } else {
            PartiallySignedTx psbt(PlainTransaction(2, 2), 0);
            psbt.inputs[0].witness_utxo = CTxOut(CBlindableAsset(CAsset()), ExplicitValue(700), GetScriptForRawPubKey(TestPubKey(3)));
            psbt.xpubs[KeyOrigin{}].insert(TestXpub(0, 2));
            sample = Bytes(psbt);
        }
        robustness::ExerciseWith(sample, [](const std::vector<unsigned char>& bytes) {
            PartiallySignedTx psbt;
            std::string error;
            if (PsbtFromBytes(psbt, bytes, error)) {
                // What was accepted writes back into bytes that read again.
                PartiallySignedTx again;
                const std::vector<unsigned char> written = Bytes(psbt);
                EXPECT_TRUE(PsbtFromBytes(again, written, error)) << error << " " << ToHexString(bytes) << " -> " << ToHexString(written);
            } else {
                const bool known = error == "extra data after PSBT" ||
                                   (error.size() > 16 && error.compare(error.size() - 16, 16, ": iostream error") == 0);
                EXPECT_TRUE(known) << error;
            }
        }, 1500);
    }
}

TEST(PsbtModel, MempoolRefusalCodes)
{
    std::string error;
    TxValidationState missing;
    missing.Invalid(TxValidationResult::TX_MISSING_INPUTS, "bad-txns-inputs-missingorspent");
    EXPECT_EQ(TransactionErrorFromValidation(missing, error), TransactionError::INPUTS_MISSING);
    EXPECT_EQ(error, "bad-txns-inputs-missingorspent");

    TxValidationState conflict;
    conflict.Invalid(TxValidationResult::TX_MEMPOOL_POLICY, "txn-mempool-conflict", "spends an input of abc");
    EXPECT_EQ(TransactionErrorFromValidation(conflict, error), TransactionError::MEMPOOL_REFUSED);
    EXPECT_EQ(error, "txn-mempool-conflict, spends an input of abc");

    TxValidationState broken;
    broken.Error("mempool full of surprises");
    EXPECT_EQ(TransactionErrorFromValidation(broken, error), TransactionError::MEMPOOL_FAILURE);
    EXPECT_EQ(error, "mempool full of surprises");
}
