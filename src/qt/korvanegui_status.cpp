// The main window's status bar: the client model's attachment, the
// connections icon and its menu, the proxy icon, the header and block
// synchronisation texts, bar, spinner and tool tips, the options dialog,
// and the overlay kept out of the way of modal dialogs.
#include <qt/korvanegui.h>

#include <qt/clientmodel.h>
#include <qt/guiutil.h>
#include <qt/guiutil_widgets.h>
#include <qt/guiutil_window.h>
#include <qt/modaloverlay.h>
#include <qt/optionsdialog.h>
#include <qt/optionsmodel.h>
#include <qt/referencecurrencycontrol.h>
#include <qt/rpcconsole.h>
#include <qt/trafficmodel.h>
#include <qt/walletframe.h>

#include <chainparams.h>
#include <interfaces/node.h>
#include <util/time.h>

#include <QCursor>
#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

/** A block younger than this counts as up to date. */
constexpr int64_t MAX_BLOCK_AGE_SECONDS = 90 * 60;
/** Header catch-up is shown only with more headers than this missing. */
constexpr int HEADER_SYNC_QUIET_LEFT = 24;
// The parent chain's state is polled at this interval, so a change can take up to 15 seconds to
// show.
constexpr int PARENT_CHAIN_STATUS_INTERVAL_MS = 15000;
// Must match the number of spinner pictures, which are numbered from 000 to 035.
constexpr int SPINNER_FRAMES = 36;

} // namespace

// Attaches the window to a model, or detaches it when given null. Attaching first puts the present
// state on screen by calling the slots directly and connects the signals for later changes around
// that. The null branch stops the polling and passes null on to the parts that hold the model.
void RudezuGUI::setClientModel(ClientModel* _clientModel, interfaces::BlockAndHeaderTipInfo* tip_info)
{
    clientModel = _clientModel;
    if (clientModel) {
        createTrayIconMenu();
        // Called directly because the signal reports changes, not the present state. It also fills
        // the network menu, which would otherwise be empty at the first click.
        setNetworkActive(m_node.getNetworkActive());
        // Once, however often a model is attached.
        if (!networkMenuConnection) {
            networkMenuConnection = connect(connectionsStatusIcon, &GUIUtil::ClickableLabel::clicked, this,
                                            [this] { GUIUtil::PopupMenu(networkContextMenu, QCursor::pos()); });
        }
        connect(clientModel, &ClientModel::numConnectionsChanged, this, &RudezuGUI::setNumConnections);
        connect(clientModel, &ClientModel::networkActiveChanged, this, &RudezuGUI::setNetworkActive);

        const interfaces::BlockAndHeaderTipInfo tips = tip_info ? *tip_info : interfaces::BlockAndHeaderTipInfo{};
        modalOverlay->updateBestHeader(tips.header_height, QDateTime::fromSecsSinceEpoch(tips.header_time));
        // Shows the starting tip before any block signal arrives. It also sets lastBlockTime,
        // which updateParentChainStatus() reads further down, so it has to stay ahead of that
        // call.
        setNumBlocks(tips.block_height, QDateTime::fromSecsSinceEpoch(tips.block_time), tips.verification_progress,
                     false, SynchronizationState::INIT_DOWNLOAD);
        connect(clientModel, &ClientModel::numBlocksChanged, this, &RudezuGUI::setNumBlocks);

        // The timer is made once and kept. Detaching stops it and the next attachment starts the
        // same one again, so its timeout is connected a single time.
        if (!parentChainStatusTimer) {
            parentChainStatusTimer = new QTimer(this);
            parentChainStatusTimer->setInterval(PARENT_CHAIN_STATUS_INTERVAL_MS);
            connect(parentChainStatusTimer, &QTimer::timeout, this, &RudezuGUI::updateParentChainStatus);
        }
        notFollowingParentChain = m_node.isParentChainCheckOff();
        parentChainStatusTimer->start();
        // Shows the warning icon at once instead of after the first 15 seconds. The flag must be
        // read from the node before this call, which depends on it.
        if (notFollowingParentChain) updateParentChainStatus();

        // The lambda fits the signal's three values to message(), which has two more parameters.
        // Messages that come this way have no ret, so an answer given in a box goes nowhere.
        connect(clientModel, &ClientModel::message, this,
                [this](const QString& title, const QString& text, unsigned int style) { message(title, text, style); });
        connect(clientModel, &ClientModel::showProgress, this, &RudezuGUI::showProgress);

        trafficModel->setClientModel(clientModel);
        if (rpcConsole) rpcConsole->setClientModel(clientModel, tips.block_height, tips.block_time, tips.verification_progress);
        updateProxyIcon();
        if (walletFrame) walletFrame->setClientModel(clientModel);

        if (OptionsModel* options = clientModel->options()) {
            referenceCurrencyControl->setOptionsModel(options);
            if (trayIcon) {
                connect(options, &OptionsModel::showTrayIconChanged, trayIcon, &QSystemTrayIcon::setVisible);
                // The signal covers later changes of the option; its present value has to be
                // applied by hand.
                trayIcon->setVisible(options->showTrayIcon());
            }
        }
    } else {
        if (trayMenu) trayMenu->clear();
        // Clearing a menu can delete the actions it owns, so the pointers to them are dropped
        // along with it and cannot be used by mistake.
        trayShowHideAction = trayOptionsAction = trayConsoleAction = trayExitAction = nullptr;
        traySendAction = trayReceiveAction = traySignAction = trayVerifyAction = nullptr;
        if (parentChainStatusTimer) parentChainStatusTimer->stop();
        trafficModel->setClientModel(nullptr);
        if (rpcConsole) rpcConsole->setClientModel(nullptr);
        if (walletFrame) walletFrame->setClientModel(nullptr);
    }
}

