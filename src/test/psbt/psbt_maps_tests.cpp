// Input and output maps of partially signed transactions: round trips in
// both versions and modes, and the failure texts of malformed maps.
#include <psbt.h>
#include <test/primitives/mode_guard.h>
#include <test/primitives/robustness.h>

#include <test/util/process_state.h> // every test starts from the state at rest

#include <gtest/gtest.h>

namespace {

// A 33-byte compressed public key, 66 hex digits with the prefix first. Tests break it in two
// ways: G.substr(2) drops the prefix byte and leaves a key of the wrong size, while "04" +
// G.substr(2) keeps 33 bytes under a prefix that does not fit that length, so the size check
// passes and the pubkey check fails.
const std::string G = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
// The byte 04 after fc is the length of the identifier, so a subtype must follow straight after
// these bytes. The "short identifier" case writes 05 there with only four bytes behind it, which
// makes the reader run out of key data.
const std::string PSET = "fc0470736574"; // 0xfc, identifier "pset"


// Builds one key-value record of a map in hex. Each byte vector is streamed with its compact-size
// length in front, so Entry("04", "0151") gives 01 04 02 0151. An empty value becomes the length
// 00. The separator that ends a map is not added: callers append "00" themselves, which lets a
// case leave it out.
std::string Entry(const std::string& key, const std::string& value)
{
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    ss << H(key) << H(value);
    return StreamHex(ss);
}
// Whatever follows the subtype byte becomes extra key data: PsetKey("02") is the plain key,
// PsetKey("0200") the same subtype with one byte too many.
std::string PsetKey(const std::string& subtype_and_more) { return PSET + subtype_and_more; }
// The two fields a version-2 input cannot do without. Cases about later rules start with them, or
// the read would already stop at the missing txid or index.
std::string TxidAndIndex() { return Entry("0e", std::string(64, '1')) + Entry("0f", "02000000"); }

// Reads one map and answers the text of its failure, or an empty string when it was accepted, so a
// table can hold both outcomes in one column. The version goes to the constructor because the
// map's bytes do not state it. Only std::ios_base::failure is turned into text; another exception
// leaves the function and fails the test.
template <typename Map> std::string ReadMapError(const std::string& hex, uint32_t version, Map* out = nullptr)
{
    CDataStream ss = StreamOf(hex);
    Map map(version);
    try {
        ss >> map;
    } catch (const std::ios_base::failure& e) {
        return Msg(e);
    }
    // An accepted map must end exactly at its separator, so bytes left over fail the test even
    // when the caller expected success.
    EXPECT_TRUE(ss.empty());
    // Reached only after a successful read: on a failure the caller's object keeps what it held
    // before.
    if (out) *out = map;
    return "";
}

// Reads a map and writes it again under the same version. Nothing is caught here, so a map the
// reader refuses ends the calling test with an exception. The result equals the input only if the
// input's keys already stand in the order the writer uses.
template <typename Map> std::string RoundTrip(const std::string& hex, uint32_t version)
{
    Map map(version);
    CDataStream ss = StreamOf(hex);
    ss >> map;
    return SerHex(map);
}

/** Key checks need the verification context for the whole test program. */
class EccEnvironment : public ::testing::Environment
{
    // Filled in SetUp and not in a constructor, since the environment object itself is created
    // during static initialization, before main runs.
    std::unique_ptr<ECCVerifyHandle> m_handle;

public:
    void SetUp() override { m_handle = std::make_unique<ECCVerifyHandle>(); }
    // Releases the context once the tests have run, instead of leaving it to the destruction of
    // static objects.
    void TearDown() override { m_handle.reset(); }
};
// The variable exists for its initializer, which registers the environment before main starts the
// tests. GoogleTest takes ownership of the object, so it must not be deleted here.
const auto* const g_ecc_env = ::testing::AddGlobalTestEnvironment(new EccEnvironment);

} // namespace

