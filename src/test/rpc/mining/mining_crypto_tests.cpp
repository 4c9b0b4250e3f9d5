// The committee cryptography commands on a chain without proof of stake
// (they work on every chain): VRF proofs and their checks, the BLS
// registration of a staking key, and the MuSig2 commands with the pending-
// session store's limits, expiry and single use. No key or secret reaches
// the log with the rpc and http categories on, over the real HTTP server.
#include <test/rpc/mining/mining_fixture.h>

#include <base58.h>
#include <logging.h>
#include <musig.h>
#include <util/strencodings.h>

#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The length shows the key form: 33 bytes give 66 hex digits, 65 bytes give 130.
std::string KeyHex(const CPubKey& key) { return ToHexString(std::span<const unsigned char>(key.begin(), key.size())); }

/** The same secret with the compressed flag off. */
CKey Uncompressed(const CKey& key)
{
    CKey copy;
    // The secret bytes stay the same, but a public key derived from the copy serializes to 65
    // bytes instead of 33.
    copy.Set(key.begin(), key.end(), false);
    return copy;
}
std::string UncompressedWif(const CKey& key) { return EncodeSecret(Uncompressed(key)); }

// Calls made in one test share the process-wide session store, so the fixture empties it on both
// sides of each test. Members are named by small indices that stand for fixed keys.
class CryptoTest : public RegtestMiningTest
{
protected:
    void SetUp() override
    {
        RegtestMiningTest::SetUp();
        // The store is global and outlives a test. A session left behind would make musignonce
        // refuse its id and would upset the size checks below.
        ClearMusigSessions();
    }
    void TearDown() override
    {
        ClearMusigSessions();
        RegtestMiningTest::TearDown();
    }

    // The key depends on the index alone, so Wif(1), Pub(1) and Key(1) agree however often they
    // are called.
    static CKey Key(uint32_t i) { return p2wpkh_spends::KeyOf(0x900 + i); }
    static std::string Wif(uint32_t i) { return EncodeSecret(Key(i)); }
    static std::string Pub(uint32_t i) { return KeyHex(Key(i).GetPubKey()); }
    // Order and repeats are kept as given: {1, 2, 3, 3} gives an array of four keys. The ordering
    // and repeat tests rely on that.
    static UniValue Members(const std::vector<uint32_t>& indices)
    {
        UniValue out(UniValue::VARR);
        for (uint32_t i : indices) out.push_back(Pub(i));
        return out;
    }
    // 64 hex digits make a 32-byte message, the length musignonce demands. Dropping two digits
    // with substr(2) leaves 31 bytes for the failure cases.
    const std::string kMsg = std::string(64, '7');

    /** Both rounds for members, returning the aggregate signature. */
    std::string SignAll(const std::vector<uint32_t>& members, const std::string& msg, const std::string& session)
    {
        // All nonces must be collected before the first partial signature, because each signer
        // passes the full list in round two. The signers share one store, so the index is added to
        // the session name: "round" with members 1, 2, 3 uses round1, round2 and round3. A
        // repeated member would ask for the same id twice and be refused.
        UniValue nonces(UniValue::VARR);
        for (uint32_t i : members) nonces.push_back(CallOk("musignonce", Params(session + std::to_string(i), Wif(i), Members(members), msg))["pubnonce"]);
        UniValue partials(UniValue::VARR);
        for (uint32_t i : members) {
            partials.push_back(CallOk("musigpartialsign", Params(session + std::to_string(i), Wif(i), Members(members), nonces, msg))["partialsig"]);
        }
        // This step takes neither a private key nor a session id; the public nonces, the partial
        // signatures and the message are enough.
        return CallOk("musigaggregate", Params(Members(members), nonces, partials, msg))["signature"].get_str();
    }
};

