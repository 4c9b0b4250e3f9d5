/*
 * Keeps accepted transactions in a small vector in arrival order, each with the height it was
 * submitted at. Add appends, Update removes what a connected block confirms or outdates, and
 * readers get copies, so they need no lock afterwards. Callers can test a transaction with
 * CreatesSupervisionRecord; Add itself does not.
 */
#include <supervision_submit.h>

#include <logging.h>
#include <primitives/block.h>
#include <supervision.h>
#include <tinyformat.h>

#include <algorithm>
#include <set>

bool CreatesSupervisionRecord(const CTransaction& tx)
{
    return std::any_of(tx.vout.begin(), tx.vout.end(),
                       [](const CTxOut& out) { return ParseSupervisionRecordScript(out.scriptPubKey).has_value(); });
}

bool PrivateSubmissionQueue::Add(const SharedTransaction& tx, int32_t height, std::string& error)
{
    // One lock spans both tests and the append, so two callers cannot both take the last slot or
    // add the same txid.
    std::lock_guard lock(m_mutex);
    if (m_entries.size() >= kMaxPrivateSubmissions) {
        error = tinyformat::format("submission queue is full (%u entries)", unsigned(kMaxPrivateSubmissions));
        return false;
    }
    const uint256& txid = tx->GetHash();
    if (std::any_of(m_entries.begin(), m_entries.end(), [&](const PrivateSubmission& e) { return e.tx->GetHash() == txid; })) {
        error = "already submitted";
        return false;
    }
    m_entries.push_back({tx, height});
    LogPrintf("Supervision: accepted private submission %s at height %d\n", txid.GetHex(), height);
    return true;
}

void PrivateSubmissionQueue::Update(const CBlock& block, int32_t height)
{
    std::lock_guard lock(m_mutex);
    if (m_entries.empty()) return;
    std::set<uint256> mined;
    for (const auto& tx : block.vtx) mined.insert(tx->GetHash());
    std::erase_if(m_entries, [&](const PrivateSubmission& entry) {
        const uint256& txid = entry.tx->GetHash();
        // Confirmation is tested before age, so an entry mined in the very block that would expire
        // it is logged as confirmed.
        if (mined.count(txid)) {
            LogPrintf("Supervision: private submission %s confirmed\n", txid.GetHex());
            return true;
        }
        // An entry from height 100 stays at block 119 (19 blocks) and goes at 120 (20 blocks).
        // Widening to 64 bits keeps the subtraction from overflowing.
        if (int64_t(height) - entry.height >= kPrivateSubmissionExpiryBlocks) {
            LogPrintf("Supervision: private submission %s expired unmined after %d blocks; resubmit, and to more producers\n",
                      txid.GetHex(), kPrivateSubmissionExpiryBlocks);
            return true;
        }
        return false;
    });
}

int32_t PrivateSubmissionQueue::HeightOf(const uint256& txid) const
{
    std::lock_guard lock(m_mutex);
    for (const PrivateSubmission& entry : m_entries) {
        if (entry.tx->GetHash() == txid) return entry.height;
    }
    return -1;
}

std::vector<SharedTransaction> PrivateSubmissionQueue::Snapshot() const
{
    std::lock_guard lock(m_mutex);
    std::vector<SharedTransaction> out;
    out.reserve(m_entries.size());
    for (const PrivateSubmission& entry : m_entries) out.push_back(entry.tx);
    return out;
}

size_t PrivateSubmissionQueue::Size() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

void PrivateSubmissionQueue::Clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

PrivateSubmissionQueue& GetPrivateSubmissionQueue()
{
    // The language makes the first-use initialisation of this local static thread-safe.
    static PrivateSubmissionQueue queue;
    return queue;
}
