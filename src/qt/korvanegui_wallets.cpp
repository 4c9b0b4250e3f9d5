// The main window's wallet side: the wallet frame and selector, a view per
// wallet model the controller announces, the status icons and the title's
// wallet clause.
#include <qt/korvanegui.h>

#include <qt/guiassert.h>
#include <qt/guiutil.h>
#include <qt/guiutil_connect.h>
#include <qt/guiutil_widgets.h>
#include <qt/rpcconsole.h>
#include <qt/walletcontroller.h>
#include <qt/walletcontrolleractivity.h>
#include <qt/modaloverlay.h>
#include <qt/walletframe.h>
#include <qt/walletmodel.h>
#include <qt/walletview.h>

#include <assets/asset_info.h>
#include <chainparams_globals.h>
#include <interfaces/node.h>
#include <interfaces/wallet.h>

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>

// Accepts one controller for the window's lifetime: the asserts cover a second call and a null
// argument. Without a wallet frame the pointer is still stored, but no action is enabled and no
// wallet is added.
void RudezuGUI::attachWalletController(WalletController* wallet_controller)
{
    GUI_ASSERT(!walletController, "qt/rudezugui");
    GUI_ASSERT(wallet_controller, "qt/rudezugui");
    walletController = wallet_controller;
    if (!walletFrame) return;
    createWalletAction->setEnabled(true);
    openWalletAction->setEnabled(true);
    openWalletAction->setMenu(openWalletMenu);
    // A frame without a client model takes no view: the controller's model
    // stands in until the window gets its own.
    if (!clientModel) walletFrame->setClientModel(&wallet_controller->clientModel());
    // The signal brings the wallets loaded from here on, the loop below those the controller
    // already holds; both end in addWallet().
    GUIUtil::ExceptionGuardedConnect(wallet_controller, &WalletController::walletAdded, this, &RudezuGUI::addWallet);
    connect(wallet_controller, &WalletController::walletRemoved, this, &RudezuGUI::removeWallet);
    for (WalletModel* model : wallet_controller->walletModels()) addWallet(model);
}

// Counts selector entries, so a wallet whose view the frame refused is not included.
int RudezuGUI::loadedWalletCount() const { return walletSelector ? walletSelector->count() : 0; }

// Gives the wallet a view, a console entry and a selector item. The item goes in last and carries
// the model pointer as its data, by which removeWallet(), setCurrentWallet() and
// fillOpenWalletMenu() find the wallet again.
void RudezuGUI::addWallet(WalletModel* wallet_model)
{
    if (!walletFrame) return;
    auto* view = new WalletView(wallet_model, platformStyle, walletFrame);
    // A refused view is deleted before anything else knows the wallet, so there is nothing further
    // to undo.
    if (!walletFrame->addView(view)) {
        delete view;
        return;
    }
    if (rpcConsole) rpcConsole->addWallet(wallet_model);
    // The count does not include this wallet yet: 0 means it is the first and the wallet actions
    // come alive, 1 means it is the second and there is now something to select between. A third
    // changes nothing.
    if (walletSelector->count() == 0) {
        setWalletActionsEnabled(true);
    } else if (walletSelector->count() == 1) {
        walletSelectorLabelAction->setVisible(true);
        walletSelectorAction->setVisible(true);
    }
    if (!feePromptScheduled) {
        // Once per window, shortly after the first wallet.
        feePromptScheduled = true;
        // The window is the timer's context object, so the call is dropped if the window is
        // destroyed within the 1.5 seconds.
        QTimer::singleShot(1500, this, &RudezuGUI::promptFeeSetupIfNeeded);
    }
    connect(view, &WalletView::outOfSyncWarningClicked, this, &RudezuGUI::showModalOverlay);
    connect(view, &WalletView::transactionClicked, this, &RudezuGUI::gotoHistoryPage);
    connect(view, &WalletView::coinsSent, this, &RudezuGUI::gotoHistoryPage);
    connect(view, &WalletView::message, this, [this](const QString& title, const QString& text, unsigned int style) {
        message(title, text, style);
    });
    connect(view, &WalletView::encryptionStatusChanged, this, &RudezuGUI::updateWalletStatus);
    connect(view, &WalletView::incomingTransaction, this, &RudezuGUI::incomingTransaction);
    // The connection passes on later changes only; the line after it hands the new view the mask
    // setting already in force.
    connect(this, &RudezuGUI::setPrivacy, view, &WalletView::setPrivacy);
    Q_EMIT view->setPrivacy(m_mask_values_action->isChecked());
    // The item's text is the name as written: a combo box shows no
    // mnemonic and no markup.
    walletSelector->addItem(wallet_model->displayName(), QVariant::fromValue(wallet_model));
}

