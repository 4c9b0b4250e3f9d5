// Builders of the challenge forms, the block proof and the tagged coinbase
// outputs: their exact bytes, that the recognisers read back what the
// builders write, the extractors' rules on which outputs and items count,
// and random, truncated and mutated scripts from peers.
#include <pos/block_challenge.h>

#include <crypto/sha256.h>
#include <key.h>
#include <test/primitives/robustness.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Hashes the tag byte followed by the nine letters of "challenge", without the closing NUL, and
// uses the 32-byte digest as the secret. The same tag therefore gives the same key in every run,
// and different tags give unrelated keys. The compressed flag leaves the secret alone and changes
// only how the public key is serialised: 33 bytes, or 65 when false.
CKey TestKey(unsigned char tag, bool compressed = true)
{
    unsigned char secret[32];
    CSHA256().Write(&tag, 1).Write(reinterpret_cast<const unsigned char*>("challenge"), 9).Finalize(secret);
    CKey key;
    key.Set(secret, secret + 32, compressed);
    return key;
}

Bytes Filled(size_t size, unsigned char value) { return Bytes(size, value); }

std::string Hex(const CScript& script) { return ToHexString(std::span<const unsigned char>(script.data(), script.size())); }

// Puts one transaction in the block with one output per script, in the given order. It is the
// coinbase by position only, since no inputs are added, and asset and value stay
// default-constructed because these tests look at scripts alone. An empty list still gives a block
// with one transaction, which is a different case from an empty CBlock.
CBlock BlockWithCoinbaseOutputs(const std::vector<CScript>& scripts)
{
    CMutableTransaction coinbase;
    for (const CScript& script : scripts) coinbase.vout.emplace_back(CBlindableAsset(), CBlindableValue(), script);
    CBlock block;
    block.vtx.push_back(MakeTransactionRef(std::move(coinbase)));
    return block;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Copies exactly six characters and leaves out the terminating NUL, so the argument must have at
// least six.
Bytes Tag(const char* tag) { return Bytes(tag, tag + 6); }

} // namespace

TEST(ChallengeBuildTest, GoldenBytesOfTheCoinbaseOutputs)
{
    const Bytes proof = Filled(81, 0xAB);
    // 6a is OP_RETURN. Tag and proof make 6 + 81 = 87 bytes, which is above the 75-byte limit of a
    // direct push, so the script uses OP_PUSHDATA1 (4c) with length 0x57.
    EXPECT_EQ(Hex(MakeCoinbaseVrfScript(proof)), "6a4c57" + ToHexString(Tag("KRVVRF")) + ToHexString(proof));
    const CPubKey key = TestKey(1).GetPubKey();
    const Bytes key_bytes(key.begin(), key.end());
    // The item is 6 + 33 + 81 = 120 bytes, hence length 0x78. Tag, key and proof share a single
    // push with no separators, so their fixed sizes are what tells them apart.
    EXPECT_EQ(Hex(MakeCommitmentScript(key, proof)),
              "6a4c78" + ToHexString(Tag("KRVCMT")) + ToHexString(key_bytes) + ToHexString(proof));
}

