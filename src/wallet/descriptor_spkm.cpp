// The descriptor manager: record, range and cache, addresses, keys and
// signing, and the set-up of a new wallet's descriptors.
#include <wallet/descriptor_spkm.h>

#include <chainparams.h>
#include <common/args.h>
#include <common/signmessage.h>
#include <crypto/sha256.h>
#include <key_io.h>
#include <logging.h>
#include <util/alloc_failure.h>
#include <util/crash_points.h>
#include <util/time.h>
#include <wallet/out_of_memory.h>
#include <wallet/script_owners.h>
#include <wallet/sharded_work.h>
#include <wallet/spend_size.h>
#include <wallet/store_points.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <tuple>

namespace wallet {

namespace {

std::vector<CPubKey> PubKeysOf(const FlatSigningProvider& provider)
{
    std::vector<CPubKey> keys;
    for (const auto& [id, pubkey] : provider.pubkeys) keys.push_back(pubkey);
    for (const auto& [id, entry] : provider.origins) keys.push_back(entry.first);
    return keys;
}

/** The distinct keys of one position's expansion. */
uint64_t KeyCountOf(const FlatSigningProvider& provider)
{
    std::vector<CPubKey> keys = PubKeysOf(provider);
    std::sort(keys.begin(), keys.end());
    return uint64_t(std::unique(keys.begin(), keys.end()) - keys.begin());
}

/** The scripts of scripts too long to be held inline. */
uint64_t LongScriptsOf(const std::vector<CScript>& scripts)
{
    return uint64_t(std::count_if(scripts.begin(), scripts.end(), [](const CScript& s) { return s.size() > SCRIPT_INLINE_BYTES; }));
}

/** A solving provider handed out over a kept expansion, without a copy. */
class SharedExpansionProvider final : public SigningProvider
{
public:
    explicit SharedExpansionProvider(std::shared_ptr<const FlatSigningProvider> provider) : m_provider(std::move(provider)) {}
    bool GetCScript(const CScriptID& id, CScript& script) const override { return m_provider->GetCScript(id, script); }
    bool HaveCScript(const CScriptID& id) const override { return m_provider->HaveCScript(id); }
    bool GetPubKey(const CKeyHash& id, CPubKey& pubkey) const override { return m_provider->GetPubKey(id, pubkey); }
    bool GetKey(const CKeyHash& id, CKey& key) const override { return m_provider->GetKey(id, key); }
    bool HaveKey(const CKeyHash& id) const override { return m_provider->HaveKey(id); }
    bool GetKeyOrigin(const CKeyHash& id, KeyOrigin& origin) const override { return m_provider->GetKeyOrigin(id, origin); }
    bool GetTaprootSpendData(const CSchnorrPubKey& key, TaprootSpendData& data) const override
    {
        return m_provider->GetTaprootSpendData(key, data);
    }

private:
    const std::shared_ptr<const FlatSigningProvider> m_provider;
};

/** What a load keeps of one index's expansion from the cache: its scripts
 *  and the ids of its distinct keys. The provider itself is made again when
 *  an index is first asked for (a load holds what it records, not every
 *  index's provider), except for an index the wallet's transactions may
 *  pay, whose provider is kept as made. */
struct CacheExpansion {
    bool ok{false};
    std::vector<CScript> scripts;
    std::vector<CKeyHash> keys;
    std::shared_ptr<FlatSigningProvider> provider;
};

/** The looks at a cache made to count a load. */
std::atomic<uint64_t> g_load_walks{0};

/** Indexes a load expands ahead of recording them, at most. */
constexpr size_t LOAD_BATCH_INDEXES = size_t{1} << 16;

/** The indexes past the next one handed out whose expansion a top-up
 *  keeps as made (with the script's solvability and input size worked
 *  out): those the next addresses use, so that the first spend of a coin
 *  paid to one does not make it. A top-up keeps of the indexes past them
 *  what a load keeps (their scripts and key ids): a refill of a large pool
 *  then holds what a load of the same wallet holds. */
constexpr int64_t TOPUP_KEPT_AHEAD = DEFAULT_KEYPOOL_SIZE;

/** Below this many indexes a load expands on its own thread. */
constexpr size_t PARALLEL_EXPANSION_MIN = 256;

/** Expands the descriptor from the cache at start, start + 1, ... into
 *  out[0], out[1], ...: each index's expansion depends on the descriptor
 *  and the cache alone, both read-only here, so a long range is shared out
 *  among threads (public derivation and taproot tweaks are most of a big
 *  wallet's load). The provider of an index one of whose scripts paid
 *  (when given) may hold is kept. */
void ExpandRangeFromCache(const Descriptor& desc, const DescriptorCache& cache, int32_t start, const PaidScripts* paid,
                          std::vector<CacheExpansion>& out)
{
    RunSharded(out.size(), PARALLEL_EXPANSION_MIN, [&](size_t begin, size_t end) {
        util::ReachCrashPoint(LOAD_POINT_EXPANSION);
        for (size_t k = begin; k < end; ++k) {
            CacheExpansion& e = out[k];
            FlatSigningProvider provider;
            e.ok = desc.ExpandFromCache(uint32_t(int64_t(start) + int64_t(k)), cache, e.scripts, provider);
            if (!e.ok) continue;
            // Both maps are keyed by each key's id.
            e.keys.reserve(provider.pubkeys.size() + provider.origins.size());
            for (const auto& [key_id, pubkey] : provider.pubkeys) e.keys.push_back(key_id);
            for (const auto& [key_id, entry] : provider.origins) e.keys.push_back(key_id);
            std::sort(e.keys.begin(), e.keys.end());
            e.keys.erase(std::unique(e.keys.begin(), e.keys.end()), e.keys.end());
            if (paid && std::any_of(e.scripts.begin(), e.scripts.end(), [&](const CScript& s) { return paid->MayPay(s); })) {
                e.provider = std::make_shared<FlatSigningProvider>(std::move(provider));
            }
        }
    });
}
/** The first eight bytes at p (fewer when size is less, the rest zero) as
 *  a big-endian number: comparing two of these compares those bytes as
 *  memcmp would, without touching the objects they were taken from. */
uint64_t LeadingWord(const unsigned char* p, size_t size)
{
    unsigned char bytes[8] = {};
    std::memcpy(bytes, p, std::min<size_t>(size, sizeof(bytes)));
    uint64_t word = 0;
    for (unsigned char b : bytes) word = (word << 8) | b;
    return word;
}

/** A script of an expansion: index offset k, position n; with its size and
 *  leading word, which decide most comparisons of the sort below. */
struct ScriptAt {
    const CScript* script;
    uint32_t k;
    uint32_t n;
    uint32_t size;
    uint64_t lead;
};

/** Where recording expansions one index after the other into empty maps
 *  stops: at the first index that did not expand (stop), or before that
 *  at the first script met a second time (repeat; the index where it was
 *  first met is repeat_first_index). whole: the indexes recorded whole. */
struct FirstRecord {
    size_t stop;
    std::optional<ScriptAt> repeat;
    int32_t repeat_first_index{0};
    size_t whole;
    size_t script_count{0};
};

/** Fills the empty script_index as recording expanded index by index
 *  would (each script at the first index met, up to where the recording
 *  stops, with the scripts of a failing index before its repeat), from
 *  the scripts sorted in the map's order, and says where it stops. */
FirstRecord RecordScriptsSorted(const std::vector<CacheExpansion>& expanded, int32_t start, std::map<CScript, int32_t>& script_index)
{
    FirstRecord record{expanded.size(), std::nullopt, 0, 0, 0};
    for (size_t k = 0; k < expanded.size(); ++k) {
        if (!expanded[k].ok) {
            record.stop = k;
            break;
        }
    }
    for (size_t k = 0; k < record.stop; ++k) record.script_count += expanded[k].scripts.size();
    std::vector<ScriptAt> scripts;
    scripts.reserve(record.script_count);
    for (size_t k = 0; k < record.stop; ++k) {
        for (size_t n = 0; n < expanded[k].scripts.size(); ++n) {
            const CScript& script = expanded[k].scripts[n];
            scripts.push_back({&script, uint32_t(k), uint32_t(n), uint32_t(script.size()), LeadingWord(script.data(), script.size())});
        }
    }
    // The map's own order (by size, then bytes), then the order met in.
    std::sort(scripts.begin(), scripts.end(), [](const ScriptAt& a, const ScriptAt& b) {
        if (a.size != b.size) return a.size < b.size;
        if (a.lead != b.lead) return a.lead < b.lead;
        const int bytes = std::memcmp(a.script->data(), b.script->data(), a.size);
        if (bytes != 0) return bytes < 0;
        return std::tie(a.k, a.n) < std::tie(b.k, b.n);
    });
    const auto same = [&](size_t a, size_t b) { return *scripts[a].script == *scripts[b].script; };
    for (size_t j = 1; j < scripts.size(); ++j) {
        // The second of a run of equal scripts is that script's first repeat.
        if (!same(j, j - 1) || (j >= 2 && same(j - 1, j - 2))) continue;
        if (!record.repeat || std::tie(scripts[j].k, scripts[j].n) < std::tie(record.repeat->k, record.repeat->n)) {
            record.repeat = scripts[j];
            record.repeat_first_index = start + int32_t(scripts[j - 1].k);
        }
    }
    record.whole = record.repeat ? record.repeat->k : record.stop;
    for (size_t j = 0; j < scripts.size(); ++j) {
        if (j > 0 && same(j, j - 1)) continue;
        const ScriptAt& at = scripts[j];
        const bool recorded = at.k < record.whole || (record.repeat && at.k == record.repeat->k && at.n < record.repeat->n);
        if (recorded) script_index.emplace_hint(script_index.end(), *at.script, start + int32_t(at.k));
    }
    return record;
}

} // namespace

uint64_t LoadWalksForTesting() { return g_load_walks.load(); }

DescriptorScriptPubKeyMan::DescriptorScriptPubKeyMan(WalletStorage& storage)
    : ScriptPubKeyMan(storage), m_owner_index(storage.ScriptOwners())
{
    if (m_owner_index) m_owner_index->Attach();
}

DescriptorScriptPubKeyMan::DescriptorScriptPubKeyMan(WalletStorage& storage, const WalletDescriptor& descriptor)
    : ScriptPubKeyMan(storage), m_wallet_descriptor(descriptor), m_owner_index(storage.ScriptOwners())
{
    if (m_owner_index) m_owner_index->Attach();
}

DescriptorScriptPubKeyMan::~DescriptorScriptPubKeyMan()
{
    if (m_owner_index) m_owner_index->Detach(*this, AllScripts());
    ReleaseLoadedKeys(m_held_keys);
}

void DescriptorScriptPubKeyMan::ClearIndexMaps()
{
    if (m_owner_index) m_owner_index->Remove(*this, AllScripts());
    m_script_index.clear();
    m_pubkey_index.clear();
    m_expansions.clear();
    m_max_cached_index = -1;
    ReleaseLoadedKeys(std::exchange(m_held_keys, 0));
}

LoadWalk DescriptorScriptPubKeyMan::WalkLoad(const DescriptorCache& cache) const
{
    g_load_walks.fetch_add(1, std::memory_order_relaxed);
    const int32_t start = m_wallet_descriptor.range_start;
    const int64_t range_end = std::max<int64_t>(m_wallet_descriptor.range_end, start);
    const LoadWalk none{m_wallet_descriptor.range_start, m_wallet_descriptor.range_end, start, {}};
    if (!m_wallet_descriptor.descriptor || start < 0 || start >= range_end) return none;
    const Descriptor& desc = *m_wallet_descriptor.descriptor;
    // A damaged record SetCache refuses before anything else: it holds nothing.
    if (!desc.IsRange() && range_end - start > 1) return none;
    // Each position of a descriptor expands to as many keys and scripts as
    // its first.
    LoadSize per_position;
    if (desc.CachedAt(cache, uint32_t(start)) != CachedKey::MISSING) {
        std::vector<CScript> scripts;
        FlatSigningProvider keys;
        if (desc.ExpandFromCache(uint32_t(start), cache, scripts, keys)) {
            per_position = {std::max<uint64_t>(KeyCountOf(keys), 1), uint64_t(scripts.size()), LongScriptsOf(scripts)};
        }
    }
    if (per_position.keys == 0) return none;
    // Only the positions some key has a stored entry for can differ from
    // the rest: at any other position each key gives what it gives
    // everywhere (its parent's derivation, a fixed key, or nothing). The
    // walk looks at those and at the first other position, which then
    // stands for every position after it.
    std::vector<uint32_t> stored;
    for (const auto& [key_index, derived] : cache.DerivedXpubs()) {
        for (const auto& [position, xpub] : derived) {
            if (position >= uint32_t(start) && int64_t(position) < range_end) stored.push_back(position);
        }
    }
    std::sort(stored.begin(), stored.end());
    stored.erase(std::unique(stored.begin(), stored.end()), stored.end());
    int64_t end = start;
    auto next_stored = stored.begin();
    while (end < range_end) {
        if (desc.CachedAt(cache, uint32_t(end)) == CachedKey::MISSING) break;
        if (next_stored == stored.end() || *next_stored != uint32_t(end)) {
            end = range_end;
            break;
        }
        ++next_stored;
        ++end;
    }
    const uint64_t positions = uint64_t(end - start);
    return {m_wallet_descriptor.range_start, m_wallet_descriptor.range_end, end,
            {positions * per_position.keys, positions * per_position.scripts, positions * per_position.long_scripts}};
}

LoadWalk DescriptorScriptPubKeyMan::WalkToLoad(const DescriptorCache& cache) const
{
    Lock lock(m_desc_mutex);
    return WalkLoad(cache);
}

DescriptorScriptPubKeyMan::IndexExpansion* DescriptorScriptPubKeyMan::ExpansionForIndex(int32_t index) const
{
    if (index < 0) return nullptr;
    IndexExpansion& entry = m_expansions[index];
    if (entry.provider) return &entry;
    auto provider = std::make_shared<FlatSigningProvider>();
    std::vector<CScript> scripts;
    if (!m_wallet_descriptor.descriptor->ExpandFromCache(uint32_t(index), m_wallet_descriptor.cache, scripts, *provider)) {
        m_expansions.erase(index);
        return nullptr;
    }
    entry.provider = std::move(provider);
    return &entry;
}

unsigned int DescriptorScriptPubKeyMan::TargetSize(unsigned int size) const
{
    if (size > 0) return size;
    return (unsigned int)std::max<int64_t>(
        std::min<int64_t>(g_args.GetIntArg("-keypool", DEFAULT_KEYPOOL_SIZE), std::numeric_limits<int32_t>::max()), 1);
}

uint256 DescriptorScriptPubKeyMan::GetID() const
{
    Lock lock(m_desc_mutex);
    const std::string text = m_wallet_descriptor.descriptor->ToString();
    uint256 id;
    CSHA256().Write(reinterpret_cast<const unsigned char*>(text.data()), text.size()).Finalize(id.begin());
    return id;
}

void DescriptorScriptPubKeyMan::WriteDescriptor()
{
    Lock lock(m_desc_mutex);
    WalletBatch batch(m_storage.GetDatabase());
    // Written, perhaps inside a caller's transaction that may be rolled back.
    m_changed_since_written = true;
    if (!batch.WriteDescriptor(GetID(), m_wallet_descriptor)) throw std::runtime_error("WriteDescriptor: writing descriptor failed");
}

void DescriptorScriptPubKeyMan::NoteStoredRecord(const uint256& id, std::span<const std::byte> value)
{
    Lock lock(m_desc_mutex);
    if (!m_wallet_descriptor.descriptor || id != GetID()) return;
    // A record stored in another form (an older encoding, trailing bytes)
    // is rewritten by the next top-up, as it always was.
    CDataStream written = MakeWalletStream();
    written << m_wallet_descriptor;
    if (written.size() == value.size() && std::equal(value.begin(), value.end(), written.begin())) m_changed_since_written = false;
}

WalletDescriptor DescriptorScriptPubKeyMan::GetWalletDescriptor() const
{
    Lock lock(m_desc_mutex);
    return m_wallet_descriptor;
}

std::optional<OutputType> DescriptorScriptPubKeyMan::DescriptorOutputType() const
{
    Lock lock(m_desc_mutex);
    return m_wallet_descriptor.descriptor->GetOutputType();
}

bool DescriptorScriptPubKeyMan::HasSameDescriptor(const WalletDescriptor& desc) const
{
    Lock lock(m_desc_mutex);
    return m_wallet_descriptor.descriptor && desc.descriptor && m_wallet_descriptor.descriptor->ToString() == desc.descriptor->ToString();
}

bool DescriptorScriptPubKeyMan::CheckDescriptorUpdate(const WalletDescriptor& descriptor, std::string& error) const
{
    Lock lock(m_desc_mutex);
    if (!HasSameDescriptor(descriptor)) {
        error = "can only update matching descriptor";
        return false;
    }
    if (descriptor.range_start > m_wallet_descriptor.range_start || descriptor.range_end < m_wallet_descriptor.range_end) {
        error = tinyformat::format("new range must include current range = [%d,%d]", m_wallet_descriptor.range_start,
                                   m_wallet_descriptor.range_end - 1);
        return false;
    }
    return true;
}

void DescriptorScriptPubKeyMan::UpdateWalletDescriptor(WalletDescriptor& descriptor)
{
    Lock lock(m_desc_mutex);
    std::string error;
    if (!CheckDescriptorUpdate(descriptor, error)) throw std::runtime_error("UpdateWalletDescriptor: " + error);
    ClearIndexMaps();
    m_wallet_descriptor = descriptor;
    m_changed_since_written = true;
}

void DescriptorScriptPubKeyMan::ReplaceWalletDescriptor(const WalletDescriptor& descriptor)
{
    Lock lock(m_desc_mutex);
    ClearIndexMaps();
    m_wallet_descriptor = descriptor;
    m_changed_since_written = true;
}

void DescriptorScriptPubKeyMan::SetCache(DescriptorCache&& cache, LoadReservation* reservation, const PaidScripts* paid,
                                         const LoadWalk* walked)
{
    Lock lock(m_desc_mutex);
    if (&cache != &m_wallet_descriptor.cache) {
        m_wallet_descriptor.cache = std::move(cache);
        m_expansions.clear();
    }
    SetCache(m_wallet_descriptor.cache, reservation, paid, walked);
}

void DescriptorScriptPubKeyMan::SetCache(const DescriptorCache& cache, LoadReservation* reservation, const PaidScripts* paid,
                                         const LoadWalk* walked)
{
    Lock lock(m_desc_mutex);
    if (&cache != &m_wallet_descriptor.cache) {
        m_wallet_descriptor.cache = cache;
        m_expansions.clear();
    }
    const uint256 id = GetID();
    const int32_t start = m_wallet_descriptor.range_start;
    const int64_t range_end = std::max<int64_t>(m_wallet_descriptor.range_end, start);
    const Descriptor& desc = *m_wallet_descriptor.descriptor;
    // An unranged descriptor has one script, at any index: a top-up gives
    // it the range [0, 1), and a record naming more (or a range below 0)
    // is damaged. It is refused before anything is expanded.
    if (start < 0 || (!desc.IsRange() && range_end - start > 1)) {
        throw std::runtime_error("Error: Unable to expand wallet descriptor from cache");
    }
    // A ranged key's stored keys are read; an unhardened position without
    // one is derived from the cached parent, as a file that stores the
    // parent key only for such a range needs. What loads hold is bounded:
    // a record asking more keys than the process has room for is refused
    // before anything is expanded, so a damaged or oversized end costs a
    // walk over the cache, not the node's memory. The walk also stops at
    // the first position the cache cannot give (a hardened one without
    // its key), where the load below stops and refuses.
    // The keys of every position, stored or derived, count against the
    // bound of the whole process (load_bound.h), beside what its loaded
    // wallets hold: taken from the wallet load's reservation, or reserved
    // for this record alone. The look the wallet's reservation made at the
    // same cache stands, unless the range it was made for has moved since.
    const bool walk_stands = walked && walked->range_start == m_wallet_descriptor.range_start &&
                             walked->range_end == m_wallet_descriptor.range_end;
    const LoadWalk walk = walk_stands ? *walked : WalkLoad(m_wallet_descriptor.cache);
    const int64_t end = walk.end;
    const LoadSize size = walk.size;
    LoadReservation own;
    if (!reservation || reservation->Remaining() < size.keys) {
        own = ReserveLoadedKeys(size);
        reservation = &own;
    }
    reservation->Take(size);
    m_held_keys += size.keys;

    // An expansion kept by the expansion step is the one the index's first
    // use would make: it is entered unless one was made already.
    const auto keep_provider = [&](CacheExpansion& e, int32_t i) {
        if (!e.provider) return;
        IndexExpansion& entry = m_expansions[i];
        if (!entry.provider) entry.provider = std::move(e.provider);
    };

    // The first record into empty maps: the same maps, index entries and
    // failure as the walk below, with the script map built from sorted
    // entries at its end instead of searched for every entry. The key map
    // is filled on a thread of its own beside the scripts, with the keys of
    // every index that expanded, each at the first index that has it; the
    // keys of indexes past where the scripts stop are taken out again (all
    // its entries are this batch's, so those are the entries at or past
    // that index).
    const auto record_first = [&](std::vector<CacheExpansion>& expanded, int32_t from) {
        const size_t expanded_count = size_t(
            std::find_if(expanded.begin(), expanded.end(), [](const CacheExpansion& e) { return !e.ok; }) - expanded.begin());
        FirstRecord record{};
        // (A short record is worth no thread: both jobs run here then.)
        const size_t parallel_from = expanded_count < PARALLEL_EXPANSION_MIN ? 3 : 2;
        RunSharded(2, parallel_from, [&](size_t begin, size_t job_end) {
            for (size_t job = begin; job < job_end; ++job) {
                if (job == 0) {
                    record = RecordScriptsSorted(expanded, from, m_script_index);
                    if (m_owner_index) m_owner_index->Reserve(record.script_count);
                    const size_t kept = size_t(std::count_if(expanded.begin(), expanded.begin() + record.whole,
                                                             [](const CacheExpansion& e) { return e.provider != nullptr; }));
                    m_expansions.reserve(m_expansions.size() + kept);
                    for (size_t k = 0; k < record.whole; ++k) {
                        if (m_owner_index) m_owner_index->Add(*this, id, from + int32_t(k), expanded[k].scripts);
                        keep_provider(expanded[k], from + int32_t(k));
                    }
                } else {
                    m_pubkey_index.reserve(size_t(std::max<int64_t>(end - start, 0)) * (expanded.empty() ? 1 : expanded[0].keys.size()));
                    for (size_t k = 0; k < expanded_count; ++k) {
                        for (const CKeyHash& key : expanded[k].keys) m_pubkey_index.emplace(key, from + int32_t(k));
                    }
                }
            }
        });
        if (record.whole < expanded_count) {
            const int32_t past = from + int32_t(record.whole);
            std::erase_if(m_pubkey_index, [&](const auto& entry) { return entry.second >= past; });
        }
        m_max_cached_index += int32_t(record.whole);
        if (record.repeat) {
            // The scripts recorded so far stay, in the wallet's index too.
            const std::vector<CScript>& at = expanded[record.repeat->k].scripts;
            const int32_t i = from + int32_t(record.repeat->k);
            if (m_owner_index) m_owner_index->Add(*this, id, i, std::vector<CScript>(at.begin(), at.begin() + record.repeat->n));
            throw std::runtime_error(tinyformat::format("Error: Already loaded script at index %d as being at index %d", i, record.repeat_first_index));
        }
        if (record.stop < expanded.size()) throw std::runtime_error("Error: Unable to expand wallet descriptor from cache");
    };
    // Recorded in index order, as if expanded one after the other: the
    // first failure or repeated script stops the load at the same index.
    const auto record_in_order = [&](std::vector<CacheExpansion>& expanded, int32_t from) {
        for (size_t k = 0; k < expanded.size(); ++k) {
            const int32_t i = from + int32_t(k);
            CacheExpansion& e = expanded[k];
            if (!e.ok) throw std::runtime_error("Error: Unable to expand wallet descriptor from cache");
            const std::vector<CScript>& scripts = e.scripts;
            for (size_t n = 0; n < scripts.size(); ++n) {
                auto [it, inserted] = m_script_index.emplace(scripts[n], i);
                if (!inserted) {
                    // The scripts recorded so far stay, in the wallet's index too.
                    if (m_owner_index) m_owner_index->Add(*this, id, i, std::vector<CScript>(scripts.begin(), scripts.begin() + n));
                    throw std::runtime_error(tinyformat::format("Error: Already loaded script at index %d as being at index %d", i, it->second));
                }
            }
            if (m_owner_index) m_owner_index->Add(*this, id, i, scripts);
            for (const CKeyHash& key : e.keys) m_pubkey_index.emplace(key, i);
            keep_provider(e, i);
            ++m_max_cached_index;
        }
    };

    // A batch at a time: what is expanded ahead of being recorded stays
    // bounded, and a failure stops the load within the batch it is in.
    for (int64_t from = start; from < end; from += int64_t(LOAD_BATCH_INDEXES)) {
        std::vector<CacheExpansion> expanded(size_t(std::min<int64_t>(end - from, int64_t(LOAD_BATCH_INDEXES))));
        ExpandRangeFromCache(*m_wallet_descriptor.descriptor, m_wallet_descriptor.cache, int32_t(from), paid && !paid->Empty() ? paid : nullptr,
                             expanded);
        if (m_script_index.empty() && m_pubkey_index.empty()) {
            record_first(expanded, int32_t(from));
        } else {
            record_in_order(expanded, int32_t(from));
        }
    }
    if (end < range_end) throw std::runtime_error("Error: Unable to expand wallet descriptor from cache");
}

int32_t DescriptorScriptPubKeyMan::TopUpEnd(unsigned int size) const
{
    if (!m_wallet_descriptor.descriptor->IsRange()) return 1;
    const int64_t target = TargetSize(size);
    return int32_t(std::min<int64_t>(std::max<int64_t>(int64_t(m_wallet_descriptor.next_index) + target, m_wallet_descriptor.range_end),
                                     std::numeric_limits<int32_t>::max()));
}

TopUpCount DescriptorScriptPubKeyMan::CountTopUp(unsigned int size, bool grows) const
{
    Lock lock(m_desc_mutex);
    if (!m_wallet_descriptor.descriptor) return {};
    const int64_t start = std::max<int64_t>(m_wallet_descriptor.range_start, 0);
    const int64_t first = std::max<int64_t>(int64_t(m_max_cached_index) + 1, start);
    const int64_t end = grows ? std::max<int64_t>(TopUpEnd(size), first) : first;
    if (end <= start) return {};
    // Each position expands to as many keys and scripts as the first one.
    std::vector<CScript> scripts;
    FlatSigningProvider out;
    if (!m_wallet_descriptor.descriptor->ExpandFromCache(uint32_t(start), m_wallet_descriptor.cache, scripts, out)) {
        FlatSigningProvider provider;
        provider.keys = GatherKeys();
        scripts.clear();
        out = FlatSigningProvider();
        if (!m_wallet_descriptor.descriptor->Expand(uint32_t(start), provider, scripts, out)) return {};
    }
    const LoadSize shape{std::max<uint64_t>(KeyCountOf(out), 1), uint64_t(scripts.size()), LongScriptsOf(scripts)};
    const auto times = [&](int64_t positions) {
        const uint64_t n = uint64_t(positions);
        return LoadSize{n * shape.keys, n * shape.scripts, n * shape.long_scripts};
    };
    return {times(end - first), times(end - start)};
}

bool DescriptorScriptPubKeyMan::TopUp(unsigned int size)
{
    Lock lock(m_desc_mutex);
    const int32_t old_range_start = m_wallet_descriptor.range_start;
    const int32_t old_range_end = m_wallet_descriptor.range_end;
    const int32_t new_range_end = TopUpEnd(size);
    // What no limit of the process can hold is refused before anything is
    // derived: the record and the maps stay as they are.
    try {
        CheckTopUpFits(CountTopUp(size));
    } catch (const LoadBoundError& e) {
        WalletLogPrintf("%s\n", e.what());
        return false;
    }
    if (!m_wallet_descriptor.descriptor->IsRange()) {
        m_wallet_descriptor.range_start = 0;
        m_wallet_descriptor.range_end = 1;
    }
    // Nothing to derive and a record the store holds already: the top-up
    // writes nothing (at every load, for each descriptor).
    const bool expands = int64_t(m_max_cached_index) + 1 < int64_t(new_range_end);
    const bool record_changes = m_changed_since_written || expands || old_range_start != m_wallet_descriptor.range_start ||
                                old_range_end != new_range_end;
    if (!record_changes) return CheckToppedUpRange();
    // A refill of any size may pass what the process can get: it ends with
    // an error, never the process.
    util::RecoverableAllocations recoverable;
    try {
        return TopUpRange(new_range_end);
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryError("TopUp");
    }
}

bool DescriptorScriptPubKeyMan::TopUpRange(int32_t new_range_end)
{
    Lock lock(m_desc_mutex);
    FlatSigningProvider provider;
    provider.keys = GatherKeys();
    WalletBatch batch(m_storage.GetDatabase());
    const uint256 id = GetID();
    // One transaction per top-up; what was written before a failure is
    // kept (the expanded indexes stay counted in memory too).
    m_changed_since_written = true;
    const bool in_txn = batch.TxnBegin();
    auto commit = [&] {
        if (in_txn) (void)batch.TxnCommit();
    };
    const int64_t kept_end = int64_t(m_wallet_descriptor.next_index) + TOPUP_KEPT_AHEAD;
    try {
        for (int32_t i = m_max_cached_index + 1; i < new_range_end; ++i) {
            util::ReachCrashPoint(TOPUP_POINT_INDEX);
            const auto out_keys = std::make_shared<FlatSigningProvider>();
            std::vector<CScript> scripts;
            DescriptorCache temp_cache;
            // The keys derived from the cached parent are stored too (as derived
            // entries): a load then reads each index's key instead of deriving it.
            const bool from_cache =
                m_wallet_descriptor.descriptor->ExpandFromCache(uint32_t(i), m_wallet_descriptor.cache, scripts, *out_keys, &temp_cache);
            if (from_cache && i < kept_end) {
                IndexExpansion& expansion = m_expansions[i];
                expansion.provider = out_keys;
                // The index's one script is worked out now, so that the first
                // spend after a top-up does not pay for it per coin.
                if (scripts.size() == 1) SolveBoth(expansion, scripts[0]);
            } else {
                // Past the kept indexes, or expanded with keys: the expansion
                // from the cache is made (and kept) when first asked for.
                m_expansions.erase(i);
                if (!from_cache && !m_wallet_descriptor.descriptor->Expand(uint32_t(i), provider, scripts, *out_keys, &temp_cache)) {
                    commit();
                    return false;
                }
            }
            for (const CScript& script : scripts) m_script_index[script] = i;
            if (m_owner_index) m_owner_index->Add(*this, id, i, scripts);
            for (const CPubKey& pubkey : PubKeysOf(*out_keys)) m_pubkey_index.emplace(pubkey.GetID(), i);
            // Held like a load's keys, whatever the bound: the user asked for them.
            const uint64_t index_keys = KeyCountOf(*out_keys);
            AddLoadedKeys(index_keys);
            m_held_keys += index_keys;
            const DescriptorCache new_items = m_wallet_descriptor.cache.MergeAndDiff(temp_cache);
            if (!batch.WriteDescriptorCacheItems(id, new_items)) {
                commit();
                throw std::runtime_error("TopUp: writing cache items failed");
            }
            ++m_max_cached_index;
        }
    } catch (const std::bad_alloc&) {
        // Out of memory, what was written is kept, as after a failed write.
        try {
            commit();
        } catch (...) {
        }
        throw;
    }
    m_wallet_descriptor.range_end = new_range_end;
    const bool written = batch.WriteDescriptor(id, m_wallet_descriptor);
    // Only a transaction of this top-up's own is known to last once it
    // committed.
    if (in_txn && batch.TxnCommit() && written) m_changed_since_written = false;
    return CheckToppedUpRange();
}

bool DescriptorScriptPubKeyMan::CheckToppedUpRange()
{
    Lock lock(m_desc_mutex);
    // A stored range this top-up cannot account for comes only from a
    // damaged file: refuse to go on with it rather than assert.
    if (m_wallet_descriptor.range_end - 1 != m_max_cached_index) {
        WalletLogPrintf("%s: descriptor range [%d,%d) does not match the %d indexes expanded\n", "TopUp", m_wallet_descriptor.range_start,
                        m_wallet_descriptor.range_end, m_max_cached_index + 1);
        return false;
    }
    NotifyCanGetAddressesChanged();
    return true;
}

bool DescriptorScriptPubKeyMan::GetNewDestination(OutputType type, CTxDestination& dest, bilingual_str& error)
{
    if (!CanGetAddresses()) {
        error = Translate("No addresses available");
        return false;
    }
    Lock lock(m_desc_mutex);
    const std::optional<OutputType> desc_type = m_wallet_descriptor.descriptor->GetOutputType();
    if (!m_wallet_descriptor.descriptor->HasSingleOutputType() || !desc_type) {
        error = Translate("No addresses available");
        return false;
    }
    if (type != *desc_type) throw std::runtime_error("GetNewDestination: Types are inconsistent");
    (void)TopUp();
    if (m_max_cached_index >= m_wallet_descriptor.range_end && !TopUp(1)) {
        error = Translate("Error: Keypool ran out, please call keypoolrefill first");
        return false;
    }
    FlatSigningProvider out_keys;
    std::vector<CScript> scripts;
    if (m_wallet_descriptor.next_index >= m_wallet_descriptor.range_end ||
        !m_wallet_descriptor.descriptor->ExpandFromCache(uint32_t(m_wallet_descriptor.next_index), m_wallet_descriptor.cache, scripts, out_keys) ||
        scripts.empty()) {
        error = Translate("Error: Keypool ran out, please call keypoolrefill first");
        return false;
    }
    const std::optional<OutputType> out_type = m_wallet_descriptor.descriptor->GetOutputType();
    if (!out_type || *out_type != type) {
        throw std::runtime_error("GetNewDestination: Types are inconsistent. Stored type does not match type of newly generated address");
    }
    if (!ExtractDestination(scripts[0], dest)) {
        error = Translate("Error: Keypool ran out, please call keypoolrefill first");
        return false;
    }
    ++m_wallet_descriptor.next_index;
    m_changed_since_written = true;
    WalletBatch batch(m_storage.GetDatabase());
    if (!batch.WriteDescriptor(GetID(), m_wallet_descriptor)) {
        // Handing out an address the file does not remember would give it
        // out again after a restart.
        --m_wallet_descriptor.next_index;
        throw std::runtime_error("GetNewDestination: writing descriptor failed");
    }
    util::ReachCrashPoint(SPKM_POINT_ADDRESS_WRITTEN);
    return true;
}

bool DescriptorScriptPubKeyMan::GetReservedDestination(OutputType type, bool, CTxDestination& address, int64_t& index, KeyPoolEntry&,
                                                       bilingual_str& error)
{
    Lock lock(m_desc_mutex);
    const bool result = GetNewDestination(type, address, error);
    index = int64_t(m_wallet_descriptor.next_index) - 1;
    return result;
}

void DescriptorScriptPubKeyMan::ReturnDestination(int64_t index, bool, const CTxDestination&)
{
    Lock lock(m_desc_mutex);
    if (int64_t(m_wallet_descriptor.next_index) - 1 == index) --m_wallet_descriptor.next_index;
    m_changed_since_written = true;
    WalletBatch batch(m_storage.GetDatabase());
    (void)batch.WriteDescriptor(GetID(), m_wallet_descriptor);
    NotifyCanGetAddressesChanged();
}

std::vector<UsedDestination> DescriptorScriptPubKeyMan::MarkUnusedAddresses(const CScript& script)
{
    Lock lock(m_desc_mutex);
    std::vector<UsedDestination> result;
    if (IsMine(script) == ISMINE_NO) return result;
    const int32_t index = m_script_index.at(script);
    if (index >= m_wallet_descriptor.next_index) {
        WalletLogPrintf("%s: Detected a used keypool item at index %d, mark all keypool items up to this item as used\n", "MarkUnusedAddresses",
                        index);
        while (index >= m_wallet_descriptor.next_index) {
            FlatSigningProvider out_keys;
            std::vector<CScript> scripts;
            if (!m_wallet_descriptor.descriptor->ExpandFromCache(uint32_t(m_wallet_descriptor.next_index), m_wallet_descriptor.cache, scripts,
                                                                  out_keys) ||
                scripts.empty()) {
                throw std::runtime_error("MarkUnusedAddresses: Unable to expand descriptor from cache");
            }
            CTxDestination dest;
            (void)ExtractDestination(scripts[0], dest);
            result.push_back(UsedDestination{dest, std::nullopt});
            ++m_wallet_descriptor.next_index;
            // Saved by the top-up below.
            m_changed_since_written = true;
        }
    }
    // Only a moved next index changes the pool: a script below it was handed
    // out already, and topping up then would rewrite an unchanged record
    // (a rescan meets every owned output).
    if (!result.empty() && !TopUp()) WalletLogPrintf("%s: Topping up keypool failed (locked wallet)\n", "MarkUnusedAddresses");
    return result;
}

bool DescriptorScriptPubKeyMan::IsHDEnabled() const
{
    Lock lock(m_desc_mutex);
    return m_wallet_descriptor.descriptor->IsRange();
}

bool DescriptorScriptPubKeyMan::CanGetAddresses(bool) const
{
    Lock lock(m_desc_mutex);
    return m_wallet_descriptor.descriptor->HasSingleOutputType() && m_wallet_descriptor.descriptor->IsRange() &&
           (HavePrivateKeys() || m_wallet_descriptor.next_index < m_wallet_descriptor.range_end);
}

unsigned int DescriptorScriptPubKeyMan::GetKeyPoolSize() const
{
    Lock lock(m_desc_mutex);
    return (unsigned int)(m_wallet_descriptor.range_end - m_wallet_descriptor.next_index);
}

int64_t DescriptorScriptPubKeyMan::GetTimeFirstKey() const
{
    Lock lock(m_desc_mutex);
    return int64_t(m_wallet_descriptor.creation_time);
}

void DescriptorScriptPubKeyMan::UpgradeDescriptorCache()
{
    Lock lock(m_desc_mutex);
    if (m_storage.IsLocked() || m_storage.IsWalletFlagSet(WALLET_FLAG_LAST_HARDENED_XPUB_CACHED) ||
        !m_wallet_descriptor.cache.GetCachedLastHardenedXpubs().empty()) {
        return;
    }
    FlatSigningProvider provider;
    provider.keys = GatherKeys();
    FlatSigningProvider out_keys;
    std::vector<CScript> scripts;
    DescriptorCache temp_cache;
    if (!m_wallet_descriptor.descriptor->Expand(0, provider, scripts, out_keys, &temp_cache)) throw std::runtime_error("Unable to expand descriptor");
    const DescriptorCache diff = m_wallet_descriptor.cache.MergeAndDiff(temp_cache);
    WalletBatch batch(m_storage.GetDatabase());
    if (!batch.WriteDescriptorCacheItems(GetID(), diff)) throw std::runtime_error("UpgradeDescriptorCache: writing cache items failed");
}

std::vector<CScript> DescriptorScriptPubKeyMan::AllScripts() const
{
    Lock lock(m_desc_mutex);
    std::vector<CScript> scripts;
    for (const auto& [script, index] : m_script_index) scripts.push_back(script);
    return scripts;
}

// ---------------------------------------------------------------- keys

OwnershipClass DescriptorScriptPubKeyMan::IsMine(const CScript& script) const
{
    Lock lock(m_desc_mutex);
    return m_script_index.count(script) > 0 ? ISMINE_SPENDABLE : ISMINE_NO;
}

bool DescriptorScriptPubKeyMan::CanProvide(const CScript& script, SignatureData&) { return IsMine(script) != ISMINE_NO; }

bool DescriptorScriptPubKeyMan::HavePrivateKeys() const
{
    Lock lock(m_desc_mutex);
    return !m_keys.empty() || !m_crypted_keys.empty();
}

bool DescriptorScriptPubKeyMan::CheckDecryptionKey(const KeyingMaterial& master_key, bool accept_no_keys)
{
    Lock lock(m_desc_mutex);
    if (!m_keys.empty()) return false;
    bool passed = m_crypted_keys.empty();
    bool failed = false;
    for (const auto& [id, entry] : m_crypted_keys) {
        CKey key;
        if (!DecryptKey(master_key, entry.second, entry.first, key)) {
            failed = true;
            break;
        }
        passed = true;
        if (m_keys_verified) break;
    }
    if (passed && failed) {
        LogPrintf("The wallet is probably corrupted: Some keys decrypt but not all.\n");
        throw std::runtime_error("Error unlocking wallet: some keys decrypt but not all. Your wallet file may be corrupt.");
    }
    if (failed || (!passed && !accept_no_keys)) return false;
    m_keys_verified = true;
    return true;
}

bool DescriptorScriptPubKeyMan::Encrypt(const KeyingMaterial& master_key, WalletBatch* batch)
{
    Lock lock(m_desc_mutex);
    if (!m_crypted_keys.empty()) return false;
    const uint256 id = GetID();
    for (const auto& [key_id, key] : m_keys) {
        const CPubKey pubkey = key.GetPubKey();
        std::vector<unsigned char> crypted;
        if (!EncryptKey(master_key, key, pubkey, crypted)) return false;
        m_crypted_keys[pubkey.GetID()] = std::make_pair(pubkey, crypted);
        // Each encrypted record must reach the store: a refused one would
        // leave the plain key as the only stored form, which an encrypted
        // wallet never unlocks after a reload. The caller aborts its
        // transaction on false.
        if (batch == nullptr || !batch->WriteCryptedDescriptorKey(id, pubkey, crypted)) return false;
        util::ReachCrashPoint(SPKM_POINT_KEY_ENCRYPTED);
    }
    m_keys.clear();
    return true;
}

bool DescriptorScriptPubKeyMan::AddKey(const CKeyHash& key_id, const CKey& key)
{
    Lock lock(m_desc_mutex);
    m_keys[key_id] = key;
    return true;
}

bool DescriptorScriptPubKeyMan::AddCryptedKey(const CKeyHash& key_id, const CPubKey& pubkey, const std::vector<unsigned char>& crypted_key)
{
    Lock lock(m_desc_mutex);
    if (!m_keys.empty()) return false;
    m_crypted_keys[key_id] = std::make_pair(pubkey, crypted_key);
    return true;
}

bool DescriptorScriptPubKeyMan::StoreDescriptorKey(WalletBatch& batch, const CKey& key, const CPubKey& pubkey)
{
    assert(!m_storage.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS));
    const CKeyHash key_id = pubkey.GetID();
    if (m_keys.count(key_id) || m_crypted_keys.count(key_id)) return true;
    if (m_storage.HasEncryptionKeys()) {
        if (m_storage.IsLocked()) return false;
        std::vector<unsigned char> crypted;
        if (!EncryptKey(m_storage.MasterKeyInMemory(), key, pubkey, crypted)) return false;
        m_crypted_keys[key_id] = std::make_pair(pubkey, crypted);
        return batch.WriteCryptedDescriptorKey(GetID(), pubkey, crypted);
    }
    m_keys[key_id] = key;
    return batch.WriteDescriptorKey(GetID(), pubkey, key.GetPrivKey());
}

