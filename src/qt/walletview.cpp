#include <qt/walletview.h>

#include <qt/addressbookpage.h>
#include <qt/askpassphrasedialog.h>
#include <qt/assetspage.h>
#include <qt/clientmodel.h>
#include <qt/feepolicydialog.h>
#include <qt/guiassert.h>
#include <qt/guiutil.h>
#include <qt/guiutil_window.h>
#include <qt/overviewpage.h>
#include <qt/parentchaintxmodel.h>
#include <qt/platformstyle.h>
#include <qt/receivecoinsdialog.h>
#include <qt/sendcoinsdialog.h>
#include <qt/signverifymessagedialog.h>
#include <qt/stakingpage.h>
#include <qt/supervisionpage.h>
#include <qt/transactiontablemodel.h>
#include <qt/transactionview.h>
#include <qt/valmorapage.h>
#include <qt/walletmodel.h>

#include <fs.h>
#include <interfaces/node.h>
#include <interfaces/wallet.h>

#include <QHBoxLayout>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
//! An error box: error icon, OK button, modal.
constexpr unsigned int MSG_ERROR_STYLE = 0x10000402;
} // namespace

WalletView::WalletView(WalletModel* wallet_model, const PlatformStyle* platform_style, QWidget* parent)
    : QStackedWidget(parent), m_wallet_model(wallet_model), m_platform_style(platform_style)
{
    const WalletModel* walletModel = wallet_model;
    GUI_ASSERT(walletModel, "WalletView");
    // Each page takes its fixed position in m_pages; they join the stack in
    // that order once all are built, so the indices are the Page values.
    // The receive page: no parent of its own, bound to the wallet at once.
    auto* receive_page = new ReceiveCoinsDialog(platform_style);
    receive_page->setModel(wallet_model);
    m_pages[ReceivePage] = receive_page;
    // The overview page.
    m_overview_page = new ::OverviewPage(platform_style, this);
    m_pages[OverviewPage] = m_overview_page;
    // The history page: the transactions above the export button.
    {
        auto* history = new QWidget(this);
        auto* layout = new QVBoxLayout(history);
        m_transaction_view = new TransactionView(platform_style, history);
        // The parent chain's rows join the wallet's: the source is chosen
        // when the model is set.
        m_transaction_view->setParentChainModel(m_overview_page->parentChainTxModel());
        m_transaction_view->setModel(m_wallet_model);
        layout->addWidget(m_transaction_view);
        auto* buttons = new QHBoxLayout();
        auto* export_button = new QPushButton(tr("&Export"), history);
        export_button->setObjectName("exportButton");
        export_button->setToolTip(tr("Export the data in the current tab to a file"));
        if (m_platform_style->imagesOnButtons()) export_button->setIcon(m_platform_style->ColoredIcon(":/icons/export"));
        buttons->addStretch();
        buttons->addWidget(export_button);
        layout->addLayout(buttons);
        m_pages[HistoryPage] = history;
        connect(export_button, &QPushButton::clicked, m_transaction_view, &TransactionView::exportClicked);
        connect(m_transaction_view, &TransactionView::message, this, &WalletView::message);
        connect(m_wallet_model->transactionTableModel(), &QAbstractItemModel::rowsInserted, this, &WalletView::processNewTransaction);
    }
    // The send page.
    m_send_page = new SendCoinsDialog(platform_style);
    m_send_page->setModel(m_wallet_model);
    m_pages[SendPage] = m_send_page;
    connect(m_send_page, &SendCoinsDialog::coinsSent, this, [this] { Q_EMIT coinsSent(); });
    // The history shows the payment just sent.
    connect(m_send_page, &SendCoinsDialog::coinsSent, m_transaction_view,
            qOverload<const uint256&>(&TransactionView::focusTransaction));
    connect(m_send_page, &SendCoinsDialog::message, this, &WalletView::message);
    // The assets page: no parent of its own, bound to the wallet at once.
    m_assets_page = new ::AssetsPage(platform_style);
    m_assets_page->setWalletModel(m_wallet_model);
    m_pages[AssetsPage] = m_assets_page;
    // The Valmora page: no parent of its own, bound to the wallet at once.
    m_valmora_page = new ::ValmoraPage(platform_style);
    m_valmora_page->setWalletModel(m_wallet_model);
    m_pages[ValmoraPage] = m_valmora_page;
    // The supervision page: no parent of its own; whether it has an asset
    // to operate is the view's own news.
    m_supervision_page = new ::SupervisionPage(platform_style);
    connect(m_supervision_page, &::SupervisionPage::availabilityChanged, this, &WalletView::supervisionAvailable);
    m_supervision_page->setWalletModel(m_wallet_model);
    m_pages[SupervisionPage] = m_supervision_page;
    // The staking page: no parent of its own, bound to the wallet at once.
    auto* staking_page = new ::StakingPage(platform_style);
    staking_page->setWalletModel(wallet_model);
    m_pages[StakingPage] = staking_page;
    for (QWidget* page : m_pages) addWidget(page);
    setCurrentIndex(OverviewPage);

    // The address books: one editing window per list.
    usedSendingAddressesPage = new AddressBookPage(platform_style, AddressBookPage::Editing, AddressBookPage::SendingBook, this);
    usedSendingAddressesPage->setModel(m_wallet_model->addressTableModel());
    usedSendingAddressesPage->setObjectName(QStringLiteral("sendingAddressesPage"));
    usedReceivingAddressesPage = new AddressBookPage(platform_style, AddressBookPage::Editing, AddressBookPage::ReceivingBook, this);
    usedReceivingAddressesPage->setModel(m_wallet_model->addressTableModel());
    usedReceivingAddressesPage->setObjectName(QStringLiteral("receivingAddressesPage"));

    connect(m_wallet_model, &WalletModel::message, this, &WalletView::message);
    connect(m_wallet_model, &WalletModel::encryptionStatusChanged, this, &WalletView::encryptionStatusChanged);
    connect(m_wallet_model, &WalletModel::requireUnlock, this, &WalletView::unlockWallet);
    connect(m_wallet_model, &WalletModel::showProgress, this, &WalletView::showProgress);

    m_overview_page->setWalletModel(m_wallet_model);
    connect(this, &WalletView::setPrivacy, m_overview_page, &::OverviewPage::setPrivacy);
    connect(m_overview_page, &::OverviewPage::transactionClicked, this, &WalletView::transactionClicked);
    connect(m_overview_page, &::OverviewPage::transactionClicked, m_transaction_view,
            qOverload<const QModelIndex&>(&TransactionView::focusTransaction));
    connect(m_overview_page, &::OverviewPage::outOfSyncWarningClicked, this, &WalletView::outOfSyncWarningClicked);
}

