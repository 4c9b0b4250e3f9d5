// The staker VRF against the known answers of the reference model in
// src/test/data/vrf/ (secrets, inputs, proofs, verdicts and outputs byte for
// byte), and its rules on keys and proof shapes.
#include <vrf.h>

#include <crypto/sha256.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks proving, verifying and proof-to-output hashing against rows read from a text file, then
// against properties that need no stored answers. The loader turns each row into a record whose
// secret becomes a key, whose input goes to the prover and verifier, and whose proof, verdict and
// output are the expected results. The remaining tests derive fixed keys from one-byte tags, so
// every run sees the same keys. They cover changed bytes, wrong sizes, key forms, the curve
// helpers, pseudo-random proofs and parallel use.
struct KnownAnswer {
    std::string name;
    std::vector<unsigned char> secret, alpha, proof, output;
    bool verifies{false};
};

// A lone dash stands for an empty value: stream extraction skips blanks, so an empty column would
// shift the later ones.
std::vector<unsigned char> Field(const std::string& text)
{
    return text == "-" ? std::vector<unsigned char>{} : ParseHexBytes(text);
}

// A file that cannot be opened gives an empty list rather than an error, which the caller's
// minimum row count turns into a test failure.
std::vector<KnownAnswer> LoadKnownAnswers()
{
    std::ifstream file(std::string(KORVANE_TEST_DATA_DIR) + "/vrf/vrf_known_answers.txt");
    std::vector<KnownAnswer> answers;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string name, secret, alpha, proof, verifies, output;
        // Lines with fewer than six words are skipped, and words after the sixth are ignored. A
        // line of six or more words is taken as a record, whatever it says.
        if (!(fields >> name >> secret >> alpha >> proof >> verifies >> output)) continue;
        // The verdict comes before the output in the file but after it in the struct, so the
        // initializer order here differs from the reading order.
        answers.push_back({name, Field(secret), Field(alpha), Field(proof), Field(output), verifies == "1"});
    }
    return answers;
}

CKey KeyOf(const std::vector<unsigned char>& secret, bool compressed = true)
{
    CKey key;
    key.Set(secret.begin(), secret.end(), compressed);
    return key;
}

// The secret is the SHA-256 of the single tag byte, so equal tags give equal keys, also when
// called from different threads.
CKey TestKey(unsigned char tag)
{
    unsigned char secret[32];
    CSHA256().Write(&tag, 1).Finalize(secret);
    CKey key;
    key.Set(secret, secret + 32, true);
    return key;
}

} // namespace

TEST(VrfTest, MatchesReferenceModelKnownAnswers)
{
    const std::vector<KnownAnswer> answers = LoadKnownAnswers();
    ASSERT_GE(answers.size(), 30u);
    size_t valid = 0, broken = 0;
    for (const KnownAnswer& a : answers) {
        const CKey key = KeyOf(a.secret);
        ASSERT_TRUE(key.IsValid()) << a.name;
        // Searching backwards from position 0 can match only there, so this is a prefix test:
        // "valid_x" passes and "invalid_x" does not. Only these rows demand that proving
        // reproduces the stored proof.
        if (a.name.rfind("valid_", 0) == 0) {
            ++valid;
            EXPECT_EQ(ToHexString(VrfProve(key, a.alpha)), ToHexString(a.proof)) << a.name;
        } else {
            ++broken;
        }
        // The filler byte shows whether a failed verification clears the output: left untouched,
        // it would read "aa" instead of the empty string.
        std::vector<unsigned char> output{0xAA};
        EXPECT_EQ(VrfVerify(key.GetPubKey(), a.alpha, a.proof, output), a.verifies) << a.name;
        EXPECT_EQ(ToHexString(output), a.verifies ? ToHexString(a.output) : "") << a.name;
        // The output a proof determines, whether or not the proof is valid.
        EXPECT_EQ(ToHexString(VrfProofToHash(a.proof)), ToHexString(a.output)) << a.name;
    }
    // These two minimums keep a data file of only one kind of row from passing the total count
    // above.
    EXPECT_GE(valid, 20u);
    EXPECT_GE(broken, 10u);
}

