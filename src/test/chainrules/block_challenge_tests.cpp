// The proof-of-stake challenge, block-proof and committee-certificate
// parsers: each form and its near misses, the key and entry limits, and
// random and truncated scripts from peers.
#include <test/chainrules/proof_modes.h>

#include <pos/block_challenge.h>
#include <random.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Holds the keys from which the tests assemble scripts for ParsePosChallenge, ParsePosBlockProof
// and ParseCommitteeCertificate. SetUp fills keys with possible committee members and L with the
// leader's key, both as serialized bytes. Multisig turns them into the script form of a committee
// challenge, while MemberEntry supplies filler entries for block proofs. The tests then compare
// the parsed fields with what was put in, or expect an empty optional.
class BlockChallengeTest : public ProofModeTest
{
protected:
    std::vector<Bytes> keys;
    Bytes L;

    void SetUp() override
    {
        // Seventeen keys are one more than the largest committee accepted below, so the refused
        // seventeen-key script can be built from distinct keys.
        for (int i = 0; i < 17; ++i) keys.push_back(PubKeyToBytes(NewKey().GetPubKey()));
        L = PubKeyToBytes(NewKey().GetPubKey());
    }

    // Builds leader key, OP_CHECKSIGVERIFY, m, the first n keys, the key count and
    // OP_CHECKMULTISIG. The caller may pass m and a count that do not fit n, which is how the
    // malformed cases are made; n itself must not exceed keys.size().
    CScript Multisig(int64_t m, size_t n, std::optional<CScript> count = std::nullopt) const
    {
        CScript s = CScript() << L << OP_CHECKSIGVERIFY << m;
        for (size_t i = 0; i < n; ++i) s << keys[i];
        if (count) {
            // The count is spliced in as raw script bytes, so it keeps the caller's encoding:
            // Bytes{0x02} stays a one-byte data push instead of turning into OP_2.
            s.insert(s.end(), count->begin(), count->end());
        } else {
            s << static_cast<int64_t>(n);
        }
        return s << OP_CHECKMULTISIG;
    }
};

// Only the first byte and the length are chosen; the rest is filler, not a real key, proof or
// signature. A size of zero gives an empty entry, which has no header byte to set.
Bytes MemberEntry(unsigned char header = 0x02, size_t size = COMMITTEE_MEMBER_PROOF_SIZE)
{
    Bytes entry(size, 0x5a);
    if (!entry.empty()) entry[0] = header;
    return entry;
}

} // namespace

