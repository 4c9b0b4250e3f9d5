// Published vectors: hash to G2, and the verification verdicts of the
// basic, proof-of-possession and aggregate suites.
#include <bls/bls.h>
#include <bls/hash_to_curve.h>
#include <bls/point.h>
#include <bls/verify.h>

#include <test/bls/bls_test_util.h>

#include <gtest/gtest.h>

#include <string>

using namespace bls;
using bls_test::Hex;
using bls_test::ReadVectorLines;
using bls_test::ToHex;

namespace {

/** Verdict of the core verification for raw (undecoded) inputs. */
bool RawCoreVerify(const std::vector<unsigned char>& pk, const std::vector<unsigned char>& msg,
                   const std::vector<unsigned char>& sig, const std::vector<unsigned char>& dst)
{
    G1Affine p;
    G2Affine s;
    // The length is tested first because Decompress gets a bare pointer and cannot see how many
    // bytes stand behind it.
    if (pk.size() != 48 || Decompress(p, pk.data()) != DecodeResult::OK) return false;
    if (sig.size() != 96 || Decompress(s, sig.data()) != DecodeResult::OK) return false;
    return CoreVerify(p, msg.data(), msg.size(), s, dst.data(), dst.size());
}

} // namespace

TEST(BlsVectors, HashToG2MatchesPublishedPoints)
{
    const auto lines = ReadVectorLines("hash_to_g2.txt");
    ASSERT_FALSE(lines.empty());
    std::vector<unsigned char> dst;
    int cases = 0;
    for (const auto& f : lines) {
        // A "dst" line sets the tag for the cases that follow it, until another such line replaces
        // it.
        if (f[0] == "dst") {
            dst = Hex(f[1]);
            continue;
        }
        // Stops before the reads of fields 3 and 4 if the line is short. Field 1 names the case,
        // field 3 is the message and field 4 the expected compressed point.
        ASSERT_EQ(f.size(), 5u);
        const auto msg = Hex(f[3]);
        unsigned char out[96];
        const G2 h = HashToG2(msg.data(), msg.size(), dst.data(), dst.size());
        EXPECT_TRUE(IsOnCurve(h));
        EXPECT_TRUE(InSubgroup_var(h));
        Compress(out, h);
        // The comparison is on text, so the file must hold its points in lowercase hex.
        EXPECT_EQ(ToHex(out, 96), f[4]) << "case " << f[1];
        ++cases;
    }
    // Pins the number of cases, so a truncated file or skipped lines cannot pass unnoticed.
    EXPECT_EQ(cases, 34);
}

namespace {
// Walks the file with a running tag and key: "dst" and "pk" lines replace them, and any other line
// is a case judged under the latest pair. The order of lines in the file therefore matters.
void RunSignatureFile(const std::string& file, int expected_cases)
{
    const auto lines = ReadVectorLines(file);
    ASSERT_FALSE(lines.empty());
    std::vector<unsigned char> dst, pk;
    int cases = 0;
    for (const auto& f : lines) {
        if (f[0] == "dst") {
            dst = Hex(f[1]);
        } else if (f[0] == "pk") {
            pk = Hex(f[1]);
        } else {
            ASSERT_EQ(f.size(), 5u);
            // Any word other than "valid" means that the signature must be refused.
            const bool valid = f[2] == "valid";
            const auto msg = Hex(f[3]);
            const auto sig = Hex(f[4]);
            EXPECT_EQ(RawCoreVerify(pk, msg, sig, dst), valid) << file << " case " << f[1];
            // Under the signature tag and with 32-byte messages, the public
            // entry point gives the same verdict; it refuses other lengths.
            if (std::string(dst.begin(), dst.end()) == BLS_SIGNATURE_TAG) {
                EXPECT_EQ(BlsVerifySignature(pk, msg, sig), valid && msg.size() == 32) << file << " case " << f[1];
            }
            ++cases;
        }
    }
    EXPECT_EQ(cases, expected_cases);
}
} // namespace

TEST(BlsVectors, PossessionSuiteVerdicts) { RunSignatureFile("sig_pop_verify.txt", 26); }

TEST(BlsVectors, BasicSuiteVerdicts) { RunSignatureFile("sig_basic_verify.txt", 88); }

TEST(BlsVectors, AggregateOfDistinctMessagesVerdicts)
{
    const auto lines = ReadVectorLines("sig_aggregate_verify.txt");
    ASSERT_FALSE(lines.empty());
    std::vector<unsigned char> dst;
    int cases = 0;
    for (const auto& f : lines) {
        if (f[0] == "dst") {
            dst = Hex(f[1]);
            continue;
        }
        const bool valid = f[2] == "valid";
        const auto sig = Hex(f[3]);
        // From here the line has variable length: a key count, the keys, a message count, the
        // messages. With 2 keys, field 4 is "2", fields 5 and 6 are the keys and field 7 is the
        // message count.
        size_t i = 4;
        const size_t npk = std::stoul(f[i++]);
        std::vector<std::vector<unsigned char>> pks, msgs;
        // With no keys, one placeholder field still follows the count and is stepped over, so the
        // message count is read from field 6.
        if (npk == 0) ++i;
        for (size_t k = 0; k < npk; ++k) pks.push_back(Hex(f[i++]));
        const size_t nmsg = std::stoul(f[i++]);
        for (size_t k = 0; k < nmsg; ++k) msgs.push_back(Hex(f[i++]));

        // CoreAggregateVerify takes one count for both keys and messages, so unequal lists are
        // refused before the call, as are an empty list and a signature of the wrong length.
        bool verdict = pks.size() == msgs.size() && !pks.empty() && sig.size() == 96;
        std::vector<G1Affine> points(pks.size());
        // The verdict is part of the loop condition, so decoding stops at the first bad key.
        for (size_t k = 0; verdict && k < pks.size(); ++k) {
            verdict = pks[k].size() == 48 && Decompress(points[k], pks[k].data()) == DecodeResult::OK;
        }
        G2Affine s;
        if (verdict) verdict = Decompress(s, sig.data()) == DecodeResult::OK;
        if (verdict) {
            // These pointers refer to the buffers inside msgs, which must stay unchanged until the
            // call returns.
            std::vector<const unsigned char*> ptrs;
            std::vector<size_t> lens;
            for (const auto& m : msgs) {
                ptrs.push_back(m.data());
                lens.push_back(m.size());
            }
            verdict = CoreAggregateVerify(points.data(), ptrs.data(), lens.data(), points.size(), s, dst.data(), dst.size());
        }
        EXPECT_EQ(verdict, valid) << "case " << f[1];
        ++cases;
    }
    EXPECT_EQ(cases, 19);
}
