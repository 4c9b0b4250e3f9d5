// The price-server launcher with a stand-in helper script (it records its
// command line and working directory, then serves 127.0.0.1 on the port it
// is told, exits with an error, or never listens, as its mode file says): the config
// copied once and never overwritten, the boxes for a missing script and a
// missing Python, the exit code and the last 600 characters of a helper
// that fails, one helper for two launches, and the helper ending with the
// program when that is killed. Browser opens are captured. Each test moves
// the helper's port to a free one of its own.
#include <qt/korvanegui.h>
#include <qt/priceserverlocator.h>
#include <qt/priceserverpage.h>
#include <qt/priceserverprocess.h>
#include <test/qt/chain_fixture.h>
#include <test/qt/mainwindow_fixture.h>
#include <test/qt/modalbox.h>
#include <test/qt/priceserver_standin.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>
#include <test/util/http/loopback_http_server.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QStatusBar>
#include <QTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <system_error>
#include <memory>

namespace {

/** The stand-in helper. Its folder's "mode" file says what it does:
 *  serve (the default), fail (error output, exit 3), never (no listening). */
const char* const STAND_IN = R"PY(import json, os, sys, time
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "record.json"), "w") as f:
    json.dump({"argv": sys.argv, "cwd": os.getcwd(), "pid": os.getpid()}, f)
mode = "serve"
if os.path.exists(os.path.join(here, "mode")):
    mode = open(os.path.join(here, "mode")).read().strip()
if mode == "fail":
    sys.stderr.write("HEAD-OF-ERROR " + "x" * 2000 + " END-OF-ERROR\n\n")
    sys.exit(3)
if mode == "never":
    while True:
        time.sleep(1)
import http.server
class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.end_headers()
        self.wfile.write(b"price server")
    def log_message(self, *args):
        pass
http.server.HTTPServer(("127.0.0.1", int(sys.argv[sys.argv.index("--ui-port") + 1])), Page).serve_forever()
)PY";

bool ProcessGone(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return true;
    const QString text = QString::fromLatin1(status.readAll());
    return text.contains(QLatin1String("State:\tZ"));
}

class PriceServerLauncher : public PriceServerStandInTest
{
protected:
    // Not named like a folder the program's own search looks into.
    PriceServerLauncher() : PriceServerStandInTest("standin") {}

    ScriptedNode m_node;

    void InstallStandIn(const char* mode = "serve", bool example = true)
    {
        WriteFile(m_script_dir + "/price_server.py", STAND_IN);
        WriteFile(m_script_dir + "/mode", mode);
        if (example) WriteFile(m_script_dir + "/config.example.json", "{\"example\": true}\n");
    }
    static QByteArray ReadAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QJsonObject Record() const { return QJsonDocument::fromJson(ReadAll(m_script_dir + "/record.json")).object(); }
};

} // namespace

TEST_F(PriceServerLauncher, StartsTheHelperAndOpensItsPage)
{
    InstallStandIn();
    RudezuGUI gui(m_node, m_style.get(), nullptr);
    gui.launchPriceServer();
    ASSERT_NE(gui.priceServer(), nullptr);
    EXPECT_EQ(gui.statusBar()->currentMessage().toStdString(), "Price server starting…");
    ASSERT_TRUE(ProcessEventsUntil([&] { return !m_catcher.opened.isEmpty(); }));
    EXPECT_EQ(m_catcher.opened, QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port))});

    // The command line and working directory the helper got.
    const QJsonObject record = Record();
    QStringList argv;
    for (const auto& v : record["argv"].toArray()) argv << v.toString();
    EXPECT_EQ(argv, (QStringList{QFileInfo(m_script_dir + "/price_server.py").absoluteFilePath(), "--config", ConfigPath(),
                                 "--ui-port", QString::number(m_port), "--ui-host", "127.0.0.1"}));
    EXPECT_EQ(QFileInfo(record["cwd"].toString()).canonicalFilePath(), QFileInfo(m_script_dir).canonicalFilePath());
    // The config is the example, copied.
    EXPECT_EQ(ReadAll(ConfigPath()), "{\"example\": true}\n");

    // A second launch while it runs: the page again, no second helper.
    const QProcess* first = gui.priceServer();
    const qint64 pid = record["pid"].toInt();
    gui.launchPriceServer();
    EXPECT_EQ(gui.priceServer(), first);
    EXPECT_EQ(m_catcher.opened.size(), 2);
    EXPECT_EQ(Record()["pid"].toInt(), pid);

    // Stopping ends it; the config stays and is never overwritten.
    gui.stopPriceServer();
    EXPECT_EQ(gui.priceServer(), nullptr);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ProcessGone(pid) && !PriceServerPortAnswers(); }));
    WriteFile(ConfigPath(), "{\"mine\": 1}\n");
    WriteFile(m_script_dir + "/config.example.json", "{\"example\": 2}\n");
    gui.launchPriceServer();
    ASSERT_TRUE(ProcessEventsUntil([&] { return m_catcher.opened.size() == 3; }));
    EXPECT_EQ(ReadAll(ConfigPath()), "{\"mine\": 1}\n");
    EXPECT_NE(Record()["pid"].toInt(), pid);
    // The window's end stops the helper.
}

