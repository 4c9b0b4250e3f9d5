// The fee chooser of a send: the asset the network fee is paid in (offered
// only when the chain takes fees in any accepted asset) and the rate as
// four figures, the transaction's total and the fee per 100 bytes, each in
// the fee asset and in the user's reference currency. In custom mode the
// user types into any figure and the other three follow. Below the figures
// the widget explains the rate (relay minimum, congestion, fee history,
// cost floor) and says whether this node accepts the asset for fees.
//
// Rates cross the interface in reference fee atoms per 1000 virtual bytes
// (value of the policy asset). Conversions are computed wide and saturate
// to the amount range; a typed figure beyond what a fee can be is refused
// with a note under the figures, bringing back the fee from before the
// typing began; a field being typed in keeps what was typed
// (feedialog::FeeTyping). The total
// is the fee the wallet pays for the transaction's size at the rate in
// force.
// GUI thread only.
#ifndef KORVANE_QT_FEESELECTIONWIDGET_H
#define KORVANE_QT_FEESELECTIONWIDGET_H

#include <consensus/amount.h>
#include <interfaces/wallet.h>
#include <primitives/asset.h>

#include <QString>
#include <QWidget>

#include <cstdint>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QRadioButton;
class QVBoxLayout;
class WalletModel;
namespace feedialog {
class FeeTyping;
}

class FeeSelectionWidget : public QWidget
{
    Q_OBJECT

public:
    explicit FeeSelectionWidget(QWidget* parent = nullptr);
    ~FeeSelectionWidget() override;

    void setModel(WalletModel* model);
    /** Drops the own Recommended/Custom row and puts widget in its place. */
    void replaceModeRow(QWidget* widget);
    void setSendingAsset(const CAsset& asset);
    /** Forgets the user's pick: the choice follows the sending asset again. */
    void reset();
    CAsset selectedAsset() const;
    void setReplaceable(bool replaceable);
    void setSizePendingText(const QString& text);
    void setConfirmTarget(int blocks);
    void setCustomRate(CAmount reference_per_kvb);
    void setTransactionSize(uint32_t vsize);
    void setTransactionFee(CAmount fee);
    /** The rate in force, reference fee atoms per 1000 virtual bytes. */
    CAmount currentReferenceRate() const;
    /** The rate text of atoms of the selected asset per 1000 vbytes. */
    QString formatRate(CAmount fee_asset_per_kvb) const;

    bool customMode() const { return m_custom_mode; }
    /** Whether the user set a rate of their own (custom mode). */
    bool customRateSet() const { return m_custom_mode; }
    /** That rate, reference fee atoms per 1000 virtual bytes. */
    CAmount customRate() const { return m_custom_rate; }
    /** The confirmation target in blocks; 0 or less: none. */
    int confirmationTarget() const { return m_confirm_target; }
    bool userPickedAsset() const { return m_user_picked_asset; }

    /** Reference atoms of amount atoms at the exchange rate (per 10^8),
     *  rounded half away from zero, saturated to the amount range. */
    static CAmount ToReference(double amount, int64_t rate);
    /** ceil(reference × 10^8 / rate) saturated; 0 for a rate below 1. */
    static CAmount FromReference(CAmount reference, int64_t rate);
    /** ceil(fee × size / 1000), saturated. */
    static CAmount FeeForSize(CAmount fee_per_kvb, uint32_t size);

Q_SIGNALS:
    void feeAssetChanged();
    void feeRateEdited(CAmount reference_per_kvb);

public Q_SLOTS:
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildLayout();
    QWidget* buildModeRow();
    void addFigureRow(QGridLayout* grid, int row, const QString& text, QLineEdit*& asset_edit, QLineEdit*& reference_edit);
    void rebuildAssetList();
    void followSendingAsset();
    CAsset richestAcceptedAsset() const;
    /** The coin control the recommended fee is asked under. */
    wallet::CCoinControl recommendedCoinControl() const;
    CAmount minimumFeePerKvB(bool* estimated) const;
    /** The fee of a transaction of the set size at the rate in force, in
     *  the selected asset, as the wallet pays it. */
    CAmount feeForTransactionSize() const;
    void recalculate();
    void updateFigures(CAmount fee_per_kvb);
    void updateNotes(CAmount custom_rate, bool estimated);
    void updateAcceptance();
    void relabelAssets();
    void onFigureEdited(QLineEdit* edit);
    /** The fee of 1000 vbytes at a reference rate, in the selected asset. */
    CAmount feeInSelectedAsset(CAmount reference_per_kvb) const;
    bool modelReady() const;

    WalletModel* m_model{nullptr};
    QVBoxLayout* m_main_layout{nullptr};
    QComboBox* m_asset_list{nullptr};
    QWidget* m_host_widget{nullptr};
    int m_mode_row_position{0};
    QWidget* m_mode_row{nullptr};
    QRadioButton* m_recommended_button{nullptr};
    QRadioButton* m_custom_button{nullptr};
    QLineEdit* m_total_edit{nullptr};
    QLineEdit* m_total_reference_edit{nullptr};
    QLineEdit* m_per100_edit{nullptr};
    QLineEdit* m_per100_reference_edit{nullptr};
    QLabel* m_asset_header{nullptr};
    QLabel* m_acceptance_line{nullptr};
    QLabel* m_cost_floor_note{nullptr};
    QLabel* m_notes{nullptr};
    QLabel* m_figure_note{nullptr};
    QLineEdit* m_edit_in_progress{nullptr};
    feedialog::FeeTyping* m_typing{nullptr};
    bool m_updating{false};
    bool m_custom_mode{false};
    CAmount m_custom_rate{0};
    int m_confirm_target{0};
    uint32_t m_transaction_size{0};
    CAmount m_transaction_fee{-1};
    QString m_size_pending_text;
    bool m_replaceable{true};
    CAsset m_sending_asset;
    bool m_user_picked_asset{false};
    interfaces::WalletBalances m_balances;
};

#endif // KORVANE_QT_FEESELECTIONWIDGET_H
