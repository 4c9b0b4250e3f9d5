// Peg-out authorisation: lists from extension spaces, and peg-out scripts
// carrying whitelist signatures made with real keys.
#include <pak.h>

#include <crypto/ripemd160.h>
#include <crypto/sha256.h>
#include <key.h>
#include <pubkey.h>
#include <secp256k1_whitelist.h>
#include <test/primitives/robustness.h>

#include <gtest/gtest.h>

namespace {

// Builds authorisation lists from reproducible keys, signs for a sub key with the whitelist
// module, and checks which peg-out scripts, outputs and transactions the list accepts. Secrets are
// derived from small tags and turned into public keys, which PakSetup joins into extension entries
// and signs over; Pegout then wraps the sub key and signature into a script. The tests damage one
// of these stages at a time: the entries, the list, the destination, the signature's key count or
// the output around the script. Equal tags give equal keys, so two setups of the same size share
// one list.
std::vector<unsigned char> Secret(uint32_t tag)
{
    std::vector<unsigned char> s(32, 0);
    // The fixed leading byte keeps the number non-zero and below the curve order, so any tag
    // yields a valid secret key.
    s[0] = 0x22;
    // The tag goes big-endian into the last four bytes: 1000 becomes 00 00 03 e8.
    for (int i = 0; i < 4; ++i) s[28 + size_t(i)] = uint8_t(tag >> (8 * (3 - i)));
    return s;
}

std::vector<unsigned char> PubOf(const std::vector<unsigned char>& secret)
{
    CKey key;
    // The last argument asks for the compressed form. The offsets of 33 and 66 used further down
    // rely on 33-byte public keys.
    key.Set(secret.begin(), secret.end(), true);
    const CPubKey pub = key.GetPubKey();
    return std::vector<unsigned char>(pub.begin(), pub.end());
}

// SHA-256 followed by RIPEMD-160, the same result as OP_HASH160 gives in a script.
std::vector<unsigned char> Hash160(const std::vector<unsigned char>& data)
{
    unsigned char sha[32];
    std::vector<unsigned char> out(20);
    CSHA256().Write(data.data(), data.size()).Finalize(sha);
    CRIPEMD160().Write(sha, 32).Finalize(out.data());
    return out;
}

/** n pairs (offline i, online i) and a sub key authorised through pair index. */
struct PakSetup {
    size_t n;
    std::vector<std::vector<unsigned char>> extension;
    std::vector<unsigned char> sub_pub;
    std::vector<unsigned char> signature;
    uint256 genesis = uint256(std::vector<unsigned char>(32, 0x3c));
    CAsset pegged{std::vector<unsigned char>(32, 0x44)};

    // The signature covers the first signed_count pairs, or all of them when it is 0, while the
    // extension holds count pairs in either case. index must lie below the number of signed pairs,
    // as it selects the signing secrets.
    explicit PakSetup(size_t count, size_t index = 0, size_t signed_count = 0) : n(count)
    {
        const size_t k = signed_count ? signed_count : count;
        for (size_t i = 0; i < count; ++i) {
            // An entry is 66 bytes, the offline key in bytes 0 to 32 and the online key in bytes
            // 33 to 65.
            std::vector<unsigned char> entry = PubOf(Secret(uint32_t(1000 + i)));
            const std::vector<unsigned char> online = PubOf(Secret(uint32_t(2000 + i)));
            entry.insert(entry.end(), online.begin(), online.end());
            extension.push_back(entry);
        }
        const std::vector<unsigned char> sub_secret = Secret(77);
        sub_pub = PubOf(sub_secret);
        secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
        std::vector<secp256k1_pubkey> offline(k), online(k);
        for (size_t i = 0; i < k; ++i) {
            EXPECT_EQ(secp256k1_ec_pubkey_parse(ctx, &offline[i], extension[i].data(), 33), 1);
            EXPECT_EQ(secp256k1_ec_pubkey_parse(ctx, &online[i], extension[i].data() + 33, 33), 1);
        }
        secp256k1_pubkey sub;
        EXPECT_EQ(secp256k1_ec_pubkey_parse(ctx, &sub, sub_pub.data(), 33), 1);
        std::vector<unsigned char> summed = Secret(uint32_t(1000 + index));
        // Adds the sub secret to the offline secret in place, modulo the curve order. The signer
        // needs the secret behind the sum of the two public keys, together with the online secret
        // of the same pair.
        EXPECT_EQ(secp256k1_ec_seckey_tweak_add(ctx, summed.data(), sub_secret.data()), 1);
        const std::vector<unsigned char> online_secret = Secret(uint32_t(2000 + index));
        secp256k1_whitelist_signature sig;
        EXPECT_EQ(secp256k1_whitelist_sign(ctx, &sig, online.data(), offline.data(), k, &sub, online_secret.data(), summed.data(), index), 1);
        // One byte for the key count, a 32-byte hash and 32 bytes per key, so three pairs take 129
        // bytes. len goes in as the room available and comes back as the length written.
        signature.resize(33 + 32 * k);
        size_t len = signature.size();
        EXPECT_EQ(secp256k1_whitelist_signature_serialize(ctx, signature.data(), &len, &sig), 1);
        signature.resize(len);
        secp256k1_context_destroy(ctx);
    }