TEST_F(CryptoTest, VrfProofsAreDeterministicAndVerify)
{
    const UniValue first = CallOk("vrfprove", Params(Wif(1), "deadbeef"));
    const UniValue again = CallOk("vrfprove", Params(Wif(1), "deadbeef"));
    // Comparing the serialized objects covers the key, the proof and the output in one check.
    EXPECT_EQ(first.write(), again.write());
    EXPECT_EQ(first.getKeys(), (std::vector<std::string>{"pubkey", "proof", "output"}));
    EXPECT_EQ(first["pubkey"].get_str(), Pub(1));
    // 162 hex digits are an 81-byte proof, and the 64 below are a 32-byte output.
    EXPECT_EQ(first["proof"].get_str().size(), 162u);
    EXPECT_EQ(first["output"].get_str().size(), 64u);

    const UniValue check = CallOk("vrfverify", Params(Pub(1), "deadbeef", first["proof"]));
    EXPECT_TRUE(check["valid"].get_bool());
    // The verifier gets the output from public data alone, and it must equal what the prover
    // reported.
    EXPECT_EQ(check["output"].get_str(), first["output"].get_str());
    // The input of one byte is accepted.
    EXPECT_TRUE(CallOk("vrfverify", Params(Pub(1), "00", CallOk("vrfprove", Params(Wif(1), "00"))["proof"]))["valid"].get_bool());

    const std::string proof = first["proof"].get_str();
    const std::string uncompressed = KeyHex(Uncompressed(Key(1)).GetPubKey());
    // A compressed key starts with 02 or 03. With 05 the string is still 33 bytes of proper hex,
    // so only the header byte is wrong.
    std::string header05 = Pub(1);
    header05[0] = '0';
    header05[1] = '5';
    struct Case {
        std::string pubkey, alpha, proof;
    };
    // Every field here is valid hex, so a bad value gives valid=false and not an RPC error. In
    // order: the right key in uncompressed form, an 80-byte proof, an 82-byte proof, a bad key
    // header, another member's key, and an alpha whose last byte is ee instead of ef.
    for (const Case& c : std::vector<Case>{{uncompressed, "deadbeef", proof},
                                           {Pub(1), "deadbeef", proof.substr(0, 160)},
                                           {Pub(1), "deadbeef", proof + "00"},
                                           {header05, "deadbeef", proof},
                                           {Pub(2), "deadbeef", proof},
                                           {Pub(1), "deadbeee", proof}}) {
        const UniValue out = CallOk("vrfverify", Params(c.pubkey, c.alpha, c.proof));
        EXPECT_FALSE(out["valid"].get_bool()) << c.pubkey << " " << c.proof.size();
        EXPECT_FALSE(out.exists("output"));
    }

    // This key decodes, and the failure comes later in the proving step, hence code -1. A string
    // that does not decode as a key gives -5, as the last case shows.
    RpcOutcome out = Call("vrfprove", Params(UncompressedWif(Key(1)), "deadbeef"));
    EXPECT_EQ(out.code(), -1);
    EXPECT_EQ(out.message(), "VRF proof generation failed");
    // Empty text does not count as hex here, which makes one byte the shortest usable alpha.
    out = Call("vrfprove", Params(Wif(1), ""));
    EXPECT_EQ(out.code(), -8);
    EXPECT_EQ(out.message(), "alpha must be hexadecimal string (not '')");
    out = Call("vrfverify", Params("zz", "", ""));
    EXPECT_EQ(out.message(), "pubkey must be hexadecimal string (not 'zz')");
    // All three characters are hex digits, but an odd number of them cannot form whole bytes.
    out = Call("vrfverify", Params(Pub(1), "00", "abc"));
    EXPECT_EQ(out.message(), "proof must be hexadecimal string (not 'abc')");
    out = Call("vrfprove", Params("cNotAKey", "00"));
    EXPECT_EQ(out.code(), -5);
    EXPECT_EQ(out.message(), "Invalid private key");
}

TEST_F(CryptoTest, KeysOfAnotherChainAreRefused)
{
    std::vector<unsigned char> payload;
    ASSERT_TRUE(DecodeBase58Check(Wif(1), payload, 64));
    // Only the leading version byte changes. EncodeBase58Check then computes a fresh checksum, so
    // the refusal comes from the chain prefix and not from a damaged string.
    payload[0] ^= 0x01;
    const std::string foreign = EncodeBase58Check(payload);
    for (const char* method : {"vrfprove", "getblsregistration"}) {
        // The std::string makes this a comparison of text; two const char pointers would be
        // compared by address. The branch is needed because vrfprove takes an alpha as well.
        const RpcOutcome out = method == std::string("vrfprove") ? Call(method, Params(foreign, "00")) : Call(method, Params(foreign));
        EXPECT_EQ(out.code(), -5) << method;
        EXPECT_EQ(out.message(), "Invalid private key");
        EXPECT_EQ(out.message().find(foreign), std::string::npos);
    }
}

