// The "tx" record value of a wallet transaction: the state fold and its
// round trip, the derived map entries, the legacy fields, damaged and
// hostile values; the issuance slots and the state operations of CWalletTx;
// the record through a real SQLite store.
#include <wallet/transaction.h>

#include <issuance.h>
#include <primitives/chainmode.h>
#include <streams.h>
#include <util/check.h>
#include <test/primitives/robustness.h>
#include <test/util/wallet/wallet_test_util.h>
#include <wallet/db.h>
#include <wallet/walletdb.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace wallet;

namespace {

// Each call with the same lock_time builds an equal transaction, so a test can compare against
// SampleTx() again instead of keeping the first one. Another lock_time gives another hash:
// RawRecord uses 99 for the previous transaction so that it cannot be taken for the main one.
SharedTransaction SampleTx(uint32_t lock_time = 7)
{
    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint(uint256::ONE, 3));
    mtx.vin[0].scriptSig = CScript() << OP_1;
    mtx.vout.emplace_back(CBlindableAsset(CAsset()), CBlindableValue(5000), CScript() << OP_TRUE);
    mtx.nLockTime = lock_time;
    return MakeTransactionRef(std::move(mtx));
}

// Sets the first byte in memory and leaves the other 31 zero, which gives distinct, readable
// hashes for blocks, branches and entropy.
uint256 HashOf(uint8_t first)
{
    uint256 h;
    *h.begin() = first;
    return h;
}

// The bytes are copied out, so the result outlives the stream.
std::vector<unsigned char> Write(const CWalletTx& wtx)
{
    CDataStream ss = MakeWalletStream();
    ss << wtx;
    return {reinterpret_cast<const unsigned char*>(ss.data()), reinterpret_cast<const unsigned char*>(ss.data()) + ss.size()};
}

// Fills wtx in place. Bytes left over after the record are not checked here, and a value that ends
// too early surfaces as std::ios_base::failure.
void Read(const std::vector<unsigned char>& bytes, CWalletTx& wtx)
{
    CDataStream ss(std::span<const uint8_t>(bytes), SER_STORAGE, DISK_CLIENT_VERSION);
    ss >> wtx;
}

/** A record value written field by field, for layouts the writer never makes. */
struct RawRecord {
    uint256 block_hash;
    int32_t index{0};
    // A vector of pairs, not a map, so that a test can store the same key twice and fix the order.
    std::vector<std::pair<std::string, std::string>> map;
    bool with_prev_tx{false};

    // The order of the fields is the record format: transaction, block hash, branch, index,
    // previous transactions, map, order form, then four fixed fields of 4, 4, 1 and 1 bytes.
    // Moving one shifts all that follow it.
    std::vector<unsigned char> Bytes() const
    {
        CDataStream ss = MakeWalletStream();
        ss << SampleTx() << block_hash << std::vector<uint256>{HashOf(9)} << index;
        if (with_prev_tx) {
            WriteCompactSize(ss, 1);
            // One legacy entry is itself a transaction, a hash, a branch and an index. The reader
            // has to step over exactly this much to find the map behind it.
            ss << SampleTx(99) << HashOf(4) << std::vector<uint256>{HashOf(5), HashOf(6)} << int32_t(2);
        } else {
            WriteCompactSize(ss, 0);
        }
        // A count followed by key and value pairs is the same layout a serialized std::map has, so
        // the reader cannot tell the two apart.
        WriteCompactSize(ss, map.size());
        for (const auto& [k, v] : map) ss << k << v;
        // 1234 comes back as nTimeReceived. The flag byte is 2 rather than 1 to show that the
        // reader tests for non-zero.
        ss << CWalletTx::OrderForm{{"a", "b"}} << uint32_t(0) << uint32_t(1234) << uint8_t(2) << uint8_t(0);
        return {reinterpret_cast<const unsigned char*>(ss.data()), reinterpret_cast<const unsigned char*>(ss.data()) + ss.size()};
    }
};

CWalletTx Fresh() { return CWalletTx(nullptr, TxStateInactive{}); }

} // namespace

