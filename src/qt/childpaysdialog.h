// The modal dialog that speeds up a stuck wallet transaction by spending
// one of its unspent wallet outputs in a child whose fee carries both (child
// pays for parent): the output, an address (a new "CPFP" address of the
// wallet by default), the amount and the child's fee asset, and a fee table
// of the stuck transaction, the child and both together, with a verdict on
// whether producers have reason to take the pair; a child whose own fee
// this node would not relay is refused (OK off). Every edit ends in one
// assessment 250 ms after the last change (a typed fee cell at once); the
// dialog only reads, the opener sends. GUI thread.
#ifndef KORVANE_QT_CHILDPAYSDIALOG_H
#define KORVANE_QT_CHILDPAYSDIALOG_H

#include <consensus/amount.h>
#include <primitives/asset.h>
#include <primitives/transaction.h>
#include <qt/feedialog.h>
#include <uint256.h>

#include <QDialog>

#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QShowEvent;
class WalletModel;

class ChildPaysDialog : public QDialog
{
    Q_OBJECT

public:
    struct OutputChoice {
        uint32_t output_index{0};
        CAsset asset;
        CAmount amount{0};
        bool change{false};
    };

    ChildPaysDialog(WalletModel& wallet_model, const uint256& txid, QWidget* parent = nullptr);

    bool loaded() const { return m_loaded; }
    uint32_t outputIndex() const;
    CAsset outputAsset() const;
    QString recipient() const;
    CAsset feeAsset() const;
    CAmount amount() const;
    CAmount feeRate() const { return m_child_rate; }

protected:
    void showEvent(QShowEvent* event) override;

private Q_SLOTS:
    void onOutputChanged();
    void onRecipientEdited();
    void onFeeAssetChanged();
    void onFeeCellEdited();
    void recompute();

private:
    bool load();
    int unit() const;

    WalletModel& m_wallet_model;
    const uint256 m_txid;
    bool m_loaded{false};
    std::vector<OutputChoice> m_choices;
    SharedTransaction m_parent;
    CAsset m_parent_fee_asset;
    CAmount m_parent_fee{0};
    CAmount m_parent_policy_fee{0};
    int64_t m_parent_size{0};
    int64_t m_parent_age{0};
    int64_t m_parent_policy_rate{0};
    CAmount m_child_rate{0};
    int64_t m_child_size{0};
    bool m_size_is_estimate{true};
    QString m_draft_error;

    feedialog::Frame m_frame;
    QComboBox* m_output_box{nullptr};
    QLabel* m_output_note{nullptr};
    QLineEdit* m_recipient{nullptr};
    QLabel* m_recipient_note{nullptr};
    QLineEdit* m_amount{nullptr};
    QComboBox* m_fee_asset_box{nullptr};
    QLabel* m_fee_asset_note{nullptr};
};

#endif // KORVANE_QT_CHILDPAYSDIALOG_H