TEST_F(CryptoTest, BlsRegistrationIgnoresTheCompressedFlag)
{
    const UniValue compressed = CallOk("getblsregistration", Params(Wif(3)));
    // Both strings carry the same secret. The flag shows only in the echoed pubkey, 33 against 65
    // bytes, while the BLS key, pop and spec must be identical.
    const UniValue uncompressed = CallOk("getblsregistration", Params(UncompressedWif(Key(3))));
    EXPECT_EQ(compressed.getKeys(), (std::vector<std::string>{"pubkey", "blspubkey", "pop", "spec"}));
    EXPECT_EQ(compressed["pubkey"].get_str().size(), 66u);
    EXPECT_EQ(uncompressed["pubkey"].get_str().size(), 130u);
    EXPECT_EQ(compressed["blspubkey"].get_str(), uncompressed["blspubkey"].get_str());
    EXPECT_EQ(compressed["pop"].get_str(), uncompressed["pop"].get_str());
    EXPECT_EQ(compressed["spec"].get_str(), uncompressed["spec"].get_str());
    const std::string& spec = compressed["spec"].get_str();
    // 290 is 1 + 96 + 1 + 192: a colon, the BLS key, a colon and the pop. The leading colon leaves
    // the part before it empty.
    EXPECT_EQ(spec.size(), 290u);
    EXPECT_EQ(spec, ":" + compressed["blspubkey"].get_str() + ":" + compressed["pop"].get_str());
    EXPECT_EQ(compressed["blspubkey"].get_str().size(), 96u);
    EXPECT_EQ(compressed["pop"].get_str().size(), 192u);
}

TEST_F(CryptoTest, AggregateKeysIgnoreOrderButCountRepeats)
{
    const std::string a = CallOk("musigaggregatepubkey", Params(Members({1, 2, 3})))["aggregate_pubkey"].get_str();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(CallOk("musigaggregatepubkey", Params(Members({3, 1, 2})))["aggregate_pubkey"].get_str(), a);
    // Key 3 listed twice yields another aggregate, so members must not be deduplicated before the
    // set is passed on.
    EXPECT_NE(CallOk("musigaggregatepubkey", Params(Members({1, 2, 3, 3})))["aggregate_pubkey"].get_str(), a);
    // An uncompressed member key is accepted.
    UniValue mixed = Members({2});
    mixed.push_back(KeyHex(Uncompressed(Key(1)).GetPubKey()));
    EXPECT_TRUE(Call("musigaggregatepubkey", Params(mixed)).ok());

    RpcOutcome out = Call("musigaggregatepubkey", Params(UniValue(UniValue::VARR)));
    EXPECT_EQ(out.code(), -5);
    EXPECT_EQ(out.message(), "Could not aggregate the public keys");
    // The first digit is already 0, so the key now begins with 04. That header announces 65 bytes
    // while only 33 follow, and the key cannot be parsed.
    std::string header04 = Pub(1);
    header04[1] = '4';
    // The inner Params builds the one-element key array and the outer one the argument list. The
    // same trick passes nonce lists in the tests below.
    out = Call("musigaggregatepubkey", Params(Params(header04)));
    EXPECT_EQ(out.code(), -5);
    EXPECT_EQ(out.message(), "Invalid pubkeys public key");
    out = Call("musignonce", Params("s", Wif(1), Params(header04), kMsg));
    EXPECT_EQ(out.message(), "Invalid member public key");
    out = Call("musigaggregatepubkey", Params("notanarray"));
    EXPECT_EQ(out.code(), -1);
    EXPECT_EQ(out.message(), "JSON value is not an array as expected");
}

TEST_F(CryptoTest, ThreeSignersInTwoRoundsAndAnyoneVerifies)
{
    const std::string sig = SignAll({1, 2, 3}, kMsg, "round");
    EXPECT_EQ(sig.size(), 128u);
    EXPECT_TRUE(CallOk("musigverify", Params(Members({1, 2, 3}), kMsg, sig))["valid"].get_bool());
    EXPECT_TRUE(CallOk("musigverify", Params(Members({2, 3, 1}), kMsg, sig))["valid"].get_bool());
    // Dropping a member changes the aggregate key, so a signature by three does not verify for two
    // of them. The cases after it, a 31-byte message, a 63-byte signature and an empty member set,
    // also answer valid=false instead of raising an error.
    EXPECT_FALSE(CallOk("musigverify", Params(Members({1, 2}), kMsg, sig))["valid"].get_bool());
    EXPECT_FALSE(CallOk("musigverify", Params(Members({1, 2, 3}), kMsg.substr(2), sig))["valid"].get_bool());
    EXPECT_FALSE(CallOk("musigverify", Params(Members({1, 2, 3}), kMsg, sig.substr(2)))["valid"].get_bool());
    EXPECT_FALSE(CallOk("musigverify", Params(UniValue(UniValue::VARR), kMsg, sig))["valid"].get_bool());
    // SignAll opened three sessions, and each was removed when its partial signature was made.
    EXPECT_TRUE(g_musig_sessions.empty()) << "every session signs once";

    RpcOutcome out = Call("musigaggregate", Params(UniValue(UniValue::VARR), UniValue(UniValue::VARR), UniValue(UniValue::VARR), kMsg));
    EXPECT_EQ(out.code(), -1);
    EXPECT_EQ(out.message(), "Could not aggregate the partial signatures (wrong set, nonces, or partials)");
}