// A state is stored as just a hash and an index. The test checks that pair for each state, then
// writes and reads the record and checks the kind that comes back and that it folds to the same
// pair again.
TEST(WalletTxRecord, StatesFoldAndUnfold)
{
    struct Case {
        const char* name;
        TxState state;
        uint256 stored_hash;
        int stored_index;
        // Position in the TxState variant expected after reading: 0 confirmed, 2 conflicted, 3
        // inactive, 4 unrecognized. Reordering the variant's alternatives breaks these numbers
        // here and in UnfoldTable.
        size_t read_kind;
    };
    const uint256 block = HashOf(0xab);
    const std::vector<Case> cases{
        {"in mempool reads back inactive", TxStateInMempool{}, uint256(), 0, 3},
        {"abandoned", TxStateInactive{true}, uint256::ONE, -1, 3},
        {"inactive", TxStateInactive{false}, uint256(), 0, 3},
        {"confirmed at position 5", TxStateConfirmed{block, 120, 5}, block, 5, 0},
        {"conflicted", TxStateConflicted{block, 77}, block, -1, 2},
        {"unrecognized kept", TxStateUnrecognized{uint256::ONE, 0}, uint256::ONE, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TxStateSerializedBlockHash(c.state), c.stored_hash);
        EXPECT_EQ(TxStateSerializedIndex(c.state), c.stored_index);

        CWalletTx wtx(SampleTx(), c.state);
        CWalletTx back = Fresh();
        Read(Write(wtx), back);
        // Stops the test on a mismatch, since the checks below depend on which state was read.
        ASSERT_EQ(back.m_state.index(), c.read_kind);
        EXPECT_EQ(TxStateSerializedBlockHash(back.m_state), c.stored_hash);
        EXPECT_EQ(TxStateSerializedIndex(back.m_state), c.stored_index);
        if (const auto* conf = back.state<TxStateConfirmed>()) {
            EXPECT_EQ(conf->confirmed_block_height, -1); // heights are not stored
            EXPECT_EQ(conf->position_in_block, 5);
        }
        if (const auto* conflicted = back.state<TxStateConflicted>()) {
            EXPECT_EQ(conflicted->conflicting_block_height, -1);
        }
        // Abandoned and plain inactive share kind 3; the index tells them apart, -1 for abandoned
        // and 0 for inactive.
        if (c.read_kind == 3) {
            EXPECT_EQ(back.isAbandoned(), c.stored_index == -1);
        }
        EXPECT_EQ(back.GetHash(), wtx.GetHash());
    }
}

TEST(WalletTxRecord, UnfoldTable)
{
    struct Case {
        uint256 hash;
        int index;
        size_t kind;
    };
    const uint256 other = HashOf(0x33);
    // The null hash means inactive only with index 0, and the hash ONE means abandoned only with
    // -1. Another hash is confirmed from index 0 up and conflicted at -1. The remaining pairs,
    // such as ONE with 0 or a block hash with -2, become unrecognized and keep their values.
    const std::vector<Case> cases{
        {uint256(), 0, 3},  {uint256(), 1, 4},  {uint256(), -1, 4}, {uint256::ONE, -1, 3}, {uint256::ONE, 0, 4},
        {uint256::ONE, -2, 4}, {other, 0, 0}, {other, 1000, 0}, {other, -1, 2}, {other, -2, 4}, {other, INT32_MIN, 4},
    };
    for (const Case& c : cases) {
        const TxState state = TxStateInterpretSerialized(c.hash, c.index);
        EXPECT_EQ(state.index(), c.kind) << c.hash.GetHex() << " " << c.index;
        // Whatever was read is written back as it was.
        EXPECT_EQ(TxStateSerializedBlockHash(state), c.hash);
        EXPECT_EQ(TxStateSerializedIndex(state), c.index);
    }
}

TEST(WalletTxRecord, DerivedMapEntries)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> map;
        // A missing "n" gives -1, the unset position, while an "n" that holds no number gives 0.
        int64_t order_pos;
        unsigned int smart_time;
    };
    // Numbers are read leniently: leading white space is skipped and parsing stops at the first
    // character that does not fit, so "-17xyz" is -17. For "timesmart", 4294967297 is 2^32 + 1 and
    // keeps its low 32 bits, 1.
    const std::vector<Case> cases{
        {"n with white space", {{"n", " 42 "}}, 42, 0},
        {"n without digits", {{"n", "abc"}}, 0, 0},
        {"no n", {}, -1, 0},
        {"n negative with trailing text", {{"n", "-17xyz"}}, -17, 0},
        {"n beyond the range clamps", {{"n", "99999999999999999999"}}, INT64_MAX, 0},
        {"n plus then minus", {{"n", "+-5"}}, 0, 0},
        {"timesmart truncated to 32 bits", {{"timesmart", "4294967297"}}, -1, 1},
        {"timesmart garbage", {{"timesmart", "\t\n"}}, -1, 0},
        {"first of a repeated key wins", {{"n", "3"}, {"n", "4"}}, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawRecord raw;
        raw.map = c.map;
        // These three go into each case: "spent" and "fromaccount" must vanish on reading, and
        // "comment" must survive.
        raw.map.emplace_back("spent", "1");
        raw.map.emplace_back("fromaccount", "old");
        raw.map.emplace_back("comment", "kept");
        CWalletTx wtx = Fresh();
        Read(raw.Bytes(), wtx);
        EXPECT_EQ(wtx.nOrderPos, c.order_pos);
        EXPECT_EQ(wtx.nTimeSmart, c.smart_time);
        // The derived keys are consumed; others stay.
        EXPECT_EQ(wtx.mapValue, (CWalletTx::mapValue_t{{"comment", "kept"}}));
        EXPECT_EQ(wtx.vOrderForm, (CWalletTx::OrderForm{{"a", "b"}}));
        EXPECT_EQ(wtx.nTimeReceived, 1234u);
        EXPECT_TRUE(wtx.fFromMe); // any non-zero byte
    }
}

