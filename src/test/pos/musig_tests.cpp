// MuSig2 committee signing: the BIP-327 key-sort and key-aggregation
// vectors through the member-set functions, two rounds with three members,
// the session store's rules on a hand-moved clock, and its use from threads.
#include <musig.h>

#include <crypto/sha256.h>
#include <univalue.h>
#include <util/strencodings.h>
#include <util/time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A missing file reads as empty text and fails the parse check. That check does not stop the test,
// so the caller still goes on with the value returned.
UniValue LoadJson(const std::string& name)
{
    std::ifstream file(std::string(KORVANE_TEST_DATA_DIR) + "/pos/" + name);
    std::stringstream text;
    text << file.rdbuf();
    UniValue value;
    EXPECT_TRUE(value.read(text.str())) << name;
    return value;
}

// Makes no validity check of its own, because the error vectors pass unusable keys through here on
// purpose.
CPubKey KeyFromHex(const std::string& hex)
{
    const Bytes bytes = ParseHexBytes(hex);
    return CPubKey(std::span<const unsigned char>(bytes));
}

// The secret is the SHA-256 of the tag byte followed by the five letters 'musig', so a tag gives
// the same key in each test. With compressed set to false the secret stays the same and only the
// public key's serialization changes, which RoundOneRefusals relies on.
CKey TestKey(unsigned char tag, bool compressed = true)
{
    unsigned char secret[32];
    CSHA256().Write(&tag, 1).Write(reinterpret_cast<const unsigned char*>("musig"), 5).Finalize(secret);
    CKey key;
    key.Set(secret, secret + 32, compressed);
    return key;
}

Bytes Message(unsigned char tag) { return Bytes(32, tag); }
Bytes Id(const std::string& text) { return Bytes(text.begin(), text.end()); }

/** Every test starts and ends with an empty store and no mock time. */
class MusigTest : public ::testing::Test
{
protected:
    // Erases from the front until the map is empty, which relies on MusigEraseSession removing the
    // entry it is given; it is called with the store's mutex held. The inner block releases that
    // mutex before the clock is reset.
    void TearDown() override
    {
        {
            std::lock_guard<std::mutex> lock(g_musig_sessions_mutex);
            while (!g_musig_sessions.empty()) MusigEraseSession(g_musig_sessions.begin());
        }
        SetMockTime(0);
    }
    // Takes the store's mutex itself. The mutex is not recursive, so a caller must not already
    // hold it.
    size_t StoredSessions()
    {
        std::lock_guard<std::mutex> lock(g_musig_sessions_mutex);
        return g_musig_sessions.size();
    }
};

} // namespace

TEST_F(MusigTest, Bip327KeySortOrdersTheSessionBinding)
{
    const UniValue vectors = LoadJson("bip327_key_sort_vectors.json");
    std::vector<CPubKey> listed;
    for (size_t i = 0; i < vectors["pubkeys"].size(); ++i) listed.push_back(KeyFromHex(vectors["pubkeys"][i].get_str()));
    // Rebuilds the binding by hand as the SHA-256 of the sorted keys followed by the message. The
    // vector's own sorted list is used, so the expected value does not depend on the sort under
    // test.
    CSHA256 expected_hasher;
    for (size_t i = 0; i < vectors["sorted_pubkeys"].size(); ++i) {
        const Bytes key = ParseHexBytes(vectors["sorted_pubkeys"][i].get_str());
        expected_hasher.Write(key.data(), key.size());
    }
    const Bytes message = Message(7);
    expected_hasher.Write(message.data(), message.size());
    std::array<unsigned char, 32> expected;
    expected_hasher.Finalize(expected.data());

    // The listed order, its reverse and a rotation of that have to give one binding, since members
    // may list the set differently between the two rounds.
    EXPECT_EQ(MusigSessionBinding(listed, message), expected);
    std::reverse(listed.begin(), listed.end());
    EXPECT_EQ(MusigSessionBinding(listed, message), expected);
    std::rotate(listed.begin(), listed.begin() + 2, listed.end());
    EXPECT_EQ(MusigSessionBinding(listed, message), expected);
}

