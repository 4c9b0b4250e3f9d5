// The node window itself: construction and layout persistence, the
// information and traffic tabs, the console's submission, output, history
// and fonts, the key filter, and the peers tab.
#include <qt/rpcconsole.h>
#include <qt/walletmodel.h>

#include <qt/bantablemodel.h>
#include <qt/chaintexts.h>
#include <qt/clientmodel.h>
#include <qt/forms/ui_rpcconsole.h>
#include <qt/guiassert.h>
#include <qt/guiutil.h>
#include <qt/guiutil_font.h>
#include <qt/guiutil_window.h>
#include <qt/peertablemodel.h>
#include <qt/peertablesortproxy.h>
#include <qt/platformstyle.h>
#include <qt/qtrpctimer.h>
#include <qt/trafficgraphwidget.h>
#include <qt/trafficmodel.h>

#include <chainparams.h>
#include <common/args.h>
#include <interfaces/node.h>
#include <net_permissions.h>
#include <netbase.h>
#include <util/thread.h>
#include <util/time.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCompleter>
#include <QFont>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStyle>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSettings>
#include <QShortcut>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTime>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdlib>

namespace {

//! Whether the user holds the handle at the right edge of a header's
//! section with the mouse: the widths the section takes meanwhile are the
//! user's (a stretched last section also changes as the view does).
class SectionHandleWatch : public QObject
{
public:
    // The header is the parent and deletes the watch with itself. The filter sits on the viewport
    // because that is the widget of a scroll area which receives the mouse events.
    SectionHandleWatch(QHeaderView* header, int section) : QObject(header), m_header(header), m_section(section)
    {
        header->viewport()->installEventFilter(this);
    }

    bool dragging() const { return m_dragging; }

    // The filter sees a press before the header does, so dragging() is already right when the
    // header reports the first resize. The event is passed on, and the header still does the
    // resizing itself.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            const int x = static_cast<QMouseEvent*>(event)->pos().x();
            // The edge is in viewport coordinates, like the mouse position, so sideways scrolling
            // is accounted for. A section at 200 that is 150 wide ends at 350; with a grip margin
            // of 4, presses from 346 to 354 count.
            const int edge = m_header->sectionViewportPosition(m_section) + m_header->sectionSize(m_section);
            const int grip = m_header->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, m_header);
            m_dragging = !m_header->isSectionHidden(m_section) && std::abs(x - edge) <= grip;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_dragging = false;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QHeaderView* m_header;
    int m_section;
    bool m_dragging{false};
};

// Lines kept for the up and down keys; beyond this the oldest are dropped.
constexpr int CONSOLE_HISTORY = 50;
// The limits hold both for the font buttons, through setFontSize, and for the size read from the
// settings in the constructor.
constexpr int FONT_SIZE_MIN = 4;
constexpr int FONT_SIZE_MAX = 40;
//! The most average characters the user agent column widens to on its own.
constexpr int USER_AGENT_MOST_CHARS = 40;

// The pictures that the rows written by message() refer to. Each url must equal a name returned by
// ConsoleCategoryClass, or that category's rows have no picture.
const struct {
    const char* url;
    const char* source;
} CONSOLE_ICONS[] = {
    {"cmd-request", ":/icons/tx_input"},
    {"cmd-reply", ":/icons/tx_output"},
    {"cmd-error", ":/icons/tx_output"},
    {"misc", ":/icons/tx_inout"},
};

// The name serves twice: as the class in the style sheet set by clear() and as the image name
// registered from CONSOLE_ICONS. A new category needs an entry in both places.
QString ConsoleCategoryClass(int category)
{
    switch (category) {
    case CMD_REQUEST: return "cmd-request";
    case CMD_REPLY: return "cmd-reply";
    case CMD_ERROR: return "cmd-error";
    default: return "misc";
    }
}

/** Writes the peer id column with three spaces before the right edge. */
class PeerIdViewDelegate : public QStyledItemDelegate
{
public:
    explicit PeerIdViewDelegate(QObject* parent) : QStyledItemDelegate(parent) {}
    // Only the painted text gets the spaces. The model's data stays a bare number, which
    // disconnectSelectedNode converts back to an id.
    QString displayText(const QVariant& value, const QLocale&) const override { return value.toString() + QLatin1String("   "); }
};

/** A key that clicks the button. A key that matches two of them (on most
 *  layouts "+" is Shift and "=", so Ctrl++ also reads as Ctrl+=) is an
 *  ambiguous match, which clicks too instead of doing nothing. */
void AddFontShortcut(QAbstractButton* button, const QKeySequence& shortcut)
{
    // The shortcut belongs to the top-level window, so it works whichever of its widgets has the
    // focus.
    auto* key = new QShortcut(shortcut, button->window());
    QObject::connect(key, &QShortcut::activated, button, &QAbstractButton::click);
    QObject::connect(key, &QShortcut::activatedAmbiguously, button, &QAbstractButton::click);
}

// Kept as functions because the constructor's shortcuts and the welcome text must name the same
// keys.
QKeySequence FontBiggerKey() { return QKeySequence(QObject::tr("Ctrl++")); }
QKeySequence FontSmallerKey() { return QKeySequence(QObject::tr("Ctrl+-")); }

} // namespace

bool RPCConsole::walletEnabled()
{
    // The constructor and the destructor both branch on this, so that the layout is saved under
    // the keys it was read from.
    return !g_args.GetBoolArg("-disablewallet", false);
}