namespace {

/** The folders of the tree the program runs from below its root, the
 *  program's own folder last: as many as the search walks up (and more),
 *  so that it never leaves the tree. */
const char* const TREE_LEVELS[] = {"opt", "korvane", "lib", "bin", "x86_64", "build", "program", "release"};
/** Folders beside the way up, which the search looks into one level down
 *  (a line each in the box's details). */
const char* const TREE_SIBLINGS[] = {"korvane/doc", "korvane/lib/plugins", "korvane/lib/bin/tools", "korvane/lib/bin/x86_64/share"};
const char* const TREE_ENV = "KORVANE_PRICE_SERVER_TREE";

} // namespace

// No script anywhere, then a script but no Python, then no example config.
// The search walks up from the program's folder and one level down from
// each folder on the way; from a build under the temporary folder it reads
// every other test's folders there, which come and go while it walks. So
// the boxes are looked at in a test_qt started from a folder tree of this
// test's own (the program linked into its deepest folder): each folder the
// search looks in lies in that tree, and nothing else writes there.
TEST_F(PriceServerLauncher, MissingScriptPythonOrExample)
{
    const QString root = m_dir.path() + "/tree";
    QString program_dir = root;
    for (const char* level : TREE_LEVELS) program_dir += QLatin1Char('/') + QLatin1String(level);
    ASSERT_TRUE(QDir().mkpath(program_dir));
    for (const char* sibling : TREE_SIBLINGS) ASSERT_TRUE(QDir().mkpath(root + "/opt/" + QLatin1String(sibling)));
    const std::filesystem::path original = QCoreApplication::applicationFilePath().toStdString();
    const std::filesystem::path program = (program_dir + "/test_qt").toStdString();
    std::error_code error;
    // A hard link where the tree and the build share a file system, else
    // a copy (/proc/self/exe, where the program finds its folder, names
    // the path it was started by).
    std::filesystem::create_hard_link(original, program, error);
    if (error) {
        ASSERT_TRUE(std::filesystem::copy_file(original, program, error)) << error.message();
    }

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(TREE_ENV, root);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QString::fromStdString(program.string()), {"--gtest_filter=PriceServerLauncherInTree.MissingScriptPythonOrExample"});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(-1));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
}

