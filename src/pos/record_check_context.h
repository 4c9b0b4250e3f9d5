// The running state of the stake-record checks over one block template or
// one mempool pass: what records the transactions judged so far spent and
// created, so that two transactions judged together cannot break a rule that
// each passes alone. It is only a value: copied whole (block assembly copies
// it before trying a transaction and keeps or drops the copy) and destroyed
// whole. Pairs are kept as pairs: one signer may announce several payout
// policies, and one asset may rotate both of its keys.
#ifndef KORVANE_POS_RECORD_CHECK_CONTEXT_H
#define KORVANE_POS_RECORD_CHECK_CONTEXT_H

#include <pubkey.h>
#include <script/script.h>
#include <uint256.h>

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

struct RecordCheckContext {
    /** Controller keys of delegation records spent so far. */
    std::set<CPubKey> spent_controllers;
    /** (signer, activation height) of payout records spent so far. */
    std::set<std::pair<CPubKey, int64_t>> spent_payout_keys;
    /** Controller keys of delegation records created so far. */
    std::set<CPubKey> new_controllers;
    /** (signer, activation height) of payout records created so far. */
    std::set<std::pair<CPubKey, int64_t>> new_payout_keys;
    /** Staker -> BLS public key registered by staking outputs so far. */
    std::map<CPubKey, std::vector<unsigned char>> bls_registrations;
    /** Scripts of delegation and payout records spent so far. */
    std::set<CScript> spent_record_scripts;
    /** Scripts of delegation and payout records created so far. */
    std::set<CScript> new_record_scripts;
    /** (asset id, rotation kind) of supervision key rotations so far. */
    std::set<std::pair<uint256, int>> key_rotations;
};

#endif // KORVANE_POS_RECORD_CHECK_CONTEXT_H