void DescriptorScriptPubKeyMan::AddDescriptorKey(const CKey& key, const CPubKey& pubkey)
{
    Lock lock(m_desc_mutex);
    WalletBatch batch(m_storage.GetDatabase());
    if (!StoreDescriptorKey(batch, key, pubkey)) throw std::runtime_error("AddDescriptorKey: writing descriptor private key failed");
}

DescriptorScriptPubKeyMan::KeyMap DescriptorScriptPubKeyMan::GatherKeys() const
{
    if (m_storage.HasEncryptionKeys() && !m_storage.IsLocked()) {
        KeyMap keys;
        for (const auto& [id, entry] : m_crypted_keys) {
            CKey key;
            // The master key was checked against every key at unlock.
            (void)DecryptKey(m_storage.MasterKeyInMemory(), entry.second, entry.first, key);
            keys[entry.first.GetID()] = key;
        }
        return keys;
    }
    return m_keys;
}

std::unique_ptr<FlatSigningProvider> DescriptorScriptPubKeyMan::ProviderForIndex(int32_t index, bool include_private) const
{
    const IndexExpansion* expansion = ExpansionForIndex(index);
    if (!expansion) return nullptr;
    auto out = std::make_unique<FlatSigningProvider>(*expansion->provider);
    if (HavePrivateKeys() && include_private) {
        FlatSigningProvider master;
        master.keys = GatherKeys();
        m_wallet_descriptor.descriptor->ExpandPrivate(uint32_t(index), master, *out);
    }
    return out;
}

