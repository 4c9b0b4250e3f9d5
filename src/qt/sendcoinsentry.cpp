/*
 * Runs one recipient row: its fields are filled from typing, the clipboard, the address book or a
 * whole recipient, and value() reads them back as one. The amount field's asset decides whether
 * the fee checkbox may be used. Removing the row and filling in the balance are only signalled,
 * with the row as argument, for a listener to carry out. The wallet model supplies assets, display
 * unit, labels and address checks, so setModel has to run before validate can succeed. Apart from
 * this, showing the row, resizing the page's view or picking an asset decides anew where the
 * balance button sits.
 */
#include <qt/sendcoinsentry.h>
#include <qt/forms/ui_sendcoinsentry.h>

#include <chainparams.h>
#include <pos/policy_asset.h>
#include <qt/chaintexts.h>
#include <qt/guiutil_address.h>
#include <qt/guiutil_font.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/walletmodel.h>

#include <qt/addressbookpage.h>
#include <qt/addresstablemodel.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>

SendCoinsEntry::SendCoinsEntry(const PlatformStyle* platform_style, QWidget* parent)
    : QStackedWidget(parent), m_form(new Ui::SendCoinsEntry), m_platform_style(platform_style)
{
    m_form->setupUi(this);
    setIcons();
    setCurrentWidget(m_form->SendCoins);
    if (m_platform_style && m_platform_style->extraSpacing()) m_form->payToLayout->setSpacing(4);
    GUIUtil::SetupAddressWidget(m_form->payTo, this);
    // The amount's own edit and its asset chooser, by name for the test
    // hook's typing and picking.
    if (auto* edit = m_form->payAmount->findChild<QAbstractSpinBox*>()) edit->setObjectName("payAmountEdit");
    // startOnPeggedAsset looks the chooser up by this name as well, so the two strings must stay
    // the same.
    if (auto* assets = m_form->payAmount->findChild<QComboBox*>()) assets->setObjectName("payAmountAsset");
    m_form->payTo_is->setFont(GUIUtil::MonospaceFont(false));
    // A payment link's message is outside text: shown as plain text.
    m_form->messageTextLabel->setTextFormat(Qt::PlainText);
    m_form->memoTextLabel_is->setTextFormat(Qt::PlainText);
    m_form->memoTextLabel_s->setTextFormat(Qt::PlainText);

    // Slots run in the order they were connected, so listeners to payAmountChanged hear of a
    // change before payAmountChangedInternal adjusts the fee checkbox. If that unticks the box,
    // subtractFeeFromAmountChanged follows.
    connect(m_form->payAmount, &RudezuAmountField::valueChanged, this, &SendCoinsEntry::payAmountChanged);
    connect(m_form->checkboxSubtractFeeFromAmount, &QCheckBox::toggled, this, &SendCoinsEntry::subtractFeeFromAmountChanged);
    connect(m_form->payAmount, &RudezuAmountField::valueChanged, this, &SendCoinsEntry::payAmountChangedInternal);
    connect(m_form->deleteButton, &QToolButton::clicked, this, &SendCoinsEntry::deleteClicked);
    connect(m_form->deleteButton_is, &QToolButton::clicked, this, &SendCoinsEntry::deleteClicked);
    connect(m_form->deleteButton_s, &QToolButton::clicked, this, &SendCoinsEntry::deleteClicked);
    connect(m_form->useAvailableBalanceButton, &QPushButton::clicked, this, &SendCoinsEntry::useAvailableBalanceClicked);
    // The asset box takes the width of the asset it shows: the row may no
    // longer hold the button beside it (queued: after the box's new width).
    if (auto* assets = m_form->payAmount->findChild<QComboBox*>()) {
        connect(assets, qOverload<int>(&QComboBox::currentIndexChanged), this, &SendCoinsEntry::placeBalanceButton, Qt::QueuedConnection);
    }
}

void SendCoinsEntry::showEvent(QShowEvent* event)
{
    QStackedWidget::showEvent(event);
    // The search for the enclosing scroll area waits until the row is shown, when it sits among
    // its parents. Once found, the area is kept, so the event filter is installed a single time.
    if (!m_page_area) {
        for (QWidget* p = parentWidget(); p && !m_page_area; p = p->parentWidget()) m_page_area = qobject_cast<QScrollArea*>(p);
        if (m_page_area) m_page_area->viewport()->installEventFilter(this);
    }
    placeBalanceButton();
}