WalletView::~WalletView()
{
    // The progress dialog has no parent: it must not outlive the view.
    delete m_progress_dialog;
}

void WalletView::setClientModel(ClientModel* client_model)
{
    m_client_model = client_model;
    m_overview_page->setClientModel(client_model);
    m_wallet_model->setClientModel(client_model);
    m_send_page->setClientModel(client_model);
    m_supervision_page->setClientModel(client_model);
}

bool WalletView::handlePaymentRequest(const SendCoinsRecipient& recipient)
{
    return m_send_page->acceptPaymentRequest(recipient);
}

void WalletView::showOutOfSyncWarning(bool show) { m_overview_page->setSyncWarningVisible(show); }

bool WalletView::isSupervisionAvailable() const { return !m_supervision_page->supervisedAssets().isEmpty(); }

void WalletView::gotoOverviewPage() { setCurrentIndex(OverviewPage); }
void WalletView::gotoHistoryPage() { setCurrentIndex(HistoryPage); }
void WalletView::gotoReceiveCoinsPage() { setCurrentIndex(ReceivePage); }
void WalletView::gotoAssetsPage() { setCurrentIndex(AssetsPage); }
void WalletView::gotoStakingPage() { setCurrentIndex(StakingPage); }
void WalletView::gotoSupervisionPage() { setCurrentIndex(SupervisionPage); }
void WalletView::gotoValmoraPage() { setCurrentIndex(ValmoraPage); }