TEST(ChallengeBuildTest, ChallengeBuildersRoundTrip)
{
    const CPubKey leader = TestKey(1).GetPubKey();
    const Bytes leader_bytes(leader.begin(), leader.end());
    std::vector<CPubKey> committee;
    // Tags 2 to 19 give 18 keys, all different from the leader's tag 1 and enough for the largest
    // case below, which takes 17.
    for (unsigned char i = 2; i < 20; ++i) committee.push_back(TestKey(i).GetPubKey());

    EXPECT_EQ(Hex(MakeP2PKScript(leader)), "21" + ToHexString(leader_bytes) + "ac");
    EXPECT_EQ(ParseP2PKScript(MakeP2PKScript(leader)), leader);
    // One opcode after an otherwise valid script is enough for rejection: the whole script has to
    // match, not just its start.
    EXPECT_FALSE(ParseP2PKScript(MakeP2PKScript(leader) << OP_CHECKSIG));
    EXPECT_FALSE(ParseP2PKScript(MakeBlsChallenge(leader)));
    const CPubKey uncompressed = TestKey(1, false).GetPubKey();
    EXPECT_EQ(ParseP2PKScript(MakeP2PKScript(uncompressed)), uncompressed);

    auto bls = ParsePosChallenge(MakeBlsChallenge(leader));
    // The assertion has to stop the test here, because the lines below dereference the optional.
    ASSERT_TRUE(bls);
    // 52 is OP_2 and 21 pushes the 33-byte key. The script ends there, with no OP_CHECKSIG.
    EXPECT_EQ(Hex(MakeBlsChallenge(leader)), "5221" + ToHexString(leader_bytes));
    EXPECT_TRUE(bls->certificate_form);
    EXPECT_EQ(bls->leader_key, leader);

    const Bytes aggregate = Filled(32, 0x11);
    auto musig = ParsePosChallenge(MakeMusigChallenge(leader, aggregate));
    ASSERT_TRUE(musig);
    EXPECT_EQ(musig->aggregate_key, aggregate);
    EXPECT_FALSE(musig->certificate_form);
    EXPECT_FALSE(ParsePosChallenge(MakeMusigChallenge(leader, Filled(33, 0x11))));

    // One committee key: the single-leader form.
    EXPECT_EQ(MakePosChallengeScript(leader, {committee[0]}, 1), MakeP2PKScript(leader));
    // An empty committee takes the same path, so a quorum of zero does not matter here.
    EXPECT_EQ(MakePosChallengeScript(leader, {}, 0), MakeP2PKScript(leader));
    // Each row gives the committee size, the quorum handed to the builder, whether the result
    // parses, and the quorum read back. The builder replaces only values below one: -5 with three
    // keys comes back as 2, while 4 with three keys is not lowered to fit and yields a script that
    // fails to parse. expected_m is not looked at when parses is false.
    struct Case {
        size_t keys;
        int64_t quorum;
        bool parses;
        uint32_t expected_m;
    } cases[] = {
        {2, 0, true, 2},   // default quorum of two
        {3, -5, true, 2},  // below one: default
        {5, 4, true, 4},
        {16, 9, true, 9},
        {17, 9, false, 0}, // built, but beyond the recogniser's limit
        {3, 4, false, 0},  // m above n
    };
    for (const Case& c : cases) {
        const std::vector<CPubKey> keys(committee.begin(), committee.begin() + c.keys);
        const auto parsed = ParsePosChallenge(MakePosChallengeScript(leader, keys, c.quorum));
        ASSERT_EQ(parsed.has_value(), c.parses) << c.keys << "/" << c.quorum;
        if (!parsed) continue;
        EXPECT_EQ(parsed->quorum, c.expected_m);
        // Compares the whole vector, so the order of the committee keys must survive as well as
        // the set.
        EXPECT_EQ(parsed->committee_keys, keys);
        EXPECT_EQ(parsed->leader_key, leader);
    }
}

TEST(ChallengeBuildTest, BlockProofRoundTripAndLimits)
{
    const Bytes leader_sig = Filled(64, 0x01), aggregate_sig = Filled(96, 0x02);
    // Uses the number both as key tag and as fill byte, so a member swapped with another shows up
    // in the field comparisons below.
    auto member = [](unsigned char i) {
        const CPubKey key = TestKey(i).GetPubKey();
        return CommitteeMemberProof{Bytes(key.begin(), key.end()), Filled(81, i), Filled(48, i), Filled(96, i)};
    };
    std::vector<CommitteeMemberProof> members;
    // Builds 101 members, one more than the parser takes: the first 100 must round-trip, and the
    // full list must be refused.
    for (unsigned char i = 1; i <= 101; ++i) members.push_back(member(i));

    const auto none = ParsePosBlockProof(MakePosBlockProof(leader_sig, aggregate_sig, {}));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->members.empty());

    const std::vector<CommitteeMemberProof> hundred(members.begin(), members.begin() + 100);
    const auto full = ParsePosBlockProof(MakePosBlockProof(leader_sig, aggregate_sig, hundred));
    ASSERT_TRUE(full);
    ASSERT_EQ(full->members.size(), 100u);
    EXPECT_EQ(full->leader_signature, leader_sig);
    EXPECT_EQ(full->aggregate_signature, aggregate_sig);
    for (size_t i = 0; i < 100; ++i) {
        EXPECT_EQ(full->members[i].member_key, hundred[i].member_key);
        EXPECT_EQ(full->members[i].vrf_proof, hundred[i].vrf_proof);
        EXPECT_EQ(full->members[i].bls_pubkey, hundred[i].bls_pubkey);
        EXPECT_EQ(full->members[i].bls_pop, hundred[i].bls_pop);
    }
    EXPECT_FALSE(ParsePosBlockProof(MakePosBlockProof(leader_sig, aggregate_sig, members)));

    // A 65-byte member key makes an item the parser rejects.
    CommitteeMemberProof wide = member(1);
    const CPubKey uncompressed = TestKey(1, false).GetPubKey();
    wide.member_key.assign(uncompressed.begin(), uncompressed.end());
    EXPECT_FALSE(ParsePosBlockProof(MakePosBlockProof(leader_sig, aggregate_sig, {wide})));
    // The builder does not check lengths, so an empty leader signature and a 95-byte aggregate one
    // reach the parser, which has to turn them down.
    EXPECT_FALSE(ParsePosBlockProof(MakePosBlockProof({}, aggregate_sig, {})));
    EXPECT_FALSE(ParsePosBlockProof(MakePosBlockProof(leader_sig, Filled(95, 2), {})));
}

