// The producer object: construction and options, keys, waking, timings,
// the proposal collection, adoption of certified blocks and publication.
// The thread and Step, the round driver, the proposer and the message
// handlers live in their own pos_producer_*.cpp files.
#include <pos_producer.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <common/args.h>
#include <logging.h>
#include <pos/params.h>
#include <validation_chainstate.h>

#include <algorithm>
#include <utility>

// State shared by a published producer and the deleter of its handle. Both hold it through a
// shared_ptr, so the deleter can still lock and notify while Withdraw is returning. The mutex
// guards released.
struct PosProducer::Publication {
    std::mutex mutex;
    std::condition_variable cv;
    bool released{false};
};

namespace {
// The running producer as GetPosProducer hands it out. The pointer does not
// own the producer: its deleter, run when the last copy is released, tells
// Withdraw that no caller uses the producer any more.
std::mutex g_pos_producer_mutex;
// Null while no producer is published; read and replaced under g_pos_producer_mutex.
std::shared_ptr<PosProducer> g_pos_producer;

// Negative settings become 0, which WindowMs and RoundMs take as not set.
int64_t ClampOption(int64_t value, int64_t max) { return std::clamp<int64_t>(value, 0, max); }
} // namespace

PosProducer::PosProducer(ChainstateManager& chainman, CTxMemPool& mempool, const CChainParameters& chainparams,
                         PosPeers* connman, std::vector<CKey> keys)
    : PosProducer(chainman, mempool, chainparams, connman, std::move(keys), g_args)
{
}

// The member initialisers run before ReadOptions, which needs m_chainparams to find out the chain.
PosProducer::PosProducer(ChainstateManager& chainman, CTxMemPool& mempool, const CChainParameters& chainparams,
                         PosPeers* connman, std::vector<CKey> keys, const ArgsManager& args)
    : m_chainman(chainman), m_mempool(mempool), m_chainparams(chainparams), m_connman(connman), m_keys(std::move(keys))
{
    ReadOptions(args);
}

bool PosProducer::ChainAllowsFaultyLeader(const std::string& chain)
{
    // Only test chains: regtest and custom chains (any name that is not one
    // of the public networks).
    static const std::string public_chains[] = {
        CBaseChainParams::MAIN,      CBaseChainParams::KORVANE,       CBaseChainParams::TESTNET,
        CBaseChainParams::SIGNET,    CBaseChainParams::ZIZOVOVA1,     CBaseChainParams::RERAREVI1VIDE,
        CBaseChainParams::REDOREDAREVUZA,
    };
    // A name missing from the list counts as a test chain, so a new public network has to be added
    // to it.
    return std::find(std::begin(public_chains), std::end(public_chains), chain) == std::end(public_chains);
}

void PosProducer::ReadOptions(const ArgsManager& args)
{
    const bool equivocate = args.GetBoolArg("-posbyzantineequivocate", false);
    const bool invalid = args.GetBoolArg("-posbyzantineinvalid", false);
    // The faulty-leader switches exist to test how honest nodes cope; a node
    // on a public network never acts on them.
    if ((equivocate || invalid) && !ChainAllowsFaultyLeader(m_chainparams.NetworkIDString())) {
        // Either switch on a public chain causes both to be ignored, and the two members keep
        // their initial values.
        LogPrintf("PoS producer: -posbyzantineequivocate and -posbyzantineinvalid are ignored on chain %s\n",
                  m_chainparams.NetworkIDString());
    } else {
        m_byzantine_equivocate = equivocate;
        m_byzantine_invalid = invalid;
    }
    m_debug_round_skew_ms = args.GetIntArg("-posdebugroundskewms", 0);
    // Seconds, at most an hour; clamped before the multiplication so that no
    // value given can overflow it.
    m_anchor_recovery_wait_ms = ClampOption(args.GetIntArg("-posanchorrecoverywait", 30), 3600) * 1000;
    // Both are capped at a minute; 0 leaves the length to be computed from the committee size.
    m_window_ms = ClampOption(args.GetIntArg("-poswindowms", 0), 60000);
    m_round_ms = ClampOption(args.GetIntArg("-posroundms", 0), 60000);
}

