// Process-wide mode flags of the selected chain. The chain parameters set
// them once while they are built, before any object is read or written;
// nothing changes them afterwards, so readers take no lock. The defaults are
// those of a custom chain.
#ifndef KORVANE_PRIMITIVES_CHAINMODE_H
#define KORVANE_PRIMITIVES_CHAINMODE_H

/** Confidential (quillon) forms of transactions, outputs, coins and sighashes. */
inline bool g_con_quillonmode = true;
/** Plain headers carry a block proof instead of nBits and nNonce. */
inline bool g_signed_blocks = true;
/** Plain headers carry the block height. */
inline bool g_con_blockheightinheader = true;
/** Headers carry the parent-chain anchor (height and hash). */
inline bool g_con_rudezu_anchor = false;
/** Proof of stake: the proof's solution counts as header witness data. */
inline bool g_con_pos = false;
/** The parent chain has proof of work (its block-signing script is empty):
 *  peg-in transactions and proofs take the parent-chain forms. */
inline bool g_con_parent_chain_pow = true;
/** Outputs of the one-byte script OP_TRUE count as the wallet's own and form
 *  an output kind of their own. */
inline bool g_anyonecanspend_aremine = false;

#endif // KORVANE_PRIMITIVES_CHAINMODE_H
