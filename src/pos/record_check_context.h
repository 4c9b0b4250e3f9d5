// The running state of the stake-record checks over one block or one
// mempool pass. The record rules of block validation, the mempool
// pre-checks and block assembly give each container its meaning; here it is
// only a value: copied whole (block assembly copies it before trying a
// transaction and keeps or drops the copy) and destroyed whole.
#ifndef KORVANE_POS_RECORD_CHECK_CONTEXT_H
#define KORVANE_POS_RECORD_CHECK_CONTEXT_H

#include <pubkey.h>
#include <script/script.h>
#include <uint256.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

struct RecordCheckContext {
    std::set<CPubKey> keys_a;
    std::map<CPubKey, int64_t> amounts_a;
    std::set<CPubKey> keys_b;
    std::map<CPubKey, int64_t> amounts_b;
    std::map<CPubKey, std::vector<unsigned char>> key_bytes;
    std::set<CScript> scripts_a;
    std::set<CScript> scripts_b;
    std::map<uint256, int64_t> id_amounts;
};

#endif // KORVANE_POS_RECORD_CHECK_CONTEXT_H
