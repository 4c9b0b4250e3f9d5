// Block proofs: the plain-hash signature checker, the signed-block and
// dynamic-federation script forms with their size limits, the
// proof-of-stake aggregated-committee and committee-certificate rules with
// real ECDSA, BIP-340 and BLS signatures, the contextual challenge rules,
// signed parent headers, and garbled proofs from peers.
#include <test/chainrules/block_tree.h>
#include <test/chainrules/proof_modes.h>

#include <block_proof.h>
#include <bls/bls.h>
#include <chain.h>
#include <consensus/params.h>
#include <crypto/sha256.h>
#include <pos/block_challenge.h>
#include <pow.h>
#include <primitives/block.h>
#include <random.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Returns a header whose fields are the same on each call apart from the challenge, so two headers
// with equal challenges have equal hashes. The tests rely on this when they sign a header and add
// the proof afterwards. The solution and the dynamic-federation parameters are left at their
// defaults, for the test to fill in.
CBlockHeader Header(const CScript& challenge)
{
    CBlockHeader header;
    header.nVersion = 0x20000000;
    header.hashPrevBlock = uint256S("11");
    header.hashMerkleRoot = uint256S("22");
    header.nTime = 1'700'000'000;
    header.nHeight = 7;
    header.proof.challenge = challenge;
    return header;
}

CScript P2PK(const CPubKey& key) { return CScript() << PubKeyToBytes(key) << OP_CHECKSIG; }

// The program is the single SHA-256 of the witness script, pushed after OP_0. CheckProof can match
// it only when the same script bytes are the last element of the witness.
CScript P2WSH(const CScript& witness_script)
{
    uint256 hash;
    CSHA256().Write(witness_script.data(), witness_script.size()).Finalize(hash.begin());
    return CScript() << OP_0 << Bytes(hash.begin(), hash.end());
}

// Repeats one byte to the length of the secret material, so equal seeds give the same BLS key and
// a public key, possession proof and signature can be made in separate calls.
Bytes BlsMaterial(unsigned char seed) { return Bytes(BLS_SECRET_MATERIAL_SIZE, seed); }

// Gives each test its own leader key and consensus parameters, with a leader-only challenge and
// room for 1000 bytes of solution. A test first picks the proof mode with Use, then changes params
// freely, as the next test gets a new fixture object.
class HeaderProofTest : public ProofModeTest
{
protected:
    Consensus::Params params;
    CKey leader = NewKey();

    void SetUp() override
    {
        params.signblockscript = P2PK(leader.GetPubKey());
        params.max_block_signature_size = 1000;
    }
};

} // namespace

TEST(BlockProofFlags, KnownValues)
{
    // The values are written out so that a change to either flag set fails here, because the flags
    // decide which block proofs are accepted. The second set is the first plus one more bit,
    // 0x200000.
    EXPECT_EQ(BLOCK_PROOF_VERIFY_FLAGS, 0x97Bu);
    EXPECT_EQ(BLOCK_PROOF_SOLUTION_VERIFY_FLAGS, 0x20097Bu);
}

TEST_F(HeaderProofTest, SimpleCheckerVerifiesAgainstTheFixedHash)
{
    const uint256 hash = uint256S("abcdef");
    // Sign returns the bare DER signature. The sighash byte is appended by hand, so the cases can
    // cover it being right, wrong or missing.
    const Bytes der = Sign(leader, hash);
    Bytes with_all = der;
    with_all.push_back(0x01);
    Bytes with_none = der;
    with_none.push_back(0x02);
    const Bytes key = Bytes(PubKeyToBytes(leader.GetPubKey()));
    const Bytes other_key = PubKeyToBytes(NewKey().GetPubKey());
    const Bytes bad_key{0x05, 0x01, 0x02};
    // The sighash_byte column goes to the checker's constructor and says whether a trailing
    // sighash byte is expected on the signature. With it set, only the value 0x01 is accepted.
    struct Case {
        std::string name;
        bool sighash_byte;
        Bytes sig;
        Bytes pubkey;
        uint256 hash;
        bool ok;
    } cases[] = {
        {"bare DER", false, der, key, hash, true},
        {"bare DER, other hash", false, der, key, uint256S("abcdee"), false},
        {"bare DER, other key", false, der, other_key, hash, false},
        {"key with a bad encoding", false, der, bad_key, hash, false},
        {"empty signature", false, {}, key, hash, false},
        {"empty signature with sighash byte", true, {}, key, hash, false},
        {"sign-all byte", true, with_all, key, hash, true},
        {"other sighash byte", true, with_none, key, hash, false},
        // The bytes are verified as received: a bare signature whose own
        // last byte happens to be the sign-all value (one key in 256) verifies.
        {"missing sighash byte", true, der, key, hash, der.back() == 0x01},
    };
    for (const Case& c : cases) {
        // The message hash is fixed when the checker is made. No transaction is involved, so the
        // script code passed to the check has nothing to influence.
        const SimpleSignatureChecker checker(c.hash, c.sighash_byte);
        EXPECT_EQ(checker.CheckEcdsaSignature(c.sig, c.pubkey, CScript(), SigVersion::BASE, 0), c.ok) << c.name;
        // The script code and signature version play no part.
        EXPECT_EQ(checker.CheckEcdsaSignature(c.sig, c.pubkey, CScript() << OP_1, SigVersion::WITNESS_V0, 0), c.ok) << c.name;
    }
    const SimpleSignatureChecker checker(hash, false);
    ScriptExecutionState state;
    // The sizes are those of a BIP-340 signature and an x-only key. The checker answers false to
    // these and to both lock-time questions, even for a lock time of zero.
    const Bytes schnorr(64, 1), xkey(32, 2);
    EXPECT_FALSE(checker.CheckSchnorrSignature(schnorr, xkey, SigVersion::TAPSCRIPT, state));
    EXPECT_FALSE(checker.CheckAbsoluteLockTime(CScriptInteger(0)));
    EXPECT_FALSE(checker.CheckRelativeLockTime(CScriptInteger(0)));
}

