// The import pieces: the creation-time reader, the descriptor form of a
// multi-import request, the rescan after an import with its abort rule, and
// the results of a batch import whose rescan stopped short.
#include <wallet/rpc/backup.h>

#include <test/primitives/robustness.h>
#include <test/util/wallet/wallet_node.h>

#include <key.h>
#include <key_io.h>
#include <script/descriptor.h>
#include <script/destination_io.h>
#include <util/strencodings.h>
#include <wallet/rescan.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using wallet::ImportRequestSets;

namespace {

// A code of 0 stands for a call that threw no RPC error, so tests can compare success and failure
// in the same way.
struct RpcFailure {
    int code{0};
    std::string message;
};

/** The JSON-RPC error `call` throws; code 0 when it throws none. */
RpcFailure FailureOf(const std::function<void()>& call)
{
    // Only a thrown UniValue counts as an RPC error. Other exceptions pass through and fail the
    // test, which is why the range check of the timestamp reader has its own try block.
    try {
        call();
    } catch (const UniValue& error) {
        return {error["code"].getInt<int>(), error["message"].get_str()};
    }
    return {};
}

// Uses EXPECT because it returns a value: text that does not parse marks the test failed, and the
// test goes on with what was read.
UniValue Json(const std::string& text)
{
    UniValue value;
    EXPECT_TRUE(value.read(text)) << text;
    return value;
}

// Appends "#" and the checksum, the form that ReadDescriptorRequest insists on.
std::string WithChecksum(const std::string& descriptor) { return descriptor + "#" + DescriptorChecksumOf(descriptor); }

// The argument true asks for a compressed public key. The tests rely on that: wpkh() takes no
// other kind, and the Taproot case cuts the one-byte prefix off its hex.
CKey NewKey()
{
    CKey key;
    key.MakeNewKey(true);
    return key;
}

std::string PubHex(const CKey& key)
{
    const CPubKey pub = key.GetPubKey();
    return ToHexString(std::span<const uint8_t>(pub.data(), pub.size()));
}

} // namespace

TEST(ImportTimestamp, ReadsNumbersAndNowOnly)
{
    // Differs from each number used in the requests, so a result equal to it can come only from
    // "now".
    constexpr int64_t now = 1'700'000'000;
    // A code of 0 marks a request that is accepted; result is compared for those alone, and code
    // and message for all.
    struct Case {
        const char* request;
        int64_t result;
        int code;
        const char* message;
    };
    // The word "now" must match exactly: another case or a space at either end is refused as a
    // string. Negative numbers come back unchanged, and an absent field has another message than
    // one that is null.
    const Case cases[] = {
        {R"({"timestamp":"now"})", now, 0, ""},
        {R"({"timestamp":0})", 0, 0, ""},
        {R"({"timestamp":-5})", -5, 0, ""},
        {R"({"timestamp":1234567890123})", 1234567890123, 0, ""},
        {R"({})", 0, -3, "Missing required timestamp field for key"},
        {R"({"timestamp":null})", 0, -3, "Expected number or \"now\" timestamp value for key. got type null"},
        {R"({"timestamp":true})", 0, -3, "Expected number or \"now\" timestamp value for key. got type bool"},
        {R"({"timestamp":"Now"})", 0, -3, "Expected number or \"now\" timestamp value for key. got type string"},
        {R"({"timestamp":" now"})", 0, -3, "Expected number or \"now\" timestamp value for key. got type string"},
        {R"({"timestamp":"now "})", 0, -3, "Expected number or \"now\" timestamp value for key. got type string"},
        {R"({"timestamp":{}})", 0, -3, "Expected number or \"now\" timestamp value for key. got type object"},
        {R"({"timestamp":[1]})", 0, -3, "Expected number or \"now\" timestamp value for key. got type array"},
    };
    for (const auto& c : cases) {
        const UniValue request = Json(c.request);
        // Stays 0 when the reader throws, because the assignment inside the lambda is then not
        // reached.
        int64_t got = 0;
        const RpcFailure failure = FailureOf([&] { got = wallet::ReadImportTimestamp(request, now); });
        EXPECT_EQ(failure.code, c.code) << c.request;
        EXPECT_EQ(failure.message, c.message) << c.request;
        if (c.code == 0) {
            EXPECT_EQ(got, c.result) << c.request;
        }
    }
    // These are JSON numbers, so they pass the type check and fail in the conversion to an
    // integer, with a runtime_error instead of an RPC error. 1e3 is refused for its form although
    // its value is 1000, and 9223372036854775808 is 2^63, one more than int64_t holds.
    for (const char* text : {R"({"timestamp":1.5})", R"({"timestamp":1e3})", R"({"timestamp":9223372036854775808})"}) {
        try {
            wallet::ReadImportTimestamp(Json(text), now);
            // Reached only when nothing was thrown; without it an accepted number would pass
            // unnoticed.
            ADD_FAILURE() << text << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "JSON integer out of range") << text;
        }
    }
}