TEST(WalletTxRecord, WriterAddsItsEntriesToACopy)
{
    CWalletTx wtx(SampleTx(), TxStateInactive{});
    wtx.mapValue["comment"] = "c";
    wtx.mapValue["fromaccount"] = "stale";
    wtx.nOrderPos = -12;
    // Above the largest signed 32-bit value, so a signed conversion in the writer would show up as
    // a negative number in the stored text.
    wtx.nTimeSmart = 4000000000u;
    const std::vector<unsigned char> bytes = Write(wtx);
    EXPECT_EQ(wtx.mapValue.size(), 2u); // the object's own map is untouched

    // Read the map as stored: fields 1 to 5, then the map.
    CDataStream ss(std::span<const uint8_t>(bytes), SER_STORAGE, DISK_CLIENT_VERSION);
    SharedTransaction tx;
    uint256 hash;
    std::vector<uint256> branch;
    int32_t index;
    ss >> tx >> hash >> branch >> index;
    // The count of previous transactions, which the writer leaves at zero; it must be consumed
    // before the map can be read.
    EXPECT_EQ(ReadCompactSize(ss), 0u);
    std::map<std::string, std::string> stored;
    ss >> stored;
    // The stale "fromaccount" is stored as an empty string, and the position and time are stored
    // as decimal text.
    EXPECT_EQ(stored, (std::map<std::string, std::string>{{"comment", "c"}, {"fromaccount", ""}, {"n", "-12"}, {"timesmart", "4000000000"}}));

    // Unset position and time leave no entries.
    CWalletTx plain(SampleTx(), TxStateInactive{});
    CWalletTx back = Fresh();
    Read(Write(plain), back);
    EXPECT_TRUE(back.mapValue.empty());
    EXPECT_EQ(back.nOrderPos, -1);
    EXPECT_EQ(back.nTimeSmart, 0u);
}

TEST(WalletTxRecord, LegacyListsAreReadAndDropped)
{
    RawRecord raw;
    raw.with_prev_tx = true;
    raw.block_hash = HashOf(0x44);
    // A block hash with index 2 unfolds to confirmed, which shows that the main record's own hash
    // and index were used, not those of the previous transaction.
    raw.index = 2;
    CWalletTx wtx = Fresh();
    Read(raw.Bytes(), wtx);
    ASSERT_TRUE(wtx.isConfirmed());
    EXPECT_EQ(wtx.GetHash(), SampleTx()->GetHash());

    // Written again: an empty branch and an empty list of previous transactions.
    const std::vector<unsigned char> again = Write(wtx);
    raw.with_prev_tx = false;
    std::vector<unsigned char> expected = raw.Bytes();
    // RawRecord writes a one-hash branch; the writer writes none.
    CDataStream ss(std::span<const uint8_t>(again), SER_STORAGE, DISK_CLIENT_VERSION);
    SharedTransaction tx;
    uint256 hash;
    ss >> tx >> hash;
    EXPECT_EQ(ReadCompactSize(ss), 0u);
    int32_t index;
    ss >> index;
    EXPECT_EQ(ReadCompactSize(ss), 0u);
    // Only the sizes are compared: the RawRecord value carries a 32-byte branch hash that the
    // rewritten one lacks.
    EXPECT_LT(again.size(), expected.size());
}

