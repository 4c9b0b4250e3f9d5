// Rescans: the per-wallet reservation, the block-by-block scan of the
// active chain and the scan from a time. The scan reads each block's data
// without the wallet lock and takes the lock per block, so chain
// notifications can interleave between blocks (unless the caller holds the
// lock across the scan).
#include <wallet/rescan.h>

#include <primitives/block.h>
#include <tinyformat.h>
#include <util/check.h>
#include <util/time.h>
#include <util/translation.h>
#include <wallet/wallet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace wallet {

using interfaces::FoundBlock;

namespace {

//! Test only: scans hold after their first block (-testholdrescan).
std::atomic<bool> g_rescan_hold{false};
constexpr auto RESCAN_HOLD_POLL = std::chrono::milliseconds{5};

} // namespace

void SetRescanHoldForTesting(bool hold) { g_rescan_hold = hold; }

RescanReservation::~RescanReservation()
{
    if (!m_could_reserve) return;
    m_wallet.m_scanning_start = 0;
    m_wallet.m_scanning_wallet = false;
}

bool RescanReservation::reserve()
{
    CHECK_NONFATAL(!m_could_reserve);
    if (m_wallet.m_scanning_wallet.exchange(true)) return false;
    m_wallet.m_scanning_progress = 0;
    // An abort asked for from now on stops this scan; one left from before
    // does not. The start time comes last: abortrescan reaches a scan only
    // once it is set, so no abort it answers is cleared here.
    m_wallet.m_abort_rescan = false;
    m_wallet.m_scanning_start = std::max<int64_t>(GetTimeMillis(), 1);
    m_could_reserve = true;
    return true;
}

bool RescanReservation::isReserved() const { return m_could_reserve && m_wallet.m_scanning_wallet; }

bool CWallet::OfferBlockTransactions(const CBlock& block, const uint256& block_hash, int block_height, bool update)
{
    // The records of a block's transactions go into one store transaction
    // (AddIfRelevant begins it at the first one kept); an exception drops it.
    struct Batching {
        CWallet& wallet;
        explicit Batching(CWallet& w) : wallet(w) { wallet.m_rescan_batching = true; }
        ~Batching()
        {
            wallet.m_rescan_batching = false;
            if (wallet.m_rescan_batch && wallet.m_rescan_in_txn) (void)wallet.m_rescan_batch->TxnAbort();
            wallet.m_rescan_batch.reset();
            wallet.m_rescan_in_txn = false;
        }
    } batching(*this);
    for (size_t i = 0; i < block.vtx.size(); ++i) {
        OfferTransaction(block.vtx[i], TxStateConfirmed(block_hash, block_height, int(i)), update, /*rescanning_old_block=*/true);
    }
    if (!m_rescan_batch || !m_rescan_in_txn) return true;
    m_rescan_in_txn = false;
    return m_rescan_batch->TxnCommit();
}

