// Rescanning the chain for a wallet: the reservation that lets one scan run
// per wallet at a time, and what a scan reports. The scan itself
// (CWallet::ScanBlocksForWallet) and the scan from a time
// (CWallet::RescanFromTime) are wallet methods, defined in wallet/rescan.cpp.
//
// A reservation clears the wallet's abort request when it is taken, before
// the scan counts as running for abortrescan: an abort asked for between
// the reservation and the scan's first block stops that scan, while an
// abort left over from an earlier scan does not touch a new one.
//
// Test only (-testholdrescan, off by default, refused on the named
// networks): every scan of the process holds after its first block, with
// blocks left to scan, until an abort or a shutdown ends it, so that a test
// stops a scan it knows to be running instead of racing a short one.
#ifndef KORVANE_WALLET_RESCAN_H
#define KORVANE_WALLET_RESCAN_H

#include <uint256.h>

#include <cstdint>
#include <optional>

namespace wallet {

class CWallet;

/** Seconds between two "Still rescanning" log lines. */
inline constexpr int64_t RESCAN_LOG_INTERVAL_SECONDS = 60;
/** Blocks between two progress signals. */
inline constexpr int RESCAN_PROGRESS_BLOCKS = 100;
/** Block times may lag the real time by this much: a scan from a time starts
 *  this many seconds earlier. */
inline constexpr int64_t TIMESTAMP_WINDOW = 2 * 60 * 60;

/** The outcome of a scan. */
struct ScanResult {
    enum Status { SUCCESS = 0, FAILURE = 1, USER_ABORT = 2 };
    Status status{SUCCESS};
    /** The last block whose transactions were offered; zero when none. */
    uint256 last_scanned_block;
    std::optional<int> last_scanned_height;
    /** The last block whose data was missing or that left the active
     *  chain; zero when none. */
    uint256 last_failed_block;
};

/** Test only: makes every scan hold after its first block until it is
 *  aborted or the node shuts down (false: scans never hold, the default). */
void SetRescanHoldForTesting(bool hold);

/** Holds the wallet's one scanning slot from reserve() until destroyed. */
class RescanReservation
{
public:
    explicit RescanReservation(CWallet& wallet) : m_wallet(wallet) {}
    RescanReservation(const RescanReservation&) = delete;
    RescanReservation& operator=(const RescanReservation&) = delete;
    ~RescanReservation();

    /** Takes the slot: false when another reservation holds it. Clears the
     *  wallet's abort request, then marks the scan started (a nonzero
     *  m_scanning_start), from which on abortrescan reaches it. Called at
     *  most once per reservation. */
    bool reserve();
    bool isReserved() const;

private:
    CWallet& m_wallet;
    bool m_could_reserve{false};
};

} // namespace wallet

#endif // KORVANE_WALLET_RESCAN_H