std::unique_ptr<FlatSigningProvider> DescriptorScriptPubKeyMan::ProviderForScript(const CScript& script, bool include_private) const
{
    Lock lock(m_desc_mutex);
    auto it = m_script_index.find(script);
    if (it == m_script_index.end()) return nullptr;
    return ProviderForIndex(it->second, include_private);
}

std::unique_ptr<FlatSigningProvider> DescriptorScriptPubKeyMan::ProviderForPubKey(const CPubKey& pubkey) const
{
    Lock lock(m_desc_mutex);
    auto it = m_pubkey_index.find(pubkey.GetID());
    if (it == m_pubkey_index.end()) return nullptr;
    return ProviderForIndex(it->second, true);
}

std::unique_ptr<SigningProvider> DescriptorScriptPubKeyMan::GetSolvingProvider(const CScript& script) const
{
    // ProviderForScript without private keys, sharing the kept expansion.
    Lock lock(m_desc_mutex);
    const auto it = m_script_index.find(script);
    if (it == m_script_index.end()) return nullptr;
    const IndexExpansion* expansion = ExpansionForIndex(it->second);
    if (!expansion) return nullptr;
    return std::make_unique<SharedExpansionProvider>(expansion->provider);
}

int DescriptorScriptPubKeyMan::SignedInputSize(const CTxOut& spent, bool use_max_sig) const
{
    Lock lock(m_desc_mutex);
    const auto it = m_script_index.find(spent.scriptPubKey);
    if (it == m_script_index.end()) return -1;
    return SignedInputSizeAt(it->second, spent, use_max_sig);
}

