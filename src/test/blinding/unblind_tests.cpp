// Unblinding a single output: the conditions under which a rewound proof is
// accepted, and outside bytes (proofs, points, nonces) that must fail cleanly.
#include <test/blinding/blinding_test_util.h>
#include <test/primitives/robustness.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace blinding_test;

namespace {

/** One output blinded to a recipient key by hand, with the proof's minimum
 *  value chosen by the test (MakeRangeProof never makes a zero-minimum proof
 *  for a spendable script). */
struct BlindedOutput {
    // Kept so a test can unblind with the same key the output was blinded to.
    CKey recipient = NewKey();
    CTxOut out;
    std::vector<unsigned char> proof;
    // Random for each output and kept, so a test can compare them with what unblinding recovers or
    // open the commitments directly.
    uint256 vbf = RandomFactor(), abf = RandomFactor();
};

// Builds the asset commitment, then the value commitment on its generator, then a range proof
// signed under the nonce. With with_nonce false, out.nNonce is left untouched and the proof is
// bound to no script, whatever script is passed. min_value must not exceed amount, or signing
// fails.
BlindedOutput MakeOutput(CAmount amount, const CAsset& asset, const CScript& script, uint64_t min_value, bool with_nonce = true)
{
    BlindedOutput b;
    b.out.scriptPubKey = script;
    secp256k1_generator gen;
    secp256k1_pedersen_commitment commit;
    // Must come first: it fills gen, which both the value commitment and the proof are built on.
    MakeAssetCommitment(b.out.nAsset, gen, asset, b.abf);
    MakeValueCommitment(b.out.nValue, commit, b.vbf, gen, amount);
    uint256 nonce;
    if (with_nonce) {
        nonce = MakeOutputNonce(b.out, b.recipient.GetPubKey());
    } else {
        // The recipient's 32 secret bytes serve directly as the nonce, so no key exchange is
        // involved.
        std::memcpy(nonce.begin(), b.recipient.begin(), 32);
    }
    unsigned char message[64];
    // The message carried inside the proof holds the asset id in bytes 0 to 31 and the asset
    // blinding factor in bytes 32 to 63. Rewinding the proof gives it back, which is how the
    // recipient learns both.
    std::memcpy(message, asset.begin(), 32);
    std::memcpy(message + 32, b.abf.begin(), 32);
    // The conditional yields a temporary, which this reference keeps alive until the function
    // returns.
    const CScript& bound = with_nonce ? script : CScript();
    // len goes in as the buffer's capacity and comes out as the proof's real length, so the buffer
    // starts at the maximum and is cut down after signing.
    b.proof.resize(BLIND_RANGEPROOF_MAX_SIZE);
    size_t len = b.proof.size();
    // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
    // that returns a value. Exponent 0 keeps the amount exact, and 52 is the least number of bits
    // the proof covers.
    EXPECT_EQ(secp256k1_rangeproof_sign(CheckContext(), b.proof.data(), &len, min_value, &commit, b.vbf.begin(), nonce.begin(), 0, 52,
                                        uint64_t(amount), message, 64, bound.empty() ? nullptr : bound.data(), bound.size(), &gen),
              1);
    b.proof.resize(len);
    return b;
}

// Takes only the key from b. The output, proof and script are passed separately so that a test can
// alter one and leave the others intact; out.scriptPubKey is not read. The recovered values are
// dropped and only the verdict is returned.
int Unblind(const BlindedOutput& b, const CTxOut& out, const std::vector<unsigned char>& proof, const CScript& script)
{
    CAmount amount;
    uint256 vbf, abf;
    CAsset asset;
    return UnblindConfidentialPair(b.recipient, out.nValue, out.nAsset, out.nNonce, script, proof, amount, vbf, asset, abf);
}

class UnblindTest : public ::testing::Test
{
protected:
    // Declared first, so it is in force before the next member is built and lasts until the test
    // ends.
    ModeGuard mode{true};
    const CScript spendable = PayToKeyScript(NewKey());
};

TEST_F(UnblindTest, AcceptanceRules)
{
    CScript burn;
    burn << OP_RETURN;
    const CAsset pegged = PeggedAsset();
    const CAsset other = AssetFromByte(0x42);
    const CAmount limit = 1000000;

    struct Case {
        std::string name;
        CAmount amount;
        CAsset asset;
        CScript script;
        bool with_nonce;
        int expected;
    };
    const Case cases[] = {
        {"ordinary output", 5000, pegged, spendable, true, 1},
        {"zero amount to a spendable script", 0, pegged, spendable, true, 0},
        {"zero amount burnt", 0, pegged, burn, true, 1},
        {"pegged asset over the money limit", limit + 1, pegged, spendable, true, 0},
        {"pegged asset at the money limit", limit, pegged, spendable, true, 1},
        {"another asset over the money limit", limit + 1, other, spendable, true, 1},
        {"no ephemeral key: the key itself is the nonce", 7, other, CScript(), false, 1},
    };
    // A low limit puts the boundary within easy reach: 1000000 of the pegged asset is accepted and
    // 1000001 refused, while 1000001 of the other asset still passes.
    MAX_MONEY = limit;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The minimum is 0 in every case, so even a zero amount gets a proof that signs, and a
        // refusal comes from unblinding.
        const BlindedOutput b = MakeOutput(c.amount, c.asset, c.script, 0, c.with_nonce);
        // No case uses -1, so a success that left the amount unwritten would show up below.
        CAmount amount = -1;
        uint256 vbf, abf;
        CAsset asset;
        ASSERT_EQ(UnblindConfidentialPair(b.recipient, b.out.nValue, b.out.nAsset, b.out.nNonce, c.script, b.proof, amount, vbf, asset, abf),
                  c.expected);
        if (c.expected == 1) {
            EXPECT_EQ(amount, c.amount);
            EXPECT_EQ(asset, c.asset);
            EXPECT_EQ(vbf, b.vbf);
            EXPECT_EQ(abf, b.abf);
        }
    }
}

