/*
 * Plays an order-book relay and its single maker on a loopback socket, so that a client can be
 * driven through good answers and scripted faults. Serve reads one request head per connection and
 * routes it by path: a book request gets one HTTP reply, while a WebSocket upgrade enters a frame
 * loop. In that loop a start_lift message has to come first, because it sets up the session key
 * under which later swap messages are opened and answers sealed. A test scripts the behaviour
 * through the setters and reads back what was recorded; that state is shared with the handlers
 * under m_mutex. The keys and the preimage are set in the constructor, stay unchanged and are read
 * without the lock.
 */
#include <test/util/http/fake_relay.h>

#include <crypto/aes.h>
#include <crypto/sha1.h>
#include <crypto/sha256.h>
#include <pubkey.h>
#include <random.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <script/sighash.h>
#include <streams.h>
#include <secp256k1.h>
#include <util/strencodings.h>

#include <array>
#include <chrono>
#include <optional>
#include <thread>

#include <poll.h>
#include <sys/socket.h>

namespace testrelay {

namespace {

using testnet::ReadExact;
using testnet::WriteAll;

constexpr size_t MAX_REQUEST_HEAD{65536};
// 1048576 bytes. ReadClientFrame compares the announced length with this before it reads the
// payload, so a huge announced length ends the connection at once.
constexpr size_t MAX_CLIENT_FRAME{1 << 20};
using SessionKey = std::array<unsigned char, 32>;

std::string Hex(const CPubKey& key) { return ToHexString(std::span<const unsigned char>(key.begin(), key.end())); }
std::string Hex(const CKey& key) { return ToHexString(std::span<const unsigned char>(key.begin(), key.end())); }

CKey NewKey()
{
    CKey key;
    // True asks for a compressed key, so the public keys serialize to 33 bytes, both in the
    // scripts and in the hex handed to the harness.
    key.MakeNewKey(true);
    return key;
}

/** The request head up to its blank line; none past the cap or on close. */
std::optional<std::string> ReadHead(int fd)
{
    std::string head;
    char c;
    while (head.size() < MAX_REQUEST_HEAD) {
        // One byte at a time, so that nothing after the blank line is taken from the socket. After
        // an upgrade those bytes are the client's first WebSocket frames, which ReadClientFrame
        // has to find there.
        const ssize_t r = ::recv(fd, &c, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r != 1) return std::nullopt;
        head.push_back(c);
        // The size test comes first because head.size() - 4 is unsigned and would wrap on a
        // shorter head.
        if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) return head;
    }
    return std::nullopt;
}

// The first header with this name, without its leading spaces, or an empty string. The name must
// be given in lower case, as only the header's own key is lowered before the comparison. The
// search starts after the first line break, so the request line is never taken for a header.
std::string HeaderValue(const std::string& head, const std::string& name)
{
    size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        at += 2;
        const size_t colon = head.find(':', at);
        const size_t end = head.find("\r\n", at);
        // A line without a colon makes the search find one in a later line, hence colon > end.
        // Since at has already moved past the line break, continue goes on to the next line.
        if (colon == std::string::npos || end == std::string::npos || colon > end) continue;
        std::string key = head.substr(at, colon - at);
        for (char& k : key) k = char(std::tolower(static_cast<unsigned char>(k)));
        if (key == name) {
            size_t from = colon + 1;
            while (from < end && head[from] == ' ') ++from;
            return head.substr(from, end - from);
        }
    }
    return "";
}

