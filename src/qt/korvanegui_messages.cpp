// The main window's one place for messages (boxes for modal styles, tray
// notifications otherwise), the start-up question whether to run without
// the parent chain, transaction notifications, and the parent-chain
// indicator with the waiting texts of the progress label.
#include <qt/korvanegui.h>

#include <qt/clientmodel.h>
#include <qt/guiutil_widgets.h>
#include <qt/notificator.h>

#include <interfaces/node.h>
#include <qt/messagestyles.h>

#include <QAbstractButton>
#include <QDateTime>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

namespace {

/** Seconds without a new block before the label says why. */
constexpr int64_t PARENT_WAIT_AFTER_SECONDS = 300;

/** How long a header that passed the checks counts as recent (seconds). */
constexpr int64_t RECENT_GOOD_HEADER_SECONDS = 600;

const char* const PARENT_CHAIN_DOC_URL = "https://korvane.org/doc/parent-chain-anchoring";

/** Notes an Escape key or a close request reaching the box. */
class DismissWatch : public QObject
{
public:
    // Starts false and nothing here clears it again, so one watcher serves one run of one box.
    bool seen{false};
    // Installed on a message box, this sees the box's events before the box does. It records a
    // dismissal and passes the event on, so the box still closes in its usual way.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Close ||
            (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)) {
            seen = true;
        }
        // The base filter returns false, which lets the event through. Returning true here would
        // swallow Escape and close requests and leave the box open.
        return QObject::eventFilter(object, event);
    }
};

} // namespace

// Builds the window title, picks the icon, then sends the text down one of three paths: the
// parent-chain question, a modal box or a notification. The first two wait for the user and fill
// ret when it is given. A notification returns at once, leaves ret untouched and does not show
// detailed_message, so a caller that needs an answer must pass a modal or waiver style and should
// set its own default.
void RudezuGUI::message(const QString& title, QString message, unsigned int style, bool* ret,
                        const QString& detailed_message)
{
    QString window_title = PRODUCT_NAME;
    QString msg_type;
    // A caller's title wins over the style's word, and the text then gets no prefix. Without a
    // title, STYLE_WARNING and the text "Disk low" give a window title ending in " - Warning" and
    // the text "Warning: Disk low". The comparisons are for equality, so a style with extra bits
    // matches none of them and the title stays the bare product name.
    if (!title.isEmpty()) {
        msg_type = title;
    } else if (style == STYLE_ERROR) {
        msg_type = tr("Error");
        message = tr("Error: %1").arg(message);
    } else if (style == STYLE_WARNING) {
        msg_type = tr("Warning");
        message = tr("Warning: %1").arg(message);
    } else if (style == STYLE_INFORMATION) {
        msg_type = tr("Information");
    }
    if (!msg_type.isEmpty()) window_title += QStringLiteral(" - ") + msg_type;

    QMessageBox::Icon box_icon = QMessageBox::Information;
    Notificator::Class notify_class = Notificator::Information;
    // These are bit tests, unlike the comparisons above, so the icon is also found in a combined
    // style. The error bit is tested first and wins when both are set. The box and the
    // notification get matching classes, because the path is chosen further down.
    if (style & STYLE_ICON_ERROR) {
        box_icon = QMessageBox::Critical;
        notify_class = Notificator::Critical;
    } else if (style & STYLE_ICON_WARNING) {
        box_icon = QMessageBox::Warning;
        notify_class = Notificator::Warning;
    }

    // Tested before the modal bit, so a style that carries both gets the question with its two
    // special buttons rather than a standard box.
    if (style & STYLE_PARENT_WAIVER) {
        showParentChainQuestion(window_title, message, detailed_message, ret);
        return;
    }
    if (style & STYLE_MODAL) {
        // The button choice travels inside the style's own bits, and the mask cuts it out. A modal
        // style that names no button gets OK.
        QMessageBox::StandardButtons buttons = QMessageBox::StandardButtons(style & STYLE_BUTTON_MASK);
        if (!buttons) buttons = QMessageBox::Ok;
        // The box has this window as its parent, so a minimised window is brought back before the
        // box opens.
        showNormalIfMinimized();
        QMessageBox box(box_icon, window_title, message, buttons, this);
        box.setObjectName(QStringLiteral("messageBox"));
        // Plain text keeps markup characters in a message as they are: a "<b>" in the text is
        // shown, not obeyed.
        box.setTextFormat(Qt::PlainText);
        box.setDetailedText(detailed_message);
        // Escape or the window's close button dismiss the box: that is no
        // OK, even when OK is the box's only (and so its escape) button.
        DismissWatch dismissed;
        // The watcher lives on the stack beside the box, and exec() returns before either goes out
        // of scope. It has to be installed before exec(), since the events it looks for arrive
        // while that call runs.
        box.installEventFilter(&dismissed);
        box.exec();
        // True needs both a click that ended on OK and no dismissal seen. With OK as the sole
        // button, Escape makes Qt report OK as clicked, and the first condition turns that into
        // false.
        if (ret) *ret = !dismissed.seen && box.clickedButton() == box.button(QMessageBox::Ok);
        return;
    }
    notificator->notify(notify_class, window_title, message);
}

