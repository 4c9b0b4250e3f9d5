// Confidential slots, the transaction model, its wire format in both layouts,
// hashes, totals, text forms and the context-free checks.
#include <consensus/merkle.h>
#include <consensus/tx_check.h>
#include <hash.h>
#include <primitives/transaction.h>
#include <test/primitives/mode_guard.h>

#include <gtest/gtest.h>

#include <functional>

namespace {



// Reads one transaction from hex and returns the failure message, or an empty string on success.
// It reports only how the read ended; bytes left over in the stream do not show in the result.
std::string TxError(const std::string& hex, int version = NET_PROTOCOL_VERSION)
{
    CDataStream ss = StreamOf(hex, SER_NETWORK, version);
    CMutableTransaction mtx;
    try {
        ss >> mtx;
    } catch (const std::ios_base::failure& e) {
        return Msg(e);
    }
    return "";
}

// Gives a hash with one chosen byte at the front and zeros after it, so tests can name distinct
// hashes and assets by a small number.
uint256 U(uint8_t first)
{
    uint256 u;
    u.data()[0] = first;
    return u;
}

// The amount is stored without a range check, which lets the tests below build outputs with
// negative or too large amounts. Passing an empty script with an explicit amount makes a fee
// output in quillon mode.
CTxOut ExplicitOut(CAmount amount, uint8_t asset_byte = 0x11, CScript script = CScript() << OP_TRUE)
{
    CAsset asset(U(asset_byte));
    return CTxOut(CBlindableAsset(asset), CBlindableValue(amount), script);
}

// Has the shape of a commitment, a prefix and 32 further bytes, but the bytes are filler. That is
// enough wherever only prefix and length are examined.
CBlindableValue CommittedValue(uint8_t prefix = 0x08)
{
    CBlindableValue v;
    v.vchCommitment.assign(33, 0x5a);
    v.vchCommitment[0] = prefix;
    return v;
}

// A transaction that uses every field of the quillon layout.
CMutableTransaction FullQuillonTx()
{
    CMutableTransaction mtx;
    mtx.nVersion = 2;
    mtx.nLockTime = 77;
    CTxIn in1(U(1), 5, CScript() << OP_TRUE, 0xfffffffe);
    // Both issuance amounts are set, one explicit and one committed, and the denomination differs
    // from its default of 8, so a reader that skipped one of them would be caught.
    in1.assetIssuance.assetBlindingNonce = U(2);
    in1.assetIssuance.assetEntropy = U(3);
    in1.assetIssuance.nAmount = CBlindableValue(1000);
    in1.assetIssuance.nInflationKeys = CommittedValue(0x09);
    in1.assetIssuance.denomination = 2;
    in1.m_is_pegin = true;
    CTxIn in2(U(4), 0);
    mtx.vin = {in1, in2};
    CTxOut out1 = ExplicitOut(50);
    // Filling all 33 bytes with one value also sets the prefix, which is the first byte: 02 here
    // for the nonce, 0b below for a committed asset.
    out1.nNonce.vchCommitment.assign(33, 0x02);
    CTxOut out2(CBlindableAsset(CAsset(U(7))), CommittedValue(), CScript() << OP_DUP);
    out2.nAsset.vchCommitment.assign(33, 0x0b);
    mtx.vout = {out1, out2};
    mtx.witness.vtxinwit.resize(2);
    mtx.witness.vtxinwit[0].vchIssuanceAmountRangeproof = {1, 2, 3};
    mtx.witness.vtxinwit[0].vchInflationKeysRangeproof = {4};
    // The second item is empty, so the test also notices an empty stack item being dropped.
    mtx.witness.vtxinwit[0].scriptWitness.stack = {{0xab, 0xcd}, {}};
    mtx.witness.vtxinwit[0].m_pegin_witness.stack = {{9, 9}};
    mtx.witness.vtxinwit[1].scriptWitness.stack = {{1}};
    // The first output record stays empty in front of a filled one, so it has to be written to
    // keep the second at its place.
    mtx.witness.vtxoutwit.resize(2);
    mtx.witness.vtxoutwit[1].vchSurjectionproof = {5, 6};
    mtx.witness.vtxoutwit[1].vchRangeproof = {7};
    return mtx;
}

// Compares two transactions field by field, so a failure shows which part differs. The witnesses
// are compared in padded form, since a reader may return a full list of records where the original
// had fewer.
void ExpectTxEqual(const CMutableTransaction& a, const CMutableTransaction& b)
{
    EXPECT_EQ(a.nVersion, b.nVersion);
    EXPECT_EQ(a.nLockTime, b.nLockTime);
    EXPECT_TRUE(a.vin == b.vin);
    EXPECT_TRUE(a.vout == b.vout);
    // A missing record at the end of a list counts as an empty record.
    auto padded = [](const CMutableTransaction& t) {
        CTransactionWitness w = t.witness;
        w.vtxinwit.resize(t.vin.size());
        w.vtxoutwit.resize(t.vout.size());
        return w;
    };
    EXPECT_TRUE(padded(a) == padded(b));
}

// Writes, reads back and writes again under the same version, expecting the read to use up the
// stream and both writes to give identical bytes. It does not compare the result with mtx; the
// caller does that, because a no-witness version loses the witness by design. first_hex, when
// given, receives the first serialization.
CMutableTransaction RoundTrip(const CMutableTransaction& mtx, int version, std::string* first_hex = nullptr)
{
    CDataStream ss(SER_NETWORK, version);
    ss << mtx;
    std::string hex = StreamHex(ss);
    if (first_hex) *first_hex = hex;
    CMutableTransaction back;
    ss >> back;
    EXPECT_TRUE(ss.empty());
    EXPECT_EQ(SerHex(back, SER_NETWORK, version), hex) << "re-serialization differs";
    return back;
}

} // namespace

