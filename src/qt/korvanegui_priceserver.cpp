// The price-server helper: finding the script and Python, the per-user
// config copied once from the shipped example, starting the helper, the
// probe of its page (qt/priceserverpage.h), and stopping it with the window.
#include <qt/korvanegui.h>

#include <qt/chaintexts.h>
#include <qt/priceserverlocator.h>
#include <qt/priceserverpage.h>
#include <qt/priceserverprocess.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// The interval is longer than the time one connection attempt may block, so an attempt is over
// before the next tick is due.
constexpr int PROBE_INTERVAL_MS = 300;
constexpr int PROBE_CONNECT_MS = 200;
// Thirty attempts at 300 milliseconds give the helper about nine seconds to open its port before
// the failure box appears.
constexpr int PROBE_ATTEMPTS = 30;
/** Characters of the helper's output shown when it does not come up. */
constexpr int OUTPUT_TAIL_CHARS = 600;

/** The per-user config file, its folder made when missing. */
QString PriceServerConfigPath(const QString& script_dir)
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Some systems name no data folder for the program; the config then goes beside the script.
    if (dir.isEmpty()) dir = script_dir;
    QDir().mkpath(dir);
    return dir + QStringLiteral("/price-server.json");
}

} // namespace

// Runs in steps that each end the launch when they fail: find the script, find Python, make sure a
// config exists, deal with an earlier process, start the new one. It returns while the helper is
// still coming up; a timer then calls probePriceServer(), which opens the page or reports the
// failure.
void RudezuGUI::launchPriceServer()
{
    const QString title = tr("Price server");
    const auto warn = [this, &title](const QString& text) {
        QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("priceServerBox"));
        box.exec();
    };

    showNormalIfMinimized();
    QStringList searched;
    // The second argument collects the places looked in, which the box below needs if nothing is
    // found.
    QString script = GUIUtil::LocatePriceServerScript(QStringLiteral("price_server.py"), &searched);
    if (script.isEmpty()) {
        // The box names the folders where the script ships (the program's
        // folder and its ancestors, which hold a source tree's contrib/);
        // the folders below them, which can be hundreds, scroll in the
        // details, so the box stays on the screen.
        const GUIUtil::PriceServerSearchSplit split = GUIUtil::SplitPriceServerSearch(searched, QCoreApplication::applicationDirPath());
        QString text = tr("Could not find the price-server script (price_server.py).") + QStringLiteral("\n\n") +
                       tr("It ships beside the node binary, or in contrib/price-server/ in the source tree. Looked in:") +
                       QLatin1Char('\n') + split.named.join(QLatin1Char('\n'));
        if (!split.below.isEmpty()) {
            text += QLatin1Char('\n') + tr("and in %n folder(s) just below these (see the details).", "", split.below.size());
        }
        const QString feed = GUIUtil::ReferencePricesUrl();
        text += QStringLiteral("\n\n");
        if (!feed.isEmpty()) {
            text += tr("Note: this node reads its prices from %1. Running the sidecar here is only needed to publish your own feed.").arg(feed);
        } else {
            text += tr("This node has no price feed configured (-referencepricesurl), so amounts show no reference value.");
        }
        QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Cancel, this);
        box.setObjectName(QStringLiteral("priceServerBox"));
        // The details hold the whole search list, not just the folders below the named ones, and
        // are left out when the box already names them all.
        if (!split.below.isEmpty()) box.setDetailedText(searched.join(QLatin1Char('\n')));
        QPushButton* locate = box.addButton(tr("Locate…"), QMessageBox::AcceptRole);
        box.exec();
        // Cancel and closing the box both end the launch without a further message. Just the
        // Locate button goes on to the file choice, and an empty choice ends it as well.
        if (box.clickedButton() != locate) return;
        script = GUIUtil::BrowseForPriceServerScript(this);
        if (script.isEmpty()) return;
    }

    // Made absolute because the helper is started with the script's folder as its working
    // directory, where a relative path would point somewhere else.
    const QString script_path = QFileInfo(script).absoluteFilePath();
    const QString script_dir = QFileInfo(script_path).absolutePath();
    const QString python = GUIUtil::FindPythonInterpreter(script_dir);
    if (python.isEmpty()) {
        warn(tr("The price server needs Python, and no usable interpreter was found. Install Python 3 and try again.\n\n"
                "Note: on Windows the \"python3\" shortcut that comes with the system only opens the Microsoft Store and "
                "cannot run the server."));
        return;
    }

    const QString config = PriceServerConfigPath(script_dir);
    // The example is copied just when there is no config yet, so what the user has changed in it
    // survives later launches.
    if (!QFileInfo::exists(config)) {
        QString example = GUIUtil::LocatePriceServerScript(QStringLiteral("config.example.json"));
        // Covers a script the user picked by hand in a folder the search does not reach: the
        // example may lie right beside it.
        if (example.isEmpty() && QFileInfo::exists(script_dir + QStringLiteral("/config.example.json"))) {
            example = script_dir + QStringLiteral("/config.example.json");
        }
        // The empty test comes first, so no copy is tried without a source. A failed copy ends the
        // launch, as the helper is given this path as its config.
        if (example.isEmpty() || !QFile::copy(example, config)) {
            warn(tr("Could not create a default price-server config at %1.").arg(config));
            return;
        }
    }

    // A second launch while the helper is starting or running just opens its page, so this window
    // does not start two at once. A helper that has ended is discarded and replaced by a new one.
    if (priceServerProcess) {
        if (priceServerProcess->state() != QProcess::NotRunning) {
            QDesktopServices::openUrl(GUIUtil::PriceServerPageUrl());
            return;
        }
        priceServerProcess->deleteLater();
        priceServerProcess = nullptr;
    }

    priceServerProcess = new PriceServerProcess(this);
    priceServerProcess->setWorkingDirectory(script_dir);
    // The arguments go over as a list without a shell, so paths with spaces need no quoting. Port
    // and host come from the same functions the probe uses; the two must agree or the probe would
    // wait at the wrong place.
    priceServerProcess->start(python,
                              {script_path, QStringLiteral("--config"), config, QStringLiteral("--ui-port"),
                               QString::number(GUIUtil::PriceServerPort()), QStringLiteral("--ui-host"), GUIUtil::PriceServerHost()},
                              QIODevice::ReadWrite);
    // Waits up to four seconds for the interpreter to start. Success does not mean the script is
    // already serving its page, which is why the probe follows.
    if (!priceServerProcess->waitForStarted(4000)) {
        warn(tr("Failed to start the price server using '%1'. Ensure Python is available.").arg(python));
        priceServerProcess->deleteLater();
        priceServerProcess = nullptr;
        return;
    }

    if (statusBar()) statusBar()->showMessage(tr("Price server starting…"), 3000);

    auto* timer = new QTimer(this);
    // The counter must outlive this function. The lambda holds a share of it, so it lasts as long
    // as the timer's connection and goes with it.
    auto attempts = std::make_shared<int>(0);
    connect(timer, &QTimer::timeout, this, [this, timer, attempts] { probePriceServer(timer, attempts.get()); });
    timer->start(PROBE_INTERVAL_MS);
}