// Runs a table of single input maps through ReadMapError and compares the whole failure text.
// Rewording a message in the reader therefore means changing the row here too.
TEST(PsbtInputTest, MalformedMaps)
{
    ModeGuard mode(true);
    struct Case {
        const char* name;
        // The complete map, with its separator unless the case is about a missing one.
        std::string hex;
        uint32_t version;
        // The exact text expected, or "" when the map must be accepted.
        const char* error;
    };
    // Most rows break one rule and keep the rest valid, so the text shows which check spoke. The
    // source of the text matters as well: "SpanReader::read()" comes from running out inside a key
    // that was already cut out, "CDataStream::read()" from running out of the map's own stream. In
    // "sighash stated 5 bytes" all five bytes are present; the read fails because four are
    // consumed and five were stated. Where several required fields are missing, the txid is
    // reported before the index.
    const Case cases[] = {
        {"separator only, v0", "00", 0, ""},
        {"separator only, v2", "00", 2, "Previous TXID is required in PSBTv2"},
        {"empty stream", "", 0, "Separator is missing at the end of an input map"},
        {"no separator", Entry("04", "0151"), 0, "Separator is missing at the end of an input map"},
        {"zero txid counts as absent", Entry("0e", std::string(64, '0')) + Entry("0f", "00000000") + "00", 2, "Previous TXID is required in PSBTv2"},
        {"no output index", Entry("0e", std::string(64, '1')) + "00", 2, "Previous output's index is required in PSBTv2"},
        {"txid in v0", Entry("0e", std::string(64, '1')) + "00", 0, "Previous txid is only allowed in PSBTv2"},
        {"sighash stated 5 bytes", "0103" "05" "0100000000" "00", 0, "Size of value was not the stated size"},
        {"partial sig key size", Entry("02" + G.substr(2), "30") + "00", 0, "Size of key was not the expected size for the type partial signature pubkey"},
        {"partial sig bad key", Entry("0204" + G.substr(2), "30") + "00", 0, "Invalid pubkey"},
        {"keypath size", Entry("06" + G.substr(2), "00000000") + "00", 0, "Size of key was not the expected size for the type BIP32 keypath"},
        {"keypath length 0", Entry("06" + G, "") + "00", 0, "Invalid length for HD key path"},
        {"keypath length 6", Entry("06" + G, "000000000000") + "00", 0, "Invalid length for HD key path"},
        {"ripemd key size", Entry("0a" + std::string(38, '1'), "00") + "00", 0, "Size of key was not the expected size for the type ripemd160 preimage"},
        {"sha256 key size", Entry("0b" + std::string(62, '1'), "00") + "00", 0, "Size of key was not the expected size for the type sha256 preimage"},
        {"hash160 key size", Entry("0c" + std::string(38, '1'), "00") + "00", 0, "Size of key was not the expected size for the type hash160 preimage"},
        {"hash256 key size", Entry("0d" + std::string(62, '1'), "00") + "00", 0, "Size of key was not the expected size for the type hash256 preimage"},
        {"pset without subtype", Entry(PSET, "00") + "00", 0, "SpanReader::read(): end of data"},
        {"short identifier", Entry("fc0570736574", "00") + "00", 0, "SpanReader::read(): end of data"},
        {"explicit value without proof", TxidAndIndex() + Entry(PsetKey("11"), "0100000000000000") + "00", 2,
         "Input explicit value and value proof must be provided together"},
        {"explicit asset without proof", TxidAndIndex() + Entry(PsetKey("13"), std::string(64, '2')) + "00", 2,
         "Input explicit asset and asset proof must be provided together"},
        {"value commitment without rangeproof", TxidAndIndex() + Entry(PsetKey("01"), "08" + std::string(64, '3')) + "00", 2,
         "Issuance value commitment provided without value rangeproof"},
        {"keys commitment without rangeproof", TxidAndIndex() + Entry(PsetKey("0b"), "09" + std::string(64, '3')) + "00", 2,
         "Issuance inflation keys commitment provided without inflation keys rangeproof"},
        {"bad commitment prefix", Entry(PsetKey("01"), "05" + std::string(64, '3')) + "00", 0, "Unrecognized serialization prefix"},
        {"non-canonical key type", Entry("fd0100", "00") + "00", 0, "non-canonical ReadCompactSize()"},
        {"value runs past the stream", "0104" "05" "0102", 0, "CDataStream::read(): end of data"},
        {"witness utxo with null value", Entry("01", "01" + std::string(64, '2') + "00" "00" "00") + "00", 0, "Confidential values may not be null"},
        // A fixed-width value of stated length 0 is refused, not present without a value.
        {"sighash stated 0 bytes", Entry("03", "") + "00", 0, "Size of value was not the stated size"},
        {"output index stated 0 bytes", Entry("0e", std::string(64, '1')) + Entry("0f", "") + "00", 2, "Size of value was not the stated size"},
        {"explicit value stated 0 bytes", Entry(PsetKey("11"), "") + "00", 0, "Size of value was not the stated size"},
        {"blinded flag stated 0 bytes", Entry(PsetKey("15"), "") + "00", 0, "Size of value was not the stated size"},
    };
    // The case name is printed on a mismatch, as the failure texts repeat between rows and would
    // not identify one.
    for (const auto& c : cases) EXPECT_EQ(ReadMapError<PSBTInput>(c.hex, c.version), c.error) << c.name;
}

// Shows that duplicates are found in two ways, by whether the field already holds something and by
// a set of keys seen, and where keys go that the input reader has no field for.
TEST(PsbtInputTest, FieldStateDuplicatesAndForeignKeys)
{
    ModeGuard mode(true);
    // An empty value leaves the field empty: a second key of the subtype is accepted.
    EXPECT_EQ(ReadMapError<PSBTInput>(Entry(PsetKey("02"), "") + Entry(PsetKey("02"), "aa") + "00", 0), "");
    // The same holds for this 32-byte hash: a stated length of 0 is accepted and leaves it unset.
    // Fixed-width numbers such as the sighash type or the explicit value are refused at length 0
    // instead.
    EXPECT_EQ(ReadMapError<PSBTInput>(Entry(PsetKey("06"), "") + Entry(PsetKey("06"), std::string(64, '4')) + "00", 0), "");
    // A plain key still counts in the seen-key set.
    EXPECT_EQ(ReadMapError<PSBTInput>(Entry("04", "00") + Entry("04", "00") + "00", 0), "Duplicate Key, input redeemScript already provided");

    PSBTInput in(0);
    // Three keys without a field of their own: a "pset" subtype the input reader does not handle,
    // a proprietary key with another three-byte identifier and key data ff, and a plain key type
    // 13.
    const std::string foreign = Entry(PsetKey("16"), "ab") + Entry("fc03616263" "01" "ff", "cd") + Entry("13", "ef");
    EXPECT_EQ(ReadMapError<PSBTInput>(foreign + "00", 0, &in), "");
    // Both fc keys land here, so an unhandled "pset" subtype is kept like a foreign identifier and
    // not dropped or refused.
    EXPECT_EQ(in.m_proprietary.size(), 2u);
    EXPECT_EQ(in.unknown.size(), 1u);
    // Written order is not read order: the key starting fc03 now precedes the one starting fc04,
    // although it was read second, and the unknown key follows the proprietary ones. A caller must
    // not expect the original order to survive.
    EXPECT_EQ(RoundTrip<PSBTInput>(foreign + "00", 0), Entry("fc03616263" "01" "ff", "cd") + Entry(PsetKey("16"), "ab") + Entry("13", "ef") + "00");
}