// Returns how many keys were really new. Invalid keys and keys already held are skipped, and the
// producer is woken only if something was added, after m_keys_mutex has been released.
int PosProducer::AddKeys(const std::vector<CKey>& keys)
{
    int added = 0;
    size_t total = 0;
    {
        std::lock_guard lock(m_keys_mutex);
        std::set<CPubKey> known;
        for (const CKey& key : m_keys) known.insert(key.GetPubKey());
        for (const CKey& key : keys) {
            if (!key.IsValid()) continue;
            // The insert fails for a loaded key and also for one repeated within this call, so
            // each key is stored once.
            if (!known.insert(key.GetPubKey()).second) continue;
            m_keys.push_back(key);
            ++added;
        }
        total = m_keys.size();
    }
    if (added > 0) {
        LogPrintf("PoS producer: %d staking key(s) added at runtime, %d loaded\n", added, total);
        Wake();
    }
    return added;
}

std::vector<CKey> PosProducer::GetKeys() const
{
    // The copy lets callers use the keys without holding the lock while AddKeys may be growing the
    // list.
    std::lock_guard lock(m_keys_mutex);
    return m_keys;
}

void PosProducer::Wake()
{
    {
        // Setting the flag under the mutex means that a waiter testing it under the same mutex
        // cannot miss the notification between its test and its sleep.
        std::lock_guard lock(m_wake_mutex);
        m_wake = true;
    }
    m_wake_cv.notify_all();
}

void PosProducer::UpdatedBlockTip(const CBlockIndex*, const CBlockIndex*, bool) { Wake(); }

int64_t PosProducer::WindowMs() const
{
    if (m_window_ms >= 1) return m_window_ms;
    // With a committee of 20 this gives 500 + 500 = 1000 ms, and RoundMs gives 700 + 700 = 1400
    // ms.
    return 500 + 25 * int64_t{PosCommitteeSize()};
}

int64_t PosProducer::RoundMs() const
{
    if (m_round_ms >= 1) return m_round_ms;
    return 700 + 35 * int64_t{PosCommitteeSize()};
}

int PosProducer::RoundLimit() const
{
    std::lock_guard lock(m_round_mutex);
    // The limit is never below the committee size: 3 proposals with a committee of 5 give 5, and 8
    // proposals give 8.
    return std::max(static_cast<int>(m_proposals.size()), PosCommitteeSize());
}

std::shared_ptr<const CBlock> PosProducer::FindProposal(const uint256& hash) const
{
    std::lock_guard lock(m_round_mutex);
    for (const auto& [leader, stored] : m_proposals) {
        // The returned pointer shares ownership, so the block stays valid after the lock is
        // released and after StoreProposal clears the collection.
        if (stored.block && stored.block->GetHash() == hash) return stored.block;
    }
    return nullptr;
}

// Takes no lock itself, so the caller must hold m_round_mutex, under which the other methods read
// m_proposals. The collection belongs to one height: lower heights are dropped, and a higher one
// starts afresh.
void PosProducer::StoreProposal(std::shared_ptr<const CBlock> block, const CPubKey& leader, const uint256& leader_vrf_out,
                                int32_t height)
{
    if (height < m_round_height) return;
    if (height > m_round_height) {
        // Proposals, exclusions and shares all refer to the old height, so they are cleared
        // together; -1 and the null target mean that no share round has begun.
        m_round_height = height;
        m_proposals.clear();
        m_excluded_leaders.clear();
        m_shares.clear();
        m_share_round = -1;
        m_share_target.SetNull();
    }
    if (m_excluded_leaders.count(leader)) return;
    // The first proposal of a leader stays and later ones are ignored. Together with the size cap
    // this bounds the blocks held for one height.
    if (m_proposals.count(leader)) return;
    if (m_proposals.size() >= POS_MAX_PROPOSALS) return;
    m_proposals.emplace(leader, PosStoredProposal{std::move(block), leader_vrf_out});
}

