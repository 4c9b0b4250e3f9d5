// Every argument rule of the public functions, checked through an installed
// illegal-argument callback (exact text, result 0, one report), and the
// default callbacks' messages and abort.
#include <gtest/gtest.h>

#include <functional>

#include <secp256k1.h>
#include <secp256k1_ecdh.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_preallocated.h>
#include <secp256k1_recovery.h>
#include <secp256k1_schnorrsig.h>

#include "secp256k1_test_util.h"

using namespace secp_test;

namespace {

// Holds one valid object of each kind the calls take, plus a few deliberately broken ones, so that
// a test can swap a single argument for a bad one and know which rule must fire. Both contexts
// report into the same log. The callbacks keep the address of that log, and static_copy points
// into the fixture's own vector, so a fixture has to stay where it was constructed.
struct CArgFixture {
    // Owned by the fixture and created before the constructor body runs, because the body uses it
    // to derive the key, signature and key-pair members.
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
    // A byte copy of the static context: not proper, but callbacks may be set.
    std::vector<unsigned char> static_copy_mem;
    // Points into static_copy_mem and owns nothing. Resizing the vector after construction would
    // leave it dangling.
    secp256k1_context* static_copy;
    // Members are destroyed after the destructor body, so the log outlives the context whose
    // callback refers to it.
    CCallbackLog log;
    // The constructor fills sk, msg and tweak only; out and sig64 are scratch destinations. The 80
    // bytes of out cover the largest length the tests announce for it, 72 for a DER signature.
    unsigned char sk[32], msg[32], tweak[32], out[80], sig64[64];
    size_t outlen = 65;
    // An all-zero public key stands for no valid point: loading it fails the check that the x
    // coordinate is not zero.
    secp256k1_pubkey pk, zero_pk{};
    // The one-entry array for the combine calls, which take an array of pointers to keys and not
    // an array of keys.
    const secp256k1_pubkey* pks[1];
    secp256k1_ecdsa_signature sig;
    secp256k1_ecdsa_recoverable_signature rsig;
    // The two broken pairs fail at different depths. zero_kp has no usable public half, so reading
    // its public key is refused. zero_secret_kp keeps a valid public half, so loading gets past
    // the point and fails on the secret.
    secp256k1_keypair kp, zero_kp{}, zero_secret_kp;
    secp256k1_xonly_pubkey xpk;
    int recid = 0;

    CArgFixture()
    {
        // The context type is opaque to callers, so its size has to be asked for; sizeof cannot be
        // used on it.
        size_t size = secp256k1_context_preallocated_size(SECP256K1_CONTEXT_NONE);
        static_copy_mem.resize(size);
        // The copy lives at another address than the static context, so the callback setters
        // accept it, while its signing tables are still marked as not built. That makes it the way
        // to get improper-context reports into the log instead of an abort.
        std::memcpy(static_copy_mem.data(), secp256k1_context_static, size);
        static_copy = reinterpret_cast<secp256k1_context*>(static_copy_mem.data());
        // Gives sk the bytes 1 to 32, msg 0xA0 to 0xBF and tweak 0 to 31. Read as big-endian
        // numbers, sk and tweak are nonzero and far below the group order, so neither is rejected
        // for its value and only the argument under test can cause a failure.
        for (int i = 0; i < 32; i++) {
            sk[i] = (unsigned char)(i + 1);
            msg[i] = (unsigned char)(0xA0 + i);
            tweak[i] = (unsigned char)i;
        }
        // The valid objects are built before the logging callbacks are installed. An illegal
        // argument during setup would therefore hit the default callback and abort, and could not
        // be mistaken for a report that a test expects.
        EXPECT_TRUE(secp256k1_ec_pubkey_create(ctx, &pk, sk));
        pks[0] = &pk;
        EXPECT_TRUE(secp256k1_ecdsa_sign(ctx, &sig, msg, sk, nullptr, nullptr));
        EXPECT_TRUE(secp256k1_ecdsa_sign_recoverable(ctx, &rsig, msg, sk, nullptr, nullptr));
        EXPECT_TRUE(secp256k1_keypair_create(ctx, &kp, sk));
        EXPECT_TRUE(secp256k1_keypair_xonly_pub(ctx, &xpk, nullptr, &kp));
        // A key pair stores the secret key in its first 32 bytes and the public key after it.
        // Clearing just those bytes of a good pair yields a zero secret, which is not a valid key,
        // beside a public key that still loads.
        zero_secret_kp = kp;
        std::memset(zero_secret_kp.data, 0, 32);
        // Installed last, so the log is empty when a test starts. From here on an illegal argument
        // returns to the caller with a failure result and does not end the process.
        secp256k1_context_set_illegal_callback(ctx, CCallbackLog::Fn, &log);
        secp256k1_context_set_illegal_callback(static_copy, CCallbackLog::Fn, &log);
    }
    // Only ctx is destroyed here. static_copy is memory of the vector, and the library would
    // refuse to destroy it because it is not a proper context.
    ~CArgFixture() { secp256k1_context_destroy(ctx); }
};

// Has the shape of a SHA-256 compression function but ignores the input blocks and flips the
// lowest bit of the first state word. From the standard starting state, one call turns 0x6a09e667
// into 0x6a09e666, so the digest cannot match the one the library's self-test expects.
void BadCompression(uint32_t* state, const unsigned char*, size_t)
{
    state[0] ^= 1;
}

// Hands a result the call under test must not drop to nowhere: the death
// tests call functions whose results are marked warn_unused_result only to
// see them refuse their arguments.
template <typename T>
void Discard(T) {}

} // namespace

