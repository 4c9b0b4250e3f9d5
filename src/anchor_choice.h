// The parent-chain anchor of a block this node assembles, and the small
// parent-daemon queries it is made of. Producer policy only: what a block
// may carry is block validation's business. No state, no lock; every query
// catches the client's exceptions and reports false.
#ifndef KORVANE_ANCHOR_CHOICE_H
#define KORVANE_ANCHOR_CHOICE_H

#include <uint256.h>

#include <cstdint>

/** A parent block -anchorminconf confirmations deep, lowered to the last
 *  uncontested height while a parent fork is live (-anchoravoidcontested,
 *  -anchorcontestwindow), never below the previous anchor; the previous
 *  anchor when the daemon cannot say. False only when no anchor can be
 *  given: the daemon gives none and the previous anchor hash is zero. */
bool GetAnchorForNewBlock(int32_t prev_height, const uint256& prev_hash, int32_t& height, uint256& hash);

/** The daemon's getblockcount. */
bool GetMainchainBlockCount(int32_t& count);
/** True when the daemon answers getblockcount. */
bool ProbeMainchainDaemon();
/** The daemon's getblockhash at a height. */
bool GetMainchainBlockHash(int32_t height, uint256& hash);
/** The highest parent height every live competing branch shares with the
 *  active one, given the active tip height; branches leaving the active
 *  chain below keep_height are ignored (-1: none is). */
bool GetMainchainUncontestedHeight(int32_t tip_height, int32_t& height, int32_t keep_height);

#endif // KORVANE_ANCHOR_CHOICE_H