TEST(ChallengeExtractTest, CoinbaseVrfProof)
{
    const Bytes proof = Filled(81, 0x33), later = Filled(81, 0x44);
    EXPECT_FALSE(ExtractCoinbaseVrfProof(CBlock()));
    EXPECT_FALSE(ExtractCoinbaseVrfProof(BlockWithCoinbaseOutputs({})));

    // Each of these four differs from a valid output in one respect: a proof one byte too long, a
    // different last tag letter, an empty push between OP_RETURN and the data, and no OP_RETURN.
    const CScript oversized = CScript() << OP_RETURN << Concat({Tag("KRVVRF"), Filled(82, 0x55)});
    const CScript wrong_tag = CScript() << OP_RETURN << Concat({Tag("KRVVRG"), proof});
    const CScript third_item = CScript() << OP_RETURN << OP_0 << Concat({Tag("KRVVRF"), proof});
    const CScript no_return = CScript() << Concat({Tag("KRVVRF"), proof});
    // Only the first two items are read: a broken tail after them is fine.
    CScript broken_tail = MakeCoinbaseVrfScript(later);
    // OP_PUSHDATA4 must be followed by four length bytes. With only one present, decoding the
    // script to its end would fail.
    broken_tail.push_back(OP_PUSHDATA4);
    broken_tail.push_back(0xff);

    // Unusable outputs are skipped without ending the search, and the first usable one wins: the
    // result is proof, although later also appears in a valid output.
    auto extracted = ExtractCoinbaseVrfProof(BlockWithCoinbaseOutputs(
        {oversized, wrong_tag, third_item, no_return, MakeCoinbaseVrfScript(proof), MakeCoinbaseVrfScript(later)}));
    ASSERT_TRUE(extracted);
    EXPECT_EQ(*extracted, proof);
    extracted = ExtractCoinbaseVrfProof(BlockWithCoinbaseOutputs({oversized, broken_tail}));
    ASSERT_TRUE(extracted);
    EXPECT_EQ(*extracted, later);
    EXPECT_FALSE(ExtractCoinbaseVrfProof(BlockWithCoinbaseOutputs({oversized, wrong_tag, third_item, no_return})));

    // Only the first transaction counts.
    CBlock block = BlockWithCoinbaseOutputs({});
    CMutableTransaction second;
    second.vout.emplace_back(CBlindableAsset(), CBlindableValue(), MakeCoinbaseVrfScript(proof));
    block.vtx.push_back(MakeTransactionRef(std::move(second)));
    EXPECT_FALSE(ExtractCoinbaseVrfProof(block));
    EXPECT_TRUE(ExtractCommitteeCommitments(block).empty());
}