RPCConsole::RPCConsole(interfaces::Node& node, const PlatformStyle* platformStyle, QWidget* parent, TrafficModel* traffic)
    : QWidget(parent), m_node(node), m_ui(new Ui_RPCConsole), m_platform_style(platformStyle)
{
    // Types carried by a signal from one thread to another must be registered first. The optional
    // wallet name travels that way in cmdRequest, from the GUI thread to the executor.
    ClientModel::RegisterMetaTypes();
    static const int optional_type = qRegisterMetaType<std::optional<std::string>>("std::optional<std::string>");
    (void)optional_type;
    m_ui->setupUi(this);

    QSettings settings;
    if (walletEnabled()) {
        // Nothing stored yet, or a geometry that cannot be restored, leads to the default size in
        // the middle of the screen.
        if (!GUIUtil::RestoreWindowGeometry(this, settings.value("RPCConsoleWindowGeometry").toByteArray())) {
            // Tall enough for the information tab's rows, the two paths
            // wrapped.
            resize(GUIUtil::DefaultWindowSize(this, QSize(900, 640)));
            GUIUtil::CenterOnScreen(this);
        }
        m_ui->splitter->restoreState(settings.value("RPCConsoleWindowPeersTabSplitterSizes").toByteArray());
    } else {
        // The embedded form has a settings key of its own for the splitter, so the two layouts do
        // not overwrite each other. Its geometry is not stored, as the main window sets it.
        m_ui->splitter->restoreState(settings.value("RPCConsoleWidgetPeersTabSplitterSizes").toByteArray());
    }
    // The header states are only read here. They are applied in setupTables, once the tables have
    // models and therefore columns.
    m_peer_header_state = settings.value("PeersTabPeerHeaderState").toByteArray();
    m_ban_header_state = settings.value("PeersTabBanlistHeaderState").toByteArray();
    m_user_agent_width_set = settings.value("PeersTabUserAgentWidthSet", false).toBool();

    // U+2011 is the non-breaking hyphen: it keeps an option such as -addnode from being split
    // after its dash when the tool tip wraps.
    const QString hyphen = QString(QChar(0x2011));
    const QStringList connection_types{
        tr("Inbound: initiated by peer"),
        tr("Outbound Full Relay: default"),
        tr("Outbound Block Relay: does not relay transactions or addresses"),
        tr("Outbound Manual: added using RPC %1 or %2/%3 configuration options").arg("addnode").arg(hyphen + "addnode").arg(hyphen + "connect"),
        tr("Outbound Feeler: short-lived, for testing addresses"),
        tr("Outbound Address Fetch: short-lived, for soliciting addresses"),
    };
    // The form's tool tips hold a %1 placeholder, which is filled here with the finished list, so
    // the translated sentence around it stays in the form.
    m_ui->peerConnectionTypeLabel->setToolTip(m_ui->peerConnectionTypeLabel->toolTip().arg("<ul><li>" + connection_types.join("</li><li>") + "</li></ul>"));
    const QString dash = QString(" ") + QChar(0x2013) + " ";
    const QStringList bandwidth{
        "\"" + m_words.to + "\"" + dash + tr("we selected the peer for high bandwidth relay"),
        "\"" + m_words.from + "\"" + dash + tr("the peer selected us for high bandwidth relay"),
        "\"" + m_words.no + "\"" + dash + tr("no high bandwidth relay selected"),
    };
    m_ui->peerHighBandwidthLabel->setToolTip(m_ui->peerHighBandwidthLabel->toolTip().arg("<ul><li>" + bandwidth.join("</li><li>") + "</li></ul>"));
    m_ui->dataDir->setToolTip(m_ui->dataDir->toolTip().arg(hyphen + "datadir"));
    m_ui->blocksDir->setToolTip(m_ui->blocksDir->toolTip().arg(hyphen + "blocksdir"));
    m_ui->openDebugLogfileButton->setToolTip(m_ui->openDebugLogfileButton->toolTip().arg("Korvane Raze"));

    if (m_platform_style->imagesOnButtons()) m_ui->openDebugLogfileButton->setIcon(m_platform_style->ColoredIcon(":/icons/export"));
    m_ui->clearButton->setIcon(m_platform_style->ColoredIcon(":/icons/remove"));
    m_ui->fontBiggerButton->setIcon(m_platform_style->ColoredIcon(":/icons/fontbigger"));
    m_ui->fontSmallerButton->setIcon(m_platform_style->ColoredIcon(":/icons/fontsmaller"));
    m_ui->promptIcon->setIcon(m_platform_style->ColoredIcon(":/icons/prompticon"));

    AddFontShortcut(m_ui->fontBiggerButton, FontBiggerKey());
    AddFontShortcut(m_ui->fontBiggerButton, QKeySequence(tr("Ctrl+=")));
    AddFontShortcut(m_ui->fontSmallerButton, FontSmallerKey());
    AddFontShortcut(m_ui->fontSmallerButton, QKeySequence(tr("Ctrl+_")));

    // These filters lead to eventFilter, which shares out the keys between the command line and
    // the output.
    m_ui->lineEdit->installEventFilter(this);
    // QLineEdit stops at 32767 characters by default, which would cut off a long pasted argument
    // such as a raw transaction. The limit here is 16777216.
    m_ui->lineEdit->setMaxLength(16 * 1024 * 1024);
    m_ui->messagesWidget->installEventFilter(this);

    // A lambda, because clicked carries a bool that a direct connection would hand to clear() as
    // keep_prompt.
    connect(m_ui->clearButton, &QAbstractButton::clicked, this, [this] { clear(false); });
    connect(m_ui->fontBiggerButton, &QAbstractButton::clicked, this, &RPCConsole::fontBigger);
    connect(m_ui->fontSmallerButton, &QAbstractButton::clicked, this, &RPCConsole::fontSmaller);
    connect(m_ui->btnClearTrafficGraph, &QAbstractButton::clicked, m_ui->trafficGraph, &TrafficGraphWidget::clear);

    // The selector stays hidden until addWallet has a second wallet to offer.
    m_ui->WalletSelector->setVisible(false);
    m_ui->WalletSelectorLabel->setVisible(false);

    // Owned by this window, and the node may hold the pointer from here on. The destructor
    // therefore withdraws it before deleting it.
    m_timer_interface = new QtRPCTimerInterface();
    m_node.rpcSetTimerInterfaceIfUnset(m_timer_interface);

    if (traffic) {
        m_ui->trafficGraph->setModel(traffic);
        // A given history keeps the range it already has, so the slider and label follow the
        // graph. Without one the default range is set on the graph instead.
        showTrafficGraphRange();
    } else {
        setTrafficGraphRange(int(TrafficModel::DEFAULT_RANGE.count()));
    }
    // No client model is attached yet, so this hides the detail panel and shows the hint to select
    // a peer.
    updateDetailWidget();

    // A stored size outside the buttons' range (an older or hand-edited
    // store) would scale the console's images to that many pixels.
    const int default_size = QFont().pointSize();
    bool ok = false;
    const int stored_size = settings.value("consoleFontSize", default_size).toInt(&ok);
    m_console_font_size = ok && stored_size >= FONT_SIZE_MIN && stored_size <= FONT_SIZE_MAX ? stored_size : default_size;
    // Must come after the font size is settled, since clear() scales the images and the style
    // sheet by it. It also writes the welcome text.
    clear(false);

    GUIUtil::AddCloseWindowShortcut(this);
}

RPCConsole::~RPCConsole()
{
    // The widgets' state is saved first, while they still exist. The two header states were taken
    // in hideEvent, when the window was last hidden.
    QSettings settings;
    if (walletEnabled()) {
        settings.setValue("RPCConsoleWindowGeometry", saveGeometry());
        settings.setValue("RPCConsoleWindowPeersTabSplitterSizes", m_ui->splitter->saveState());
    } else {
        settings.setValue("RPCConsoleWidgetPeersTabSplitterSizes", m_ui->splitter->saveState());
    }
    settings.setValue("PeersTabPeerHeaderState", m_peer_header_state);
    settings.setValue("PeersTabBanlistHeaderState", m_ban_header_state);
    settings.setValue("PeersTabUserAgentWidthSet", m_user_agent_width_set);
    // quit() takes effect only once the executor returns to its event loop, so wait() blocks until
    // a call in progress is done. The executor uses m_node, so it has to end before the rest is
    // taken apart.
    if (m_executor_thread.isRunning()) {
        m_executor_thread.quit();
        m_executor_thread.wait();
    }
    m_node.rpcUnsetTimerInterface(m_timer_interface);
    delete m_timer_interface;
    delete m_ui;
}

