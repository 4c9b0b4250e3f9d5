// One recipient row of the send page: an address, a label for the address
// book, an asset with an amount (the all-zero asset stands for the
// parent-chain coin), a read-only message that came with a payment link
// and the flag that takes the fee out of this amount. The row validates
// its own fields and marks the bad ones; the page does the sending. The
// two payment-request pages of the form are built and cleared, but the row
// always shows the plain recipient page. GUI thread only.
#ifndef KORVANE_QT_SENDCOINSENTRY_H
#define KORVANE_QT_SENDCOINSENTRY_H

#include <qt/preparedtransaction.h>

#include <QStackedWidget>

#include <utility>

class QHBoxLayout;
class QScrollArea;
class QShowEvent;
class PlatformStyle;
class WalletModel;
namespace interfaces {
class Node;
} // namespace interfaces
namespace Ui {
class SendCoinsEntry;
} // namespace Ui

class SendCoinsEntry : public QStackedWidget
{
    Q_OBJECT

public:
    SendCoinsEntry(const PlatformStyle* platform_style, QWidget* parent = nullptr);
    ~SendCoinsEntry() override;

    void setModel(WalletModel* model);
    /** Tests address and amount and marks the bad fields. */
    bool validate(interfaces::Node& node);
    SendAssetsRecipient value();
    void setValue(const SendAssetsRecipient& value);
    void setAddress(const QString& address);
    void fillAmount(const CAmount& amount);
    std::pair<CAsset, CAmount> assetAmount() const;
    /** No address on any page; label and amount are not looked at. */
    bool isClear();
    void focusAddress();
    void refreshAssets();
    /** previous → payTo → label → amount → subtract fee → book → paste →
     *  delete; answers the delete button. */
    QWidget* chainTabOrder(QWidget* prev);
    Ui::SendCoinsEntry* entryForm() const { return m_form; }

Q_SIGNALS:
    void removeEntry(SendCoinsEntry* entry);
    void useAvailableBalance(SendCoinsEntry* entry);
    void payAmountChanged();
    void subtractFeeFromAmountChanged();

public Q_SLOTS:
    void clear();
    void checkSubtractFeeFromAmount();

private Q_SLOTS:
    void payAmountChangedInternal();
    void deleteClicked();
    void useAvailableBalanceClicked();
    void on_payTo_textChanged(const QString& address);
    void on_addressBookButton_clicked();
    void on_pasteButton_clicked();
    void updateDisplayUnit();
    void updateAssetTypes();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /** "Use available balance" beside the amount where the page's view
     *  holds the row at its least width (the asset box as wide as the
     *  asset it shows), else on a row of its own below the amount. */
    void placeBalanceButton();
    QScrollArea* m_page_area{nullptr};
    QHBoxLayout* m_balance_row{nullptr};

    bool labelFromBook(const QString& address);
    void setIcons();
    /** Selects the pegged asset when the amount field is on the
     *  parent-chain coin (where clearing it leaves it). */
    void startOnPeggedAsset();

    SendAssetsRecipient m_recipient;
    Ui::SendCoinsEntry* m_form;
    WalletModel* m_model{nullptr};
    const PlatformStyle* m_platform_style;
};

Q_DECLARE_METATYPE(SendCoinsEntry*)

#endif // KORVANE_QT_SENDCOINSENTRY_H
