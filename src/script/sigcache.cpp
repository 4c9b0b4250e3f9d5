/*
 * Remembers successful signature, range proof and surjection proof checks so that they need not be
 * repeated. A caching checker hashes what it is asked to check into a salted 32-byte entry and
 * looks it up; on a miss it runs the real check, and stores the entry only if that succeeds and
 * m_store is set. Presence therefore means valid, and a failure is worked out again each time.
 * Three global caches hold the entries, each sized by its Init function. Lookups take
 * CReadMostlyMutex shared, while inserts and resizing take it exclusively.
 */
#include <script/sigcache.h>

#include <common/args.h>
#include <crypto/check.h>
#include <logging.h>
#include <primitives/chainmode.h>
#include <random.h>
#include <tinyformat.h>

#include <secp256k1_commitment.h>
#include <secp256k1_rangeproof.h>

#include <algorithm>
#include <functional>
#include <new>
#include <shared_mutex>
#include <stdexcept>
#include <thread>

size_t CReadMostlyMutex::ThisThreadSlot()
{
    // A thread keeps its slot for life; neighbouring threads get different
    // lines as long as fewer than SLOTS threads read at once.
    static std::atomic<size_t> next{0};
    // Threads are numbered by first use, wrapping at SLOTS, and keep the same slot index in every
    // mutex of this type. A slot holds a count, so threads that share one stay correct and merely
    // contend.
    thread_local const size_t slot = next.fetch_add(1, std::memory_order_relaxed) % SLOTS;
    return slot;
}

// Must not be nested in one thread: if a writer arrives between the two calls, the inner one waits
// for the writer while the writer waits for the outer count to reach zero.
void CReadMostlyMutex::lock_shared()
{
    std::atomic<uint32_t>& mine = m_slots[ThisThreadSlot()].readers;
    for (;;) {
        // Announce first, then look for a writer: together with the writer's
        // announce-then-scan this never lets both proceed (sequential
        // consistency on both sides).
        mine.fetch_add(1, std::memory_order_seq_cst);
        if (!m_writer.load(std::memory_order_seq_cst)) return;
        // The announcement is withdrawn before waiting, because the writer is spinning until this
        // count is zero.
        mine.fetch_sub(1, std::memory_order_seq_cst);
        while (m_writer.load(std::memory_order_seq_cst)) std::this_thread::yield();
    }
}

void CReadMostlyMutex::unlock_shared()
{
    // The slot is found by thread, so the thread that locked must be the one that unlocks. Release
    // order makes the reader's work complete before a writer sees the count fall.
    m_slots[ThisThreadSlot()].readers.fetch_sub(1, std::memory_order_release);
}