void RPCConsole::setClientModel(ClientModel* model, int bestblock_height, int64_t bestblock_date, double verification_progress)
{
    // Attach a model once: each call with one adds connections, menus and an executor to those
    // already there. The pointer is set before anything else because updateNetworkState and
    // setupTables read it.
    m_client_model = model;
    // Without wallet support this widget fills the main window, so it shows the node's warnings
    // itself.
    if (model && !walletEnabled()) {
        connect(model, &ClientModel::alertsChanged, this, &RPCConsole::updateAlerts);
        updateAlerts(model->statusBarWarnings());
    }
    m_ui->trafficGraph->setClientModel(model);
    if (!model) {
        // Returns only when the executor thread has ended, so the caller can go on to take down
        // what the console's calls use.
        m_executor_thread.quit();
        m_executor_thread.wait();
        return;
    }
    // Without the two table models the rest is skipped: the peers tab gets no tables, the command
    // line no completer, and no executor is started.
    if (!model->peerTableModel() || !model->banTableModel()) return;

    // Each value is shown once by hand and then kept up to date by its signal; without the first
    // call a field would stay as the form has it until the next change.
    setNumConnections(model->connectionCount(ClientModel::All));
    connect(model, &ClientModel::numConnectionsChanged, this, &RPCConsole::setNumConnections);
    setNumBlocks(bestblock_height, QDateTime::fromSecsSinceEpoch(bestblock_date), verification_progress, false);
    // The lambda drops the synchronization state, for which setNumBlocks has no parameter.
    connect(model, &ClientModel::numBlocksChanged, this,
            [this](int count, const QDateTime& date, double progress, bool headers, SynchronizationState) { setNumBlocks(count, date, progress, headers); });
    updateNetworkState();
    connect(model, &ClientModel::networkActiveChanged, this, &RPCConsole::setNetworkActive);
    updateTrafficStats(quint64(m_node.getTotalBytesRecv()), quint64(m_node.getTotalBytesSent()));
    connect(model, &ClientModel::bytesChanged, this, &RPCConsole::updateTrafficStats);
    connect(model, &ClientModel::mempoolSizeChanged, this, &RPCConsole::setMempoolSize);

    setupTables();

    m_ui->clientVersion->setText(model->fullVersionText());
    m_ui->clientUserAgent->setText(model->subVersionText());
    m_ui->dataDir->setText(model->dataDirText());
    m_ui->blocksDir->setText(model->blocksDirText());
    m_ui->startupTime->setText(model->startupTimeText());
    m_ui->networkName->setText(QString::fromStdString(Params().NetworkIDString()));

    QStringList words;
    // Each method is offered twice, as "getblock" and as "help getblock".
    for (const std::string& command : m_node.listRpcCommands()) {
        words << QString::fromStdString(command) << QString::fromStdString("help " + command);
    }
    words << "help-console";
    // The completer is told below that its list is sorted case-sensitively and searches it on that
    // assumption, so the order here must match or entries would be missed.
    words.sort(Qt::CaseSensitive);
    m_completer = new QCompleter(words, this);
    m_completer->setModelSorting(QCompleter::CaseSensitivelySortedModel);
    m_ui->lineEdit->setEnabled(true);
    m_ui->lineEdit->setCompleter(m_completer);
    // Lets Enter in the open popup submit the line with one key press.
    m_completer->popup()->installEventFilter(this);

    // Comes last, when the fields and tables that a command may affect are already connected.
    startExecutor();
}

void RPCConsole::startExecutor()
{
    // Created without a parent, as an object with one cannot be moved to another thread. It is
    // deleted through the finished signal below.
    auto* executor = new RPCExecutor(m_node);
    executor->moveToThread(&m_executor_thread);
    // Sender and receiver live in different threads, so both connections are queued: request()
    // runs on the executor thread while the GUI goes on, and onReply() runs back on the GUI
    // thread.
    connect(executor, &RPCExecutor::reply, this, &RPCConsole::onReply);
    connect(this, &RPCConsole::cmdRequest, executor, &RPCExecutor::request);
    connect(&m_executor_thread, &QThread::finished, executor, &QObject::deleteLater);
    m_executor_thread.setObjectName("qt-rpcconsole");
    m_executor_thread.start();
    // The executor is the timer's context object, so the lambda runs in the executor's thread and
    // renames that one, not the GUI thread.
    QTimer::singleShot(0, executor, [] { ThreadRename("qt-rpcconsole"); });
}

void RPCConsole::addWallet(const QString& wallet_name, const QString& display_name)
{
    m_ui->WalletSelector->addItem(display_name, wallet_name);
    // Entry 0 is "(none)", so a count of 2 means the first wallet. It is preselected only while
    // the window is not visible, so that a choice in front of the user does not change by itself.
    if (m_ui->WalletSelector->count() == 2 && !isVisible()) m_ui->WalletSelector->setCurrentIndex(1);
    // With one wallet the selector stays hidden; the second brings the count to 3 and shows it.
    if (m_ui->WalletSelector->count() > 2) {
        m_ui->WalletSelector->setVisible(true);
        m_ui->WalletSelectorLabel->setVisible(true);
    }
}

void RPCConsole::removeWallet(const QString& wallet_name)
{
    const int index = m_ui->WalletSelector->findData(wallet_name, Qt::UserRole, Qt::MatchExactly);
    // findData gives -1 for an unknown name, and entry 0 is "(none)"; neither may be removed.
    if (index > 0) m_ui->WalletSelector->removeItem(index);
    // One wallet is left beside "(none)", the same state in which addWallet keeps the selector
    // hidden.
    if (m_ui->WalletSelector->count() == 2) {
        m_ui->WalletSelector->setVisible(false);
        m_ui->WalletSelectorLabel->setVisible(false);
    }
    // A later line must not be taken as addressed to the same wallet.
    if (m_last_request_wallet && QString::fromStdString(*m_last_request_wallet) == wallet_name) m_last_request_wallet.reset();
}

void RPCConsole::addWallet(WalletModel* wallet_model)
{
    addWallet(wallet_model->walletName(), wallet_model->displayName());
}

void RPCConsole::removeWallet(WalletModel* wallet_model) { removeWallet(wallet_model->walletName()); }

std::optional<std::string> RPCConsole::selectedWallet() const
{
    const QVariant data = m_ui->WalletSelector->currentData(Qt::UserRole);
    // "(none)" carries no string, while the unnamed wallet carries an empty one. Testing the type
    // rather than for emptiness keeps the two apart.
    if (data.userType() != QMetaType::QString) return std::nullopt;
    return data.toString().toStdString();
}