// The program side of the test above, run from the tree it made.
using PriceServerLauncherInTree = PriceServerLauncher;
TEST_F(PriceServerLauncherInTree, MissingScriptPythonOrExample)
{
    const QString root = QString::fromLocal8Bit(qgetenv(TREE_ENV));
    if (root.isEmpty()) GTEST_SKIP() << "runs only as the child of PriceServerLauncher.MissingScriptPythonOrExample";
    const QString program_dir = QCoreApplication::applicationDirPath();
    ASSERT_TRUE(program_dir.startsWith(root + "/")) << program_dir.toStdString();
    RudezuGUI gui(m_node, m_style.get(), nullptr);
    // No script anywhere: the box lists where it looked; Cancel starts nothing.
    BoxAnswer shot("Cancel", "priceserver_not_found");
    gui.launchPriceServer();
    ASSERT_TRUE(shot.answered);
    const ShownBox& missing = shot.box;
    EXPECT_EQ(missing.title.toStdString(), "Price server");
    EXPECT_EQ(missing.icon, QMessageBox::Warning);
    EXPECT_TRUE(missing.text.startsWith("Could not find the price-server script (price_server.py).\n\nIt ships beside the "
                                        "node binary, or in contrib/price-server/ in the source tree. Looked in:\n"))
        << missing.text.toStdString();
    EXPECT_TRUE(missing.text.contains("\n" + program_dir + "\n")) << missing.text.toStdString();
    EXPECT_TRUE(missing.text.endsWith("\n\nThis node has no price feed configured (-referencepricesurl), so amounts show "
                                      "no reference value."));
    EXPECT_TRUE(missing.buttons.contains("Locate…"));
    EXPECT_TRUE(missing.buttons.contains("Cancel"));
    EXPECT_EQ(gui.priceServer(), nullptr);
    // The text names the program's folder and its ancestors; the folders
    // below them (a line each in the text, they made a box taller than any
    // screen) are in the details, with the whole list in search order.
    QStringList searched;
    (void)GUIUtil::LocatePriceServerScript("price_server.py", &searched);
    for (const QString& folder : searched) EXPECT_TRUE(folder == root || folder.startsWith(root + "/")) << folder.toStdString();
    const GUIUtil::PriceServerSearchSplit split = GUIUtil::SplitPriceServerSearch(searched, program_dir);
    ASSERT_FALSE(split.named.isEmpty());
    EXPECT_EQ(split.named.first(), program_dir);
    for (const char* sibling : TREE_SIBLINGS) {
        const QString folder = root + "/opt/" + QLatin1String(sibling);
        EXPECT_TRUE(split.below.contains(folder)) << folder.toStdString();
    }
    const QStringList text_lines = missing.text.split('\n');
    for (const QString& folder : split.named) EXPECT_TRUE(text_lines.contains(folder)) << folder.toStdString();
    for (const QString& folder : split.below) EXPECT_FALSE(text_lines.contains(folder)) << folder.toStdString();
    EXPECT_EQ(missing.detail.toStdString(), searched.join('\n').toStdString());
    EXPECT_TRUE(missing.text.contains(QStringLiteral("\nand in %1 folder(s) just below these (see the details).\n\n").arg(split.below.size())))
        << missing.text.toStdString();
    // With a feed configured the note names it; "Locate…" opens the file
    // dialog, and cancelling that starts nothing either.
    g_args.ForceSetArg("-referencepricesurl", "http://127.0.0.1:9/prices");
    bool file_dialog_seen = false;
    QTimer file_dialog_closer;
    QObject::connect(&file_dialog_closer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            file_dialog_seen = true;
            dialog->reject();
        }
    });
    file_dialog_closer.start(20);
    const ModalBox located = AnswerModalBox([&] { gui.launchPriceServer(); }, "Locate…");
    EXPECT_TRUE(located.text.endsWith("\n\nNote: this node reads its prices from http://127.0.0.1:9/prices. Running the "
                                      "sidecar here is only needed to publish your own feed."));
    EXPECT_TRUE(file_dialog_seen);
    file_dialog_closer.stop();
    EXPECT_EQ(gui.priceServer(), nullptr);

    // The script but no Python: the Python box, and no config copied.
    InstallStandIn();
    const QString empty_path = m_dir.path() + "/empty-bin";
    QDir().mkpath(empty_path);
    qputenv("PATH", empty_path.toLocal8Bit());
    BoxAnswer no_python_shot("OK", "priceserver_no_python");
    gui.launchPriceServer();
    ASSERT_TRUE(no_python_shot.answered);
    const ShownBox& no_python = no_python_shot.box;
    EXPECT_TRUE(no_python.text.startsWith("The price server needs Python, and no usable interpreter was found. Install "
                                          "Python 3 and try again.\n\nNote: on Windows"));
    EXPECT_FALSE(QFileInfo::exists(ConfigPath()));
    EXPECT_EQ(gui.priceServer(), nullptr);
    qputenv("PATH", m_saved_path);

    // No example config to copy.
    QFile::remove(m_script_dir + "/config.example.json");
    const ModalBox no_example = AnswerModalBox([&] { gui.launchPriceServer(); }, "OK");
    EXPECT_EQ(no_example.text.toStdString(), "Could not create a default price-server config at " + ConfigPath().toStdString() + ".");
    EXPECT_EQ(gui.priceServer(), nullptr);
    EXPECT_TRUE(SaveScreenshot(gui, "priceserver_window"));
}