TEST(ImportTimestamp, RandomRequestsReturnOrFailCleanly)
{
    const std::string sample = R"({"timestamp":1700000000,"desc":"x"})";
    // The valid request is the starting sample, and the lambda must cope with whatever bytes it is
    // handed.
    robustness::ExerciseWith(std::vector<unsigned char>(sample.begin(), sample.end()), [](const std::vector<unsigned char>& bytes) {
        UniValue request;
        // Bytes that do not parse to a JSON object are skipped, since the reader looks up a field
        // in an object that is already parsed.
        if (!request.read(std::string(bytes.begin(), bytes.end())) || !request.isObject()) return;
        try {
            wallet::ReadImportTimestamp(request, 7);
        } catch (const UniValue& error) {
            // The reader's own errors must all carry -3. A runtime_error is accepted too, as it is
            // what a number out of range gives.
            ASSERT_EQ(error["code"].getInt<int>(), -3);
        } catch (const std::runtime_error&) {
        }
    });
}

// Read() collects into m_sets, which lasts for one test, so later checks can compare against it.
// Fails() works on sets of its own and leaves m_sets as it was.
class DescriptorRequest : public ::testing::Test
{
protected:
    ImportRequestSets m_sets;

    UniValue Read(const UniValue& request) { return wallet::ReadDescriptorRequest(request, m_sets); }
    RpcFailure Fails(const UniValue& request)
    {
        ImportRequestSets sets;
        return FailureOf([&] { wallet::ReadDescriptorRequest(request, sets); });
    }
    static UniValue Request(const std::string& descriptor)
    {
        UniValue request(UniValue::VOBJ);
        request.pushKV("desc", descriptor);
        return request;
    }
    // The seed is fixed, so each call gives the same descriptor and the scripts of two requests
    // can be compared. Neuter() drops the private key; the path still works from the public one
    // because neither of its steps is hardened.
    static std::string XpubDescriptor()
    {
        CExtendedKey root;
        const std::vector<std::byte> seed(32, std::byte{7});
        root.SetSeed(seed);
        return "wpkh(" + EncodeExtPubKey(root.Neuter()) + "/0/*)";
    }
};

TEST_F(DescriptorRequest, RefusesBadDescriptorsAndRanges)
{
    const CKey key = NewKey();
    const std::string single = "wpkh(" + PubHex(key) + ")";
    const std::string ranged = WithChecksum(XpubDescriptor());

    // The same descriptor with its checksum passes this point in the cases below, so the missing
    // checksum is the sole reason for -5 here.
    EXPECT_EQ(Fails(Request(single)).code, -5) << "a checksum is required";
    EXPECT_FALSE(Fails(Request(single)).message.empty());

    UniValue with_range = Request(WithChecksum(single));
    // Even a range of 0, which would cover a single position, is refused for a descriptor without
    // a wildcard.
    with_range.pushKV("range", 0);
    EXPECT_EQ(Fails(with_range).message, "Range should not be specified for an un-ranged descriptor");
    EXPECT_EQ(Fails(with_range).code, -8);

    EXPECT_EQ(Fails(Request(ranged)).message, "Descriptor is ranged, please specify the range");
    UniValue too_wide = Request(ranged);
    // Both ends count, so this asks for 1,000,001 positions.
    too_wide.pushKV("range", Json("[0,1000000]"));
    EXPECT_EQ(Fails(too_wide).code, -8);
    EXPECT_EQ(Fails(too_wide).message, "Range is too large");

    // Cutting two hex digits removes the prefix byte of the compressed key. The 64 digits left are
    // the x-only key that tr() takes, so the refusal is about the output type and not about the
    // key.
    const std::string taproot = WithChecksum("tr(" + PubHex(key).substr(2) + ")");
    EXPECT_EQ(Fails(Request(taproot)).message, "Bech32m descriptors cannot be imported into legacy wallets");

    // A bad key is refused without being echoed.
    UniValue bad_key = Request(WithChecksum(single));
    const std::string wif = EncodeSecret(key);
    // Replaces the last character by a different one, also when it is "a" already, so the checksum
    // inside the encoded key no longer matches.
    const std::string broken = wif.substr(0, wif.size() - 1) + (wif.back() == 'a' ? "b" : "a");
    UniValue keys(UniValue::VARR);
    keys.push_back(broken);
    bad_key.pushKV("keys", keys);
    const RpcFailure failure = Fails(bad_key);
    EXPECT_EQ(failure.code, -5);
    // The match is on the full message, so a key added to the text would fail here.
    EXPECT_EQ(failure.message, "Invalid private key encoding");
}