int DescriptorScriptPubKeyMan::SignedInputSizeAt(int32_t index, const CTxOut& spent, bool use_max_sig) const
{
    Lock lock(m_desc_mutex);
    IndexExpansion* expansion = ExpansionForIndex(index);
    if (!expansion) return -1;
    return InputSizeOf(*expansion, spent, use_max_sig);
}

bool DescriptorScriptPubKeyMan::CanSolve(const CScript& script) const
{
    Lock lock(m_desc_mutex);
    const auto it = m_script_index.find(script);
    if (it == m_script_index.end()) return false;
    return CanSolveAt(it->second, script);
}

bool DescriptorScriptPubKeyMan::CanSolveAt(int32_t index, const CScript& script) const
{
    Lock lock(m_desc_mutex);
    IndexExpansion* expansion = ExpansionForIndex(index);
    if (!expansion) return false;
    return SolvableOf(*expansion, script);
}

bool DescriptorScriptPubKeyMan::SolveAt(int32_t index, const CTxOut& spent, bool use_max_sig, int& input_size) const
{
    Lock lock(m_desc_mutex);
    IndexExpansion* expansion = ExpansionForIndex(index);
    if (!expansion) {
        input_size = -1;
        return false;
    }
    if (!use_max_sig) SolveBoth(*expansion, spent.scriptPubKey);
    const bool solvable = SolvableOf(*expansion, spent.scriptPubKey);
    input_size = InputSizeOf(*expansion, spent, use_max_sig);
    return solvable;
}

