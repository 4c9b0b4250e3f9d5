/*
 * Opens a sealed message channel between a taker and the maker of one offer, with a relay's
 * WebSocket in the middle. Opening connects, makes a one-time key pair, sends the lift and waits
 * for the relay to accept it; the shared key is then derived and handed to the session together
 * with the connection. From there a value going out is written as JSON, encrypted and wrapped with
 * the session id, and an incoming frame takes the reverse path. The session owns the connection,
 * and once that is gone, sending and receiving fail.
 */
#include <wallet/rewardconv/courier.h>

#include <crypto/aes.h>
#include <crypto/sha256.h>
#include <key.h>
#include <pubkey.h>
#include <random.h>
#include <secp256k1.h>
#include <support/cleanse.h>
#include <util/strencodings.h>
#include <wallet/rewardconv/relay.h>

#include <chrono>

namespace krvdex {

namespace {

// Counts the frames read while waiting for the acceptance, unparseable ones included. Each read
// gets the full timeout_ms, so 10,000 ms allows up to 80 s for eight replies.
constexpr int MAX_LIFT_REPLIES{8};

// The first spelling wins when both exist. The result refers into object or to the shared
// NullUniValue, so object must outlive it, and callers test only the type of what they get.
const UniValue& Either(const UniValue& object, const char* first, const char* second)
{
    if (!object.isObject()) return NullUniValue;
    if (object.exists(first)) return object[first];
    if (object.exists(second)) return object[second];
    return NullUniValue;
}

std::optional<std::vector<unsigned char>> StrictBase64(const std::string& text)
{
    bool invalid = false;
    const std::string bytes = ParseBase64String(text, &invalid);
    if (invalid) return std::nullopt;
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

} // namespace

std::optional<CourierKey> DeriveCourierSessionKey(const std::vector<unsigned char>& public_key, const std::vector<unsigned char>& secret)
{
    const secp256k1_context* ctx = GetVerifyContext();
    if (!ctx || secret.size() != 32) return std::nullopt;
    secp256k1_pubkey point;
    if (!secp256k1_ec_pubkey_parse(ctx, &point, public_key.data(), public_key.size())) return std::nullopt;
    // Multiplies the point in place and fails for a scalar that is zero or not below the curve
    // order. Both parties reach the same point, since a*(b*G) equals b*(a*G).
    if (!secp256k1_ec_pubkey_tweak_mul(ctx, &point, secret.data())) return std::nullopt;
    unsigned char product[33];
    size_t length = sizeof(product);
    secp256k1_ec_pubkey_serialize(ctx, product, &length, &point, SECP256K1_EC_COMPRESSED);
    std::optional<CourierKey> key;
    if (length == 33) {
        CourierKey hashed;
        // The compressed form is one parity byte followed by 32 bytes of x. Starting at product +
        // 1 hashes x alone, so the peer must match x but not the sign of y.
        CSHA256().Write(product + 1, 32).Finalize(hashed.data());
        key = hashed;
    }
    CleanseMemory(product, sizeof(product));
    return key;
}

std::string SealCourierMessage(const CourierKey& key, const UniValue& value)
{
    const std::string plaintext = value.write();
    std::array<unsigned char, AES_GCM_NONCE_SIZE> nonce;
    // A nonce used twice under one key breaks GCM, so each message draws a new one. It is not
    // secret and goes in front of the ciphertext, where OpenCourierEnvelope expects it.
    GetStrongRandBytes(nonce.data(), int(nonce.size()));
    const std::vector<unsigned char> sealed =
        AesGcmSeal(key, nonce, std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(plaintext.data()), plaintext.size()), {});
    std::vector<unsigned char> bytes(nonce.begin(), nonce.end());
    bytes.insert(bytes.end(), sealed.begin(), sealed.end());
    return EncodeBase64(bytes);
}

std::optional<UniValue> OpenCourierEnvelope(const CourierKey& key, const std::string& frame)
{
    UniValue message;
    if (!message.read(frame) || !message.isObject()) return std::nullopt;
    const UniValue& envelope = Either(message, "swap_msg", "swapMsg");
    if (!envelope.isObject()) return std::nullopt;
    const UniValue& ciphertext = Either(envelope, "ciphertext", "cipherText");
    if (!ciphertext.isStr()) return std::nullopt;
    const std::optional<std::vector<unsigned char>> bytes = StrictBase64(ciphertext.get_str());
    // With a nonce or less there is nothing to open; this also keeps the fixed-size span and the
    // subspan below inside the buffer.
    if (!bytes || bytes->size() <= AES_GCM_NONCE_SIZE) return std::nullopt;
    const std::span<const unsigned char, AES_GCM_NONCE_SIZE> nonce(bytes->data(), AES_GCM_NONCE_SIZE);
    std::vector<unsigned char> plaintext;
    // A frame altered on the way or sealed under another key fails here, so its content never
    // reaches the JSON parser.
    if (!AesGcmOpen(key, nonce, std::span<const unsigned char>(*bytes).subspan(AES_GCM_NONCE_SIZE), {}, plaintext)) return std::nullopt;
    UniValue inner;
    if (!inner.read(std::string_view(reinterpret_cast<const char*>(plaintext.data()), plaintext.size()))) return std::nullopt;
    return inner;
}

std::string RelayErrorText(const UniValue& error) { return error.isStr() ? error.get_str() : error.write(); }

CourierSession::~CourierSession()
{
    Close();
    CleanseMemory(m_key.data(), m_key.size());
}

bool CourierSession::Send(const UniValue& value, std::string& error)
{
    if (!m_connection) {
        error = "the courier session is closed";
        return false;
    }
    UniValue body(UniValue::VOBJ);
    body.pushKV("session_id", m_session_id);
    body.pushKV("ciphertext", SealCourierMessage(m_key, value));
    UniValue envelope(UniValue::VOBJ);
    envelope.pushKV("swap_msg", std::move(body));
    return m_connection->SendText(envelope.write(), error);
}

bool CourierSession::Receive(UniValue& out, uint64_t timeout_ms, std::string& error)
{
    if (!m_connection) {
        error = "the courier session is closed";
        return false;
    }
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole call, so skipped frames do not extend the wait. The cap of
    // 2^40 ms, about 35 years, keeps a huge timeout_ms from overflowing the clock's arithmetic: in
    // nanoseconds it is about 1.1e18, below the signed 64-bit limit of about 9.2e18.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::min<uint64_t>(timeout_ms, uint64_t{1} << 40));
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left < 1) {
            error = "timed out waiting for the maker";
            return false;
        }
        std::string frame;
        if (!m_connection->ReceiveMessage(frame, uint64_t(left), error)) return false;
        UniValue message;
        // Only an error in the outer, unsealed message ends the wait as the relay's. One inside a
        // sealed message reaches the caller as an ordinary value.
        if (message.read(frame) && message.isObject() && message.exists("error")) {
            error = "relay: " + RelayErrorText(message["error"]);
            return false;
        }
        if (std::optional<UniValue> inner = OpenCourierEnvelope(m_key, frame)) {
            out = std::move(*inner);
            return true;
        }
    }
}