TEST_F(DescriptorRequest, ExpandsTheRequestedPositions)
{
    UniValue request = Request(WithChecksum(XpubDescriptor()));
    // A single number is the last position, counted from 0 and included: 5 means positions 0 to 5,
    // six in all.
    request.pushKV("range", 5);
    Read(request);
    // wpkh() gives one script and one key for a position, so scripts, keys, key order and origins
    // each reach 6.
    EXPECT_EQ(m_sets.output_scripts.size(), 6u);
    EXPECT_EQ(m_sets.public_keys.size(), 6u);
    EXPECT_EQ(m_sets.public_key_order.size(), 6u);
    EXPECT_EQ(m_sets.data.origins.size(), 6u);
    EXPECT_TRUE(m_sets.has_solving_data);

    // Sets of its own, because m_sets already holds the six positions and would hide how many this
    // request adds.
    ImportRequestSets window;
    UniValue windowed = Request(WithChecksum(XpubDescriptor()));
    // Both ends are included, so [2,5] is positions 2, 3, 4 and 5: four scripts.
    windowed.pushKV("range", Json("[2,5]"));
    wallet::ReadDescriptorRequest(windowed, window);
    EXPECT_EQ(window.output_scripts.size(), 4u);
    // Each must also be in the first result, so a window keeps the true positions and does not
    // count again from its start.
    for (const auto& script : window.output_scripts) EXPECT_EQ(m_sets.output_scripts.count(script), 1u);
}

TEST_F(DescriptorRequest, WarnsAboutMissingProvidedAndIrrelevantKeys)
{
    const CKey key = NewKey();
    const CKey other = NewKey();
    const std::string single = WithChecksum("wpkh(" + PubHex(key) + ")");
    const std::string missing = "Some private keys are missing, outputs will be considered watchonly. If this is intentional, specify the watchonly flag.";
    const std::string provided = "All private keys are provided, outputs will be considered spendable. If this is intentional, do not specify the watchonly flag.";
    // private_keys is the number of keys kept in the sets, which can be less than the number
    // given: a key that does not belong to the descriptor is dropped.
    struct Case {
        std::string descriptor;
        std::vector<std::string> keys;
        bool watch_only;
        std::vector<std::string> warnings;
        size_t private_keys;
    };
    // The order of warnings counts: the one for an irrelevant key comes before the one for missing
    // keys. A private key written inside the descriptor counts as provided, just like one in
    // "keys".
    const std::vector<Case> cases = {
        {single, {}, false, {missing}, 0},
        {single, {}, true, {}, 0},
        {single, {EncodeSecret(key)}, false, {}, 1},
        {single, {EncodeSecret(key)}, true, {provided}, 1},
        {single, {EncodeSecret(other)}, false, {"Ignoring irrelevant private key.", missing}, 0},
        {WithChecksum("wpkh(" + EncodeSecret(key) + ")"), {}, false, {}, 1},
        // An address has no keys: nothing is missing, so all are "provided".
        {WithChecksum("addr(" + EncodeDestination(WitnessV0KeyHash(PKHash(key.GetPubKey()))) + ")"), {}, false, {}, 0},
        {WithChecksum("addr(" + EncodeDestination(WitnessV0KeyHash(PKHash(key.GetPubKey()))) + ")"), {}, true, {provided}, 0},
    };
    for (const auto& c : cases) {
        UniValue request = Request(c.descriptor);
        UniValue keys(UniValue::VARR);
        for (const auto& k : c.keys) keys.push_back(k);
        // Empty keys and a false watch-only flag are left out of the request, so these rows also
        // cover the defaults for absent fields.
        if (!c.keys.empty()) request.pushKV("keys", keys);
        if (c.watch_only) request.pushKV("watchonly", true);
        ImportRequestSets sets;
        const UniValue warnings = wallet::ReadDescriptorRequest(request, sets);
        // An ASSERT, because the loop below uses one index for both lists and would run past the
        // shorter one.
        ASSERT_EQ(warnings.size(), c.warnings.size()) << c.descriptor << " " << warnings.write();
        for (size_t i = 0; i < warnings.size(); ++i) EXPECT_EQ(warnings[i].get_str(), c.warnings[i]);
        EXPECT_EQ(sets.private_keys.size(), c.private_keys);
        EXPECT_EQ(sets.output_scripts.size(), 1u);
        // An address tells nothing about how to spend from it, so the addr() rows must leave this
        // false and the others set it.
        EXPECT_EQ(sets.has_solving_data, c.descriptor.rfind("addr(", 0) != 0);
        // No warning repeats a key.
        const std::string text = warnings.write();
        for (const auto& k : c.keys) EXPECT_EQ(text.find(k), std::string::npos);
    }
}

