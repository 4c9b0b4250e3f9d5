// Cross-chain swaps of a wallet: the record of one swap (everything needed
// to finish or undo it after a restart, its two per-swap secrets included)
// and the file "xchainswaps.json" beside the wallet's database
// ("<file>.xchainswaps.json" beside a database file not named wallet.dat).
//
// The file is the only copy of those secrets, so every change is a
// read-change-write under the wallet's reward-file lock (LockRewardFiles),
// written atomically to a 0600 file, and a file that is there but does not
// parse is never overwritten: the save fails and the caller spends nothing.
// The newest 100 records are kept, but an unfinished swap is never dropped.
#ifndef KORVANE_WALLET_REWARDCONV_SWAPS_H
#define KORVANE_WALLET_REWARDCONV_SWAPS_H

#include <consensus/amount.h>
#include <fs.h>
#include <primitives/asset.h>
#include <univalue.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wallet {

class CWallet;

/** The file keeps at most this many records (unfinished ones excepted). */
constexpr size_t MAX_XCHAIN_SWAP_RECORDS{100};

struct XchainSwap {
    std::string state; //!< "negotiating", "drx_locked", "krv_funded", "drx_claimed", "refunded", "failed"
    int64_t time{0};
    std::string offer_id;
    std::string maker_pubkey;
    CAsset asset;
    CAmount krv_amount{0};
    CAmount drx_amount{0};
    std::vector<unsigned char> hash_h;
    std::vector<unsigned char> maker_krv_claim_pub;
    std::vector<unsigned char> maker_drx_refund_pub;
    std::vector<unsigned char> taker_krv_refund_pub;
    std::vector<unsigned char> taker_drx_claim_pub;
    std::vector<unsigned char> taker_krv_refund_priv;
    std::vector<unsigned char> taker_drx_claim_priv;
    uint32_t krv_locktime{0};
    uint32_t drx_locktime{0};
    std::string drx_leg_txid;
    uint32_t drx_leg_vout{0};
    std::vector<unsigned char> drx_leg_script;
    CAmount drx_leg_amount{0};
    int32_t drx_leg_height{0};
    std::string krv_fund_txid;
    uint32_t krv_fund_vout{0};
    std::vector<unsigned char> krv_redeem;
    std::vector<unsigned char> preimage;
    std::string drx_claim_txid;
    std::string krv_refund_txid;
    std::string error;

    /** "drx_claimed", "refunded" or "failed". */
    bool Finished() const;
};

/** A number as its 64-bit integer (not an integer: throws "JSON integer out
 *  of range"); a digit string as its value (0 past the range); else 0. */
int64_t JsonInt64OrZero(const UniValue& value);

fs::path XchainSwapsPath(const CWallet& wallet);
std::vector<XchainSwap> ParseXchainSwaps(const UniValue& root);
UniValue XchainSwapsToJson(const std::vector<XchainSwap>& swaps);

/** The records in file order; empty for a missing or unparsable file. */
std::vector<XchainSwap> ReadXchainSwaps(const CWallet& wallet);
/** As ReadXchainSwaps; none when the file is there but cannot be read or
 *  does not parse as an array, which no writer may then replace. */
std::optional<std::vector<XchainSwap>> ReadXchainSwapsForUpdate(const CWallet& wallet);
/** Replaces the file with the list; whether it was written. */
bool WriteXchainSwaps(const CWallet& wallet, const std::vector<XchainSwap>& swaps);
/** Stores one record in place of the one of the same offer id and time (or
 *  appended), under the file lock; false when nothing was written (the file
 *  does not parse, or the write failed). */
bool SaveXchainSwap(const CWallet& wallet, const XchainSwap& swap);
/** The cap: the oldest finished records go first; unfinished ones stay. */
void TrimXchainSwaps(std::vector<XchainSwap>& swaps);

} // namespace wallet

#endif // KORVANE_WALLET_REWARDCONV_SWAPS_H