void CourierSession::SendFail(const std::string& code, const std::string& message)
{
    UniValue fail(UniValue::VOBJ);
    fail.pushKV("type", "fail");
    fail.pushKV("code", code);
    fail.pushKV("message", message);
    std::string ignored;
    Send(fail, ignored);
}

// Resetting the pointer is what marks the session closed for Send and Receive, and it makes a
// second call, such as the destructor's, do nothing.
void CourierSession::Close()
{
    if (!m_connection) return;
    m_connection->Close();
    m_connection.reset();
}

std::unique_ptr<CourierSession> OpenCourierSession(const DexOffer& offer, CAmount take_amount, const std::string& taker_fee_asset,
                                                   uint64_t timeout_ms, std::string& error)
{
    if (offer.maker_pubkey.empty() || offer.maker_pubkey.size() % 2 != 0 || !IsHex(offer.maker_pubkey)) {
        error = "the offer carries no usable maker key";
        return nullptr;
    }
    const std::vector<unsigned char> maker_key = ParseHexBytes(offer.maker_pubkey);
    // Two hex digits make a byte, so a usable key has 66 digits. Whether the bytes are a point on
    // the curve shows only when the session key is derived, after the lift.
    if (maker_key.size() != 33) {
        error = "the offer's maker key is not a compressed point";
        return nullptr;
    }
    std::string host, base_path;
    uint16_t port = 0;
    if (!GetRelayEndpoint(host, port, base_path)) {
        error = "no KrvDEX relay configured: set -krvoburl=http://host:port";
        return nullptr;
    }
    std::unique_ptr<WebSocketConnection> connection = ConnectWebSocket(host, port, base_path + "/v1/ws", timeout_ms, error);
    if (!connection) return nullptr;

    CKey session_key;
    do {
        session_key.MakeNewKey(true);
    } while (!session_key.IsValid());
    // The secret lives in the key's locked memory and this copy, which is
    // wiped on every way out.
    std::vector<unsigned char> secret(session_key.begin(), session_key.end());
    // Declared after secret, so it is destroyed first and wipes bytes that still exist.
    struct Wipe {
        std::vector<unsigned char>& bytes;
        ~Wipe() { CleanseMemory(bytes.data(), bytes.size()); }
    } wipe{secret};
    const CPubKey session_pub = session_key.GetPubKey();

    UniValue lift(UniValue::VOBJ);
    lift.pushKV("offer_id", offer.offer_id);
    lift.pushKV("maker_pubkey", offer.maker_pubkey);
    lift.pushKV("take_amount", std::to_string(take_amount));
    lift.pushKV("taker_fee_asset", taker_fee_asset);
    lift.pushKV("taker_session_pub", EncodeBase64(std::span<const unsigned char>(session_pub.begin(), session_pub.end())));
    UniValue start(UniValue::VOBJ);
    start.pushKV("start_lift", std::move(lift));
    if (!connection->SendText(start.write(), error)) return nullptr;

    UniValue accepted;
    for (int i = 0; i < MAX_LIFT_REPLIES && !accepted.isObject(); ++i) {
        std::string frame;
        if (!connection->ReceiveMessage(frame, timeout_ms, error)) return nullptr;
        UniValue message;
        if (!message.read(frame) || !message.isObject()) continue;
        if (message.exists("error")) {
            error = "relay: " + RelayErrorText(message["error"]);
            return nullptr;
        }
        const UniValue& lift_accepted = Either(message, "lift_accepted", "liftAccepted");
        if (lift_accepted.isObject()) accepted = lift_accepted;
    }
    if (!accepted.isObject()) {
        error = "the relay did not accept the lift";
        return nullptr;
    }
    const UniValue& id = Either(accepted, "session_id", "sessionId");
    const std::string session_id = id.isStr() ? id.get_str() : "";
    if (session_id.empty()) {
        error = "the relay accepted the lift without a session";
        return nullptr;
    }
    // The relay may leave this field out. A key it does name must equal the offer's byte for byte;
    // the session key is derived from the offer's key in either case.
    const UniValue& maker_session = Either(accepted, "maker_session_pubkey", "makerSessionPubkey");
    if (maker_session.isStr() && !maker_session.get_str().empty()) {
        const std::optional<std::vector<unsigned char>> named = StrictBase64(maker_session.get_str());
        if (!named || *named != maker_key) {
            error = "the relay returned a maker key the offer was not signed with; aborting";
            return nullptr;
        }
    }
    const std::optional<CourierKey> key = DeriveCourierSessionKey(maker_key, secret);
    if (!key) {
        error = "could not derive the session key";
        return nullptr;
    }
    return std::make_unique<CourierSession>(std::move(connection), session_id, *key);
}

} // namespace krvdex