    CScript KeyHashDestination() const { return CScript() << OP_DUP << OP_HASH160 << Hash160(sub_pub) << OP_EQUALVERIFY << OP_CHECKSIG; }

    CScript Pegout(const CScript& destination) const
    {
        // The order of the pushes is part of the format: parent genesis hash, destination script,
        // sub key, signature.
        return CScript() << OP_RETURN << std::vector<unsigned char>(genesis.begin(), genesis.end())
                         << std::vector<unsigned char>(destination.begin(), destination.end()) << sub_pub << signature;
    }

    CPAKList List() const { return PAKListFromExtensionSpace(extension); }
};

TEST(PAKList, FromExtensionSpace)
{
    PakSetup setup(3);
    EXPECT_EQ(setup.List().size(), 3u);
    EXPECT_TRUE(PAKListFromExtensionSpace({}).IsReject());

    std::vector<std::vector<unsigned char>> offline, online;
    // The two lists come back in extension order, so index i still names the same pair in both.
    setup.List().ToKeyBytes(offline, online);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(offline[i], std::vector<unsigned char>(setup.extension[i].begin(), setup.extension[i].begin() + 33));
        EXPECT_EQ(online[i], std::vector<unsigned char>(setup.extension[i].begin() + 33, setup.extension[i].end()));
    }

    auto short_entry = setup.extension;
    // One malformed entry of 65 bytes rejects the whole list, not just that pair.
    short_entry[1].pop_back();
    EXPECT_TRUE(PAKListFromExtensionSpace(short_entry).IsReject());
    auto bad_online = setup.extension;
    // Byte 33 opens the online key. A compressed key starts with 0x02 or 0x03, so 0x07 cannot be
    // parsed, though the entry keeps its length.
    bad_online[2][33] = 0x07;
    EXPECT_TRUE(PAKListFromExtensionSpace(bad_online).IsReject());

    CPAKList list;
    // Three offline keys against one online key: the two lists must pair up.
    EXPECT_FALSE(CPAKList::FromKeyBytes(list, offline, {online[0]}));
}

TEST(PAKList, AtMost255Pairs)
{
    std::vector<std::vector<unsigned char>> space;
    // One key serves as both halves of all the entries. Repeats are accepted, so the count alone
    // decides between 255 and 256.
    const std::vector<unsigned char> pub = PubOf(Secret(5));
    std::vector<unsigned char> entry = pub;
    entry.insert(entry.end(), pub.begin(), pub.end());
    space.assign(255, entry);
    EXPECT_EQ(PAKListFromExtensionSpace(space).size(), 255u);
    space.push_back(entry);
    EXPECT_TRUE(PAKListFromExtensionSpace(space).IsReject());
}

TEST(PAKProof, AcceptedFormsAndRefusals)
{
    // Signing through pair 1 shows that the signer need not be the first of the list.
    const PakSetup setup(3, 1);
    const CPAKList list = setup.List();
    EXPECT_TRUE(ScriptHasValidPAKProof(setup.Pegout(setup.KeyHashDestination()), setup.genesis, list));

    const std::vector<unsigned char> key_hash = Hash160(setup.sub_pub);
    EXPECT_TRUE(ScriptHasValidPAKProof(setup.Pegout(CScript() << OP_0 << key_hash), setup.genesis, list));
    const CScript wrapped = CScript() << OP_0 << key_hash;
    // The script hash covers the 22-byte witness program of the sub key, so the check has to
    // derive that program from the key to recognise it.
    EXPECT_TRUE(ScriptHasValidPAKProof(setup.Pegout(CScript() << OP_HASH160 << Hash160(std::vector<unsigned char>(wrapped.begin(), wrapped.end())) << OP_EQUAL),
                                       setup.genesis, list));
    // Another key's hash, a script-hash witness destination, and a trailing push.
    EXPECT_FALSE(ScriptHasValidPAKProof(setup.Pegout(CScript() << OP_0 << Hash160({1, 2, 3})), setup.genesis, list));
    EXPECT_FALSE(ScriptHasValidPAKProof(setup.Pegout(CScript() << OP_0 << std::vector<unsigned char>(32, 1)), setup.genesis, list));
    EXPECT_FALSE(ScriptHasValidPAKProof(setup.Pegout(setup.KeyHashDestination()) << OP_1, setup.genesis, list));
    // A proof that passes above fails against a default-constructed list.
    EXPECT_FALSE(ScriptHasValidPAKProof(setup.Pegout(setup.KeyHashDestination()), setup.genesis, CPAKList()));

    // The key pushed with OP_PUSHDATA1 is still a push.
    const CScript dest = setup.KeyHashDestination();
    CScript pushdata1 = CScript() << OP_RETURN << std::vector<unsigned char>(setup.genesis.begin(), setup.genesis.end())
                                  << std::vector<unsigned char>(dest.begin(), dest.end());
    // The stream operator would choose the direct 33-byte push, so the longer opcode, the length
    // and the key are appended by hand.
    pushdata1.push_back(OP_PUSHDATA1);
    pushdata1.push_back(33);
    pushdata1.insert(pushdata1.end(), setup.sub_pub.begin(), setup.sub_pub.end());
    pushdata1 << setup.signature;
    EXPECT_TRUE(ScriptHasValidPAKProof(pushdata1, setup.genesis, list));

    // A signature over the first two pairs does not count for the list of three.
    const PakSetup prefix(3, 1, 2);
    // The keys are the same three pairs as in setup; the signature is what differs, with 33 + 64 =
    // 97 bytes instead of 129.
    EXPECT_FALSE(ScriptHasValidPAKProof(prefix.Pegout(prefix.KeyHashDestination()), prefix.genesis, list));
}

