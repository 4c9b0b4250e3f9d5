// Reading the address tables without changing what they hold: selection of
// the next address to try, random samples for address replies, and the
// consistency check of every table invariant.
#include <addrman_impl.h>

#include <crypto/check.h>
#include <logging.h>
#include <logging/timer.h>
#include <timedata.h>

#include <unordered_map>
#include <unordered_set>

// Draws by rejection: a random bucket is scanned from a random slot to the first occupied one, and
// that entry is accepted with a probability set by its SelectionWeight. The pair holds a copy of
// the address and its last attempt time.
std::pair<CAddress, int64_t> AddrManState::Select_(bool new_only) const
{
    if (vRandom.empty()) return {CAddress(), 0};
    // The loop below ends only on an accepted entry, so an empty choice of table has to be turned
    // away here.
    if (new_only && nNew == 0) return {CAddress(), 0};

    const bool use_tried = !new_only && nTried > 0 && (nNew == 0 || rngFast.randbits(1) == 0);
    // 8 bits draw buckets 0 to 255 and 10 bits 0 to 1023, so these widths must stay in step with
    // the tables' bucket counts.
    const int bucket_bits = use_tried ? 8 : 10;
    const int64_t(*table)[ADDRMAN_BUCKET_SIZE] = use_tried ? vvTried : vvNew;
    double chance_factor = 1.0;
    while (true) {
        const int bucket = int(rngFast.randbits(bucket_bits));
        const int start = int(rngFast.randbits(6));
        int64_t id = -1;
        for (int i = 0; i < ADDRMAN_BUCKET_SIZE; ++i) {
            id = table[bucket][(start + i) % ADDRMAN_BUCKET_SIZE];
            if (id != -1) break;
        }
        if (id == -1) continue;
        const auto it_found = mapInfo.find(id);
        KORVANE_CRYPTO_ASSERT(it_found != mapInfo.end() && "it_found != mapInfo.end()");
        const AddrEntry& entry = it_found->second;
        // Two failures and no recent attempt give 0.66 * 0.66 = 0.4356, so the first 30-bit draw
        // passes about 44% of the time.
        const double threshold = chance_factor * entry.SelectionWeight(GetAdjustedTime()) * double(1 << 30);
        if (double(rngFast.randbits(30)) < threshold) {
            LogPrint(BCLog::ADDRMAN, use_tried ? "Selected %s from tried\n" : "Selected %s from new\n", entry.FormatAddrPort());
            return {entry, entry.nLastAttemptTime};
        }
        // Each rejection raises the odds, so low weights can't stall the loop: at weight 0.01, 26
        // rejections give 1.2^26 > 100 and the next draw must pass. Empty buckets leave the factor
        // alone.
        chance_factor *= 1.2;
    }
}

std::vector<CAddress> AddrManState::GetAddr_(size_t max_count, size_t max_pct, std::optional<NetworkKind> network) const
{
    size_t wanted = vRandom.size();
    // Zero means no limit for either argument. The division rounds down: 23 percent of 1000
    // entries is 230, but of 4 entries it is 0 and the reply is empty.
    if (max_pct != 0) wanted = max_pct * wanted / 100;
    if (max_count != 0) wanted = std::min(wanted, max_count);

    const int64_t now = GetAdjustedTime();
    std::vector<CAddress> out;
    for (size_t i = 0; i < vRandom.size() && out.size() < wanted; ++i) {
        // A partial shuffle: position i receives a random id from i onwards, so no id is visited
        // twice and the work stops once enough are found.
        const size_t j = i + size_t(rngFast.randrange(vRandom.size() - i));
        SwapRandomPositions(i, j);
        const auto it = mapInfo.find(vRandom[i]);
        KORVANE_CRYPTO_ASSERT(it != mapInfo.end() && "it != mapInfo.end()");
        const AddrEntry& entry = it->second;
        // Filtered entries don't count towards wanted; the scan goes on to replace them.
        if (network && entry.GetGroupNetwork() != *network) continue;
        if (entry.IsWorthless(now)) continue;
        out.push_back(entry);
    }
    LogPrint(BCLog::ADDRMAN, "GetAddr returned %d random addresses\n", out.size());
    return out;
}