// Sets the connections icon and its tool tip from the present count and the node's network switch.
// Both slots below lead here, so the two can change in either order.
void RudezuGUI::updateNetworkState()
{
    if (!clientModel) return;
    const int count = clientModel->connectionCount(ClientModel::All);
    QString icon;
    // The picture goes by bands of the count: none, 1 to 3, 4 to 6, 7 to 9, and 10 or more. Five
    // connections, for example, show connect_2.
    if (count == 0) {
        icon = QStringLiteral(":/icons/connect_0");
    } else if (count >= 1 && count <= 3) {
        icon = QStringLiteral(":/icons/connect_1");
    } else if (count >= 4 && count <= 6) {
        icon = QStringLiteral(":/icons/connect_2");
    } else if (count >= 7 && count <= 9) {
        icon = QStringLiteral(":/icons/connect_3");
    } else {
        icon = QStringLiteral(":/icons/connect_4");
    }
    QString text;
    if (m_node.getNetworkActive()) {
        text = tr("%n active connection(s) to %1 network", "", count).arg(QStringLiteral("Korvane"));
    } else {
        text = tr("Network activity disabled.");
        // Replaces the picture chosen by count: connections can still be open just after the
        // network is switched off, and the switch matters more.
        icon = QStringLiteral(":/icons/network_disabled");
    }
    connectionsStatusIcon->setToolTip(QStringLiteral("<nobr>") + text + QStringLiteral("<br>") + tr("Click for more actions.") +
                                      QStringLiteral("</nobr>"));
    connectionsStatusIcon->setIconPixmap(icon, 16, 16);
}

// The number passed along is ignored; updateNetworkState() reads the count from the model, so the
// icon does not depend on which signal came last.
void RudezuGUI::setNumConnections(int)
{
    updateNetworkState();
}

// The menu is built anew on each change, because its second entry names the opposite of the
// present state and carries that state in its lambda. Choosing it just asks the node to switch;
// the model's signal then leads back here and renews the entry.
void RudezuGUI::setNetworkActive(bool network_active)
{
    updateNetworkState();
    networkContextMenu->clear();
    networkContextMenu->addAction(tr("Show Peers tab"), this, [this] { openNodeWindow(RPCConsole::PEERS); });
    networkContextMenu->addAction(network_active ? tr("Disable network activity") : tr("Enable network activity"),
                                  [this, network_active] { m_node.setNetworkActive(!network_active); });
}

// Writes the header progress into the label when enough headers are missing. It uses clientModel
// without a check, so callers must have made sure there is one, as setNumBlocks() does.
void RudezuGUI::updateHeadersSyncProgressLabel()
{
    const int64_t header_time = clientModel->headerTipTime();
    const int header_height = clientModel->headerTipHeight();
    headerSyncTracker.addSample(header_height, header_time);
    const int64_t spacing = Params().GetConsensus().pow_target_spacing;
    const int64_t now = GetTimeSecondsMockable();
    int64_t left = headerSyncTracker.remainingHeaders(now, spacing);
    // A negative result means the tracker has no estimate yet. The age of the newest header then
    // serves instead: at a spacing of 60 seconds, a header 7200 seconds old means about 120 are
    // missing. A spacing of zero gives none missing and avoids a division by zero.
    if (left < 0) left = spacing > 0 ? (now - header_time) / spacing : 0;
    // Near the tip the label is left as the caller set it, so "Synchronizing with network…" stays.
    // The start height and the samples are cleared, so a later catch-up is measured afresh.
    if (left <= HEADER_SYNC_QUIET_LEFT) {
        headerSyncStartHeight = -1;
        headerSyncTracker.reset();
        return;
    }
    double percent = 0.0;
    // The first call of a catch-up fixes the height from which progress is counted, and so shows
    // 0.0%.
    if (headerSyncStartHeight < 0) {
        headerSyncStartHeight = header_height;
    } else if (headerSyncStartHeight < header_height + left) {
        // Share of the way from the start height to the estimated end. Started at 1000, now at
        // 1500 with 500 left, it is 500 * 100 / 1000 = 50%. The condition above keeps the divisor
        // positive, and the limits below are needed because the estimate of what is left can move
        // between calls.
        percent = (header_height - headerSyncStartHeight) * 100.0 / static_cast<double>(header_height + left - headerSyncStartHeight);
        if (percent > 100.0) percent = 100.0;
        if (!(percent > 0.0)) percent = 0.0;
    }
    progressBarLabel->setText(tr("Syncing Headers (%1, %2%)…").arg(header_height).arg(QString::number(percent, 'f', 1)));
}