bool SendCoinsEntry::eventFilter(QObject* watched, QEvent* event)
{
    if (m_page_area && watched == m_page_area->viewport() && event->type() == QEvent::Resize) placeBalanceButton();
    // The resize is only watched: the base class's answer is passed on, so the viewport still
    // handles its own event.
    return QStackedWidget::eventFilter(watched, event);
}

void SendCoinsEntry::placeBalanceButton()
{
    QPushButton* button = m_form->useAvailableBalanceButton;
    QWidget* page = m_page_area ? m_page_area->widget() : nullptr;
    // Outside a scroll area the row's own width counts as the room, and nothing is added for a
    // surrounding page.
    const int view = page ? m_page_area->viewport()->width() : width();
    // The room the page keeps around the entry, the entry's own margins
    // left of the amount and right of the row, and the row at its least.
    const int around = page ? page->width() - width() : 0;
    const int left = m_form->payAmount->mapTo(this, QPoint(0, 0)).x();
    const int right = m_form->SendCoins->layout() ? m_form->SendCoins->layout()->contentsMargins().right() : 0;
    int spacing = m_form->horizontalLayoutAmount->spacing();
    // A negative spacing means the layout has no single figure and the style sets the gap by kind
    // of control.
    if (spacing < 0) spacing = style()->layoutSpacing(QSizePolicy::DefaultType, QSizePolicy::PushButton, Qt::Horizontal);
    // For example, 20 around, 100 left, 250 for the amount, 6 spacing, 150 for the button and 10
    // right make 536: a view 536 wide keeps the button beside the amount, one of 535 sends it
    // below.
    const int needed = around + left + m_form->payAmount->minimumSizeHint().width() + spacing + button->sizeHint().width() + right;
    const bool below = needed > view;
    const bool is_below = m_balance_row && m_balance_row->indexOf(button) >= 0;
    // A button already in its place is left alone, so repeated resizes cause no new layout work.
    // Past this point the two flags differ, so the branch that moves the button back up can rely
    // on m_balance_row being set.
    if (below == is_below) return;
    if (below) {
        m_form->horizontalLayoutAmount->removeWidget(button);
        if (!m_balance_row) {
            // Made on first need and then kept, empty while the button is beside the amount. The
            // form's layout owns it once it is added.
            m_balance_row = new QHBoxLayout();
            m_balance_row->setContentsMargins(0, 0, 0, 0);
            m_form->verticalLayoutAmount->addLayout(m_balance_row);
        }
        m_balance_row->addWidget(button);
        // The stretch takes up the rest of the row, so the button stays at the left at its own
        // width.
        m_balance_row->addStretch(1);
    } else {
        // A taken item is the caller's; deleting it leaves its widget be.
        while (QLayoutItem* item = m_balance_row->takeAt(0)) delete item;
        // The loop has taken out the stretch too, so stretches don't pile up when the button moves
        // down again.
        m_form->horizontalLayoutAmount->addWidget(button);
    }
}

SendCoinsEntry::~SendCoinsEntry()
{
    // Children outlive the form pointers while QWidget deletes them, and a
    // focused field signals on its way out: none of that may reach us.
    for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
    // This frees only the struct of pointers. The widgets are children of this object and are
    // deleted later by QWidget's destructor.
    delete m_form;
}

void SendCoinsEntry::setIcons()
{
    // Without a platform style the buttons keep whatever the form gave them.
    if (!m_platform_style) return;
    m_form->addressBookButton->setIcon(m_platform_style->ColoredIcon(":/icons/address-book"));
    m_form->pasteButton->setIcon(m_platform_style->ColoredIcon(":/icons/editpaste"));
    m_form->deleteButton->setIcon(m_platform_style->ColoredIcon(":/icons/remove"));
    m_form->deleteButton_is->setIcon(m_platform_style->ColoredIcon(":/icons/remove"));
    m_form->deleteButton_s->setIcon(m_platform_style->ColoredIcon(":/icons/remove"));
}

// A null model is accepted: the helpers called here check for it, and the row is still emptied.
void SendCoinsEntry::setModel(WalletModel* model)
{
    m_model = model;
    if (m_model && m_model->options()) {
        connect(m_model->options(), &OptionsModel::displayUnitChanged, this, &SendCoinsEntry::updateDisplayUnit);
        connect(m_model, &WalletModel::assetTypesChanged, this, &SendCoinsEntry::updateAssetTypes);
    }
    updateAssetTypes();
    clear();
}

