// One reward-conversion pass over a wallet: its matured, unspent, unreserved
// staking rewards grouped by asset, each group quoted from the relay's book,
// judged, and (unless a dry run) converted by covenant fills or one
// cross-chain swap, each attempt journalled "pending" before anything is
// spent and "done"/"failed" after. A dry run writes and spends nothing.
//
// Locking: the wallet lock only while the rewards are listed; the wallet's
// reward-file lock from the reservation read to the last journal write, so
// two passes over one wallet never interleave their journal updates, except
// while a cross-chain swap runs (it takes that lock for each save of its
// record, and may wait for hours).
#ifndef KORVANE_WALLET_REWARDCONV_PASS_H
#define KORVANE_WALLET_REWARDCONV_PASS_H

#include <wallet/rewardconv/gates.h>

#include <string>
#include <vector>

namespace wallet {

class CWallet;

struct RewardGroupOutcome {
    CAsset asset;
    std::vector<COutPoint> outpoints;
    int64_t total{0};
    ConversionQuote quote;
    ConversionVerdict verdict;
    bool converted{false};
    std::string txid;
    std::string error;
};

struct RewardPassResult {
    bool ran{false};
    std::vector<RewardGroupOutcome> considered;
    std::vector<std::string> errors;
};

/** The text of a pass that could not record its pending entry. */
extern const char* const REWARD_JOURNAL_UNWRITABLE;

RewardPassResult RunRewardConversionPass(CWallet& wallet, bool dry_run);

} // namespace wallet

#endif // KORVANE_WALLET_REWARDCONV_PASS_H
