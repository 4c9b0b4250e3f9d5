// The committee certificate of a block under a public, registered committee:
// one BLS12-381 aggregate signature over the block hash by the members whose
// bits are set in the signer bitmap, carried in the block's solution. The
// check elects the committee for the block's height from the stake registry,
// gathers the signers' keys (a key registered on chain first, a configured
// key otherwise) and returns the signers' seat weight. Whether that weight
// is a quorum is for the stake rules to decide.
//
// Only keys whose proof of possession verified ever enter the registry
// (staking outputs are checked by the stake rules before they are applied,
// configured keys when the option is read), which is what makes the one
// aggregate verification sound against rogue keys.
//
// Callers hold g_chain_lock; the registry mutex is taken briefly inside.
// Outside bytes never throw or assert: every failure is -1 with a reason.
#ifndef KORVANE_VALIDATION_CERTIFICATE_H
#define KORVANE_VALIDATION_CERTIFICATE_H

#include <cstdint>
#include <string>

class CBlock;
class CBlockIndex;
class StakeRegistry;

/** The signers' seat weight (0 or more), or -1 with reason set to one of
 *  "bad-posbls-bitfield-malformed", "bad-posbls-seats-form",
 *  "bad-posbls-member-unregistered", "bad-posbls-bitfield-range",
 *  "bad-posbls-bitfield-empty", "bad-posbls-agg-invalid",
 *  "bad-posbls-seats-mismatch". parent is the entry the block builds on. */
[[nodiscard]] int32_t CheckBlsBitfieldCertificate(const CBlock& block, const CBlockIndex* parent, const StakeRegistry& registry,
                                                  std::string& reason);

#endif // KORVANE_VALIDATION_CERTIFICATE_H