TEST(VrfTest, ProveVerifyRoundTripIsDeterministic)
{
    const CKey key = TestKey(1);
    const std::vector<unsigned char> alpha{'s', 'e', 'e', 'd'};
    const std::vector<unsigned char> proof = VrfProve(key, alpha);
    ASSERT_EQ(proof.size(), VRF_PROOF_SIZE);
    EXPECT_EQ(VrfProve(key, alpha), proof);
    std::vector<unsigned char> output;
    ASSERT_TRUE(VrfVerify(key.GetPubKey(), alpha, proof, output));
    EXPECT_EQ(output, VrfProofToHash(proof));

    // Another key verifying the same proof, or another input, fails; a
    // different input gives a different output.
    EXPECT_FALSE(VrfVerify(TestKey(2).GetPubKey(), alpha, proof, output));
    const std::vector<unsigned char> other_alpha{'s', 'e', 'e', 'e'};
    EXPECT_FALSE(VrfVerify(key.GetPubKey(), other_alpha, proof, output));
    const std::vector<unsigned char> other_proof = VrfProve(key, other_alpha);
    ASSERT_TRUE(VrfVerify(key.GetPubKey(), other_alpha, other_proof, output));
    // By now output holds the result for other_alpha, so this compares the outputs of two valid
    // proofs under one key.
    EXPECT_NE(output, VrfProofToHash(proof));
}

TEST(VrfTest, EveryChangedProofByteFailsVerification)
{
    const CKey key = TestKey(3);
    const std::vector<unsigned char> alpha(40, 0x5A);
    const std::vector<unsigned char> proof = VrfProve(key, alpha);
    ASSERT_EQ(proof.size(), VRF_PROOF_SIZE);
    std::vector<unsigned char> output;
    for (size_t i = 0; i < proof.size(); ++i) {
        std::vector<unsigned char> changed = proof;
        changed[i] ^= 0x80;
        EXPECT_FALSE(VrfVerify(key.GetPubKey(), alpha, changed, output)) << "byte " << i;
        EXPECT_TRUE(output.empty());
    }
    // Steps of 7 over 40 bytes touch positions 0, 7, 14, 21, 28 and 35.
    for (size_t i = 0; i < alpha.size(); i += 7) {
        std::vector<unsigned char> changed = alpha;
        changed[i] ^= 0x01;
        EXPECT_FALSE(VrfVerify(key.GetPubKey(), changed, proof, output)) << "alpha byte " << i;
    }
    // A changed public-key byte: another point, or no point at all.
    const CPubKey pubkey = key.GetPubKey();
    // Starts after the prefix byte of the compressed key, so only bytes of the x coordinate
    // change: positions 1, 5 and so on up to 29.
    for (size_t i = 1; i < pubkey.size(); i += 4) {
        std::vector<unsigned char> bytes(pubkey.begin(), pubkey.end());
        bytes[i] ^= 0x01;
        EXPECT_FALSE(VrfVerify(CPubKey(std::span<const unsigned char>(bytes)), alpha, proof, output)) << "key byte " << i;
    }
}

TEST(VrfTest, KeyAndSizeRules)
{
    const CKey key = TestKey(4);
    const std::vector<unsigned char> alpha{1, 2, 3};
    const std::vector<unsigned char> proof = VrfProve(key, alpha);
    ASSERT_EQ(proof.size(), VRF_PROOF_SIZE);
    std::vector<unsigned char> output;

    // Proofs of 80 and 82 bytes.
    std::vector<unsigned char> short_proof(proof.begin(), proof.end() - 1), long_proof = proof;
    long_proof.push_back(0);
    EXPECT_FALSE(VrfVerify(key.GetPubKey(), alpha, short_proof, output));
    EXPECT_FALSE(VrfVerify(key.GetPubKey(), alpha, long_proof, output));
    EXPECT_TRUE(VrfProofToHash(short_proof).empty());
    EXPECT_TRUE(VrfProofToHash(long_proof).empty());

    // The same secret with an uncompressed public key proves nothing, and
    // its uncompressed key verifies nothing.
    const CKey uncompressed = KeyOf(std::vector<unsigned char>(key.begin(), key.end()), false);
    ASSERT_FALSE(uncompressed.GetPubKey().IsCompressed());
    EXPECT_TRUE(VrfProve(uncompressed, alpha).empty());
    // The proof is valid for the compressed form of this same point, so only the form of the key
    // can cause the refusal.
    EXPECT_FALSE(VrfVerify(uncompressed.GetPubKey(), alpha, proof, output));
    EXPECT_TRUE(VrfProve(CKey(), alpha).empty());
    EXPECT_FALSE(VrfVerify(CPubKey(), alpha, proof, output));
}

