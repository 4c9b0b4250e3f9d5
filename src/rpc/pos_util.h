// Shared pieces of the proof-of-stake, anchoring and sidechain commands: the
// chain-feature gates every such command checks first, the text form of
// public keys, and the orders and the median that several command bodies
// use. Pure functions over their arguments and the chain-mode flags; none
// takes a lock.
#ifndef KORVANE_RPC_POS_UTIL_H
#define KORVANE_RPC_POS_UTIL_H

#include <pubkey.h>
#include <script/script.h>

#include <span>

#include <cstdint>
#include <string>
#include <vector>

class UniValue;

/** The gate texts (error -1). */
inline constexpr const char* POS_NOT_ENABLED_TEXT = "Proof-of-Stake (con_pos) is not enabled on this chain";
inline constexpr const char* ANCHOR_NOT_ENABLED_TEXT = "Rudezu anchoring (con_rudezu_anchor) is not enabled on this chain";

/** Throws -1 POS_NOT_ENABLED_TEXT unless the chain runs proof of stake. */
void RequirePosChain();
/** Throws -1 ANCHOR_NOT_ENABLED_TEXT unless the chain's blocks are anchored. */
void RequireAnchorChain();

/** Lower-case hex of the key's serialized bytes (33 or 65). */
std::string PubKeyHex(const CPubKey& key);
/** Lower-case hex of bytes in their own order (scripts, x-only keys,
 *  signatures, digests). */
std::string BytesHex(std::span<const unsigned char> bytes);
std::string ScriptHex(const CScript& script);

/** A public key argument read as hex (else -8 "<name> must be hexadecimal
 *  string (not '...')"); the key is invalid unless the byte count is the
 *  length its first byte announces. The curve is not checked here. */
CPubKey PubKeyFromHexArg(const UniValue& value, const std::string& name);
/** A key of the length its first byte announces, on the curve. */
bool IsFullyValidKey(const CPubKey& key);

/** The median of values, which it sorts in place: 0 when empty; the middle
 *  value for an odd count; for an even count the two middle values summed
 *  and halved toward zero. */
int64_t TruncatedMedian(std::vector<int64_t>& values);

/** One delegator of a pool. */
struct DelegatorRecord {
    CPubKey controller;
    uint64_t weight{0};
};
/** Greatest weight first; equal weights in no particular order. */
void SortDelegatorsByWeight(std::vector<DelegatorRecord>& delegators);

/** One pool of the pool listing: its signer, the signer's own weight, the
 *  weight delegated to it and its delegators. */
struct PoolRecord {
    CPubKey signer;
    uint64_t own_weight{0};
    uint64_t delegated_weight{0};
    std::vector<DelegatorRecord> delegators;
};
/** Own plus delegated weight, saturating at 2^64 - 1. */
uint64_t PoolTotalWeight(const PoolRecord& pool);
/** The listing's order: greater total weight first, then the signer key's
 *  order. Total: signers are distinct. */
bool PoolOrdersBefore(const PoolRecord& a, const PoolRecord& b);
void SortPools(std::vector<PoolRecord>& pools);

#endif // KORVANE_RPC_POS_UTIL_H