// Looks for a certificate whose block is among the stored proposals and submits that block. False
// means either that no pair was found or that the block was not accepted.
bool PosProducer::TryConnectCertified()
{
    std::shared_ptr<CBlock> adopted;
    {
        std::lock_guard lock(m_round_mutex);
        for (const auto& [hash, certified] : m_certificates) {
            for (const auto& [leader, stored] : m_proposals) {
                if (!stored.block || stored.block->GetHash() != hash) continue;
                // The stored block is const and shared with other holders, so the certificate's
                // solution goes into a copy.
                adopted = std::make_shared<CBlock>(*stored.block);
                adopted->proof.solution = certified.proof.solution;
                break;
            }
            if (adopted) break;
        }
    }
    if (!adopted) return false;
    const uint256 hash = adopted->GetHash();
    const uint32_t height = adopted->nHeight;
    // Runs after m_round_mutex is released, so block processing does not hold up threads that need
    // the round state.
    const bool accepted = m_chainman.ProcessNewBlock(m_chainparams, adopted, /*force_processing=*/true, /*new_block=*/nullptr);
    if (accepted) {
        LogPrintf("PoS gossip: adopted certified block %s at height %d from certificate gossip\n", hash.ToString(), height);
    }
    return accepted;
}

// A second call before Withdraw does nothing. The handle points at this object without owning it,
// so Withdraw must finish before the producer is destroyed.
void PosProducer::Publish()
{
    if (m_publication) return;
    auto publication = std::make_shared<Publication>();
    std::shared_ptr<PosProducer> handle(this, [publication](PosProducer*) {
        {
            std::lock_guard lock(publication->mutex);
            publication->released = true;
        }
        publication->cv.notify_all();
    });
    m_publication = publication;
    std::shared_ptr<PosProducer> previous;
    {
        std::lock_guard lock(g_pos_producer_mutex);
        previous = std::exchange(g_pos_producer, std::move(handle));
    }
    // previous (another producer's handle) is released here, outside the lock.
}

// Blocks until every copy handed out by GetPosProducer is gone; a thread that still holds one
// itself would wait for ever. Without an earlier Publish, or on a second call, it returns at once.
void PosProducer::Withdraw()
{
    std::shared_ptr<Publication> publication = std::move(m_publication);
    if (!publication) return;
    std::shared_ptr<PosProducer> mine;
    {
        std::lock_guard lock(g_pos_producer_mutex);
        // Another producer may have replaced this one since Publish, and its handle must be left
        // in place.
        if (g_pos_producer.get() == this) mine = std::move(g_pos_producer);
    }
    // This reference has to go before the wait, as the deleter that sets released runs only when
    // the last copy is dropped. If that has already happened, the predicate ends the wait at once.
    mine.reset();
    std::unique_lock lock(publication->mutex);
    publication->cv.wait(lock, [&] { return publication->released; });
}

std::shared_ptr<PosProducer> GetPosProducer()
{
    // Gives null when nothing is published. Callers should keep the copy only briefly, since it
    // holds up Withdraw.
    std::lock_guard lock(g_pos_producer_mutex);
    return g_pos_producer;
}

std::optional<std::vector<unsigned char>> ProposalLeaderSignature(const CScript& solution)
{
    CScript::const_iterator pc = solution.begin();
    ScriptOpcode opcode;
    std::vector<unsigned char> data;
    if (!solution.GetOp(pc, opcode, data)) return std::nullopt;
    // Opcodes above OP_PUSHDATA4 push no data bytes from the script, and OP_0 yields an empty
    // string; both give none. Just the first item is read, and the signature is not verified here.
    if (opcode > OP_PUSHDATA4 || data.empty()) return std::nullopt;
    return data;
}

// The second remainder makes negative times round down too: 1234 gives 1000, and -1 gives -1 - 999
// = -1000. CeilToSecondMs negates twice, so 1234 becomes -(-2000) = 2000, while whole seconds stay
// unchanged.
int64_t FloorToSecondMs(int64_t ms) { return ms - (((ms % 1000) + 1000) % 1000); }
int64_t CeilToSecondMs(int64_t ms) { return -FloorToSecondMs(-ms); }