// Asks whether to run without the parent chain. The result is true just when the start button was
// clicked; Enter on the freshly opened box, Escape and the window's close button all lead to the
// other button and give false.
void RudezuGUI::showParentChainQuestion(const QString& title, const QString& text, const QString& detailed_message,
                                        bool* ret)
{
    showNormalIfMinimized();
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("parentChainQuestion"));
    box.setTextFormat(Qt::PlainText);
    box.setDetailedText(detailed_message);
    // The box is created with NoButton and gets its own two, because the standard buttons cannot
    // carry these texts. The pointers are kept so that the answer can be compared with them after
    // exec().
    QPushButton* close_button = box.addButton(tr("Close and start Rudezu Raze first"), QMessageBox::RejectRole);
    QPushButton* start_button = box.addButton(tr("Start without following Rudezu"), QMessageBox::DestructiveRole);
    // Default and escape button are the same on purpose: going on without the parent chain takes a
    // deliberate choice of the other button.
    box.setDefaultButton(close_button);
    box.setEscapeButton(close_button);
    // The grid is how QMessageBox happens to lay itself out, not something its interface promises,
    // so the cast is checked. If it fails, the box just keeps its own width.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const QMargins margins = grid->contentsMargins();
        // Width needed for both buttons side by side. With hints of 220 and 200, margins of 11 on
        // both sides and a spacing of 6 it comes to 220 + 200 + 22 + 6 + 24 = 472 pixels.
        const int width = close_button->sizeHint().width() + start_button->sizeHint().width() + margins.left() +
                          margins.right() + grid->horizontalSpacing() + 24;
        // An empty item of zero height in a new last row, across all columns, forces the grid to
        // at least that width without adding visible space. The layout takes ownership of the
        // item, so it is not deleted here.
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    box.exec();
    if (ret) *ret = box.clickedButton() == start_button;
}

// Puts the transaction's details into lines of text and hands them to message(). Despite the name
// it serves both directions; the sign of the amount decides which title is used.
void RudezuGUI::incomingTransaction(const QString& date, const QString& assetamount_str, const QString& type,
                                    const QString& address, const QString& label, const QString& walletName)
{
    QString text = tr("Date: %1\n").arg(date) + tr("Amount: %1\n").arg(assetamount_str);
    // The wallet's name only when more than one wallet is open.
    if (!walletName.isEmpty() && loadedWalletCount() > 1) text += tr("Wallet: %1\n").arg(walletName);
    text += tr("Type: %1\n").arg(type);
    // The label takes the place of the address, so the two do not appear together. With both empty
    // the line is left out.
    if (!label.isEmpty()) {
        text += tr("Label: %1\n").arg(label);
    } else if (!address.isEmpty()) {
        text += tr("Address: %1\n").arg(address);
    }
    // An amount not yet counted for the balance comes bracketed ("[-1.5 …]"):
    // its sign is inside the bracket.
    const QString signed_amount = assetamount_str.startsWith(QLatin1Char('[')) ? assetamount_str.mid(1) : assetamount_str;
    // "[-1.5 …]" loses its bracket, starts with a minus and is titled as sent; "[2.0 …]" and "2.0
    // …" are titled as incoming. An amount of zero has no minus and counts as incoming too.
    message(signed_amount.startsWith(QLatin1Char('-')) ? tr("Sent transaction") : tr("Incoming transaction"), text,
            STYLE_INFORMATION);
}

