// The serialized body of the address manager: entries and new-bucket
// membership, not positions or derived indexes; a reader rebuilds those, so
// bucket counts and the asmap may change between writer and reader.
//
// The body is written and read through templates over the manager's state
// (State below); the caller holds the manager's lock for the whole body.
// State provides: nBucketKey (uint256), nNew, nTried (int32), nIdNext
// (int64), mapInfo (int64 id -> AddrEntry, iterated in a fixed order and
// keeping entries in place), mapServiceId (CService -> id), vvNew[1024][64]
// and vvTried[256][64] (entry ids, -1 empty), vRandom (vector of ids), and
// the member functions TriedBucketOf(entry), NewBucketOf(entry, source),
// BucketSlotOf(entry, isNew, bucket), AsmapChecksum() (zero without an
// asmap), DeleteEntry(id) and CheckAddrman() (0 when consistent).
#ifndef KORVANE_ADDRMAN_BODY_H
#define KORVANE_ADDRMAN_BODY_H

#include <addrman_entry.h>
#include <crypto/check.h>
#include <logging.h>
#include <netaddress.h>
#include <serialize.h>
#include <streams.h>
#include <tinyformat.h>
#include <uint256.h>

#include <cassert>
#include <cstdint>
#include <ios>
#include <map>
#include <unordered_map>
#include <string>
#include <utility>
#include <vector>

// The counts bound what Unserialize accepts: 1024 * 64 = 65536 new and 256 * 64 = 16384 tried
// entries. Changing the number of new buckets makes the reader place the entries of existing files
// afresh.
static constexpr int ADDRMAN_NEW_BUCKET_COUNT = 1024;
static constexpr int ADDRMAN_TRIED_BUCKET_COUNT = 256;
static constexpr int ADDRMAN_BUCKET_SIZE = 64;
static constexpr int ADDRMAN_NEW_BUCKETS_PER_ADDRESS = 8;

/** A body written by a newer program in a format this one cannot read. */
class InvalidAddrManVersionError : public std::ios_base::failure
{
public:
    explicit InvalidAddrManVersionError(const std::string& msg) : std::ios_base::failure(msg) {}
};