void RudezuGUI::removeWallet(WalletModel* wallet_model)
{
    if (!walletFrame) return;
    // Hidden first because updateWalletStatus() returns early when no view is left: after the last
    // wallet the icons then stay hidden.
    hdStatusIcon->hide();
    encryptionStatusIcon->hide();
    const int index = walletSelector->findData(QVariant::fromValue(wallet_model));
    // Removing the current item makes the combo box choose another and signal the change, at a
    // moment when the frame still holds the removed wallet's view.
    if (index >= 0) walletSelector->removeItem(index);
    // Here the count is taken after the removal, the mirror of addWallet(): going from two wallets
    // to one hides the selector, from one to none disables the actions.
    if (walletSelector->count() == 0) {
        setWalletActionsEnabled(false);
        overviewAction->setChecked(true);
    } else if (walletSelector->count() == 1) {
        walletSelectorLabelAction->setVisible(false);
        walletSelectorAction->setVisible(false);
    }
    if (rpcConsole) rpcConsole->removeWallet(wallet_model);
    walletFrame->removeWallet(wallet_model);
    // The wallet on display may be another one, which sets no new current
    // wallet: its icons come back here.
    updateWalletStatus();
    updateWindowTitle();
}

// Switches the frame first, then moves the selector to the same wallet. A model without a selector
// item leaves the selector where it was.
void RudezuGUI::setCurrentWallet(WalletModel* wallet_model)
{
    if (!walletFrame) return;
    walletFrame->setCurrentWallet(wallet_model);
    for (int index = 0; index < walletSelector->count(); ++index) {
        if (walletSelector->itemData(index).value<WalletModel*>() == wallet_model) {
            // Setting the index that is already current emits no change signal, so a switch that
            // began in the selector does not start another round.
            walletSelector->setCurrentIndex(index);
            break;
        }
    }
    updateWindowTitle();
}

void RudezuGUI::setCurrentWalletBySelectorIndex(int index)
{
    // A combo box reports index -1 when it has no current item, as after its last one is removed.
    if (!walletSelector || index < 0) return;
    if (auto* model = walletSelector->itemData(index).value<WalletModel*>()) setCurrentWallet(model);
}

// Reads the state of the view on display and not of the sender: when a wallet in the background
// changes its encryption status, the icons still describe the one shown.
void RudezuGUI::updateWalletStatus()
{
    if (!walletFrame) return;
    WalletView* view = walletFrame->currentWalletView();
    if (!view) return;
    WalletModel* model = view->walletModel();
    setEncryptionStatus(model->encryptionState());
    setHDStatus(model->wallet().privateKeysDisabled(), model->wallet().hdEnabled());
}

// Disabled private keys take precedence: with (true, 1) the eye icon shows, not the HD one. Any
// nonzero hdEnabled counts as enabled.
void RudezuGUI::setHDStatus(bool privkeyDisabled, int hdEnabled)
{
    const QString icon = privkeyDisabled ? QStringLiteral(":/icons/eye") : hdEnabled ? QStringLiteral(":/icons/hd_enabled") : QStringLiteral(":/icons/hd_disabled");
    hdStatusIcon->setIconPixmap(icon, 16, 16);
    hdStatusIcon->setToolTip(privkeyDisabled ? tr("Private key <b>disabled</b>") : hdEnabled ? tr("HD key generation is <b>enabled</b>") : tr("HD key generation is <b>disabled</b>"));
    hdStatusIcon->show();
}

void RudezuGUI::setEncryptionStatus(int status)
{
    switch (status) {
    case WalletModel::NoPrivateKeys:
    case WalletModel::Unencrypted:
        encryptionStatusIcon->hide();
        encryptWalletAction->setChecked(false);
        changePassphraseAction->setEnabled(false);
        // The two states differ only here: a wallet without private keys has nothing to encrypt,
        // so the action stays disabled for it.
        encryptWalletAction->setEnabled(status == WalletModel::Unencrypted);
        break;
    case WalletModel::Locked:
    case WalletModel::Unlocked:
        encryptionStatusIcon->show();
        encryptionStatusIcon->setIconPixmap(status == WalletModel::Locked ? QStringLiteral(":/icons/lock_closed") : QStringLiteral(":/icons/lock_open"), 16, 16);
        encryptionStatusIcon->setToolTip(status == WalletModel::Locked ? tr("Wallet is <b>encrypted</b> and currently <b>locked</b>")
                                                                       : tr("Wallet is <b>encrypted</b> and currently <b>unlocked</b>"));
        encryptWalletAction->setChecked(true);
        changePassphraseAction->setEnabled(true);
        // Checked and disabled together: the menu shows that the wallet is encrypted but offers no
        // way to untick it.
        encryptWalletAction->setEnabled(false);
        break;
    default:
        break;
    }
}