// Compares bytes, not fields: each map is composed in the order the writer uses, so a field that
// is lost, reordered or encoded differently changes the string.
TEST(PsbtInputTest, RoundTripsKeepEveryField)
{
    // The guard is made anew inside the loop, and so are the transaction and the streams, so that
    // their bytes are produced under the mode being tested.
    for (bool quillon : {true, false}) {
        ModeGuard mode(quillon);
        CScript script = CScript() << OP_TRUE;
        CMutableTransaction prev;
        prev.vin.emplace_back(uint256::ONE, 0);
        prev.vout.emplace_back(CBlindableAsset(CAsset(uint256::ONE)), CBlindableValue(5), script);
        // The previous transaction is encoded in its no-witness form, because the expected bytes
        // of key 00 must match what the map writes back. The bare output for key 01 gets a stream
        // of its own without that flag.
        CDataStream txs(SER_NETWORK, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS);
        txs << prev;
        CDataStream outs(SER_NETWORK, NET_PROTOCOL_VERSION);
        outs << prev.vout[0];
        // Subtypes stand in ascending order to match the writer. 11 comes with 12 and 13 with 14,
        // since a version-2 read refuses an explicit value or asset without its proof. The reverse
        // rule does not exist for issuance: the rangeproofs 02 and 03 stand here without the
        // commitments 01 and 0b. The peg-in transaction and proof, 04 and 05, have a test of their
        // own.
        const std::string pset_fields = Entry(PsetKey("00"), "0500000000000000") + Entry(PsetKey("02"), "aabb") + Entry(PsetKey("03"), "cc") +
                                        Entry(PsetKey("06"), std::string(64, '6')) + Entry(PsetKey("07"), "0151") + Entry(PsetKey("08"), "0700000000000000") +
                                        Entry(PsetKey("09"), "0101ee") + Entry(PsetKey("0a"), "0300000000000000") + Entry(PsetKey("0c"), std::string(64, '7')) +
                                        Entry(PsetKey("0d"), std::string(64, '8')) + Entry(PsetKey("0e"), "dd") + Entry(PsetKey("11"), "0900000000000000") +
                                        Entry(PsetKey("12"), "01") + Entry(PsetKey("13"), std::string(64, '9')) + Entry(PsetKey("14"), "02") +
                                        Entry(PsetKey("15"), "01");
        // Keys 02, 06 and 0a to 0d carry key data behind the type byte: a pubkey or a hash of 20
        // or 32 bytes. The keypath value is eight bytes; lengths that are zero or not a multiple
        // of four, such as 6, are refused in MalformedMaps.
        const std::string plain_fields = Entry("00", StreamHex(txs)) + Entry("01", StreamHex(outs)) + Entry("02" + G, "3044") + Entry("03", "01000000") +
                                         Entry("04", "0151") + Entry("05", "0176") + Entry("06" + G, "0102030405000000") +
                                         Entry("0a" + std::string(40, '1'), "01") + Entry("0b" + std::string(64, '1'), "02") +
                                         Entry("0c" + std::string(40, '2'), "03") + Entry("0d" + std::string(64, '2'), "04");
        // Four-byte integers are little-endian: 02000000 is index 2, feffffff is 0xfffffffe,
        // 00e1f505 is 100000000 and 64000000 is 100.
        const std::string v2_fields = Entry("0e", std::string(64, '1')) + Entry("0f", "02000000") + Entry("10", "feffffff") + Entry("11", "00e1f505") +
                                      Entry("12", "64000000");
        const std::string v0 = plain_fields + pset_fields + "00";
        // The version-2 keys sit between the plain and the proprietary ones, because that is where
        // the writer puts them.
        const std::string v2 = plain_fields + v2_fields + pset_fields + "00";
        // Regression: a version-0 record lost its confidential fields when written again.
        EXPECT_EQ(RoundTrip<PSBTInput>(v0, 0), v0) << quillon;
        EXPECT_EQ(RoundTrip<PSBTInput>(v2, 2), v2) << quillon;

        // A final input drops its signing data.
        PSBTInput fin(0);
        // The final scriptSig, key 07, is appended behind key 0d. The reader takes keys in any
        // order, so a map need not be sorted to be read.
        CDataStream ss = StreamOf(plain_fields + Entry("07", "0151") + "00");
        ss >> fin;
        // Only the two utxo entries and the final script come back. The partial signature, sighash
        // type, both scripts, keypath and the four hash preimages are gone, so writing a finalized
        // input is not a lossless step.
        EXPECT_EQ(SerHex(fin), Entry("00", StreamHex(txs)) + Entry("01", StreamHex(outs)) + Entry("07", "0151") + "00");
    }
}

