// The wallet's staking rewards: every output it was paid for staking, with
// the way it was paid ("solo", "lottery", "direct", "split"), its maturity
// and whether it is spent, newest first. liststakingrewards lists them; the
// reward-conversion pass reads the same list.
//
// The caller holds cs_wallet; the stake registry's mutex is taken inside for
// short copies only. Nothing is changed and nothing throws for wallet data.
#ifndef KORVANE_WALLET_RPC_STAKING_REWARDS_H
#define KORVANE_WALLET_RPC_STAKING_REWARDS_H

#include <consensus/amount.h>
#include <primitives/asset.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/standard.h>

#include <optional>
#include <string>
#include <vector>

namespace wallet {

class CWallet;

struct StakingReward {
    COutPoint outpoint;
    CAsset asset;
    /** Unblinded, above 0. */
    CAmount amount{0};
    /** "solo", "lottery", "direct" or "split". */
    std::string source;
    std::optional<CTxDestination> destination;
    /** The staking key it was paid on; absent for "direct". */
    std::optional<CPubKey> staker_key;
    /** 0 while unconfirmed. */
    int height{0};
    int confirmations{0};
    /** Coinbase maturity left; 0 for "split". */
    int blocks_to_maturity{0};
    bool spent{false};
};

/** The rewards, by height descending (unconfirmed last), then txid bytes,
 *  then output index. A key's payouts are recognised in both forms a pool
 *  pays: the key-hash script and the witness key-hash script. */
std::vector<StakingReward> ListStakingRewards(const CWallet& wallet, bool include_spent);

} // namespace wallet

#endif // KORVANE_WALLET_RPC_STAKING_REWARDS_H
