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
#include <uint256.h>

#include <QDialog>
#include <QList>
#include <QString>

#include <optional>

class QComboBox;
class QDialogButtonBox;
class QScrollArea;
class QShowEvent;
class QLabel;
class QLineEdit;
class QTimer;
class WalletModel;
struct AssetInfo;

/** "+" or "−" (U+2212) and |x|: trimmed to at most decimals digits, or with
 *  exactly 8 decimals when fixed. */
QString FormatSignedDifference(double x, int decimals, bool fixed);
/** A fee cell's number: trimmed, locale-independent, exponent allowed,
 *  finite and not negative; nothing otherwise. */
bool ParseFeeCell(const QString& text, double& out);
/** x rounded half away from zero into an amount; false when it does not
 *  fit (or is not a number). */
bool RoundToAmount(double x, CAmount& out);
/** ceil(x) held within the amount range (NaN gives 0). */
CAmount CeilToAmount(double x);
/** The fee rate, in the policy asset per kvB, that the text typed into row
 *  row of a fee table names, for a fee asset of info and a transaction of
 *  vsize vbytes: row 0 holds the asset per 100 vbytes, 1 the reference
 *  currency per 100 vbytes, 2 the asset in total, 3 the currency in total.
 *  Nothing where the text is no fee cell's number, the asset has no rate,
 *  the row needs a market price or a size that is not known, or the rate is
 *  out of range (feedialog::FeeRateInRange); *out_of_range (when given) tells the last
 *  case apart. */
std::optional<CAmount> RateOfFeeCell(int row, const QString& text, const AssetInfo& info, int64_t vsize, bool* out_of_range = nullptr);

struct MempoolFeeState;
/** The replacement's starting rate (policy value per 1000 vbytes) for an
 *  original of this fee value and size; the fee bump asks at least 5000 of
 *  incremental rate. Saturating. */
CAmount ReplacementStartingRate(CAmount original_fee_value, int64_t original_size, const MempoolFeeState& state, bool bump);
/** A child's starting rate: rate × (parent size + 1100) × 5 / 1100. */
CAmount ChildStartingRate(CAmount rate, int64_t parent_size);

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
    bool m_updating{false};
    QLineEdit* m_edited_cell{nullptr};
    bool m_fee_from_cell{false};
    QTimer* m_debounce{nullptr};

    QLabel* m_intro{nullptr};
    QLabel* m_summary{nullptr};
    QLineEdit* m_recipient{nullptr};
    QLabel* m_recipient_note{nullptr};
    QComboBox* m_asset_box{nullptr};
    QLineEdit* m_amount{nullptr};
    QLabel* m_amount_note{nullptr};
    QComboBox* m_fee_asset_box{nullptr};
    QLabel* m_warning{nullptr};
    QLabel* m_row_labels[4]{};
    QLineEdit* m_original_cells[4]{};
    QLineEdit* m_replacement_cells[4]{};
    QLineEdit* m_difference_cells[4]{};
    QLabel* m_verdict{nullptr};
    QLabel* m_notes{nullptr};
    QLabel* m_cell_note{nullptr};
    QDialogButtonBox* m_buttons{nullptr};
    QScrollArea* m_scroll{nullptr};
    bool m_fitted{false};
};

#endif // KORVANE_QT_REPLACETXDIALOG_H