void DescriptorScriptPubKeyMan::SolveBoth(IndexExpansion& expansion, const CScript& script)
{
    if (expansion.solvable >= 0 || expansion.input_size[0] != -2) return;
    // Neither made yet: both come of the one dummy satisfaction of the
    // script that each would make.
    SignatureData sigdata;
    const bool solved = ProduceScriptSignature(*expansion.provider, g_dummy_creator, script, sigdata);
    expansion.solvable = solved ? 1 : 0;
    expansion.input_size[0] = solved ? wallet::SignedInputSize(sigdata) : -1;
}

bool DescriptorScriptPubKeyMan::SolvableOf(IndexExpansion& expansion, const CScript& script)
{
    if (expansion.solvable < 0) {
        // CanSolveScript's answer: whether dummy signatures satisfy the
        // script, a satisfaction that is verified as it is made (CanSolveScript
        // only verifies it once more).
        SignatureData sigdata;
        expansion.solvable = ProduceScriptSignature(*expansion.provider, g_dummy_creator, script, sigdata) ? 1 : 0;
    }
    return expansion.solvable == 1;
}

int DescriptorScriptPubKeyMan::InputSizeOf(IndexExpansion& expansion, const CTxOut& spent, bool use_max_sig)
{
    int& size = expansion.input_size[use_max_sig ? 1 : 0];
    if (size == -2) size = EstimateSignedInputSize(spent, expansion.provider.get(), use_max_sig);
    return size;
}

