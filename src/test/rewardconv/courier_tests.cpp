// The courier session: the ECDH session key both sides compute, sealed
// envelopes that open under the session key only (bad Base64, short, bad
// tags, other keys, random frames dropped), a session over a socket pair
// skipping what is not for it, and the open's refusals before any network.
#include <common/args.h>
#include <key.h>
#include <random.h>
#include <util/strencodings.h>
#include <wallet/rewardconv/courier.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using krvdex::CourierKey;

std::vector<unsigned char> Bytes(const CKey& key) { return std::vector<unsigned char>(key.begin(), key.end()); }
std::vector<unsigned char> Bytes(const CPubKey& key) { return std::vector<unsigned char>(key.begin(), key.end()); }

// A compressed key, so its public half is the 33-byte form that the session key derivation takes
// in these tests.
CKey NewKey()
{
    CKey key;
    key.MakeNewKey(true);
    return key;
}

// The ciphertext is pasted in unescaped. That suits Base64 and plain text, but a quote or
// backslash in it would break the JSON around it.
std::string Envelope(const std::string& ciphertext)
{
    return "{\"swap_msg\":{\"session_id\":\"s\",\"ciphertext\":\"" + ciphertext + "\"}}";
}

TEST(CourierTest, BothSidesDeriveOneKey)
{
    const CKey taker = NewKey(), maker = NewKey();
    // Each side combines the other's public key with its own secret; swapping the roles must give
    // the same bytes, or neither could read the other.
    const auto a = krvdex::DeriveCourierSessionKey(Bytes(maker.GetPubKey()), Bytes(taker));
    const auto b = krvdex::DeriveCourierSessionKey(Bytes(taker.GetPubKey()), Bytes(maker));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    // Bad input gives an empty result: 33 bytes whose prefix 5 is no compressed point, a secret of
    // zero, which is outside the valid range, and a secret one byte short.
    EXPECT_FALSE(krvdex::DeriveCourierSessionKey(std::vector<unsigned char>(33, 5), Bytes(taker)));
    EXPECT_FALSE(krvdex::DeriveCourierSessionKey(Bytes(maker.GetPubKey()), std::vector<unsigned char>(32, 0)));
    EXPECT_FALSE(krvdex::DeriveCourierSessionKey(Bytes(maker.GetPubKey()), std::vector<unsigned char>(31, 1)));
}

TEST(CourierTest, EnvelopesOpenUnderTheirKeyOnly)
{
    CourierKey key{}, other{};
    key[0] = 1;
    other[0] = 2;
    UniValue inner(UniValue::VOBJ);
    inner.pushKV("type", "terms");
    const std::string sealed = krvdex::SealCourierMessage(key, inner);
    const auto opened = krvdex::OpenCourierEnvelope(key, Envelope(sealed));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->write(), inner.write());
    // The camel-case spelling of both members is accepted too, and no session_id is needed to open
    // an envelope.
    EXPECT_TRUE(krvdex::OpenCourierEnvelope(key, "{\"swapMsg\":{\"cipherText\":\"" + sealed + "\"}}"));

    // The change is made to the decoded bytes and encoded again, so the Base64 stays valid and the
    // refusal comes from the authentication, not from the decoding.
    const std::vector<unsigned char> raw = ParseBase64Bytes(sealed.c_str());
    std::vector<unsigned char> flipped = raw;
    flipped.back() ^= 1;
    // After the 12-byte nonce, 12 bytes leave nothing and 20 leave 8, too few for a tag. The plain
    // strings are frames of the wrong shape, which must be refused without throwing.
    const std::string cases[] = {
        Envelope("!!!"),                                                    // not Base64
        Envelope(EncodeBase64(std::vector<unsigned char>(12, 7))),          // nonce only
        Envelope(EncodeBase64(std::vector<unsigned char>(20, 7))),          // shorter than a tag
        Envelope(EncodeBase64(flipped)),                                    // bad tag
        "{\"swap_msg\":5}", "[1]", "not json", "{\"swap_msg\":{\"ciphertext\":5}}",
    };
    for (const std::string& frame : cases) EXPECT_FALSE(krvdex::OpenCourierEnvelope(key, frame)) << frame;
    EXPECT_FALSE(krvdex::OpenCourierEnvelope(other, Envelope(sealed)));
    // Sealed bytes that are not JSON inside.
    UniValue text("plain");
    // A sealed value need not be an object, so a successful open does not promise the caller one.
    std::string not_json = krvdex::SealCourierMessage(key, text);
    EXPECT_TRUE(krvdex::OpenCourierEnvelope(key, Envelope(not_json))) << "a JSON string is a JSON value";

    // The fixed seed gives the same 3000 frames in each run, so a failure can be repeated. No
    // result is checked: the loop asks just that damaged frames neither crash nor throw.
    FastRandomContext rng(uint256::ONE);
    const std::string sample = Envelope(sealed);
    for (int i = 0; i < 3000; ++i) {
        std::string frame = sample;
        // The bound is drawn anew on each turn, which gives one to three overwritten bytes: the
        // first turn is certain, a fourth impossible.
        for (int e = 0; e < 1 + int(rng.randrange(3)); ++e) frame[rng.randrange(frame.size())] = char(rng.randbits(8));
        // Every fourth frame is also cut to a random shorter length, which may be 0.
        if (i % 4 == 0) frame.resize(rng.randrange(frame.size()));
        (void)krvdex::OpenCourierEnvelope(key, frame);
    }
}

