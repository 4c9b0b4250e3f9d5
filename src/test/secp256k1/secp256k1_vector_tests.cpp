// Published vectors: BIP-340 (every row, including the failing ones),
// Wycheproof ECDSA (strict DER parse, S normalised, verify) and ECDH
// (points compared before hashing), and RFC 6979 nonces.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <secp256k1.h>
#include <secp256k1_ecdh.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>
#include <univalue.h>

#include "secp256k1_test_util.h"

extern "C" {
#include "hash.h"
}

using namespace secp_test;

namespace {

// Replays vector files and fixed cases through the library and compares both the accept or reject
// decision and, where there is one, the exact output. Each file test reads its data with ReadFile,
// decodes the hex fields, runs the operation and ends on a row count. That count matters because a
// file that cannot be opened comes back as an empty string, and a loop over nothing would
// otherwise pass. Byte results are compared as ToHex text, so the letter case in the data is
// irrelevant and a mismatch prints readably.
std::string ReadFile(const std::string& name)
{
    std::ifstream f(std::string(KORVANE_TEST_DATA_DIR) + "/secp256k1/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Splits on every comma, with no quoting. Empty fields are kept, so "a,,b" gives three entries,
// and the last field is pushed after the loop because no comma ends it. Carriage returns are
// dropped, since ReadFile opens in binary mode and leaves them in.
std::vector<std::string> SplitCsv(const std::string& line)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == ',') {
            out.push_back(cur);
            cur.clear();
        } else if (c != '\r') {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// Uses the library's internal hash through hash.h, in the fixed order initialize, write, finalize.
void Sha256(const std::vector<unsigned char>& data, unsigned char* out32)
{
    secp256k1_sha256 h;
    secp256k1_sha256_initialize(&h);
    secp256k1_sha256_write(&secp256k1_hash_ctx_default, &h, data.data(), data.size());
    secp256k1_sha256_finalize(&secp256k1_hash_ctx_default, &h, out32);
}

// Owns the context, so it is destroyed even when an ASSERT leaves the test early. It must not be
// copied, or two owners would destroy the same context.
struct CContext {
    secp256k1_context* m_ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
    ~CContext() { secp256k1_context_destroy(m_ctx); }
};

} // namespace

TEST(Secp256k1VectorTest, Bip340AllRows)
{
    CContext c;
    std::istringstream in(ReadFile("bip340.csv"));
    std::string line;
    std::getline(in, line); // header
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::vector<std::string> f = SplitCsv(line);
        // Fields 0 to 6 are read without further checks; field 7, the remark, is optional and is
        // tested for where it is printed.
        ASSERT_GE(f.size(), 7u) << line;
        ++rows;
        const std::vector<unsigned char> pk = FromHex(f[2]), msg = FromHex(f[4]), sig = FromHex(f[5]);
        const bool expect = f[6] == "TRUE";
        // Rows without a secret key only exercise verification. The others first rebuild the
        // public key and the signature.
        if (!f[1].empty()) {
            const std::vector<unsigned char> sk = FromHex(f[1]), aux = FromHex(f[3]);
            secp256k1_keypair kp;
            ASSERT_TRUE(secp256k1_keypair_create(c.m_ctx, &kp, sk.data())) << "row " << f[0];
            secp256k1_xonly_pubkey xpk;
            unsigned char xpk_ser[32];
            ASSERT_TRUE(secp256k1_keypair_xonly_pub(c.m_ctx, &xpk, nullptr, &kp));
            ASSERT_TRUE(secp256k1_xonly_pubkey_serialize(c.m_ctx, xpk_ser, &xpk));
            EXPECT_EQ(ToHex(xpk_ser, 32), ToHex(pk.data(), 32)) << "row " << f[0];
            unsigned char out[64];
            secp256k1_schnorrsig_extraparams extra = SECP256K1_SCHNORRSIG_EXTRAPARAMS_INIT;
            // The nonce function stays at its default, which takes ndata as the 32 bytes of
            // auxiliary randomness. That makes the signature deterministic, so it can be compared
            // byte for byte.
            extra.ndata = (void*)aux.data();
            // An empty message is passed as a null pointer with length 0.
            ASSERT_TRUE(secp256k1_schnorrsig_sign_custom(c.m_ctx, out, msg.empty() ? nullptr : msg.data(), msg.size(), &kp, &extra));
            EXPECT_EQ(ToHex(out, 64), ToHex(sig.data(), 64)) << "row " << f[0];
            // sign32 takes no length, so rows with other message sizes go through sign_custom
            // alone.
            if (msg.size() == 32) {
                ASSERT_TRUE(secp256k1_schnorrsig_sign32(c.m_ctx, out, msg.data(), &kp, aux.data()));
                EXPECT_EQ(ToHex(out, 64), ToHex(sig.data(), 64)) << "row " << f[0];
            }
        }
        secp256k1_xonly_pubkey xpk;
        // A public key that does not parse counts as a failed verification, and the short circuit
        // keeps xpk from being used unset.
        bool ok = secp256k1_xonly_pubkey_parse(secp256k1_context_static, &xpk, pk.data()) &&
                  secp256k1_schnorrsig_verify(secp256k1_context_static, sig.data(), msg.empty() ? nullptr : msg.data(), msg.size(), &xpk);
        EXPECT_EQ(ok, expect) << "row " << f[0] << " " << (f.size() > 7 ? f[7] : "");
    }
    EXPECT_GE(rows, 15);
}

TEST(Secp256k1VectorTest, WycheproofEcdsa)
{
    UniValue root;
    ASSERT_TRUE(root.read(ReadFile("ecdsa_secp256k1_sha256_test.json")));
    int count = 0;
    for (const UniValue& group : root["testGroups"].getValues()) {
        std::vector<unsigned char> pkbytes = FromHex(group["publicKey"]["uncompressed"].get_str());
        secp256k1_pubkey pk;
        ASSERT_TRUE(secp256k1_ec_pubkey_parse(secp256k1_context_static, &pk, pkbytes.data(), pkbytes.size()));
        for (const UniValue& t : group["tests"].getValues()) {
            ++count;
            std::vector<unsigned char> msg = FromHex(t["msg"].get_str()), der = FromHex(t["sig"].get_str());
            unsigned char h[32];
            Sha256(msg, h);
            secp256k1_ecdsa_signature sig;
            bool ok = false;
            // An empty signature still needs a valid pointer.
            if (secp256k1_ecdsa_signature_parse_der(secp256k1_context_static, &sig, der.empty() ? h : der.data(), der.size())) {
                // Verification accepts only the lower of the two possible S values, so a valid
                // vector with a high S would fail without this step. Input and output may be the
                // same object.
                secp256k1_ecdsa_signature_normalize(secp256k1_context_static, &sig, &sig);
                ok = secp256k1_ecdsa_verify(secp256k1_context_static, &sig, h, &pk);
            }
            const std::string& result = t["result"].get_str();
            if (result == "valid") {
                EXPECT_TRUE(ok) << "tcId " << t["tcId"].getValStr() << " " << t["comment"].get_str();
            } else if (result == "invalid") {
                // Results other than "valid" and "invalid" are counted but not judged.
                EXPECT_FALSE(ok) << "tcId " << t["tcId"].getValStr() << " " << t["comment"].get_str();
            }
        }
    }
    EXPECT_EQ(count, 476);
}

namespace {
// Hands out the raw point instead of a digest, so x can be compared with the vector's shared
// value. The output buffer must hold 64 bytes, and returning 1 lets secp256k1_ecdh report success.
int CopyPointHash(unsigned char* output, const unsigned char* x32, const unsigned char* y32, void*)
{
    std::memcpy(output, x32, 32);
    std::memcpy(output + 32, y32, 32);
    return 1;
}
} // namespace

TEST(Secp256k1VectorTest, WycheproofEcdh)
{
    // The two exact DER prefixes of a secp256k1 SubjectPublicKeyInfo.
    const std::vector<unsigned char> spki65 = FromHex("3056301006072a8648ce3d020106052b8104000a034200");
    const std::vector<unsigned char> spki33 = FromHex("3036301006072a8648ce3d020106052b8104000a032200");
    CContext c;
    UniValue root;
    ASSERT_TRUE(root.read(ReadFile("ecdh_secp256k1_test.json")));
    int count = 0;
    for (const UniValue& group : root["testGroups"].getValues()) {
        for (const UniValue& t : group["tests"].getValues()) {
            ++count;
            std::vector<unsigned char> pub = FromHex(t["public"].get_str());
            std::vector<unsigned char> priv = FromHex(t["private"].get_str());
            std::vector<unsigned char> shared = FromHex(t["shared"].get_str());
            bool accepted = false;
            unsigned char out[64] = {0};
            // Both prefixes are 23 bytes long, so an 88-byte key selects spki65 and a 56-byte key
            // spki33. Any other length leaves the prefix null and the vector unaccepted.
            const std::vector<unsigned char>* prefix = pub.size() == spki65.size() + 65 ? &spki65 : pub.size() == spki33.size() + 33 ? &spki33 : nullptr;
            while (priv.size() > 32 && priv[0] == 0) priv.erase(priv.begin());
            // The length match above guarantees that pub is long enough for this comparison. A
            // private key still over 32 bytes after its leading zeros are stripped is refused.
            if (prefix && std::equal(prefix->begin(), prefix->end(), pub.begin()) && priv.size() <= 32) {
                secp256k1_pubkey pk;
                unsigned char sk[32] = {0};
                // Right-aligns the big-endian number: a 30-byte key starts at sk[2] and the two
                // bytes before it stay zero.
                std::memcpy(sk + 32 - priv.size(), priv.data(), priv.size());
                accepted = secp256k1_ec_pubkey_parse(c.m_ctx, &pk, pub.data() + prefix->size(), pub.size() - prefix->size()) &&
                           secp256k1_ecdh(c.m_ctx, out, &pk, sk, CopyPointHash, nullptr);
            }
            const std::string& result = t["result"].get_str();
            const std::string id = "tcId " + t["tcId"].getValStr() + " " + t["comment"].get_str();
            if (result == "valid") {
                EXPECT_TRUE(accepted) << id;
            } else if (result == "invalid") {
                EXPECT_FALSE(accepted) << id;
            }
            // Runs for every accepted vector, also one whose result is neither "valid" nor
            // "invalid". Only x, the first half of out, is compared.
            if (accepted) {
                EXPECT_EQ(ToHex(out, 32), ToHex(shared.data(), shared.size())) << id;
            }
        }
    }
    EXPECT_EQ(count, 752);
}

TEST(Secp256k1VectorTest, Rfc6979Nonces)
{
    // RFC 6979 A.2.5 (P-256, SHA-256): the HMAC-DRBG output for a 32-byte key
    // and a digest below both group orders is the same first candidate our
    // nonce function returns.
    struct Case {
        const char* key;
        const char* text;
        const char* k;
    } cases[] = {
        {"C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721", "sample", "A6E3C57DD01ABE90086538398355DD4C3B17AA873382B0F24D6129493D8AAD60"},
        {"C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721", "test", "D16B6AE827F17175E040871A1C7EC3500192C4C92677336EC2537ACAEE0008E0"},
    };
    for (const Case& cs : cases) {
        std::vector<unsigned char> key = FromHex(cs.key);
        std::string text = cs.text;
        unsigned char h[32], nonce[32];
        Sha256(std::vector<unsigned char>(text.begin(), text.end()), h);
        // The digest comes before the key in the argument list. With algo16 and data null, only
        // key and digest seed the generator, and counter 0 asks for the first candidate.
        ASSERT_TRUE(nonce_function_rfc6979(&secp256k1_hash_ctx_default, nonce, h, key.data(), nullptr, nullptr, 0));
        std::vector<unsigned char> expect = FromHex(cs.k);
        EXPECT_EQ(ToHex(nonce, 32), ToHex(expect.data(), 32)) << cs.text;
        // The exported pointer gives the same nonce.
        unsigned char nonce2[32];
        ASSERT_TRUE(secp256k1_nonce_function_rfc6979(nonce2, h, key.data(), nullptr, nullptr, 0));
        EXPECT_EQ(0, std::memcmp(nonce, nonce2, 32));
    }
}
