// The two ways one reward group is converted: a covenant fill (one step of a
// fill plan, one transaction the wallet builds, signs and broadcasts by
// itself) and a cross-chain swap for the parent coin. Refusals are results
// with a text, never exceptions.
#ifndef KORVANE_WALLET_REWARDCONV_CONVERSIONS_H
#define KORVANE_WALLET_REWARDCONV_CONVERSIONS_H

#include <consensus/amount.h>
#include <primitives/transaction.h>
#include <wallet/rewardconv/fill_plan.h>

#include <chrono>
#include <cstdint>
#include <set>
#include <string>

namespace wallet {

class CWallet;

struct CovenantFillResult {
    bool ok{false};
    std::string txid;
    CAmount received{0};
    std::string error;
};

struct XchainRunResult {
    bool ok{false};
    /** Something of the wallet was committed (the sidechain leg was funded). */
    bool committed{false};
    CAmount amount{0};
    std::string error;
};

/** Fills step with fill_amount of the covenant's asset. spent_in_pass holds
 *  the wallet coins of fills already broadcast in this pass, which are not
 *  used again; a broadcast fill adds its inputs. */
CovenantFillResult ExecuteCovenantFill(CWallet& wallet, const krvdex::CovenantFillStep& step, CAmount fill_amount,
                                       std::set<COutPoint>& spent_in_pass);

/** Named points of a swap run for the crash tests: after each save of the
 *  swap record and after the leg's broadcast. */
inline constexpr const char* SWAP_POINT_DRX_LOCKED = "swap saved drx_locked";
inline constexpr const char* SWAP_POINT_DRX_HEIGHT = "swap saved with the lock height";
inline constexpr const char* SWAP_POINT_LEG_SAVED = "swap saved with the leg before its broadcast";
inline constexpr const char* SWAP_POINT_LEG_BROADCAST = "swap leg broadcast";
inline constexpr const char* SWAP_POINT_KRV_FUNDED = "swap saved krv_funded";

/** For tests: the swap run's poll of the parent lock and of the anchor
 *  (zero: the default of 30 s), and a reader of the parent height this
 *  node's chain is anchored at, in place of the wallet's last block's (for
 *  test chains without an anchor; null: the block's). */
void SetSwapPollForTesting(std::chrono::milliseconds poll);
using SwapAnchorReader = int64_t (*)(CWallet& wallet);
void SetSwapAnchorReaderForTesting(SwapAnchorReader reader);

/** Sells available of the offer's wanted asset for the parent coin. */
XchainRunResult RunXchainConversion(CWallet& wallet, const krvdex::DexOffer& offer, CAmount available);

/** Carries the wallet's unfinished cross-chain swaps forward: retires stale
 *  ones that committed nothing, claims the parent-chain leg once the maker's
 *  claim revealed the secret, refunds the sidechain leg after its lock time.
 *  One resumption per wallet at a time: a second call waits for the first
 *  to write the file back, then works on what it wrote. Any thread; takes
 *  the wallet's resumption lock, then the reward-file lock and cs_wallet,
 *  so the caller holds none of them. */
void ResumeXchainSwaps(CWallet& wallet);
/** For tests: called when a resumption finds another of the same wallet
 *  running and is about to wait for it (null: none). */
using SwapResumeWaitHook = void (*)();
void SetSwapResumeWaitHookForTesting(SwapResumeWaitHook hook);
struct XchainSwap;
/** Builds, signs and broadcasts the refund of the swap's sidechain leg. */
bool RefundXchainSwap(CWallet& wallet, XchainSwap& swap, std::string& error);

} // namespace wallet

#endif // KORVANE_WALLET_REWARDCONV_CONVERSIONS_H