// A complete reply. Each header in extra must bring its own line break, because the blank line
// that ends the head follows it directly.
std::string HttpReply(int status, const std::string& reason, const std::string& body, const std::string& extra = "")
{
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

// The Sec-WebSocket-Accept value of RFC 6455: SHA-1 over the client's key text joined to the
// protocol's fixed GUID, then base64. The key is hashed as the text received, not decoded first.
// The 20-byte digest gives 28 characters.
std::string AcceptToken(const std::string& key)
{
    const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[CSHA1::OUTPUT_SIZE];
    CSHA1().Write(reinterpret_cast<const unsigned char*>(text.data()), text.size()).Finalize(digest);
    return EncodeBase64(std::span<const unsigned char>(digest, sizeof(digest)));
}

/** One server frame (never masked). */
std::string Frame(uint8_t first, const std::string& payload)
{
    std::string out(1, char(first));
    // The length takes the shortest of three forms: up to 125 in the second byte itself, up to
    // 65535 as 126 and two bytes, beyond that as 127 and eight bytes, high byte first. A payload
    // of 300 bytes is announced as 126, 0x01, 0x2c.
    if (payload.size() < 126) {
        out.push_back(char(payload.size()));
    } else if (payload.size() < 65536) {
        out.push_back(char(126));
        out.push_back(char(payload.size() >> 8));
        out.push_back(char(payload.size() & 0xff));
    } else {
        out.push_back(char(127));
        // Widened to 64 bits before the shift, since the first round shifts by 56.
        for (int i = 7; i >= 0; --i) out.push_back(char((uint64_t(payload.size()) >> (8 * i)) & 0xff));
    }
    return out + payload;
}

// 0x81 is the final-fragment bit 0x80 with the text opcode 1, so the payload is a whole message in
// one frame.
std::string Text(const std::string& payload) { return Frame(0x81, payload); }

/** The next client frame's opcode and unmasked payload; false on close,
 *  an unmasked frame or one past the cap. */
bool ReadClientFrame(int fd, uint8_t& opcode, std::string& payload)
{
    std::string head;
    if (!ReadExact(fd, 2, head)) return false;
    // The low four bits are the opcode: 0x81 gives 1. The final-fragment bit is dropped here, and
    // the caller handles each frame by itself.
    opcode = uint8_t(head[0]) & 0x0f;
    if (!(uint8_t(head[1]) & 0x80)) return false;
    uint64_t length = uint8_t(head[1]) & 0x7f;
    std::string ext;
    if (length == 126) {
        if (!ReadExact(fd, 2, ext)) return false;
        // High byte first: 0x01 and 0x2c give 256 + 44 = 300. The casts to uint8_t keep a byte of
        // 0x80 or more from being sign-extended into the higher bits.
        length = (uint64_t(uint8_t(ext[0])) << 8) | uint8_t(ext[1]);
    } else if (length == 127) {
        if (!ReadExact(fd, 8, ext)) return false;
        length = 0;
        for (char c : ext) length = (length << 8) | uint8_t(c);
    }
    if (length > MAX_CLIENT_FRAME) return false;
    std::string mask;
    if (!ReadExact(fd, 4, mask) || !ReadExact(fd, size_t(length), payload)) return false;
    // The four mask bytes repeat over the payload, and XOR with the same byte restores what the
    // client masked.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = char(payload[i] ^ mask[i % 4]);
    return true;
}

// The session key by ECDH: the peer's point times our secret, then SHA-256 of the product's x
// coordinate. The taker reaches the same key from its own secret and the maker's public key, as
// both products are the same point. None when the bytes do not parse as a curve point or the
// multiplication fails.
std::optional<SessionKey> SharedKey(const std::vector<unsigned char>& point_bytes, const CKey& secret)
{
    const secp256k1_context* ctx = GetVerifyContext();
    secp256k1_pubkey point;
    if (!ctx || !secp256k1_ec_pubkey_parse(ctx, &point, point_bytes.data(), point_bytes.size())) return std::nullopt;
    if (!secp256k1_ec_pubkey_tweak_mul(ctx, &point, reinterpret_cast<const unsigned char*>(secret.begin()))) return std::nullopt;
    unsigned char product[33];
    size_t length = sizeof(product);
    secp256k1_ec_pubkey_serialize(ctx, product, &length, &point, SECP256K1_EC_COMPRESSED);
    SessionKey key;
    // The first of the 33 bytes tells only the parity of y; skipping it leaves the 32 bytes of x.
    CSHA256().Write(product + 1, 32).Finalize(key.data());
    return key;
}

// The text of one swap_msg frame: the inner JSON is encrypted, the nonce is put in front of the
// result, and both go out as one base64 string. The session id travels beside it unencrypted.
std::string Seal(const SessionKey& key, const std::string& session, const UniValue& inner)
{
    const std::string plain = inner.write();
    std::array<unsigned char, AES_GCM_NONCE_SIZE> nonce;
    // A new random nonce for each message, because AES-GCM loses its protection when a nonce is
    // used twice under the same key.
    GetRandBytes(nonce.data(), int(nonce.size()));
    const std::vector<unsigned char> sealed =
        AesGcmSeal(key, nonce, std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(plain.data()), plain.size()), {});
    std::vector<unsigned char> bytes(nonce.begin(), nonce.end());
    bytes.insert(bytes.end(), sealed.begin(), sealed.end());
    UniValue body(UniValue::VOBJ);
    body.pushKV("session_id", session);
    body.pushKV("ciphertext", EncodeBase64(bytes));
    UniValue envelope(UniValue::VOBJ);
    envelope.pushKV("swap_msg", std::move(body));
    return envelope.write();
}

