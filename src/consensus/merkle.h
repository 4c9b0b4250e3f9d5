// Tree hashes. The double-SHA-256 merkle tree commits a header to its
// transaction ids (and, outside quillon mode, to the witness hashes); it
// duplicates the last node of an odd level and can report the duplicate-pair
// pattern that lets two transaction lists share a root. The fast merkle tree
// hashes nodes with one SHA-256 compression (no padding, no duplication) and
// serves the quillon witness roots and the dynamic-federation roots.
#ifndef KORVANE_CONSENSUS_MERKLE_H
#define KORVANE_CONSENSUS_MERKLE_H

#include <uint256.h>

#include <vector>

class CBlock;

/** Root of the double-SHA-256 tree; consumes the leaves as scratch space.
 *  When mutated is given it is set when some level holds an equal pair. */
uint256 ComputeMerkleRoot(std::vector<uint256> hashes, bool* mutated = nullptr);

/** Root over the transaction ids of the block. */
uint256 BlockMerkleRoot(const CBlock& block, bool* mutated = nullptr);

/** Witness root: in quillon mode the fast root of every transaction's witness
 *  root; otherwise the double-SHA-256 root with an all-zero coinbase leaf and
 *  the full hashes of the others (the block must hold a transaction). */
uint256 BlockWitnessMerkleRoot(const CBlock& block, bool* mutated = nullptr);

/** One node of the fast tree: the SHA-256 midstate after compressing left||right. */
uint256 MerkleHashMidstate(const uint256& left, const uint256& right);

/** Root of the fast tree; all zero for no leaves, the leaf itself for one. */
uint256 ComputeFastMerkleRoot(const std::vector<uint256>& hashes);

#endif // KORVANE_CONSENSUS_MERKLE_H