// Serves both header and block progress, told apart by headers; count and blockDate then belong to
// the newest header or the newest block. The first half sets the label's text and the progress
// value, the second sets icon, bar and tool tips by the age of blockDate.
void RudezuGUI::setNumBlocks(int count, const QDateTime& blockDate, double nVerificationProgress, bool headers,
                             SynchronizationState)
{
    double progress = nVerificationProgress;
    if (headers) {
        if (modalOverlay) modalOverlay->updateBestHeader(count, blockDate);
        if (!clientModel) return;
        statusBar()->clearMessage();
        switch (clientModel->blockSource()) {
        // During header progress, just the two disk sources go on to the common part below. With
        // no source nothing changes, and from the network the label is all that is updated.
        case SyncSource::None: return;
        case SyncSource::Reindex: progressBarLabel->setText(tr("Reindexing blocks on disk…")); break;
        case SyncSource::Disk: progressBarLabel->setText(tr("Indexing blocks on disk…")); break;
        case SyncSource::Network: updateHeadersSyncProgressLabel(); return;
        }
    } else {
        // Kept for a node window built later.
        tipHeight = count;
        tipTime = blockDate.toSecsSinceEpoch();
        tipProgress = nVerificationProgress;
        if (!clientModel) {
            if (modalOverlay) modalOverlay->updateTip(count, blockDate, nVerificationProgress);
            return;
        }
        const int64_t age = blockDate.isValid() ? blockDate.secsTo(QDateTime::currentDateTime()) : 0;
        // A recent block ends the catch-up, and -1 marks that none is running. The next old block
        // then fixes a new start height.
        if (age < MAX_BLOCK_AGE_SECONDS) {
            blockSyncStartHeight = -1;
        } else {
            if (blockSyncStartHeight < 0) blockSyncStartHeight = count;
            const int header_height = clientModel->headerTipHeight();
            if (blockSyncStartHeight < header_height) {
                // Progress is counted from where this catch-up began, not from the first block of
                // the chain. Started at 1000 with headers at 3000, block 1500 gives 500 / 2000 =
                // 0.25. When the headers are not ahead of the start, the node's own figure is
                // kept.
                progress = (count - blockSyncStartHeight) / static_cast<double>(header_height - blockSyncStartHeight);
                if (progress > 1.0) progress = 1.0;
                if (!(progress > 0.0)) progress = 0.0;
            }
        }
        if (modalOverlay) modalOverlay->updateTip(count, blockDate, progress);
        // Held to the present time, as a block may be stamped ahead of this clock. A stamp 60
        // seconds in the future would otherwise put off the waiting text from 300 to 360 seconds.
        lastBlockTime = std::min<int64_t>(QDateTime::currentSecsSinceEpoch(), blockDate.toSecsSinceEpoch());
        // The label is about to be rewritten here, so it no longer holds a waiting text. Without
        // this, the next run of updateParentChainStatus() could take the new text for its own and
        // hide it.
        parentChainWaitShown = false;
        statusBar()->clearMessage();
        switch (clientModel->blockSource()) {
        case SyncSource::Network:
            // Set before the header call, which replaces it when many headers are missing and
            // otherwise leaves it standing.
            progressBarLabel->setText(tr("Synchronizing with network…"));
            updateHeadersSyncProgressLabel();
            break;
        case SyncSource::Disk: progressBarLabel->setText(tr("Processing blocks on disk…")); break;
        case SyncSource::Reindex: progressBarLabel->setText(tr("Reindexing blocks on disk…")); break;
        case SyncSource::None: progressBarLabel->setText(tr("Connecting to peers…")); break;
        }
    }

    const int64_t age = blockDate.isValid() ? blockDate.secsTo(QDateTime::currentDateTime()) : 0;
    QString tooltip = tr("Processed %n block(s) of transaction history.", "", count);
    if (age < MAX_BLOCK_AGE_SECONDS) {
        tooltip = tr("Up to date") + QStringLiteral(".<br>") + tooltip;
        blocksStatusIcon->setIconPixmap(QStringLiteral(":/icons/synced"), 16, 16);
        if (walletFrame) {
            walletFrame->showOutOfSyncWarning(false);
            modalOverlay->showOrHide(/*hide=*/true, /*userRequested=*/true);
        }
        progressBarLabel->setVisible(false);
        progressBar->setVisible(false);
    } else {
        const QString age_text = GUIUtil::FormatApproxDuration(age);
        const QString percent_text = QString::number(100.0 * progress, 'f', 1);
        const int header_height = clientModel->headerTipHeight();
        // The count of remaining blocks makes sense just while headers are ahead of the block;
        // otherwise the bar shows the percentage alone.
        if (count < header_height) {
            progressBar->setFormat(tr("%n block(s) remaining (%1% done)", "", header_height - count).arg(percent_text));
        } else {
            progressBar->setFormat(tr("%1% done").arg(percent_text));
        }
        progressBarLabel->setVisible(true);
        // A large maximum makes the bar move in very fine steps: a progress of 0.25 becomes
        // 250000000. Twice the maximum, the most the clamp lets through, still fits a 32-bit int.
        progressBar->setMaximum(1000000000);
        // A progress outside 0..2 (never from a sound node) must not overflow the bar's int.
        const double bar_value = std::clamp(progress, 0.0, 2.0) * 1000000000.0 + 0.5;
        // A NaN passes through the clamp unchanged, and converting it to int is undefined, so it
        // is caught before the cast.
        progressBar->setValue(std::isnan(progress) ? 0 : static_cast<int>(bar_value));
        progressBar->setVisible(true);
        tooltip = tr("Catching up…") + QStringLiteral("<br>") + tooltip;
        // The spinner moves on when the count has changed, so it stands still when no blocks come
        // in. The frame is padded to three digits: frame 7 is spinner-007, and after 035 it
        // returns to 000.
        if (count != lastBlockCount) {
            blocksStatusIcon->setIconPixmap(
                QStringLiteral(":/animation/spinner-%1").arg(spinnerFrame, 3, 10, QLatin1Char('0')), 16, 16);
            spinnerFrame = (spinnerFrame + 1) % SPINNER_FRAMES;
        }
        lastBlockCount = count;
        if (walletFrame) {
            walletFrame->showOutOfSyncWarning(true);
            showOverlayIfSyncing();
        }
        tooltip += QStringLiteral("<br>") + tr("Last received block was generated %1 ago.").arg(age_text) +
                   QStringLiteral("<br>") + tr("Transactions after this will not yet be visible.");
    }
    tooltip = QStringLiteral("<nobr>") + tooltip + QStringLiteral("</nobr>");
    // Icon, label and bar share one tool tip. It also replaces a waiting text that
    // updateParentChainStatus() put on the icon and the label; that function sets it again on its
    // next run if the wait still holds.
    blocksStatusIcon->setToolTip(tooltip);
    progressBarLabel->setToolTip(tooltip);
    progressBar->setToolTip(tooltip);
}