ScanResult CWallet::ScanBlocksForWallet(const uint256& start_block, int start_height, std::optional<int> max_height,
                                        const RescanReservation& reserver, bool update)
{
    int64_t log_time = GetTimeSeconds();
    const int64_t start_ms = GetTimeMillis();
    CHECK_NONFATAL(reserver.isReserved());

    WalletLogPrintf("Rescan started from block %s...\n", start_block.ToString());
    const std::string title = tinyformat::format("%s %s", GetDisplayName(), Translate("Rescanning…").translated);
    ShowProgress(title, 0);

    uint256 tip_hash;
    {
        std::lock_guard lock(m_wallet_mutex);
        CHECK_NONFATAL(m_last_block_processed_height >= 0);
        tip_hash = m_last_block_processed;
    }
    uint256 end_hash = tip_hash;
    if (max_height) chain().findAncestorByHeight(tip_hash, *max_height, FoundBlock().hash(end_hash));

    const double progress_begin = chain().guessVerificationProgress(start_block);
    double progress_end = chain().guessVerificationProgress(end_hash);
    double progress_current = progress_begin;
    uint256 block_hash = start_block;
    int block_height = start_height;
    ScanResult result;

    while (!m_abort_rescan && !chain().shutdownRequested()) {
        if (progress_end - progress_begin > 0.0) {
            m_scanning_progress = (progress_current - progress_begin) / (progress_end - progress_begin);
            if (block_height % RESCAN_PROGRESS_BLOCKS == 0) {
                const int percent = int(m_scanning_progress * 100);
                ShowProgress(title, std::clamp(percent, 1, 99));
            }
        } else {
            m_scanning_progress = 0;
        }
        if (GetTimeSeconds() >= log_time + RESCAN_LOG_INTERVAL_SECONDS) {
            log_time = GetTimeSeconds();
            WalletLogPrintf("Still rescanning. At block %d. Progress=%f\n", block_height, progress_current);
        }

        // Reading the block is slow and the chain may reorganise meanwhile:
        // whether it is still active, and its successor, are asked apart.
        CBlock block;
        chain().findBlock(block_hash, FoundBlock().data(block));
        bool block_still_active = false;
        uint256 next_block_hash;
        FoundBlock next_block;
        next_block.hash(next_block_hash);
        chain().findBlock(block_hash, FoundBlock().inActiveChain(block_still_active).nextBlock(next_block));

        if (!block.IsNull()) {
            std::lock_guard lock(m_wallet_mutex);
            if (!block_still_active) {
                result.last_failed_block = block_hash;
                result.status = ScanResult::FAILURE;
                break;
            }
            if (!OfferBlockTransactions(block, block_hash, block_height, update)) {
                WalletLogPrintf("Rescan: the records of block %s could not be stored\n", block_hash.ToString());
                result.last_failed_block = block_hash;
                result.status = ScanResult::FAILURE;
            }
            result.last_scanned_block = block_hash;
            result.last_scanned_height = block_height;
        } else {
            // Unreadable data (pruned, damaged): noted, and the scan goes on.
            result.last_failed_block = block_hash;
            result.status = ScanResult::FAILURE;
        }

        if (max_height && block_height >= *max_height) break;
        {
            std::lock_guard lock(m_wallet_mutex);
            CHECK_NONFATAL(m_last_block_processed_height >= 0);
            if (block_height >= m_last_block_processed_height) {
                // Later blocks reach the wallet through the notifications.
                WalletLogPrintf("Stopping scan. At block %d. Progress=%f\n", block_height, progress_current);
                break;
            }
        }
        if (!next_block.found) break;
        if (g_rescan_hold) {
            // Test only: held with blocks left to scan until the scan is
            // stopped.
            while (!m_abort_rescan && !chain().shutdownRequested()) std::this_thread::sleep_for(RESCAN_HOLD_POLL);
        }

        block_hash = next_block_hash;
        ++block_height;
        progress_current = chain().guessVerificationProgress(block_hash);
        uint256 new_tip;
        {
            std::lock_guard lock(m_wallet_mutex);
            new_tip = m_last_block_processed;
        }
        if (!max_height && new_tip != tip_hash) {
            tip_hash = new_tip;
            progress_end = chain().guessVerificationProgress(tip_hash);
        }
    }

    ShowProgress(title, 100);
    // A stop asked for before the first block (the scan may start at the
    // genesis block) ends the scan as well.
    if (m_abort_rescan) {
        WalletLogPrintf("Rescan aborted at block %d. Progress=%f\n", block_height, progress_current);
        result.status = ScanResult::USER_ABORT;
    } else if (block_height != 0 && chain().shutdownRequested()) {
        WalletLogPrintf("Rescan interrupted by shutdown request at block %d. Progress=%f\n", block_height, progress_current);
        result.status = ScanResult::USER_ABORT;
    } else {
        WalletLogPrintf("Rescan completed in %15dms\n", GetTimeMillis() - start_ms);
    }
    return result;
}

int64_t CWallet::RescanFromTime(int64_t start_time, const RescanReservation& reserver, bool update)
{
    int start_height = 0;
    uint256 start_block;
    const bool found = chain().findFirstBlockWithTimeAndHeight(start_time - TIMESTAMP_WINDOW, 0,
                                                               FoundBlock().hash(start_block).height(start_height));
    int blocks = 0;
    if (found) {
        std::lock_guard lock(m_wallet_mutex);
        CHECK_NONFATAL(m_last_block_processed_height >= 0);
        blocks = m_last_block_processed_height - start_height + 1;
    }
    WalletLogPrintf("%s: Rescanning last %i blocks\n", "RescanFromTime", blocks);

    if (found) {
        const ScanResult result = ScanBlocksForWallet(start_block, start_height, std::nullopt, reserver, update);
        if (result.status == ScanResult::FAILURE) {
            int64_t time_max;
            if (!chain().findBlock(result.last_failed_block, FoundBlock().maxTime(time_max))) {
                throw NonFatalCheckError("chain().findBlock(result.last_failed_block, FoundBlock().maxTime(time_max))", "wallet/wallet",
                                         __LINE__, "RescanFromTime");
            }
            return time_max + TIMESTAMP_WINDOW + 1;
        }
    }
    return start_time;
}

} // namespace wallet
