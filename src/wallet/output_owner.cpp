#include <wallet/output_owner.h>

#include <wallet/descriptor_spkm.h>
#include <wallet/script_owners.h>
#include <wallet/transaction.h>

namespace wallet {

const OutputOwnerEntry& CurrentOutputOwner(const ScriptOwnerIndex& index, const CWalletTx& wtx, unsigned int n)
{
    std::vector<OutputOwnerEntry>& entries = wtx.m_output_owners;
    if (entries.size() != wtx.tx->vout.size()) entries.assign(wtx.tx->vout.size(), OutputOwnerEntry{});
    OutputOwnerEntry& entry = entries[n];
    // Read before the lookup: a change racing with it leaves the entry
    // stamped as older than the change, so it is looked up again.
    const uint64_t changes = index.Changes();
    const uint64_t additions = index.Additions();
    if (entry.changes != 0) {
        if (entry.owner ? entry.changes == changes : !index.AddedAfter(entry.bucket, entry.additions)) return entry;
    }
    const CScript& script = wtx.tx->vout[n].scriptPubKey;
    int32_t at = -1;
    const DescriptorScriptPubKeyMan* owner = index.First(script, &at);
    entry = OutputOwnerEntry{};
    entry.changes = changes;
    entry.additions = additions;
    entry.owner = owner;
    entry.index = owner ? at : -1;
    if (!owner) entry.bucket = index.BucketOf(script);
    return entry;
}

bool SolveOwnedOutput(const CWalletTx& wtx, unsigned int n, bool use_max_sig, int& input_bytes)
{
    OutputOwnerEntry& entry = wtx.m_output_owners[n];
    int& bytes = entry.input_bytes[use_max_sig ? 1 : 0];
    if (entry.solvable >= 0 && bytes != -2) {
        input_bytes = bytes;
        return entry.solvable == 1;
    }
    const bool solvable = entry.owner->SolveAt(entry.index, wtx.tx->vout[n], use_max_sig, input_bytes);
    // Only answers that found the expansion are kept: one the manager could
    // not make yet may be made later.
    if (solvable && input_bytes != -1) {
        entry.solvable = 1;
        bytes = input_bytes;
    }
    return solvable;
}

} // namespace wallet