// A helper that exits at once: after the probes the box gives its exit
// code and the last 600 characters of its error output.
TEST_F(PriceServerLauncher, HelperThatFailsShowsItsExitAndOutputTail)
{
    InstallStandIn("fail");
    RudezuGUI gui(m_node, m_style.get(), nullptr);
    BoxAnswer shot("OK", "priceserver_did_not_come_up");
    gui.launchPriceServer();
    ASSERT_TRUE(ProcessEventsUntil([&] { return shot.answered; }));
    const ShownBox& box = shot.box;
    EXPECT_EQ(box.title.toStdString(), "Price server");
    const QString error = "HEAD-OF-ERROR " + QString(2000, 'x') + " END-OF-ERROR";
    EXPECT_EQ(box.text, QStringLiteral("The price server did not come up at http://127.0.0.1:%1/. Check that Python and its "
                                       "dependencies are installed and that the price-server config is valid.\n\nIt exited "
                                       "with code 3.\n\n").arg(m_port) +
                            error.right(600))
        << box.text.left(300).toStdString();
    EXPECT_TRUE(m_catcher.opened.isEmpty());
}

// The bounded tail gives the same last characters of the trimmed text as
// the whole stream, whatever is written.
TEST(PriceServerOutputTail, SameTailAsTheWholeStream)
{
    const struct {
        QByteArray chunk;
        int repeat;
        QByteArray end;
    } cases[] = {
        {"line of output\n", 100000, "LAST LINE\n\n  \n"},
        {"x", 3, ""},
        {" \n", 50000, "tail after blanks"},
        {"word ", 20000, QByteArray(40000, ' ')},
        {"", 1, ""},
    };
    for (const auto& c : cases) {
        BoundedOutputTail tail;
        QByteArray whole;
        for (int i = 0; i < c.repeat; ++i) {
            tail.append(c.chunk);
            whole += c.chunk;
            ASSERT_LE(tail.heldBytes(), 2 * BoundedOutputTail::LIMIT);
        }
        tail.append(c.end);
        whole += c.end;
        EXPECT_LE(tail.heldBytes(), 2 * BoundedOutputTail::LIMIT);
        const QString expected = QString::fromLocal8Bit(whole).trimmed().right(600);
        EXPECT_EQ(tail.trimmedText().right(600), expected) << c.repeat;
    }
}

// The helper ends with the program: a test_qt child that started it is
// killed with SIGKILL, and the helper goes too.
TEST_F(PriceServerLauncher, HelperEndsWhenTheProgramIsKilled)
{
    InstallStandIn();
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KORVANE_PRICE_SERVER_CHILD_DIR", m_script_dir);
    env.insert("KORVANE_PRICE_SERVER_CHILD_PORT", QString::number(m_port));
    // The child is killed and removes nothing: its run's folder lies in
    // this test's, which goes with the test.
    env.insert("TMPDIR", m_dir.path());
    program.setProcessEnvironment(env);
    program.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=PriceServerLauncherChild.LaunchAndWait"});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(ProcessEventsUntil([&] { return PriceServerPortAnswers() || program.state() == QProcess::NotRunning; }));
    ASSERT_TRUE(PriceServerPortAnswers()) << program.readAll().toStdString();
    const qint64 helper = Record()["pid"].toInt();
    ASSERT_GT(helper, 0);
    EXPECT_FALSE(ProcessGone(helper));
    ::kill(program.processId(), SIGKILL);
    ASSERT_TRUE(program.waitForFinished());
    EXPECT_TRUE(ProcessEventsUntil([&] { return ProcessGone(helper); }));
    EXPECT_TRUE(ProcessEventsUntil([] { return !PriceServerPortAnswers(); }));
}

// The program side of the test above; runs only as that child.
TEST(PriceServerLauncherChild, LaunchAndWait)
{
    const QByteArray dir = qgetenv("KORVANE_PRICE_SERVER_CHILD_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "runs only as the child of HelperEndsWhenTheProgramIsKilled";
    QSettings().setValue("strPriceServerDir", QString::fromLocal8Bit(dir));
    GUIUtil::SetPriceServerPortForTests(qgetenv("KORVANE_PRICE_SERVER_CHILD_PORT").toUShort());
    SelectParams("regtest");
    ScriptedNode node;
    const auto style = MainWindowStyle();
    RudezuGUI gui(node, style.get(), nullptr);
    gui.launchPriceServer();
    ASSERT_NE(gui.priceServer(), nullptr);
    // Until killed.
    ProcessEventsUntil([] { return false; });
    ADD_FAILURE() << "not killed";
}