TEST_F(HeaderProofTest, SignedBlockSolutions)
{
    Use({.signed_blocks = true});
    // The header's own challenge stays empty throughout. The solutions are judged against
    // params.signblockscript, which SetUp pointed at the leader's key.
    CBlockHeader header = Header(CScript());
    const Bytes sig = Sign(leader, header.GetHash());
    Bytes sig_with_byte = sig;
    sig_with_byte.push_back(0x01);
    const Bytes other_sig = Sign(leader, uint256S("99"));
    const CScript good = CScript() << sig;
    // The limit is inclusive and counts the whole solution script, push opcode included: a 70-byte
    // signature makes a 71-byte script, which passes with a limit of 71 and fails with 70.
    struct Case {
        std::string name;
        CScript solution;
        uint32_t limit;
        bool ok;
    } cases[] = {
        {"leader signature", good, 1000, true},
        {"exactly at the size limit", good, static_cast<uint32_t>(good.size()), true},
        {"one byte over the size limit", good, static_cast<uint32_t>(good.size() - 1), false},
        {"trailing sighash byte fails strict encoding", CScript() << sig_with_byte, 1000, false},
        {"signature over another hash", CScript() << other_sig, 1000, false},
        {"extra element left on the stack", CScript() << sig << Bytes{0x01}, 1000, false},
        {"solution with an operation", CScript() << sig << OP_NOP, 1000, false},
        {"non-minimal push", CScript() << OP_PUSHDATA1 << static_cast<int64_t>(0), 1000, false},
        {"empty solution", CScript(), 1000, false},
    };
    for (const Case& c : cases) {
        // The header is reused, so each case sets both the solution and the limit, and nothing
        // carries over from the row before.
        header.proof.solution = c.solution;
        params.max_block_signature_size = c.limit;
        EXPECT_EQ(CheckProof(header, params), c.ok) << c.name;
    }
    // The solution is not covered by the hash it signs.
    header.proof.solution = good;
    EXPECT_EQ(header.GetHash(), Header(CScript()).GetHash());
    // An empty challenge is satisfied by nothing, not even by a solution
    // that leaves one true element on the stack.
    params.max_block_signature_size = 1000;
    params.signblockscript = CScript();
    EXPECT_FALSE(CheckProof(header, params));
    header.proof.solution = CScript() << Bytes{0x01};
    EXPECT_FALSE(CheckProof(header, params));
}

TEST_F(HeaderProofTest, OneOfOneMultisigChallenge)
{
    Use({.signed_blocks = true});
    const CKey other = NewKey();
    params.signblockscript = CScript() << OP_1 << PubKeyToBytes(leader.GetPubKey()) << OP_1 << OP_CHECKMULTISIG;
    CBlockHeader header = Header(CScript());
    // OP_CHECKMULTISIG pops one element more than its keys and signatures, so OP_0 is pushed
    // beneath the signature to feed it.
    header.proof.solution = CScript() << OP_0 << Sign(leader, header.GetHash());
    EXPECT_TRUE(CheckProof(header, params));
    header.proof.solution = CScript() << OP_0 << Sign(other, header.GetHash());
    EXPECT_FALSE(CheckProof(header, params));
    // The dummy element must be empty.
    header.proof.solution = CScript() << Bytes{0x01} << Sign(leader, header.GetHash());
    EXPECT_FALSE(CheckProof(header, params));
}