QString RPCConsole::tabTitle(TabTypes tab_type) const
{
    // Relies on TabTypes having the same numbers as the tabs in the form; moving a tab means
    // changing both.
    return m_ui->tabWidget->tabText(tab_type);
}

QString RPCConsole::TabTitleText(TabTypes tab_type)
{
    // As the form writes them, in its translation context.
    switch (tab_type) {
    case INFO: return QCoreApplication::translate("RPCConsole", "&Information");
    case CONSOLE: return QCoreApplication::translate("RPCConsole", "&Console");
    case NETTRAFFIC: return QCoreApplication::translate("RPCConsole", "&Network Traffic");
    case PEERS: return QCoreApplication::translate("RPCConsole", "&Peers");
    }
    GUIUtil::AssertionFailed("false", "qt/rpcconsole");
}

QKeySequence RPCConsole::tabShortcut(TabTypes tab_type)
{
    switch (tab_type) {
    case INFO: return QKeySequence(tr("Ctrl+I"));
    case CONSOLE: return QKeySequence(tr("Ctrl+T"));
    case NETTRAFFIC: return QKeySequence(tr("Ctrl+N"));
    case PEERS: return QKeySequence(tr("Ctrl+P"));
    }
    GUIUtil::AssertionFailed("false", "qt/rpcconsole");
}

void RPCConsole::setTabFocus(TabTypes tabType) { m_ui->tabWidget->setCurrentIndex(tabType); }

// ---- Information and traffic ----

void RPCConsole::setNumConnections(int)
{
    // The number passed is not used: the text also shows the split into inbound and outbound, so
    // it is rebuilt from the model.
    if (m_client_model) updateNetworkState();
}

void RPCConsole::setNetworkActive(bool)
{
    if (m_client_model) updateNetworkState();
}

void RPCConsole::updateNetworkState()
{
    if (!m_client_model) return;
    // Three inbound and five outbound peers, for example, read "8 (In: 3 / Out: 5)", followed by a
    // note when the network is switched off.
    QString text = QString::number(m_client_model->connectionCount(ClientModel::All)) + " (" + tr("In:") + " " +
                   QString::number(m_client_model->connectionCount(ClientModel::In)) + " / " + tr("Out:") + " " +
                   QString::number(m_client_model->connectionCount(ClientModel::Out)) + ")";
    if (!m_node.getNetworkActive()) text += " (" + tr("Network activity disabled") + ")";
    m_ui->numberOfConnections->setText(text);
}

void RPCConsole::setNumBlocks(int count, const QDateTime& blockDate, double, bool headers)
{
    // Progress of headers alone is skipped, so the height and time shown belong to the block chain
    // and do not run ahead of it.
    if (headers) return;
    m_ui->numberOfBlocks->setText(QString::number(count));
    m_ui->lastBlockTime->setText(blockDate.toString(Qt::TextDate));
}

void RPCConsole::setMempoolSize(long numberOfTxs, size_t dynUsage)
{
    m_ui->mempoolNumberTxs->setText(QString::number(numberOfTxs));
    // The units are decimal: 512000 bytes read "512.00 KB", and 1000000 bytes are the first to
    // read in MB, as "1.00 MB".
    if (dynUsage < 1000000) {
        m_ui->mempoolSize->setText(QString::number(dynUsage / 1000.0, 'f', 2) + " KB");
    } else {
        m_ui->mempoolSize->setText(QString::number(dynUsage / 1000000.0, 'f', 2) + " MB");
    }
}

void RPCConsole::updateTrafficStats(quint64 totalBytesIn, quint64 totalBytesOut)
{
    m_ui->lblBytesIn->setText(GUIUtil::FormatBytes(totalBytesIn));
    m_ui->lblBytesOut->setText(GUIUtil::FormatBytes(totalBytesOut));
}

void RPCConsole::updateAlerts(const QString& warnings)
{
    // An empty text means no warnings, and the label then takes up no room.
    m_ui->label_alerts->setVisible(!warnings.isEmpty());
    m_ui->label_alerts->setText(warnings);
}

void RPCConsole::on_openDebugLogfileButton_clicked() { GUIUtil::OpenDebugLogfile(); }

void RPCConsole::setTrafficGraphRange(int mins)
{
    m_ui->trafficGraph->setGraphRange(std::chrono::minutes(mins));
    // The formatter takes seconds, and the range is in minutes: 30 minutes are passed as 1800.
    m_ui->lblGraphRange->setText(GUIUtil::FormatDurationShort(int64_t(mins) * 60));
}

void RPCConsole::showTrafficGraphRange()
{
    const int mins = int(m_ui->trafficGraph->graphRange().count());
    {
        // Setting the slider would otherwise fire on_sldGraphRange_valueChanged and write the
        // range back in steps of five minutes: a range of 7 would give the slider value 1 and come
        // back as 5.
        const QSignalBlocker blocker(m_ui->sldGraphRange);
        m_ui->sldGraphRange->setValue(mins / 5);
    }
    m_ui->lblGraphRange->setText(GUIUtil::FormatDurationShort(int64_t(mins) * 60));
}

// One slider step is five minutes, so value 6 sets 30 minutes.
void RPCConsole::on_sldGraphRange_valueChanged(int value) { setTrafficGraphRange(value * 5); }

// ---- Console ----