// m_writers admits one writer at a time; the flag then holds off new readers while the scan waits
// for those already inside. A thread that holds the shared lock must not call this, as it would
// wait for its own count.
void CReadMostlyMutex::lock()
{
    m_writers.lock();
    m_writer.store(true, std::memory_order_seq_cst);
    for (ReaderSlot& slot : m_slots) {
        while (slot.readers.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    }
}

void CReadMostlyMutex::unlock()
{
    // The flag drops before the mutex. In the other order the next writer could raise the flag and
    // have this store clear it, letting readers in beside that writer.
    m_writer.store(false, std::memory_order_seq_cst);
    m_writers.unlock();
}

namespace {

/** The 64-byte salt block of one hasher: the nonce, then the hasher's tag
 *  byte and 31 zero bytes. */
std::array<unsigned char, 64> SaltBlock(const uint256& nonce, unsigned char tag)
{
    // 32 + 1 + 31 bytes fill exactly one SHA-256 block, so a hasher fed with it has compressed the
    // salt already, and each copy starts from that state.
    std::array<unsigned char, 64> block{};
    std::copy(nonce.begin(), nonce.end(), block.begin());
    block[32] = tag;
    return block;
}

} // namespace

CVerificationCache::CVerificationCache()
{
    // Drawn once per cache object, so entries have no meaning in another cache or another run. The
    // tags keep the four kinds of entry apart even where their remaining bytes agree.
    const uint256 nonce = GetRandHash();
    const auto ecdsa = SaltBlock(nonce, 'E');
    const auto schnorr = SaltBlock(nonce, 'S');
    const auto range = SaltBlock(nonce, 'r');
    const auto surjection = SaltBlock(nonce, 's');
    m_salted_hasher_ecdsa.Write(ecdsa.data(), ecdsa.size());
    m_salted_hasher_schnorr.Write(schnorr.data(), schnorr.size());
    m_salted_hasher_rangeproof.write(std::as_bytes(std::span(range)));
    m_salted_hasher_surjectionproof.write(std::as_bytes(std::span(surjection)));
}

uint256 CVerificationCache::ComputeEntryEcdsa(const uint256& hash, std::span<const unsigned char> sig, const CPubKey& pubkey) const
{
    uint256 entry;
    // Hashes on a copy, so the member keeps its state just after the salt for the next call and
    // this method can stay const.
    CSHA256(m_salted_hasher_ecdsa)
        .Write(hash.begin(), 32)
        .Write(pubkey.data(), pubkey.size())
        .Write(sig.data(), sig.size())
        .Finalize(entry.begin());
    return entry;
}

uint256 CVerificationCache::ComputeEntrySchnorr(const uint256& hash, std::span<const unsigned char> sig,
                                                const CSchnorrPubKey& pubkey) const
{
    uint256 entry;
    // The layout matches the ECDSA entry and only the salt differs. That difference lets both
    // kinds share g_signature_cache without one standing in for the other.
    CSHA256(m_salted_hasher_schnorr)
        .Write(hash.begin(), 32)
        .Write(pubkey.data(), pubkey.size())
        .Write(sig.data(), sig.size())
        .Finalize(entry.begin());
    return entry;
}

namespace {

// Putting the length first makes the field borders part of the hash. Without it, the fields "ab",
// "c" and "a", "bc" would feed in the same bytes.
void WriteLengthPrefixed(HashingWriter& writer, std::span<const unsigned char> bytes)
{
    WriteCompactSize(writer, bytes.size());
    writer.write(std::as_bytes(bytes));
}

} // namespace

uint256 CVerificationCache::ComputeEntryRangeProof(std::span<const unsigned char> proof, std::span<const unsigned char> value_commitment,
                                                   std::span<const unsigned char> asset_commitment, const CScript& script) const
{
    HashingWriter writer(m_salted_hasher_rangeproof);
    WriteLengthPrefixed(writer, proof);
    WriteLengthPrefixed(writer, value_commitment);
    WriteLengthPrefixed(writer, asset_commitment);
    // The script belongs in the entry because VerifyRangeProof's answer depends on it, both as
    // data the proof covers and in the rule for a zero minimum. The same proof under another
    // script must be checked anew.
    WriteLengthPrefixed(writer, std::span<const unsigned char>(script.data(), script.size()));
    return writer.GetSHA256();
}

uint256 CVerificationCache::ComputeEntrySurjectionProof(const uint256& wtxid, std::span<const unsigned char> serialized_proof,
                                                        const secp256k1_generator& output_generator,
                                                        std::span<const secp256k1_generator> input_generators) const
{
    HashingWriter writer(m_salted_hasher_surjectionproof);
    // The wtxid has a fixed 32 bytes and needs no length before it.
    writer.write(std::as_bytes(std::span<const unsigned char>(wtxid.begin(), 32)));
    WriteLengthPrefixed(writer, serialized_proof);
    WriteLengthPrefixed(writer, std::span<const unsigned char>(output_generator.data, sizeof(output_generator.data)));
    // The joined input generators: one length, then every 64-byte form.
    WriteCompactSize(writer, input_generators.size() * sizeof(secp256k1_generator::data));
    // Two generators give the length 128 and then 2 x 64 bytes. Their order counts: the same set
    // in another order is another entry.
    for (const secp256k1_generator& gen : input_generators) {
        writer.write(std::as_bytes(std::span<const unsigned char>(gen.data, sizeof(gen.data))));
    }
    return writer.GetSHA256();
}

bool CVerificationCache::Get(const uint256& entry, bool erase) const
{
    // Shared even when erase is set, so m_set.contains has to cope with several threads calling it
    // at once, erasing or not.
    std::shared_lock lock(m_mutex);
    return m_set.contains(entry, erase);
}

void CVerificationCache::Set(const uint256& entry)
{
    std::unique_lock lock(m_mutex);
    m_set.insert(entry);
}

uint32_t CVerificationCache::setup(uint32_t n)
{
    // Exclusive, so that no lookup runs while the storage is being resized.
    std::unique_lock lock(m_mutex);
    return m_set.setup(n);
}

// Separate objects, each with its own nonce, lock and storage, so inserting a proof entry does not
// hold up signature lookups.
CVerificationCache g_signature_cache;
CVerificationCache g_rangeproof_cache;
CVerificationCache g_surjectionproof_cache;

namespace {

constexpr int64_t DEFAULT_MAX_SIG_CACHE_MIB = 32;
constexpr int64_t MAX_CACHE_SHARE_MIB = 16384;

/** Sizes one cache from -maxsigcachesize. requested_shown is the second value
 *  of the log line: twice the share for the signature cache, the share for
 *  the proof caches. */
bool InitCache(CVerificationCache& cache, const char* name, bool signature_line, std::string& error)
{
    const int64_t n = g_args.GetIntArg("-maxsigcachesize", DEFAULT_MAX_SIG_CACHE_MIB);
    // Each cache gets a quarter of the setting: 32 gives 8 MiB, or 262144 entries of 32 bytes,
    // while anything up to 3, negatives included, gives 0. The cap comes before the shift: 16384
    // MiB is 2^34 bytes and 2^29 entries, which fits the uint32_t that setup takes.
    const size_t share_mib = n <= 3 ? 0 : size_t(std::min<int64_t>(n / 4, MAX_CACHE_SHARE_MIB));
    const size_t entries = (share_mib << 20) / sizeof(uint256);
    uint32_t slots;
    try {
        slots = cache.setup(static_cast<uint32_t>(entries));
    } catch (const std::exception&) {
        // std::bad_alloc, or std::length_error from a container: either way
        // the machine cannot give this share.
        error = tinyformat::format("Unable to allocate %zu MiB for the %s cache; lower -maxsigcachesize (now %d)", share_mib, name, n);
        LogPrintf("%s\n", error);
        return false;
    }
    const size_t requested = signature_line ? 2 * share_mib : share_mib;
    // The first figure is worked out from the slots setup returned, not from the share that was
    // asked for.
    LogPrintf("Using %zu MiB out of %zu/4 requested for %s cache, able to store %zu elements\n",
              (size_t(slots) * sizeof(uint256)) >> 20, requested, name, size_t(slots));
    return true;
}

} // namespace

bool InitSignatureCache(std::string& error) { return InitCache(g_signature_cache, "signature", true, error); }
bool InitRangeproofCache(std::string& error) { return InitCache(g_rangeproof_cache, "rangeproof", false, error); }
bool InitSurjectionproofCache(std::string& error) { return InitCache(g_surjectionproof_cache, "surjectionproof", false, error); }

bool CachingTransactionSignatureChecker::VerifyEcdsa(const std::vector<unsigned char>& sig, const CPubKey& pubkey,
                                                     const uint256& sighash) const
{
    const uint256 entry = g_signature_cache.ComputeEntryEcdsa(sighash, sig, pubkey);
    // A hit answers for a signature that has verified before. A checker that does not store also
    // asks for the entry to be erased, so its place can be reused.
    if (g_signature_cache.Get(entry, !m_store)) return true;
    if (!TransactionSignatureChecker::VerifyEcdsa(sig, pubkey, sighash)) return false;
    // Stored only after success; an entry for a failed check would turn into a pass at the next
    // lookup.
    if (m_store) g_signature_cache.Set(entry);
    return true;
}

bool CachingTransactionSignatureChecker::VerifySchnorr(std::span<const unsigned char> sig, const CSchnorrPubKey& pubkey,
                                                       const uint256& sighash) const
{
    const uint256 entry = g_signature_cache.ComputeEntrySchnorr(sighash, sig, pubkey);
    // The entry covers sighash, key and signature, so a change in any one of them misses and leads
    // to the full check.
    if (g_signature_cache.Get(entry, !m_store)) return true;
    if (!TransactionSignatureChecker::VerifySchnorr(sig, pubkey, sighash)) return false;
    if (m_store) g_signature_cache.Set(entry);
    return true;
}

bool CachingRangeProofChecker::VerifyRangeProof(const std::vector<unsigned char>& proof,
                                                const std::vector<unsigned char>& value_commitment,
                                                const std::vector<unsigned char>& asset_commitment, const CScript& script,
                                                const secp256k1_context* ctx) const
{
    const uint256 entry = g_rangeproof_cache.ComputeEntryRangeProof(proof, value_commitment, asset_commitment, script);
    if (g_rangeproof_cache.Get(entry, !m_store)) return true;
    // Returns before the parsers and the verifier are called, so the library is not handed an
    // empty proof.
    if (proof.empty()) return false;

    // The parsers read exactly 33 bytes: shorter or longer input is refused
    // here, never read past.
    secp256k1_pedersen_commitment commit;
    secp256k1_generator gen;
    if (value_commitment.size() != 33 || asset_commitment.size() != 33) return false;
    if (secp256k1_pedersen_commitment_parse(ctx, &commit, value_commitment.data()) != 1) return false;
    if (secp256k1_generator_parse(ctx, &gen, asset_commitment.data()) != 1) return false;

    uint64_t min_value = 0, max_value = 0;
    // The script is the extra data the proof was made over, so verifying against a different
    // script fails. An empty script is passed as null with length 0.
    const unsigned char* extra = script.empty() ? nullptr : script.data();
    if (secp256k1_rangeproof_verify(ctx, &min_value, &max_value, &commit, proof.data(), proof.size(), extra, script.size(), &gen) != 1) {
        return false;
    }
    // A proof that allows zero is only acceptable where the value cannot be
    // spent: burns and over-long scripts, or the fee output in quillon mode.
    if (min_value == 0) {
        // Applies only when the proven minimum is 0; from 1 upwards the block is skipped. A
        // spendable script is then refused although its proof verified. The emptiness test must
        // stay ahead of script[0], which an empty script does not have.
        const bool unspendable = (!script.empty() && script[0] == OP_RETURN) || script.size() > MAX_SCRIPT_SIZE ||
                                 (script.empty() && g_con_quillonmode);
        if (!unspendable) return false;
    }
    // Must stay after the zero-minimum rule: a hit returns true at once and skips that rule along
    // with the proof.
    if (m_store) g_rangeproof_cache.Set(entry);
    return true;
}

bool CachingSurjectionProofChecker::VerifySurjectionProof(const secp256k1_surjectionproof& proof,
                                                          const std::vector<secp256k1_generator>& input_generators,
                                                          const secp256k1_generator& output_generator,
                                                          const secp256k1_context* secp256k1_ctx_verify_amounts, const uint256& wtxid) const
{
    size_t proof_len = secp256k1_surjectionproof_serialized_size(secp256k1_ctx_verify_amounts, &proof);
    std::vector<unsigned char> vchproof(proof_len);
    // A parsed proof always fits the size it reports.
    KORVANE_CRYPTO_ASSERT(secp256k1_surjectionproof_serialize(secp256k1_ctx_verify_amounts, vchproof.data(), &proof_len, &proof) == 1);
    // proof_len goes in as the buffer's capacity and comes back as the bytes written, so the
    // resize cuts any unused tail before the proof is hashed.
    vchproof.resize(proof_len);

    // The wtxid takes no part in the proof check itself; having it in the entry limits a hit to
    // the same transaction.
    const uint256 entry = g_surjectionproof_cache.ComputeEntrySurjectionProof(wtxid, vchproof, output_generator, input_generators);
    if (g_surjectionproof_cache.Get(entry, !m_store)) return true;
    // No input generators: nothing to prove membership in (and the library
    // would treat the missing array as a broken call).
    if (input_generators.empty()) return false;
    // Input generators are passed in the order they were hashed, so the entry stands for exactly
    // this call's proof, inputs and output.
    if (secp256k1_surjectionproof_verify(secp256k1_ctx_verify_amounts, &proof, input_generators.data(), input_generators.size(), &output_generator) != 1) {
        return false;
    }
    if (m_store) g_surjectionproof_cache.Set(entry);
    return true;
}