bool DescriptorScriptPubKeyMan::GetPrivKey(const CPubKey& pubkey, CKey& key) const
{
    std::unique_ptr<FlatSigningProvider> provider = ProviderForPubKey(pubkey);
    return provider && provider->GetKey(pubkey.GetID(), key);
}

std::unique_ptr<KeyMetadataRecord> DescriptorScriptPubKeyMan::GetMetadata(const CTxDestination& dest) const
{
    std::unique_ptr<FlatSigningProvider> provider = ProviderForScript(GetScriptForDestination(dest), false);
    if (!provider) return nullptr;
    KeyOrigin origin;
    if (!provider->GetKeyOrigin(KeyIdForDestination(*provider, dest), origin)) return nullptr;
    auto meta = std::make_unique<KeyMetadataRecord>();
    meta->key_origin = origin;
    meta->has_key_origin = true;
    Lock lock(m_desc_mutex);
    meta->nCreateTime = int64_t(m_wallet_descriptor.creation_time);
    return meta;
}

bool DescriptorScriptPubKeyMan::GetDescriptorString(std::string& out, bool priv) const
{
    Lock lock(m_desc_mutex);
    FlatSigningProvider provider;
    provider.keys = GatherKeys();
    if (priv) return m_wallet_descriptor.descriptor->ToPrivateString(provider, out);
    return m_wallet_descriptor.descriptor->ToNormalizedString(provider, out, &m_wallet_descriptor.cache);
}