void SendCoinsEntry::clear()
{
    m_form->payTo->clear();
    m_form->addAsLabel->clear();
    m_form->payAmount->clear();
    // Set after the amount is cleared, because clearing can land on the parent-chain coin, for
    // which payAmountChangedInternal unticks the box.
    if (m_model && m_model->options()) m_form->checkboxSubtractFeeFromAmount->setChecked(m_model->options()->subFeeFromAmount());
    m_form->messageTextLabel->clear();
    m_form->messageTextLabel->hide();
    m_form->messageLabel->hide();
    m_form->payTo_is->clear();
    m_form->memoTextLabel_is->clear();
    m_form->payAmount_is->clear();
    m_form->payTo_s->clear();
    m_form->memoTextLabel_s->clear();
    m_form->payAmount_s->clear();
    updateAssetTypes();
    updateDisplayUnit();
    // Comes last, because the pegged asset can only be picked from a list that updateAssetTypes
    // has filled.
    startOnPeggedAsset();
}

void SendCoinsEntry::startOnPeggedAsset()
{
    // The amount field lists the parent-chain coin first, and clearing it
    // selects its first entry: a fresh entry would then be a parent-chain
    // recipient, and the page a parent-chain send, unless the user noticed.
    // An entry pays the chain's own coin until the user picks another one.
    if (!GUIUtil::IsParentCoinAsset(m_form->payAmount->fullValue().first)) return;
    auto* assets = m_form->payAmount->findChild<QComboBox*>("payAmountAsset");
    if (!assets) return;
    for (int i = 0; i < assets->count(); ++i) {
        const QVariant data = assets->itemData(i, Qt::UserRole);
        // The type is compared first, since value() on data of another type would give a default
        // CAsset instead of failing. If no entry matches, the selection stays as it is.
        if (data.userType() == qMetaTypeId<CAsset>() && data.value<CAsset>() == Params().GetConsensus().pegged_asset) {
            assets->setCurrentIndex(i);
            return;
        }
    }
}

void SendCoinsEntry::updateAssetTypes()
{
    if (!m_model) return;
    std::set<CAsset> assets = m_model->assetTypes();
    // The default CAsset is the parent-chain coin, offered whatever the wallet reports. The set
    // drops it if it is already there.
    assets.insert(CAsset());
    m_form->payAmount->setAllowedAssets(assets);
}

void SendCoinsEntry::updateDisplayUnit()
{
    if (!m_model || !m_model->options()) return;
    const int unit = m_model->options()->displayUnit();
    m_form->payAmount->setDisplayUnit(unit);
    m_form->payAmount_is->setDisplayUnit(unit);
    m_form->payAmount_s->setDisplayUnit(unit);
}

void SendCoinsEntry::payAmountChangedInternal()
{
    // The fee can only be taken out of a pegged-asset amount.
    if (m_form->payAmount->fullValue().first != Params().GetConsensus().pegged_asset) {
        // Unticked as well as disabled, because value() reads the tick and not whether the box is
        // enabled. Going back to the pegged asset enables the box but doesn't restore the tick.
        m_form->checkboxSubtractFeeFromAmount->setChecked(false);
        m_form->checkboxSubtractFeeFromAmount->setEnabled(false);
    } else {
        m_form->checkboxSubtractFeeFromAmount->setEnabled(true);
    }
}

void SendCoinsEntry::checkSubtractFeeFromAmount()
{
    m_form->checkboxSubtractFeeFromAmount->setChecked(true);
}

void SendCoinsEntry::deleteClicked() { Q_EMIT removeEntry(this); }

void SendCoinsEntry::useAvailableBalanceClicked() { Q_EMIT useAvailableBalance(this); }

// Connected by its name: setupUi matches on_payTo_textChanged to the payTo widget and its signal,
// so renaming either side silently ends the link. The other on_ slots work the same way.
void SendCoinsEntry::on_payTo_textChanged(const QString& address)
{
    labelFromBook(address);
}

bool SendCoinsEntry::labelFromBook(const QString& address)
{
    if (!m_model || !m_model->addressTableModel()) return false;
    const QString label = m_model->addressTableModel()->labelOfAddress(address);
    // An address without a label leaves the label field alone, so text typed there survives edits
    // to the address.
    if (label.isEmpty()) return false;
    m_form->addAsLabel->setText(label);
    return true;
}

void SendCoinsEntry::on_addressBookButton_clicked()
{
    if (!m_model) return;
    AddressBookPage dialog(m_platform_style, AddressBookPage::Selection, AddressBookPage::SendingBook, this);
    dialog.setModel(m_model->addressTableModel());
    if (dialog.exec()) {
        // Setting the text fires on_payTo_textChanged, which fetches the label, so the dialog's
        // label needn't be copied here. A cancelled dialog changes nothing.
        m_form->payTo->setText(dialog.chosenAddress());
        m_form->payAmount->setFocus();
    }
}