TEST_F(HeaderProofTest, DynamicFederationWitness)
{
    Use({.signed_blocks = true});
    const CScript witness_script = P2PK(leader.GetPubKey());
    const Bytes script_bytes(witness_script.begin(), witness_script.end());
    CBlockHeader header = Header(CScript());
    // Once the header carries current parameters, CheckProof takes the challenge and the size
    // limit from them and the proof from m_signblock_witness.
    header.m_dynafed_params.m_current = ConsensusParamEntry(P2WSH(witness_script), 1000, CScript(), CScript(), {});
    // The witness limit is part of the signed hash, so each case re-signs.
    const auto witness_with = [&](std::optional<unsigned char> sighash_byte) {
        // Signs the header as it stands at the time of the call, so a change to the limit or the
        // time afterwards makes the returned witness invalid.
        Bytes sig = Sign(leader, header.GetHash());
        if (sighash_byte) sig.push_back(*sighash_byte);
        CWitnessStack witness;
        // The order matters: the last element is taken as the witness script and hashed against
        // the program, and the elements before it form the script's starting stack.
        witness.stack = {sig, script_bytes};
        return witness;
    };
    // The size is that of the serialized stack, length bytes included. A 71-byte signature with
    // its sighash byte and the 35-byte script give 1 + 72 + 36 = 109. It is measured under a limit
    // of 1000, so signing again under another limit may give a different length.
    const uint32_t good_size = static_cast<uint32_t>(GetSerializeSize(witness_with(0x01).stack));
    // The witness's size depends on its signature, which signs the header:
    // move the header's time until the signed witness is exactly `over`
    // bytes larger than the limit (signatures differ in length by a byte or two).
    const uint32_t base_time = header.nTime;
    // Leaves header.nTime at the first value that gives the wanted size. The caller signs once
    // more afterwards, which works because the header is unchanged and its signature has the same
    // length again. If 256 times are not enough, the test fails with a message instead of looping
    // on.
    const auto settle = [&](int over) {
        const uint32_t limit = header.m_dynafed_params.m_current.m_max_block_witness;
        for (uint32_t t = 0; t < 256; ++t) {
            header.nTime = base_time + t;
            if (GetSerializeSize(witness_with(0x01).stack) == limit + uint32_t(over)) return;
        }
        ADD_FAILURE() << "no header time gives the witness size";
    };
    // The witness_over_limit column is set only in the two rows that test the exact boundary; the
    // other rows keep the base time.
    struct Case {
        std::string name;
        uint32_t max_block_witness;
        bool has_witness;
        std::optional<unsigned char> sighash_byte;
        bool ok;
        std::optional<int> witness_over_limit{};
    } cases[] = {
        {"signature with sign-all byte", 1000, true, 0x01, true},
        {"witness exactly at the limit", good_size, true, 0x01, true, 0},
        {"witness one byte over the limit", good_size - 1, true, 0x01, false, 1},
        {"signature without sighash byte", 1000, true, std::nullopt, false},
        {"other sighash byte", 1000, true, 0x03, false},
        {"empty witness", 1000, false, 0x01, false},
        {"a zero limit refuses even an empty witness", 0, false, 0x01, false},
    };
    for (const Case& c : cases) {
        // The order is fixed by what the signature covers: first the limit, then the time, and the
        // witness last. Signing any earlier would give a signature over a header that no longer
        // exists.
        header.m_dynafed_params.m_current.m_max_block_witness = c.max_block_witness;
        header.nTime = base_time;
        if (c.witness_over_limit) settle(*c.witness_over_limit);
        header.m_signblock_witness = c.has_witness ? witness_with(c.sighash_byte) : CWitnessStack();
        EXPECT_EQ(CheckProof(header, params), c.ok) << c.name;
    }
    // The consensus signblockscript plays no part once the header carries parameters.
    header.m_dynafed_params.m_current.m_max_block_witness = 1000;
    // The limit has just been changed, so the witness has to be signed anew.
    header.m_signblock_witness = witness_with(0x01);
    // OP_RETURN can never succeed, so a proof that still passes shows that this script was not
    // consulted.
    params.signblockscript = CScript() << OP_RETURN;
    EXPECT_TRUE(CheckProof(header, params));
    // A solution in the proof does not count.
    header.m_signblock_witness.SetNull();
    // The signature itself is a good one over the current hash; the proof fails because it sits in
    // the solution while the witness is empty.
    header.proof.solution = CScript() << Sign(leader, header.GetHash());
    EXPECT_FALSE(CheckProof(header, params));
}