void RPCConsole::on_lineEdit_returnPressed()
{
    const QString cmd = m_ui->lineEdit->text().trimmed();
    if (cmd.isEmpty()) return;
    // The line is first parsed without a node. This reports syntax errors before a call has run
    // and yields the filtered copy for the output and the history.
    std::string filtered;
    try {
        std::string dummy;
        if (!evaluateCommandLine(nullptr, dummy, cmd.toStdString(), false, &filtered)) {
            // Thrown so that a false answer takes the same way out as an exception. The return
            // below leaves the typed line in place to be corrected.
            throw std::runtime_error("Invalid command line");
        }
    } catch (const std::exception& e) {
        QMessageBox::critical(this, "Error", QString("Error: ") + QString::fromStdString(e.what()));
        return;
    }
    // Runs directly on the GUI thread and ahead of the check for a running command, so "stop"
    // works even while the executor is busy with a long call.
    if (cmd == QLatin1String("stop")) {
        std::string dummy;
        try {
            evaluateCommandLine(&m_node, dummy, cmd.toStdString(), true);
        } catch (...) {
            // The node stops; any answer is discarded.
        }
        return;
    }
    // One command at a time: Enter is ignored until the reply is in, and the typed text stays.
    // onReply relies on this, as it takes back just one pending row.
    if (m_command_running) return;
    // setText, not clear(): clear() is an undoable edit, so Ctrl+Z would bring
    // back the submitted line, passphrase and all. setText drops the undo history.
    m_ui->lineEdit->setText(QString());

    const std::optional<std::string> wallet = selectedWallet();
    // The wallet is announced only when it differs from that of the previous line. The remembered
    // value starts as none, so a first line without a wallet gets no note.
    if (wallet != m_last_request_wallet) {
        if (wallet) {
            // Named as the selector shows it: the unnamed wallet has an
            // empty name and a display name of its own.
            message(CMD_REQUEST, tr("Executing command using \"%1\" wallet").arg(m_ui->WalletSelector->currentText()));
        } else {
            message(CMD_REQUEST, tr("Executing command without any wallet"));
        }
        m_last_request_wallet = wallet;
    }
    const QString filtered_line = QString::fromStdString(filtered);
    // Only the filtered line reaches the output and the history; the signal below carries the line
    // as typed, since the executor needs the real arguments.
    message(CMD_REQUEST, filtered_line);
    // Must stay the last row written before the reply, because onReply removes it with a single
    // undo().
    message(CMD_REPLY, tr("Executing…"));
    m_command_running = true;
    Q_EMIT cmdRequest(cmd, m_last_request_wallet);

    // A repeated line moves to the end instead of appearing twice. A recalled line with sensitive
    // arguments shows "(…)" in their place, so these have to be typed again.
    m_command_history.removeOne(filtered_line);
    m_command_history.append(filtered_line);
    while (m_command_history.size() > CONSOLE_HISTORY) m_command_history.removeFirst();
    // An index equal to the size stands for the line not yet sent, one past the newest entry.
    m_history_index = m_command_history.size();
    scrollToEnd();
}

void RPCConsole::onReply(int category, const QString& command)
{
    // The "Executing…" row goes.
    m_ui->messagesWidget->undo();
    message(category, command);
    scrollToEnd();
    // Cleared once the reply is written; from here on Enter submits again.
    m_command_running = false;
}

void RPCConsole::message(int category, const QString& message, bool html)
{
    const QString time_string = QTime::currentTime().toString("HH:mm:ss");
    const QString category_class = ConsoleCategoryClass(category);
    QString out;
    out += "<table><tr><td class=\"time\" width=\"65\">" + time_string + "</td>";
    // The source is no file but the name under which registerConsoleImages has put the picture
    // into the document.
    out += "<td class=\"icon\" width=\"32\"><img src=\"" + category_class + "\"></td>";
    out += "<td class=\"message " + category_class + "\" valign=\"middle\">";
    // Replies are escaped, so that text from a call is shown as it is and not read as markup. Pass
    // html as true only for text the program itself has composed.
    out += html ? message : GUIUtil::EscapeHtml(message, false);
    out += "</td></tr></table>";
    // The whole row goes in as one append, which makes it one step for the undo() in onReply.
    m_ui->messagesWidget->append(out);
}

void RPCConsole::scrollToEnd()
{
    QScrollBar* scrollbar = m_ui->messagesWidget->verticalScrollBar();
    scrollbar->setValue(scrollbar->maximum());
}

void RPCConsole::browseHistory(int offset)
{
    // The typed text is put aside when the user leaves the unsent position, and comes back when
    // Down returns to it.
    if (m_history_index == m_command_history.size()) m_unsent_line = m_ui->lineEdit->text();
    // With three entries, Up from index 3 shows entry 2, the newest. The clamp makes Up stop at
    // the oldest entry and Down at the unsent line.
    m_history_index = std::clamp(m_history_index + offset, 0, int(m_command_history.size()));
    m_ui->lineEdit->setText(m_history_index < m_command_history.size() ? m_command_history.at(m_history_index) : m_unsent_line);
}

