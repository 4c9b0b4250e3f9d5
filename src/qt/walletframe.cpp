/*
 * Keeps a stack of wallet views and a map from wallet model to view, and passes the window's calls
 * on to them. A client model has to be set before addView accepts a view, and an added view stays
 * in the background until setCurrentWallet raises it. The client model and the sync warning state
 * are remembered here as well as forwarded, so views added later start out like the rest. PSBT
 * loading runs apart from this: both sources end in one decoder, and a decoded transaction is kept
 * and then handed to a modal dialog.
 */
#include <qt/walletframe.h>

#include <qt/overviewpage.h>
#include <qt/psbtoperationsdialog.h>

#include <qt/guiutil_window.h>
#include <qt/walletview.h>

#include <logging.h>
#include <util/strencodings.h>

#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <sys/stat.h>
#include <vector>

namespace {
//! An error box: error icon, OK button, modal.
constexpr unsigned int MSG_ERROR_STYLE = 0x10000402;

// Only the first line is translated; the reason follows untranslated, as in "Unable to decode
// PSBT", line break, "no data".
QString DecodeFailure(const std::string& reason)
{
    return WalletFrame::tr("Unable to decode PSBT") + "\n" + QString::fromStdString(reason);
}

// The last step of both loaders. On failure it returns nullopt and leaves a user-readable text in
// error.
std::optional<PartiallySignedTx> Parse(const std::vector<unsigned char>& data, QString& error)
{
    PartiallySignedTx psbt;
    std::string reason;
    if (!PsbtFromBytes(psbt, data, reason)) {
        // The reader's own texts name stream internals ("CDataStream::read():
        // end of data: iostream error"): they go to the log, and the user
        // reads what is wrong with the data. Bytes after a whole transaction
        // keep the reader's text, which says just that.
        LogPrintf("GUI: a partially signed transaction was not decoded: %s\n", reason);
        // Data is also empty when the chosen file could not be opened, so that case reads "no
        // data" too.
        if (data.empty()) {
            error = DecodeFailure("no data");
        } else if (reason == "extra data after PSBT") {
            error = DecodeFailure(reason);
        } else {
            error = DecodeFailure("not a valid partially signed transaction");
        }
        return std::nullopt;
    }
    // Clears a text left in the caller's string, since empty means success.
    error.clear();
    return psbt;
}
} // namespace

std::optional<PartiallySignedTx> LoadPsbtFile(const fs::path& path, QString& error)
{
    // Checked before anything opens the name: opening a FIFO blocks until
    // a writer comes, and a device reads without end.
    struct stat st;
    // A failing stat is not reported here: if the file cannot be opened either, data stays empty
    // and the decoder reports it. stat follows symbolic links, so a link to a regular file passes.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = DecodeFailure("not a regular file");
        return std::nullopt;
    }
    std::vector<unsigned char> data;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        // The read is bounded by the limit itself: the file may have grown
        // since it was looked at.
        struct stat opened;
        // Asks again through the open descriptor, because the name may have come to mean another
        // file since the first check.
        if (::fstat(fileno(file), &opened) == 0 && !S_ISREG(opened.st_mode)) {
            std::fclose(file);
            error = DecodeFailure("not a regular file");
            return std::nullopt;
        }
        unsigned char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
            data.insert(data.end(), buffer, buffer + n);
            // Reaching the limit is already too much: 99999999 bytes pass, 100000000 do not. As
            // the check follows each chunk, data never holds more than 99999999 + 65536 =
            // 100065535 bytes.
            if (data.size() >= static_cast<size_t>(MAX_PSBT_FILE_SIZE)) {
                std::fclose(file);
                error = WalletFrame::tr("PSBT file must be smaller than 100 MiB");
                return std::nullopt;
            }
        }
        std::fclose(file);
    }
    return Parse(data, error);
}

// Text that is not base64 gets its own message; valid base64 that holds no PSBT gets the
// decoder's.
std::optional<PartiallySignedTx> LoadPsbtText(const QString& text, QString& error)
{
    const std::string utf8 = text.toStdString();
    bool invalid = false;
    const std::vector<unsigned char> data = ParseBase64Bytes(utf8.c_str(), &invalid);
    // A NUL inside the text would end the C string early: that is not
    // base64 of the whole text either.
    if (invalid || utf8.find('\0') != std::string::npos) {
        error = WalletFrame::tr("Unable to decode PSBT from clipboard (invalid base64)");
        return std::nullopt;
    }
    return Parse(data, error);
}

