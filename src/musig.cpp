/*
 * Produces one Schnorr signature for a whole set of member keys with the two-round MuSig2 scheme
 * of libsecp256k1. In round one MusigNonce stores a secret nonce under the caller's session id and
 * returns the public nonce; in round two MusigPartialSign takes that record out of the map, so it
 * can sign once, and returns a partial signature. MusigAggregate joins the partial signatures and
 * checks the result, needing no secrets. MusigSignLocal runs both rounds in memory when all keys
 * are at hand and leaves the session map alone. The map is shared between threads under one mutex,
 * and all calls use one library context.
 */
#include <musig.h>

#include <crypto/sha256.h>
#include <random.h>
#include <support/cleanse.h>
#include <util/time.h>

#include <secp256k1_schnorrsig.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Pending round-one records by session id. Entries hold secret nonces, so remove them through
// MusigEraseSession, which wipes them first.
std::map<std::vector<unsigned char>, MusigSession> g_musig_sessions;
// Guards g_musig_sessions. MusigEraseSession and MusigSweepSessions do not lock it themselves:
// their callers must hold it, and locking again inside them would break, as std::mutex is not
// recursive.
std::mutex g_musig_sessions_mutex;

namespace {

[[noreturn]] void MusigFatal(const char* condition, int line)
{
    std::fprintf(stderr, "musig:%d: internal check failed: %s\n", line, condition);
    std::abort();
}

// Unlike assert, this check stays active when NDEBUG is defined. The do/while wrapper makes it a
// single statement, so it also works in an if without braces.
#define MUSIG_REQUIRE(condition) \
    do { \
        if (!(condition)) MusigFatal(#condition, __LINE__); \
    } while (0)

/** Memory that holds secrets, wiped whichever way the scope is left. */
template <typename T>
struct Wiped {
    T value{};
    Wiped() = default;
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
    // The wipe covers just the bytes of the object itself. T must therefore be a plain type: the
    // contents of a vector, for instance, would stay in heap memory while its pointers were
    // overwritten.
    ~Wiped() { CleanseMemory(&value, sizeof(value)); }
};

using SecretBytes = Wiped<std::array<unsigned char, 32>>;

/** The record of a session, wiped on every exit. */
struct WipedSession {
    MusigSession session;
    WipedSession() = default;
    WipedSession(const WipedSession&) = delete;
    WipedSession& operator=(const WipedSession&) = delete;
    // Runs before the members are destroyed, so the fields of the record must not own heap memory.
    ~WipedSession() { CleanseMemory(&session, sizeof(session)); }
};

std::vector<unsigned char> Encoding(const CPubKey& key) { return {key.begin(), key.end()}; }

/** The members' encodings in sorted order; an invalid key gives an empty one. */
std::vector<std::vector<unsigned char>> SortedEncodings(const std::vector<CPubKey>& members)
{
    std::vector<std::vector<unsigned char>> encodings;
    encodings.reserve(members.size());
    for (const CPubKey& member : members) encodings.push_back(Encoding(member));
    // Sorting makes the aggregate key and the session binding independent of the order in which
    // callers list the members: {B, A} and {A, B} give the same result. Duplicates are kept, so a
    // key listed twice counts twice.
    std::sort(encodings.begin(), encodings.end());
    return encodings;
}

// Parsing can fail even for a key that passes IsValid, since the bytes must also describe a point
// on the curve.
bool ParsePoint(const CPubKey& key, secp256k1_pubkey& point)
{
    return key.IsValid() && secp256k1_ec_pubkey_parse(GetMusigContext(), &point, key.data(), key.size()) == 1;
}

bool IsMember(const CPubKey& key, const std::vector<CPubKey>& members)
{
    return std::any_of(members.begin(), members.end(), [&](const CPubKey& m) { return m == key; });
}

bool SameKey(const CPubKey& a, const CPubKey& b) { return a == b; }

// Lets a caller set the error and return the empty vector that signals failure in one statement.
// On success the error string is left as it was.
std::vector<unsigned char> Fail(std::string& error, const char* text)
{
    error = text;
    return {};
}

} // namespace

const secp256k1_context* GetMusigContext()
{
    // The static initialiser runs once even when several threads arrive together, and the context
    // is kept until the process ends.
    static secp256k1_context* const context = [] {
        secp256k1_context* c = secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
        MUSIG_REQUIRE(c != nullptr);
        unsigned char seed[32];
        GetStrongRandBytes(seed, sizeof(seed));
        // Randomizing blinds the secret-key arithmetic against side channels. It modifies the
        // context, so it belongs here, before another thread can use it.
        const bool ok = secp256k1_context_randomize(c, seed) == 1;
        // The seed is wiped before the result is checked, because a failed check aborts and
        // nothing after it would run.
        CleanseMemory(seed, sizeof(seed));
        MUSIG_REQUIRE(ok);
        return c;
    }();
    return context;
}

// Gives seconds for measuring the age of sessions, not a date: a non-zero mock time wins, and
// otherwise the steady clock is used, which does not jump when the system time is changed. Its
// starting point is arbitrary, so values mean something only as differences within one run.
int64_t MusigClockSeconds()
{
    if (const int64_t mock = GetMockTime(); mock != 0) return mock;
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Fills aggregate with the x-only key that signatures verify against, and cache with the key
// aggregation data that nonce generation and signing need. Both may be used only when this returns
// true; an empty set or a single bad key fails the whole call.
bool MusigAggregateMemberSet(const std::vector<CPubKey>& members, secp256k1_xonly_pubkey& aggregate,
                             secp256k1_musig_keyagg_cache& cache)
{
    if (members.empty()) return false;
    for (const CPubKey& member : members) {
        if (!member.IsValid()) return false;
    }
    const std::vector<std::vector<unsigned char>> sorted = SortedEncodings(members);
    std::vector<secp256k1_pubkey> points(sorted.size());
    std::vector<const secp256k1_pubkey*> pointers(sorted.size());
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (!secp256k1_ec_pubkey_parse(GetMusigContext(), &points[i], sorted[i].data(), sorted[i].size())) return false;
        // points was given its full size beforehand, so these addresses stay valid until the
        // aggregation below.
        pointers[i] = &points[i];
    }
    return secp256k1_musig_pubkey_agg(GetMusigContext(), &aggregate, &cache, pointers.data(), pointers.size()) == 1;
}

std::vector<unsigned char> MusigAggregatePubKey(const std::vector<CPubKey>& members)
{
    secp256k1_xonly_pubkey aggregate;
    secp256k1_musig_keyagg_cache cache;
    if (!MusigAggregateMemberSet(members, aggregate, cache)) return {};
    std::vector<unsigned char> out(32);
    if (!secp256k1_xonly_pubkey_serialize(GetMusigContext(), out.data(), &aggregate)) return {};
    return out;
}

bool MusigVerify(const std::vector<CPubKey>& members, std::span<const unsigned char> message,
                 std::span<const unsigned char> signature)
{
    // The library reads the signature through a bare pointer with no length, so its size must be
    // checked first.
    if (message.size() != MUSIG_MESSAGE_SIZE || signature.size() != MUSIG_SIGNATURE_SIZE) return false;
    secp256k1_xonly_pubkey aggregate;
    secp256k1_musig_keyagg_cache cache;
    if (!MusigAggregateMemberSet(members, aggregate, cache)) return false;
    return secp256k1_schnorrsig_verify(GetMusigContext(), signature.data(), message.data(), message.size(), &aggregate) == 1;
}

// Hashes the sorted member encodings followed by the message. MusigNonce stores the result and
// MusigPartialSign compares it, which ties a secret nonce to one member set and one message while
// still allowing the members to be listed in another order in round two.
std::array<unsigned char, 32> MusigSessionBinding(const std::vector<CPubKey>& members, std::span<const unsigned char> message)
{
    CSHA256 hasher;
    for (const std::vector<unsigned char>& encoding : SortedEncodings(members)) hasher.Write(encoding.data(), encoding.size());
    hasher.Write(message.data(), message.size());
    std::array<unsigned char, 32> binding;
    hasher.Finalize(binding.data());
    return binding;
}

// Needs exactly one public nonce per member: two or four nonces for three members are refused.
// Their order does not matter, because aggregation adds them up.
bool MusigAggregateNonces(const std::vector<std::vector<unsigned char>>& pubnonces, size_t member_count,
                          secp256k1_musig_aggnonce& aggnonce)
{
    if (pubnonces.empty() || pubnonces.size() != member_count) return false;
    std::vector<secp256k1_musig_pubnonce> parsed(pubnonces.size());
    std::vector<const secp256k1_musig_pubnonce*> pointers(pubnonces.size());
    for (size_t i = 0; i < pubnonces.size(); ++i) {
        if (pubnonces[i].size() != MUSIG_PUBNONCE_SIZE) return false;
        if (!secp256k1_musig_pubnonce_parse(GetMusigContext(), &parsed[i], pubnonces[i].data())) return false;
        pointers[i] = &parsed[i];
    }
    return secp256k1_musig_nonce_agg(GetMusigContext(), &aggnonce, pointers.data(), pointers.size()) == 1;
}

void MusigEraseSession(std::map<std::vector<unsigned char>, MusigSession>::iterator session)
{
    // Wiping has to come before erase, which frees the node and would leave the secret nonce in
    // released memory. Afterwards the iterator is invalid, but iterators to other entries remain
    // usable.
    CleanseMemory(&session->second, sizeof(session->second));
    g_musig_sessions.erase(session);
}

// Expiry has no timer; it happens when this is called, as MusigNonce and MusigDropSession do. The
// caller must hold the mutex.
void MusigSweepSessions()
{
    const int64_t now = MusigClockSeconds();
    for (auto it = g_musig_sessions.begin(); it != g_musig_sessions.end();) {
        // The successor is taken first because erasing invalidates the current iterator.
        auto next = std::next(it);
        // A session whose age equals the lifetime is still kept; it goes one second later.
        if (now - it->second.created > MUSIG_SESSION_LIFETIME) MusigEraseSession(it);
        it = next;
    }
}

// Abandons a session that will not be signed. An unknown id is no error, and expired sessions are
// swept either way.
void MusigDropSession(std::span<const unsigned char> session_id)
{
    std::lock_guard<std::mutex> lock(g_musig_sessions_mutex);
    const auto it = g_musig_sessions.find(std::vector<unsigned char>(session_id.begin(), session_id.end()));
    if (it != g_musig_sessions.end()) MusigEraseSession(it);
    MusigSweepSessions();
}

// Round one. The arguments are checked before a nonce is made, and the record enters the map
// before the public nonce is returned, so a caller who holds a public nonce had a session
// registered for it. An empty result means failure, with the reason in error.
std::vector<unsigned char> MusigNonce(std::span<const unsigned char> session_id, const CKey& key,
                                      const std::vector<CPubKey>& members, std::span<const unsigned char> message,
                                      std::string& error)
{
    const secp256k1_context* ctx = GetMusigContext();
    if (message.size() != MUSIG_MESSAGE_SIZE) return Fail(error, "message must be 32 bytes");
    if (!key.IsValid()) return Fail(error, "invalid signing key");
    secp256k1_xonly_pubkey aggregate;
    secp256k1_musig_keyagg_cache cache;
    if (!MusigAggregateMemberSet(members, aggregate, cache)) return Fail(error, "could not aggregate the member set");
    const CPubKey signer = key.GetPubKey();
    if (!IsMember(signer, members)) return Fail(error, "the signing key is not in the member set");
    secp256k1_pubkey signer_point;
    if (!ParsePoint(signer, signer_point)) return Fail(error, "invalid signer public key");

    SecretBytes secret;
    std::memcpy(secret.value.data(), key.begin(), 32);
    SecretBytes randomness;
    // Each session needs fresh randomness: signing two different messages with the same secret
    // nonce would reveal the private key. The secret key, message and key cache are mixed into the
    // derivation as well.
    GetStrongRandBytes(randomness.value.data(), 32);
    WipedSession record;
    secp256k1_musig_pubnonce pubnonce;
    if (!secp256k1_musig_nonce_gen(ctx, &record.session.secnonce, &pubnonce, randomness.value.data(), secret.value.data(),
                                   &signer_point, message.data(), &cache, nullptr)) {
        return Fail(error, "nonce generation failed");
    }
    record.session.signer_pubkey = signer;
    record.session.binding = MusigSessionBinding(members, message);
    record.session.created = MusigClockSeconds();

    std::vector<unsigned char> id(session_id.begin(), session_id.end());
    {
        std::lock_guard<std::mutex> lock(g_musig_sessions_mutex);
        // Sweeping first keeps expired sessions from blocking their id or counting towards the
        // limit.
        MusigSweepSessions();
        if (g_musig_sessions.count(id)) {
            return Fail(error, "a signing session with this id already exists (refusing to reuse a secret nonce)");
        }
        if (g_musig_sessions.size() >= MUSIG_MAX_SESSIONS) return Fail(error, "too many pending signing sessions; retry later");
        // The map receives a copy; the local record is wiped when the function returns.
        g_musig_sessions.emplace(id, record.session);
    }

    std::vector<unsigned char> out(MUSIG_PUBNONCE_SIZE);
    if (!secp256k1_musig_pubnonce_serialize(ctx, out.data(), &pubnonce)) {
        // The caller will not receive this public nonce, so the session is useless and is removed.
        // The lock was released in between, so the entry is looked up again in case another thread
        // has already dropped it.
        std::lock_guard<std::mutex> lock(g_musig_sessions_mutex);
        if (const auto it = g_musig_sessions.find(id); it != g_musig_sessions.end()) MusigEraseSession(it);
        return Fail(error, "could not serialize public nonce");
    }
    return out;
}

// Round two. The key, members and message must be those of round one, and pubnonces must hold the
// public nonces of all members, the signer's own included. Errors up to the signing key comparison
// leave the session in place, so the call can be repeated with corrected arguments; a later error
// means starting again from MusigNonce with a new nonce.
std::vector<unsigned char> MusigPartialSign(std::span<const unsigned char> session_id, const CKey& key,
                                            const std::vector<CPubKey>& members,
                                            const std::vector<std::vector<unsigned char>>& pubnonces,
                                            std::span<const unsigned char> message, std::string& error)
{
    const secp256k1_context* ctx = GetMusigContext();
    if (message.size() != MUSIG_MESSAGE_SIZE) return Fail(error, "message must be 32 bytes");
    if (!key.IsValid()) return Fail(error, "invalid signing key");
    if (pubnonces.size() != members.size()) return Fail(error, "need exactly one round-1 pubnonce per member");

    const std::array<unsigned char, 32> binding = MusigSessionBinding(members, message);
    const CPubKey signer = key.GetPubKey();
    WipedSession record;
    {
        std::lock_guard<std::mutex> lock(g_musig_sessions_mutex);
        const auto it = g_musig_sessions.find(std::vector<unsigned char>(session_id.begin(), session_id.end()));
        if (it == g_musig_sessions.end()) {
            return Fail(error, "no round-1 session with this id (call the nonce step first; each session signs once)");
        }
        if (it->second.binding != binding) return Fail(error, "member set or message does not match this session's round 1");
        if (!SameKey(signer, it->second.signer_pubkey)) {
            return Fail(error, "signing key does not match the key that started this session");
        }
        // From here on the session is consumed, whatever happens next.
        record.session = it->second;
        // Lookup, copy and removal happen under one lock, so of two threads that sign with the
        // same id only one obtains the secret nonce.
        MusigEraseSession(it);
    }

    secp256k1_xonly_pubkey aggregate;
    secp256k1_musig_keyagg_cache cache;
    if (!MusigAggregateMemberSet(members, aggregate, cache)) return Fail(error, "could not aggregate the member set");
    secp256k1_musig_aggnonce aggnonce;
    if (!MusigAggregateNonces(pubnonces, members.size(), aggnonce)) return Fail(error, "could not aggregate the public nonces");
    secp256k1_musig_session session;
    // Combines the aggregate nonce, message and key cache into the signing state. Signers must
    // start from the same inputs here, or their partial signatures will not add up to a valid
    // signature.
    if (!secp256k1_musig_nonce_process(ctx, &session, &aggnonce, message.data(), &cache, nullptr)) {
        return Fail(error, "nonce processing failed");
    }
    SecretBytes secret;
    std::memcpy(secret.value.data(), key.begin(), 32);
    // A key pair contains the secret key, so it is wiped like the raw bytes.
    Wiped<secp256k1_keypair> keypair;
    if (!secp256k1_keypair_create(ctx, &keypair.value, secret.value.data())) return Fail(error, "invalid keypair");
    secp256k1_musig_partial_sig partial;
    if (!secp256k1_musig_partial_sign(ctx, &partial, &record.session.secnonce, &keypair.value, &cache, &session)) {
        return Fail(error, "partial signing failed");
    }
    std::vector<unsigned char> out(MUSIG_PARTIAL_SIG_SIZE);
    if (!secp256k1_musig_partial_sig_serialize(ctx, out.data(), &partial)) {
        return Fail(error, "could not serialize partial signature");
    }
    return out;
}

// Can be run by anyone who has the public nonces and partial signatures. Both lists need one entry
// per member, in any order, and an empty result means failure.
std::vector<unsigned char> MusigAggregate(const std::vector<CPubKey>& members,
                                          const std::vector<std::vector<unsigned char>>& pubnonces,
                                          const std::vector<std::vector<unsigned char>>& partial_sigs,
                                          std::span<const unsigned char> message)
{
    const secp256k1_context* ctx = GetMusigContext();
    if (message.size() != MUSIG_MESSAGE_SIZE || members.empty()) return {};
    if (pubnonces.size() != members.size() || partial_sigs.size() != members.size()) return {};
    secp256k1_xonly_pubkey aggregate;
    secp256k1_musig_keyagg_cache cache;
    if (!MusigAggregateMemberSet(members, aggregate, cache)) return {};
    secp256k1_musig_aggnonce aggnonce;
    if (!MusigAggregateNonces(pubnonces, members.size(), aggnonce)) return {};
    secp256k1_musig_session session;
    if (!secp256k1_musig_nonce_process(ctx, &session, &aggnonce, message.data(), &cache, nullptr)) return {};
    std::vector<secp256k1_musig_partial_sig> parsed(partial_sigs.size());
    std::vector<const secp256k1_musig_partial_sig*> pointers(partial_sigs.size());
    for (size_t i = 0; i < partial_sigs.size(); ++i) {
        if (partial_sigs[i].size() != MUSIG_PARTIAL_SIG_SIZE) return {};
        if (!secp256k1_musig_partial_sig_parse(ctx, &parsed[i], partial_sigs[i].data())) return {};
        pointers[i] = &parsed[i];
    }
    std::vector<unsigned char> signature(MUSIG_SIGNATURE_SIZE);
    if (!secp256k1_musig_partial_sig_agg(ctx, signature.data(), &session, pointers.data(), pointers.size())) return {};
    // Partial signatures are not checked one by one. This final check catches a wrong one, but
    // does not tell which member sent it.
    if (!secp256k1_schnorrsig_verify(ctx, signature.data(), message.data(), message.size(), &aggregate)) return {};
    return signature;
}

// Signs for all members in one call. Because the nonces exist only inside this function, no
// session record is needed. Returns an empty vector on failure.
std::vector<unsigned char> MusigSignLocal(const std::vector<CKey>& keys, const std::vector<CPubKey>& members,
                                          std::span<const unsigned char> message)
{
    const secp256k1_context* ctx = GetMusigContext();
    if (message.size() != MUSIG_MESSAGE_SIZE || keys.empty() || keys.size() != members.size()) return {};
    secp256k1_xonly_pubkey aggregate;
    secp256k1_musig_keyagg_cache cache;
    if (!MusigAggregateMemberSet(members, aggregate, cache)) return {};

    // Secret nonces and key pairs of every member, wiped on every exit.
    const size_t n = members.size();
    struct Signer {
        secp256k1_musig_secnonce secnonce;
        secp256k1_keypair keypair;
    };
    struct WipedSigners {
        std::vector<Signer> signers;
        ~WipedSigners()
        {
            // Signer is plain data, so wiping the element storage as one block reaches all nonces
            // and key pairs. It runs before the vector frees that storage.
            if (!signers.empty()) CleanseMemory(signers.data(), signers.size() * sizeof(Signer));
        }
    } secrets;
    // Sizing the vector once, before secrets are written, avoids a reallocation that would leave
    // unwiped copies behind.
    secrets.signers.resize(n);
    std::vector<secp256k1_musig_pubnonce> pubnonces(n);
    for (size_t i = 0; i < n; ++i) {
        // Keys and members are paired by index: keys[0] must belong to members[0], and the same
        // keys in another order are refused.
        if (!keys[i].IsValid() || !SameKey(keys[i].GetPubKey(), members[i])) return {};
        SecretBytes secret;
        std::memcpy(secret.value.data(), keys[i].begin(), 32);
        if (!secp256k1_keypair_create(ctx, &secrets.signers[i].keypair, secret.value.data())) return {};
        secp256k1_pubkey point;
        if (!ParsePoint(members[i], point)) return {};
        SecretBytes randomness;
        GetStrongRandBytes(randomness.value.data(), 32);
        if (!secp256k1_musig_nonce_gen(ctx, &secrets.signers[i].secnonce, &pubnonces[i], randomness.value.data(),
                                       secret.value.data(), &point, message.data(), &cache, nullptr)) {
            return {};
        }
    }
    std::vector<const secp256k1_musig_pubnonce*> nonce_pointers(n);
    for (size_t i = 0; i < n; ++i) nonce_pointers[i] = &pubnonces[i];
    secp256k1_musig_aggnonce aggnonce;
    if (!secp256k1_musig_nonce_agg(ctx, &aggnonce, nonce_pointers.data(), n)) return {};
    secp256k1_musig_session session;
    if (!secp256k1_musig_nonce_process(ctx, &session, &aggnonce, message.data(), &cache, nullptr)) return {};
    std::vector<secp256k1_musig_partial_sig> partials(n);
    std::vector<const secp256k1_musig_partial_sig*> partial_pointers(n);
    // Signing needs a second loop, since the session depends on the public nonces of all members
    // and cannot exist until the first loop has finished.
    for (size_t i = 0; i < n; ++i) {
        if (!secp256k1_musig_partial_sign(ctx, &partials[i], &secrets.signers[i].secnonce, &secrets.signers[i].keypair,
                                          &cache, &session)) {
            return {};
        }
        partial_pointers[i] = &partials[i];
    }
    std::vector<unsigned char> signature(MUSIG_SIGNATURE_SIZE);
    if (!secp256k1_musig_partial_sig_agg(ctx, signature.data(), &session, partial_pointers.data(), n)) return {};
    // The signature is returned only after it verifies against the aggregate key, as in
    // MusigAggregate.
    if (!secp256k1_schnorrsig_verify(ctx, signature.data(), message.data(), message.size(), &aggregate)) return {};
    return signature;
}