namespace addrman_body {

// These values are stored in files and must keep their numbers. The reader compares them in order:
// from 1 the bucket count is masked, from 2 an asmap checksum follows, and from 3 addresses use
// the v2 encoding.
enum Format : uint8_t {
    V0_HISTORICAL = 0,
    V1_DETERMINISTIC = 1,
    V2_ASMAP = 2,
    V3_BIP155 = 3,
    V4_MULTIPORT = 4,
};
static constexpr Format FILE_FORMAT = V4_MULTIPORT;
// The second byte of a body is this base plus the lowest format a reader must know. This program
// writes 32 + 4 = 36 and accepts 32 to 36.
static constexpr uint8_t INCOMPATIBILITY_BASE = 32;
static constexpr const char* PACKAGE_NAME = "Korvane Raze";

// Writes the new entries, then the tried ones, then the members of each new bucket. Slots and the
// tried table are left out because the reader computes them again from the bucket key.
template <typename Stream, typename State>
void Serialize(Stream& s_, const State& st)
{
    VersionOverrideStream<Stream> s(&s_, s_.GetType(), s_.GetVersion() | VERSION_ADDR_V2);
    s << uint8_t(FILE_FORMAT);
    s << uint8_t(INCOMPATIBILITY_BASE + FILE_FORMAT);
    s << st.nBucketKey;
    s << int32_t(st.nNew);
    s << int32_t(st.nTried);
    // The flipped bit gives 1073742848 for 1024 buckets; Unserialize flips it back for every
    // format from 1 on.
    s << int32_t(ADDRMAN_NEW_BUCKET_COUNT ^ (1 << 30));

    // Maps an id to the entry's place among the new entries written, which is how the buckets
    // refer to it. With ids 3 and 8 new and 5 tried, 3 becomes 0 and 8 becomes 1. The number given
    // to 5 is not used, since no new slot holds it.
    std::unordered_map<int64_t, int32_t> mapUnkIds;
    mapUnkIds.reserve(st.mapInfo.size());
    int32_t nIds = 0;
    for (const auto& [id, info] : st.mapInfo) {
        mapUnkIds[id] = nIds;
        if (info.nRefCount) {
            // The reader takes exactly nNew entries here, so one more than the header announced
            // would shift everything after it.
            KORVANE_CRYPTO_ASSERT(nIds != st.nNew && "nIds != nNew");
            s << info;
            nIds++;
        }
    }
    nIds = 0;
    for (const auto& [id, info] : st.mapInfo) {
        if (info.fInTried) {
            KORVANE_CRYPTO_ASSERT(nIds != st.nTried && "nIds != nTried");
            s << info;
            nIds++;
        }
    }
    for (int bucket = 0; bucket < ADDRMAN_NEW_BUCKET_COUNT; bucket++) {
        // Counted in a pass of its own because the size stands before the indexes.
        int32_t nSize = 0;
        for (int i = 0; i < ADDRMAN_BUCKET_SIZE; i++) {
            if (st.vvNew[bucket][i] != -1) nSize++;
        }
        s << nSize;
        for (int i = 0; i < ADDRMAN_BUCKET_SIZE; i++) {
            if (st.vvNew[bucket][i] != -1) s << int32_t(mapUnkIds[st.vvNew[bucket][i]]);
        }
    }
    s << st.AsmapChecksum();
}

// Rebuilds the state in file order and throws on bad input, possibly leaving the state half
// filled; the caller then has to discard the manager. Entries that cannot be placed are dropped
// rather than treated as errors.
template <typename Stream, typename State>
void Unserialize(Stream& s_, State& st)
{
    KORVANE_CRYPTO_ASSERT(st.vRandom.empty() && "vRandom.empty()");

    uint8_t format_byte;
    // Read from the raw stream, because the format decides the version with which the rest is
    // read.
    s_ >> format_byte;
    const Format format = Format(format_byte);
    int stream_version = s_.GetVersion();
    if (format >= V3_BIP155) stream_version |= VERSION_ADDR_V2;
    VersionOverrideStream<Stream> s(&s_, s_.GetType(), stream_version);

    uint8_t compat;
    s >> compat;
    // Decides on the compatibility byte and not on the format: format 5 with byte 36 is still
    // read, by the rules of format 4, while byte 37 is refused. Nothing in the state has changed
    // yet.
    if (compat < INCOMPATIBILITY_BASE || compat > INCOMPATIBILITY_BASE + FILE_FORMAT) {
        throw InvalidAddrManVersionError(tinyformat::format(
            "Unsupported format of addrman database: %u. It is compatible with formats >=%u, "
            "but the maximum supported by this version of %s is %u.",
            unsigned(format_byte), unsigned(uint8_t(compat - INCOMPATIBILITY_BASE)), PACKAGE_NAME, unsigned(FILE_FORMAT)));
    }

    // Replaces the manager's own key, so that the bucket functions below give the same placement
    // as in the writer.
    s >> st.nBucketKey;
    int32_t nNew, nTried, nUBuckets;
    s >> nNew;
    s >> nTried;
    s >> nUBuckets;
    if (format >= V1_DETERMINISTIC) nUBuckets ^= (1 << 30);

    // Checked before the counts size any container or drive a loop.
    if (nNew > ADDRMAN_NEW_BUCKET_COUNT * ADDRMAN_BUCKET_SIZE || nNew < 0) {
        ThrowIoFailure(tinyformat::format("Corrupt AddrMan serialization: nNew=%d, should be in [0, %d]", nNew,
                                          ADDRMAN_NEW_BUCKET_COUNT * ADDRMAN_BUCKET_SIZE).c_str());
    }
    if (nTried > ADDRMAN_TRIED_BUCKET_COUNT * ADDRMAN_BUCKET_SIZE || nTried < 0) {
        ThrowIoFailure(tinyformat::format("Corrupt AddrMan serialization: nTried=%d, should be in [0, %d]", nTried,
                                          ADDRMAN_TRIED_BUCKET_COUNT * ADDRMAN_BUCKET_SIZE).c_str());
    }
    st.nNew = nNew;
    // Bounded by the count checks above: at most 81920 entries.
    if constexpr (requires { st.mapInfo.reserve(size_t{}); }) st.mapInfo.reserve(size_t(nNew) + size_t(nTried));
    if constexpr (requires { st.mapServiceId.reserve(size_t{}); }) st.mapServiceId.reserve(size_t(nNew) + size_t(nTried));

    // New entries get the ids 0 to nNew - 1, so an index stored in a bucket is directly the
    // entry's id.
    for (int32_t n = 0; n < nNew; n++) {
        AddrEntry& info = st.mapInfo[int64_t{n}];
        s >> info;
        st.mapServiceId[info] = n;
        info.nRndPos = int(st.vRandom.size());
        st.vRandom.push_back(n);
    }
    // Tried entries continue the numbering after the new ones.
    st.nIdNext = nNew;

    int nLostTried = 0;
    for (int n = 0; n < nTried; n++) {
        AddrEntry info;
        s >> info;
        const int nKBucket = st.TriedBucketOf(info);
        const int nKBucketPos = st.BucketSlotOf(info, false, nKBucket);
        // Placed only if valid and if the computed slot is free. A rejected entry has touched no
        // index and uses up no id, so nothing has to be undone.
        if (info.IsValid() && st.vvTried[nKBucket][nKBucketPos] == -1) {
            info.nRndPos = int(st.vRandom.size());
            info.fInTried = true;
            st.vRandom.push_back(st.nIdNext);
            st.mapInfo[st.nIdNext] = info;
            st.mapServiceId[info] = st.nIdNext;
            st.vvTried[nKBucket][nKBucketPos] = st.nIdNext;
            st.nIdNext++;
        } else {
            nLostTried++;
        }
    }
    // Only the entries that kept a slot count.
    st.nTried = nTried - nLostTried;

    // Collected first and placed later, because the asmap checksum that decides how to place them
    // comes after the buckets. Indexes outside the new entries are skipped.
    std::vector<std::pair<int, int32_t>> bucket_entries;
    for (int bucket = 0; bucket < nUBuckets; ++bucket) {
        int32_t num_entries;
        s >> num_entries;
        for (int n = 0; n < num_entries; ++n) {
            int32_t entry_index;
            s >> entry_index;
            if (entry_index >= 0 && entry_index < nNew) bucket_entries.emplace_back(bucket, entry_index);
        }
    }

    uint256 supplied_asmap_checksum;
    if (format >= V2_ASMAP) s >> supplied_asmap_checksum;
    const uint256 serialized_asmap_checksum = st.AsmapChecksum();
    // Stored buckets are meaningful only if both the bucket count and the AS map are the same as
    // now; otherwise each reference is placed from its entry's source.
    const bool restore_bucketing = nUBuckets == ADDRMAN_NEW_BUCKET_COUNT && serialized_asmap_checksum == supplied_asmap_checksum;
    if (!restore_bucketing) LogPrint(BCLog::ADDRMAN, "Bucketing method was updated, re-bucketing addrman entries from disk\n");

    for (const auto& [bucket_in, entry_index] : bucket_entries) {
        int bucket = bucket_in;
        AddrEntry& info = st.mapInfo.at(int64_t{entry_index});
        // An entry skipped here gets no reference and is removed by the sweep below.
        if (!info.IsValid()) continue;
        if (info.nRefCount >= ADDRMAN_NEW_BUCKETS_PER_ADDRESS) continue;
        int bucket_position = st.BucketSlotOf(info, true, bucket);
        // Keeps the stored bucket when its slot is free; a taken slot leads to the bucket of the
        // entry's own source, even when the layout matches.
        if (restore_bucketing && bucket < ADDRMAN_NEW_BUCKET_COUNT && st.vvNew[bucket][bucket_position] == -1) {
            info.nRefCount++;
            st.vvNew[bucket][bucket_position] = entry_index;
        } else {
            bucket = st.NewBucketOf(info, info.addrSource);
            bucket_position = st.BucketSlotOf(info, true, bucket);
            // If this slot is taken too, the reference is dropped. When buckets are computed
            // afresh, all references of one entry lead to the same slot, so an entry stored with
            // three ends with at most one.
            if (st.vvNew[bucket][bucket_position] == -1) {
                info.nRefCount++;
                st.vvNew[bucket][bucket_position] = entry_index;
            }
        }
    }

    int nLostUnk = 0;
    // Removes new entries left without a reference. DeleteEntry also lowers nNew, which started as
    // the count in the file and so ends at the number really kept.
    for (auto it = st.mapInfo.cbegin(); it != st.mapInfo.cend();) {
        if (it->second.fInTried == false && it->second.nRefCount == 0) {
            // Advanced before the deletion, which invalidates the iterator to the deleted entry.
            const auto itCopy = it++;
            st.DeleteEntry(itCopy->first);
            ++nLostUnk;
        } else {
            ++it;
        }
    }
    if (nLostUnk > 0 || nLostTried > 0) {
        LogPrint(BCLog::ADDRMAN, "addrman lost %i new and %i tried addresses due to collisions or invalid addresses\n", nLostUnk, nLostTried);
    }

    // Runs regardless of the check ratio, because the contents come from outside. The failure
    // reaches LoadAddrman as an ordinary exception, which ends in the message about a corrupt
    // file.
    const int check_code = st.CheckAddrman();
    if (check_code != 0) {
        ThrowIoFailure(tinyformat::format("Corrupt data. Consistency check failed with code %s", check_code).c_str());
    }
}

} // namespace addrman_body

#endif // KORVANE_ADDRMAN_BODY_H