TEST(PAKProof, OutputAndTransactionChecks)
{
    const PakSetup setup(2);
    const CPAKList list = setup.List();
    const CScript good = setup.Pegout(setup.KeyHashDestination());
    // A peg-out to the same parent chain that stops after the destination, with no key or
    // signature behind it.
    const CScript bare = CScript() << OP_RETURN << std::vector<unsigned char>(setup.genesis.begin(), setup.genesis.end())
                                   << std::vector<unsigned char>{0x51};
    const CTxOut proven(CBlindableAsset(setup.pegged), CBlindableValue(10), good);
    const CTxOut unproven(CBlindableAsset(setup.pegged), CBlindableValue(10), bare);
    EXPECT_TRUE(IsPAKValidTxOut(proven, list, setup.genesis, setup.pegged));
    EXPECT_FALSE(IsPAKValidTxOut(unproven, list, setup.genesis, setup.pegged));
    EXPECT_FALSE(IsPAKValidTxOut(proven, CPAKList(), setup.genesis, setup.pegged));
    // Other assets, other parent chains and ordinary outputs need no proof.
    EXPECT_TRUE(IsPAKValidTxOut(CTxOut(CBlindableAsset(CAsset(std::vector<unsigned char>(32, 9))), CBlindableValue(10), bare), list, setup.genesis,
                                setup.pegged));
    // The script names another genesis hash than the one asked about, so it does not count as a
    // peg-out to that chain.
    EXPECT_TRUE(IsPAKValidTxOut(unproven, list, uint256(std::vector<unsigned char>(32, 8)), setup.pegged));
    EXPECT_TRUE(IsPAKValidTxOut(CTxOut(CBlindableAsset(setup.pegged), CBlindableValue(10), CScript() << OP_TRUE), CPAKList(), setup.genesis, setup.pegged));
    CTxOut blinded = unproven;
    // A 33-byte commitment replaces the explicit asset, which can then no longer be recognised as
    // the pegged one.
    blinded.nAsset.vchCommitment = std::vector<unsigned char>(33, 0x0a);
    EXPECT_TRUE(IsPAKValidTxOut(blinded, list, setup.genesis, setup.pegged));

    CMutableTransaction mtx;
    mtx.vout = {proven, CTxOut(CBlindableAsset(setup.pegged), CBlindableValue(1), CScript() << OP_TRUE)};
    EXPECT_TRUE(IsPAKValidTx(CTransaction(mtx), list, setup.genesis, setup.pegged));
    // A single unproven output refuses the transaction, even behind outputs that pass.
    mtx.vout.push_back(unproven);
    EXPECT_FALSE(IsPAKValidTx(CTransaction(mtx), list, setup.genesis, setup.pegged));
}

TEST(PAKProof, RandomScriptsAreAnsweredCleanly)
{
    const PakSetup setup(2);
    const CPAKList list = setup.List();
    const CScript good = setup.Pegout(setup.KeyHashDestination());
    robustness::ExerciseWith(std::vector<unsigned char>(good.begin(), good.end()), [&](const std::vector<unsigned char>& bytes) {
        const CTxOut out(CBlindableAsset(setup.pegged), CBlindableValue(1), CScript(bytes.begin(), bytes.end()));
        (void)IsPAKValidTxOut(out, list, setup.genesis, setup.pegged);
    }, 2000);
    std::vector<unsigned char> space;
    for (const auto& entry : setup.extension) space.insert(space.end(), entry.begin(), entry.end());
    robustness::ExerciseWith(space, [](const std::vector<unsigned char>& bytes) {
        std::vector<std::vector<unsigned char>> entries;
        // Cuts the flat bytes back into entries of 66. The last one takes what remains, so 131
        // bytes give entries of 66 and 65.
        for (size_t i = 0; i < bytes.size(); i += 66) entries.emplace_back(bytes.begin() + long(i), bytes.begin() + long(std::min(bytes.size(), i + 66)));
        (void)PAKListFromExtensionSpace(entries);
    });
}

} // namespace
