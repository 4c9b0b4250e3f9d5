#include <simplicity/rsort.h>

#include <simplicity/alloc.h>
#include <simplicity/simplicity_assert.h>

#include <climits>
#include <cstring>

namespace {

constexpr size_t KEY_BYTES = 32;

inline unsigned char KeyByte(const void* key, size_t depth) { return static_cast<const unsigned char*>(key)[depth]; }

/** Ranges this short are finished by insertion sort. */
constexpr size_t SMALL_RANGE = 16;

/** memcmp of the two keys' bytes from depth on. */
inline int CompareFrom(const void* a, const void* b, size_t depth)
{
    return std::memcmp(static_cast<const unsigned char*>(a) + depth, static_cast<const unsigned char*>(b) + depth, KEY_BYTES - depth);
}

/** The bucket sizes of one partitioned range still to be finished. */
struct SortLevel {
    size_t bucketSize[UCHAR_MAX + 1];
    size_t depth;  // byte depth of the partition; its buckets continue at depth + 1
    size_t next;   // the next bucket to finish
    size_t pos;    // where that bucket starts
};

/** Sorts keys[0, count). With findDuplicate set, stops at the first range of
 *  two or more equal keys and returns a pointer to one of them. Returns
 *  false in *ok when the scratch cannot be allocated. */
const void* RadixSort(const void** keys, size_t count, bool findDuplicate, bool* ok)
{
    *ok = true;
    if (count < 2) return nullptr;
    // Every partition pushed is one byte deeper than the one below it.
    auto* levels = static_cast<SortLevel*>(simplicityMalloc(sizeof(SortLevel) * KEY_BYTES));
    if (!levels) {
        *ok = false;
        return nullptr;
    }
    size_t top = 0; // number of levels in use
    size_t start = 0, len = count, depth = 0;
    const void* duplicate = nullptr;
    for (;;) {
        while (len >= 2) {
            if (depth == KEY_BYTES) {
                // All keys of the range are equal.
                if (findDuplicate) {
                    duplicate = keys[start];
                    simplicityFree(levels);
                    return duplicate;
                }
                break;
            }
            if (findDuplicate && len <= SMALL_RANGE) {
                // A few keys, and only whether two are equal matters: an
                // insertion sort on their remaining bytes beats another pass
                // over every bucket. (A full sort keeps the bucket passes, so
                // equal keys end in the same order as always.)
                for (size_t i = start + 1; i < start + len; ++i) {
                    const void* key = keys[i];
                    size_t j = i;
                    for (; j > start && CompareFrom(key, keys[j - 1], depth) < 0; --j) keys[j] = keys[j - 1];
                    keys[j] = key;
                }
                for (size_t i = start + 1; i < start + len; ++i) {
                    if (CompareFrom(keys[i - 1], keys[i], depth) == 0) {
                        duplicate = keys[i];
                        simplicityFree(levels);
                        return duplicate;
                    }
                }
                break;
            }
            size_t bucketSize[UCHAR_MAX + 1] = {0};
            for (size_t i = start; i < start + len; ++i) ++bucketSize[KeyByte(keys[i], depth)];
            if (bucketSize[KeyByte(keys[start], depth)] == len) {
                ++depth;
                continue;
            }
            size_t bucketEdge[UCHAR_MAX + 1];
            size_t bucketEnd[UCHAR_MAX + 1];
            size_t edge = 0;
            for (size_t b = 0; b <= UCHAR_MAX; ++b) {
                bucketEdge[b] = edge;
                edge += bucketSize[b];
            }
            SIMPLICITY_ASSERT("simplicity/rsort", len == bucketEdge[UCHAR_MAX] + bucketSize[UCHAR_MAX]);
            for (size_t b = 0; b <= UCHAR_MAX; ++b) {
                bucketEdge[b] += start;
                bucketEnd[b] = bucketEdge[b] + bucketSize[b];
            }
            for (size_t b = 0; b <= UCHAR_MAX; ++b) {
                while (bucketEdge[b] < bucketEnd[b]) {
                    const size_t bucket = KeyByte(keys[bucketEdge[b]], depth);
                    if (bucket == b) {
                        ++bucketEdge[b];
                    } else {
                        SIMPLICITY_ASSERT("simplicity/rsort", bucketSize[bucket]);
                        const void* tmp = keys[bucketEdge[bucket]];
                        keys[bucketEdge[bucket]] = keys[bucketEdge[b]];
                        keys[bucketEdge[b]] = tmp;
                        ++bucketEdge[bucket];
                    }
                }
            }
            SIMPLICITY_ASSERT("simplicity/rsort", top < KEY_BYTES);
            SortLevel& level = levels[top++];
            for (size_t b = 0; b <= UCHAR_MAX; ++b) level.bucketSize[b] = bucketSize[b];
            level.depth = depth;
            level.next = 0;
            level.pos = start;
            break;
        }
        // Continue with the next unfinished bucket.
        for (;;) {
            if (top == 0) {
                simplicityFree(levels);
                return nullptr;
            }
            SortLevel& level = levels[top - 1];
            if (level.next > UCHAR_MAX) {
                --top;
                continue;
            }
            len = level.bucketSize[level.next++];
            start = level.pos;
            level.pos += len;
            depth = level.depth + 1;
            break;
        }
    }
}

} // namespace

bool sortHashes(const void** keys, size_t count)
{
    bool ok;
    (void)RadixSort(keys, count, false, &ok);
    return ok;
}

int hasDuplicateHashes(const Sha256Midstate* hashes, size_t count)
{
    if (count < 2) return 0;
    static_assert(sizeof(Sha256Midstate) == KEY_BYTES);
    auto* keys = static_cast<const void**>(simplicityMalloc(sizeof(const void*) * count));
    if (!keys) return -1;
    for (size_t i = 0; i < count; ++i) keys[i] = &hashes[i];
    bool ok;
    const void* duplicate = RadixSort(keys, count, true, &ok);
    simplicityFree(keys);
    if (!ok) return -1;
    return duplicate ? 1 : 0;
}