void WalletView::gotoFeePolicyDialog()
{
    auto* dialog = new FeePolicyDialog(m_platform_style, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModel(m_wallet_model);
    dialog->show();
}

void WalletView::gotoSendCoinsPage(QString addr)
{
    setCurrentIndex(SendPage);
    if (!addr.isEmpty()) m_send_page->fillAddress(addr);
}

void WalletView::gotoSignMessageTab(QString addr)
{
    auto* dialog = new SignVerifyMessageDialog(m_platform_style, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModel(m_wallet_model);
    dialog->showSignTab(true);
    if (!addr.isEmpty()) dialog->setSignAddress(addr);
}

void WalletView::gotoVerifyMessageTab(QString addr)
{
    auto* dialog = new SignVerifyMessageDialog(m_platform_style, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModel(m_wallet_model);
    dialog->showVerifyTab(true);
    if (!addr.isEmpty()) dialog->setVerifyAddress(addr);
}

void WalletView::processNewTransaction(const QModelIndex& parent, int start, int)
{
    // Without a client model, or while the node syncs, never.
    if (!m_client_model || m_client_model->node().isInitialBlockDownload()) return;
    const TransactionTableModel* table = m_wallet_model->transactionTableModel();
    if (!table || table->processingQueuedTransactions()) return;
    const QString date = table->index(start, TransactionTableModel::Date, parent).data().toString();
    const QString amount = table->index(start, TransactionTableModel::Amount, parent).data().toString();
    const QString type = table->index(start, TransactionTableModel::Type, parent).data().toString();
    const QModelIndex index = table->index(start, 0, parent);
    const QString address = index.data(TransactionTableModel::AddressRole).toString();
    const QString label = GUIUtil::EscapeHtml(index.data(TransactionTableModel::LabelRole).toString());
    Q_EMIT incomingTransaction(date, amount, type, address, label, GUIUtil::EscapeHtml(m_wallet_model->walletName()));
}

void WalletView::encryptWallet()
{
    auto* dialog = new AskPassphraseDialog(AskPassphraseDialog::EncryptWallet, this);
    dialog->setWalletModel(m_wallet_model);
    // Accepted or cancelled, the status icons are read again.
    connect(dialog, &QDialog::finished, this, &WalletView::encryptionStatusChanged);
    GUIUtil::ShowModalDialogDeleteOnClose(dialog);
}

void WalletView::changePassphrase()
{
    auto* dialog = new AskPassphraseDialog(AskPassphraseDialog::ChangePassphrase, this);
    dialog->setWalletModel(m_wallet_model);
    GUIUtil::ShowModalDialogDeleteOnClose(dialog);
}

void WalletView::unlockWallet()
{
    if (m_wallet_model->encryptionState() != WalletModel::Locked) return;
    AskPassphraseDialog dialog(AskPassphraseDialog::UnlockWallet, this);
    dialog.setWalletModel(m_wallet_model);
    dialog.exec();
}

void WalletView::backupWallet()
{
    const QString filename = GUIUtil::GetSaveFileNameWithSuffix(this, tr("Backup Wallet"), QString(), tr("Wallet Data") + QLatin1String(" (*.dat)"));
    if (filename.isEmpty()) return;
    // The name travels as UTF-8 whatever the locale's 8-bit encoding, so a
    // name outside ASCII writes the file the user chose.
    if (!m_wallet_model->wallet().backupWallet(PathToUtf8String(GUIUtil::QStringToPath(filename)))) {
        Q_EMIT message(tr("Backup Failed"), tr("There was an error trying to save the wallet data to %1.").arg(filename), MSG_ERROR_STYLE);
    } else {
        Q_EMIT message(tr("Backup Successful"), tr("The wallet data was successfully saved to %1.").arg(filename), 0);
    }
}

void WalletView::usedSendingAddresses()
{
    GUIUtil::BringToFront(usedSendingAddressesPage);
}

void WalletView::usedReceivingAddresses()
{
    GUIUtil::BringToFront(usedReceivingAddressesPage);
}

void WalletView::showProgress(const QString& title, int nProgress)
{
    if (nProgress == 0) {
        // A second start must not leave the first application-modal dialog
        // open over the window with nobody to close it.
        if (m_progress_dialog) {
            m_progress_dialog->close();
            m_progress_dialog->deleteLater();
        }
        m_progress_dialog = new QProgressDialog(title, tr("Cancel"), 0, 100);
        m_progress_dialog->setObjectName("rescanProgressDialog");
        GUIUtil::PolishProgressDialog(m_progress_dialog);
        m_progress_dialog->setWindowModality(Qt::ApplicationModal);
        m_progress_dialog->setAutoClose(false);
        m_progress_dialog->setAutoReset(false);
        m_progress_dialog->setValue(0);
    } else if (nProgress == 100) {
        if (m_progress_dialog) {
            m_progress_dialog->close();
            m_progress_dialog->deleteLater();
            m_progress_dialog = nullptr;
        }
    } else if (m_progress_dialog) {
        if (m_progress_dialog->wasCanceled()) {
            m_wallet_model->wallet().abortRescan();
        } else {
            m_progress_dialog->setValue(nProgress);
        }
    }
}