// Returns 0 or the negative code of the first broken rule. Ids are first collected from mapInfo,
// then struck off as the tables are walked, so leftovers are entries missing from their slots.
int AddrManState::CheckAddrman() const
{
    LogTimerMillis timer("CheckAddrman", tinyformat::format("new %i, tried %i, total %u", nNew, nTried, vRandom.size()), BCLog::ADDRMAN,
                         /*msg_on_completion=*/false);

    if (vRandom.size() != size_t(nTried) + size_t(nNew)) return -7;

    std::unordered_set<int64_t> tried_ids;
    std::unordered_map<int64_t, int32_t> new_refs;
    tried_ids.reserve(size_t(std::max(nTried, 0)));
    new_refs.reserve(size_t(std::max(nNew, 0)));
    for (const auto& [id, entry] : mapInfo) {
        if (entry.fInTried) {
            if (entry.nLastSuccessTime == 0) return -1;
            if (entry.nRefCount != 0) return -2;
            tried_ids.insert(id);
        } else {
            if (entry.nRefCount < 0 || entry.nRefCount > ADDRMAN_NEW_BUCKETS_PER_ADDRESS) return -3;
            // An entry must be in one of the tables; one without references should have been
            // deleted.
            if (entry.nRefCount == 0) return -4;
            new_refs[id] = entry.nRefCount;
        }
        const auto mapped = mapServiceId.find(entry);
        if (mapped == mapServiceId.end() || mapped->second != id) return -5;
        if (entry.nRndPos < 0 || size_t(entry.nRndPos) >= vRandom.size() || vRandom[size_t(entry.nRndPos)] != id) return -14;
        if (entry.nLastAttemptTime < 0) return -6;
        if (entry.nLastSuccessTime < 0) return -8;
    }
    if (tried_ids.size() != size_t(nTried)) return -9;
    if (new_refs.size() != size_t(nNew)) return -10;

    for (int b = 0; b < ADDRMAN_TRIED_BUCKET_COUNT; ++b) {
        for (int s = 0; s < ADDRMAN_BUCKET_SIZE; ++s) {
            const int64_t id = vvTried[b][s];
            if (id == -1) continue;
            if (!tried_ids.count(id)) return -11;
            const auto it = mapInfo.find(id);
            if (it == mapInfo.end() || TriedBucketOf(it->second) != b) return -17;
            if (BucketSlotOf(it->second, false, b) != s) return -18;
            // Struck off at first sight, so a second slot with the same id returns -11.
            tried_ids.erase(id);
        }
    }
    for (int b = 0; b < ADDRMAN_NEW_BUCKET_COUNT; ++b) {
        for (int s = 0; s < ADDRMAN_BUCKET_SIZE; ++s) {
            const int64_t id = vvNew[b][s];
            if (id == -1) continue;
            const auto refs = new_refs.find(id);
            if (refs == new_refs.end()) return -12;
            const auto it = mapInfo.find(id);
            // Only the slot is recomputed: an entry can have several references but stores one
            // source, so its other buckets can't be derived from it.
            if (it == mapInfo.end() || BucketSlotOf(it->second, true, b) != s) return -19;
            if (--refs->second == 0) new_refs.erase(refs);
        }
    }
    if (!tried_ids.empty()) return -13;
    if (!new_refs.empty()) return -15;
    if (nBucketKey.IsNull()) return -16;
    return 0;
}

void AddrManState::Check() const
{
    if (nCheckRatio == 0) return;
    // A ratio of 1 checks on every call, and N checks about one call in N.
    if (nCheckRatio > 1 && rngFast.randrange(uint64_t(nCheckRatio)) != 0) return;
    const int err = CheckAddrman();
    if (err != 0) {
        LogPrintf("ADDRMAN CONSISTENCY CHECK FAILED!!! err=%i\n", err);
        KORVANE_CRYPTO_ASSERT(false && "ADDRMAN CONSISTENCY CHECK FAILED");
    }
}