TEST_F(UnblindTest, TheProofIsBoundToTheScriptAndTheAsset)
{
    const BlindedOutput b = MakeOutput(5000, AssetFromByte(1), spendable, 1);
    // The untouched output must unblind first, otherwise the refusals below would prove nothing.
    ASSERT_EQ(Unblind(b, b.out, b.proof, spendable), 1);
    EXPECT_EQ(Unblind(b, b.out, b.proof, PayToKeyScript(NewKey())), 0);

    // The asset of another output under the same proof.
    CTxOut moved = b.out;
    secp256k1_generator gen;
    // Same asset id but a new blinding factor, so only the generator differs from the one the
    // proof was made with.
    MakeAssetCommitment(moved.nAsset, gen, AssetFromByte(1), RandomFactor());
    EXPECT_EQ(Unblind(b, moved, b.proof, spendable), 0);

    // An explicit asset whose generator is not the proof's.
    moved.nAsset.SetToAsset(AssetFromByte(1));
    EXPECT_EQ(Unblind(b, moved, b.proof, spendable), 0);

    // An invalid key or an empty proof.
    CAmount amount;
    uint256 vbf, abf;
    CAsset asset;
    EXPECT_EQ(UnblindConfidentialPair(CKey(), b.out.nValue, b.out.nAsset, b.out.nNonce, spendable, b.proof, amount, vbf, asset, abf), 0);
    EXPECT_EQ(UnblindConfidentialPair(b.recipient, b.out.nValue, b.out.nAsset, b.out.nNonce, spendable, {}, amount, vbf, asset, abf), 0);
}

