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
// The index has its own mutex, a leaf: managers call it while holding their
// own mutex and it never calls out, so any thread may ask it. The managers
// it names are owned by the wallet and live while they are attached.
#ifndef KORVANE_WALLET_SCRIPT_OWNERS_H
#define KORVANE_WALLET_SCRIPT_OWNERS_H

#include <script/script.h>
#include <uint256.h>
#include <util/hasher.h>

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
};

} // namespace wallet

#endif // KORVANE_WALLET_SCRIPT_OWNERS_H