TEST(ChallengeExtractTest, CommitteeCommitments)
{
    const CPubKey a = TestKey(1).GetPubKey(), b = TestKey(2).GetPubKey();
    const Bytes pa = Filled(81, 0xA0), pb = Filled(81, 0xB0);
    const CPubKey wide = TestKey(3, false).GetPubKey();
    const CScript uncompressed = CScript() << OP_RETURN << Concat({Tag("KRVCMT"), Bytes(wide.begin(), wide.end()), pa});
    // Confirms the item really is 6 + 65 + 81 = 152 bytes: OP_RETURN, OP_PUSHDATA1 and one length
    // byte come before it, 155 in total.
    ASSERT_EQ(uncompressed.size(), 2u + 1 + 152);
    Bytes bad_header = Concat({Tag("KRVCMT"), Bytes(a.begin(), a.end()), pa});
    // Index 6 is the first byte after the tag, the key's header. The item keeps its correct length
    // of 120, so a length check alone would let it through; 0x04 marks an uncompressed key.
    bad_header[6] = 0x04;

    const auto found = ExtractCommitteeCommitments(BlockWithCoinbaseOutputs(
        {MakeCommitmentScript(b, pb), uncompressed, CScript() << OP_RETURN << bad_header, MakeCoinbaseVrfScript(pa),
         MakeCommitmentScript(a, pa), MakeCommitmentScript(b, pb)}));
    // Commitments come back in output order and duplicates are kept: b, a, b.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].member_key, b);
    EXPECT_EQ(found[0].vrf_proof, pb);
    EXPECT_EQ(found[1].member_key, a);
    EXPECT_EQ(found[1].vrf_proof, pa);
    EXPECT_EQ(found[2].member_key, b);
}

TEST(ChallengeExtractTest, RandomTruncatedAndMutatedScripts)
{
    // Scripts from peers: every reader gives none, false or a short list, and
    // never throws or reads past the end (sanitizer build).
    const CPubKey leader = TestKey(1).GetPubKey();
    std::vector<CPubKey> committee;
    for (unsigned char i = 2; i < 6; ++i) committee.push_back(TestKey(i).GetPubKey());
    const Bytes proof = Filled(81, 0x33);
    const std::vector<CScript> samples{
        MakeCoinbaseVrfScript(proof),
        MakeCommitmentScript(leader, proof),
        MakePosChallengeScript(leader, committee, 3),
        MakeMusigChallenge(leader, Filled(32, 1)),
        MakeBlsChallenge(leader),
        MakePosBlockProof(Filled(64, 1), Filled(96, 2), {{Bytes(leader.begin(), leader.end()), proof, Filled(48, 3), Filled(96, 4)}}),
        CScript() << OP_RETURN << OP_PUSHDATA4,
    };
    // One generator serves all the loops below, so adding or reordering samples changes the inputs
    // that follow.
    robustness::Rng rng(0x706f73);
    // Most inputs parse to nothing, so the results are discarded and only what an extractor does
    // return is checked. The script is placed in two outputs, which makes the extractors go on
    // past the first.
    auto exercise = [&](const Bytes& bytes) {
        const CScript script(bytes.begin(), bytes.end());
        (void)ParsePosChallenge(script);
        (void)ParseP2PKScript(script);
        (void)ParsePosBlockProof(script);
        (void)ParseCommitteeCertificate(script);
        const CBlock block = BlockWithCoinbaseOutputs({script, script});
        const auto vrf = ExtractCoinbaseVrfProof(block);
        if (vrf) { EXPECT_EQ(vrf->size(), 81u); }
        for (const CommitteeCommitment& c : ExtractCommitteeCommitments(block)) {
            EXPECT_TRUE(c.member_key.IsCompressed());
            EXPECT_EQ(c.vrf_proof.size(), 81u);
        }
    };
    for (const CScript& sample : samples) {
        const Bytes bytes(sample.begin(), sample.end());
        // The bound is inclusive, so this covers the empty script and the unmodified sample as
        // well as each cut between them.
        for (size_t len = 0; len <= bytes.size(); ++len) exercise(Bytes(bytes.begin(), bytes.begin() + len));
        for (int i = 0; i < 300; ++i) {
            Bytes mutated = bytes;
            const int changes = 1 + static_cast<int>(rng.Below(3));
            // Overwrites one to three positions. The same one may be drawn twice, and the empty
            // check keeps the index draw from getting a zero range.
            for (int j = 0; j < changes && !mutated.empty(); ++j) mutated[rng.Below(mutated.size())] = static_cast<unsigned char>(rng.Next());
            exercise(mutated);
        }
    }
    for (int i = 0; i < 1000; ++i) {
        Bytes random(rng.Below(300));
        for (unsigned char& b : random) b = static_cast<unsigned char>(rng.Next());
        // Odd rounds start with OP_RETURN, since random bytes would seldom get past the
        // extractors' first check.
        if (!random.empty() && i % 2) random[0] = OP_RETURN;
        exercise(random);
    }
}