// The peg-in transaction and proof are variants whose alternative depends on the kind of parent
// chain. The test reads the parent chain's own forms first, then switches the global setting and
// checks what the writer does with a form that no longer fits.
TEST(PsbtInputTest, PeginFieldsFollowTheParentChain)
{
    ModeGuard mode(true);
    Sidechain::Rudezu::CMutableTransaction ptx;
    ptx.vin.emplace_back(uint256::ONE, 1);
    ptx.vout.emplace_back(1000, CScript() << OP_TRUE);
    // Its header stays at the defaults. The test asks only which alternative is held and whether
    // the same bytes are written, not whether the proof proves anything.
    ParentMerkleBlock proof;
    proof.txn.nTransactions = 1;
    proof.txn.vHash.resize(1);
    const std::string map = Entry(PsetKey("04"), SerHex(ptx)) + Entry(PsetKey("05"), SerHex(proof)) + "00";
    // Used for two reads. ReadMapError assigns a whole new map on success, so nothing of the first
    // read is left when the second one is checked.
    PSBTInput in(0);
    EXPECT_EQ(ReadMapError<PSBTInput>(map, 0, &in), "");
    EXPECT_TRUE(std::holds_alternative<Sidechain::Rudezu::SharedTransaction>(in.m_peg_in_tx));
    EXPECT_TRUE(std::holds_alternative<ParentMerkleBlock>(in.m_peg_in_txout_proof));
    EXPECT_EQ(SerHex(in), map);
    EXPECT_EQ(ReadMapError<PSBTInput>(Entry(PsetKey("04"), SerHex(ptx)) + Entry(PsetKey("04"), SerHex(ptx)) + "00", 0), "Duplicate Key, peg-in tx already provided");
    // A stated length of 0 leaves no transaction but gives an empty proof marked bad.
    EXPECT_EQ(ReadMapError<PSBTInput>(Entry(PsetKey("04"), "") + Entry(PsetKey("05"), "") + "00", 0, &in), "");
    // std::monostate is the state of a variant that holds neither form, which is how an absent
    // transaction is told from a present one.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(in.m_peg_in_tx));
    // An assertion and not an expectation, because std::get on the next line throws if another
    // alternative is held.
    ASSERT_TRUE(std::holds_alternative<ParentMerkleBlock>(in.m_peg_in_txout_proof));
    EXPECT_TRUE(std::get<ParentMerkleBlock>(in.m_peg_in_txout_proof).txn.fBad);
    // A signed parent chain uses this chain's forms; the other form is not written.
    g_con_parent_chain_pow = false;
    PSBTInput own(0);
    // Set directly, since the point is the writer: the object holds the parent form while the
    // setting now asks for the other one.
    own.m_peg_in_tx = std::make_shared<const Sidechain::Rudezu::CTransaction>(ptx);
    // Just the separator: the mismatched transaction is left out silently, without an exception.
    EXPECT_EQ(SerHex(own), "00");
}