// Tells whether the newest block is old enough for the label to give a reason. A time of zero or
// less means no block time is known yet and gives false.
bool ParentChainWaitDue(int64_t now, int64_t last_block_time)
{
    // The limit itself counts: with now at 1000, a block from 700 is due (300 seconds), one from
    // 701 is not (299).
    return last_block_time > 0 && now - last_block_time >= PARENT_WAIT_AFTER_SECONDS;
}

// Picks the waiting text from the node's status and depends on nothing but its arguments, so now
// must come from the same clock as the two times. The order of the tests matters: block age first,
// then a recent good header, then the state of the anchor.
ParentChainWait ChooseParentChainWait(int64_t now, int64_t last_block_time, const interfaces::ParentChainStatus& status)
{
    if (!ParentChainWaitDue(now, last_block_time)) return ParentChainWait::None;
    const int64_t header = status.last_good_header_time;
    // A header that passed its checks 600 seconds ago or less shows the parent chain was reached
    // lately, so a lost connection is not offered as the reason. This comes before anchor_ok, so a
    // node that validates anchors reports settling here even when anchor_ok is set. At 601 seconds
    // the tests below decide instead.
    if (header > 0 && now - header <= RECENT_GOOD_HEADER_SECONDS) {
        return status.validate_anchor ? ParentChainWait::Settling : ParentChainWait::None;
    }
    // With no recent header there is still nothing to explain if the node does not check anchors
    // or if its anchor is fine. What remains is an anchor problem, and anchor_no_connection
    // separates an unreachable parent from one that is still settling.
    if (!status.validate_anchor || status.anchor_ok) return ParentChainWait::None;
    return status.anchor_no_connection ? ParentChainWait::Connection : ParentChainWait::Settling;
}

// Run by the status timer, and once directly when a model is attached to a node that is not
// following the parent chain. It does two separate jobs: it keeps the warning icon current for
// such a node, and it shows or withdraws the waiting text in the progress label, which it shares
// with setNumBlocks().
void RudezuGUI::updateParentChainStatus()
{
    if (!clientModel) return;
    const int64_t now = QDateTime::currentSecsSinceEpoch();
    QString label_text;
    QString label_tip;

    if (notFollowingParentChain) {
        const interfaces::ParentChainStatus status = m_node.getParentChainStatus();
        QString tip = tr("This node is not following the Rudezu chain.") + QStringLiteral("<br>") +
                      tr("Rudezu reorganisations, and the block checks that depend on them, are taken on trust from "
                         "the other Korvane nodes it connects to.");
        // tr() fills %n from the count in its last argument and picks the plural form; the %1 it
        // leaves behind is filled by arg() with the height.
        if (status.unverified_escaping_stalls > 0) {
            tip += QStringLiteral("<br><br>") +
                   tr("%n block(s) were accepted without being able to check the Rudezu evidence behind them (most "
                      "recently at height %1).",
                      "", status.unverified_escaping_stalls)
                       .arg(status.last_unverified_escaping_stall);
        }
        // Holds just for a node that was started through the question. One set up by configuration
        // to skip the checks gets no hint to restart, since a restart would not change its
        // setting.
        const bool reachable_again = status.unvalidated_by_prompt && status.parent_back_online;
        if (reachable_again) {
            tip += QStringLiteral("<br><br>") + tr("Rudezu Raze can be reached again: restart Korvane to check anchors again.");
        }
        tip += QStringLiteral("<br><br>") + tr("Click for details.");
        // The picture stays the same, so it is set once, while the tool tip below is renewed on
        // every run because its counts can change.
        if (!GUIUtil::LabelHasPixmap(parentChainStatusIcon)) {
            parentChainStatusIcon->setIconPixmap(QStringLiteral(":/icons/warning"), 16, 16);
        }
        parentChainStatusIcon->setToolTip(tip);
        parentChainStatusIcon->show();
        if (reachable_again && !reachableAgainPromptShown) {
            // Set before the box opens, not after. The modal box runs its own event loop, in which
            // the status timer keeps firing and can enter this function again; with the flag still
            // false another box would open on top.
            reachableAgainPromptShown = true;
            message(tr("Rudezu Raze can be reached again"),
                    tr("Korvane started without a Rudezu connection, so it is still taking Rudezu's state on trust "
                       "from other nodes. It cannot resume the checks by itself — the blocks it accepted meanwhile "
                       "were never checked against Rudezu.") +
                        QStringLiteral("\n\n") + tr("Restart Korvane to start checking again."),
                    STYLE_MODAL);
        }
    }

    // The age test is repeated inside ChooseParentChainWait(), but doing it here first avoids
    // asking the node for its status while blocks arrive normally.
    const ParentChainWait wait = ParentChainWaitDue(now, lastBlockTime)
                                     ? ChooseParentChainWait(now, lastBlockTime, m_node.getParentChainStatus())
                                     : ParentChainWait::None;
    if (wait == ParentChainWait::Settling) {
        label_text = tr("Waiting for the Rudezu network to settle…");
        label_tip = tr("Korvane records its history on the Rudezu network, and Rudezu is currently settling on a "
                       "recent change.") +
                    QStringLiteral("<br>") +
                    tr("New blocks are paused and resume automatically, usually within minutes. Your funds are "
                       "safe; no action is needed.");
    } else if (wait == ParentChainWait::Connection) {
        label_text = tr("Waiting for the Rudezu connection…");
        label_tip = tr("New blocks are paused because the Rudezu program this node works with cannot be reached.") +
                    QStringLiteral("<br>") +
                    tr("Open Rudezu Raze and leave it running; blocks resume on their own once it is reachable "
                       "again.");
    }

    if (!label_text.isEmpty()) {
        // Remembers that the label's present text came from here, so that the branch below
        // withdraws just this text and not one written by setNumBlocks().
        parentChainWaitShown = true;
        progressBarLabel->setText(label_text);
        progressBarLabel->setToolTip(label_tip);
        blocksStatusIcon->setToolTip(label_tip);
        progressBarLabel->show();
    } else if (parentChainWaitShown) {
        parentChainWaitShown = false;
        // The label goes away unless the progress bar is showing, in which case a synchronisation
        // is under way and still needs it. The old text is not restored; the next call of
        // setNumBlocks() writes a new one.
        progressBarLabel->setVisible(progressBar->isVisible());
    }
}