TEST_F(DescriptorRequest, RandomDescriptorTextsParseOrFailCleanly)
{
    // Nested script forms around two keys give the parser several levels to work through, and the
    // checksum makes the starting text a valid one.
    const std::string sample = WithChecksum("sh(wsh(multi(1," + PubHex(NewKey()) + "," + PubHex(NewKey()) + ")))");
    robustness::ExerciseWith(std::vector<unsigned char>(sample.begin(), sample.end()), [](const std::vector<unsigned char>& bytes) {
        UniValue request(UniValue::VOBJ);
        request.pushKV("desc", std::string(bytes.begin(), bytes.end()));
        ImportRequestSets sets;
        try {
            wallet::ReadDescriptorRequest(request, sets);
        } catch (const UniValue& error) {
            const int code = error["code"].getInt<int>();
            // -5 and -8 are the two codes allowed here. An exception of another type is not caught
            // and so reaches the caller.
            ASSERT_TRUE(code == -5 || code == -8) << code;
        }
    });
}

/** A wallet on an in-process node, paid by a block it has not seen yet. */
TEST(MarkUnreachedImports, FailsOnlyTheEntriesCreatedBeforeTheUnreadBlock)
{
    // The value that "now" stands for. It lies after the scanned time, so the second entry counts
    // as reached.
    const int64_t now = 100'000;
    // The dividing line: an entry made at 9999 fails, while one made at 10000 is kept.
    const int64_t scanned = 10'000;
    const UniValue requests = Json(R"([{"timestamp": 100}, {"timestamp": "now"}, {"timestamp": 50}, {"timestamp": 10000},
                                       {"timestamp": 9999}])");
    const UniValue results = Json(R"([{"success": true}, {"success": true},
                                      {"success": false, "error": {"code": -5, "message": "bad"}},
                                      {"success": true}, {"success": true, "warnings": ["w"]}])");
    // The format takes three numbers in this order: the entry's creation time, the time of the
    // unread block and the window.
    const UniValue marked = wallet::MarkUnreachedImports(requests, results, now, scanned, "created %d, unread %d, window %d");
    ASSERT_EQ(marked.size(), results.size());

    // Checks that an entry was replaced by a failure. The exact list of names shows that nothing
    // else is left in it, so the old warnings are gone. The unread time expected is the scanned
    // time less the window and one second more.
    const auto expect_failed = [&](size_t i, int64_t created) {
        SCOPED_TRACE(i);
        EXPECT_EQ(marked[i].getKeys(), (std::vector<std::string>{"success", "error"}));
        EXPECT_FALSE(marked[i]["success"].get_bool());
        EXPECT_EQ(marked[i]["error"]["code"].getInt<int>(), -1);
        EXPECT_EQ(marked[i]["error"]["message"].get_str(),
                  "created " + std::to_string(created) + ", unread " + std::to_string(scanned - wallet::TIMESTAMP_WINDOW - 1) +
                      ", window " + std::to_string(wallet::TIMESTAMP_WINDOW));
    };
    // 100 is far below 10000, so the recorded success turns into an error whose message starts
    // with "created 100".
    expect_failed(0, 100);
    // Created at or after the block that could not be read: the scan saw all of it.
    EXPECT_EQ(marked[1].write(), results[1].write());
    EXPECT_EQ(marked[3].write(), results[3].write());
    // An entry that failed on its own keeps its own error.
    EXPECT_EQ(marked[2].write(), results[2].write());
    // A success with warnings before the unread block is failed all the same, its warnings dropped.
    expect_failed(4, 9999);
}

// The starting state for these tests is a wallet that has caught up with the chain but does not
// hold a payment to its own script. A rescan that reaches that block brings it in.
class RescanAfterImportTest : public wallet_test::WalletNodeTest
{
protected:
    uint256 m_paid;