TEST_F(HeaderProofTest, AggregatedCommitteeSolutions)
{
    Use({.signed_blocks = true, .pos = true, .vrf = true, .agg_committee = true, .committee_size = 4});
    const CKey committee = NewKey();
    const Bytes committee_key = PubKeyToBytes(committee.GetPubKey());
    // Dropping the first byte of the 33-byte compressed key leaves the 32-byte x coordinate that
    // BIP-340 uses.
    const Bytes committee_x(committee_key.begin() + 1, committee_key.end());
    const CScript challenge = CScript() << OP_1 << PubKeyToBytes(leader.GetPubKey()) << committee_x;
    CBlockHeader header = Header(challenge);
    const uint256 hash = header.GetHash();
    const auto schnorr = [&](const uint256& msg) {
        Bytes sig(64);
        // The null merkle root means the key signs untweaked, which matches the plain x coordinate
        // in the challenge.
        EXPECT_TRUE(committee.SignSchnorr(msg, sig, nullptr, uint256()));
        return sig;
    };
    const Bytes leader_sig = Sign(leader, hash);
    const Bytes committee_sig = schnorr(hash);
    // One byte short of the 64 that a Schnorr signature must have.
    const Bytes short_sig(committee_sig.begin(), committee_sig.end() - 1);
    const CScript good = CScript() << leader_sig << committee_sig;
    // The solution must be exactly two pushes, the leader's ECDSA signature and then the
    // committee's Schnorr signature, both over the header hash. Each refused row breaks one of
    // these conditions.
    struct Case {
        std::string name;
        CScript solution;
        bool ok;
    } cases[] = {
        {"leader and committee signatures", good, true},
        {"a third push", CScript() << leader_sig << committee_sig << Bytes{0x01}, false},
        {"a 63-byte committee signature", CScript() << leader_sig << short_sig, false},
        {"committee signature over another message", CScript() << leader_sig << schnorr(uint256S("42")), false},
        {"leader signature by another key", CScript() << Sign(NewKey(), hash) << committee_sig, false},
        {"empty leader push", CScript() << Bytes{} << committee_sig, false},
        {"an operation instead of a push", CScript() << leader_sig << committee_sig << OP_DROP, false},
    };
    for (const Case& c : cases) {
        header.proof.solution = c.solution;
        EXPECT_EQ(CheckProof(header, params), c.ok) << c.name;
    }
    header.proof.solution = good;
    // The size limit holds on this path too, again inclusively: a 70-byte leader signature gives
    // 71 + 65 = 136 bytes, so 136 passes and 135 fails.
    params.max_block_signature_size = static_cast<uint32_t>(good.size());
    EXPECT_TRUE(CheckProof(header, params));
    params.max_block_signature_size = static_cast<uint32_t>(good.size() - 1);
    EXPECT_FALSE(CheckProof(header, params));

    // Without -posaggcommittee the same challenge is a script (a bare
    // three-element stack), which the solution does not satisfy.
    params.max_block_signature_size = 1000;
    Use({.signed_blocks = true, .pos = true, .vrf = true});
    EXPECT_FALSE(CheckProof(header, params));
}

TEST_F(HeaderProofTest, ScriptFormsOnProofOfStake)
{
    Use({.signed_blocks = true, .pos = true, .vrf = true, .agg_committee = true});
    // A single-leader challenge falls through to script evaluation.
    CBlockHeader header = Header(P2PK(leader.GetPubKey()));
    header.proof.solution = CScript() << Sign(leader, header.GetHash());
    EXPECT_TRUE(CheckProof(header, params));
    header.proof.solution = CScript() << Sign(NewKey(), header.GetHash());
    EXPECT_FALSE(CheckProof(header, params));

    // Multisignature committee: empty dummy, member signatures in key order, then the leader's.
    std::vector<CKey> members{NewKey(), NewKey(), NewKey()};
    // The leader's key is checked first, so the leader's signature must be on top of the stack and
    // therefore comes last in the solution.
    CScript challenge = CScript() << PubKeyToBytes(leader.GetPubKey()) << OP_CHECKSIGVERIFY << OP_2;
    for (const CKey& m : members) challenge << PubKeyToBytes(m.GetPubKey());
    challenge << OP_3 << OP_CHECKMULTISIG;
    header = Header(challenge);
    const uint256 hash = header.GetHash();
    // Members 0 and 2 make up the quorum of two out of three, with one key skipped between them.
    header.proof.solution = CScript() << OP_0 << Sign(members[0], hash) << Sign(members[2], hash) << Sign(leader, hash);
    EXPECT_TRUE(CheckProof(header, params));
    // The keys are walked once in a single direction, so two good signatures in the wrong order
    // cannot both find their key.
    header.proof.solution = CScript() << OP_0 << Sign(members[2], hash) << Sign(members[0], hash) << Sign(leader, hash);
    EXPECT_FALSE(CheckProof(header, params));
    // With one member signature missing, OP_CHECKMULTISIG uses up OP_0 as a signature and finds
    // nothing left for the dummy element.
    header.proof.solution = CScript() << OP_0 << Sign(members[0], hash) << Sign(leader, hash);
    EXPECT_FALSE(CheckProof(header, params));
}

