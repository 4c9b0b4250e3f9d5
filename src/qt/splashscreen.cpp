/*
 * Renders the start-up picture once into a pixmap, then repaints it with the latest message on
 * top. Node and wallet callbacks turn their news into queued showMessage calls, which store the
 * text and trigger a paint on the GUI thread. connectNode starts the subscriptions; the
 * wallet-initialisation callback adds one for loaded wallets, and each wallet adds its own
 * progress handler. The callbacks capture this object, so the destructor disconnects them before
 * the members go. A shutdown request is kept in a flag until a node is attached.
 */
#include <qt/splashscreen.h>

#include <clientversion.h>
#include <interfaces/handler.h>
#include <common/args.h>
#include <interfaces/node.h>
#include <interfaces/wallet.h>
#include <qt/guiassert.h>
#include <qt/guiutil_font.h>
#include <qt/guiutil_window.h>
#include <qt/networkstyle.h>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QScreen>

SplashScreen::SplashScreen(const NetworkStyle* networkStyle) : QWidget()
{
    const float devicePixelRatio = static_cast<float>(qApp->devicePixelRatio());

    const QString titleText = QStringLiteral("Korvane Raze");
    const QString versionText = QString::fromStdString(FormatFullVersion());
    const QString copyrightText = QString::fromUtf8("\u00A9 ") + QString::number(ABOUT_COPYRIGHT_YEAR) +
                                  QStringLiteral(" The Korvane developers");
    const QString titleAddText = networkStyle->getTitleAddText();
    const QString font = QApplication::font().toString();

    // The pixmap is sized in device pixels, while the painter works in logical ones once the ratio
    // is set. At ratio 2 the pixmap is 960 by 640 and drawing still spans 480 by 320; hence the
    // divisions by the ratio below.
    const QSize splashSize(static_cast<int>(480 * devicePixelRatio), static_cast<int>(320 * devicePixelRatio));
    m_pixmap = QPixmap(splashSize);
    m_pixmap.setDevicePixelRatio(devicePixelRatio);

    QPainter pixPaint(&m_pixmap);
    pixPaint.setPen(QColor(100, 100, 100));

    QRadialGradient gradient(QPoint(0, 0), splashSize.width() / devicePixelRatio);
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(1, QColor(247, 247, 247));
    const QRect rGradient(QPoint(0, 0), splashSize);
    pixPaint.fillRect(rGradient, gradient);

    // At ratio 1 this is 320 / 2 + 2 * 32 = 224; at ratio 2 it is 640 / 4 + 2 * 16 = 192.
    const int side = static_cast<int>(splashSize.height() / (2 * devicePixelRatio) + 2 * static_cast<int>(32 / devicePixelRatio));
    const QRect rectIcon(QPoint(0, 0), QSize(side, side));
    const QPixmap icon(networkStyle->getAppIcon().pixmap(QSize(1024, 1024)));
    pixPaint.drawPixmap(rectIcon, icon);

    const int paddingRight = 50;
    const int paddingTop = 50;
    pixPaint.setFont(QFont(font, 33));
    QFontMetrics fm = pixPaint.fontMetrics();
    int titleTextWidth = GUIUtil::TextWidth(fm, titleText);
    float fontFactor = 1.0;
    // Shrinks a title wider than 176 and carries the factor to the smaller lines. A title 220 wide
    // gives 0.8: its font drops from 33 to 26 points, and the 15 and 10 point lines to 12 and 8.
    if (titleTextWidth > 176) {
        fontFactor = 176.0f / titleTextWidth;
        pixPaint.setFont(QFont(font, static_cast<int>(33 * fontFactor)));
    }
    fm = pixPaint.fontMetrics();
    // Measured again because the font may have shrunk; the right alignment below needs the final
    // width. A title 170 wide starts at 480 - 170 - 50 = 260.
    titleTextWidth = GUIUtil::TextWidth(fm, titleText);
    const int titleX = static_cast<int>(splashSize.width() / devicePixelRatio - titleTextWidth - paddingRight);
    pixPaint.drawText(titleX, paddingTop, titleText);

    pixPaint.setFont(QFont(font, static_cast<int>(15 * fontFactor)));
    fm = pixPaint.fontMetrics();
    int versionY = 67;
    // A version text that would run 41 or more past the title's width gets the smaller font and
    // sits a little higher.
    if (GUIUtil::TextWidth(fm, versionText) >= titleTextWidth + 41) {
        pixPaint.setFont(QFont(font, static_cast<int>(10 * fontFactor)));
        versionY = 62;
    }
    pixPaint.drawText(titleX + 2, versionY, versionText);

    pixPaint.setFont(QFont(font, static_cast<int>(10 * fontFactor)));
    pixPaint.drawText(QRect(QPoint(titleX, 90), QPoint(splashSize.width() - 51, splashSize.height() - 1)),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, copyrightText);

    if (!titleAddText.isEmpty()) {
        QFont boldFont = QFont(font, static_cast<int>(10 * fontFactor));
        boldFont.setWeight(QFont::Bold);
        pixPaint.setFont(boldFont);
        fm = pixPaint.fontMetrics();
        const int titleAddTextWidth = GUIUtil::TextWidth(fm, titleAddText);
        pixPaint.drawText(static_cast<int>(splashSize.width() / devicePixelRatio - titleAddTextWidth - 10), 15, titleAddText);
    }
    pixPaint.end();

    setWindowTitle(titleText + " " + titleAddText);

    const QSize size(static_cast<int>(splashSize.width() / devicePixelRatio), static_cast<int>(splashSize.height() / devicePixelRatio));
    resize(size);
    setFixedSize(size);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->geometry();
        // On a 1920 by 1080 screen at the origin the centre is (959, 539), and the window goes to
        // (720, 380), leaving equal margins on both sides.
        const QPoint centre((g.left() + g.right()) / 2, (g.top() + g.bottom()) / 2);
        move(centre.x() - (size.width() - 1) / 2, centre.y() - (size.height() - 1) / 2);
    }

    // The window filters its own events, which is how a press of Q reaches eventFilter.
    installEventFilter(this);
    GUIUtil::AddCloseWindowShortcut(this);
}

