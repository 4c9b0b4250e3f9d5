// Staking outputs and unbonding records, byte for byte.
//
// Staking script:
//   num(R) OP_CHECKSEQUENCEVERIFY OP_DROP
//   [push(B48) OP_DROP push(P96) OP_DROP]          committee BLS registration
//   [num(V) OP_CHECKLOCKTIMEVERIFY OP_DROP]        vesting lock
//   key(K) OP_CHECKSIG
// Unbonding record: push("KRVUNBOND") OP_DROP key(K) OP_CHECKSIG.
//
// The recognisers read scripts from peers: every malformed item, wrong size,
// non-minimal or out-of-range number, invalid key or trailing item gives
// none; nothing throws. The builders do not validate their inputs.
#ifndef KORVANE_POS_STAKING_SCRIPT_H
#define KORVANE_POS_STAKING_SCRIPT_H

#include <pos/params.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/script.h>

#include <cstdint>
#include <optional>
#include <vector>

static constexpr size_t STAKING_BLS_PUBKEY_SIZE = 48;
static constexpr size_t STAKING_BLS_POP_SIZE = 96;

struct StakingScript {
    CPubKey staker_key;
    /** BIP 68 relative lock value. */
    uint32_t relative_lock{0};
    /** Empty or 48 bytes. */
    std::vector<unsigned char> bls_pubkey;
    /** Empty or 96 bytes. */
    std::vector<unsigned char> bls_pop;
    /** 0 without a vesting lock. */
    int64_t vesting_lock_time{0};
};

struct StakingOutput {
    CPubKey staker_key;
    int64_t amount{0};
};

struct StakingKeyLock {
    CPubKey staker_key;
    uint32_t relative_lock{0};
};

struct StakingBlsRegistration {
    std::vector<unsigned char> bls_pubkey;
    std::vector<unsigned char> bls_pop;
};

[[nodiscard]] std::optional<StakingScript> ParseStakingScript(const CScript& script);
[[nodiscard]] std::optional<StakingKeyLock> MatchStakingScript(const CScript& script);
/** An explicit output of the policy asset, amount above 0, a staking
 *  script whose relative lock lasts at least the minimum unbonding delay. */
[[nodiscard]] std::optional<StakingOutput> ParseStakingOutput(const CTxOut& out);
/** Present only for a staking script that carries a BLS registration. */
[[nodiscard]] std::optional<StakingBlsRegistration> ParseStakingBlsRegistration(const CScript& script);

/** BLS data is written when either byte string is non-empty; the vesting
 *  lock when it is above 0. */
CScript MakeStakingScript(const CPubKey& key, uint32_t relative_lock, const std::vector<unsigned char>& bls_pubkey = {},
                          const std::vector<unsigned char>& bls_pop = {}, int64_t vesting_lock_time = 0);

/** The key of an unbonding record. */
[[nodiscard]] std::optional<CPubKey> MatchMarkedPubKeyScript(const CScript& script);
CScript MakeUnbondingScript(const CPubKey& key);

#endif // KORVANE_POS_STAKING_SCRIPT_H