TEST(WalletTxRecord, DamagedValuesFailWithTheStreamError)
{
    CWalletTx wtx(SampleTx(), TxStateConfirmed{HashOf(1), 5, 1});
    wtx.vOrderForm = {{"first", "second"}, {"third", "fourth"}};
    const std::vector<unsigned char> bytes = Write(wtx);
    // Cut inside the order form: the end-of-data error, not a crash.
    const size_t tail = 4 + 4 + 1 + 1 + (1 + 6 + 1 + 6);
    // Twenty-one bytes go: the 10 of the fixed fields and 11 of the second pair. The length of
    // "third" is still there but only its first letter follows, so the string read runs out of
    // data.
    const std::vector<unsigned char> cut(bytes.begin(), bytes.end() - long(tail) + 3);
    CWalletTx back = Fresh();
    // Caught by hand because the message is checked too, not just the exception type.
    try {
        Read(cut, back);
        FAIL() << "a value ending inside the order form was accepted";
    } catch (const std::ios_base::failure& e) {
        EXPECT_NE(std::string(e.what()).find("end of data"), std::string::npos) << e.what();
    }

    // Huge counts in the legacy lists and the map end at the end of the
    // data instead of reserving room for them.
    for (const uint64_t count : {uint64_t(0x02000000), uint64_t(0xffffffff)}) {
        CDataStream ss = MakeWalletStream();
        ss << SampleTx() << uint256();
        // The count stands where the branch length belongs, straight after the block hash, and no
        // elements follow it.
        WriteCompactSize(ss, count);
        const std::vector<unsigned char> huge{reinterpret_cast<const unsigned char*>(ss.data()),
                                              reinterpret_cast<const unsigned char*>(ss.data()) + ss.size()};
        EXPECT_THROW(Read(huge, back), std::ios_base::failure);
    }
}

TEST(WalletTxRecord, RandomAndTruncatedValuesParseOrFailCleanly)
{
    // Both transaction layouts: plain and confidential.
    const bool saved_mode = g_con_quillonmode;
    for (const bool confidential : {false, true}) {
        // Set before the samples are built, because the mode selects the layout used for both
        // writing and reading.
        g_con_quillonmode = confidential;
        CWalletTx wtx(SampleTx(), TxStateConfirmed{HashOf(1), 5, 1});
        wtx.mapValue["blindingdata"] = std::string(138, '\x01');
        wtx.mapValue["comment"] = "x";
        wtx.nOrderPos = 8;
        wtx.nTimeSmart = 3;
        wtx.vOrderForm = {{"k", "v"}};
        RawRecord legacy;
        // The legacy sample takes the parser through the previous transactions and the consumed
        // map keys, which the writer's own output does not contain.
        legacy.with_prev_tx = true;
        legacy.map = {{"n", "7"}, {"spent", "1"}};
        for (const std::vector<unsigned char>& sample : {Write(wtx), legacy.Bytes()}) {
            robustness::ExerciseWith(sample, [](const std::vector<unsigned char>& bytes) {
                CWalletTx back = Fresh();
                Read(bytes, back);
                // Whatever parsed writes again.
                (void)Write(back);
            });
        }
    }
    // The mode is a global, so a later test in the same process would otherwise run with the
    // confidential layout.
    g_con_quillonmode = saved_mode;
}

TEST(WalletTxRecord, ThroughARealStore)
{
    wallet_test::TempDir dir{"korvane_wtx"};
    auto db = wallet_test::OpenStore(dir.path() / "w", DatabaseFormat::SQLITE);
    ASSERT_TRUE(db);
    CWalletTx wtx(SampleTx(), TxStateInactive{true});
    wtx.mapValue["to"] = "bob";
    wtx.nOrderPos = 3;
    {
        // The batch is scoped so that it is gone before the next one reads the record back.
        WalletBatch batch(*db);
        ASSERT_TRUE(batch.WriteTx(wtx));
    }
    CWalletTx back = Fresh();
    {
        WalletBatch batch(*db);
        // Reads by the raw key, the TX prefix paired with the transaction hash, so this also pins
        // the key under which WriteTx stores the record.
        ASSERT_TRUE(batch.GetBatch().Read(std::make_pair(DBKeys::TX, wtx.GetHash()), back));
        EXPECT_TRUE(back.isAbandoned());
        EXPECT_EQ(back.nOrderPos, 3);
        EXPECT_EQ(back.mapValue.at("to"), "bob");
        ASSERT_TRUE(batch.EraseTx(wtx.GetHash()));
        // A new object, so nothing from the earlier read can be mistaken for a result.
        CWalletTx gone = Fresh();
        EXPECT_FALSE(batch.GetBatch().Read(std::make_pair(DBKeys::TX, wtx.GetHash()), gone));
    }
}

