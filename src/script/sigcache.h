// The verification caches: salted hashes of the signature, range-proof and
// surjection-proof verifications that succeeded, so that a repeated check of
// exactly the same data is answered without verifying again.
//
// Three process-wide caches (g_signature_cache, g_rangeproof_cache,
// g_surjectionproof_cache) are created empty with fresh salts at program
// start and sized once by the Init*Cache functions at node start-up; nothing
// persists across restarts. Lookups hold a cache's lock shared, insertions
// exclusively; the lock is never held while a signature or proof is verified
// and no other lock is taken under it. Any thread may use them.
#ifndef KORVANE_SCRIPT_SIGCACHE_H
#define KORVANE_SCRIPT_SIGCACHE_H

#include <cuckoocache.h>
#include <crypto/sha256.h>
#include <hash.h>
#include <pubkey.h>
#include <script/script.h>
#include <script/signature_checker.h>
#include <uint256.h>

#include <secp256k1.h>
#include <secp256k1_generator.h>
#include <secp256k1_surjectionproof.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

/** A reader-writer mutex whose shared side scales with the reader count:
 *  each reader thread counts itself on a cache line of its own, so lookups on
 *  many threads never contend on one line. A writer announces itself, waits
 *  until every reader slot is empty and then runs alone; readers arriving in
 *  the meantime step back until it is done. Writers exclude each other
 *  through an ordinary mutex. Not recursive. */
class CReadMostlyMutex
{
    static constexpr size_t SLOTS = 64;
    struct alignas(64) ReaderSlot {
        std::atomic<uint32_t> readers{0};
    };
    std::array<ReaderSlot, SLOTS> m_slots{};
    alignas(64) std::atomic<bool> m_writer{false};
    std::mutex m_writers;

    static size_t ThisThreadSlot();

public:
    void lock_shared();
    void unlock_shared();
    void lock();
    void unlock();
};

/** One salted cache of 32-byte verification entries. Every instance carries
 *  the four salted hashers; each cache uses those of its own entry kinds. */
class CVerificationCache
{
    CSHA256 m_salted_hasher_ecdsa;
    CSHA256 m_salted_hasher_schnorr;
    HashingWriter m_salted_hasher_rangeproof{SER_GETHASH, 0};
    HashingWriter m_salted_hasher_surjectionproof{SER_GETHASH, 0};
    CuckooCache::cache<uint256, CuckooCache::SaltedEntryHasher> m_set;
    mutable CReadMostlyMutex m_mutex;

public:
    /** Draws a fresh 32-byte nonce and salts the four hashers with it. */
    CVerificationCache();

    /** Entry of an ECDSA check: hash, key bytes (none for an invalid key),
     *  DER signature without the hash-type byte. */
    uint256 ComputeEntryEcdsa(const uint256& hash, std::span<const unsigned char> sig, const CPubKey& pubkey) const;
    /** Entry of a Schnorr check: hash, x-only key, 64 signature bytes. */
    uint256 ComputeEntrySchnorr(const uint256& hash, std::span<const unsigned char> sig, const CSchnorrPubKey& pubkey) const;
    /** Entry of a range proof: proof, value commitment, asset commitment and
     *  output script, each with its compact-size length. */
    uint256 ComputeEntryRangeProof(std::span<const unsigned char> proof, std::span<const unsigned char> value_commitment,
                                   std::span<const unsigned char> asset_commitment, const CScript& script) const;
    /** Entry of a surjection proof: the witness hash, then the serialized
     *  proof, the output generator and the joined input generators (64-byte
     *  internal forms), each with its compact-size length. */
    uint256 ComputeEntrySurjectionProof(const uint256& wtxid, std::span<const unsigned char> serialized_proof,
                                        const secp256k1_generator& output_generator,
                                        std::span<const secp256k1_generator> input_generators) const;

    /** Whether entry is cached (shared lock); with erase, its slot is marked
     *  overwritable. False before the cache is sized. */
    bool Get(const uint256& entry, bool erase) const;
    /** Remembers entry (exclusive lock). Nothing before the cache is sized. */
    void Set(const uint256& entry);

    /** Sizes the set for n entries and answers its slot count (exclusive
     *  lock). Throws std::bad_alloc when the machine cannot give the table;
     *  the cache then stays empty and unsized. */
    uint32_t setup(uint32_t n);
};

extern CVerificationCache g_signature_cache;
extern CVerificationCache g_rangeproof_cache;
extern CVerificationCache g_surjectionproof_cache;

/** Size a cache from -maxsigcachesize (MiB, default 32; a quarter of it, at
 *  most 16384 MiB, goes to each cache) and log the size. Node start-up calls
 *  them in this order. False, with a one-line reason in error (also logged),
 *  when the share cannot be allocated; start-up must then stop. */
[[nodiscard]] bool InitSignatureCache(std::string& error);
[[nodiscard]] bool InitRangeproofCache(std::string& error);
[[nodiscard]] bool InitSurjectionproofCache(std::string& error);

/** The script-check signature checker: answers repeated signature checks
 *  from g_signature_cache. With store set, successful verifications are
 *  remembered and hits stay live; without it, nothing new is remembered and
 *  a hit marks its entry overwritable (the block that needed it is done). */
class CachingTransactionSignatureChecker : public TransactionSignatureChecker
{
    bool m_store;

public:
    CachingTransactionSignatureChecker(const CTransaction* tx, uint32_t in, const CBlindableValue& amount, bool store,
                                       const PrecomputedSighashData& txdata)
        : TransactionSignatureChecker(tx, in, amount, txdata, MissingDataBehavior::ABORT), m_store(store) {}
    CachingTransactionSignatureChecker(const CTransaction* tx, uint32_t in, const CBlindableValue& amount, bool store,
                                       const PrecomputedSighashData& txdata, MissingDataBehavior mdb)
        : TransactionSignatureChecker(tx, in, amount, txdata, mdb), m_store(store) {}

    bool VerifyEcdsa(const std::vector<unsigned char>& sig, const CPubKey& pubkey, const uint256& sighash) const override;
    bool VerifySchnorr(std::span<const unsigned char> sig, const CSchnorrPubKey& pubkey, const uint256& sighash) const override;
};

/** Range-proof check through g_rangeproof_cache (see the store rule above). */
class CachingRangeProofChecker
{
    bool m_store;

public:
    explicit CachingRangeProofChecker(bool store) : m_store(store) {}

    /** The proof shows the committed value in range under the asset
     *  commitment, bound to the output script's bytes. A proven minimum of 0
     *  is accepted only for an unspendable output (OP_RETURN, longer than
     *  the script limit, or empty in quillon mode). Commitments must be 33
     *  bytes and parse; anything else answers false. ctx: the amounts
     *  verification context. */
    bool VerifyRangeProof(const std::vector<unsigned char>& proof, const std::vector<unsigned char>& value_commitment,
                          const std::vector<unsigned char>& asset_commitment, const CScript& script,
                          const secp256k1_context* ctx) const;
};

/** Surjection-proof check through g_surjectionproof_cache. */
class CachingSurjectionProofChecker
{
    bool m_store;

public:
    explicit CachingSurjectionProofChecker(bool store) : m_store(store) {}

    /** The parsed proof shows output_generator is one of input_generators,
     *  re-blinded; the entry is bound to the transaction's witness hash. */
    bool VerifySurjectionProof(const secp256k1_surjectionproof& proof, const std::vector<secp256k1_generator>& input_generators,
                               const secp256k1_generator& output_generator, const secp256k1_context* ctx,
                               const uint256& wtxid) const;
};

#endif // KORVANE_SCRIPT_SIGCACHE_H