TEST_F(HeaderProofTest, CommitteeCertificateWithBlsMembers)
{
    Use({.signed_blocks = true, .pos = true, .vrf = true, .bls = true, .committee_size = 4});
    // Far above what is needed: three entries take 3 × 261 bytes with their push headers, and the
    // whole solution stays below 1000. No refusal in the table can come from its size.
    params.max_block_signature_size = 4000;
    const CScript challenge = CScript() << OP_2 << PubKeyToBytes(leader.GetPubKey());
    CBlockHeader header = Header(challenge);
    const uint256 hash = header.GetHash();
    const std::span<const unsigned char> msg(hash.begin(), hash.size());

    // Pairs the entry that goes into the solution with the member's BLS signature, which goes only
    // into the aggregate.
    struct Member {
        Bytes entry;
        Bytes signature;
    };
    // Makes a member from a one-byte seed. The same seed must be used for the public key, the
    // possession proof and the signature, or the entry would not verify.
    const auto member = [&](unsigned char seed) {
        const CKey key = NewKey();
        Bytes entry = PubKeyToBytes(key.GetPubKey());
        // Padding to 33 + 81 = 114 bytes fills the place of the VRF proof, so the BLS key lands at
        // offset 114 and the possession proof at 162.
        entry.resize(33 + 81, 0x77); // eligibility proof: not checked here
        const Bytes pk = BlsPublicKeyFromSecret(BlsMaterial(seed));
        const Bytes pop = BlsProvePossession(BlsMaterial(seed));
        entry.insert(entry.end(), pk.begin(), pk.end());
        entry.insert(entry.end(), pop.begin(), pop.end());
        return Member{entry, BlsSign(BlsMaterial(seed), msg)};
    };
    const Member a = member(1), b = member(2), c = member(3);
    // An aggregate is tied to the exact set of signers: this one fits a and b, the next one a, b
    // and c, and neither can stand in for the other.
    const Bytes aggregate = BlsAggregateSignatures({a.signature, b.signature});
    const Bytes aggregate_abc = BlsAggregateSignatures({a.signature, b.signature, c.signature});
    ASSERT_EQ(aggregate.size(), BLS_SIGNATURE_SIZE);
    const Bytes leader_sig = Sign(leader, hash);
    Member bad_pop = c;
    // Offset 162 is 33 + 81 + 48, where the possession proof begins. The entry keeps c's BLS key,
    // so the aggregate still matches and only the proof is wrong.
    std::copy(a.entry.begin() + 162, a.entry.end(), bad_pop.entry.begin() + 162); // a's proof under c's key

    const auto solution = [&](const Bytes& lsig, const Bytes& agg, std::vector<Bytes> entries) {
        CScript s = CScript() << lsig << agg;
        for (const Bytes& e : entries) s << e;
        return s;
    };
    // Each refused row spoils one part of a solution that otherwise verifies. Having no member
    // entries is a layout that ParsePosBlockProof accepts, yet CheckProof must still refuse it,
    // since nobody would stand behind the aggregate.
    struct Case {
        std::string name;
        CScript solution;
        bool ok;
    } cases[] = {
        {"two members", solution(leader_sig, aggregate, {a.entry, b.entry}), true},
        {"three members", solution(leader_sig, aggregate_abc, {a.entry, b.entry, c.entry}), true},
        {"no member entries", solution(leader_sig, aggregate, {}), false},
        {"aggregate misses a listed member", solution(leader_sig, aggregate, {a.entry, b.entry, c.entry}), false},
        {"a proof of possession of another key", solution(leader_sig, aggregate_abc, {a.entry, b.entry, bad_pop.entry}), false},
        {"aggregate over another message",
         solution(leader_sig, BlsAggregateSignatures({BlsSign(BlsMaterial(1), Bytes(32, 9)), BlsSign(BlsMaterial(2), Bytes(32, 9))}),
                  {a.entry, b.entry}),
         false},
        {"leader signature by another key", solution(Sign(NewKey(), hash), aggregate, {a.entry, b.entry}), false},
        {"truncated member entry", solution(leader_sig, aggregate, {a.entry, Bytes(b.entry.begin(), b.entry.end() - 1)}), false},
    };
    for (const Case& cs : cases) {
        header.proof.solution = cs.solution;
        EXPECT_EQ(CheckProof(header, params), cs.ok) << cs.name;
    }
    header.proof.solution = cases[0].solution;
    // One byte below the size of a solution that passed above, so the limit alone causes the
    // refusal.
    params.max_block_signature_size = static_cast<uint32_t>(header.proof.solution.size() - 1);
    EXPECT_FALSE(CheckProof(header, params));

    // Under a public committee the solution is a certificate; only the
    // leader's signature is checked here.
    params.max_block_signature_size = 4000;
    Use({.signed_blocks = true, .pos = true, .vrf = true, .bls = true, .public_committee = true, .committee_size = 4});
    // The bitmap sets four bits while the aggregate was made by two members only, and the proof
    // still passes, as neither is compared here.
    header.proof.solution = CScript() << leader_sig << aggregate << Bytes{0x0f} << OP_4;
    EXPECT_TRUE(CheckProof(header, params));
    header.proof.solution = CScript() << Sign(NewKey(), hash) << aggregate << Bytes{0x0f} << OP_4;
    EXPECT_FALSE(CheckProof(header, params));
    // The solution with member entries that passed in the previous mode is not a certificate, so
    // the public-committee mode refuses it although its leader signature is good.
    header.proof.solution = cases[0].solution;
    EXPECT_FALSE(CheckProof(header, params));
}