// Runs a table of calls that each break one rule, and demands from each a zero result and a single
// report with the listed text. The texts are the library's own conditions turned into strings, so
// rewording a check there, or moving one ahead of another, can change what is expected here.
TEST(Secp256k1ArgCheckTest, EveryRuleReportsItsText)
{
    // The lambdas in the table capture by reference, so the fixture and the locals below must be
    // declared before the table and live as long as it does.
    CArgFixture f;
    secp256k1_context* ctx = f.ctx;
    secp256k1_context* sc = f.static_copy;
    secp256k1_schnorrsig_extraparams bad_magic = SECP256K1_SCHNORRSIG_EXTRAPARAMS_INIT;
    // Flipping one bit in one byte is enough, as the magic is compared as a whole. The other
    // fields keep their initial values, so nothing else in the structure can be refused.
    bad_magic.magic[3] ^= 1;
    // The bad entry comes second, so a check that looked only at the first element would miss it.
    // Used with a count of 2 by both sort and combine.
    const secp256k1_pubkey* null_entry[2] = {&f.pk, nullptr};
    // One byte short of the 33 that a compressed key needs, so this is the tightest failing
    // length.
    size_t small = 32;
    // text is a borrowed pointer to a literal or to the string built below. call wraps the library
    // call, so that functions with different signatures fit in one table.
    struct Case {
        const char* text;
        std::function<int()> call;
    };
    // The table stores c_str() pointers into this string, so it has to be declared before the
    // table and must not be modified while the table is in use.
    const std::string built = "secp256k1_ecmult_gen_context_is_built(&ctx->ecmult_gen_ctx)";
    // Results are reduced to an int that is 0 on refusal: pointers are compared with nullptr and
    // the clone size is cast. The compression setter returns nothing, so its lambda returns 0
    // itself and only the log proves the refusal. Keys that a call may change or clear are passed
    // as copies local to the lambda, which keeps the fixture's originals intact for later cases.
    // The text "ret" is likewise a checked condition: it appears where a key pair with a zero
    // secret fails to load.
    const std::vector<Case> cases = {
        // Contexts.
        {"secp256k1_context_is_proper(ctx)", [&] { return secp256k1_context_randomize(sc, f.msg); }},
        {"secp256k1_context_is_proper(ctx)", [&] { return secp256k1_context_clone(sc) != nullptr; }},
        {"secp256k1_context_is_proper(ctx)", [&] { return (int)secp256k1_context_preallocated_clone_size(sc); }},
        {"prealloc != NULL", [&] { return secp256k1_context_preallocated_clone(ctx, nullptr) != nullptr; }},
        {"secp256k1_selftest_sha256(fn_compression)", [&] { secp256k1_context_set_sha256_compression(ctx, BadCompression); return 0; }},
        // Public keys.
        {"pubkey != NULL", [&] { return secp256k1_ec_pubkey_parse(ctx, nullptr, f.out, 33); }},
        {"input != NULL", [&] { secp256k1_pubkey p; return secp256k1_ec_pubkey_parse(ctx, &p, nullptr, 33); }},
        {"input != NULL", [&] { return secp256k1_ec_pubkey_check_var(ctx, nullptr, 33); }},
        {"outputlen != NULL", [&] { return secp256k1_ec_pubkey_serialize(ctx, f.out, nullptr, &f.pk, SECP256K1_EC_COMPRESSED); }},
        {"*outputlen >= ((flags & SECP256K1_FLAGS_BIT_COMPRESSION) ? 33u : 65u)", [&] { return secp256k1_ec_pubkey_serialize(ctx, f.out, &small, &f.pk, SECP256K1_EC_COMPRESSED); }},
        {"output != NULL", [&] { size_t l = 65; return secp256k1_ec_pubkey_serialize(ctx, nullptr, &l, &f.pk, SECP256K1_EC_COMPRESSED); }},
        {"pubkey != NULL", [&] { size_t l = 65; return secp256k1_ec_pubkey_serialize(ctx, f.out, &l, nullptr, SECP256K1_EC_COMPRESSED); }},
        {"(flags & SECP256K1_FLAGS_TYPE_MASK) == SECP256K1_FLAGS_TYPE_COMPRESSION", [&] { size_t l = 65; return secp256k1_ec_pubkey_serialize(ctx, f.out, &l, &f.pk, SECP256K1_CONTEXT_VERIFY); }},
        {"!secp256k1_fe_is_zero(&ge->x)", [&] { size_t l = 65; return secp256k1_ec_pubkey_serialize(ctx, f.out, &l, &f.zero_pk, SECP256K1_EC_COMPRESSED); }},
        {"pubkeys != NULL", [&] { return secp256k1_ec_pubkey_sort(ctx, nullptr, 2); }},
        {"pubkeys[i] != NULL", [&] { return secp256k1_ec_pubkey_sort(ctx, null_entry, 2); }},
        {"pubkey != NULL", [&] { return secp256k1_ec_pubkey_negate(ctx, nullptr); }},
        {"pubnonce != NULL", [&] { return secp256k1_ec_pubkey_combine(ctx, nullptr, f.pks, 1); }},
        {"n >= 1", [&] { secp256k1_pubkey o; return secp256k1_ec_pubkey_combine(ctx, &o, f.pks, 0); }},
        {"pubnonces != NULL", [&] { secp256k1_pubkey o; return secp256k1_ec_pubkey_combine(ctx, &o, nullptr, 1); }},
        {"pubnonces[i] != NULL", [&] { secp256k1_pubkey o; return secp256k1_ec_pubkey_combine(ctx, &o, null_entry, 2); }},
        {"pubkey != NULL", [&] { return secp256k1_ec_pubkey_tweak_add(ctx, nullptr, f.tweak); }},
        {"tweak32 != NULL", [&] { secp256k1_pubkey p = f.pk; return secp256k1_ec_pubkey_tweak_add(ctx, &p, nullptr); }},
        {"pubkey != NULL", [&] { return secp256k1_ec_pubkey_tweak_mul(ctx, nullptr, f.tweak); }},
        {"tweak32 != NULL", [&] { secp256k1_pubkey p = f.pk; return secp256k1_ec_pubkey_tweak_mul(ctx, &p, nullptr); }},
        {"pubkey != NULL", [&] { return secp256k1_ec_pubkey_create(ctx, nullptr, f.sk); }},
        {built.c_str(), [&] { secp256k1_pubkey p; return secp256k1_ec_pubkey_create(sc, &p, f.sk); }},
        {"seckey != NULL", [&] { secp256k1_pubkey p; return secp256k1_ec_pubkey_create(ctx, &p, nullptr); }},
        // Secret keys.
        {"seckey != NULL", [&] { return secp256k1_ec_seckey_verify(ctx, nullptr); }},
        {"seckey != NULL", [&] { return secp256k1_ec_seckey_negate(ctx, nullptr); }},
        {"seckey != NULL", [&] { return secp256k1_ec_seckey_tweak_add(ctx, nullptr, f.tweak); }},
        {"tweak32 != NULL", [&] { unsigned char k[32]; std::memcpy(k, f.sk, 32); return secp256k1_ec_seckey_tweak_add(ctx, k, nullptr); }},
        {"seckey != NULL", [&] { return secp256k1_ec_seckey_tweak_mul(ctx, nullptr, f.tweak); }},
        {"tweak32 != NULL", [&] { unsigned char k[32]; std::memcpy(k, f.sk, 32); return secp256k1_ec_seckey_tweak_mul(ctx, k, nullptr); }},
        {"hash32 != NULL", [&] { return secp256k1_tagged_sha256(ctx, nullptr, f.msg, 3, f.msg, 3); }},
        {"tag != NULL", [&] { return secp256k1_tagged_sha256(ctx, f.out, nullptr, 3, f.msg, 3); }},
        {"msg != NULL", [&] { return secp256k1_tagged_sha256(ctx, f.out, f.msg, 3, nullptr, 0); }},
        // ECDSA.
        {"sig != NULL", [&] { return secp256k1_ecdsa_signature_parse_der(ctx, nullptr, f.out, 8); }},
        {"input != NULL", [&] { secp256k1_ecdsa_signature s; return secp256k1_ecdsa_signature_parse_der(ctx, &s, nullptr, 8); }},
        {"sig != NULL", [&] { return secp256k1_ecdsa_signature_parse_compact(ctx, nullptr, f.sig64); }},
        {"input64 != NULL", [&] { secp256k1_ecdsa_signature s; return secp256k1_ecdsa_signature_parse_compact(ctx, &s, nullptr); }},
        {"output != NULL", [&] { size_t l = 72; return secp256k1_ecdsa_signature_serialize_der(ctx, nullptr, &l, &f.sig); }},
        {"outputlen != NULL", [&] { return secp256k1_ecdsa_signature_serialize_der(ctx, f.out, nullptr, &f.sig); }},
        {"sig != NULL", [&] { size_t l = 72; return secp256k1_ecdsa_signature_serialize_der(ctx, f.out, &l, nullptr); }},
        {"output64 != NULL", [&] { return secp256k1_ecdsa_signature_serialize_compact(ctx, nullptr, &f.sig); }},
        {"sig != NULL", [&] { return secp256k1_ecdsa_signature_serialize_compact(ctx, f.out, nullptr); }},
        {"sigin != NULL", [&] { return secp256k1_ecdsa_signature_normalize(ctx, nullptr, nullptr); }},
        {"msghash32 != NULL", [&] { return secp256k1_ecdsa_verify(ctx, &f.sig, nullptr, &f.pk); }},
        {"sig != NULL", [&] { return secp256k1_ecdsa_verify(ctx, nullptr, f.msg, &f.pk); }},
        {"pubkey != NULL", [&] { return secp256k1_ecdsa_verify(ctx, &f.sig, f.msg, nullptr); }},
        {built.c_str(), [&] { secp256k1_ecdsa_signature s; return secp256k1_ecdsa_sign(sc, &s, f.msg, f.sk, nullptr, nullptr); }},
        {"msghash32 != NULL", [&] { secp256k1_ecdsa_signature s; return secp256k1_ecdsa_sign(ctx, &s, nullptr, f.sk, nullptr, nullptr); }},
        {"signature != NULL", [&] { return secp256k1_ecdsa_sign(ctx, nullptr, f.msg, f.sk, nullptr, nullptr); }},
        {"seckey != NULL", [&] { secp256k1_ecdsa_signature s; return secp256k1_ecdsa_sign(ctx, &s, f.msg, nullptr, nullptr, nullptr); }},
        // Recoverable ECDSA.
        {"sig != NULL", [&] { return secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, nullptr, f.sig64, 0); }},
        {"input64 != NULL", [&] { secp256k1_ecdsa_recoverable_signature s; return secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &s, nullptr, 0); }},
        {"recid >= 0 && recid <= 3", [&] { secp256k1_ecdsa_recoverable_signature s; return secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &s, f.sig64, 4); }},
        {"output64 != NULL", [&] { return secp256k1_ecdsa_recoverable_signature_serialize_compact(ctx, nullptr, &f.recid, &f.rsig); }},
        {"sig != NULL", [&] { return secp256k1_ecdsa_recoverable_signature_serialize_compact(ctx, f.out, &f.recid, nullptr); }},
        {"recid != NULL", [&] { return secp256k1_ecdsa_recoverable_signature_serialize_compact(ctx, f.out, nullptr, &f.rsig); }},
        {"sig != NULL", [&] { return secp256k1_ecdsa_recoverable_signature_convert(ctx, nullptr, &f.rsig); }},
        {"sigin != NULL", [&] { secp256k1_ecdsa_signature s; return secp256k1_ecdsa_recoverable_signature_convert(ctx, &s, nullptr); }},
        {built.c_str(), [&] { secp256k1_ecdsa_recoverable_signature s; return secp256k1_ecdsa_sign_recoverable(sc, &s, f.msg, f.sk, nullptr, nullptr); }},
        {"msghash32 != NULL", [&] { secp256k1_ecdsa_recoverable_signature s; return secp256k1_ecdsa_sign_recoverable(ctx, &s, nullptr, f.sk, nullptr, nullptr); }},
        {"signature != NULL", [&] { return secp256k1_ecdsa_sign_recoverable(ctx, nullptr, f.msg, f.sk, nullptr, nullptr); }},
        {"seckey != NULL", [&] { secp256k1_ecdsa_recoverable_signature s; return secp256k1_ecdsa_sign_recoverable(ctx, &s, f.msg, nullptr, nullptr, nullptr); }},
        {"msghash32 != NULL", [&] { secp256k1_pubkey p; return secp256k1_ecdsa_recover(ctx, &p, &f.rsig, nullptr); }},
        {"signature != NULL", [&] { secp256k1_pubkey p; return secp256k1_ecdsa_recover(ctx, &p, nullptr, f.msg); }},
        {"pubkey != NULL", [&] { return secp256k1_ecdsa_recover(ctx, nullptr, &f.rsig, f.msg); }},
        // ECDH.
        {"output != NULL", [&] { return secp256k1_ecdh(ctx, nullptr, &f.pk, f.sk, nullptr, nullptr); }},
        {"point != NULL", [&] { return secp256k1_ecdh(ctx, f.out, nullptr, f.sk, nullptr, nullptr); }},
        {"scalar != NULL", [&] { return secp256k1_ecdh(ctx, f.out, &f.pk, nullptr, nullptr, nullptr); }},
        // X-only keys and key pairs.
        {"pubkey != NULL", [&] { return secp256k1_xonly_pubkey_parse(ctx, nullptr, f.msg); }},
        {"input32 != NULL", [&] { secp256k1_xonly_pubkey x; return secp256k1_xonly_pubkey_parse(ctx, &x, nullptr); }},
        {"output32 != NULL", [&] { return secp256k1_xonly_pubkey_serialize(ctx, nullptr, &f.xpk); }},
        {"pubkey != NULL", [&] { return secp256k1_xonly_pubkey_serialize(ctx, f.out, nullptr); }},
        {"xonly_pubkey != NULL", [&] { return secp256k1_xonly_pubkey_from_pubkey(ctx, nullptr, nullptr, &f.pk); }},
        {"pubkey != NULL", [&] { secp256k1_xonly_pubkey x; return secp256k1_xonly_pubkey_from_pubkey(ctx, &x, nullptr, nullptr); }},
        {"output_pubkey != NULL", [&] { return secp256k1_xonly_pubkey_tweak_add(ctx, nullptr, &f.xpk, f.tweak); }},
        {"internal_pubkey != NULL", [&] { secp256k1_pubkey p; return secp256k1_xonly_pubkey_tweak_add(ctx, &p, nullptr, f.tweak); }},
        {"tweak32 != NULL", [&] { secp256k1_pubkey p; return secp256k1_xonly_pubkey_tweak_add(ctx, &p, &f.xpk, nullptr); }},
        {"internal_pubkey != NULL", [&] { return secp256k1_xonly_pubkey_tweak_add_check(ctx, f.msg, 0, nullptr, f.tweak); }},
        {"tweaked_pubkey32 != NULL", [&] { return secp256k1_xonly_pubkey_tweak_add_check(ctx, nullptr, 0, &f.xpk, f.tweak); }},
        {"tweak32 != NULL", [&] { return secp256k1_xonly_pubkey_tweak_add_check(ctx, f.msg, 0, &f.xpk, nullptr); }},
        {"keypair != NULL", [&] { return secp256k1_keypair_create(ctx, nullptr, f.sk); }},
        {built.c_str(), [&] { secp256k1_keypair k; return secp256k1_keypair_create(sc, &k, f.sk); }},
        {"seckey32 != NULL", [&] { secp256k1_keypair k; return secp256k1_keypair_create(ctx, &k, nullptr); }},
        {"seckey != NULL", [&] { return secp256k1_keypair_sec(ctx, nullptr, &f.kp); }},
        {"keypair != NULL", [&] { return secp256k1_keypair_sec(ctx, f.out, nullptr); }},
        {"pubkey != NULL", [&] { return secp256k1_keypair_pub(ctx, nullptr, &f.kp); }},
        {"keypair != NULL", [&] { secp256k1_pubkey p; return secp256k1_keypair_pub(ctx, &p, nullptr); }},
        {"pubkey != NULL", [&] { return secp256k1_keypair_xonly_pub(ctx, nullptr, nullptr, &f.kp); }},
        {"keypair != NULL", [&] { secp256k1_xonly_pubkey x; return secp256k1_keypair_xonly_pub(ctx, &x, nullptr, nullptr); }},
        {"!secp256k1_fe_is_zero(&ge->x)", [&] { secp256k1_xonly_pubkey x; return secp256k1_keypair_xonly_pub(ctx, &x, nullptr, &f.zero_kp); }},
        {"keypair != NULL", [&] { return secp256k1_keypair_xonly_tweak_add(ctx, nullptr, f.tweak); }},
        {"tweak32 != NULL", [&] { secp256k1_keypair k = f.kp; return secp256k1_keypair_xonly_tweak_add(ctx, &k, nullptr); }},
        {"ret", [&] { secp256k1_keypair k = f.zero_secret_kp; return secp256k1_keypair_xonly_tweak_add(ctx, &k, f.tweak); }},
        // Schnorr signatures.
        {built.c_str(), [&] { return secp256k1_schnorrsig_sign32(sc, f.sig64, f.msg, &f.kp, nullptr); }},
        {"sig64 != NULL", [&] { return secp256k1_schnorrsig_sign32(ctx, nullptr, f.msg, &f.kp, nullptr); }},
        {"keypair != NULL", [&] { return secp256k1_schnorrsig_sign32(ctx, f.sig64, f.msg, nullptr, nullptr); }},
        {"msg != NULL || msglen == 0", [&] { return secp256k1_schnorrsig_sign_custom(ctx, f.sig64, nullptr, 1, &f.kp, nullptr); }},
        {"secp256k1_memcmp_var(extraparams->magic, schnorrsig_extraparams_magic, sizeof(extraparams->magic)) == 0", [&] { return secp256k1_schnorrsig_sign_custom(ctx, f.sig64, f.msg, 32, &f.kp, &bad_magic); }},
        {"ret", [&] { return secp256k1_schnorrsig_sign32(ctx, f.sig64, f.msg, &f.zero_secret_kp, nullptr); }},
        {"sig64 != NULL", [&] { return secp256k1_schnorrsig_verify(ctx, nullptr, f.msg, 32, &f.xpk); }},
        {"msg != NULL || msglen == 0", [&] { return secp256k1_schnorrsig_verify(ctx, f.sig64, nullptr, 32, &f.xpk); }},
        {"pubkey != NULL", [&] { return secp256k1_schnorrsig_verify(ctx, f.sig64, f.msg, 32, nullptr); }},
    };
    // The index printed on failure counts from 0 in table order, which tells apart the many cases
    // that share a text such as "pubkey != NULL".
    for (size_t i = 0; i < cases.size(); i++) {
        // Without this, reports from earlier cases would add up and the count of one would fail
        // from the second case on.
        f.log.m_texts.clear();
        // A wrong result is recorded and the loop goes on, so one run can show several broken
        // cases.
        EXPECT_EQ(cases[i].call(), 0) << "case " << i << ": " << cases[i].text;
        // Has to be fatal: the next line reads element 0, which does not exist if nothing was
        // reported. A second report also fails here, so a call must stop at its first broken rule.
        ASSERT_EQ(f.log.m_texts.size(), 1u) << "case " << i << ": " << cases[i].text;
        EXPECT_EQ(f.log.m_texts[0], cases[i].text) << "case " << i;
    }
}

