// Stake record outputs, byte for byte, and the key tests built on them.
// Each record begins with a marker push and OP_DROP, so it stays spendable
// by its owner while any node can recognise it:
//
//   delegation  push("KRVDEL") OP_DROP key(S) OP_DROP key(C) OP_CHECKSIG
//   payout      push("KRVPAY") OP_DROP num(A) OP_DROP num(M) OP_DROP X OP_DROP
//               key(K) OP_CHECKSIG     (X: push(script) in mode 1, else
//               num(commission))
//   pot         push("KRVPOT") OP_DROP key(P) OP_DROP OP_1
//   round       push("KRVRND") OP_DROP push(P33) OP_DROP push(D) OP_DROP OP_1
//               (D: round 4, total weight 8, own weight 8, amount 8,
//               buckets 2, salt 32, paid bitmap; little-endian)
//
// The recognisers read scripts from peers: anything malformed gives none
// and nothing throws. The builders do not validate their inputs.
#ifndef KORVANE_POS_STAKE_RECORDS_H
#define KORVANE_POS_STAKE_RECORDS_H

#include <pos/stake_registry.h>
#include <primitives/coin.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/script.h>
#include <uint256.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

/** The most bytes a direct payout script may have. */
static constexpr size_t MAX_PAYOUT_SCRIPT_SIZE = 110;
/** The most buckets a split round may have. */
static constexpr uint16_t MAX_ROUND_BUCKETS = 2048;
/** Bytes of round data before the paid bitmap. */
static constexpr size_t ROUND_DATA_FIXED_SIZE = 62;

struct DelegationRecord {
    /** Spends the record; its stake weight is lent. */
    CPubKey controller_key;
    /** Receives the weight and signs blocks. */
    CPubKey signer_key;
};

struct PotOutput {
    CPubKey pool_key;
    uint256 asset;
    int64_t amount{0};
};

struct RoundRecord {
    /** Compressed. */
    CPubKey pool_key;
    RoundData data;
};

struct RoundOutput {
    RoundRecord record;
    uint256 asset;
    int64_t amount{0};
};

struct PayoutRecord {
    CPubKey signer_key;
    PayoutPolicy policy;
};

[[nodiscard]] std::optional<DelegationRecord> ParseDelegationScript(const CScript& script);
[[nodiscard]] std::optional<DelegationRecord> ParseDelegationOutput(const CTxOut& out);
CScript MakeDelegationScript(const CPubKey& controller, const CPubKey& signer);

[[nodiscard]] std::optional<CPubKey> ParsePotScript(const CScript& script);
/** A pot script with an explicit value above 0 in an explicit asset. */
[[nodiscard]] std::optional<PotOutput> ParsePotOutput(const CTxOut& out);
CScript MakePotScript(const CPubKey& pool);

[[nodiscard]] std::optional<RoundRecord> ParseRoundScript(const CScript& script);
[[nodiscard]] std::optional<RoundOutput> ParseRoundOutput(const CTxOut& out);
CScript MakeRoundScript(const CPubKey& pool, const RoundData& data);
/** SHA-256 of compact size 10, "KRVRNDSALT", then each id and its index
 *  (4 bytes little-endian) in the given order. */
uint256 RoundSaltHash(const std::vector<std::pair<uint256, uint32_t>>& entries);
/** The least power of two not below ceil(n / 32), at most 2048. */
uint16_t SplitBucketCount(uint64_t participants);

[[nodiscard]] std::optional<PayoutRecord> ParsePayoutScript(const CScript& script);
[[nodiscard]] std::optional<PayoutRecord> ParsePayoutOutput(const CTxOut& out);
CScript MakePayoutScript(const CPubKey& signer, const PayoutPolicy& policy);

/** A staking script, an unbonding, delegation or payout record (pots and
 *  rounds are not records in this sense). */
bool IsPosRecordScript(const CScript& script);
/** A staking output whose staker key, or a delegation record whose signer
 *  key, is not compressed. */
bool UsesUncompressedStakingKey(const CTxOut& out);
/** Some output of tx that is not null is locked to key. */
bool TransactionPaysToKey(const CPubKey& key, const CTransaction& tx);
/** One of the spent coins is locked to key. */
bool SpendsCoinOfKey(const CPubKey& key, const std::vector<Coin>& spent);

#endif // KORVANE_POS_STAKE_RECORDS_H