// A bare "OP_2 <key>" challenge is a version-2 witness program: without
// -posbls it is evaluated as a script and an empty solution satisfies it.
// CheckProof keeps that; CheckChallenge is what refuses such a challenge.
TEST_F(HeaderProofTest, CertificateChallengeWithoutBlsIsRefusedByTheChallengeRule)
{
    Use({.signed_blocks = true, .pos = true});
    CBlockHeader header = Header(CScript() << OP_2 << PubKeyToBytes(leader.GetPubKey()));
    // The solution is still empty at this point. A caller that relied on CheckProof alone would
    // accept a block nobody signed, so CheckChallenge has to be part of the validation.
    EXPECT_TRUE(CheckProof(header, params));
    BlockTree tree;
    const CBlockIndex* prev = tree.Extend(nullptr, 1);
    EXPECT_FALSE(CheckChallenge(header, *prev, params));
    // Turning on VRF with a committee of one does not change the answer: the certificate form
    // stays refused while BLS is off.
    Use({.signed_blocks = true, .pos = true, .vrf = true, .committee_size = 1});
    EXPECT_FALSE(CheckChallenge(header, *prev, params));
}

TEST_F(HeaderProofTest, ProofOfStakeChallengeRules)
{
    BlockTree tree;
    const CBlockIndex* prev = tree.Extend(nullptr, 1);
    std::vector<CKey> keys{NewKey(), NewKey(), NewKey(), NewKey()};
    const Bytes L = PubKeyToBytes(leader.GetPubKey());
    // The keys are chosen by index and an index may repeat, which is how the case with a key
    // listed twice is built.
    const auto multisig = [&](int m, std::vector<int> idx) {
        CScript s = CScript() << L << OP_CHECKSIGVERIFY << static_cast<int64_t>(m);
        for (int i : idx) s << PubKeyToBytes(keys[i].GetPubKey());
        return s << static_cast<int64_t>(idx.size()) << OP_CHECKMULTISIG;
    };
    const CScript single = P2PK(leader.GetPubKey());
    const CScript aggregated = CScript() << OP_1 << L << Bytes(32, 0x42);
    const CScript certificate = CScript() << OP_2 << L;
    // Fields that are not named keep the defaults of ProofMode, so each mode lists only what it
    // turns on. The digit in the name is the committee size.
    const ProofMode pos_only{.pos = true};
    const ProofMode vrf1{.pos = true, .vrf = true, .committee_size = 1};
    const ProofMode vrf4{.pos = true, .vrf = true, .committee_size = 4};
    const ProofMode agg1{.pos = true, .vrf = true, .agg_committee = true, .committee_size = 1};
    const ProofMode agg4{.pos = true, .vrf = true, .agg_committee = true, .committee_size = 4};
    const ProofMode bls4{.pos = true, .vrf = true, .bls = true, .committee_size = 4};
    const ProofMode bls1{.pos = true, .vrf = true, .bls = true, .committee_size = 1};
    // The accepted form follows from the mode and the committee size together. With one seat only
    // the single-leader form passes, even under MuSig2 or BLS. With four seats each mode accepts
    // its own committee form, and the plain VRF mode takes a quorum of 3 over three or four
    // distinct keys but not a quorum of 2.
    struct Case {
        std::string name;
        ProofMode mode;
        CScript challenge;
        bool ok;
    } cases[] = {
        {"no VRF: single leader", pos_only, single, true},
        {"no VRF: multisignature committee", pos_only, multisig(3, {0, 1, 2, 3}), true},
        {"no VRF: aggregated committee", pos_only, aggregated, false},
        {"no VRF: certificate", pos_only, certificate, false},
        {"not a challenge", pos_only, CScript() << OP_TRUE, false},
        {"VRF, n=1: single leader", vrf1, single, true},
        {"VRF, n=1: committee keys", vrf1, multisig(1, {0}), false},
        {"VRF, n=4: quorum 3 of four keys", vrf4, multisig(3, {0, 1, 2, 3}), true},
        {"VRF, n=4: quorum 3 of three keys", vrf4, multisig(3, {0, 1, 2}), true},
        {"VRF, n=4: quorum 2", vrf4, multisig(2, {0, 1, 2, 3}), false},
        {"VRF, n=4: a key listed twice", vrf4, multisig(3, {0, 1, 1, 3}), false},
        {"VRF, n=4: single leader", vrf4, single, false},
        {"VRF, n=4: aggregated committee", vrf4, aggregated, false},
        {"VRF, n=4: certificate", vrf4, certificate, false},
        {"MuSig2, n=1: single leader", agg1, single, true},
        {"MuSig2, n=1: aggregated committee", agg1, aggregated, false},
        {"MuSig2, n=4: aggregated committee", agg4, aggregated, true},
        {"MuSig2, n=4: single leader", agg4, single, false},
        {"BLS, n=4: certificate", bls4, certificate, true},
        {"BLS, n=4: single leader", bls4, single, false},
        {"BLS, n=1: certificate", bls1, certificate, false},
        {"BLS, n=1: single leader", bls1, single, true},
    };
    for (const Case& c : cases) {
        Use(c.mode);
        // No solution is set on the header: these rules judge the form of the challenge and leave
        // the signatures to CheckProof.
        EXPECT_EQ(CheckChallenge(Header(c.challenge), *prev, params), c.ok) << c.name;
    }
}