TEST_F(UnblindTest, MalformedPointsFailCleanly)
{
    const BlindedOutput b = MakeOutput(5000, AssetFromByte(1), spendable, 1);
    // Takes the vector by value, so the caller's bytes stay as they were. pos must lie inside it.
    auto with_byte = [](std::vector<unsigned char> v, size_t pos, unsigned char byte) {
        v[pos] = byte;
        return v;
    };
    // The x coordinate is zero, which would need y squared = 7 on secp256k1, and 7 has no square
    // root there. Each case writes its own prefix over byte 0.
    std::vector<unsigned char> off_curve_x(33, 0);
    struct Case {
        std::string name;
        std::function<void(CTxOut&)> spoil;
        bool opening_changes; // false for the nonce, which plays no part in it
    };
    const Case cases[] = {
        {"value with an asset prefix", [&](CTxOut& o) { o.nValue.vchCommitment = with_byte(o.nValue.vchCommitment, 0, 0x0a); }, true},
        {"value off the curve", [&](CTxOut& o) { o.nValue.vchCommitment = with_byte(off_curve_x, 0, 0x08); }, true},
        {"explicit value", [&](CTxOut& o) { o.nValue.SetToAmount(5000); }, true},
        {"asset with a value prefix", [&](CTxOut& o) { o.nAsset.vchCommitment = with_byte(o.nAsset.vchCommitment, 0, 0x08); }, true},
        {"asset off the curve", [&](CTxOut& o) { o.nAsset.vchCommitment = with_byte(off_curve_x, 0, 0x0b); }, true},
        {"empty asset", [&](CTxOut& o) { o.nAsset.SetNull(); }, true},
        {"nonce with a commitment prefix", [&](CTxOut& o) { o.nNonce.vchCommitment = with_byte(o.nNonce.vchCommitment, 0, 0x09); }, false},
        {"nonce off the curve", [&](CTxOut& o) { o.nNonce.vchCommitment = with_byte(off_curve_x, 0, 0x02); }, false},
        {"nonce truncated", [&](CTxOut& o) { o.nNonce.vchCommitment.resize(20); }, false},
        {"value truncated", [&](CTxOut& o) { o.nValue.vchCommitment.resize(20); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTxOut out = b.out;
        c.spoil(out);
        EXPECT_EQ(Unblind(b, out, b.proof, spendable), 0);
        // Only value and asset enter the opening, so a spoiled nonce still gives true here
        // although unblinding fails. The explicit value shows that the right amount, 5000, is not
        // enough: it must be a commitment.
        EXPECT_EQ(VerifyCommitmentOpening(out.nValue, out.nAsset, 5000, AssetFromByte(1), b.vbf, b.abf), !c.opening_changes);
    }
    EXPECT_TRUE(VerifyCommitmentOpening(b.out.nValue, b.out.nAsset, 5000, AssetFromByte(1), b.vbf, b.abf));
    // From here each call changes one argument of the successful opening above: another asset, a
    // negative amount, a null asset.
    EXPECT_FALSE(VerifyCommitmentOpening(b.out.nValue, b.out.nAsset, 5000, AssetFromByte(2), b.vbf, b.abf));
    EXPECT_FALSE(VerifyCommitmentOpening(b.out.nValue, b.out.nAsset, -1, AssetFromByte(1), b.vbf, b.abf));
    EXPECT_FALSE(VerifyCommitmentOpening(b.out.nValue, b.out.nAsset, 5000, CAsset(), b.vbf, b.abf));
}

TEST_F(UnblindTest, RandomAndTruncatedProofsFailCleanly)
{
    const BlindedOutput b = MakeOutput(5000, AssetFromByte(1), spendable, 1);
    ASSERT_EQ(Unblind(b, b.out, b.proof, spendable), 1);
    // A fixed seed makes a failing case repeatable.
    robustness::Rng rng(0x756e626c696e64ULL);

    // Truncations: every length near both ends, a stride through the middle.
    for (size_t len = 0; len < b.proof.size(); len += (len < 64 || len + 16 > b.proof.size()) ? 1 : 97) {
        // len stays below the full size, so the valid proof is never among these.
        EXPECT_EQ(Unblind(b, b.out, std::vector<unsigned char>(b.proof.begin(), b.proof.begin() + long(len)), spendable), 0) << len;
    }
    // Changed bytes anywhere in the proof.
    for (int i = 0; i < 80; ++i) {
        std::vector<unsigned char> bytes = b.proof;
        const size_t pos = size_t(rng.Below(bytes.size()));
        // The mask has exactly one bit set, so the byte always changes.
        bytes[pos] ^= uint8_t(1u << rng.Below(8));
        EXPECT_EQ(Unblind(b, b.out, bytes, spendable), 0) << "bit flip at " << pos;
    }
    // Random proofs of random length.
    for (int i = 0; i < 1000; ++i) {
        // The length may be zero or run up to 63 bytes past the maximum proof size.
        std::vector<unsigned char> bytes(size_t(rng.Below(BLIND_RANGEPROOF_MAX_SIZE + 64)));
        for (auto& byte : bytes) byte = uint8_t(rng.Next());
        EXPECT_EQ(Unblind(b, b.out, bytes, spendable), 0);
    }
    // Random 33-byte points in every slot with each valid prefix.
    const unsigned char prefixes[] = {0x02, 0x03, 0x08, 0x09, 0x0a, 0x0b};
    for (int i = 0; i < 200; ++i) {
        std::vector<unsigned char> point(33);
        for (auto& byte : point) byte = uint8_t(rng.Next());
        // Drawn without regard to the slot chosen below, so a value may get a nonce's or an
        // asset's prefix. The bound 6 must match the length of prefixes.
        point[0] = prefixes[rng.Below(6)];
        CTxOut out = b.out;
        switch (rng.Below(3)) {
        case 0: out.nValue.vchCommitment = point; break;
        case 1: out.nAsset.vchCommitment = point; break;
        default: out.nNonce.vchCommitment = point; break;
        }
        // Even a point that parses must fail: a new nonce gives a different shared secret, and a
        // new commitment no longer fits the proof.
        EXPECT_EQ(Unblind(b, out, b.proof, spendable), 0);
    }
}

} // namespace