TEST(VrfTest, HashToCurveAndChallengeShapes)
{
    const CPubKey pubkey = TestKey(5).GetPubKey();
    secp256k1_pubkey point;
    ASSERT_TRUE(VrfHashToCurve(std::span<const unsigned char>(pubkey.data(), 33), std::vector<unsigned char>{9}, point));
    VrfPointBytes bytes;
    ASSERT_TRUE(VrfSerializePoint(point, bytes));
    EXPECT_EQ(bytes[0], 0x02); // even y by construction

    // Five copies of one point are enough, as only the shape is checked: 16 leading zero bytes
    // keep the challenge below 2^128 when read as a big-endian number.
    const std::array<unsigned char, 32> c = VrfChallenge(bytes, bytes, bytes, bytes, bytes);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(c[i], 0) << i;

    // Multiplication refuses zero and the group order.
    const unsigned char zero[32]{};
    const std::vector<unsigned char> order =
        ParseHexBytes("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
    secp256k1_pubkey product;
    EXPECT_FALSE(VrfPointMultiply(point, zero, product));
    EXPECT_FALSE(VrfPointMultiply(point, order.data(), product));
    unsigned char one[32]{};
    // Scalars are big-endian, so the last byte makes this the number one. Getting the same point
    // back shows that the refusals above are not a failure on every scalar.
    one[31] = 1;
    ASSERT_TRUE(VrfPointMultiply(point, one, product));
    VrfPointBytes product_bytes;
    ASSERT_TRUE(VrfSerializePoint(product, product_bytes));
    EXPECT_EQ(product_bytes, bytes);
}

TEST(VrfTest, RandomProofsFailCleanly)
{
    // Proof bytes from outside: random, truncated and mutated inputs give a
    // clean false and an output only when Gamma parses.
    const CKey key = TestKey(6);
    const std::vector<unsigned char> alpha{7};
    const std::vector<unsigned char> good = VrfProve(key, alpha);
    unsigned char state[32]{};
    std::vector<unsigned char> output;
    for (int i = 0; i < 2000; ++i) {
        // Each round hashes the previous digest, so the sequence looks random but is the same on
        // every run, and a failing i can be reproduced.
        CSHA256().Write(state, 32).Finalize(state);
        std::vector<unsigned char> proof;
        if (i % 3 == 0) {
            // Takes 0 to 32 digest bytes, never more than state holds, then pads to full size with
            // one repeated byte. With state[0] = 40, 7 bytes are kept and 74 are padding.
            proof.assign(state, state + (state[0] % 33));
            proof.resize(VRF_PROOF_SIZE, state[1]);
        } else {
            proof = good;
            // An odd state[2] keeps the full length; otherwise the length is 0 to 99, which cuts
            // the proof short or extends it with zeros.
            proof.resize(state[2] % 2 ? VRF_PROOF_SIZE : state[3] % 100);
            // Setting the low bit keeps the mask from being zero, so the chosen byte really
            // changes and a full-length proof never equals the good one. The emptiness check also
            // prevents a modulo by zero.
            if (!proof.empty()) proof[state[4] % proof.size()] ^= state[5] | 1;
        }
        EXPECT_FALSE(VrfVerify(key.GetPubKey(), alpha, proof, output));
        (void)VrfProofToHash(proof);
    }
}

TEST(VrfTest, ProvesAndVerifiesOnManyThreadsAtOnce)
{
    // The first use of the curve context may happen on any of the threads.
    const std::vector<unsigned char> alpha{'t'};
    std::vector<std::vector<unsigned char>> proofs(4), expected(4);
    // Computed one after another before any thread starts, as the reference for the parallel
    // results.
    for (size_t i = 0; i < 4; ++i) expected[i] = VrfProve(TestKey(static_cast<unsigned char>(10 + i)), alpha);
    std::vector<int> verified(4, 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < 4; ++i) {
        // The index is captured by value because the loop variable moves on while threads run.
        // Each thread writes only its own elements of vectors that are never resized, so no lock
        // is needed.
        threads.emplace_back([&, i] {
            const CKey key = TestKey(static_cast<unsigned char>(10 + i));
            for (int round = 0; round < 20; ++round) {
                proofs[i] = VrfProve(key, alpha);
                std::vector<unsigned char> output;
                verified[i] += VrfVerify(key.GetPubKey(), alpha, proofs[i], output) ? 1 : 0;
            }
        });
    }
    // Joining first makes the threads' writes visible here and lets the results be read without a
    // race.
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < 4; ++i) {
        // Each round overwrites the slot, so this compares the proof of the last round; the
        // earlier ones are covered by the count of 20 verifications.
        EXPECT_EQ(proofs[i], expected[i]);
        EXPECT_EQ(verified[i], 20);
    }
}
