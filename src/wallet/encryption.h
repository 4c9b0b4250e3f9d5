// The derivation-round count of a passphrase record: one derivation from the
// passphrase should take about 100 ms on the machine that encrypts. Two
// timed derivations give two estimates; the count is their mean, never
// below 25,000. The arithmetic is apart from the timing so that it can be
// checked for any measured time (a measured 0 ms counts as 1 ms).
#ifndef KORVANE_WALLET_ENCRYPTION_H
#define KORVANE_WALLET_ENCRYPTION_H

#include <support/allocators/secure.h>

#include <cstdint>
#include <vector>

namespace wallet {

/** The count of a fresh master-key record and the least a calibration gives. */
inline constexpr uint32_t DEFAULT_DERIVE_ITERATIONS = 25000;
/** The time one derivation should take. */
inline constexpr int64_t DERIVE_TARGET_MS = 100;

/** The first estimate: the rounds a timed run of `rounds` rounds (taking
 *  elapsed_ms) suggests for the target. A first encryption computes it as
 *  2,500,000 / ms (from_default), a passphrase change as rounds × (100 / ms). */
uint32_t FirstRoundEstimate(uint32_t rounds, int64_t elapsed_ms, bool from_default);

/** The count from the first estimate n1 and the time a run of n1 rounds
 *  took: (n1 + n1·100 / ms) / 2, or 25,000 when that sum is below 50,000. */
uint32_t CombinedRoundEstimate(uint32_t n1, int64_t elapsed_ms);

/** Times derivations of passphrase with salt: first `rounds` rounds, then the
 *  first estimate's; the combined count. */
uint32_t CalibrateDeriveIterations(const SecureString& passphrase, const std::vector<unsigned char>& salt, uint32_t rounds,
                                   bool from_default);

} // namespace wallet

#endif // KORVANE_WALLET_ENCRYPTION_H