WalletFrame::WalletFrame(const PlatformStyle* platform_style, QWidget* parent)
    : QFrame(parent), m_platform_style(platform_style)
{
    // The frame asks for the room of a wallet's overview page.
    auto* layout = new QHBoxLayout(this);
    setContentsMargins(0, 0, 0, 0);
    m_wallet_stack = new QStackedWidget(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_wallet_stack);

    auto* no_wallet = new QGroupBox(m_wallet_stack);
    no_wallet->setObjectName("noWalletPage");
    auto* no_wallet_layout = new QVBoxLayout(no_wallet);
    auto* label = new QLabel(tr("No wallet has been loaded.\nGo to File > Open Wallet to load a wallet.\n- OR -"));
    label->setObjectName("noWalletLabel");
    label->setAlignment(Qt::AlignCenter);
    // Bottom alignment here and top alignment for the button bring the two together around the
    // middle of the page.
    no_wallet_layout->addWidget(label, 0, Qt::AlignHCenter | Qt::AlignBottom);
    auto* button = new QPushButton(tr("Create a new wallet"));
    button->setObjectName("createWalletButton");
    // Signal to signal: the frame creates no wallet itself, it only passes the click on.
    connect(button, &QPushButton::clicked, this, &WalletFrame::createWalletButtonClicked);
    no_wallet_layout->addWidget(button, 0, Qt::AlignHCenter | Qt::AlignTop);
    no_wallet->setLayout(no_wallet_layout);
    // The first widget added to a QStackedWidget becomes current, so this page shows until a
    // wallet is set.
    m_wallet_stack->addWidget(no_wallet);
    // A page without parent or models, made only for its size hint.
    m_cached_size_hint = OverviewPage(platform_style, nullptr).sizeHint();
}

WalletFrame::~WalletFrame() = default;

bool WalletFrame::addView(WalletView* view)
{
    if (!m_client_model) return false;
    if (m_wallet_views.count(view->walletModel())) return false;
    view->setClientModel(m_client_model);
    view->showOutOfSyncWarning(m_out_of_sync);
    // A new view opens on the page the current one shows. This goes by index, so it relies on the
    // views having their pages in the same order.
    if (WalletView* current = currentWalletView()) {
        view->setCurrentIndex(current->currentIndex());
    } else {
        view->gotoOverviewPage();
    }
    // A background view's change is dropped here; setCurrentWallet announces that view's state
    // when it is shown.
    connect(view, &WalletView::supervisionAvailable, this, [this, view](bool available) {
        if (currentWalletView() == view) Q_EMIT supervisionAvailable(available);
    });
    // The stack becomes the view's parent and so its owner; the map holds plain pointers. The
    // shown page does not change, because the stack is never empty.
    m_wallet_stack->addWidget(view);
    m_wallet_views[view->walletModel()] = view;
    return true;
}

void WalletFrame::setCurrentWallet(WalletModel* wallet_model)
{
    const auto it = m_wallet_views.find(wallet_model);
    if (it == m_wallet_views.end()) return;
    // With an ignored horizontal policy the outgoing view's width no longer counts in the stack's
    // size hint, so a wide hidden wallet does not keep the window wide.
    if (WalletView* current = currentWalletView()) {
        QSizePolicy policy = current->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        current->setSizePolicy(policy);
    }
    WalletView* view = it->second;
    // Must come after the outgoing view's change: if the wallet is already current, both are the
    // same view, which has to end up as Preferred.
    QSizePolicy policy = view->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Preferred);
    view->setSizePolicy(policy);
    view->updateGeometry();
    m_wallet_stack->setCurrentWidget(view);
    // Both signals follow the switch, so a receiver that asks for the current view gets the new
    // one.
    Q_EMIT supervisionAvailable(view->isSupervisionAvailable());
    Q_EMIT currentWalletSet();
}

void WalletFrame::removeWallet(WalletModel* wallet_model)
{
    const auto it = m_wallet_views.find(wallet_model);
    if (it == m_wallet_views.end()) return;
    WalletView* view = it->second;
    m_wallet_views.erase(it);
    // removeWidget only takes the view out of the stack, so it is deleted separately. After the
    // last wallet, the no-wallet page is what remains to show.
    m_wallet_stack->removeWidget(view);
    delete view;
    if (m_wallet_views.empty()) Q_EMIT supervisionAvailable(false);
}

void WalletFrame::setClientModel(ClientModel* client_model)
{
    m_client_model = client_model;
    for (const auto& [model, view] : m_wallet_views) view->setClientModel(client_model);
}

void WalletFrame::showOutOfSyncWarning(bool show)
{
    m_out_of_sync = show;
    for (const auto& [model, view] : m_wallet_views) view->showOutOfSyncWarning(show);
}

