// Process-wide values of the selected chain beside the mode flags of
// primitives/chainmode.h and MAX_MONEY: the proof-of-stake settings, the
// mirrors of a few consensus heights, and the two values chain selection
// sets. Chain construction writes them on the start-up thread before any
// other thread exists; afterwards they are read without a lock. The
// initial values are those of a chain without proof of stake.
#ifndef KORVANE_CHAINPARAMS_GLOBALS_H
#define KORVANE_CHAINPARAMS_GLOBALS_H

#include <cstdint>

/** Seconds per leader slot. */
inline int64_t g_pos_slot_interval = 30;
/** Certifying committee size. */
inline int g_pos_committee_size = 1;
/** Private VRF sortition. */
inline bool g_pos_vrf = false;
/** One aggregate (MuSig2) committee signature. */
inline bool g_pos_agg_committee = false;
/** One aggregate BLS committee signature. */
inline bool g_pos_bls = false;
/** A public fixed-size committee. */
inline bool g_pos_public_committee = false;
/** Minimum unbonding delay in blocks. */
inline int g_pos_unbonding = 10;
/** Payout-policy notice period in blocks. */
inline int g_pos_payout_notice = 2880;
/** Blocks per split-payout epoch. */
inline int g_pos_split_epoch = 1440;
/** Minimum eligible stake in atoms. */
inline int64_t g_pos_min_stake = 0;

// Copies of the consensus fields of the same name.
inline int g_pos_escape_stall_mtp_height = 0;
inline int g_pos_hardening_height = 0;
inline int g_pos_records_v2_height = 0;
inline int g_split_payout_height = 0;
inline int g_coinbase_maturity = 0;
inline int g_coinbase_maturity_height = 0;

/** Fees payable in any accepted asset: chain selection sets it to the
 *  chain's quillon_mode; start-up may override it once. */
inline bool g_con_any_asset_fees = false;
/** Chain selection's copy of supervised_assets_height. */
inline int g_supervised_assets_height = 0;

#endif // KORVANE_CHAINPARAMS_GLOBALS_H
