// The send page of one wallet: recipient entries in any asset (or the
// parent-chain coin), the balance line, the fee section with its fee
// selection widget (or, when every recipient names the parent-chain coin,
// the parent-chain fee frame), the coin-control frame, and the send flow:
// validate, unlock, prepare through the wallet model, confirm, then commit,
// hand on unsigned or sign through the external signer. Recipients of the
// parent-chain coin are sent through the node's parent-chain wallet command
// instead. The page keeps its fee choices in the GUI settings store.
// GUI thread only; wallet and node calls are synchronous.
#ifndef KORVANE_QT_SENDCOINSDIALOG_H
#define KORVANE_QT_SENDCOINSDIALOG_H

#include <interfaces/wallet.h>
#include <qt/walletmodel.h>
#include <uint256.h>
enum class SynchronizationState;

#include <QDateTime>
#include <QDialog>
#include <QString>

#include <memory>

class ClientModel;
class FeeSelectionWidget;
class PartiallySignedTx;
class PlatformStyle;
class QFrame;
class QLabel;
class QRadioButton;
class QSpinBox;
class QTimer;
class SendCoinsEntry;
struct CMutableTransaction;
struct SendCoinsRecipient;

namespace Ui {
class SendCoinsDialog;
} // namespace Ui
namespace wallet {
class CCoinControl;
struct BlindDetails;
} // namespace wallet

class SendCoinsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SendCoinsDialog(const PlatformStyle* platform_style, QWidget* parent = nullptr);
    ~SendCoinsDialog() override;

    void setClientModel(ClientModel* client_model);
    void setModel(WalletModel* model);

    void fillAddress(const QString& address);
    void fillRecipient(const SendCoinsRecipient& recipient);
    bool acceptPaymentRequest(const SendCoinsRecipient& recipient);

    /** The confirmation target of a selector index: 1, 2, 5, 10, 30, 60;
     *  below 0 gives 1, above 5 gives 60. */
    static int confTargetAt(int index);
    /** available − what the other visible entries pay in the asset; below
     *  1 gives 0. Saturating. */
    static CAmount AvailableAfterOthers(CAmount available, const std::vector<CAmount>& others);
    /** The chosen parent-chain rate in ven/vB; 0 leaves it to the command. */
    int parentChainFeeRate() const;

    Ui::SendCoinsDialog* form() const { return m_form; }
    FeeSelectionWidget* feeSelection() const { return m_fee_selection; }
    wallet::CCoinControl& coinControl() const { return *m_coin_control; }
    QFrame* parentFeeFrame() const { return m_parent_fee_frame; }
    QLabel* mixedChainWarning() const { return m_mixed_chain_warning; }
    QRadioButton* parentRecommended() const { return m_parent_recommended; }
    QRadioButton* parentCustom() const { return m_parent_custom; }
    QSpinBox* parentCustomRate() const { return m_parent_custom_rate; }
    int estimatedVirtualSize() const { return m_estimated_vsize; }
    bool acceptingRecipients() const { return m_accepting_recipients; }
    void applyFeeChoicesToCoinControl();

Q_SIGNALS:
    void coinsSent(const uint256& txid);
    void message(const QString& title, const QString& message, unsigned int style);

public Q_SLOTS:
    void clear();
    void reject() override;
    void accept() override;
    SendCoinsEntry* addEntry();
    void updateTabsAndLabels();
    void setBalance(const interfaces::WalletBalances& balances);

private Q_SLOTS:
    void sendButtonClicked(bool checked);
    void on_buttonChooseFee_clicked();
    void on_buttonMinimizeFee_clicked();
    void removeEntry(SendCoinsEntry* entry);
    void useAvailableBalance(SendCoinsEntry* entry);
    void updateDisplayUnit();
    void coinControlFeatureChanged(bool checked);
    void coinControlButtonClicked();
    void coinControlChangeChecked(int state);
    void coinControlChangeEdited(const QString& text);
    void coinControlUpdateLabels();
    void coinControlClipboardQuantity();
    void coinControlClipboardAmount();
    void coinControlClipboardFee();
    void coinControlClipboardAfterFee();
    void coinControlClipboardBytes();
    void coinControlClipboardLowOutput();
    void coinControlClipboardChange();
    void updateFeeSectionControls();
    void seedCustomFeeFromRecommended();
    void updateNumberOfBlocks(int count, const QDateTime& blockDate, double nVerificationProgress, bool headers,
                              SynchronizationState sync_state);
    void updateSmartFeeLabel();

protected:
    void showEvent(QShowEvent* event) override;

private:
    /** The benchmark of a click times the flow up to the texts. */
    friend class SendCoinsDialogProbe;

    bool prepareConfirmation(QString& question, QString& informative, QString& detailed);
    void reportSendStatus(const WalletModel::SendResult& status, const QString& argument = QString());
    bool trySendToParentChain();
    void offerUnsignedTransaction(PartiallySignedTx& psbt);
    bool signThroughExternalSigner(PartiallySignedTx& psbt, CMutableTransaction& mtx, bool& complete);
    QWidget* chainTabOrder(QWidget* prev);
    void setFeeSectionCollapsed(bool collapsed);
    void refreshCollapsedFeeLabel();
    void estimateTransactionSize();
    /** Why the wallet made no draft of a payment (the trial's result), for
     *  the fee section's note. */
    static QString DraftRefusalText(const WalletModel::SendResult& result);
    void buildParentFeeFrame();
    void routeFeeFrames();
    void refreshParentFeeRate();
    void updateSendingAsset();
    /** The custom change address, when ticked, valid and kept, becomes the
     *  change destination of every asset the recipients pay and of the fee
     *  asset; otherwise there is none. */
    void applyChangeDestination(const QList<SendAssetsRecipient>& recipients);
    SendCoinsEntry* targetEntry();
    std::string walletUri() const;

    Ui::SendCoinsDialog* m_form;
    ClientModel* m_client_model{nullptr};
    WalletModel* model{nullptr};
    std::unique_ptr<wallet::CCoinControl> m_coin_control;
    std::unique_ptr<PreparedTransaction> m_current_transaction;
    std::unique_ptr<wallet::BlindDetails> m_current_blind_details;
    bool m_accepting_recipients{true};
    bool m_fee_section_collapsed{true};
    const PlatformStyle* m_platform_style;
    FeeSelectionWidget* m_fee_selection{nullptr};
    QFrame* m_parent_fee_frame{nullptr};
    QLabel* m_mixed_chain_warning{nullptr};
    QRadioButton* m_parent_recommended{nullptr};
    QRadioButton* m_parent_custom{nullptr};
    QSpinBox* m_parent_custom_rate{nullptr};
    int32_t m_estimated_vsize{0};
    QTimer* m_size_estimate_timer{nullptr};
    /** The wallet announced its unload: no more trial builds. */
    bool m_wallet_unloading{false};
};

#endif // KORVANE_QT_SENDCOINSDIALOG_H