    void SetUp() override
    {
        wallet_test::WalletNodeTest::SetUp();
        // Stops when the base SetUp failed, as the lines below use the node and the wallet.
        if (HasFatalFailure()) return;
        const auto tx = m_node->Pay({{wallet_test::NewScript(*m_wallet), 50'000, CPubKey()}});
        ASSERT_TRUE(tx) << m_node->LastRefusal();
        m_paid = tx->GetHash();
        // The block goes to a script that is not the wallet's, so its reward is no second payment
        // to the wallet.
        m_node->Mine(wallet_test::ForeignScript());
        CatchUp();
        // Makes the later checks mean something: if the wallet held the payment already, finding
        // it after a rescan would prove nothing.
        ASSERT_FALSE(Holds(m_paid));
    }
    // Takes the wallet lock for the lookup, so it is called with the lock not held.
    bool Holds(const uint256& txid)
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        return m_wallet->GetWalletTx(txid) != nullptr;
    }
};

TEST_F(RescanAfterImportTest, FindsThePaymentAndFreesTheSlot)
{
    {
        wallet::RescanReservation reservation(*m_wallet);
        ASSERT_TRUE(reservation.reserve());
        // Asks while the first reservation is still alive; both end with this block.
        wallet::RescanReservation second(*m_wallet);
        EXPECT_FALSE(second.reserve()) << "one scan per wallet";
        // A start time of 0 lies before every block, so the scan covers the one with the payment.
        EXPECT_EQ(FailureOf([&] { wallet::RescanAfterImport(*m_wallet, reservation, 0, true); }).code, 0);
    }
    EXPECT_TRUE(Holds(m_paid));
    // The first reservation went with its block, so a new one must now get the slot.
    wallet::RescanReservation again(*m_wallet);
    EXPECT_TRUE(again.reserve());
}

TEST_F(RescanAfterImportTest, OnlyAnAbortDuringTheImportFailsIt)
{
    // An abort left standing from before the import does not stop it.
    m_wallet->m_abort_rescan = true;
    {
        wallet::RescanReservation reservation(*m_wallet);
        ASSERT_TRUE(reservation.reserve());
        // The flag was raised before reserve(), so it belongs to no scan of this import: the call
        // ends without an error and the payment is found.
        EXPECT_EQ(FailureOf([&] { wallet::RescanAfterImport(*m_wallet, reservation, 0, true); }).code, 0);
    }
    EXPECT_TRUE(Holds(m_paid));

    // One asked for once the import holds the slot stops its scan.
    wallet::RescanReservation reservation(*m_wallet);
    ASSERT_TRUE(reservation.reserve());
    // Raised after reserve() and before the scan starts, which tests the abort without a second
    // thread or any timing.
    m_wallet->m_abort_rescan = true;
    const RpcFailure failure = FailureOf([&] { wallet::RescanAfterImport(*m_wallet, reservation, 0, true); });
    EXPECT_EQ(failure.code, -1);
    EXPECT_EQ(failure.message, "Rescan aborted by user.");
}

TEST_F(RescanAfterImportTest, AWholeBatchScanKeepsTheResultsAndAnAbortFailsIt)
{
    const UniValue requests = Json(R"([{"timestamp": 0}, {"timestamp": "now"}])");
    // The second entry failed on its own, so the test can see that a scan does not touch an error
    // already recorded.
    const UniValue results = Json(R"([{"success": true}, {"success": false, "error": {"code": -5, "message": "bad"}}])");
    {
        wallet::RescanReservation reservation(*m_wallet);
        ASSERT_TRUE(reservation.reserve());
        UniValue got;
        EXPECT_EQ(FailureOf([&] { got = wallet::RescanAfterBatchImport(*m_wallet, reservation, requests, results, 1, 0, "%d %d %d"); }).code,
                  0);
        // The scan reached everything, so the results come back exactly as they went in and the
        // format text is not used.
        EXPECT_EQ(got.write(), results.write());
    }
    EXPECT_TRUE(Holds(m_paid));

    wallet::RescanReservation reservation(*m_wallet);
    ASSERT_TRUE(reservation.reserve());
    // Raised while this import holds the slot, so it counts against its scan.
    m_wallet->m_abort_rescan = true;
    const RpcFailure failure =
        FailureOf([&] { (void)wallet::RescanAfterBatchImport(*m_wallet, reservation, requests, results, 1, 0, "%d %d %d"); });
    // An abort fails the whole call with a single error, so the caller gets no list of results,
    // not even for the entry that had succeeded.
    EXPECT_EQ(failure.code, -1);
    EXPECT_EQ(failure.message, "Rescan aborted by user.");
}
