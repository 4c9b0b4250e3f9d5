// The tagged hashes of taproot trees: leaf hashes ("TapLeaf/quillon"),
// branch hashes ("TapBranch/quillon"), the merkle root a control block
// proves, and the check that an output key commits to a leaf.
#ifndef KORVANE_SCRIPT_TAPROOT_HASH_H
#define KORVANE_SCRIPT_TAPROOT_HASH_H

#include <script/script.h>
#include <uint256.h>

#include <cstdint>
#include <span>

/** Tagged hash of the leaf version byte, the script's compact-size length
 *  and the script. */
uint256 TapLeafHash(uint8_t leaf_version, std::span<const unsigned char> script);
/** Tagged hash of the two children, the lexicographically smaller first. */
uint256 TapBranchHash(std::span<const unsigned char> a, std::span<const unsigned char> b);
/** The root reached from leaf_hash through the control block's path nodes.
 *  The control block must be 33 + 32k bytes (the caller checks). */
uint256 TapMerkleRoot(std::span<const unsigned char> control, const uint256& leaf_hash);
/** True when the 32-byte program is the control block's internal key tweaked
 *  by the root (with the control block's parity bit). */
bool CheckTapCommitment(std::span<const unsigned char> control, std::span<const unsigned char> program, const uint256& leaf_hash);

#endif // KORVANE_SCRIPT_TAPROOT_HASH_H