// Covers the fields a version-2 output must have and the rule that blinding data comes completely
// or not at all.
TEST(PsbtOutputTest, MalformedMapsAndBlindingRules)
{
    ModeGuard mode(true);
    // Amount, script and asset, the three things a version-2 output is asked for. Cases built on
    // it pass those checks and reach the blinding rules.
    const std::string base = Entry("03", "0100000000000000") + Entry("04", "0151") + Entry(PsetKey("02"), std::string(64, '2'));
    const std::string blind = Entry(PsetKey("06"), G);
    struct Case {
        const char* name;
        std::string hex;
        uint32_t version;
        const char* error;
    };
    // Missing fields are reported in the order amount, script, asset: "no script" lacks the asset
    // too but names the script. A value commitment stands in for the amount. With a blinding key,
    // a blinder index is required; having none of the other blinding data is accepted, having some
    // is not. Without the key, loose proofs pass. "Second asset with extra bytes" shows the
    // duplicate check runs before the key length check. In the last row a 70-byte blinding key
    // leaves the field unset, so the next one is no duplicate.
    const Case cases[] = {
        {"separator only, v0", "00", 0, ""},
        {"separator only, v2", "00", 2, "Output amount is required in PSBTv2"},
        {"empty stream", "", 0, "Separator is missing at the end of an output map"},
        {"script only", Entry("04", "0151") + "00", 2, "Output amount is required in PSBTv2"},
        {"commitment instead of amount", Entry(PsetKey("01"), "08" + std::string(64, '3')) + Entry("04", "00") + Entry(PsetKey("02"), std::string(64, '2')) + "00",
         2, ""},
        {"no script", Entry("03", "0100000000000000") + "00", 2, "Output script is required in PSBTv2"},
        {"no asset", Entry("03", "0100000000000000") + Entry("04", "0151") + "00", 2, "Output asset is required in PSET"},
        {"blinded with index", base + blind + Entry(PsetKey("08"), "00000000") + "00", 2, ""},
        {"blinded without index", base + blind + "00", 2, "Output is blinded but does not have a blinder index"},
        {"partly blinded", base + blind + Entry(PsetKey("08"), "00000000") + Entry(PsetKey("01"), "08" + std::string(64, '3')) + "00", 2,
         "Blinded output contains some blinding data but not all, this is an invalid state"},
        {"proofs without blinding key", base + Entry(PsetKey("04"), "aa") + Entry(PsetKey("05"), "bb") + "00", 2, ""},
        {"second asset with extra bytes", base + Entry(PsetKey("0200"), std::string(64, '2')) + "00", 2, "Duplicate Key, output asset already provided"},
        {"amount stated 0 bytes", Entry("03", "") + "00", 0, "Size of value was not the stated size"},
        {"blinder index stated 0 bytes", Entry(PsetKey("08"), "") + "00", 0, "Size of value was not the stated size"},
        {"bad asset commitment prefix", Entry(PsetKey("03"), "08" + std::string(64, '3')) + "00", 0, "Unrecognized serialization prefix"},
        {"long blinding key skipped, then another", Entry(PsetKey("06"), std::string(140, '5')) + blind + "00", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadMapError<PSBTOutput>(c.hex, c.version), c.error) << c.name;

    PSBTOutput out(0);
    // Subtype 00 is a field of inputs but not of outputs, so here it is kept as a proprietary
    // entry.
    EXPECT_EQ(ReadMapError<PSBTOutput>(Entry(PsetKey("00"), "ab") + "00", 0, &out), "");
    EXPECT_EQ(out.m_proprietary.size(), 1u);
}

// Unlike inputs, an output map does not round trip the same way in both versions: amount and
// script are accepted when reading version 0 but written only in version 2.
TEST(PsbtOutputTest, RoundTripsKeepEveryField)
{
    ModeGuard mode(true);
    const std::string scripts = Entry("00", "0151") + Entry("01", "0176") + Entry("02" + G, "01020304");
    // Kept apart from the other strings so that the version-0 expectation can leave it out.
    const std::string amount_and_script = Entry("03", "0100000000000000") + Entry("04", "0151");
    // Carries the blinding key, the blinder index and the complete set of commitments and proofs,
    // since a version-2 read would refuse a partial set. The separator is included, so this string
    // must come last.
    const std::string confidential = Entry(PsetKey("01"), "08" + std::string(64, '3')) + Entry(PsetKey("02"), std::string(64, '2')) +
                                     Entry(PsetKey("03"), "0a" + std::string(64, '3')) + Entry(PsetKey("04"), "aa") + Entry(PsetKey("05"), "bb") +
                                     Entry(PsetKey("06"), G) + Entry(PsetKey("07"), G) + Entry(PsetKey("08"), "01000000") +
                                     Entry(PsetKey("09"), "cc") + Entry(PsetKey("0a"), "dd") + "00";
    const std::string fields = scripts + amount_and_script + confidential;
    EXPECT_EQ(RoundTrip<PSBTOutput>(fields, 2), fields);
    // A version-0 map is read with its amount and script, and written back
    // without them (they are version-2 fields that other readers refuse in
    // version 0); the confidential fields are kept.
    EXPECT_EQ(RoundTrip<PSBTOutput>(fields, 0), scripts + confidential);
    PSBTOutput read(0);
    EXPECT_EQ(ReadMapError<PSBTOutput>(fields, 0, &read), "");
    // The eight bytes 01 00 ... 00 are little-endian and give 1. Reading keeps the amount in
    // memory even though a version-0 write omits it.
    EXPECT_EQ(read.amount, std::optional<CAmount>{1});
    ASSERT_TRUE(read.script.has_value());
    EXPECT_EQ(ToHexString(*read.script), "0151");
    // The writer does not enforce required fields: an empty version-2 output becomes a lone
    // separator, which the version-2 reader would refuse. In plain mode the same object also
    // writes its asset commitment.
    EXPECT_EQ(SerHex(PSBTOutput(2)), "00");
}

// Regression: in plain mode a fresh output already holds the explicit
// all-zero asset commitment, so the key the writer emits for it was refused
// as a duplicate and every version-2 record written in plain mode was
// unreadable.
TEST(PsbtOutputTest, PlainModeRecordsReadBack)
{
    ModeGuard mode(false);
    PSBTOutput out(2);
    // Amount and script are set because the version-2 reader demands them. The asset is left alone
    // on purpose, so that the default commitment has to satisfy the asset requirement.
    out.amount = 5;
    out.script = CScript() << OP_TRUE;
    const std::string hex = SerHex(out);
    // Makes sure the record really contains the commitment key; without it the read below would
    // not touch the duplicate check this test is about.
    EXPECT_NE(hex.find(PsetKey("03")), std::string::npos);
    PSBTOutput back(2);
    EXPECT_EQ(ReadMapError<PSBTOutput>(hex, 2, &back), "");
    // Comparing the second writing covers the whole record, including fields that are not checked
    // one by one.
    EXPECT_EQ(SerHex(back), hex);
    EXPECT_TRUE(back.m_asset_commitment.IsExplicit());
}

// Regression: a plain-mode version-0 output map gained a confidential
// asset-commitment key holding the fresh record's all-zero asset each time it
// was written, so plain BIP-174 maps did not come back as they were read.
TEST(PsbtOutputTest, PlainModeVersionZeroMapsStayPlain)
{
    ModeGuard mode(false);
    const std::string plain = Entry("00", "0151") + "00";
    EXPECT_EQ(RoundTrip<PSBTOutput>("00", 0), "00");
    EXPECT_EQ(RoundTrip<PSBTOutput>(plain, 0), plain);
    // Regression: a map that held the explicit all-zero asset lost it on the
    // way back. Read keys are kept, the default and another asset alike.
    for (const char fill : {'0', '7'}) {
        // The prefix 01 marks an explicit asset, followed by its 32 bytes. With fill '0' the value
        // equals the default of a fresh output, so the value alone cannot tell the writer whether
        // to emit it; that the key was read has to count. With '7' the value differs from the
        // default.
        const std::string held = Entry(PsetKey("03"), "01" + std::string(64, fill)) + "00";
        EXPECT_EQ(RoundTrip<PSBTOutput>(held, 0), held) << fill;
    }
    // Version 2 always carries the asset.
    EXPECT_NE(SerHex(PSBTOutput(2)).find(PsetKey("03")), std::string::npos);
}

// Hands a valid map of each kind to the shared robustness helper, together with a function that
// parses whatever bytes the helper passes in.
TEST(RobustnessTest, PsbtMapReaders)
{
    ModeGuard mode(true);
    // Mixes kinds of parsing in one map: a script, a keypath with a pubkey in its key, a
    // fixed-width amount, a nested merkle block and a foreign proprietary key.
    const std::string in_map = Entry("04", "0151") + Entry("06" + G, "0102030405000000") + Entry(PsetKey("00"), "0500000000000000") +
                               Entry(PsetKey("05"), SerHex(ParentMerkleBlock())) + Entry("fc03616263" "01", "00") + "00";
    // Each call builds its own stream and map, so one input cannot influence the next. Exceptions
    // from the read are not caught here but passed on to the helper. Version 0 avoids the
    // version-2 demand for a txid and index, which this map lacks.
    robustness::ExerciseWith(H(in_map), [](const std::vector<unsigned char>& bytes) {
        CDataStream ss(std::span<const uint8_t>(bytes), SER_NETWORK, NET_PROTOCOL_VERSION);
        PSBTInput in(0);
        ss >> in;
    });
    const std::string out_map = Entry("03", "0100000000000000") + Entry("04", "0151") + Entry(PsetKey("06"), G) + Entry(PsetKey("08"), "00000000") + "00";
    robustness::ExerciseWith(H(out_map), [](const std::vector<unsigned char>& bytes) {
        CDataStream ss(std::span<const uint8_t>(bytes), SER_NETWORK, NET_PROTOCOL_VERSION);
        PSBTOutput out(0);
        ss >> out;
    });
}

namespace {
// One row describes a key that may occur once and carries no key data. The same row drives two
// reads, one with the entry doubled and one with a byte added to the key.
struct KeyCase {
    std::string key;   // the key bytes after the length
    std::string value; // a valid, non-empty value
    // Expected text when the identical entry appears twice.
    const char* duplicate;
    // Expected text when one byte, 00, is appended to the key.
    const char* too_long;
    // The version to read under: 2 for input keys that version 0 refuses, otherwise 0.
    uint32_t version;
};

// A transaction that parses, with one input and one output. The first of two equal entries must be
// accepted before the second can be reported as a duplicate, so a dummy value would not do.
std::string ValidTxHex()
{
    CMutableTransaction mtx;
    mtx.vin.emplace_back(uint256::ONE, 0);
    mtx.vout.emplace_back(CBlindableAsset(CAsset(uint256::ONE)), CBlindableValue(5), CScript() << OP_TRUE);
    return SerHex(mtx);
}
// The counterpart in the parent chain's form, whose output takes a plain amount and no asset.
std::string ValidParentTxHex()
{
    Sidechain::Rudezu::CMutableTransaction mtx;
    mtx.vin.emplace_back(uint256::ONE, 0);
    mtx.vout.emplace_back(5, CScript() << OP_TRUE);
    return SerHex(mtx);
}
} // namespace

// Every key of a single-key rule, twice and with a byte too many.
TEST(PsbtInputTest, DuplicateAndKeyLengthMessages)
{
    ModeGuard mode(true);
    // out_hex is a whole output: 01 and a 32-byte explicit asset, 01 and the value 5, 00 for a
    // null nonce, then a one-byte script with its length. The value inside it is big-endian, with
    // 05 last, while the map's own amount field is little-endian, with 05 first.
    const std::string h32(64, '5'), amount = "0500000000000000", out_hex = "01" + std::string(64, '2') + "010000000000000005" "00" "0151";
    // The wording is not uniform between keys, so each row spells out both texts in full. The rows
    // for version 2 do not add the other required fields: duplicate and length errors are raised
    // while keys are read, before a missing txid or index would be noticed.
    const KeyCase cases[] = {
        {"00", ValidTxHex(), "Duplicate Key, input non-witness utxo already provided", "Non-witness utxo key is more than one byte type", 0},
        {"01", out_hex, "Duplicate Key, input witness utxo already provided", "Witness utxo key is more than one byte type", 0},
        {"03", "01000000", "Duplicate Key, input sighash type already provided", "Sighash type key is more than one byte type", 0},
        {"04", "51", "Duplicate Key, input redeemScript already provided", "Input redeemScript key is more than one byte type", 0},
        {"05", "51", "Duplicate Key, input witnessScript already provided", "Input witnessScript key is more than one byte type", 0},
        {"07", "51", "Duplicate Key, input final scriptSig already provided", "Final scriptSig key is more than one byte type", 0},
        {"08", "0101ab", "Duplicate Key, input final scriptWitness already provided", "Final scriptWitness key is more than one byte type", 0},
        {"0e", h32, "Duplicate Key, previous txid is already provided", "Previous txid key is more than one byte type", 2},
        {"0f", "01000000", "Duplicate Key, previous output's index is already provided", "Previous output's index is more than one byte type", 2},
        {"10", "01000000", "Duplicate Key, sequence is already provided", "Sequence key is more than one byte type", 2},
        {"11", "01000000", "Duplicate Key, required time based locktime is already provided", "Required time based locktime is more than one byte type", 2},
        {"12", "01000000", "Duplicate Key, required height based locktime is already provided", "Required height based locktime is more than one byte type", 2},
        {PsetKey("00"), amount, "Duplicate Key, input issuance value already provided", "Input issuance value is more than one byte type", 0},
        {PsetKey("01"), "08" + h32, "Duplicate Key, input issuance value commitment already provided", "Input issuance value commitment key is more than one byte type", 0},
        {PsetKey("02"), "aa", "Duplicate Key, input issuance value rangeproof already provided", "Input issuance value rangeproof key is more than one byte type", 0},
        {PsetKey("03"), "aa", "Duplicate Key, input issuance inflation keys rangeproof already provided", "Input issuance inflation keys rangeproof key is more than one byte type", 0},
        {PsetKey("04"), ValidParentTxHex(), "Duplicate Key, peg-in tx already provided", "Peg-in tx key is more than one byte type", 0},
        {PsetKey("05"), SerHex(ParentMerkleBlock()), "Duplicate Key, peg-in txout proof already provided", "Peg-in txout proof key is more than one byte type", 0},
        {PsetKey("06"), h32, "Duplicate Key, peg-in genesis hash already provided", "Peg-in genesis hash is more than one byte type", 0},
        {PsetKey("07"), "51", "Duplicate Key, peg-in claim script already provided", "Peg-in claim script key is more than one byte type", 0},
        {PsetKey("08"), amount, "Duplicate Key, peg-in value already provided", "Peg-in value key is more than one byte type", 0},
        {PsetKey("09"), "0101ab", "Duplicate Key, input peg-in witness already provided", "Input peg-in witness key is more than one byte type", 0},
        {PsetKey("0a"), amount, "Duplicate Key, input issuance inflation keys already provided", "Input issuance inflation keys is more than one byte type", 0},
        {PsetKey("0b"), "09" + h32, "Duplicate Key, input issuance inflation keys commitment already provided", "Input issuance inflation keys commitment key is more than one byte type", 0},
        {PsetKey("0c"), h32, "Duplicate Key, input issuance blinding nonce already provided", "Input issuance blinding nonce is more than one byte type", 0},
        {PsetKey("0d"), h32, "Duplicate Key, input issuance asset entropy already provided", "Input issuance asset entropy is more than one byte type", 0},
        {PsetKey("0e"), "aa", "Duplicate Key, input utxo rangeproof already provided", "Input UTXO rangeproof key is more than one byte type", 0},
        {PsetKey("0f"), "aa", "Duplicate Key, input blind issuance value proof already provided", "Input blind issuance value key is more than one byte type", 0},
        {PsetKey("10"), "aa", "Duplicate Key, input blind issuance inflation keys value proof already provided", "Input blind issuance inflation keys value proof key is more than one byte type", 0},
        {PsetKey("11"), amount, "Duplicate Key, explicit value is already provided", "Input explicit value is more than one byte type", 0},
        {PsetKey("12"), "aa", "Duplicate Key, explicit value proof is already provided", "Input explicit value proof is more than one byte type", 0},
        {PsetKey("13"), h32, "Duplicate Key, explicit asset is already provided", "Input explicit asset is more than one byte type", 0},
        {PsetKey("14"), "aa", "Duplicate Key, explicit asset proof is already provided", "Input explicit asset proof is more than one byte type", 0},
        {PsetKey("15"), "01", "Duplicate Key, issuance needs blinded flag is already provided", "Input issuance needs blinded flag is more than one byte type", 0},
    };
    for (const auto& c : cases) {
        // The value must not be empty, since for some fields an empty first value leaves the field
        // unset and the second entry would be accepted.
        EXPECT_EQ(ReadMapError<PSBTInput>(Entry(c.key, c.value) + Entry(c.key, c.value) + "00", c.version), c.duplicate) << c.key;
        // For "04" this makes the key 0400; for a proprietary key the extra byte follows the
        // subtype. The entry appears once, so the duplicate check cannot answer first.
        EXPECT_EQ(ReadMapError<PSBTInput>(Entry(c.key + "00", c.value) + "00", c.version), c.too_long) << c.key;
    }
    // Keys that carry key data: the same key data twice is the duplicate.
    const std::pair<std::string, const char*> keyed[] = {
        {"02" + G, "Duplicate Key, input partial signature for pubkey already provided"},
        {"06" + G, "Duplicate Key, pubkey derivation path already provided"},
        {"0a" + std::string(40, '1'), "Duplicate Key, input ripemd160 preimage already provided"},
        {"0b" + std::string(64, '1'), "Duplicate Key, input sha256 preimage already provided"},
        {"0c" + std::string(40, '1'), "Duplicate Key, input hash160 preimage already provided"},
        {"0d" + std::string(64, '1'), "Duplicate Key, input hash256 preimage already provided"},
        {"09", "Duplicate Key, key for unknown value already provided"},
        {"fc03616263" "01", "Duplicate Key, proprietary key already found"},
    };
    for (const auto& [key, duplicate] : keyed) {
        // A keypath of one byte would fail with "Invalid length for HD key path" before the
        // duplicate is reached, so type 06 gets four bytes. The other keys here accept a single
        // byte.
        const std::string value = key.substr(0, 2) == "06" ? "00000000" : "30";
        EXPECT_EQ(ReadMapError<PSBTInput>(Entry(key, value) + Entry(key, value) + "00", 0), duplicate) << key;
    }
}

// The output counterpart of the input test. Version 0 serves for the whole table, because the
// output reader also accepts amount and script there.
TEST(PsbtOutputTest, DuplicateAndKeyLengthMessages)
{
    ModeGuard mode(true);
    const std::string h32(64, '5');
    // The commitments need a prefix their type accepts, 08 for the value and 0a for the asset, and
    // the two pubkey fields get a real key. Otherwise the first entry would fail before a
    // duplicate could be seen.
    const KeyCase cases[] = {
        {"00", "51", "Duplicate Key, output redeemScript already provided", "Output redeemScript key is more than one byte type", 0},
        {"01", "51", "Duplicate Key, output witnessScript already provided", "Output witnessScript key is more than one byte type", 0},
        {"03", "0500000000000000", "Duplicate Key, output amount is already provided", "Output amount key is more than one byte type", 0},
        {"04", "51", "Duplicate Key, output script is already provided", "Output script key is more than one byte type", 0},
        {PsetKey("01"), "08" + h32, "Duplicate Key, output value commitment already provided", "Output value cmmitment key is more than one byte type", 0},
        {PsetKey("02"), h32, "Duplicate Key, output asset already provided", "Output asset key is more than one byte type", 0},
        {PsetKey("03"), "0a" + h32, "Duplicate Key, output asset commitment already provided", "Output asset commitment key is more than one byte type", 0},
        {PsetKey("04"), "aa", "Duplicate Key, output value rangeproof already provided", "Output value rangeproof key is more than one byte type", 0},
        {PsetKey("05"), "aa", "Duplicate Key, output asset surjection proof already provided", "Output asset surjection proof key is more than one byte type", 0},
        {PsetKey("06"), G, "Duplicate Key, output blinding pubkey already provided", "Output blinding pubkey key is more than one byte type", 0},
        {PsetKey("07"), G, "Duplicate Key, output ecdh pubkey already provided", "Output ecdh pubkey key is more than one byte type", 0},
        {PsetKey("08"), "01000000", "Duplicate Key, output blinder_index already provided", "Output blinder_index key is more than one byte type", 0},
        {PsetKey("09"), "aa", "Duplicate Key, output blind value proof already provided", "Output blind value proof key is more than one byte type", 0},
        {PsetKey("0a"), "aa", "Duplicate Key, output blind asset proof already provided", "Output blind asset proof key is more than one byte type", 0},
    };
    for (const auto& c : cases) {
        // The key is printed on failure, which identifies the row.
        EXPECT_EQ(ReadMapError<PSBTOutput>(Entry(c.key, c.value) + Entry(c.key, c.value) + "00", c.version), c.duplicate) << c.key;
        EXPECT_EQ(ReadMapError<PSBTOutput>(Entry(c.key + "00", c.value) + "00", c.version), c.too_long) << c.key;
    }
}

// Inputs are stricter than outputs: these keys are refused in version 0, whereas an output's
// amount and script are read there. The previous txid, key 0e, is covered in MalformedMaps because
// its value is 32 bytes long.
TEST(PsbtInputTest, VersionTwoKeysInVersionZero)
{
    ModeGuard mode(true);
    const std::pair<const char*, const char*> cases[] = {
        {"0f", "Previous output's index is only allowed in PSBTv2"},
        {"10", "Sequence is only allowed in PSBTv2"},
        {"11", "Required time based locktime is only allowed in PSBTv2"},
        {"12", "Required height based locktime is only allowed in PSBTv2"},
    };
    // All four fields are 32-bit integers, so one four-byte value fits every row and the version
    // is the only thing wrong with the map.
    for (const auto& [key, error] : cases) EXPECT_EQ(ReadMapError<PSBTInput>(Entry(key, "01000000") + "00", 0), error) << key;
}
