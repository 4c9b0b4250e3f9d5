// In-place most-significant-byte-first radix sort of pointers to 32-byte
// keys, compared as unsigned bytes in memory order, and the duplicate check
// built on it. No recursion: the pending buckets live in a small scratch
// block of fixed size allocated per call; keys are never moved or copied.
#ifndef KORVANE_SIMPLICITY_RSORT_H
#define KORVANE_SIMPLICITY_RSORT_H

#include <simplicity/sha256.h>

#include <cstddef>

/** Sorts the pointers so that the keys they point at ascend. False only when
 *  the scratch cannot be allocated, the array then left as it was. */
[[nodiscard]] bool sortHashes(const void** keys, size_t count);

/** 1 when two of the midstates are equal (as 32 bytes), 0 when none are
 *  (always for fewer than two), -1 when memory cannot be allocated. */
[[nodiscard]] int hasDuplicateHashes(const Sha256Midstate* hashes, size_t count);

#endif // KORVANE_SIMPLICITY_RSORT_H