// The reverse of Seal: none when the frame has another shape, is not base64, fails to decrypt or
// does not hold JSON. The session_id is not looked at. The result may be any JSON value, so
// callers check the type of each field they read.
std::optional<UniValue> Open(const SessionKey& key, const std::string& frame)
{
    UniValue message;
    if (!message.read(frame) || !message.isObject() || !message["swap_msg"].isObject()) return std::nullopt;
    const UniValue& text = message["swap_msg"]["ciphertext"];
    if (!text.isStr()) return std::nullopt;
    bool invalid = false;
    const std::string raw = ParseBase64String(text.get_str(), &invalid);
    // There must be at least one byte after the nonce; this also keeps the fixed-size span and the
    // subspan below within the buffer.
    if (invalid || raw.size() <= AES_GCM_NONCE_SIZE) return std::nullopt;
    const std::vector<unsigned char> bytes(raw.begin(), raw.end());
    std::vector<unsigned char> plain;
    if (!AesGcmOpen(key, std::span<const unsigned char, AES_GCM_NONCE_SIZE>(bytes.data(), AES_GCM_NONCE_SIZE),
                    std::span<const unsigned char>(bytes).subspan(AES_GCM_NONCE_SIZE), {}, plain)) {
        return std::nullopt;
    }
    UniValue inner;
    if (!inner.read(std::string(plain.begin(), plain.end()))) return std::nullopt;
    return inner;
}

// Reads an amount given either as a JSON number or as decimal text. A missing value, another type
// or unreadable text gives 0, so callers cannot tell these from a real zero.
int64_t Number(const UniValue& value)
{
    if (value.isNum()) return value.getInt<int64_t>();
    if (value.isStr()) {
        try {
            return std::stoll(value.get_str());
        } catch (const std::exception&) {
        }
    }
    return 0;
}

} // namespace

FakeRelay::FakeRelay() : LoopbackTcpServer([this](int fd) { Serve(fd); })
{
    m_offer_key = NewKey();
    m_claim_key = NewKey();
    m_refund_key = NewKey();
    // 32 bytes, because the lock built in Terms checks the preimage's size with OP_SIZE before it
    // hashes it.
    m_preimage.resize(32);
    GetRandBytes(m_preimage.data(), int(m_preimage.size()));
    m_maker.pushKV("mode", "terms");
}

// Stopped here rather than left to the base class: the handlers use this class's mutex, books and
// keys, which are already destroyed when a base destructor runs.
FakeRelay::~FakeRelay() { Stop(); }

void FakeRelay::SetMarkets(const UniValue& markets)
{
    std::lock_guard lock(m_mutex);
    m_markets = markets;
}

void FakeRelay::SetBook(const std::string& pair, const UniValue& offers)
{
    std::lock_guard lock(m_mutex);
    m_books[pair] = offers;
}

// Read again for each book request. An empty or unknown name gives the normal answer.
void FakeRelay::SetBookFault(const std::string& fault)
{
    std::lock_guard lock(m_mutex);
    m_book_fault = fault;
}

void FakeRelay::SetCourierFault(const std::string& fault)
{
    std::lock_guard lock(m_mutex);
    m_courier_fault = fault;
}