// Checks each valid vector twice: through the curve library in the listed order, then through the
// member-set function, which sorts. The two agree exactly when the vector is already listed in
// sorted order.
TEST_F(MusigTest, Bip327KeyAggregation)
{
    const UniValue vectors = LoadJson("bip327_key_agg_vectors.json");
    const UniValue& pubkeys = vectors["pubkeys"];
    const UniValue& valid = vectors["valid_test_cases"];
    size_t sorted_cases = 0;
    for (size_t c = 0; c < valid.size(); ++c) {
        std::vector<CPubKey> members;
        for (size_t i = 0; i < valid[c]["key_indices"].size(); ++i) {
            members.push_back(KeyFromHex(pubkeys[valid[c]["key_indices"][i].get_int()].get_str()));
        }
        // The hex produced by ToHexString is compared as text, so the vector's letters are lowered
        // first.
        const std::string expected = AsciiToLower(valid[c]["expected"].get_str());

        // The curve library aggregates in the listed order.
        std::vector<secp256k1_pubkey> points(members.size());
        // Points into an array that was given its full size beforehand, so the addresses stay
        // valid while this list grows.
        std::vector<const secp256k1_pubkey*> pointers;
        for (size_t i = 0; i < members.size(); ++i) {
            ASSERT_TRUE(secp256k1_ec_pubkey_parse(GetMusigContext(), &points[i], members[i].data(), members[i].size()));
            pointers.push_back(&points[i]);
        }
        secp256k1_xonly_pubkey aggregate;
        // The third argument would receive a cache for later signing; the aggregate key alone is
        // needed here, so it is null.
        ASSERT_TRUE(secp256k1_musig_pubkey_agg(GetMusigContext(), &aggregate, nullptr, pointers.data(), pointers.size()));
        Bytes serialized(32);
        ASSERT_TRUE(secp256k1_xonly_pubkey_serialize(GetMusigContext(), serialized.data(), &aggregate));
        EXPECT_EQ(ToHexString(serialized), expected) << c;

        // A member set sorts first, so a case listed in sorted order gives
        // its expected key from every listing.
        if (std::is_sorted(members.begin(), members.end(), [](const CPubKey& a, const CPubKey& b) {
                return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
            })) {
            ++sorted_cases;
            // Starting from sorted order lets next_permutation pass through each distinct listing
            // once, three different keys giving six, before it wraps around and returns false. Its
            // comparison has to be the one used for the sorted check above.
            std::vector<CPubKey> shuffled = members;
            do {
                EXPECT_EQ(ToHexString(MusigAggregatePubKey(shuffled)), expected) << c;
            } while (std::next_permutation(shuffled.begin(), shuffled.end(), [](const CPubKey& a, const CPubKey& b) {
                return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
            }));
        } else {
            // Aggregation depends on order, so sorting an unsorted listing leads to a different
            // key.
            EXPECT_NE(ToHexString(MusigAggregatePubKey(members)), expected) << c;
        }
    }
    // Shows that the branch for sorted listings really ran; with no such case, the permutation
    // check would pass unused.
    EXPECT_EQ(sorted_cases, 2u);

    // Error cases on the keys themselves (not on a point, beyond the field,
    // wrong header byte) make a set fail to aggregate.
    const UniValue& errors = vectors["error_test_cases"];
    size_t key_errors = 0;
    for (size_t c = 0; c < errors.size(); ++c) {
        // The other error types do not lie in the keys, so they say nothing about a member set.
        if (errors[c]["error"]["type"].get_str() != "invalid_contribution") continue;
        ++key_errors;
        std::vector<CPubKey> members;
        for (size_t i = 0; i < errors[c]["key_indices"].size(); ++i) {
            members.push_back(KeyFromHex(pubkeys[errors[c]["key_indices"][i].get_int()].get_str()));
        }
        // An unusable member shows as an empty key, and verification against the same set simply
        // returns false.
        EXPECT_TRUE(MusigAggregatePubKey(members).empty()) << c;
        EXPECT_FALSE(MusigVerify(members, Message(1), Bytes(64, 1))) << c;
    }
    EXPECT_EQ(key_errors, 3u);
}