void RPCConsole::registerConsoleImages()
{
    // Twice the point size, in pixels: a 10 point font gets pictures of 20 by 20. They are scaled
    // smoothly here because the img tag in message() gives no size.
    const int size = m_console_font_size * 2;
    for (const auto& icon : CONSOLE_ICONS) {
        m_ui->messagesWidget->document()->addResource(
            QTextDocument::ImageResource, QUrl(icon.url),
            m_platform_style->ColoredImage(icon.source).scaled(QSize(size, size), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
}

void RPCConsole::clear(bool keep_prompt)
{
    // The order matters: a document's default style sheet applies only to HTML inserted after it
    // was set, so pictures and styles have to be in place before the welcome text is written.
    m_ui->messagesWidget->clear();
    if (!keep_prompt) m_ui->lineEdit->setText(QString());
    m_ui->lineEdit->setFocus();
    registerConsoleImages();
    const QString font_size = QString("%1pt").arg(m_console_font_size);
    m_ui->messagesWidget->document()->setDefaultStyleSheet(
        // The time stamp never wraps (its cell grows past its width at a
        // larger font), and the echoed command is a teal that reads on the
        // dark theme's background.
        QString("table { }"
                "td.time { color: #808080; font-size: %2; padding-top: 3px; white-space: nowrap; } "
                "td.message { font-family: %1; font-size: %2; white-space:pre-wrap; } "
                "td.cmd-request { color: #4fc9c0; } "
                "td.cmd-error { color: red; } "
                ".secwarning { color: red; }"
                "b { color: #4fc9c0; } ")
            .arg(QFontInfo(GUIUtil::MonospaceFont(false)).family(), font_size));

    // Static, so it is put together once, at the first call. The line breaks show because the
    // message cell is styled pre-wrap.
    static const QString welcome = tr("Welcome to the %1 RPC console.\nUse up and down arrows to navigate history, and %2 to clear screen.\n"
                                      "Use %3 and %4 to increase or decrease the font size.\nType %5 for an overview of available commands.\n"
                                      "For more information on using this console, type %6.\n\n%7WARNING: Scammers have been active, telling users "
                                      "to type commands here, stealing their wallet contents. Do not use this console without fully understanding "
                                      "the ramifications of a command.%8")
                                       .arg("Korvane Raze",
                                            "<b>" + m_ui->clearButton->shortcut().toString(QKeySequence::NativeText) + "</b>",
                                            "<b>" + FontBiggerKey().toString(QKeySequence::NativeText) + "</b>",
                                            "<b>" + FontSmallerKey().toString(QKeySequence::NativeText) + "</b>",
                                            "<b>help</b>", "<b>help-console</b>", "<span class=\"secwarning\">", "<span>");
    message(CMD_REPLY, welcome, true);
}

void RPCConsole::fontBigger() { setFontSize(m_console_font_size + 1); }

void RPCConsole::fontSmaller() { setFontSize(m_console_font_size - 1); }

void RPCConsole::setFontSize(int newSize)
{
    // At either limit the buttons simply have no effect: at 40 a request for 41 is ignored.
    if (newSize < FONT_SIZE_MIN || newSize > FONT_SIZE_MAX) return;
    // Rows already written carry their size inside the HTML, which a new style sheet does not
    // reach. The text is therefore taken out, its sizes are replaced, and it is put back after
    // clear().
    QString str = m_ui->messagesWidget->toHtml();
    str.replace(QString("font-size:%1pt").arg(m_console_font_size), QString("font-size:%1pt").arg(newSize));
    m_console_font_size = newSize;
    QSettings().setValue("consoleFontSize", m_console_font_size);
    QScrollBar* scrollbar = m_ui->messagesWidget->verticalScrollBar();
    // The scroll position is kept as a share of the range: 150 of 600 is 0.25, which becomes 200
    // if the new maximum is 800. Without a scroll range it is 0, which avoids dividing by zero.
    const float old_pos = scrollbar->maximum() > 0 ? 1.0f / float(scrollbar->maximum()) * float(scrollbar->value()) : 0.0f;
    // Renews the pictures and the style sheet for the new size and keeps the typed line. The
    // welcome text it writes is replaced by the setHtml that follows.
    clear(true);
    m_ui->messagesWidget->setHtml(str);
    scrollbar->setValue(int(float(scrollbar->maximum()) * old_pos));
}

void RPCConsole::changeEvent(QEvent* e)
{
    // The icons are coloured when they are made, so a new palette needs new ones. The console's
    // pictures are registered again under the same names.
    if (e->type() == QEvent::PaletteChange) {
        m_ui->clearButton->setIcon(m_platform_style->ColoredIcon(QStringLiteral(":/icons/remove")));
        m_ui->fontBiggerButton->setIcon(m_platform_style->ColoredIcon(QStringLiteral(":/icons/fontbigger")));
        m_ui->fontSmallerButton->setIcon(m_platform_style->ColoredIcon(QStringLiteral(":/icons/fontsmaller")));
        m_ui->promptIcon->setIcon(m_platform_style->ColoredIcon(QStringLiteral(":/icons/prompticon")));
        registerConsoleImages();
    }
    QWidget::changeEvent(e);
}

// ---- Keys, showing and hiding ----

bool RPCConsole::eventFilter(QObject* obj, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key_event = static_cast<QKeyEvent*>(event);
        const int key = key_event->key();
        const Qt::KeyboardModifiers mod = key_event->modifiers();
        // A copy is needed because postEvent takes ownership of a heap event and delivers it
        // later, when the original is gone.
        const auto copy = [key_event] {
            return new QKeyEvent(key_event->type(), key_event->key(), key_event->modifiers(), key_event->text(), key_event->isAutoRepeat(), ushort(key_event->count()));
        };
        if (obj == m_ui->lineEdit) {
            switch (key) {
            // Returning true ends the event here, so the line edit does not act on the arrow key
            // as well.
            case Qt::Key_Up: browseHistory(-1); return true;
            case Qt::Key_Down: browseHistory(1); return true;
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
                // Scrolls the output while the focus stays in the command line.
                QApplication::postEvent(m_ui->messagesWidget, copy());
                return true;
            default: break;
            }
        }
        // Passes Enter on to the line edit and closes the popup, so that the line is submitted
        // without a second key press.
        if (m_completer && obj == m_completer->popup() && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            QApplication::postEvent(m_ui->lineEdit, copy());
            m_completer->popup()->hide();
            return true;
        }
        if (obj == m_ui->messagesWidget) {
            // Typing while the output has the focus goes on in the command line, as do the two
            // paste shortcuts. Tab is left alone to move the focus, and Ctrl+C still copies from
            // the output.
            if ((mod == Qt::NoModifier && !key_event->text().isEmpty() && key != Qt::Key_Tab) ||
                ((mod & Qt::ControlModifier) && key == Qt::Key_V) || ((mod & Qt::ShiftModifier) && key == Qt::Key_Insert)) {
                m_ui->lineEdit->setFocus(Qt::OtherFocusReason);
                QApplication::postEvent(m_ui->lineEdit, copy());
                return true;
            }
        }
    }
    return QWidget::eventFilter(obj, event);
}

void RPCConsole::keyPressEvent(QKeyEvent* event)
{
    // Escape closes the window only where it is one of its own; embedded in the main window, the
    // widget must not vanish.
    if (windowType() != Qt::Widget && event->key() == Qt::Key_Escape) close();
}

void RPCConsole::on_tabWidget_currentChanged(int index)
{
    // Compares the page itself, not its number, so the user can type at once when the console tab
    // opens.
    if (m_ui->tabWidget->widget(index) == m_ui->tab_console) m_ui->lineEdit->setFocus(Qt::OtherFocusReason);
}

void RPCConsole::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }

void RPCConsole::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Peers are polled only while the window is shown; hideEvent stops it again.
    if (m_client_model && m_client_model->peerTableModel()) m_client_model->peerTableModel()->startPolling();
}

void RPCConsole::hideEvent(QHideEvent* event)
{
    // Taken at each hiding, for the destructor to store. Both states come from the live headers,
    // so they include changes made since the window was opened.
    m_peer_header_state = m_ui->peerWidget->horizontalHeader()->saveState();
    m_ban_header_state = m_ui->banlistWidget->horizontalHeader()->saveState();
    QWidget::hideEvent(event);
    if (m_client_model && m_client_model->peerTableModel()) m_client_model->peerTableModel()->stopPolling();
}

// ---- Peers tab ----