TEST(ConfidentialTest, SlotReadersByPrefix)
{
    ModeGuard mode(true);
    struct Case {
        const char* name;
        std::string hex;
        std::function<std::string(const std::string&)> read;
        const char* error;
    };
    // Two hex digits make a byte, so these are bodies of 32 and 8 bytes.
    const std::string tail32(64, '7');
    const std::string tail8(16, '7');
    auto value = [](const std::string& h) { return ReadError<CBlindableValue>(h); };
    auto asset = [](const std::string& h) { return ReadError<CBlindableAsset>(h); };
    auto nonce = [](const std::string& h) { return ReadError<CConfidentialNonce>(h); };
    // The prefix decides both the form and the number of bytes that follow, and each kind of slot
    // has its own set. 01 is followed by 8 bytes in a value but 32 in an asset; 08 and 09 belong
    // to values, 0b to assets and 02 to nonces. A prefix of another kind is refused even when the
    // length would fit.
    const Case cases[] = {
        {"null value", "00", value, ""},
        {"explicit value", "01" + tail8, value, ""},
        {"committed value 08", "08" + tail32, value, ""},
        {"committed value 09", "09" + tail32, value, ""},
        {"asset prefix as value", "0a" + tail32, value, "Unrecognized serialization prefix"},
        {"value prefix 04", "04" + tail32, value, "Unrecognized serialization prefix"},
        {"value prefix 0c", "0c" + tail32, value, "Unrecognized serialization prefix"},
        {"short explicit value", "01" + tail8.substr(2), value, "CDataStream::read(): end of data"},
        {"explicit asset", "01" + tail32, asset, ""},
        {"committed asset", "0b" + tail32, asset, ""},
        {"value prefix as asset", "08" + tail32, asset, "Unrecognized serialization prefix"},
        {"nonce key 02", "02" + tail32, nonce, ""},
        {"value prefix as nonce", "08" + tail32, nonce, "Unrecognized serialization prefix"},
        {"asset prefix as nonce", "0a" + tail32, nonce, "Unrecognized serialization prefix"},
        {"nonce prefix 07", "07" + tail32, nonce, "Unrecognized serialization prefix"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.read(c.hex), c.error) << c.name;

    // Each read consumes exactly its form.
    CDataStream ss = StreamOf("00" "01" + tail8 + "01" + tail32 + "ff");
    CBlindableValue v1, v2;
    CBlindableAsset a;
    // 1 byte, then 9, then 33. The same prefix 01 is read with two different lengths, depending on
    // the target type, and the trailing ff must be left over.
    ss >> v1 >> v2 >> a;
    EXPECT_TRUE(v1.IsNull());
    EXPECT_TRUE(v2.IsExplicit());
    EXPECT_TRUE(a.IsExplicit());
    EXPECT_EQ(ss.size(), 1u);
}

TEST(ConfidentialTest, ExplicitAmountsAreBigEndian)
{
    ModeGuard mode(true);
    // Prefix 01 and eight bytes, highest first, unlike the little-endian amounts of the plain
    // layout. Negative amounts use two's complement and survive the trip back.
    EXPECT_EQ(ToHexString(CBlindableValue(1).vchCommitment), "010000000000000001");
    CBlindableValue minus(-1);
    EXPECT_EQ(ToHexString(minus.vchCommitment), "01ffffffffffffffff");
    EXPECT_EQ(minus.GetAmount(), -1);
    g_con_quillonmode = false;
    EXPECT_EQ(minus.GetAmount(), -1);
    // In plain mode a null value reads as -1, the same result as an explicit -1, so the amount
    // alone cannot tell the two apart.
    EXPECT_EQ(CBlindableValue().GetAmount(), -1);

    CBlindableValue odd;
    // Prefix and length must agree. 33 bytes is the length of a commitment, but prefix 1 calls for
    // the 9-byte explicit form, so the value is neither.
    odd.vchCommitment.assign(33, 0);
    odd.vchCommitment[0] = 1;
    EXPECT_FALSE(odd.IsExplicit());
    EXPECT_FALSE(odd.IsCommitment());
    EXPECT_FALSE(odd.IsValid());
    // The opposite mismatch: the explicit length under a commitment prefix.
    odd.vchCommitment.assign(9, 0);
    odd.vchCommitment[0] = 8;
    EXPECT_FALSE(odd.IsValid());

    // An asset made of zero bytes is still explicit and takes 33 bytes. Null means that no asset
    // is stored, not that its bytes are zero.
    CBlindableAsset zero(CAsset{});
    EXPECT_FALSE(zero.IsNull());
    EXPECT_TRUE(zero.IsExplicit());
    EXPECT_EQ(zero.vchCommitment.size(), 33u);
}

TEST(TransactionTest, InputWordCarriesIssuanceAndPeginFlags)
{
    ModeGuard mode(true);
    CTxIn in(U(1), 5);
    in.assetIssuance.nAmount = CBlindableValue(10);
    in.m_is_pegin = true;
    std::string hex = SerHex(in);
    // The word follows the 32-byte hash, so it starts at hex digit 64. Index 5 with 0x80000000 for
    // the issuance and 0x40000000 for the peg-in is 0xc0000005, little-endian 050000c0.
    EXPECT_EQ(hex.substr(64, 8), "050000c0");
    CDataStream ss = StreamOf(hex);
    CTxIn back;
    ss >> back;
    EXPECT_TRUE(back == in);
    EXPECT_TRUE(ss.empty());

    // The null index carries neither flag nor issuance.
    CTxIn coinbase{COutPoint()};
    coinbase.assetIssuance.nAmount = CBlindableValue(10);
    coinbase.m_is_pegin = true;
    hex = SerHex(coinbase);
    EXPECT_EQ(hex.substr(64, 8), "ffffffff");
    CDataStream ss2 = StreamOf(hex);
    ss2 >> back;
    // back still holds the issuance and peg-in flag of the previous read, so these checks also
    // show that reading resets both, with the denomination back at 8.
    EXPECT_TRUE(back.assetIssuance.IsNull());
    EXPECT_EQ(back.assetIssuance.denomination, 8);
    EXPECT_FALSE(back.m_is_pegin);

    // Both amounts null behind the issuance bit.
    const std::string word_with_issuance = std::string(64, '1') + "01000080" + "00" + "ffffffff";
    // 64 zero bytes stand for the nonce and entropy, followed by two null amounts and the
    // denomination 8. A set issuance bit must be backed by at least one amount, or the input is
    // refused.
    EXPECT_EQ(ReadError<CTxIn>(word_with_issuance + std::string(128, '0') + "00" "00" "08"), "Superfluous issuance record");

    // The plain layout has no flag bits: the same word is simply the index 0x80000001, and no
    // issuance record is expected after the sequence.
    g_con_quillonmode = false;
    CDataStream plain = StreamOf(std::string(64, '1') + "01000080" + "00" + "ffffffff");
    plain >> back;
    EXPECT_EQ(back.prevout.n, 0x80000001u);
    EXPECT_TRUE(back.assetIssuance.IsNull());
}

TEST(TransactionTest, OutputFormsByMode)
{
    ModeGuard mode(true);
    // Null asset, null value, null nonce and empty script take one byte each. Such an output can
    // be written but not read back, as the next check shows.
    EXPECT_EQ(SerHex(CTxOut()), "00000000");
    EXPECT_EQ(ReadError<CTxOut>("00000000"), "Confidential values may not be null");
    EXPECT_EQ(ReadError<CTxOut>("01" + std::string(64, '1') + "00" "00" "00"), "Confidential values may not be null");
    // An explicit amount of zero is accepted, because zero is not null. The nonce may stay null.
    EXPECT_EQ(ReadError<CTxOut>("01" + std::string(64, '1') + "01" + std::string(16, '0') + "00" "00"), "");

    g_con_quillonmode = false;
    // The constructor depends on the mode: here a new output has an explicit asset and the amount
    // -1, where quillon mode leaves both null. With no fee outputs in plain mode, the empty script
    // does not make it one.
    CTxOut fresh;
    EXPECT_TRUE(fresh.nAsset.IsExplicit());
    EXPECT_EQ(fresh.nValue.GetAmount(), -1);
    EXPECT_FALSE(fresh.IsFee());
    EXPECT_EQ(SerHex(fresh), "ffffffffffffffff00");
    // Eight little-endian bytes, 0x32 = 50, then a one-byte script. The asset and nonce do not
    // appear in this layout.
    CDataStream ss = StreamOf("3200000000000000" "0151");
    CTxOut back;
    ss >> back;
    EXPECT_EQ(back.nValue.GetAmount(), 50);
    EXPECT_EQ(ToHexString(back.scriptPubKey), "51");
}

TEST(TransactionTest, QuillonLayoutKnownBytes)
{
    ModeGuard mode(true);
    CMutableTransaction empty;
    // Four version bytes, the flag byte, two zero counts and four lock time bytes: 11 in total.
    EXPECT_EQ(SerHex(empty), "0200000000000000000000");
    ExpectTxEqual(RoundTrip(empty, NET_PROTOCOL_VERSION), empty);

    CMutableTransaction mtx;
    mtx.vin.emplace_back(U(1), 0);
    mtx.vout.push_back(ExplicitOut(1));
    mtx.witness.vtxinwit.resize(1);
    mtx.witness.vtxinwit[0].scriptWitness.stack = {{0xab, 0xcd}};
    std::string hex = SerHex(mtx);
    EXPECT_EQ(hex.substr(8, 2), "01");
    // The witness section comes after the lock time. Its nine bytes are two empty issuance proofs
    // (00 00), a stack of one two-byte item (01 02 abcd), an empty peg-in witness (00) and two
    // empty output proofs (00 00).
    EXPECT_EQ(hex.substr(hex.size() - 18), "00000102abcd000000");
    // A missing output record is written as an empty one.
    EXPECT_TRUE(mtx.witness.vtxoutwit.empty());

    // The no-witness form drops the section and clears the flag.
    std::string nowit = SerHex(mtx, SER_NETWORK, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS);
    EXPECT_EQ(nowit.substr(8, 2), "00");
    // The difference is the nine witness bytes alone: the flag byte is still present, but zero.
    EXPECT_EQ(nowit.size(), hex.size() - 18);
}

TEST(TransactionTest, QuillonLayoutRoundTripsEveryField)
{
    ModeGuard mode(true);
    const CMutableTransaction mtx = FullQuillonTx();
    CMutableTransaction back = RoundTrip(mtx, NET_PROTOCOL_VERSION);
    ExpectTxEqual(back, mtx);
    // The disk form is the same layout.
    ExpectTxEqual(RoundTrip(mtx, DISK_CLIENT_VERSION), mtx);
    // Reading ignores the stream's no-witness bit.
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    ss << mtx;
    // The bytes were written with a witness and only the reader is told otherwise. The flag byte
    // in the data decides, so the witness must come back complete.
    ss.SetVersion(NET_PROTOCOL_VERSION | VERSION_NO_WITNESS);
    CMutableTransaction back2;
    ss >> back2;
    ExpectTxEqual(back2, mtx);
    // The size is counted without producing bytes and must match the real length, which is half
    // the number of hex digits.
    EXPECT_EQ(GetSerializeSize(mtx, NET_PROTOCOL_VERSION), SerHex(mtx).size() / 2);
    EXPECT_EQ(GetSerializeSize(mtx, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS),
              SerHex(mtx, SER_NETWORK, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS).size() / 2);
}

TEST(TransactionTest, MalformedQuillonTransactions)
{
    ModeGuard mode(true);
    CMutableTransaction mtx;
    mtx.vin.emplace_back(U(1), 0);
    mtx.vout.push_back(ExplicitOut(1));
    // Ten hex digits are the four version bytes and the flag byte. The rest can then be joined to
    // another flag or cut short in the rows below.
    const std::string body = SerHex(mtx).substr(10); // after version and flag byte
    const std::string version = "02000000";
    struct Case {
        const char* name;
        std::string hex;
        const char* error;
    };
    // The witness flag with nothing but empty records is refused, since the flag must announce at
    // least one non-empty record. fe00000002 is the largest count the size check accepts, so that
    // row fails for lack of data instead. The last row keeps the first 84 digits of body, the
    // input count (2) plus one input (72 + 2 + 8), and attaches an output whose value is null.
    const Case cases[] = {
        {"flag with all records empty", version + "01" + body + "00000000" "0000", "Superfluous witness record"},
        {"unknown flag bit", version + "02" + body, "Unknown transaction optional data"},
        {"unknown flag bit with witness", version + "03" + body + "00000101ff00" "0000", "Unknown transaction optional data"},
        {"witness cut short", version + "01" + body + "000001", "CDataStream::read(): end of data"},
        {"truncated lock time", version + "00" + body.substr(0, body.size() - 2), "CDataStream::read(): end of data"},
        {"oversized input count", version + "00" "fe01000002", "ReadCompactSize(): size too large"},
        {"input count without inputs", version + "00" "fe00000002", "CDataStream::read(): end of data"},
        {"null output value", version + "00" + body.substr(0, 84) + "01" "01" + std::string(64, '1') + "00" "00" "00" "00000000",
         "Confidential values may not be null"},
    };
    for (const auto& c : cases) EXPECT_EQ(TxError(c.hex), c.error) << c.name;
    // The exactly formed transaction reads.
    EXPECT_EQ(TxError(version + "00" + body), "");
}

TEST(TransactionTest, PlainLayoutKnownBytes)
{
    ModeGuard mode(false);
    CMutableTransaction empty;
    // One byte shorter than the empty quillon form, because there is no flag byte after the
    // version.
    EXPECT_EQ(SerHex(empty), "02000000000000000000");
    ExpectTxEqual(RoundTrip(empty, NET_PROTOCOL_VERSION), empty);

    CMutableTransaction mtx;
    mtx.vin.emplace_back(U(1), 0);
    CTxOut out;
    out.nValue.SetToAmount(5);
    mtx.vout.push_back(out);
    mtx.witness.vtxinwit.resize(1);
    mtx.witness.vtxinwit[0].scriptWitness.stack = {{0xab, 0xcd}};
    std::string hex = SerHex(mtx);
    // A zero where the input count would stand, then flag 01, announces the witness.
    EXPECT_EQ(hex.substr(8, 4), "0001");
    // Here the witness stands before the lock time, so the last eight digits are skipped: one
    // item, two bytes long, abcd.
    EXPECT_EQ(hex.substr(hex.size() - 8 - 8, 8), "0102abcd");
    CMutableTransaction back = RoundTrip(mtx, NET_PROTOCOL_VERSION);
    ExpectTxEqual(back, mtx);

    // No inputs but an output: only a no-witness reader gets it back.
    CMutableTransaction no_inputs;
    no_inputs.vout.push_back(out);
    // A reader that allows witnesses would take the zero input count for the marker and the output
    // count 01 for the witness flag.
    ExpectTxEqual(RoundTrip(no_inputs, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS), no_inputs);

    // The substring is the inputs and outputs alone: 12 digits of version, marker and flag are
    // dropped in front, and 8 of witness plus 8 of lock time at the end. The single empty stack
    // put back behind it makes the flag superfluous.
    EXPECT_EQ(TxError("02000000" "00" "01" + hex.substr(12, hex.size() - 12 - 16) + "00" "00000000"), "Superfluous witness record");
    EXPECT_EQ(TxError("02000000" "00" "02" + hex.substr(12, hex.size() - 12 - 16) + "00000000"), "Unknown transaction optional data");
}

// Regression: the plain layout dropped peg-in flags, peg-in witnesses,
// issuances and proofs that it cannot carry, so the bytes read back into a
// different transaction. Everything it carries survives a write and a read;
// a transaction holding anything else is refused before any byte is written.
TEST(TransactionTest, PlainLayoutKeepsEveryFieldOrRefuses)
{
    ModeGuard mode(false);
    CTxOut out;
    out.nValue.SetToAmount(5);
    out.scriptPubKey = CScript() << OP_TRUE;
    CMutableTransaction full;
    full.nVersion = 3;
    full.nLockTime = 77;
    // The second index has its top bit set. In this layout that is an ordinary index, so it must
    // come back unchanged and without an issuance.
    full.vin = {CTxIn(U(1), 0, CScript() << OP_DUP, 7), CTxIn(U(2), 0x80000001)};
    full.vout = {out, out};
    full.vout[1].nValue.SetToAmount(0);
    full.witness.vtxinwit.resize(2);
    full.witness.vtxinwit[0].scriptWitness.stack = {{0x01}, {}};
    full.witness.vtxinwit[1].scriptWitness.stack = {{0x05, 0x06}};
    CMutableTransaction back = RoundTrip(full, NET_PROTOCOL_VERSION);
    ExpectTxEqual(back, full);
    EXPECT_EQ(back.vin[0].nSequence, 7u);
    EXPECT_EQ(back.vin[1].prevout.n, 0x80000001u);
    back = RoundTrip(full, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS);
    // Inputs and outputs survive the no-witness form, and what it leaves out comes back as a null
    // witness rather than as stale data.
    EXPECT_TRUE(back.vin == full.vin && back.vout == full.vout && back.witness.IsNull());

    struct Case {
        const char* name;
        std::function<void(CMutableTransaction&)> spoil;
        const char* error;
        // Peg-in flags and issuances belong to the inputs, which are written in both forms, so
        // they are refused either way. The proofs and the peg-in witness belong to the witness,
        // which the no-witness form omits as a whole, so there they are no obstacle.
        bool also_without_witness;
    };
    const std::vector<Case> cases = {
        {"peg-in input", [](CMutableTransaction& t) { t.vin[1].m_is_pegin = true; },
         "Plain transaction layout cannot carry a peg-in input", true},
        {"asset issuance", [](CMutableTransaction& t) { t.vin[0].assetIssuance.nAmount = CBlindableValue(10); },
         "Plain transaction layout cannot carry an asset issuance", true},
        {"peg-in witness", [](CMutableTransaction& t) { t.witness.vtxinwit[0].m_pegin_witness.stack = {{0x02, 0x03}}; },
         "Plain transaction layout cannot carry a peg-in witness", false},
        {"issuance amount proof", [](CMutableTransaction& t) { t.witness.vtxinwit[1].vchIssuanceAmountRangeproof = {4}; },
         "Plain transaction layout cannot carry issuance range proofs", false},
        {"inflation keys proof", [](CMutableTransaction& t) { t.witness.vtxinwit[0].vchInflationKeysRangeproof = {4}; },
         "Plain transaction layout cannot carry issuance range proofs", false},
        {"output range proof",
         [](CMutableTransaction& t) {
             // full has no output records, so they must be created before one can be filled.
             // Putting the proof in the second record shows that the check looks past an empty
             // first one.
             t.witness.vtxoutwit.resize(2);
             t.witness.vtxoutwit[1].vchRangeproof = {1, 2, 3};
         },
         "Plain transaction layout cannot carry output proofs", false},
        {"output surjection proof",
         [](CMutableTransaction& t) {
             t.witness.vtxoutwit.resize(1);
             t.witness.vtxoutwit[0].vchSurjectionproof = {1};
         },
         "Plain transaction layout cannot carry output proofs", false},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that one change cannot cause the refusal expected from
        // another.
        CMutableTransaction tx = full;
        c.spoil(tx);
        for (int version : {NET_PROTOCOL_VERSION, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS}) {
            const bool refused = version == NET_PROTOCOL_VERSION || c.also_without_witness;
            CDataStream ss(SER_NETWORK, version);
            std::string error;
            try {
                ss << tx;
            } catch (const std::ios_base::failure& e) {
                error = Msg(e);
            }
            EXPECT_EQ(error, refused ? c.error : "") << c.name << " version " << version;
            // An empty stream shows that the check runs ahead of the first write; a refusal
            // halfway would leave a partial transaction behind.
            if (refused) { EXPECT_TRUE(ss.empty()) << c.name << ": nothing written"; }
        }
    }
    // The same transactions are written whole by the quillon layout.
    g_con_quillonmode = true;
    for (const auto& c : cases) {
        CMutableTransaction tx = full;
        tx.vin[1].prevout.n = 1; // no flag bits in a quillon outpoint index
        for (auto& o : tx.vout) o = ExplicitOut(5);
        // The change is applied last, after the index and outputs have been adapted, so the
        // adaptation cannot overwrite it.
        c.spoil(tx);
        ExpectTxEqual(RoundTrip(tx, NET_PROTOCOL_VERSION), tx);
    }
}

TEST(TransactionTest, HashesCoverWhatTheyShould)
{
    ModeGuard mode(true);
    CMutableTransaction mtx;
    mtx.vin.emplace_back(U(1), 0);
    mtx.vout.push_back(ExplicitOut(1));
    CTransaction plain_tx(mtx);
    EXPECT_EQ(plain_tx.GetFullHash(), plain_tx.GetHash());
    EXPECT_EQ(plain_tx.GetHash(), mtx.GetHash());
    // The transaction hash is the double SHA-256 of the no-witness form. The version passed holds
    // nothing but the no-witness bit, so the hash does not depend on a protocol version.
    EXPECT_EQ(plain_tx.GetHash(), Hash256(H(SerHex(mtx, SER_NETWORK, VERSION_NO_WITNESS))));

    mtx.witness.vtxoutwit.resize(1);
    mtx.witness.vtxoutwit[0].vchSurjectionproof = {1};
    CTransaction wit_tx(mtx);
    // Adding a proof must not change the hash that outpoints refer to; only the full hash, taken
    // over the form with witness, may move.
    EXPECT_EQ(wit_tx.GetHash(), plain_tx.GetHash());
    EXPECT_NE(wit_tx.GetFullHash(), plain_tx.GetFullHash());
    EXPECT_EQ(wit_tx.GetFullHash(), Hash256(H(SerHex(mtx, SER_NETWORK, 0))));
    EXPECT_EQ(wit_tx.GetTotalSize(), SerHex(mtx).size() / 2);

    CMutableTransaction fresh;
    EXPECT_EQ(fresh.nVersion, 2);
    EXPECT_EQ(fresh.nLockTime, 0u);
    EXPECT_TRUE(fresh.witness.IsEmpty());
}

TEST(TransactionTest, WitnessRootIgnoresCoinbaseWitness)
{
    ModeGuard mode(true);
    CMutableTransaction cb;
    cb.vin.emplace_back(COutPoint(), CScript() << OP_TRUE << OP_TRUE);
    cb.vout.push_back(ExplicitOut(1));
    // The root is taken before a witness is added. A null outpoint as the sole input is what makes
    // this a coinbase, and the root must come out the same afterwards.
    const uint256 bare = CTransaction(cb).GetWitnessRootHash();
    cb.witness.vtxinwit.resize(1);
    cb.witness.vtxinwit[0].scriptWitness.stack = {{1, 2, 3}};
    EXPECT_EQ(CTransaction(cb).GetWitnessRootHash(), bare);

    // The witness root by its definition, for one input and one output.
    CMutableTransaction mtx;
    mtx.vin.emplace_back(U(1), 0);
    mtx.vout.push_back(ExplicitOut(1));
    mtx.witness.vtxinwit.resize(1);
    mtx.witness.vtxinwit[0].scriptWitness.stack = {{7}};
    // A leaf is the hash of a field's serialized form. An empty field is hashed as well, as its
    // zero count, so it still contributes a leaf.
    auto leaf = [](const auto& x) { return SerializeHash(x, SER_GETHASH, 0); };
    const std::vector<unsigned char> none;
    const std::vector<std::vector<unsigned char>> no_items, one_item{{7}};
    // The order is fixed: issuance amount proof, inflation keys proof, script witness, peg-in
    // witness. Swapping two of them gives a different root.
    uint256 in_leaf = ComputeFastMerkleRoot({leaf(none), leaf(none), leaf(one_item), leaf(no_items)});
    uint256 out_leaf = ComputeFastMerkleRoot({leaf(none), leaf(none)});
    // With one input and one output, each record's root already stands for its whole side, and the
    // two are combined with the input side first.
    EXPECT_EQ(CTransaction(mtx).GetWitnessRootHash(), MerkleHashMidstate(in_leaf, out_leaf));
}

TEST(TransactionTest, ValueOutMapTotals)
{
    ModeGuard mode(true);
    CMutableTransaction mtx;
    mtx.vout = {ExplicitOut(5, 1), ExplicitOut(7, 1), ExplicitOut(2, 2)};
    // Same asset as the first two outputs, but a committed amount cannot be added up. It is left
    // out, and the total stays at 5 + 7 = 12.
    mtx.vout.push_back(CTxOut(CBlindableAsset(CAsset(U(1))), CommittedValue(), CScript()));
    AssetAmountMap totals = CTransaction(mtx).GetValueOutMap();
    EXPECT_EQ(totals.size(), 2u);
    EXPECT_EQ(AmountOf(totals, CAsset(U(1))), 12);
    EXPECT_EQ(AmountOf(totals, CAsset(U(2))), 2);

    // Both amounts are valid on their own and it is their sum that leaves the range, so the
    // running total has to be checked too.
    mtx.vout = {ExplicitOut(MAX_MONEY, 1), ExplicitOut(MAX_MONEY, 1)};
    EXPECT_THROW(CTransaction(mtx).GetValueOutMap(), std::runtime_error);
    mtx.vout = {ExplicitOut(-1, 1)};
    EXPECT_THROW(CTransaction(mtx).GetValueOutMap(), std::runtime_error);
}

TEST(TransactionTest, TextForms)
{
    ModeGuard mode(true);
    uint256 h;
    for (int i = 0; i < 32; ++i) h.data()[i] = uint8_t(i + 1);
    // Hashes print with their last byte first, cut to ten digits: bytes 32 down to 28 are 20 1f 1e
    // 1d 1c.
    EXPECT_EQ(COutPoint(h, 3).ToString(), "COutPoint(201f1e1d1c, 3)");
    EXPECT_EQ(COutPoint().ToString(), "COutPoint(0000000000, 4294967295)");

    CTxIn coinbase(COutPoint(), CScript() << OP_TRUE << OP_DUP);
    // A coinbase shows its script in hex after the word coinbase, in place of the scriptSig field.
    EXPECT_EQ(coinbase.ToString(), "CTxIn(COutPoint(0000000000, 4294967295), coinbase 5176)");
    CScript long_script;
    for (int i = 0; i < 20; ++i) long_script << OP_DUP;
    CTxIn in(COutPoint(h, 1), long_script, 7);
    // The script is cut to 24 digits, or 12 bytes. The replacements turn every second 7 into a 6,
    // which spells 76, the byte of OP_DUP, twelve times.
    EXPECT_EQ(in.ToString(), "CTxIn(COutPoint(201f1e1d1c, 1), scriptSig=" + std::string(24, '7').replace(1, 1, "6").replace(3, 1, "6").replace(5, 1, "6").replace(7, 1, "6").replace(9, 1, "6").replace(11, 1, "6").replace(13, 1, "6").replace(15, 1, "6").replace(17, 1, "6").replace(19, 1, "6").replace(21, 1, "6").replace(23, 1, "6") + ", nSequence=7)");

    CTxOut out = ExplicitOut(150000000, 0, long_script);
    // The amount is shown in units of 100,000,000 with eight decimals, and the script is cut to 30
    // digits here, not 24. An explicit asset prints in full even when it is zero.
    EXPECT_EQ(out.ToString(), "CTxOut(nAsset=" + std::string(64, '0') + ", nValue=1.50000000, scriptPubKey=" + ToHexString(long_script).substr(0, 30) + ")");
    CTxOut null_asset;
    null_asset.nValue = CommittedValue();
    // A null asset is left out along with its label, and a committed amount prints as a word
    // because there is no number to show.
    EXPECT_EQ(null_asset.ToString(), "CTxOut(nValue=CONFIDENTIAL, scriptPubKey=)");
    // 7 characters of CTxOut(, 7 of nAsset=, 64 digits and a comma with a space come first: 80.
    EXPECT_EQ(ExplicitOut(1).ToString().find("nValue=0.00000001"), 80u);

    CMutableTransaction mtx;
    mtx.vin = {CTxIn(COutPoint(h, 0)), CTxIn(COutPoint(h, 1))};
    mtx.vout = {ExplicitOut(1)};
    std::string text = CTransaction(mtx).ToString();
    // One line for the header, two for the inputs and one for the output.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
    // The first and last match are the same, so there is a single output line.
    EXPECT_EQ(text.rfind("    CTxOut(", std::string::npos), text.find("    CTxOut("));
    EXPECT_EQ(text.substr(0, 17), "CTransaction(hash");
}

TEST(TxCheckTest, RejectReasonsInOrder)
{
    ModeGuard mode(true);
    auto tx_with = [](std::vector<CTxIn> vin, std::vector<CTxOut> vout) {
        CMutableTransaction mtx;
        mtx.vin = std::move(vin);
        mtx.vout = std::move(vout);
        return CTransaction(mtx);
    };
    CBlindableValue bad_value;
    bad_value.vchCommitment.assign(9, 0);
    // A commitment prefix on a value of explicit length. Such a value cannot come from the stream
    // readers, so it is built by hand.
    bad_value.vchCommitment[0] = 0x08;
    CTxOut bad_out(CBlindableAsset(CAsset(U(1))), bad_value, CScript() << OP_TRUE);
    CTxOut null_value_out(CBlindableAsset(CAsset(U(1))), CBlindableValue(), CScript() << OP_TRUE);
    CTxOut committed_out(CBlindableAsset(CAsset(U(1))), CommittedValue(), CScript() << OP_TRUE);
    const CTxIn in1(U(1), 0), in2(U(1), 1);
    // Two opcodes make a two-byte script, the shortest a coinbase may have; 100 bytes is the
    // longest, hence the two sizes below.
    const CTxIn cb2(COutPoint(), CScript() << OP_TRUE << OP_TRUE);
    CScript script101;
    script101.resize(101);
    CScript script100;
    script100.resize(100);
    // Wrong in two ways, with a negative amount and a script of over a million bytes. The reported
    // reason therefore shows which check runs first.
    CTxOut big_out = ExplicitOut(-1);
    big_out.scriptPubKey.resize(1000001);
    CTxOut fee = ExplicitOut(1, 1, CScript());

    struct Case {
        const char* name;
        CTransaction tx;
        const char* reason; // empty: passes
    };
    // Several rows break more than one rule, which pins the order of the checks: two null inputs
    // are reported as duplicates, not as null prevouts. A null prevout beside another input does
    // not make a coinbase, so it is refused as such. 0 + MAX_MONEY meets the total limit exactly
    // and passes; null and committed values are not held against the amount rules.
    const Case cases[] = {
        {"no inputs or outputs", tx_with({}, {}), "bad-txns-vin-empty"},
        {"no outputs", tx_with({in1}, {}), "bad-txns-vout-empty"},
        {"oversize before values", tx_with({in1}, {big_out}), "bad-txns-oversize"},
        {"9 bytes with 08", tx_with({in1}, {bad_out}), "bad-txns-vout-amount-invalid"},
        {"negative", tx_with({in1}, {ExplicitOut(-1)}), "bad-txns-vout-negative"},
        {"too large", tx_with({in1}, {ExplicitOut(MAX_MONEY + 1)}), "bad-txns-vout-toolarge"},
        {"total too large", tx_with({in1}, {ExplicitOut(MAX_MONEY), ExplicitOut(MAX_MONEY)}), "bad-txns-txouttotal-toolarge"},
        {"duplicate inputs", tx_with({in1, in1}, {ExplicitOut(1)}), "bad-txns-inputs-duplicate"},
        {"duplicate null inputs", tx_with({CTxIn(), CTxIn()}, {ExplicitOut(1)}), "bad-txns-inputs-duplicate"},
        {"coinbase script too short", tx_with({CTxIn(COutPoint(), CScript() << OP_TRUE)}, {ExplicitOut(1)}), "bad-cb-length"},
        {"coinbase script too long", tx_with({CTxIn(COutPoint(), script101)}, {ExplicitOut(1)}), "bad-cb-length"},
        {"coinbase fee output", tx_with({cb2}, {fee}), "bad-cb-fee"},
        {"null prevout", tx_with({in1, CTxIn()}, {ExplicitOut(1)}), "bad-txns-prevout-null"},
        {"valid", tx_with({in1, in2}, {ExplicitOut(0), ExplicitOut(MAX_MONEY)}), ""},
        {"null and committed values", tx_with({in1}, {null_value_out, committed_out, committed_out}), ""},
        {"coinbase 100 bytes", tx_with({CTxIn(COutPoint(), script100)}, {ExplicitOut(1)}), ""},
    };
    for (const auto& c : cases) {
        // A new state per row keeps an earlier rejection from showing up in a row that passes,
        // where the reason must be empty.
        TxValidationState state;
        const bool ok = CheckTransaction(c.tx, state);
        EXPECT_EQ(ok, std::string(c.reason).empty()) << c.name;
        EXPECT_EQ(state.GetRejectReason(), c.reason) << c.name;
        if (!ok) {
            EXPECT_EQ(state.GetResult(), TxValidationResult::TX_CONSENSUS) << c.name;
        }
    }
    g_con_quillonmode = false;
    TxValidationState state;
    // The coinbase refused above for its fee output passes in plain mode, where an output with an
    // empty script is not a fee.
    EXPECT_TRUE(CheckTransaction(tx_with({cb2}, {fee}), state));
}

TEST(TransactionTest, IssuanceTextAndRuntimeErrorTexts)
{
    ModeGuard mode(true);
    CAssetIssuance issuance;
    issuance.nAmount = CBlindableValue(150000000);
    issuance.nInflationKeys = CommittedValue();
    // The two zero hashes are the unset nonce and entropy, and the denomination 8 is the default,
    // since only the amounts were set.
    EXPECT_EQ(issuance.ToString(), "CAssetIssuance(" + std::string(64, '0') + ", " + std::string(64, '0') +
                                       ", amount=1.50000000, inflationkeys=CONFIDENTIAL, denomination=8)");
    CMutableTransaction mtx;
    // The sum exceeds MAX_MONEY by one, the smallest possible excess.
    mtx.vout = {ExplicitOut(MAX_MONEY, 1), ExplicitOut(1, 1)};
    try {
        CTransaction(mtx).GetValueOutMap();
        // Reached only if no exception was thrown; without it, a missing check would go unnoticed.
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "GetValueOutMap: value out of range");
    }
}