TEST_F(BlockChallengeTest, ChallengeForms)
{
    Bytes bad_key = L;
    // 0x05 is not a prefix of any public key encoding, so the length stays right and only the
    // key's validity is broken.
    bad_key[0] = 0x05;
    // The columns after parses are compared only for scripts that parse; refused rows fill them
    // with zeros that are not read. Several refused rows differ from an accepted form in one
    // detail, such as a count of two pushed as data where OP_2 is expected.
    struct Case {
        std::string name;
        CScript script;
        bool parses;
        bool certificate;
        size_t aggregate_size;
        size_t committee;
        uint32_t quorum;
    } cases[] = {
        {"single leader", CScript() << L << OP_CHECKSIG, true, false, 0, 0, 0},
        {"single leader with trailing opcode", CScript() << L << OP_CHECKSIG << OP_NOP, false, false, 0, 0, 0},
        {"aggregated committee", CScript() << OP_1 << L << Bytes(32, 7), true, false, 32, 0, 0},
        {"aggregated committee with a 33-byte key", CScript() << OP_1 << L << Bytes(33, 7), false, false, 0, 0, 0},
        {"certificate", CScript() << OP_2 << L, true, true, 0, 0, 0},
        {"certificate with anything after the key", CScript() << OP_2 << L << Bytes{0x01}, false, false, 0, 0, 0},
        {"certificate with an invalid key", CScript() << OP_2 << bad_key, false, false, 0, 0, 0},
        {"multisignature 2 of 3", Multisig(2, 3), true, false, 0, 3, 2},
        {"multisignature 9 of 16", Multisig(9, 16), true, false, 0, 16, 9},
        {"seventeen keys", Multisig(9, 17, CScript() << Bytes{17}), false, false, 0, 0, 0},
        {"quorum above the key count", Multisig(3, 2), false, false, 0, 0, 0},
        {"key count written as a push", Multisig(1, 2, CScript() << Bytes{0x02}), false, false, 0, 0, 0},
        {"key count not matching", Multisig(1, 2, CScript() << OP_3), false, false, 0, 0, 0},
        {"zero quorum", Multisig(0, 2), false, false, 0, 0, 0},
        {"script ending early", CScript() << L << OP_CHECKSIGVERIFY << OP_1, false, false, 0, 0, 0},
        {"empty script", CScript(), false, false, 0, 0, 0},
        {"unreadable push", CScript() << OP_PUSHDATA1, false, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::optional<PosChallenge> parsed = ParsePosChallenge(c.script);
        // A mismatch ends the test here, so the checks below never read a result that is not
        // there.
        ASSERT_EQ(parsed.has_value(), c.parses) << c.name;
        if (!parsed) continue;
        EXPECT_EQ(PubKeyToBytes(parsed->leader_key), L) << c.name;
        EXPECT_EQ(parsed->certificate_form, c.certificate) << c.name;
        EXPECT_EQ(parsed->aggregate_key.size(), c.aggregate_size) << c.name;
        EXPECT_EQ(parsed->committee_keys.size(), c.committee) << c.name;
        EXPECT_EQ(parsed->quorum, c.quorum) << c.name;
    }
}

TEST_F(BlockChallengeTest, BlockProofAndCertificateLayouts)
{
    const Bytes sig(71, 0x30), agg(96, 0xa1);
    // The same entry is repeated for each member, so the accepted row with one hundred members
    // also shows that the parser does not refuse duplicates.
    const auto proof = [&](size_t members, Bytes entry = MemberEntry()) {
        CScript s = CScript() << sig << agg;
        for (size_t i = 0; i < members; ++i) s << entry;
        return s;
    };
    // The rows sit on both sides of each limit: 100 members pass and 101 fail, and an entry of 257
    // bytes is one short of the full 258.
    struct ProofCase {
        std::string name;
        CScript script;
        bool parses;
        size_t members;
    } proof_cases[] = {
        {"two items, no members", proof(0), true, 0},
        {"one hundred members", proof(100), true, 100},
        {"one hundred and one members", proof(101), false, 0},
        {"a 257-byte entry", proof(1, MemberEntry(0x02, 257)), false, 0},
        {"an entry with header byte 0x04", proof(1, MemberEntry(0x04)), false, 0},
        {"a 95-byte aggregate", CScript() << sig << Bytes(95, 1), false, 0},
        {"an empty leader push", CScript() << Bytes{} << agg, false, 0},
        {"an operation after the aggregate", CScript() << sig << agg << OP_1, false, 0},
    };
    for (const ProofCase& c : proof_cases) {
        const std::optional<PosBlockProof> parsed = ParsePosBlockProof(c.script);
        ASSERT_EQ(parsed.has_value(), c.parses) << c.name;
        if (parsed) { EXPECT_EQ(parsed->members.size(), c.members) << c.name; }
    }
    const std::optional<PosBlockProof> one = ParsePosBlockProof(proof(1));
    ASSERT_TRUE(one);
    // The entry is cut at fixed offsets: key at 0, VRF proof at 33, BLS key at 114 and proof of
    // possession at 162, and 33 + 81 + 48 + 96 = 258 bytes.
    EXPECT_EQ(one->members[0].member_key.size(), 33u);
    EXPECT_EQ(one->members[0].vrf_proof.size(), 81u);
    EXPECT_EQ(one->members[0].bls_pubkey.size(), 48u);
    EXPECT_EQ(one->members[0].bls_pop.size(), 96u);

    const Bytes bitmap{0x0f};
    // A missing seat count is reported as -1, which keeps it apart from an explicit OP_0. The
    // bitmap limit matches the seat limit, since 125 bytes hold 1000 bits, yet the parser does not
    // compare the two: a one-byte bitmap with 1000 seats parses. Bytes 05 00 encode five with a
    // needless zero byte and are refused.
    struct CertCase {
        std::string name;
        CScript script;
        bool parses;
        int32_t seats;
    } cert_cases[] = {
        {"no seat count", CScript() << sig << agg << bitmap, true, -1},
        {"seat count OP_0", CScript() << sig << agg << bitmap << OP_0, true, 0},
        {"seat count OP_16", CScript() << sig << agg << bitmap << OP_16, true, 16},
        {"seat count 1000", CScript() << sig << agg << bitmap << CScriptInteger(1000), true, 1000},
        {"seat count 1001", CScript() << sig << agg << bitmap << CScriptInteger(1001), false, 0},
        {"seat count not minimal", CScript() << sig << agg << bitmap << Bytes{0x05, 0x00}, false, 0},
        {"a 125-byte bitmap", CScript() << sig << agg << Bytes(125, 1), true, -1},
        {"a 126-byte bitmap", CScript() << sig << agg << Bytes(126, 1), false, 0},
        {"an empty bitmap", CScript() << sig << agg << Bytes{}, false, 0},
        {"a 95-byte aggregate", CScript() << sig << Bytes(95, 1) << bitmap, false, 0},
        {"an empty leader push", CScript() << Bytes{} << agg << bitmap, false, 0},
        {"something after the seat count", CScript() << sig << agg << bitmap << OP_1 << OP_1, false, 0},
    };
    for (const CertCase& c : cert_cases) {
        const std::optional<CommitteeCertificate> parsed = ParseCommitteeCertificate(c.script);
        ASSERT_EQ(parsed.has_value(), c.parses) << c.name;
        if (parsed) { EXPECT_EQ(parsed->seat_count, c.seats) << c.name; }
    }
}

TEST_F(BlockChallengeTest, RandomAndTruncatedScriptsParseOrFailCleanly)
{
    // The fixed seed makes each run produce the same scripts, so a failing one can be found again.
    FastRandomContext rng(uint256S("c4a11e"));
    // There are two challenge forms, one block proof and one certificate, so each of the three
    // parsers gets damaged input that starts close to something it accepts.
    const std::vector<CScript> seeds{
        Multisig(3, 5),
        CScript() << OP_1 << L << Bytes(32, 7),
        CScript() << Bytes(71, 0x30) << Bytes(96, 1) << MemberEntry() << MemberEntry(0x03),
        CScript() << Bytes(71, 0x30) << Bytes(96, 1) << Bytes{0x0f} << CScriptInteger(700),
    };
    for (int i = 0; i < 3000; ++i) {
        Bytes bytes;
        if (i % 2 == 0) {
            const CScript& seed = seeds[rng.randrange(seeds.size())];
            // The cut can fall anywhere from zero to the full length, so it may end inside a push
            // or leave the script whole.
            bytes.assign(seed.begin(), seed.begin() + rng.randrange(seed.size() + 1));
            // The XOR value lies between 1 and 255, never 0, so the chosen byte really changes.
            if (!bytes.empty() && rng.randbits(1)) bytes[rng.randrange(bytes.size())] ^= static_cast<unsigned char>(1 + rng.randrange(255));
        } else {
            bytes = rng.randbytes(rng.randrange(600));
        }
        // The bytes become the script itself, not a data push inside one, so the parsers see them
        // as opcodes.
        const CScript script{std::span<const unsigned char>(bytes)};
        // Whatever the input, a result must keep the parser's promises: a leader key that is a
        // valid curve point, and below, member and seat counts within their limits.
        if (const auto c = ParsePosChallenge(script)) { EXPECT_TRUE(c->leader_key.IsFullyValid()); }
        if (const auto p = ParsePosBlockProof(script)) { EXPECT_LE(p->members.size(), MAX_BLOCK_PROOF_MEMBERS); }
        if (const auto c = ParseCommitteeCertificate(script)) { EXPECT_LE(c->seat_count, 1000); }
    }
}