void RPCConsole::setupTables()
{
    QTableView* peers = m_ui->peerWidget;
    // The view works on the sorting proxy, so its rows follow the chosen order. Selected indexes
    // belong to the proxy too and are read through data(), not by row number in the peer table.
    peers->setModel(m_client_model->peerTableSortProxy());
    peers->verticalHeader()->hide();
    peers->setSelectionBehavior(QAbstractItemView::SelectRows);
    peers->setSelectionMode(QAbstractItemView::ExtendedSelection);
    peers->setContextMenuPolicy(Qt::CustomContextMenu);
    // On a first run the stored state is empty and cannot be restored, so the default widths
    // apply. The model has to be set before this, since the state describes its columns.
    if (!peers->horizontalHeader()->restoreState(m_peer_header_state)) {
        peers->setColumnWidth(PeerTableModel::Address, 200);
        peers->setColumnWidth(PeerTableModel::Subversion, 150);
        peers->setColumnWidth(PeerTableModel::Ping, 80);
    }
    peers->horizontalHeader()->setStretchLastSection(true);
    // A user agent longer than its column's width widens the column to
    // show it whole (the table scrolls sideways where the window is
    // narrower): cut, "/Korvane Raze:25.2…" hides the version. A peer's
    // agent is its own text, of up to 256 characters: the column grows to
    // USER_AGENT_MOST_CHARS average characters at most (a longer agent is
    // cut, whole in its tool tip), and not at all once the user has set
    // its width, which it then keeps.
    const auto fit_user_agents = [this, peers] {
        if (m_user_agent_width_set) return;
        // sizeHintForColumn is public in QAbstractItemView but protected in QTableView, so it is
        // called through the base class.
        const QAbstractItemView* view = peers;
        // With an average character 7 pixels wide, the column grows by itself to 280 pixels at
        // most.
        const int most = peers->fontMetrics().averageCharWidth() * USER_AGENT_MOST_CHARS;
        const int needed = std::min(view->sizeHintForColumn(PeerTableModel::Subversion), most);
        // The column is only widened here: it does not shrink again when the peer with the long
        // user agent leaves.
        if (peers->columnWidth(PeerTableModel::Subversion) >= needed) return;
        // setColumnWidth emits sectionResized before it returns. The flag tells the handler below
        // that this resize is not the user's.
        m_fitting_user_agents = true;
        peers->setColumnWidth(PeerTableModel::Subversion, needed);
        m_fitting_user_agents = false;
    };
    auto* handle = new SectionHandleWatch(peers->horizontalHeader(), PeerTableModel::Subversion);
    connect(peers->horizontalHeader(), &QHeaderView::sectionResized, this, [this, handle](int section, int, int) {
        // The dragging test leaves out resizes caused by the layout, such as a stretched section
        // that follows the window's width.
        if (section == PeerTableModel::Subversion && !m_fitting_user_agents && handle->dragging()) m_user_agent_width_set = true;
    });
    connect(peers->horizontalHeader(), &QHeaderView::sectionHandleDoubleClicked, this, [this](int section) {
        // A double click on the handle fits the column to its contents, which is the user's choice
        // as much as a drag.
        if (section == PeerTableModel::Subversion) m_user_agent_width_set = true;
    });
    connect(peers->model(), &QAbstractItemModel::rowsInserted, this, fit_user_agents);
    connect(peers->model(), &QAbstractItemModel::modelReset, this, fit_user_agents);
    connect(peers->model(), &QAbstractItemModel::dataChanged, this, fit_user_agents);
    connect(peers->model(), &QAbstractItemModel::layoutChanged, this, fit_user_agents);
    // A view does not take ownership of a delegate, so this window is its parent.
    peers->setItemDelegateForColumn(PeerTableModel::NetNodeId, new PeerIdViewDelegate(this));

    m_peers_menu = new QMenu(this);
    m_peers_menu->addAction(tr("&Copy address"), [this] { GUIUtil::CopyEntryData(m_ui->peerWidget, PeerTableModel::Address, Qt::DisplayRole); });
    m_peers_menu->addSeparator();
    m_peers_menu->addAction(tr("&Disconnect"), this, &RPCConsole::disconnectSelectedNode);
    // Ban times are in seconds: 3600 here, then 86400, 604800 and 31536000, which fit an int.
    m_peers_menu->addAction(m_words.ban_for + " " + tr("1 &hour"), [this] { banSelectedNode(60 * 60); });
    m_peers_menu->addAction(m_words.ban_for + " " + tr("1 d&ay"), [this] { banSelectedNode(60 * 60 * 24); });
    m_peers_menu->addAction(m_words.ban_for + " " + tr("1 &week"), [this] { banSelectedNode(60 * 60 * 24 * 7); });
    m_peers_menu->addAction(m_words.ban_for + " " + tr("1 &year"), [this] { banSelectedNode(60 * 60 * 24 * 365); });
    connect(peers, &QTableView::customContextMenuRequested, this, &RPCConsole::showPeersTableContextMenu);
    connect(peers->selectionModel(), &QItemSelectionModel::selectionChanged, this, &RPCConsole::updateDetailWidget);
    // Keeps the open detail panel current as the polled figures change, without a new selection.
    connect(m_client_model->peerTableModel(), &QAbstractItemModel::dataChanged, this, [this] { updateDetailWidget(); });

    QTableView* bans = m_ui->banlistWidget;
    bans->setModel(m_client_model->banTableModel());
    bans->verticalHeader()->hide();
    bans->setSelectionBehavior(QAbstractItemView::SelectRows);
    bans->setSelectionMode(QAbstractItemView::SingleSelection);
    bans->setContextMenuPolicy(Qt::CustomContextMenu);
    if (!bans->horizontalHeader()->restoreState(m_ban_header_state)) {
        bans->setColumnWidth(BanTableModel::Address, 200);
        bans->setColumnWidth(BanTableModel::Bantime, 250);
    }
    bans->horizontalHeader()->setStretchLastSection(true);
    m_bans_menu = new QMenu(this);
    m_bans_menu->addAction(tr("&Copy IP/Netmask"), [this] { GUIUtil::CopyEntryData(m_ui->banlistWidget, BanTableModel::Address, Qt::DisplayRole); });
    m_bans_menu->addSeparator();
    m_bans_menu->addAction(tr("&Unban"), this, &RPCConsole::unbanSelectedNode);
    connect(bans, &QTableView::customContextMenuRequested, this, &RPCConsole::showBanTableContextMenu);
    // Clicking a ban drops the peer selection, so the detail panel does not stay open for a peer
    // the user has moved away from.
    connect(bans, &QTableView::clicked, this, &RPCConsole::clearSelectedNode);
    connect(m_client_model->banTableModel(), &QAbstractItemModel::layoutChanged, this, &RPCConsole::showOrHideBanTableIfRequired);
    // Sets the first state by hand; later changes arrive through layoutChanged.
    showOrHideBanTableIfRequired();
}

void RPCConsole::showPeersTableContextMenu(const QPoint& point)
{
    // The menu opens only over a row, since its actions work on the selected one.
    if (m_ui->peerWidget->indexAt(point).isValid()) m_peers_menu->exec(QCursor::pos());
}

void RPCConsole::showBanTableContextMenu(const QPoint& point)
{
    if (m_ui->banlistWidget->indexAt(point).isValid()) m_bans_menu->exec(QCursor::pos());
}

void RPCConsole::showOrHideBanTableIfRequired()
{
    if (!m_client_model) return;
    // The heading and the table appear and disappear together, so an empty list leaves no title
    // behind.
    const bool visible = m_client_model->banTableModel()->hasBans();
    m_ui->banlistWidget->setVisible(visible);
    m_ui->banHeading->setVisible(visible);
}

void RPCConsole::clearSelectedNode()
{
    m_ui->peerWidget->selectionModel()->clearSelection();
    // Called directly as well, because clearing an already empty selection emits no signal. Needs
    // the selection model, so setupTables must have run.
    updateDetailWidget();
}