bool WalletFrame::handlePaymentRequest(const SendCoinsRecipient& recipient)
{
    WalletView* view = currentWalletView();
    return view && view->handlePaymentRequest(recipient);
}

// The no-wallet page is no WalletView, so the cast yields null for it; the null checks on the
// current view rely on this.
WalletView* WalletFrame::currentWalletView() const { return qobject_cast<WalletView*>(m_wallet_stack->currentWidget()); }

WalletModel* WalletFrame::currentWalletModel() const
{
    WalletView* view = currentWalletView();
    return view ? view->walletModel() : nullptr;
}

// Page switches go to hidden views too, so changing the wallet keeps the user on the same page.
void WalletFrame::gotoOverviewPage()
{
    for (const auto& [model, view] : m_wallet_views) view->gotoOverviewPage();
}
void WalletFrame::gotoHistoryPage()
{
    for (const auto& [model, view] : m_wallet_views) view->gotoHistoryPage();
}
void WalletFrame::gotoReceiveCoinsPage()
{
    for (const auto& [model, view] : m_wallet_views) view->gotoReceiveCoinsPage();
}
void WalletFrame::gotoAssetsPage()
{
    for (const auto& [model, view] : m_wallet_views) view->gotoAssetsPage();
}
void WalletFrame::gotoStakingPage()
{
    for (const auto& [model, view] : m_wallet_views) view->gotoStakingPage();
}
void WalletFrame::gotoSupervisionPage()
{
    for (const auto& [model, view] : m_wallet_views) view->gotoSupervisionPage();
}
void WalletFrame::gotoValmoraPage()
{
    for (const auto& [model, view] : m_wallet_views) view->gotoValmoraPage();
}
void WalletFrame::gotoSendCoinsPage(QString addr)
{
    for (const auto& [model, view] : m_wallet_views) view->gotoSendCoinsPage(addr);
}

// From here on, actions concern one wallet: only the current view gets them, and without one they
// do nothing.
void WalletFrame::gotoFeePolicyDialog()
{
    if (WalletView* view = currentWalletView()) view->gotoFeePolicyDialog();
}
void WalletFrame::gotoSignMessageTab(QString addr)
{
    if (WalletView* view = currentWalletView()) view->gotoSignMessageTab(addr);
}
void WalletFrame::gotoVerifyMessageTab(QString addr)
{
    if (WalletView* view = currentWalletView()) view->gotoVerifyMessageTab(addr);
}
void WalletFrame::encryptWallet()
{
    if (WalletView* view = currentWalletView()) view->encryptWallet();
}
void WalletFrame::backupWallet()
{
    if (WalletView* view = currentWalletView()) view->backupWallet();
}
void WalletFrame::changePassphrase()
{
    if (WalletView* view = currentWalletView()) view->changePassphrase();
}
void WalletFrame::unlockWallet()
{
    if (WalletView* view = currentWalletView()) view->unlockWallet();
}
void WalletFrame::usedSendingAddresses()
{
    if (WalletView* view = currentWalletView()) view->usedSendingAddresses();
}
void WalletFrame::usedReceivingAddresses()
{
    if (WalletView* view = currentWalletView()) view->usedReceivingAddresses();
}

void WalletFrame::gotoLoadPSBT(bool from_clipboard)
{
    QString error;
    std::optional<PartiallySignedTx> psbt;
    if (from_clipboard) {
        psbt = LoadPsbtText(QApplication::clipboard()->text(QClipboard::Clipboard), error);
    } else {
        const QString filename = GUIUtil::GetOpenFileNameWithSuffix(this, tr("Load Transaction Data"), QString(),
                                                                    tr("Partially Signed Transaction (*.psbt)"));
        // A cancelled file dialog is no error, so nothing is reported.
        if (filename.isEmpty()) return;
        // The name as UTF-8, whatever the locale's 8-bit encoding.
        psbt = LoadPsbtFile(GUIUtil::QStringToPath(filename), error);
    }
    if (!psbt) {
        // A failed load leaves the previously loaded transaction in place.
        Q_EMIT message(tr("Error"), error, MSG_ERROR_STYLE);
        return;
    }
    // Has to be copied before the dialog call below moves the contents out of psbt.
    m_loaded_psbt = psbt;
    // The current wallet (which may be none) signs; the dialog deletes
    // itself when closed.
    auto* dialog = new PSBTOperationsDialog(this, currentWalletModel(), m_client_model);
    dialog->loadTransaction(std::move(*psbt));
    GUIUtil::ShowModalDialogDeleteOnClose(dialog);
}
