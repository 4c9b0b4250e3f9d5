// Reward conversion in the background: every 120000 ms the unfinished swaps
// of every loaded wallet are carried forward, every 600000 ms each wallet
// with conversion switched on makes one pass. The node scheduler's tasks only
// hand the work to one reward thread of its own, so a long conversion never
// holds up the scheduler (which delivers validation events); a kind of work
// already waiting is not queued twice. StopRewardConversionScheduler ends
// and joins that thread; call it before the wallet context goes.
#ifndef KORVANE_WALLET_REWARDCONV_SCHEDULER_H
#define KORVANE_WALLET_REWARDCONV_SCHEDULER_H

#include <chrono>

class CScheduler;

namespace wallet {

struct WalletContext;

constexpr std::chrono::milliseconds REWARD_RESUME_INTERVAL{120000};
constexpr std::chrono::milliseconds REWARD_PASS_INTERVAL{600000};

void StartRewardConversionScheduler(WalletContext& context, CScheduler& scheduler);
void StopRewardConversionScheduler();

/** Sleeps up to duration on the reward thread's clock; false (at once)
 *  when reward conversion is stopping, so long waits end with the node. */
bool RewardSleep(std::chrono::milliseconds duration);

/** One run of each task, on the calling thread (what the reward thread runs). */
void RunRewardResumeTask(WalletContext& context);
void RunRewardPassTask(WalletContext& context);

} // namespace wallet

#endif // KORVANE_WALLET_REWARDCONV_SCHEDULER_H