void RPCConsole::updateDetailWidget()
{
    // The view has no selection model until setupTables gives it a model, and the constructor
    // calls this before that.
    const QModelIndexList selected = m_ui->peerWidget->selectionModel() ? m_ui->peerWidget->selectionModel()->selectedRows(0) : QModelIndexList();
    // The panel describes a single peer; with none or several selected it gives way to the hint.
    if (!m_client_model || !m_client_model->peerTableModel() || selected.size() != 1) {
        m_ui->peersTabRightPanel->hide();
        m_ui->peerHeading->setText(tr("Select a peer to view detailed information."));
        return;
    }
    // The pointer leads into data the table model holds, so it is used within this call and not
    // kept.
    const auto* stats = selected.first().data(PeerTableModel::StatsRole).value<CNodeCombinedStats*>();
    if (!stats) return;
    const CPeerStats& node = stats->nodeStats;
    QString heading = QString::fromStdString(node.m_peer_name) + " " + tr("(peer: %1)").arg(QString::number(node.m_node_id));
    if (!node.m_local_addr_text.empty()) heading += "<br />" + tr("via %1").arg(QString::fromStdString(node.m_local_addr_text));
    m_ui->peerHeading->setText(heading);
    // Read once, so that the durations below are measured from the same moment.
    const int64_t now = GetTimeSecondsMockable();
    // A time of 0 means the event has not happened yet; counted as a time, it would show a span of
    // decades.
    const auto since = [&](int64_t t) { return t == 0 ? tr("Never") : GUIUtil::FormatDurationShort(now - t); };
    m_ui->peerServices->setText(GUIUtil::FormatServicesText(uint64_t(node.m_remote_services)));
    m_ui->peerRelayTxes->setText(node.m_tx_relay_on ? m_words.yes : m_words.no);
    QString bandwidth;
    // Both directions read "To/From", one of them just its own word, and neither "No".
    if (node.m_hb_compact_to) bandwidth = m_words.to;
    if (node.m_hb_compact_from) bandwidth += (bandwidth.isEmpty() ? "" : "/") + m_words.from;
    m_ui->peerHighBandwidth->setText(bandwidth.isEmpty() ? m_words.no : bandwidth);
    m_ui->peerConnTime->setText(GUIUtil::FormatDurationShort(now - node.m_connect_time));
    m_ui->peerLastBlock->setText(since(node.m_last_new_block_time));
    m_ui->peerLastTx->setText(since(node.m_last_new_tx_time));
    m_ui->peerLastSend->setText(since(node.m_last_send_time));
    m_ui->peerLastRecv->setText(since(node.m_last_recv_time));
    m_ui->peerBytesSent->setText(GUIUtil::FormatBytes(node.m_bytes_sent));
    m_ui->peerBytesRecv->setText(GUIUtil::FormatBytes(node.m_bytes_received));
    m_ui->peerPingTime->setText(GUIUtil::FormatPingTime(node.m_last_rtt));
    m_ui->peerMinPing->setText(GUIUtil::FormatPingTime(node.m_min_rtt));
    m_ui->timeoffset->setText(GUIUtil::FormatTimeOffset(node.m_time_offset));
    m_ui->peerVersion->setText(QString::number(node.m_protocol_version));
    m_ui->peerSubversion->setText(QString::fromStdString(node.m_user_agent));
    m_ui->peerConnectionType->setText(GUIUtil::ConnectionTypeToQString(node.m_connection_type, /*prepend_direction=*/true));
    m_ui->peerNetwork->setText(GUIUtil::NetworkToQString(node.m_via_network));
    QStringList permissions;
    for (const std::string& name : PermissionNames(node.m_peer_permissions)) permissions << QString::fromStdString(name);
    m_ui->peerPermissions->setText(permissions.isEmpty() ? m_words.na : permissions.join(" & "));
    // Number 0 stands for a peer without a mapped AS and is shown as N/A.
    m_ui->peerMappedAS->setText(node.m_as_number != 0 ? QString::number(node.m_as_number) : m_words.na);
    if (stats->fNodeStateStatsAvailable) {
        const PeerStateStats& state = stats->nodeStateStats;
        // A negative height means that none is known; 0 is a real height and is shown as a number.
        m_ui->peerSyncHeight->setText(state.m_sync_height >= 0 ? QString::number(state.m_sync_height) : m_words.unknown);
        m_ui->peerCommonHeight->setText(state.m_common_height >= 0 ? QString::number(state.m_common_height) : m_words.unknown);
        m_ui->peerHeight->setText(QString::number(state.m_peer_start_height));
        m_ui->peerPingWait->setText(GUIUtil::FormatPingTime(state.m_ping_wait));
        m_ui->peerAddrRelayEnabled->setText(state.m_addr_relay_enabled_flag ? m_words.yes : m_words.no);
        m_ui->peerAddrProcessed->setText(QString::number(state.m_addr_processed_count));
        m_ui->peerAddrRateLimited->setText(QString::number(state.m_addr_rate_limited_count));
    }
    // Shown only after the fields are filled, so the panel does not open with another peer's
    // values.
    m_ui->peersTabRightPanel->show();
}

void RPCConsole::disconnectSelectedNode()
{
    // selectedRows returns a list of its own, so clearing the selection inside the loop does not
    // shorten it.
    const QModelIndexList rows = m_ui->peerWidget->selectionModel()->selectedRows(0);
    for (const QModelIndex& index : rows) {
        // Column 0 gives the peer's id as the model holds it, without the spaces the delegate
        // paints.
        const NodeId id = index.data().toLongLong();
        // The selection is cleared only if the node did disconnect the peer; otherwise its details
        // stay open.
        if (m_node.disconnectById(id)) clearSelectedNode();
    }
}

void RPCConsole::banSelectedNode(int bantime)
{
    if (!m_client_model) return;
    const QModelIndexList rows = m_ui->peerWidget->selectionModel()->selectedRows(0);
    for (const QModelIndex& index : rows) {
        const auto* stats = index.data(PeerTableModel::StatsRole).value<CNodeCombinedStats*>();
        if (!stats) continue;
        // A copy, so the two calls below do not depend on the model's entry staying in place.
        const CNetAddr address = stats->nodeStats.m_peer_addr;
        // Banned first and disconnected second, so the peer has no moment in which it could
        // connect again unhindered.
        m_node.ban(address, bantime);
        m_node.disconnectByAddress(address);
    }
    clearSelectedNode();
    // Refreshed once after the loop, which brings the new bans into the table in one go.
    m_client_model->banTableModel()->refresh();
}

void RPCConsole::unbanSelectedNode()
{
    if (!m_client_model) return;
    const QModelIndexList rows = m_ui->banlistWidget->selectionModel()->selectedRows(0);
    for (const QModelIndex& index : rows) {
        CNetSubnet subnet;
        // The subnet is read back from the text in the table's first column. A row that does not
        // give a valid subnet is passed over.
        if (!ParseSubnet(index.data().toString().toStdString(), subnet) || !subnet.IsValid()) continue;
        // The list is read again only after a successful unban. The table allows a single selected
        // row, so this happens at most once.
        if (m_node.unban(subnet)) m_client_model->banTableModel()->refresh();
    }
}