TEST_F(MusigTest, TwoRoundsWithThreeMembersInAnyListing)
{
    // The three members share this process's session store, so each needs a session id of its own.
    const std::vector<CKey> keys{TestKey(1), TestKey(2), TestKey(3)};
    const std::vector<CPubKey> set{keys[0].GetPubKey(), keys[1].GetPubKey(), keys[2].GetPubKey()};
    // Every member lists the set in its own order.
    const std::vector<std::vector<CPubKey>> listings{{set[0], set[1], set[2]}, {set[2], set[0], set[1]}, {set[1], set[2], set[0]}};
    const Bytes message = Message(0x42);
    std::string error;

    std::vector<Bytes> nonces;
    for (size_t i = 0; i < 3; ++i) {
        nonces.push_back(MusigNonce(Id("round-" + std::to_string(i)), keys[i], listings[i], message, error));
        ASSERT_EQ(nonces.back().size(), MUSIG_PUBNONCE_SIZE) << error;
    }
    // The nonces are passed in member order 0, 1, 2 while the set is listed as 2, 0, 1 for the
    // first signer. Their order does not have to follow the listing.
    std::vector<Bytes> partials;
    for (size_t i = 0; i < 3; ++i) {
        // Round 2 with the set in yet another order than round 1.
        partials.push_back(MusigPartialSign(Id("round-" + std::to_string(i)), keys[i], listings[(i + 1) % 3], nonces, message, error));
        ASSERT_EQ(partials.back().size(), MUSIG_PARTIAL_SIG_SIZE) << error;
    }
    // Signing consumed the three sessions.
    EXPECT_EQ(StoredSessions(), 0u);

    // The order of the partial signatures is free as well.
    const std::vector<Bytes> reordered_partials{partials[2], partials[0], partials[1]};
    const Bytes signature = MusigAggregate(set, nonces, reordered_partials, message);
    ASSERT_EQ(signature.size(), MUSIG_SIGNATURE_SIZE);
    EXPECT_TRUE(MusigVerify(listings[1], message, signature));
    EXPECT_FALSE(MusigVerify(set, Message(0x43), signature));
    EXPECT_EQ(MusigAggregatePubKey(listings[0]), MusigAggregatePubKey(listings[2]));

    // Each session signed once; the ids are free again.
    EXPECT_TRUE(MusigPartialSign(Id("round-0"), keys[0], set, nonces, message, error).empty());
    EXPECT_EQ(error, "no round-1 session with this id (call the nonce step first; each session signs once)");
    // Starts a fresh session under the used id. It stays in the store and is removed by TearDown.
    EXPECT_EQ(MusigNonce(Id("round-0"), keys[0], set, message, error).size(), MUSIG_PUBNONCE_SIZE) << error;

    // A wrong or short partial signature shows only in the final check.
    std::vector<Bytes> bad = partials;
    // Flips the lowest bit of one byte and keeps the length, so this tests a wrong value; the
    // short one comes next, from a fresh copy of the good partials.
    bad[1][31] ^= 1;
    EXPECT_TRUE(MusigAggregate(set, nonces, bad, message).empty());
    bad = partials;
    bad[1].pop_back();
    EXPECT_TRUE(MusigAggregate(set, nonces, bad, message).empty());
    // Two partials for a set of three are refused too.
    EXPECT_TRUE(MusigAggregate(set, nonces, {partials[0], partials[1]}, message).empty());
}