// Covers what a refused call leaves in its output arguments, which the table above does not look
// at. The state depends on how far the function got before it gave up.
TEST(Secp256k1ArgCheckTest, OutputsClearedOnFailure)
{
    // Needed for its logging callbacks: with the default ones the first refused call would abort.
    // The log itself is not read in this test.
    CArgFixture f;
    // Serialising with too small a buffer keeps *outputlen; a NULL output
    // leaves it at 0.
    size_t len = 33;
    // The uncompressed form needs 65 bytes and 33 are offered. The length check comes before the
    // function resets the length, so the caller's value survives.
    EXPECT_EQ(secp256k1_ec_pubkey_serialize(f.ctx, f.out, &len, &f.pk, SECP256K1_EC_UNCOMPRESSED), 0);
    EXPECT_EQ(len, 33u);
    len = 65;
    // Here 65 is enough, so the length check passes and the length is set to 0 before the null
    // output is noticed.
    EXPECT_EQ(secp256k1_ec_pubkey_serialize(f.ctx, nullptr, &len, &f.pk, SECP256K1_EC_COMPRESSED), 0);
    EXPECT_EQ(len, 0u);
    // A Schnorr argument failure leaves sig64 untouched; a key-pair failure
    // zeroes it.
    std::memset(f.sig64, 0x55, 64);
    // A null message with length 1 breaks the rule that null is allowed only for an empty message.
    // The 0x55 fill makes any write to the buffer visible.
    EXPECT_EQ(secp256k1_schnorrsig_sign_custom(f.ctx, f.sig64, nullptr, 1, &f.kp, nullptr), 0);
    EXPECT_EQ(f.sig64[0], 0x55);
    // The buffer still holds the 0x55 pattern from the step before, so finding zeros in all 64
    // bytes proves that this call wrote them.
    EXPECT_EQ(secp256k1_schnorrsig_sign32(f.ctx, f.sig64, f.msg, &f.zero_secret_kp, nullptr), 0);
    for (int i = 0; i < 64; i++) EXPECT_EQ(f.sig64[i], 0);
    // Parse failures clear the object.
    secp256k1_pubkey p = f.pk;
    // The remaining 32 bytes are zero. A 33-byte key must begin with 0x02 or 0x03, so 0x05 fails
    // as malformed data. That is an ordinary failure, not an illegal argument.
    unsigned char bad[33] = {0x05};
    // p starts as a copy of a valid key, so comparing equal to the zero key afterwards shows that
    // the parser cleared it.
    EXPECT_EQ(secp256k1_ec_pubkey_parse(f.ctx, &p, bad, 33), 0);
    EXPECT_EQ(0, std::memcmp(&p, &f.zero_pk, sizeof(p)));
}