// Replaces the whole script instead of merging into it, so keys of the earlier script are gone.
// Without a "mode" the maker answers with terms.
void FakeRelay::SetMaker(const UniValue& script)
{
    std::lock_guard lock(m_mutex);
    m_maker = script;
}

void FakeRelay::Release(const UniValue& leg)
{
    std::lock_guard lock(m_mutex);
    // The waiting handler looks for an object, so anything else becomes an empty one: the held
    // terms then go out with their leg unchanged. Call this after the "held" note has appeared in
    // Messages, because the start of a hold clears an earlier release.
    m_release = leg.isObject() ? leg : UniValue(UniValue::VOBJ);
}

std::string FakeRelay::ClaimLeg(int64_t fee, const std::string& destination_hex) const
{
    UniValue leg;
    {
        std::lock_guard lock(m_mutex);
        for (size_t i = 0; i < m_messages.size(); ++i) {
            const UniValue& m = m_messages[i];
            // No break, so the last funded leg wins. It is copied out under the lock, and the
            // transaction is built and signed without it.
            if (m["type"].isStr() && m["type"].get_str() == "krv_leg_funded" && m["leg"].isObject()) leg = m["leg"];
        }
    }
    if (!leg.isObject() || !leg["txid"].isStr() || !leg["redeem_script"].isStr() || !leg["asset"].isStr()) return "";
    const int64_t amount = Number(leg["amount"]);
    // A missing or unreadable amount counts as 0 and, for a fee of zero or more, ends here too.
    // Past this line the payout is above zero.
    if (amount <= fee) return "";
    const std::vector<unsigned char> redeem_bytes = ParseHexBytes(leg["redeem_script"].get_str());
    const CScript redeem(redeem_bytes.begin(), redeem_bytes.end());
    const std::vector<unsigned char> destination = ParseHexBytes(destination_hex);
    const CAsset asset(uint256S(leg["asset"].get_str()));
    CMutableTransaction claim;
    claim.nVersion = 2;
    claim.vin.emplace_back(COutPoint(uint256S(leg["txid"].get_str()), uint32_t(Number(leg["vout"]))), CScript(), 0xfffffffe);
    // The two outputs together must equal the leg's amount: with 1000 atoms and a fee of 10, 990
    // go to the destination and 10 to the second output, whose empty script marks it as the fee.
    claim.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(amount - fee), CScript(destination.begin(), destination.end()));
    claim.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(fee), CScript());
    const uint256 hash = SignatureHash(redeem, claim, 0, SIGHASH_ALL, CBlindableValue(amount), SigVersion::BASE, 0);
    std::vector<unsigned char> signature;
    if (!m_claim_key.Sign(hash, signature, /*grind=*/true)) return "";
    // The SIGHASH_ALL byte, which has to agree with the hash type signed above.
    signature.push_back(0x01);
    // Pushed for a script of the shape Terms builds: OP_1 is consumed by OP_IF and picks the
    // preimage branch, then the preimage is checked, then the signature. The redeem script comes
    // last, as a script-hash spend needs it.
    claim.vin[0].scriptSig = CScript() << signature << m_preimage << OP_1 << redeem_bytes;
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    stream << claim;
    return ToHexString(std::span<const std::byte>(stream.data(), stream.size()));
}

std::string FakeRelay::MakerPubkey() const { return Hex(m_offer_key.GetPubKey()); }

// Takes no lock, and must not: Terms calls it while m_mutex is held, and locking a std::mutex
// twice in one thread is undefined behaviour, in practice a deadlock.
UniValue FakeRelay::MakerInfo() const
{
    uint256 hash;
    CSHA256().Write(m_preimage.data(), m_preimage.size()).Finalize(hash.data());
    UniValue info(UniValue::VOBJ);
    info.pushKV("pubkey", MakerPubkey());
    info.pushKV("hash_h", ToHexString(std::span<const unsigned char>(hash.begin(), hash.end())));
    info.pushKV("preimage", ToHexString(m_preimage));
    info.pushKV("krv_claim_pubkey", Hex(m_claim_key.GetPubKey()));
    info.pushKV("krv_claim_privkey", Hex(m_claim_key));
    info.pushKV("drx_refund_pubkey", Hex(m_refund_key.GetPubKey()));
    info.pushKV("drx_refund_privkey", Hex(m_refund_key));
    return info;
}