bool DescriptorScriptPubKeyMan::SignTransaction(CMutableTransaction& tx, const std::map<COutPoint, Coin>& coins, int sighash,
                                                std::map<int, bilingual_str>& input_errors) const
{
    FlatSigningProvider keys;
    for (const auto& [outpoint, coin] : coins) {
        std::unique_ptr<FlatSigningProvider> provider = ProviderForScript(coin.out.scriptPubKey, true);
        if (provider) keys = CombineSigningProviders(keys, *provider);
    }
    return SignTransactionInputs(tx, keys, coins, sighash, Params().GetConsensus().hashGenesisBlock, input_errors);
}

SigningOutcome DescriptorScriptPubKeyMan::SignMessage(const std::string& message, const PKHash& pkhash, std::string& str_sig) const
{
    std::unique_ptr<FlatSigningProvider> provider = ProviderForScript(GetScriptForDestination(pkhash), true);
    if (!provider) return SigningOutcome::SIGNING_NO_PRIVATE_KEY;
    CKey key;
    if (!provider->GetKey(ToKeyID(pkhash), key)) return SigningOutcome::SIGNING_NO_PRIVATE_KEY;
    if (!SignTextMessage(key, message, str_sig)) return SigningOutcome::SIGN_FAILED;
    return SigningOutcome::SIGNING_OK;
}