TEST_F(CryptoTest, SessionsSignOnceAndSurviveMismatches)
{
    const UniValue members = Members({1, 2});
    const UniValue n1 = CallOk("musignonce", Params("s1", Wif(1), members, kMsg))["pubnonce"];
    // 132 hex digits are 66 bytes, the size of two compressed curve points.
    EXPECT_EQ(n1.get_str().size(), 132u);
    const UniValue n2 = CallOk("musignonce", Params("s2", Wif(2), members, kMsg))["pubnonce"];
    // Even identical arguments are refused while the id is pending. Signing two different messages
    // with one secret nonce would let the private key be computed from the signatures.
    RpcOutcome out = Call("musignonce", Params("s1", Wif(1), members, kMsg));
    EXPECT_EQ(out.code(), -1);
    EXPECT_EQ(out.message(), "a signing session with this id already exists (refusing to reuse a secret nonce)");

    const std::string other_msg(64, '8');
    // These three mismatches are found before the session is used up. They have to run ahead of
    // the successful call, which ends session s1.
    out = Call("musigpartialsign", Params("s1", Wif(1), members, Params(n1, n2), other_msg));
    EXPECT_EQ(out.message(), "member set or message does not match this session's round 1");
    // Key 2 is a member of the set, but s1 was started with key 1, so membership alone is not
    // enough.
    out = Call("musigpartialsign", Params("s1", Wif(2), members, Params(n1, n2), kMsg));
    EXPECT_EQ(out.message(), "signing key does not match the key that started this session");
    out = Call("musigpartialsign", Params("s1", Wif(1), members, Params(n1), kMsg));
    EXPECT_EQ(out.message(), "need exactly one round-1 pubnonce per member");
    // The session is still there and signs.
    EXPECT_TRUE(Call("musigpartialsign", Params("s1", Wif(1), members, Params(n1, n2), kMsg)).ok());
    out = Call("musigpartialsign", Params("s1", Wif(1), members, Params(n1, n2), kMsg));
    EXPECT_EQ(out.message(), "no round-1 session with this id (call the nonce step first; each session signs once)");
    // The id is free again.
    EXPECT_TRUE(Call("musignonce", Params("s1", Wif(1), members, kMsg)).ok());

    // A 65-byte nonce consumes the session.
    const std::string short_nonce = n2.get_str().substr(2);
    // Two nonces for two members pass the count check, and the call fails only when the nonces are
    // combined. By then the session is gone, so the retry with good nonces finds nothing.
    out = Call("musigpartialsign", Params("s2", Wif(2), members, Params(n1, short_nonce), kMsg));
    EXPECT_EQ(out.message(), "could not aggregate the public nonces");
    out = Call("musigpartialsign", Params("s2", Wif(2), members, Params(n1, n2), kMsg));
    EXPECT_EQ(out.message(), "no round-1 session with this id (call the nonce step first; each session signs once)");

    out = Call("musignonce", Params("s3", Wif(1), members, kMsg.substr(2)));
    EXPECT_EQ(out.code(), -8);
    EXPECT_EQ(out.message(), "msg must be 32 bytes");
    out = Call("musignonce", Params("s3", Wif(1), members, ""));
    EXPECT_EQ(out.message(), "msg must be hexadecimal string (not '')");
    out = Call("musignonce", Params("s3", Wif(1), UniValue(UniValue::VARR), kMsg));
    EXPECT_EQ(out.message(), "could not aggregate the member set");
    out = Call("musignonce", Params("s3", Wif(3), members, kMsg));
    EXPECT_EQ(out.message(), "the signing key is not in the member set");
    // The limit is 256 characters: 257 are refused here and exactly 256 are accepted below.
    out = Call("musignonce", Params(std::string(257, 'x'), Wif(1), members, kMsg));
    EXPECT_EQ(out.code(), -8);
    EXPECT_EQ(out.message(), "sessionid too long");
    EXPECT_TRUE(Call("musignonce", Params(std::string(256, 'x'), Wif(1), members, kMsg)).ok());
    EXPECT_TRUE(Call("musignonce", Params("", Wif(1), members, kMsg)).ok()) << "the empty id is an id";
}