// GetTxTime gives the smart time once it is set and the received time while it is zero.
// Equivalence ignores signature scripts and witnesses but not outputs.
TEST(WalletTx, TimeAndEquivalence)
{
    CWalletTx wtx(SampleTx(), TxStateInactive{});
    wtx.nTimeReceived = 100;
    EXPECT_EQ(wtx.GetTxTime(), 100);
    // The largest 32-bit value must come back as a positive 64-bit time, not as -1.
    wtx.nTimeSmart = 4294967295u;
    EXPECT_EQ(wtx.GetTxTime(), 4294967295LL);

    CMutableTransaction other_sig(*SampleTx());
    other_sig.vin[0].scriptSig = CScript() << OP_2 << OP_3;
    other_sig.witness.vtxinwit.resize(1);
    other_sig.witness.vtxinwit[0].scriptWitness.stack.push_back({1, 2, 3});
    CWalletTx same(MakeTransactionRef(other_sig), TxStateInactive{});
    EXPECT_TRUE(wtx.IsEquivalentTo(same));

    CMutableTransaction other_out(*SampleTx());
    other_out.vout[0].scriptPubKey = CScript() << OP_2;
    CWalletTx different(MakeTransactionRef(other_out), TxStateInactive{});
    EXPECT_FALSE(wtx.IsEquivalentTo(different));
}

TEST(WalletTx, IssuanceSlotsAndAssets)
{
    // Issuances exist only in the confidential transaction layout.
    const bool saved_mode = g_con_quillonmode;
    g_con_quillonmode = true;
    // Puts the mode back in its destructor, so this happens on each way out of the test, an
    // exception included.
    struct Restore {
        bool mode;
        ~Restore() { g_con_quillonmode = mode; }
    } restore{saved_mode};
    CMutableTransaction mtx;
    mtx.vin.resize(3);
    mtx.vin[0].prevout = COutPoint(HashOf(1), 0);
    mtx.vin[0].assetIssuance.assetEntropy = HashOf(0x10); // contract hash of a new issuance
    mtx.vin[0].assetIssuance.nAmount = CBlindableValue(10);
    mtx.vin[0].assetIssuance.nInflationKeys = CBlindableValue(1);
    mtx.vin[1].prevout = COutPoint(HashOf(2), 1);
    // The non-zero blinding nonce is what makes this input a reissuance; input 0 leaves it null.
    mtx.vin[1].assetIssuance.assetBlindingNonce = HashOf(0x20); // a reissuance
    mtx.vin[1].assetIssuance.assetEntropy = HashOf(0x21);
    mtx.vin[1].assetIssuance.nAmount = CBlindableValue(5);
    mtx.vin[2].prevout = COutPoint(HashOf(3), 2); // no issuance
    CWalletTx wtx(MakeTransactionRef(std::move(mtx)), TxStateInactive{});

    // Slots are counted across the inputs in order, the asset before the token. Input 0 issues
    // both and takes slots 0 and 1, so the asset of input 1 gets slot 2.
    EXPECT_EQ(wtx.GetPseudoInputOffset(0, false), 0u);
    EXPECT_EQ(wtx.GetPseudoInputOffset(0, true), 1u);
    EXPECT_EQ(wtx.GetPseudoInputOffset(1, false), 2u);

    CAsset asset, token;
    wtx.GetIssuanceAssets(2, &asset, &token);
    EXPECT_TRUE(asset.IsNull());
    EXPECT_TRUE(token.IsNull());

    wtx.GetIssuanceAssets(1, &asset, &token);
    CAsset reissued;
    // For a reissuance the entropy field is already the final entropy, so the asset follows from
    // it directly, without the prevout.
    CalculateAsset(reissued, HashOf(0x21));
    EXPECT_EQ(asset, reissued);
    EXPECT_TRUE(token.IsNull()); // a reissuance makes no token

    // The same variables are used again: token was null after the previous call and must now be
    // filled.
    wtx.GetIssuanceAssets(0, &asset, &token);
    EXPECT_FALSE(asset.IsNull());
    EXPECT_FALSE(token.IsNull());
    EXPECT_NE(asset, token);
    CAsset only_token;
    // Either output pointer may be null when the caller wants just one of the two.
    wtx.GetIssuanceAssets(0, nullptr, &only_token);
    EXPECT_EQ(only_token, token);

    // Asking for an absent slot or input is a caller bug, caught in every build.
    EXPECT_THROW(wtx.GetPseudoInputOffset(1, true), NonFatalCheckError);
    // There are three inputs, so index 3 is the first one past the end.
    EXPECT_THROW(wtx.GetPseudoInputOffset(3, false), NonFatalCheckError);
    EXPECT_THROW(wtx.GetIssuanceAssets(3, &asset, nullptr), NonFatalCheckError);
}