TransactionError DescriptorScriptPubKeyMan::FillPSBT(PartiallySignedTx& psbt, const PrecomputedSighashData& txdata, int sighash_type, bool sign,
                                                     bool bip32derivs, int* n_signed, bool finalize) const
{
    if (n_signed) *n_signed = 0;
    for (size_t i = 0; i < psbt.inputs.size(); ++i) {
        const PSBTInput& input = psbt.inputs[i];
        if (input.IsFinal()) continue;
        if (sign && input.sighash_type && *input.sighash_type != sighash_type) return TransactionError::SIGHASH_DIFFERS;
        CScript script;
        if (!input.witness_utxo.IsNull()) {
            script = input.witness_utxo.scriptPubKey;
        } else if (input.non_witness_utxo) {
            const uint32_t vout =
                input.prev_out.value_or(psbt.unsigned_tx && i < psbt.unsigned_tx->vin.size() ? psbt.unsigned_tx->vin[i].prevout.n : 0);
            if (vout >= input.non_witness_utxo->vout.size()) return TransactionError::INPUTS_MISSING;
            script = input.non_witness_utxo->vout[vout].scriptPubKey;
        } else {
            continue;
        }
        std::unique_ptr<FlatSigningProvider> keys = ProviderForScript(script, sign);
        FlatSigningProvider merged;
        if (keys) {
            merged = *keys;
        } else {
            for (const auto& [pubkey, origin] : input.hd_keypaths) {
                std::unique_ptr<FlatSigningProvider> pk_keys = ProviderForPubKey(pubkey);
                if (pk_keys) merged = CombineSigningProviders(merged, *pk_keys);
            }
        }
        const HidingSigningProvider provider(merged, !sign, !bip32derivs);
        SignOnePsbtInput(provider, psbt, int(i), &txdata, sighash_type, nullptr, finalize);
        if (n_signed && (!sign || psbt.inputs[i].IsFinal())) ++*n_signed;
    }
    for (size_t i = 0; i < psbt.outputs.size(); ++i) {
        const CScript script = psbt.unsigned_tx && i < psbt.unsigned_tx->vout.size() ? psbt.unsigned_tx->vout[i].scriptPubKey
                                                                                   : psbt.outputs[i].script.value_or(CScript());
        std::unique_ptr<SigningProvider> keys = GetSolvingProvider(script);
        if (!keys) continue;
        const HidingSigningProvider provider(*keys, true, !bip32derivs);
        FillPsbtOutputFromProvider(provider, psbt, int(i));
    }
    return TransactionError::OK;
}

// ---------------------------------------------------------------- set-up

bool DescriptorScriptPubKeyMan::SetupDescriptorGeneration(const CExtendedKey& master_key, OutputType addr_type, bool internal)
{
    Lock lock(m_desc_mutex);
    assert(m_storage.IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS));
    assert(!m_storage.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS));
    if (m_wallet_descriptor.descriptor) return false;
    const int64_t creation_time = GetTimeSecondsMockable();
    const std::string xpub = EncodeExtPubKey(master_key.Neuter());
    std::string prefix, suffix = "/*)";
    switch (addr_type) {
    case OutputType::LEGACY:
        prefix = "pkh(" + xpub + "/44'";
        break;
    case OutputType::P2SH_SEGWIT:
        prefix = "sh(wpkh(" + xpub + "/49'";
        suffix += ")";
        break;
    case OutputType::BECH32:
        prefix = "wpkh(" + xpub + "/84'";
        break;
    case OutputType::BECH32M:
        prefix = "tr(" + xpub + "/86'";
        break;
    }
    assert(!prefix.empty());
    prefix += Params().IsTestChain() ? "/1'" : "/0'";
    const std::string text = prefix + "/0'" + (internal ? "/1" : "/0") + suffix;
    FlatSigningProvider parsed_keys;
    std::string error;
    std::unique_ptr<Descriptor> desc = ParseDescriptor(text, parsed_keys, error, false);
    if (!desc) throw std::runtime_error("SetupDescriptorGeneration: " + error);
    ReplaceWalletDescriptor(WalletDescriptor(std::move(desc), uint64_t(creation_time), 0, 0, 0));

    WalletBatch batch(m_storage.GetDatabase());
    // Key, record, look-ahead and flags in one transaction: a failure (the
    // batch aborts it on close) leaves no key without its descriptor.
    const bool in_txn = batch.TxnBegin();
    if (!StoreDescriptorKey(batch, master_key.key, master_key.key.GetPubKey())) {
        throw std::runtime_error("SetupDescriptorGeneration: writing descriptor master private key failed");
    }
    if (!batch.WriteDescriptor(GetID(), m_wallet_descriptor)) throw std::runtime_error("SetupDescriptorGeneration: writing descriptor failed");
    (void)TopUp();
    m_storage.ClearBlankFlag(batch);
    if (in_txn && !batch.TxnCommit()) throw std::runtime_error("SetupDescriptorGeneration: writing descriptor failed");
    return true;
}

int32_t DescriptorScriptPubKeyMan::MaxCachedIndex() const
{
    Lock lock(m_desc_mutex);
    return m_max_cached_index;
}

DescriptorScriptPubKeyMan::CryptedKeyMap DescriptorScriptPubKeyMan::CryptedKeys() const
{
    Lock lock(m_desc_mutex);
    return m_crypted_keys;
}

size_t DescriptorScriptPubKeyMan::PlainKeyCount() const
{
    Lock lock(m_desc_mutex);
    return m_keys.size();
}

} // namespace wallet
