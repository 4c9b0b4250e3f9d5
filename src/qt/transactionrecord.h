// One line of a wallet's history. A wallet transaction splits into one or
// more records (a payment, a receipt, an issuance, a staking deposit, an
// unbonding, a stake withdrawal, a fee), each for one asset; fee lines are
// children of the record they belong to, or stand at top level when the
// transaction yields nothing else. The status block is recomputed lazily by
// the table model whenever the tip moved or the wallet marked the
// transaction as updated. Value type; GUI thread only.
#ifndef KORVANE_QT_TRANSACTIONRECORD_H
#define KORVANE_QT_TRANSACTIONRECORD_H

#include <consensus/amount.h>
#include <primitives/asset.h>
#include <uint256.h>

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace interfaces {
struct FinalityInfo;
struct WalletTxStatus;
struct WalletTxSummary;
} // namespace interfaces

class TransactionRecord
{
public:
    /** Kind of a history line; the values are filter bits and ranked by the
     *  ordering key. */
    enum RecordType : int {
        Other = 0,
        BlockReward = 1,
        SentToAddress = 2,
        SentToOther = 3,
        ReceivedWithAddress = 4,
        ReceivedFromOther = 5,
        PaymentToSelf = 6,
        Fee = 7,
        Issuance = 8,
        Staking = 9,
        Unstake = 10,
        Unbonding = 11,
    };

    enum TxDisplayStatus : int {
        Confirmed = 0,
        Unconfirmed = 1,
        Confirming = 2,
        Conflicted = 3,
        Abandoned = 4,
        Rejected = 5,
        Immature = 6,
        NotAccepted = 7,
    };
    using Type = RecordType;
    using Status = TxDisplayStatus;

    /** On a chain without signed blocks or proof of stake: depth 1 is
     *  Confirming, from this depth on Confirmed. */
    static constexpr int RecommendedConfirmations = 2;

    uint256 hash;
    int64_t time{0};
    RecordType type{Other};
    std::string address;
    CAmount amount{0};
    CAsset asset;
    int index{0};
    std::vector<TransactionRecord> feeLines;

    // Status block.
    bool balanceCounted{false};
    std::string orderKey;
    int blocksUntilMature{0};
    TxDisplayStatus displayStatus{Unconfirmed};
    QString rejectReason;
    bool inputsReleased{false};
    int64_t chainDepth{0};
    int blockHeight{-1};
    bool isFinal{false};
    uint256 statusTipHash;
    bool refreshPending{false};

    bool watchOnly{false};
    bool replacesTx{false};
    bool replacedByTx{false};
    CAmount unbondingAmount{0};

    /** The records of one wallet transaction, in display order. An amount
     *  the wallet could not unblind (-1) makes no record and enters no sum. */
    /** The table's date sort key and the ordering key it was made with. */
    mutable QString sortKeyCache;
    mutable std::string sortKeyOrder;

    static std::vector<TransactionRecord> recordsForTransaction(const interfaces::WalletTxSummary& wtx);
    /** Every transaction is shown. */
    static bool isShown(const interfaces::WalletTxSummary& wtx);

    /** Recomputes the status block for the tip; clears refreshPending. */
    void refreshStatus(const interfaces::WalletTxStatus& status, const uint256& block_hash, const interfaces::FinalityInfo& finality);
    /** The tip moved since the last refresh, or the record was marked. The
     *  tip hash must not be null. */
    bool statusOutdated(const uint256& block_hash) const;

    QString txidText() const;
    int outputIndex() const { return index; }
};

#endif // KORVANE_QT_TRANSACTIONRECORD_H