TEST_F(HeaderProofTest, SignedBlocksChallengeFollowsTheParent)
{
    Use({.signed_blocks = true});
    BlockTree tree;
    CBlockIndex* prev = tree.Extend(nullptr, 2);
    const CScript challenge = P2PK(leader.GetPubKey());
    // The parent's challenge is what the next header must repeat, so it is written into the index
    // entry by hand.
    prev->proof = CProof(challenge, CScript());
    EXPECT_TRUE(CheckChallenge(Header(challenge), *prev, params));
    CScript changed = challenge;
    // Byte 0 is the push length, so byte 5 lies inside the key. The script keeps its shape and
    // differs in one bit, and that is already enough for a refusal.
    changed[5] ^= 0x01;
    EXPECT_FALSE(CheckChallenge(Header(changed), *prev, params));
    EXPECT_FALSE(CheckChallenge(Header(CScript()), *prev, params));
    // A trimmed parent's challenge is not in memory: refused, not a crash.
    prev->proof = std::nullopt;
    prev->m_trimmed = true;
    EXPECT_FALSE(CheckChallenge(Header(challenge), *prev, params));
}

TEST_F(HeaderProofTest, ProofOfWorkChallengeAndProof)
{
    Use({.signed_blocks = false});
    params.pow_limit = uint256S("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
    params.pow_target_spacing = 600;
    params.pow_target_timespan = 1'209'600;
    // Without retargeting the next block must carry the parent's nBits, which makes the expected
    // value 0x207fffff with no timespan calculation.
    params.pow_no_retargeting = true;
    BlockTree tree;
    const CBlockIndex* prev = tree.Extend(nullptr, 5, 600, 1'600'000'000, 0x207fffff);
    CBlockHeader header = Header(CScript());
    header.nBits = 0x207fffff;
    EXPECT_TRUE(CheckChallenge(header, *prev, params));
    // This target is harder to meet than the required one, and is refused all the same: nBits must
    // be equal, not merely sufficient.
    header.nBits = 0x1d00ffff;
    EXPECT_FALSE(CheckChallenge(header, *prev, params));
    // CheckProof is the hash against the header's target.
    header.nBits = 0x207fffff;
    // The target 0x207fffff covers about half of all hash values, so 64 nonces can be expected to
    // give both passing and failing headers, and the two functions have to agree on each.
    for (uint32_t nonce = 0; nonce < 64; ++nonce) {
        header.nNonce = nonce;
        EXPECT_EQ(CheckProof(header, params), CheckProofOfWork(header.GetHash(), header.nBits, params));
    }
}

TEST_F(HeaderProofTest, SignedParentHeaders)
{
    params.parent_chain_signblockscript = P2PK(leader.GetPubKey());
    // The chain's own challenge can never be satisfied, so a pass proves that the parent chain's
    // script was used.
    params.signblockscript = CScript() << OP_RETURN;
    CBlockHeader header = Header(CScript());
    header.proof.solution = CScript() << Sign(leader, header.GetHash());
    EXPECT_TRUE(CheckProofSignedParent(header, params));
    header.proof.solution = CScript() << Sign(NewKey(), header.GetHash());
    EXPECT_FALSE(CheckProofSignedParent(header, params));
    CBlockHeader dyna = Header(CScript());
    dyna.m_dynafed_params.m_proposed = ConsensusParamEntry(CScript() << OP_TRUE, 10, CScript(), CScript(), {});
    // Signed after the parameters were added, so the signature fits the final hash. The refusal is
    // therefore caused by the dynamic-federation parameters, even though only the proposed entry
    // is set.
    dyna.proof.solution = CScript() << Sign(leader, dyna.GetHash());
    EXPECT_FALSE(CheckProofSignedParent(dyna, params));
}

// Proofs come from peers: random and truncated challenges, solutions and
// witnesses in every proof mode fail cleanly (or pass by script), never crash.
TEST_F(HeaderProofTest, GarbledProofsFailCleanly)
{
    // A fixed seed gives the same sequence on each run, so a crash can be reproduced.
    FastRandomContext rng(uint256S("b10c"));
    const CScript certificate = CScript() << OP_2 << PubKeyToBytes(leader.GetPubKey());
    const Bytes committee_x(32, 0x42);
    const CScript aggregated = CScript() << OP_1 << PubKeyToBytes(leader.GetPubKey()) << committee_x;
    // The loop takes the modes in turn, so 1500 rounds give each of the six modes 250 headers.
    const std::vector<ProofMode> modes{
        {.signed_blocks = false},
        {.signed_blocks = true},
        {.signed_blocks = true, .pos = true},
        {.signed_blocks = true, .pos = true, .vrf = true, .agg_committee = true, .committee_size = 4},
        {.signed_blocks = true, .pos = true, .vrf = true, .bls = true, .committee_size = 4},
        {.signed_blocks = true, .pos = true, .vrf = true, .bls = true, .public_committee = true, .committee_size = 4},
    };
    BlockTree tree;
    // The pointer is not const because each round replaces the parent's proof.
    CBlockIndex* prev = tree.Extend(nullptr, 3);
    params.pow_limit = uint256S("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
    params.pow_target_spacing = 600;
    params.pow_target_timespan = 1'209'600;
    params.max_block_signature_size = 2000;
    // A valid certificate-form solution to truncate.
    CBlockHeader base = Header(certificate);
    // The pushes have the lengths the layout asks for: the leader's signature, 96 bytes for the
    // aggregate and one entry of 258 bytes, whose first byte 0x03 is a permitted key header. Cuts
    // of it therefore reach deeper into the checks than noise would.
    CScript valid = CScript() << Sign(leader, base.GetHash()) << Bytes(96, 0);
    Bytes entry(258, 0x03);
    valid << entry;
    // The length runs from 0 to max inclusive, so empty input is covered as well.
    const auto random_bytes = [&](size_t max) { return rng.randbytes(rng.randrange(max + 1)); };
    for (int i = 0; i < 1500; ++i) {
        Use(modes[i % modes.size()]);
        CBlockHeader header = base;
        // Shapes 2 and 3 change nothing, so about half of the headers keep the certificate
        // challenge. The solution's leader signature was made for exactly that header.
        const int shape = rng.randrange(4);
        if (shape == 0) {
            // The temporary vector lives until the end of the statement, so the span is still
            // valid while the script copies its bytes.
            header.proof.challenge = CScript(std::span<const unsigned char>(random_bytes(80)));
        } else if (shape == 1) {
            header.proof.challenge = aggregated;
        }
        const Bytes raw(valid.begin(), valid.end());
        // About half of the solutions are a prefix of the prepared one, from empty to complete,
        // and the others are noise of up to 400 bytes.
        const Bytes solution = rng.randbits(1) ? Bytes(raw.begin(), raw.begin() + rng.randrange(raw.size() + 1)) : random_bytes(400);
        header.proof.solution = CScript(std::span<const unsigned char>(solution));
        // Random bits also give targets that are zero, negative or too large, which the
        // proof-of-work check has to cope with.
        header.nBits = static_cast<uint32_t>(rng.randbits(32));
        // Roughly one header in five carries current parameters with a random script and a limit
        // from 0 to 299, which sends CheckProof to the witness instead of the solution.
        if (rng.randrange(5) == 0) {
            header.m_dynafed_params.m_current =
                ConsensusParamEntry(CScript(std::span<const unsigned char>(random_bytes(40))), rng.randrange(300), CScript(), CScript(), {});
            // Adds zero to three elements of up to 100 bytes, so the witness can be empty, within
            // the limit or beyond it.
            for (int k = rng.randrange(4); k > 0; --k) header.m_signblock_witness.stack.push_back(random_bytes(100));
        }
        // The parent gets a new random challenge each round, so CheckChallenge also compares
        // against scripts that may not even parse.
        prev->proof = CProof(CScript(std::span<const unsigned char>(random_bytes(40))), CScript());
        (void)CheckProof(header, params);
        (void)CheckChallenge(header, *prev, params);
        (void)CheckProofSignedParent(header, params);
        (void)CheckProofOfWork(header.GetHash(), header.nBits, params);
    }
}