TEST_F(CryptoTest, TheStoreHoldsTenThousandSessionsAndForgetsOldOnes)
{
    SetMockTime(1'700'000'000);
    // Read after the mock time is set, so that the fillers' age is measured on the same clock the
    // later time jump moves.
    const int64_t now = MusigClockSeconds();
    {
        // The inner scope releases the lock before the next Call. std::mutex is not recursive, so
        // a command locking it on this thread while it is held here would hang.
        std::lock_guard<std::mutex> lock(g_musig_sessions_mutex);
        for (size_t i = 0; i < MUSIG_MAX_SESSIONS; ++i) {
            // Apart from its creation time the session stays zeroed. It could not sign, but it
            // takes up a place in the store.
            MusigSession session{};
            session.created = now;
            const std::string id = "filler" + std::to_string(i);
            // The counter makes each id distinct (filler0, filler1 and so on), which is what
            // brings the store to exactly MUSIG_MAX_SESSIONS entries.
            g_musig_sessions.emplace(std::vector<unsigned char>(id.begin(), id.end()), session);
        }
    }
    const UniValue members = Members({1, 2});
    RpcOutcome out = Call("musignonce", Params("new", Wif(1), members, kMsg));
    EXPECT_EQ(out.code(), -1);
    EXPECT_EQ(out.message(), "too many pending signing sessions; retry later");
    // A call that fails its own checks first removes nothing.
    SetMockTime(1'700'000'000 + MUSIG_SESSION_LIFETIME + 1);
    (void)Call("musignonce", Params("new", Wif(1), members, "00"));
    {
        std::lock_guard<std::mutex> lock(g_musig_sessions_mutex);
        // Every filler is one second past its lifetime, yet all are still there: expiry alone
        // deletes nothing, and the one-byte message was rejected before the sweep.
        EXPECT_EQ(g_musig_sessions.size(), MUSIG_MAX_SESSIONS);
    }
    // Past 600 s the next nonce step sweeps them away.
    EXPECT_TRUE(Call("musignonce", Params("new", Wif(1), members, kMsg)).ok());
    std::lock_guard<std::mutex> lock(g_musig_sessions_mutex);
    // The one entry left is the session "new" that the last call created.
    EXPECT_EQ(g_musig_sessions.size(), 1u);
}

TEST_F(CryptoTest, NoSecretReachesTheLogOverHttp)
{
    GetLogger().EnableCategory(BCLog::RPC);
    GetLogger().EnableCategory(BCLog::HTTP);
    // Declared outside the server's scope, so the capture is still running while the server shuts
    // down.
    LogCapture log;
    {
        RpcHttpTestServer server(*m_rpc);
        ASSERT_TRUE(server.Started());
        EXPECT_TRUE(server.Call("vrfprove", Params(Wif(1), "deadbeef")).ok());
        EXPECT_TRUE(server.Call("getblsregistration", Params(Wif(1))).ok());
        const UniValue members = Members({1, 2});
        const RpcOutcome n1 = server.Call("musignonce", Params("log1", Wif(1), members, kMsg));
        const RpcOutcome n2 = server.Call("musignonce", Params("log2", Wif(2), members, kMsg));
        // The next calls read both pubnonce results, so the test stops here if either is not
        // there.
        ASSERT_TRUE(n1.ok() && n2.ok());
        EXPECT_TRUE(server.Call("musigpartialsign", Params("log1", Wif(1), members, Params(n1.result["pubnonce"], n2.result["pubnonce"]), kMsg)).ok());
        // The session was spent by the line before. Repeating the call sends a private key down
        // the error path too.
        EXPECT_FALSE(server.Call("musigpartialsign", Params("log1", Wif(1), members, Params(n1.result["pubnonce"], n2.result["pubnonce"]), kMsg)).ok());
        // The malformed argument still contains the whole key as a prefix, so the search below
        // would find it if the bad value were logged.
        EXPECT_FALSE(server.Call("vrfprove", Params(Wif(1) + "x", "00")).ok());
    }
    GetLogger().DisableCategory(BCLog::RPC);
    GetLogger().DisableCategory(BCLog::HTTP);
    const std::vector<std::string> lines = log.Lines();
    // Without this check an empty capture would pass the searches below without proving anything.
    EXPECT_FALSE(lines.empty()) << "the categories log the calls";
    for (uint32_t i : {1u, 2u}) {
        const CKey key = Key(i);
        // Each key is searched for in two forms, the encoded string sent by the calls and the raw
        // secret as hex, which could appear if a decoded key were logged.
        const std::string secret_hex = ToHexString(std::span<const unsigned char>(key.begin(), key.size()));
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find(Wif(i)), std::string::npos) << line;
            EXPECT_EQ(line.find(secret_hex), std::string::npos) << line;
        }
    }
}

} // namespace