void SendCoinsEntry::on_pasteButton_clicked()
{
    m_form->payTo->setText(QApplication::clipboard()->text(QClipboard::Clipboard));
}

// Writes the fields over the recipient last given to setValue, so members the row has no field for
// come back as they were passed in.
SendAssetsRecipient SendCoinsEntry::value()
{
    m_recipient.address = m_form->payTo->text();
    m_recipient.label = m_form->addAsLabel->text();
    const auto [asset, amount] = m_form->payAmount->fullValue();
    m_recipient.asset = asset;
    m_recipient.amount = amount;
    m_recipient.message = m_form->messageTextLabel->text();
    m_recipient.subtract_fee = m_form->checkboxSubtractFeeFromAmount->checkState() == Qt::Checked;
    return m_recipient;
}

void SendCoinsEntry::setValue(const SendAssetsRecipient& value)
{
    m_recipient = value;
    m_form->messageTextLabel->setText(value.message);
    m_form->messageTextLabel->setVisible(!value.message.isEmpty());
    m_form->messageLabel->setVisible(!value.message.isEmpty());
    // The order matters: the old label goes first, setting the address may then fill in the book's
    // label, and a label in value is written last and wins. Clearing after payTo is set would wipe
    // the book's label.
    m_form->addAsLabel->clear();
    m_form->payTo->setText(value.address);
    if (!value.label.isEmpty()) m_form->addAsLabel->setText(value.label);
    m_form->payAmount->setFullValue(value.asset, value.amount);
}

void SendCoinsEntry::setAddress(const QString& address)
{
    m_form->payTo->setText(address);
    m_form->payAmount->setFocus();
}

void SendCoinsEntry::fillAmount(const CAmount& amount)
{
    m_form->payAmount->setValue(amount);
}

std::pair<CAsset, CAmount> SendCoinsEntry::assetAmount() const
{
    return m_form->payAmount->fullValue();
}

bool SendCoinsEntry::isClear()
{
    return m_form->payTo->text().isEmpty() && m_form->payTo_is->text().isEmpty() && m_form->payTo_s->text().isEmpty();
}

void SendCoinsEntry::focusAddress()
{
    m_form->payTo->setFocus(Qt::OtherFocusReason);
}

void SendCoinsEntry::refreshAssets()
{
    m_form->payAmount->refreshAssetNames();
}

QWidget* SendCoinsEntry::chainTabOrder(QWidget* prev)
{
    QWidget::setTabOrder(prev, m_form->payTo);
    QWidget::setTabOrder(m_form->payTo, m_form->addAsLabel);
    // The amount field links its own inner widgets after the label and answers the last one, from
    // which the chain goes on.
    QWidget* last = m_form->payAmount->chainTabOrder(m_form->addAsLabel);
    QWidget::setTabOrder(last, m_form->checkboxSubtractFeeFromAmount);
    QWidget::setTabOrder(m_form->checkboxSubtractFeeFromAmount, m_form->addressBookButton);
    QWidget::setTabOrder(m_form->addressBookButton, m_form->pasteButton);
    QWidget::setTabOrder(m_form->pasteButton, m_form->deleteButton);
    return m_form->deleteButton;
}

bool SendCoinsEntry::validate(interfaces::Node& node)
{
    if (!m_model) return false;
    // The result is held back instead of returned at once, so the amount is tested too and both
    // fields can be marked in one pass: a bad address with an amount of 0 marks both.
    const bool address_ok = m_model->validateAddress(m_form->payTo->text());
    if (!address_ok) m_form->payTo->setValid(false);
    if (m_form->payAmount->validate()) {
        const auto [asset, amount] = m_form->payAmount->fullValue();
        if (amount <= 0) {
            m_form->payAmount->setValid(false);
            return false;
        }
        if (!address_ok) return false;
        // Reached only with a good address, which the dust test needs along with the amount. Other
        // assets skip this test.
        if (asset == g_policy_asset && GUIUtil::IsDustPayment(node, m_form->payTo->text(), amount)) {
            m_form->payAmount->setValid(false);
            return false;
        }
        return true;
    }
    if (m_form->payAmount->fullValue().second <= 0) m_form->payAmount->setValid(false);
    return false;
}

void SendCoinsEntry::changeEvent(QEvent* event)
{
    // The icons are coloured when they are made, so a palette change has to build them again.
    if (event->type() == QEvent::PaletteChange) setIcons();
    QStackedWidget::changeEvent(event);
}