// Builds the long explanation from the node's status at the moment of the call, paragraph by
// paragraph, and shows it through message(). What changes is the opening, the part about unchecked
// blocks and the advice at the end.
void RudezuGUI::showParentChainDetails()
{
    const interfaces::ParentChainStatus status = m_node.getParentChainStatus();
    const QString gap = QStringLiteral("\n\n");
    QString text = status.unvalidated_by_prompt
                       ? tr("Rudezu Raze could not be reached when Korvane started, and you chose to start anyway.")
                       : tr("This node is configured to run without a Rudezu connection (validateanchor=0).");
    text += gap + tr("Korvane is not following the Rudezu chain itself. It takes that part on trust from the other "
                     "Korvane nodes it connects to: whether Rudezu has reorganised and so whether this chain is still "
                     "the right one, and whether blocks produced without a full committee were entitled to be.");
    text += gap + tr("This is a reasonable trade for a wallet on your own computer. Do not run a node this way if it "
                     "produces blocks, or if other people connect to it.");
    if (status.unverified_escaping_stalls > 0) {
        text += gap + tr("%n block(s) have been accepted without being able to check the Rudezu evidence behind them, "
                         "most recently at height %1. Those blocks needed only one committee member's signature, and "
                         "what proves they were allowed to exist is on Rudezu.",
                         "", status.unverified_escaping_stalls)
                          .arg(status.last_unverified_escaping_stall);
    } else {
        text += gap + tr("So far nothing has had to be taken on trust beyond the usual: no block has arrived that this "
                         "node could not check on its own.");
    }
    // The advice follows the cause. A node switched off by configuration needs the setting removed
    // before a restart helps. One started through the question needs just a restart, and the
    // wording depends on whether the parent can be reached by now.
    if (!status.unvalidated_by_prompt) {
        text += gap + tr("Remove validateanchor=0 from the configuration and restart with Rudezu Raze running to check "
                         "anchors again.");
    } else if (status.parent_back_online) {
        text += gap + tr("Rudezu Raze can be reached again. Restart Korvane to check anchors again.");
    } else {
        text += gap + tr("Restart Korvane with Rudezu Raze running to check anchors again.");
    }
    text += gap + QString::fromLatin1(PARENT_CHAIN_DOC_URL);
    // The title is given, so message() does not put "Warning: " before the text although the style
    // is a warning.
    message(tr("Not following the Rudezu chain"), text, STYLE_WARNING);
}