UniValue FakeRelay::Messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

std::vector<std::string> FakeRelay::BookRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_book_requests;
}

// Waits in steps of 20 ms so that a stop is noticed soon; false means the relay is stopping and
// the caller should return. The steps also set the shortest wait: Sleep(5) takes about 20 ms.
bool FakeRelay::Sleep(int milliseconds) const
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < until) {
        if (m_stopping) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !m_stopping;
}

void FakeRelay::Serve(int fd)
{
    const std::optional<std::string> head = ReadHead(fd);
    if (!head) return;
    const size_t first_space = head->find(' ');
    // Without a first space, npos + 1 wraps to 0 and this search fails as well; the test below
    // catches both cases.
    const size_t second_space = head->find(' ', first_space + 1);
    if (first_space == std::string::npos || second_space == std::string::npos) return;
    const std::string target = head->substr(first_space + 1, second_space - first_space - 1);
    // Any base path: the relay's own paths start at "/v1/".
    const size_t v1 = target.find("/v1/");
    // "/any/base/v1/markets" becomes "/v1/markets". A target without "/v1/" is kept whole and ends
    // as a 404 in ServeBook. A query string is not cut off, so it would keep a path from matching.
    const std::string path = v1 == std::string::npos ? target : target.substr(v1);
    if (path == "/v1/ws") {
        std::string upgrade = HeaderValue(*head, "upgrade");
        for (char& c : upgrade) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (upgrade == "websocket") return ServeCourier(fd, HeaderValue(*head, "sec-websocket-key"));
        WriteAll(fd, HttpReply(400, "Bad Request", "{\"error\":\"not a WebSocket upgrade\"}"));
        return;
    }
    ServeBook(fd, path);
}

