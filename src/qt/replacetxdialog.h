// The modal dialog that replaces one of the wallet's unconfirmed
// transactions by one paying a higher fee: in fee-bump mode the payment
// stays and only the fee changes; in replace mode the recipient, asset and
// amount are editable too. A four-row fee table (per 100 vbytes and in
// total, in the fee asset and the reference currency) takes a fee typed
// into any editable cell; every change ends in one assessment that drafts
// the replacement through the wallet model (at most once per 250 ms of
// typing), says whether this node would take it and whether the next block
// would, and enables OK. The dialog only reads: the caller sends. GUI thread.
#ifndef KORVANE_QT_REPLACETXDIALOG_H
#define KORVANE_QT_REPLACETXDIALOG_H

#include <consensus/amount.h>
#include <primitives/asset.h>
#include <primitives/transaction.h>
#include <qt/feedialog.h>
#include <qt/feefigures.h>
#include <uint256.h>

#include <QDialog>
#include <QList>
#include <QString>

#include <optional>

class QComboBox;
class QShowEvent;
class QLabel;
class QLineEdit;
class WalletModel;

class ReplaceTxDialog : public QDialog
{
    Q_OBJECT

public:
    enum Mode { Replace = 0, BumpFee = 1 };

    ReplaceTxDialog(WalletModel& wallet_model, const uint256& txid, Mode mode, QWidget* parent = nullptr);

    QString recipient() const;
    CAsset asset() const;
    CAmount amount() const;
    CAsset feeAsset() const;
    CAmount feeRate() const { return m_target_rate; }
    /** False when the original could not be read (OK then stays off). */
    bool loaded() const { return m_original != nullptr; }

private Q_SLOTS:
    void onRecipientEdited();
    void onFeeAssetChanged();
    void onFeeCellEdited();
    void recompute();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool load();
    bool amountValid(CAmount& out) const;
    CAmount startingRate() const;

    WalletModel& m_wallet_model;
    const uint256 m_txid;
    const Mode m_mode;
    QList<QWidget*> m_replace_only;
    SharedTransaction m_original;
    CAsset m_original_fee_asset;
    CAmount m_original_fee{0};
    CAmount m_original_fee_value{0};
    int64_t m_original_size{0};
    QString m_original_recipient;
    CAsset m_original_asset;
    bool m_original_asset_known{false};
    CAmount m_original_amount{0};
    int m_recipient_count{0};
    bool m_recipient_blinded{false};
    bool m_dropped{false};
    QString m_unconfirmed_parent;
    int64_t m_age{0};
    int64_t m_record_time{0};
    CAmount m_original_rate{0};
    CAmount m_target_rate{0};
    int64_t m_replacement_size{0};
    bool m_size_is_estimate{true};
    //! The fee of the wallet's last fee-bump draft, in the asset and at the
    //! target rate it was drafted with.
    struct DraftFee {
        CAsset asset;
        CAmount rate;
        CAmount fee;
    };
    std::optional<DraftFee> m_draft_fee;
    QString m_draft_error;

    feedialog::Frame m_frame;
    QLineEdit* m_recipient{nullptr};
    QLabel* m_recipient_note{nullptr};
    QComboBox* m_asset_box{nullptr};
    QLineEdit* m_amount{nullptr};
    QLabel* m_amount_note{nullptr};
    QComboBox* m_fee_asset_box{nullptr};
    QLabel* m_warning{nullptr};
};

#endif // KORVANE_QT_REPLACETXDIALOG_H