SplashScreen::~SplashScreen()
{
    // All four subscriptions end first, so no wallet can arrive while the
    // lists go.
    if (m_load_wallet_handler) m_load_wallet_handler->disconnect();
    if (m_node) dropCoreSubscriptions();
}

void SplashScreen::connectNode(interfaces::Node& node)
{
    // A second call would replace handlers that are in use, so the node is attached once.
    GUI_ASSERT(!m_node, "SplashScreen::connectNode");
    m_node = &node;
    subscribeToCoreSignals();
    // A Q or a close from before the node existed takes effect now.
    if (m_shutdown_requested) m_node->startShutdown();
}

bool SplashScreen::eventFilter(QObject* obj, QEvent* ev)
{
    if (ev->type() == QEvent::KeyPress) {
        QKeyEvent* keyEvent = static_cast<QKeyEvent*>(ev);
        if (keyEvent->key() == Qt::Key_Q) requestShutdown();
    }
    return QObject::eventFilter(obj, ev);
}

void SplashScreen::finish()
{
    if (isMinimized()) showNormal();
    hide();
    // Deferred deletion lets a call still running on this object return first; showMessage calls
    // left in the queue are discarded with it.
    deleteLater();
}

void ShowSplashMessage(SplashScreen* splash, const std::string& message)
{
    // The slot is looked up by name and argument types at run time. Changing showMessage's
    // signature still builds but makes this return false, which the assertion catches.
    const bool invoked = QMetaObject::invokeMethod(splash, "showMessage", Qt::QueuedConnection,
                                                   Q_ARG(QString, QString::fromStdString(message)),
                                                   Q_ARG(int, Qt::AlignBottom | Qt::AlignHCenter),
                                                   Q_ARG(QColor, QColor(55, 55, 55)));
    GUI_ASSERT(invoked, "ShowSplashMessage");
}

void ShowSplashProgress(SplashScreen* splash, const std::string& title, int progress, bool resumePossible)
{
    const QString hint = resumePossible ? SplashScreen::tr("(press q to shutdown and continue later)")
                                        : SplashScreen::tr("press q to shutdown");
    // The percentage ends up on the last line, for example a title, the hint, then "42%".
    ShowSplashMessage(splash, title + std::string("\n") + hint.toStdString() + std::string("\n") + std::to_string(progress) + "%");
}

void SplashScreen::subscribeToCoreSignals()
{
    m_init_message_handler = m_node->handleInitMessage([this](const std::string& message) { ShowSplashMessage(this, message); });
    m_show_progress_handler = m_node->handleShowProgress([this](const std::string& title, int progress, bool resume_possible) {
        ShowSplashProgress(this, title, progress, resume_possible);
    });
    m_init_wallet_handler = m_node->handleInitWallet([this] { handleLoadWallet(); });
}

void SplashScreen::handleLoadWallet()
{
    if (g_args.GetBoolArg("-disablewallet", false) || !m_node) return;
    m_load_wallet_handler = m_node->walletLoader().handleLoadWallet([this](std::unique_ptr<interfaces::Wallet> wallet) {
        std::lock_guard<std::mutex> lock(m_wallets_mutex);
        // The handler is taken before the wallet is moved into the list, since the local pointer
        // is null afterwards. Moving it leaves the wallet object itself in place.
        m_wallet_handlers.emplace_back(wallet->handleShowProgress([this](const std::string& title, int progress) {
            ShowSplashProgress(this, title, progress, false);
        }));
        m_wallets.emplace_back(std::move(wallet));
    });
}

// Null handlers are skipped, because wallet initialisation may not have been reached. Under the
// lock, the wallet handlers are disconnected and released before the wallets they came from.
void SplashScreen::dropCoreSubscriptions()
{
    if (m_init_message_handler) m_init_message_handler->disconnect();
    if (m_show_progress_handler) m_show_progress_handler->disconnect();
    if (m_init_wallet_handler) m_init_wallet_handler->disconnect();
    std::lock_guard<std::mutex> lock(m_wallets_mutex);
    for (const auto& handler : m_wallet_handlers) handler->disconnect();
    m_wallet_handlers.clear();
    m_wallets.clear();
}

void SplashScreen::showMessage(const QString& message, int alignment, const QColor& color)
{
    m_message = message;
    m_message_alignment = alignment;
    m_message_color = color;
    update();
}

// The stored message is drawn over the finished picture, kept 5 pixels off the edges.
void SplashScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_pixmap);
    const QRect r = rect().adjusted(5, 5, -5, -5);
    painter.setPen(m_message_color);
    painter.drawText(r, m_message_alignment, m_message);
}

void SplashScreen::closeEvent(QCloseEvent* event)
{
    requestShutdown();
    // Ignoring the event keeps the window open, so the shutdown's own messages can still be shown.
    event->ignore();
}

void SplashScreen::requestShutdown()
{
    // Set even with no node, for connectNode to act on.
    m_shutdown_requested = true;
    if (m_node) m_node->startShutdown();
}