TEST(CourierTest, SessionSkipsWhatIsNotForIt)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    CourierKey key{};
    key[5] = 9;
    // The Sock takes over fds[0]. The test keeps fds[1] as the relay's end and closes it itself.
    auto connection = std::make_unique<krvdex::WebSocketConnection>(std::make_unique<Sock>(fds[0]));
    krvdex::CourierSession session(std::move(connection), "s1", key);
    // Builds an unmasked WebSocket text frame, as a server sends it: 0x81 is a final text frame,
    // and 126 announces a two-byte length, high byte first. A payload may thus have at most 65535
    // bytes.
    const auto frame = [](const std::string& payload) {
        std::string f(1, char(0x81));
        f += char(126);
        f += char(payload.size() >> 8);
        f += char(payload.size() & 0xff);
        return f + payload;
    };
    CourierKey other{};
    UniValue inner(UniValue::VOBJ);
    inner.pushKV("type", "lock");
    // The order matters: a notice, an envelope under another key and a frame that is not JSON come
    // before the one for this session, so the first Receive must pass over three frames. The
    // relay's error is left for the second.
    const std::string stream = frame("{\"notice\":1}") + frame(Envelope(krvdex::SealCourierMessage(other, inner))) + frame("garbage") +
                               frame(Envelope(krvdex::SealCourierMessage(key, inner))) + frame("{\"error\":{\"code\":3}}");
    // Everything is written before the first Receive and fits the socket's buffer, so no second
    // thread is needed.
    ASSERT_EQ(::write(fds[1], stream.data(), stream.size()), ssize_t(stream.size()));
    UniValue out;
    std::string error;
    ASSERT_TRUE(session.Receive(out, 5000, error)) << error;
    EXPECT_EQ(out.write(), inner.write());
    // An error frame ends the wait at once and is handed on behind the prefix relay:, unlike the
    // frames skipped before.
    EXPECT_FALSE(session.Receive(out, 5000, error));
    EXPECT_EQ(error, "relay: {\"code\":3}");
    session.Close();
    EXPECT_FALSE(session.Send(inner, error));
    EXPECT_EQ(error, "the courier session is closed");
    EXPECT_FALSE(session.Receive(out, 10, error));
    EXPECT_EQ(error, "the courier session is closed");
    ::close(fds[1]);
}

TEST(CourierTest, OpenRefusesBeforeTheNetwork)
{
    krvdex::DexOffer offer;
    offer.offer_id = "o";
    std::string error;
    struct Case {
        std::string maker;
        std::string error;
    };
    // Leaves no relay configured, so the case with a well-formed key ends at that check instead of
    // trying to connect.
    g_args.ForceSetArg("-krvoburl", "");
    // The cases get one check further each time: nothing, a non-hex digit and an odd number of
    // digits; then 64 hex digits, which are 32 bytes and one short of a compressed point; then 66
    // digits, or 33 bytes, which pass on to the relay setting.
    const Case cases[] = {
        {"", "the offer carries no usable maker key"},
        {"0g", "the offer carries no usable maker key"},
        {"abc", "the offer carries no usable maker key"},
        {"02" + std::string(62, 'a'), "the offer's maker key is not a compressed point"},
        {"02" + std::string(64, 'a'), "no KrvDEX relay configured: set -krvoburl=http://host:port"},
    };
    for (const Case& c : cases) {
        offer.maker_pubkey = c.maker;
        EXPECT_FALSE(krvdex::OpenCourierSession(offer, 5, "", 1000, error)) << c.maker;
        EXPECT_EQ(error, c.error) << c.maker;
    }
}

} // namespace
