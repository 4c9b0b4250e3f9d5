// MuSig2 (BIP327) signing by a proof-of-stake committee: one 64-byte BIP340
// signature under the x-only aggregate of the members' keys.
//
// A member set is a list of public keys (33 or 65 bytes by header byte;
// duplicates kept). Wherever a set is aggregated or hashed, the members'
// encodings are first sorted ascending as unsigned bytes (a prefix sorts
// first), so the listed order never matters.
//
// Distributed signing: every member runs round 1 (MusigNonce) on its own node
// under a session id of its choice and publishes the 66-byte public nonce;
// once all nonces are known, every member runs round 2 (MusigPartialSign)
// with the same id, set and message, which consumes the session; a
// coordinator sums the partial signatures (MusigAggregate) from public data.
// A secret nonce therefore signs at most once. Sessions live in one
// process-wide store (at most 10,000; a sweep inside round 1 and
// MusigDropSession removes those older than 600 s of the monotonic clock,
// which follows the mock time when one is set). Round 2 does not look at a
// session's age: an expired session still signs until a sweep has run.
//
// Failures are results (empty, false) with fixed error texts for the two
// rounds; nothing throws. Every removed session, every copy of a secret key,
// session randomness, secret nonce and key pair is wiped. The store mutex is
// a leaf: nothing else is locked while it is held, and no curve work runs
// under it.
#ifndef KORVANE_MUSIG_H
#define KORVANE_MUSIG_H

#include <key.h>
#include <pubkey.h>

#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_musig.h>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

inline constexpr size_t MUSIG_PUBNONCE_SIZE = 66;
inline constexpr size_t MUSIG_PARTIAL_SIG_SIZE = 32;
inline constexpr size_t MUSIG_SIGNATURE_SIZE = 64;
inline constexpr size_t MUSIG_MESSAGE_SIZE = 32;
inline constexpr size_t MUSIG_MAX_SESSIONS = 10000;
/** A stored session older than this (seconds) is removed by the next sweep. */
inline constexpr int64_t MUSIG_SESSION_LIFETIME = 600;

/** The process-wide curve context of committee signing. */
const secp256k1_context* GetMusigContext();

/** One round-1 session. */
struct MusigSession {
    secp256k1_musig_secnonce secnonce;
    CPubKey signer_pubkey;
    /** MusigSessionBinding of round 1's member set and message. */
    std::array<unsigned char, 32> binding;
    /** Whole seconds of the monotonic clock at creation. */
    int64_t created{0};
};

/** Session id (any bytes) -> session. Guarded by g_musig_sessions_mutex. */
extern std::map<std::vector<unsigned char>, MusigSession> g_musig_sessions;
extern std::mutex g_musig_sessions_mutex;

/** Seconds of the clock that ages sessions: the mock time when one is set,
 *  else a monotonic clock. */
int64_t MusigClockSeconds();

/** Aggregates the sorted member set; false for an empty set, an invalid key
 *  or a curve failure. */
[[nodiscard]] bool MusigAggregateMemberSet(const std::vector<CPubKey>& members, secp256k1_xonly_pubkey& aggregate,
                                           secp256k1_musig_keyagg_cache& cache);

/** The 32-byte x-only aggregate key, or empty. */
std::vector<unsigned char> MusigAggregatePubKey(const std::vector<CPubKey>& members);

/** True when `signature` (64 bytes) is a valid BIP340 signature of `message`
 *  (32 bytes) under the member set's aggregate key. */
[[nodiscard]] bool MusigVerify(const std::vector<CPubKey>& members, std::span<const unsigned char> message,
                               std::span<const unsigned char> signature);

/** SHA-256 of the sorted member encodings (an invalid key contributes
 *  nothing), then the message. */
std::array<unsigned char, 32> MusigSessionBinding(const std::vector<CPubKey>& members,
                                                  std::span<const unsigned char> message);

/** Sums exactly `member_count` (non-zero) 66-byte public nonces. */
[[nodiscard]] bool MusigAggregateNonces(const std::vector<std::vector<unsigned char>>& pubnonces, size_t member_count,
                                        secp256k1_musig_aggnonce& aggnonce);

/** Round 1: a fresh nonce pair; the secret nonce is stored under
 *  `session_id`. The 66-byte public nonce, or empty with `error` set. */
std::vector<unsigned char> MusigNonce(std::span<const unsigned char> session_id, const CKey& key,
                                      const std::vector<CPubKey>& members, std::span<const unsigned char> message,
                                      std::string& error);

/** Round 2: consumes the session of `session_id` (once its member set,
 *  message and signer match) and gives the 32-byte partial signature, or
 *  empty with `error` set. */
std::vector<unsigned char> MusigPartialSign(std::span<const unsigned char> session_id, const CKey& key,
                                            const std::vector<CPubKey>& members,
                                            const std::vector<std::vector<unsigned char>>& pubnonces,
                                            std::span<const unsigned char> message, std::string& error);

/** The 64-byte signature from every member's public nonce and partial
 *  signature (either list in any order), only when it verifies; else empty. */
std::vector<unsigned char> MusigAggregate(const std::vector<CPubKey>& members,
                                          const std::vector<std::vector<unsigned char>>& pubnonces,
                                          const std::vector<std::vector<unsigned char>>& partial_sigs,
                                          std::span<const unsigned char> message);

/** Signing in one go when this node holds every member's key (keys[i] is
 *  the key of members[i]); the verified 64-byte signature, or empty. */
std::vector<unsigned char> MusigSignLocal(const std::vector<CKey>& keys, const std::vector<CPubKey>& members,
                                          std::span<const unsigned char> message);

/** Removes the session of `session_id`, if any, then sweeps. */
void MusigDropSession(std::span<const unsigned char> session_id);

/** Wipes and removes one stored session. Requires g_musig_sessions_mutex. */
void MusigEraseSession(std::map<std::vector<unsigned char>, MusigSession>::iterator session);
/** Removes every session older than MUSIG_SESSION_LIFETIME. Requires
 *  g_musig_sessions_mutex. */
void MusigSweepSessions();

#endif // KORVANE_MUSIG_H