// Shows the icon while the model reports a proxy and fills in its address. Having no model counts
// as having no proxy and hides it.
void RudezuGUI::updateProxyIcon()
{
    std::string address;
    if (clientModel && clientModel->proxyInfo(address)) {
        if (!GUIUtil::LabelHasPixmap(proxyStatusIcon)) {
            proxyStatusIcon->setIconPixmap(QStringLiteral(":/icons/proxy"), 16, 16);
            proxyStatusIcon->setToolTip(tr("Proxy is <b>enabled</b>: %1").arg(QString::fromStdString(address)));
        } else {
            proxyStatusIcon->show();
        }
    } else {
        proxyStatusIcon->hide();
    }
}

// Does nothing without a model and its options, as the dialog has nothing to edit then. A new
// dialog is made for every call, so it starts from the options as they are now.
void RudezuGUI::openOptionsDialogWithTab(int tab)
{
    if (!clientModel || !clientModel->options()) return;
    auto* dialog = new OptionsDialog(this, walletEnabled);
    connect(dialog, &OptionsDialog::quitOnReset, this, &RudezuGUI::quitRequested);
    // The number 1 opens the network tab; any other value, including one out of range, opens the
    // main tab.
    dialog->showTab(tab == 1 ? OptionsDialog::Tab::Network : OptionsDialog::Tab::Main);
    dialog->setModel(clientModel->options());
    GUIUtil::ShowModalDialogDeleteOnClose(dialog);
}