void FakeRelay::ServeBook(int fd, const std::string& path)
{
    std::string fault;
    std::string body;
    int status = 200;
    {
        std::lock_guard lock(m_mutex);
        // Recorded before any fault is applied, so BookRequests also shows requests that were
        // answered badly or not at all.
        m_book_requests.push_back(path);
        // Copied so that the reply is sent after the lock is released. Some faults last until the
        // relay stops, and the setters and getters would block all that time.
        fault = m_book_fault;
        const std::string market = "/v1/market/", suffix = "/orderbook";
        if (path == "/v1/markets") {
            UniValue reply(UniValue::VOBJ);
            reply.pushKV("markets", m_markets);
            body = reply.write();
        } else if (path.rfind(market, 0) == 0 && path.size() > market.size() + suffix.size() &&
                   path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
            // "/v1/market/A/B/orderbook" has 24 characters; less 11 for the prefix and 10 for the
            // suffix, "A/B" remains. The strict size test above rules out an empty pair and an
            // overlap of prefix and suffix.
            const std::string pair = path.substr(market.size(), path.size() - market.size() - suffix.size());
            const auto it = m_books.find(pair);
            UniValue reply(UniValue::VOBJ);
            // A pair without a book gets an empty offer list with status 200, not a 404.
            reply.pushKV("offers", it == m_books.end() ? UniValue(UniValue::VARR) : it->second);
            body = reply.write();
        } else {
            status = 404;
            body = "{\"error\":\"no such path\"}";
        }
    }
    if (fault == "404") {
        WriteAll(fd, HttpReply(404, "Not Found", "{\"error\":\"not found\"}"));
    } else if (fault == "302") {
        WriteAll(fd, HttpReply(302, "Found", "{\"markets\":[],\"offers\":[]}", "Location: http://127.0.0.1:1/v1/markets\r\n"));
    } else if (fault == "204") {
        // Written by hand because HttpReply always adds a Content-Length, which a 204 must not
        // carry.
        WriteAll(fd, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    } else if (fault == "nonjson") {
        WriteAll(fd, HttpReply(200, "OK", "<html>relay</html>"));
    } else if (fault == "silence") {
        while (Sleep(100)) {
        }
    } else if (fault == "endless_headers") {
        if (!WriteAll(fd, "HTTP/1.1 200 OK\r\n")) return;
        // The blank line that would end the head is never sent. The loop ends when a write fails
        // or the relay stops.
        while (Sleep(5) && WriteAll(fd, "X-Filler: " + std::string(64, 'x') + "\r\n")) {
        }
    } else if (fault == "trickle") {
        const std::string reply = HttpReply(status, "OK", body);
        for (char c : reply) {
            if (!WriteAll(fd, std::string(1, c)) || !Sleep(10000)) return;
        }
    } else {
        WriteAll(fd, HttpReply(status, status == 200 ? "OK" : "Not Found", body));
    }
}

UniValue FakeRelay::Terms(const UniValue& request, const UniValue& lift) const
{
    // Under m_mutex. The proportional parent coin of the lifted offer.
    const int64_t take = Number(request["krv_amount"]);
    int64_t drx = 0;
    for (const auto& [pair, offers] : m_books) {
        for (size_t i = 0; i < offers.size(); ++i) {
            if (offers[i]["offer_id"].isStr() && lift["offer_id"].isStr() && offers[i]["offer_id"].get_str() == lift["offer_id"].get_str()) {
                const int64_t give = Number(offers[i]["offer_amount"]), want = Number(offers[i]["want_amount"]);
                // The parent amount in proportion to the part taken: an offer of 300 for 200,
                // lifted for 50, gives 300 * 50 / 200 = 75, with any fraction cut off. The product
                // is formed in 128 bits because two 64-bit amounts can overflow. Without a
                // matching offer, or with a want of zero, drx stays 0.
                if (want > 0) drx = int64_t((__int128)give * take / want);
            }
        }
    }
    const UniValue info = MakerInfo();
    // The parent-chain lock the maker describes: claimable by the taker's
    // key with the preimage, back to the maker's refund key after
    // drx_locktime ("wrong_lock": claimable by the maker's own key).
    const int64_t drx_locktime = m_maker.exists("drx_locktime") ? Number(m_maker["drx_locktime"]) : 1000;
    const CPubKey own = m_claim_key.GetPubKey();
    const std::vector<unsigned char> claim = m_maker["wrong_lock"].isTrue() ? std::vector<unsigned char>(own.begin(), own.end())
                                                                      : ParseHexBytes(request["taker_drx_claim_pub"].isStr() ? request["taker_drx_claim_pub"].get_str() : "");
    const CPubKey refund = m_refund_key.GetPubKey();
    uint256 hash;
    CSHA256().Write(m_preimage.data(), m_preimage.size()).Finalize(hash.data());
    CScript redeem;
    redeem << OP_IF << OP_SIZE << CScriptInteger::Serialize(32) << OP_EQUALVERIFY << OP_SHA256
           << std::vector<unsigned char>(hash.begin(), hash.end()) << OP_EQUALVERIFY << claim << OP_CHECKSIG << OP_ELSE
           << CScriptInteger::Serialize(drx_locktime) << OP_CHECKLOCKTIMEVERIFY << OP_DROP
           << std::vector<unsigned char>(refund.begin(), refund.end()) << OP_CHECKSIG << OP_ENDIF;
    uint256 leg_txid;
    // Until a real transaction is named, the hash of the redeem script fills the txid. The
    // script's "leg_txid" or a later Release puts the real one in its place.
    CSHA256().Write(redeem.data(), redeem.size()).Finalize(leg_txid.data());
    UniValue leg(UniValue::VOBJ);
    leg.pushKV("txid", m_maker["leg_txid"].isStr() ? m_maker["leg_txid"].get_str() : leg_txid.GetHex());
    leg.pushKV("vout", m_maker.exists("leg_vout") ? Number(m_maker["leg_vout"]) : 0);
    leg.pushKV("redeem_script", ToHexString(std::span<const unsigned char>(redeem.data(), redeem.size())));
    leg.pushKV("amount", drx);
    leg.pushKV("locktime", drx_locktime);
    UniValue terms(UniValue::VOBJ);
    terms.pushKV("type", "terms");
    terms.pushKV("hash_h", info["hash_h"]);
    terms.pushKV("maker_krv_claim_pub", info["krv_claim_pubkey"]);
    terms.pushKV("maker_refund_pub", info["drx_refund_pubkey"]);
    terms.pushKV("krv_locktime", 0);
    terms.pushKV("krv_amount", take);
    terms.pushKV("drx_amount", drx);
    terms.pushKV("drx_locktime", drx_locktime);
    terms.pushKV("leg", leg);
    // The script's terms replace the computed ones; null drops one.
    UniValue out(UniValue::VOBJ);
    // Only the names computed above are looked up, so script keys such as "mode" or "hold" do not
    // reach the taker. Replacing "drx_amount" changes that term alone, and the amount inside the
    // leg stays as computed; "drx_locktime" was already read above and so changes the lock as
    // well.
    for (const std::string& key : terms.getKeys()) {
        if (m_maker.exists(key)) {
            if (!m_maker[key].isNull()) out.pushKV(key, m_maker[key]);
        } else {
            out.pushKV(key, terms[key]);
        }
    }
    return out;
}

void FakeRelay::ServeCourier(int fd, const std::string& key)
{
    std::string fault;
    {
        std::lock_guard lock(m_mutex);
        // Read once per connection; a later SetCourierFault applies to connections made after it.
        fault = m_courier_fault;
    }
    if (fault == "refuse") {
        WriteAll(fd, HttpReply(403, "Forbidden", "{\"error\":\"no courier here\"}"));
        return;
    }
    std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
    // A well-formed token computed from a different key, so a client notices it only by comparing
    // the value.
    if (fault == "badtoken") answer += "Sec-WebSocket-Accept: " + AcceptToken(key + "x") + "\r\n";
    if (fault != "badtoken" && fault != "noaccept") answer += "Sec-WebSocket-Accept: " + AcceptToken(key) + "\r\n";
    if (!WriteAll(fd, answer + "\r\n") || fault == "close") return;

    std::optional<SessionKey> session_key;
    std::string session_id;
    UniValue lift;
    while (!m_stopping) {
        uint8_t opcode = 0;
        std::string payload;
        if (!ReadClientFrame(fd, opcode, payload)) return;
        if (opcode == 0x8) {
            // The first two payload bytes are the close status code; they are echoed and the
            // reason text is left out. An empty payload gives an empty close frame.
            WriteAll(fd, Frame(0x88, payload.substr(0, 2)));
            return;
        }
        if (opcode == 0x9) {
            // 0x8a is a final pong frame, and a pong must carry the ping's payload back.
            WriteAll(fd, Frame(0x8a, payload));
            continue;
        }
        if (opcode != 0x1) continue;
        UniValue message;
        if (!message.read(payload) || !message.isObject()) continue;
        if (message["start_lift"].isObject()) {
            lift = message["start_lift"];
            bool invalid = false;
            const std::string taker = ParseBase64String(lift["taker_session_pub"].isStr() ? lift["taker_session_pub"].get_str() : "", &invalid);
            {
                std::lock_guard lock(m_mutex);
                UniValue note(UniValue::VOBJ);
                note.pushKV("lift", lift);
                // Noted before the key is checked, so Messages lists refused lifts too, and each
                // of them uses up a session number.
                m_messages.push_back(note);
                session_id = "session-" + std::to_string(++m_sessions);
            }
            if (invalid) {
                WriteAll(fd, Text("{\"error\":\"bad taker session key\"}"));
                continue;
            }
            // The maker's offer key also serves as its session key, which is why its public half
            // goes out below as maker_session_pubkey.
            session_key = SharedKey(std::vector<unsigned char>(taker.begin(), taker.end()), m_offer_key);
            if (!session_key) {
                WriteAll(fd, Text("{\"error\":\"bad taker session key\"}"));
                continue;
            }
            if (fault == "stray") {
                for (int i = 0; i < 8; ++i) WriteAll(fd, Text("{\"market_update\":" + std::to_string(i) + "}"));
            }
            const CPubKey maker = m_offer_key.GetPubKey();
            UniValue accepted(UniValue::VOBJ);
            accepted.pushKV("session_id", session_id);
            accepted.pushKV("maker_session_pubkey", EncodeBase64(std::span<const unsigned char>(maker.begin(), maker.end())));
            UniValue reply(UniValue::VOBJ);
            reply.pushKV("lift_accepted", accepted);
            const std::string text = reply.write();
            if (fault == "fragments") {
                const size_t half = text.size() / 2;
                // 0x01 is a text frame without the final bit and 0x80 a final continuation frame;
                // the client has to join the two halves before parsing.
                WriteAll(fd, Frame(0x01, text.substr(0, half)) + Frame(0x80, text.substr(half)));
            } else if (fault == "bigframe") {
                std::string announce;
                announce.push_back(char(0x81));
                announce.push_back(char(127));
                // 8388609 is 8 MiB plus one byte. Just the ten-byte frame head is sent, then the
                // connection stays open without a payload until the relay stops.
                for (int i = 7; i >= 0; --i) announce.push_back(char((uint64_t{8388609} >> (8 * i)) & 0xff));
                WriteAll(fd, announce);
                while (Sleep(100)) {
                }
                return;
            } else {
                WriteAll(fd, Text(text));
            }
            continue;
        }
        if (!session_key) continue;
        const std::optional<UniValue> inner = Open(*session_key, payload);
        if (!inner) continue;
        std::string mode;
        UniValue reply;
        {
            std::lock_guard lock(m_mutex);
            // Every opened message is kept, whether or not it gets an answer; ClaimLeg later finds
            // the funded leg among them.
            m_messages.push_back(*inner);
            mode = m_maker["mode"].isStr() ? m_maker["mode"].get_str() : "terms";
            if ((*inner)["type"].isStr() && (*inner)["type"].get_str() == "terms_request") {
                if (mode == "decline") {
                    reply.setObject();
                    reply.pushKV("type", "fail");
                    reply.pushKV("message", "no liquidity for that size");
                } else if (mode != "silent") {
                    // Still under the lock, as Terms reads the script and the books. In silent
                    // mode, and for messages other than a terms request, reply stays null and
                    // nothing is sent.
                    reply = Terms(*inner, lift);
                }
            }
        }
        if (reply.isNull()) continue;
        bool hold = false;
        {
            std::lock_guard lock(m_mutex);
            // Only an answer with a leg can be held; a decline, or terms whose leg the script
            // dropped, goes out at once.
            hold = m_maker["hold"].isTrue() && reply["leg"].isObject();
            if (hold) {
                // Cleared under the same lock that adds the "held" note. A Release made after
                // seeing the note therefore cannot be wiped here, and one left from an earlier
                // hold cannot end this one.
                m_release = UniValue();
                UniValue note(UniValue::VOBJ);
                note.pushKV("held", reply);
                m_messages.push_back(note);
            }
        }
        while (hold) {
            // Sleeps before taking the lock, so Release can get in between. No client frames are
            // read during the hold, so pings wait as well.
            if (!Sleep(20)) return;
            std::lock_guard lock(m_mutex);
            if (!m_release.isObject()) continue;
            hold = false;
            UniValue leg(UniValue::VOBJ);
            // Copies the leg field by field and replaces just its place; the redeem script, amount
            // and locktime stay those first computed.
            for (const std::string& key : reply["leg"].getKeys()) {
                if (key == "txid" && m_release["leg_txid"].isStr()) {
                    leg.pushKV(key, m_release["leg_txid"]);
                } else if (key == "vout" && m_release.exists("leg_vout")) {
                    leg.pushKV(key, m_release["leg_vout"]);
                } else {
                    leg.pushKV(key, reply["leg"][key]);
                }
            }
            UniValue released(UniValue::VOBJ);
            for (const std::string& key : reply.getKeys()) released.pushKV(key, key == "leg" ? leg : reply[key]);
            reply = released;
        }
        {
            std::lock_guard lock(m_mutex);
            UniValue note(UniValue::VOBJ);
            note.pushKV("sent", reply);
            // Noted before the frame is written, so once the client has the answer, Messages
            // already shows it.
            m_messages.push_back(note);
        }
        WriteAll(fd, Text(Seal(*session_key, session_id, reply)));
    }
}

} // namespace testrelay