// One tick of the timer: tries a connection and either opens the page, waits for the next tick or
// gives up with a box. The two ending paths both stop and release the timer. The connection
// attempt runs in the window's own thread and can hold it for up to 200 milliseconds.
void RudezuGUI::probePriceServer(QTimer* timer, int* attempts)
{
    QTcpSocket socket;
    socket.connectToHost(GUIUtil::PriceServerHost(), GUIUtil::PriceServerPort());
    const bool connected = socket.waitForConnected(PROBE_CONNECT_MS);
    // The connection was just a test of the port, so it is dropped at once with nothing sent.
    socket.abort();
    if (connected) {
        timer->stop();
        timer->deleteLater();
        QDesktopServices::openUrl(GUIUtil::PriceServerPageUrl());
        return;
    }
    // The counter is raised first: the 29th failure returns and waits, the 30th goes on to the
    // report.
    if (++*attempts < PROBE_ATTEMPTS) return;
    // Stopped before the box opens. The box runs an event loop, and a timer still ticking there
    // would probe again and open more boxes.
    timer->stop();
    timer->deleteLater();

    QString detail;
    QString output;
    if (priceServerProcess) {
        output = priceServerProcess->outputText();
        // An exit code has a meaning just after the process has ended. A helper that still runs
        // but does not answer is reported without one.
        if (priceServerProcess->state() == QProcess::NotRunning) {
            detail = QStringLiteral("\n\n") + tr("It exited with code %1.").arg(priceServerProcess->exitCode());
        }
    }
    // The end of the output is kept, as a script's last lines usually hold its error. Output
    // shorter than the limit is shown whole.
    if (!output.isEmpty()) detail += QStringLiteral("\n\n") + output.right(OUTPUT_TAIL_CHARS);
    QMessageBox box(QMessageBox::Warning, tr("Price server"),
                    tr("The price server did not come up at %1. Check that Python and its dependencies are installed "
                       "and that the price-server config is valid.")
                            .arg(GUIUtil::PriceServerPageUrl().toString()) +
                        detail,
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("priceServerBox"));
    box.exec();
}

// Asks the helper to end, waits three seconds, then kills it and waits one more, so the caller is
// held for about four seconds at worst. Calling it without a helper, or twice, does nothing.
void RudezuGUI::stopPriceServer()
{
    if (!priceServerProcess) return;
    if (priceServerProcess->state() != QProcess::NotRunning) {
        priceServerProcess->terminate();
        if (!priceServerProcess->waitForFinished(3000)) {
            priceServerProcess->kill();
            priceServerProcess->waitForFinished(1000);
        }
    }
    // Deleted directly, not with deleteLater(), so the object is gone when this returns even if no
    // event loop runs afterwards. The waits above come first because destroying a QProcess that
    // still runs kills it abruptly.
    delete priceServerProcess;
    priceServerProcess = nullptr;
}
