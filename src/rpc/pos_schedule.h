// The bodies of getposschedule and getposslot over what they read under
// g_chain_lock, for the commands and for measuring them. Each takes the
// stake registry's mutex by itself, once per registry read; the caller holds
// no lock.
#ifndef KORVANE_RPC_POS_SCHEDULE_H
#define KORVANE_RPC_POS_SCHEDULE_H

#include <key.h>
#include <uint256.h>

#include <cstdint>
#include <vector>

class UniValue;

/** The block after the tip: its height, the tip's time, its election seed. */
struct PosNextBlock {
    int32_t height{0};
    int64_t tip_time{0};
    uint256 seed;
};

/** getposschedule's result; a negative count lists every ranked key. */
UniValue PosScheduleToJson(const PosNextBlock& next, int32_t count);
/** getposslot's result for the producer's keys; null: not producing. */
UniValue PosSlotToJson(const PosNextBlock& next, const std::vector<CKey>* producer_keys);

#endif // KORVANE_RPC_POS_SCHEDULE_H
