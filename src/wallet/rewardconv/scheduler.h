// Reward conversion in the background: every 120000 ms the unfinished swaps
// of every loaded wallet are carried forward, every 600000 ms each wallet
// with conversion switched on makes one pass. The node scheduler's tasks only
// hand the work to one reward thread of its own, so a long conversion never
// holds up the scheduler (which delivers validation events); a kind of work
// already waiting is not queued twice. StopRewardConversionScheduler ends
// and joins that thread; call it before the wallet context goes. A task
// holds one wallet at a time, so an unload of another wallet never waits
// for it, and the long waits of a wallet's work end when the node stops or
// that wallet's unload is announced.
#ifndef KORVANE_WALLET_REWARDCONV_SCHEDULER_H
#define KORVANE_WALLET_REWARDCONV_SCHEDULER_H

#include <boost/signals2/connection.hpp>

#include <chrono>

class CScheduler;

namespace wallet {

class CWallet;
struct WalletContext;

constexpr std::chrono::milliseconds REWARD_RESUME_INTERVAL{120000};
constexpr std::chrono::milliseconds REWARD_PASS_INTERVAL{600000};

void StartRewardConversionScheduler(WalletContext& context, CScheduler& scheduler);
void StopRewardConversionScheduler();

/** While one lives, the announced unload of its wallet (NotifyUnload)
 *  ends the waits of RewardSleep for that wallet. Make it while holding a
 *  reference to the wallet; it disconnects before it goes. */
class RewardUnloadWatch
{
public:
    explicit RewardUnloadWatch(CWallet& wallet);
    ~RewardUnloadWatch();
    RewardUnloadWatch(const RewardUnloadWatch&) = delete;
    RewardUnloadWatch& operator=(const RewardUnloadWatch&) = delete;

private:
    const CWallet& m_wallet;
    boost::signals2::scoped_connection m_connection;
};

/** Sleeps up to duration on behalf of wallet; false (at once) when reward
 *  conversion is stopping or, under a RewardUnloadWatch, the wallet's unload
 *  was announced, so long waits end with the node and with the wallet. */
bool RewardSleep(const CWallet& wallet, std::chrono::milliseconds duration);

/** One run of each task, on the calling thread (what the reward thread runs). */
void RunRewardResumeTask(WalletContext& context);
void RunRewardPassTask(WalletContext& context);

} // namespace wallet

#endif // KORVANE_WALLET_REWARDCONV_SCHEDULER_H