// The test is on walletName(), not on the display name, so an unnamed wallet adds no clause
// whatever it is displayed as. A wallet displayed as "savings" gives " - savings".
QString RudezuGUI::currentWalletTitleClause() const
{
    if (!walletFrame) return QString();
    WalletModel* model = walletFrame->currentWalletModel();
    if (!model || model->walletName().isEmpty()) return QString();
    return QStringLiteral(" - ") + model->displayName();
}

// Makes text for display only; fillOpenWalletMenu() opens and matches wallets by the unaltered
// path.
QString OpenWalletMenuText(const std::string& path)
{
    QString name = path.empty() ? QLatin1Char('[') + RudezuGUI::tr("default wallet") + QLatin1Char(']') : QString::fromStdString(path);
    // A menu takes a single "&" as a mnemonic mark: every one is doubled,
    // so "a&b&c" shows as written.
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return name;
}

// Rebuilds the menu from the wallet directory. Clearing it deletes the actions it owns, and their
// connections with them. Without a controller it stays wholly empty, without even the "No wallets
// available" entry.
void RudezuGUI::fillOpenWalletMenu()
{
    openWalletMenu->clear();
    if (!walletController) return;
    for (const auto& [path, loaded] : walletController->listWalletDirectory()) {
        const QString name = OpenWalletMenuText(path);
        if (loaded) {
            WalletModel* found = nullptr;
            for (int i = 0; i < walletSelector->count(); ++i) {
                auto* model = walletSelector->itemData(i).value<WalletModel*>();
                if (model && model->walletName().toStdString() == path) {
                    found = model;
                    break;
                }
            }
            QAction* action = openWalletMenu->addAction(name + QStringLiteral("  ") + tr("(open)"));
            // A loaded wallet is switched to, not opened again. One with no selector item has no
            // model to switch to and is listed greyed out.
            if (found) {
                connect(action, &QAction::triggered, this, [this, found] { setCurrentWallet(found); });
            } else {
                action->setEnabled(false);
            }
            continue;
        }
        QAction* action = openWalletMenu->addAction(name);
        // The path is copied into the lambda under its own name: it must outlive the loop, and
        // C++17 does not let a structured binding be captured directly.
        connect(action, &QAction::triggered, this, [this, path = path] {
            auto* activity = new OpenWalletActivity(walletController, this);
            // Connected before open() is called, so the result cannot be missed.
            connect(activity, &OpenWalletActivity::opened, this, &RudezuGUI::setCurrentWallet);
            activity->open(path);
        });
    }
    if (openWalletMenu->isEmpty()) openWalletMenu->addAction(tr("No wallets available"))->setEnabled(false);
}

void RudezuGUI::promptFeeSetupIfNeeded()
{
    if (!g_con_any_asset_fees || !walletFrame) return;
    // One accepted asset is enough to skip the prompt; an empty list brings it up.
    for (const AssetInfo& info : m_node.listKnownAssets()) {
        if (info.accepted) return;
    }
    QMessageBox box(QMessageBox::Information, tr("Set up fee acceptance"),
                    tr("This node does not yet accept any asset for transaction fees, so it cannot send or relay transactions. "
                       "You can receive in the meantime.\n\nChoose which assets it accepts and what each is worth. You can set "
                       "the prices by hand, or set up the price server to keep them current."),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("feeSetupPrompt"));
    QPushButton* now = box.addButton(tr("Set up now"), QMessageBox::AcceptRole);
    box.addButton(tr("Later"), QMessageBox::RejectRole);
    box.exec();
    // exec() runs its own event loop, in which the window's state may change, so the frame is
    // tested again. Closing the box without a choice does not count as "Set up now".
    if (box.clickedButton() == now && walletFrame) walletFrame->gotoFeePolicyDialog();
}