// Each row spoils one input and leaves the rest usable, so the exact error text shows which check
// refused it. None of the refusals may leave a session behind.
TEST_F(MusigTest, RoundOneRefusals)
{
    const CKey key = TestKey(1);
    const CKey other = TestKey(2);
    const std::vector<CPubKey> set{key.GetPubKey(), other.GetPubKey()};
    // Same secret as the first key but serialized in 65 bytes. Membership goes by the serialized
    // key, so listing this form does not count as listing the signer.
    const CKey uncompressed_twin = TestKey(1, false);
    // A key of the right length for the compressed form, whose first byte is not a valid header.
    Bytes bad_header(33, 0x11);
    bad_header[0] = 0x05;
    struct Case {
        const char* name;
        CKey key;
        std::vector<CPubKey> members;
        Bytes message;
        const char* error;
    } cases[] = {
        {"short message", key, set, Bytes(31, 1), "message must be 32 bytes"},
        {"invalid key", CKey(), set, Message(1), "invalid signing key"},
        {"empty set", key, {}, Message(1), "could not aggregate the member set"},
        {"header 0x05", key, {key.GetPubKey(), CPubKey(std::span<const unsigned char>(bad_header))}, Message(1),
         "could not aggregate the member set"},
        {"not a member", TestKey(9), set, Message(1), "the signing key is not in the member set"},
        {"listed uncompressed", key, {uncompressed_twin.GetPubKey(), other.GetPubKey()}, Message(1),
         "the signing key is not in the member set"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_TRUE(MusigNonce(Id(c.name), c.key, c.members, c.message, error).empty()) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    EXPECT_EQ(StoredSessions(), 0u);
    EXPECT_TRUE(MusigAggregatePubKey({}).empty());
    // Local signing meets the same unusable member and gives an empty signature.
    EXPECT_TRUE(MusigSignLocal({key}, {CPubKey(std::span<const unsigned char>(bad_header))}, Message(1)).empty());

    std::string error;
    // The second call repeats the first in full and is still refused: an id in use blocks round 1
    // even when key, set and message agree.
    ASSERT_FALSE(MusigNonce(Id("same"), key, set, Message(1), error).empty());
    EXPECT_TRUE(MusigNonce(Id("same"), key, set, Message(1), error).empty());
    EXPECT_EQ(error, "a signing session with this id already exists (refusing to reuse a secret nonce)");
    // Ids are ordered by bytes then length: "same" and "same\0" differ.
    EXPECT_FALSE(MusigNonce(Bytes{'s', 'a', 'm', 'e', 0}, key, set, Message(1), error).empty()) << error;
}

// Round 2 has two kinds of refusal. Mismatched arguments are found while the session is still
// stored, so the caller can try again. A failure after that point has already used the session up,
// and the member must return to round 1, because a secret nonce must not serve two signatures.
TEST_F(MusigTest, RoundTwoChecksBeforeAndAfterConsumingTheSession)
{
    const CKey a = TestKey(1), b = TestKey(2);
    const std::vector<CPubKey> set{a.GetPubKey(), b.GetPubKey()};
    const Bytes message = Message(5);
    std::string error;
    const Bytes nonce_a = MusigNonce(Id("a"), a, set, message, error);
    const Bytes nonce_b = MusigNonce(Id("b"), b, set, message, error);
    ASSERT_FALSE(nonce_a.empty() || nonce_b.empty());
    const std::vector<Bytes> nonces{nonce_a, nonce_b};

    // Refusals that leave the session stored.
    EXPECT_TRUE(MusigPartialSign(Id("a"), a, set, nonces, Message(6), error).empty());
    EXPECT_EQ(error, "member set or message does not match this session's round 1");
    EXPECT_TRUE(MusigPartialSign(Id("a"), a, {set[0], TestKey(3).GetPubKey()}, nonces, message, error).empty());
    EXPECT_EQ(error, "member set or message does not match this session's round 1");
    // The second key belongs to the set, so the set and message match; it is refused because
    // another key opened this session.
    EXPECT_TRUE(MusigPartialSign(Id("a"), b, set, nonces, message, error).empty());
    EXPECT_EQ(error, "signing key does not match the key that started this session");
    EXPECT_TRUE(MusigPartialSign(Id("a"), a, set, {nonce_a}, message, error).empty());
    EXPECT_EQ(error, "need exactly one round-1 pubnonce per member");
    EXPECT_TRUE(MusigPartialSign(Id("a"), a, set, nonces, Bytes(33, 1), error).empty());
    EXPECT_EQ(error, "message must be 32 bytes");
    // Five refusals in a row, and both sessions are still there; the correct call below then
    // succeeds with the first.
    EXPECT_EQ(StoredSessions(), 2u);

    const Bytes partial_a = MusigPartialSign(Id("a"), a, set, nonces, message, error);
    ASSERT_EQ(partial_a.size(), MUSIG_PARTIAL_SIG_SIZE) << error;

    // A 65-byte nonce fails after the session was consumed.
    Bytes long_nonce = nonce_a;
    // A serialized public nonce has 66 bytes in BIP-327, so this cuts off the last one. The number
    // of nonces is still right, which lets the call pass the earlier checks and fail in the
    // aggregation.
    long_nonce.resize(65);
    EXPECT_TRUE(MusigPartialSign(Id("b"), b, set, {long_nonce, nonce_b}, message, error).empty());
    EXPECT_EQ(error, "could not aggregate the public nonces");
    // Correct nonces no longer help, since the failed attempt took the session with it.
    EXPECT_TRUE(MusigPartialSign(Id("b"), b, set, nonces, message, error).empty());
    EXPECT_EQ(error, "no round-1 session with this id (call the nonce step first; each session signs once)");
    EXPECT_EQ(StoredSessions(), 0u);
}

TEST_F(MusigTest, SessionsAgeOnTheClockAndAreSweptOnlyByRoundOneOrDrop)
{
    const CKey a = TestKey(1), b = TestKey(2);
    const std::vector<CPubKey> set{a.GetPubKey(), b.GetPubKey()};
    const Bytes message = Message(8);
    std::string error;
    const int64_t start = 1'700'000'000;
    // Fixes the clock so that ages are exact. Both sessions are born at this second.
    SetMockTime(start);
    const Bytes nonce_a = MusigNonce(Id("a"), a, set, message, error);
    const Bytes nonce_b = MusigNonce(Id("b"), b, set, message, error);
    ASSERT_FALSE(nonce_a.empty() || nonce_b.empty());

    // Past 600 s an expired session still signs: round 2 neither sweeps nor
    // looks at the age.
    SetMockTime(start + 601);
    // The first session is 601 s old here and still signs.
    const Bytes partial_a = MusigPartialSign(Id("a"), a, set, {nonce_a, nonce_b}, message, error);
    EXPECT_EQ(partial_a.size(), MUSIG_PARTIAL_SIG_SIZE) << error;
    // The next round 1 sweeps the other one.
    ASSERT_FALSE(MusigNonce(Id("c"), a, set, message, error).empty());
    // The second session was just as old, but the new round 1 ran before it could be used.
    EXPECT_TRUE(MusigPartialSign(Id("b"), b, set, {nonce_a, nonce_b}, message, error).empty());
    EXPECT_EQ(error, "no round-1 session with this id (call the nonce step first; each session signs once)");

    // Exactly 600 s old is kept; a drop removes its own id and sweeps.
    SetMockTime(start + 1201);
    // Session 'c' was opened at start + 601, so it is exactly 600 s old now.
    EXPECT_EQ(StoredSessions(), 1u);
    // Dropping an unknown id is harmless and still triggers the sweep, which makes it a way to
    // test the age limit without touching the session.
    MusigDropSession(Id("absent"));
    EXPECT_EQ(StoredSessions(), 1u);
    SetMockTime(start + 1202);
    // One second later the age is 601 s and the same call removes it.
    MusigDropSession(Id("absent"));
    EXPECT_EQ(StoredSessions(), 0u);
    ASSERT_FALSE(MusigNonce(Id("d"), a, set, message, error).empty());
    // This session has age 0, so it goes because of its id and not through the sweep.
    MusigDropSession(Id("d"));
    EXPECT_EQ(StoredSessions(), 0u);
}

TEST_F(MusigTest, StoreHoldsAtMostTenThousandSessions)
{
    const CKey key = TestKey(1);
    // A set of one member is enough to open a session and keeps the many key aggregations cheap.
    const std::vector<CPubKey> set{key.GetPubKey()};
    const Bytes message = Message(9);
    std::string error;
    const int64_t start = 1'700'000'000;
    SetMockTime(start);
    ASSERT_FALSE(MusigNonce(Id("oldest"), key, set, message, error).empty());
    // Opens the rest 100 s later, so that at start + 601 they are 501 s old and the first alone
    // has passed the limit.
    SetMockTime(start + 100);
    // Counts from 1 because the oldest session already takes one place.
    for (size_t i = 1; i < MUSIG_MAX_SESSIONS; ++i) {
        ASSERT_FALSE(MusigNonce(Id("s" + std::to_string(i)), key, set, message, error).empty()) << i << error;
    }
    EXPECT_EQ(StoredSessions(), MUSIG_MAX_SESSIONS);
    // At the limit a new round 1 is refused; no younger session is pushed out to make room.
    EXPECT_TRUE(MusigNonce(Id("one more"), key, set, message, error).empty());
    EXPECT_EQ(error, "too many pending signing sessions; retry later");

    // Once the oldest is past 600 s, the next round 1 sweeps it and fits.
    SetMockTime(start + 601);
    EXPECT_FALSE(MusigNonce(Id("one more"), key, set, message, error).empty()) << error;
    // One session left and one came in, so the store is full again and the next request is
    // refused.
    EXPECT_EQ(StoredSessions(), MUSIG_MAX_SESSIONS);
    EXPECT_TRUE(MusigNonce(Id("and another"), key, set, message, error).empty());
}

TEST_F(MusigTest, SignLocalAndConcurrentRounds)
{
    std::vector<CKey> keys;
    std::vector<CPubKey> set;
    for (unsigned char i = 1; i <= 5; ++i) {
        keys.push_back(TestKey(i));
        set.push_back(keys.back().GetPubKey());
    }
    const Bytes message = Message(0x77);
    const Bytes local = MusigSignLocal(keys, set, message);
    ASSERT_EQ(local.size(), MUSIG_SIGNATURE_SIZE);
    EXPECT_TRUE(MusigVerify(set, message, local));
    std::vector<CKey> swapped = keys;
    // The set keeps its order, so the first two keys no longer stand at the position of their own
    // public key. Local signing pairs keys and members by position and refuses.
    std::swap(swapped[0], swapped[1]);
    EXPECT_TRUE(MusigSignLocal(swapped, set, message).empty());
    // One key fewer than members is refused as well.
    EXPECT_TRUE(MusigSignLocal({keys.begin(), keys.end() - 1}, set, message).empty());

    // Every member runs both rounds on its own thread.
    std::vector<Bytes> nonces(keys.size()), partials(keys.size());
    std::vector<std::string> errors(keys.size());
    // Joining the threads makes each round a barrier: round 2 reads the full nonce list, so round
    // 1 must have finished for everybody. A thread writes only the elements at its own index of
    // vectors sized beforehand, so these need no lock, and the shared session store is what the
    // threads contend for.
    auto run = [&](auto step) {
        std::vector<std::thread> threads;
        for (size_t i = 0; i < keys.size(); ++i) threads.emplace_back(step, i);
        for (std::thread& t : threads) t.join();
    };
    run([&](size_t i) { nonces[i] = MusigNonce(Id("t" + std::to_string(i)), keys[i], set, message, errors[i]); });
    run([&](size_t i) { partials[i] = MusigPartialSign(Id("t" + std::to_string(i)), keys[i], set, nonces, message, errors[i]); });
    // Checked after the join, on the main thread.
    for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(partials[i].size(), MUSIG_PARTIAL_SIG_SIZE) << errors[i];
    EXPECT_TRUE(MusigVerify(set, message, MusigAggregate(set, nonces, partials, message)));

    // No error text carries a secret.
    for (const std::string& e : errors) {
        // Looks for the hex of each secret in each message, not just the member's own, since the
        // threads share one store.
        for (const CKey& key : keys) EXPECT_EQ(e.find(ToHexString(std::span<const unsigned char>(key.begin(), 32))), std::string::npos);
    }
}