using Secp256k1DefaultCallbackDeathTest = ::testing::Test;

// Checks the callbacks in force when none has been installed. They print to stderr and abort, so
// each refused call runs in a child process and the parent carries on with its own state
// unchanged. The expected strings are regular expressions searched for within the output, hence
// the escaped brackets, parentheses and bars.
TEST_F(Secp256k1DefaultCallbackDeathTest, DefaultsPrintAndAbort)
{
    // In this style the child starts the test program afresh and runs this test again up to the
    // statement in question, instead of continuing from a bare fork, which is unreliable when
    // other threads exist. Setup code placed before a death statement is thus executed in the
    // child too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The low byte of the flags must be the context type, 1. It is 0 here and 2 in the next two
    // calls; the extra higher bit in 0x102 does not make up for the wrong type. No context exists
    // yet, so the default callback is the only one that can report this.
    EXPECT_DEATH(Discard(secp256k1_context_create(0x000)), "\\[ecc\\] illegal argument: Invalid flags\n");
    EXPECT_DEATH(Discard(secp256k1_context_create(0x002)), "\\[ecc\\] illegal argument: Invalid flags");
    EXPECT_DEATH(Discard(secp256k1_context_create(0x102)), "\\[ecc\\] illegal argument: Invalid flags");
    // Accepted only when the program runs under a memory checker, so this expectation holds for
    // ordinary runs and would not hold under such a tool.
    EXPECT_DEATH(Discard(secp256k1_context_create(SECP256K1_CONTEXT_DECLASSIFY)), "\\[ecc\\] illegal argument: Declassify flag requires running with memory checking");
    // The cast only satisfies the parameter type. The static context is shared and constant, and
    // the setter must refuse it before writing to it.
    EXPECT_DEATH(secp256k1_context_set_illegal_callback(const_cast<secp256k1_context*>(secp256k1_context_static), nullptr, nullptr),
                 "\\[ecc\\] illegal argument: ctx != secp256k1_context_static");
    EXPECT_DEATH(secp256k1_context_set_error_callback(const_cast<secp256k1_context*>(secp256k1_context_static), nullptr, nullptr),
                 "\\[ecc\\] illegal argument: ctx != secp256k1_context_static");
    // Destroying a null context is allowed, as the first half of the reported condition shows; the
    // static one fails the second half.
    EXPECT_DEATH(secp256k1_context_destroy(const_cast<secp256k1_context*>(secp256k1_context_static)),
                 "\\[ecc\\] illegal argument: ctx == NULL \\|\\| secp256k1_context_is_proper\\(ctx\\)");
    // A null seed is a valid argument that resets the blinding, so the context is the only thing
    // left to refuse.
    EXPECT_DEATH(Discard(secp256k1_context_randomize(const_cast<secp256k1_context*>(secp256k1_context_static), nullptr)),
                 "\\[ecc\\] illegal argument: secp256k1_context_is_proper\\(ctx\\)");
    secp256k1_pubkey zero{};
    secp256k1_ecdsa_signature sig{};
    unsigned char msg[32] = {0};
    // Verification works with the static context, so the null key is the rule that fires. The zero
    // signature and message are merely non-null pointers and are never judged by value.
    EXPECT_DEATH(Discard(secp256k1_ecdsa_verify(secp256k1_context_static, &sig, msg, nullptr)), "\\[ecc\\] illegal argument: pubkey != NULL");
    // The pointer is valid, but loading an all-zero key fails. The pattern stops before the
    // parenthesis, which would need escaping.
    EXPECT_DEATH(Discard(secp256k1_ec_pubkey_negate(secp256k1_context_static, &zero)), "\\[ecc\\] illegal argument: !secp256k1_fe_is_zero");
    // The error callback's format, through a scratch space with a damaged magic.
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    // Created in the parent as well as in the child that replays this test, so the parent has to
    // release its own copy at the end.
    secp256k1_scratch_space* s = secp256k1_scratch_space_create(ctx, 64);
    // The magic fills the first 8 bytes of the scratch space. Destroying it compares them first
    // and calls the error callback on a mismatch, which has a different prefix from the
    // illegal-argument one.
    std::memset(s, 0, 8);
    EXPECT_DEATH(secp256k1_scratch_space_destroy(ctx, s), "\\[ecc\\] internal consistency check failed: invalid scratch space");
    // Only the child died, so the parent's scratch space is still allocated with a zeroed magic
    // and would abort the test itself if destroyed now. The literal is 7 letters plus its
    // terminating zero, exactly the 8 bytes wiped above.
    std::memcpy(s, "scratch", 8);
    // Goes before the context, because the call still needs ctx for its error callback.
    secp256k1_scratch_space_destroy(ctx, s);
    secp256k1_context_destroy(ctx);
}
