// The wallet-wide index of the output scripts its descriptor managers hold:
// for each script, the managers whose script map holds it, in id order. It
// makes ownership, the solving provider and the input size of a script one
// lookup, whatever the number of descriptors.
//
// A descriptor manager built on a wallet is attached to that wallet's index
// for its whole life: it reports every script it adds to its map (load,
// top-up), drops its scripts when its maps are reset (a replaced record) and
// detaches when destroyed. The index therefore answers, for any script,
// exactly what asking every attached manager in turn would.
//
// Stamps let callers keep its answers: Changes() moves whenever the
// holders of a script already held change (a further holder, a new index,
// a removal), so an answer naming a holder stays what First() gives while
// Changes() stays (a removal also ends what a manager's expansion gave for
// its scripts). Additions() counts the adds that gave scripts their first
// holder, and each of a fixed number of script buckets records the count
// of the last one to reach it: an answer naming no holder, read at count
// a, stays while the script's bucket records no count above a.
//
// The index has its own mutex, a leaf: managers call it while holding their
// own mutex and it never calls out, so any thread may ask it. The managers
// it names are owned by the wallet and live while they are attached.
#ifndef KORVANE_WALLET_SCRIPT_OWNERS_H
#define KORVANE_WALLET_SCRIPT_OWNERS_H

#include <script/script.h>
#include <uint256.h>
#include <util/hasher.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace wallet {

class DescriptorScriptPubKeyMan;

class ScriptOwnerIndex
{
public:
    /** Counts an attached manager (at its construction). */
    void Attach();
    /** Drops the manager's scripts and stops counting it (at destruction). */
    void Detach(DescriptorScriptPubKeyMan& man, const std::vector<CScript>& scripts);
    /** Number of attached managers. */
    size_t ManagerCount() const;

    /** Records that man (with this id) holds each script at index; a script
     *  it is already recorded for takes the new index (a manager's map keeps
     *  the last index that produced a script). */
    void Add(DescriptorScriptPubKeyMan& man, const uint256& id, int32_t index, const std::vector<CScript>& scripts);
    /** Makes room for count more scripts (a load about to add them). */
    void Reserve(size_t count);
    /** Forgets that man holds each script. */
    void Remove(DescriptorScriptPubKeyMan& man, const std::vector<CScript>& scripts);

    bool Contains(const CScript& script) const;
    /** The holder with the lowest id; null when none. With index, also the
     *  index at which that holder produces the script. */
    DescriptorScriptPubKeyMan* First(const CScript& script, int32_t* index = nullptr) const;
    /** Every holder, in id order. */
    std::vector<DescriptorScriptPubKeyMan*> Holders(const CScript& script) const;
    /** Number of distinct scripts held. */
    size_t ScriptCount() const;

    /** The stamps described above; both start at 1. */
    uint64_t Changes() const { return m_changes.load(std::memory_order_acquire); }
    uint64_t Additions() const { return m_additions.load(std::memory_order_acquire); }
    /** The bucket of script, and whether an add counted above additions
     *  reached that bucket. */
    uint32_t BucketOf(const CScript& script) const;
    bool AddedAfter(uint32_t bucket, uint64_t additions) const
    {
        return m_added_at[bucket].load(std::memory_order_acquire) > additions;
    }

private:
    struct Holder {
        uint256 id;
        DescriptorScriptPubKeyMan* man;
        int32_t index;
    };
    struct ScriptHasher {
        ByteSpanBucketHasher hasher;
        size_t operator()(const CScript& script) const { return hasher(std::span<const unsigned char>(script.data(), script.size())); }
    };

    mutable std::mutex m_mutex;
    size_t m_managers{0};
    std::unordered_map<CScript, std::vector<Holder>, ScriptHasher> m_holders;
    static constexpr uint32_t ADDITION_BUCKETS{4096};

    std::atomic<uint64_t> m_changes{1};
    std::atomic<uint64_t> m_additions{1};
    std::array<std::atomic<uint64_t>, ADDITION_BUCKETS> m_added_at{};
    /** Never changes, so BucketOf needs no lock. */
    const ScriptHasher m_bucket_hasher;
};

} // namespace wallet

#endif // KORVANE_WALLET_SCRIPT_OWNERS_H
