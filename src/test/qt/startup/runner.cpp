// test_qt_startup: korvane-qt's start-up scenarios. Each run starts
// GuiMain in a child process of its own (the program's whole life: one
// application object, the selected chain and the node are process-wide)
// with the scenario's arguments, in a temporary home with its own settings
// folders, on the offscreen platform. A helper thread in the child, once the
// application exists, reads every modal box (title, text, buttons) into a
// report file and answers it by button text; scenarios that run the node
// end it with File > Exit once the main window shows. The parent checks the
// exit code, the boxes, the log lines and the files the scenario names.
//
//   test_qt_startup <scenario>    one scenario (each is its own ctest)
//   test_qt_startup --list        the scenario names
#include <qt/application.h>
#include <qt/korvane.h>
#include <qt/korvanegui.h>
#include <util/translation.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QMetaObject>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Scenario {
    Scenario(std::string n, std::vector<std::string> a, std::vector<std::string> ans, int code, std::vector<std::string> b,
             std::vector<std::string> logs, int q = 0)
        : name(std::move(n)), args(std::move(a)), answers(std::move(ans)), exit_code(code), boxes(std::move(b)),
          log_lines(std::move(logs)), quits(q)
    {
    }
    std::string name;
    //! Arguments; "@DIR" is the scenario's data directory, "@HOME" its home,
    //! "@PORT"/"@RPCPORT" free ports.
    std::vector<std::string> args;
    //! Button texts for the boxes in order; "" presses Escape.
    std::vector<std::string> answers;
    int exit_code;
    //! Substrings each box's title + "\n" + text must hold, in order.
    std::vector<std::string> boxes;
    //! Substrings of debug.log.
    std::vector<std::string> log_lines;
    //! Once the main window is shown: how many quit requests (0: none; the
    //! first is File > Exit, any further one a Quit event).
    int quits{0};
    //! Before the run (the data directory exists).
    std::function<void(const fs::path& dir, const fs::path& home)> setup;
    //! After the run; an error text or empty.
    std::function<std::string(const fs::path& dir, const fs::path& home)> check;
    //! What the report must (or must not) hold besides the boxes.
    std::vector<std::string> report_has;
    std::vector<std::string> report_lacks;
    //! Once the window shows: open the About box, ask for the node's
    //! shutdown (SIGTERM), and close the box only after the shutdown was
    //! seen held back for several poll ticks.
    bool stop_under_modal{false};
    //! The chain folder under the data directory (its debug.log).
    std::string chain_dir{"regtest"};
    //! The test-only tray: the window builds its tray icon offscreen.
    bool tray{false};
    //! Substrings debug.log must not hold.
    std::vector<std::string> log_lacks;
    //! Substrings of debug.log that must appear exactly once.
    std::vector<std::string> log_once;
};

std::string ReadFile(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
}

int FreePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

pid_t g_daemon = -1;
std::string g_daemon_settings;

//! korvaned on dir, until its settings file is written (it holds the lock
//! then).
void StartBlockingDaemon(const fs::path& dir)
{
    const std::string daemon = std::string(KORVANE_BUILD_DIR) + "/bin/korvaned";
    const std::string datadir = "-datadir=" + dir.string();
    const std::string port = "-port=" + std::to_string(FreePort()), rpcport = "-rpcport=" + std::to_string(FreePort());
    g_daemon = ::fork();
    if (g_daemon == 0) {
        ::execl(daemon.c_str(), daemon.c_str(), "-regtest", datadir.c_str(), port.c_str(), rpcport.c_str(), "-listen=0",
                "-printtoconsole=0", "-validateanchor=0", "-dnsseed=0", "-fixedseeds=0", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const fs::path settings = dir / "regtest" / "settings.json";
    int status = 0;
    for (int i = 0; i < 6000 && !(fs::exists(dir / "regtest" / ".cookie") && fs::exists(settings)); ++i) {
        if (::waitpid(g_daemon, &status, WNOHANG) == g_daemon) {
            // It ended before it was up: nothing holds the directory.
            g_daemon = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (g_daemon < 0 || !fs::exists(settings)) {
        g_daemon_settings = "the blocking node did not start";
        return;
    }
    // Its contents and modification time: what "unchanged" means.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    g_daemon_settings = ReadFile(settings) + "@" + std::to_string(fs::last_write_time(settings).time_since_epoch().count());
}

void StopBlockingDaemon()
{
    if (g_daemon <= 0) return;
    ::kill(g_daemon, SIGTERM);
    int status = 0;
    ::waitpid(g_daemon, &status, 0);
    g_daemon = -1;
}

const std::string BAD_SETTINGS = "this is not JSON {";
const char* CONFLICT = "Error: Invalid combination of -regtest, -signet, -testnet and -chain. Can use at most one.";

std::vector<std::string> NodeArgs(std::vector<std::string> extra = {})
{
    std::vector<std::string> args{"-regtest", "-datadir=@DIR", "-port=@PORT", "-rpcport=@RPCPORT",
                                  "-listen=0", "-dnsseed=0", "-fixedseeds=0", "-discover=0", "-upnp=0", "-natpmp=0",
                                  "-listenonion=0", "-printtoconsole=0", "-validateanchor=0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

std::vector<Scenario> Scenarios()
{
    std::vector<Scenario> s;
    s.push_back(Scenario{"bad_option", {"-nosuchoption"}, {"OK"}, 1,
                 {"Korvane Raze\nError parsing command line arguments: Invalid parameter -nosuchoption."}, {}});
    s.push_back(Scenario{"chain_conflict", {"-datadir=@DIR", "-regtest", "-testnet"}, {"OK"}, 1, {std::string("Korvane Raze\n") + CONFLICT}, {}});
    s.push_back(Scenario{"missing_datadir", {"-datadir=@DIR/nothing-here"}, {"OK"}, 1,
                 {"Korvane Raze\nError: Specified data directory \""}, {}});
    {
        Scenario sc{"bad_config", {"-datadir=@DIR"}, {"OK"}, 1, {"Korvane Raze\nError: Cannot parse configuration file: "}, {}};
        sc.setup = [](const fs::path& dir, const fs::path&) { WriteFile(dir / "quillon.conf", "[regtest\nnonsense\n"); };
        s.push_back(sc);
    }
    {
        Scenario sc{"settings_abort", NodeArgs(), {"Abort"}, 1, {"Korvane Raze\nSettings file could not be read."}, {}};
        sc.setup = [](const fs::path& dir, const fs::path&) { WriteFile(dir / "regtest" / "settings.json", BAD_SETTINGS); };
        sc.check = [](const fs::path& dir, const fs::path&) -> std::string {
            return ReadFile(dir / "regtest" / "settings.json") == BAD_SETTINGS ? "" : "settings.json was changed";
        };
        s.push_back(sc);
    }
    for (const char* kind : {"array", "directory"}) {
        // Not an object, or not readable at all: the same box; Abort ends
        // with 1 and changes nothing.
        Scenario sc{std::string("settings_abort_") + kind, NodeArgs(), {"Abort"}, 1, {"Korvane Raze\nSettings file could not be read."}, {}};
        const bool array = std::string(kind) == "array";
        sc.setup = [array](const fs::path& dir, const fs::path&) {
            if (array) {
                WriteFile(dir / "regtest" / "settings.json", "[1, 2]");
            } else {
                fs::create_directories(dir / "regtest" / "settings.json" / "inside");
            }
        };
        sc.check = [array](const fs::path& dir, const fs::path&) -> std::string {
            const fs::path p = dir / "regtest" / "settings.json";
            if (array) return ReadFile(p) == "[1, 2]" ? "" : "settings.json was changed";
            return fs::is_directory(p / "inside") ? "" : "the directory was changed";
        };
        s.push_back(sc);
    }
    {
        Scenario sc{"datadir_is_file", {"-datadir=@DIR/afile"}, {"OK"}, 1, {"Korvane Raze\nError: Specified data directory \""}, {}};
        sc.setup = [](const fs::path& dir, const fs::path&) { WriteFile(dir / "afile", "x"); };
        s.push_back(sc);
    }
    {
        Scenario sc{"settings_reset", NodeArgs(), {"Reset"}, 0, {"Korvane Raze\nSettings file could not be read."},
                    {"Shutdown: done"}, 1};
        sc.setup = [](const fs::path& dir, const fs::path&) { WriteFile(dir / "regtest" / "settings.json", BAD_SETTINGS); };
        sc.check = [](const fs::path& dir, const fs::path&) -> std::string {
            const std::string text = ReadFile(dir / "regtest" / "settings.json");
            return text.find('{') == 0 ? "" : "settings.json not rewritten: " + text;
        };
        s.push_back(sc);
    }
    {
        Scenario sc{"settings_unwritable", NodeArgs(), {"OK"}, 1, {"Korvane Raze\nSettings file could not be written."}, {}};
        sc.setup = [](const fs::path& dir, const fs::path&) {
            // A directory where the file's temporary copy must go.
            fs::create_directories(dir / "regtest" / "settings.json.tmp" / "x");
        };
        // One box: the console line goes past the window's handler.
        sc.report_lacks = {"title=Korvane Raze - Error"};
        s.push_back(sc);
    }
    {
        Scenario sc{"nosettings", NodeArgs({"-nosettings"}), {}, 0, {}, {"Shutdown: done"}, 1};
        sc.setup = [](const fs::path& dir, const fs::path&) { WriteFile(dir / "regtest" / "settings.json", BAD_SETTINGS); };
        sc.check = [](const fs::path& dir, const fs::path&) -> std::string {
            return ReadFile(dir / "regtest" / "settings.json") == BAD_SETTINGS ? "" : "settings.json was changed";
        };
        s.push_back(sc);
    }
    for (const char* flag : {"-version", "-help", "-?", "-h", "-help-debug"}) {
        Scenario sc{std::string("help_") + (flag[1] == '?' ? "q" : flag + 1), {flag, "-datadir=@DIR/nothing-here"}, {"OK"}, 0,
                    {std::string(flag) == "-version" ? "About Korvane Raze\n" : "Command-line options\n"}, {}};
        s.push_back(sc);
    }
    {
        // No data directory yet: the dialog; Cancel ends the run with 0.
        Scenario sc{"intro_cancel", {"-regtest"}, {"Cancel"}, 0, {"Welcome\n"}, {}};
        sc.report_has = {"class=Intro"};
        s.push_back(sc);
    }
    {
        Scenario sc{"quit_twice", NodeArgs({"-debug=qt"}), {}, 0, {}, {"Shutdown: done", "GUI: Platform customization: \"windows\""}, 2};
        sc.report_has = {"window shown"};
        sc.log_once = {"GUI: requestShutdown : Requesting shutdown", "GUI: Running Shutdown in thread", "Shutdown: done"};
        s.push_back(sc);
    }
    {
        // Qt's messages in the node log: information always, debug
        // messages only in the qt category (quit_twice turns it on).
        Scenario sc{"uiplatform_bogus", NodeArgs({"-uiplatform=bogus"}), {}, 0, {}, {"GUI: Platform customization: \"other\""}, 1};
        sc.log_lacks = {"GUI: requestShutdown : Requesting shutdown", "GUI: Running initialization in thread"};
        s.push_back(sc);
    }
    {
        Scenario sc{"min_without_tray", NodeArgs({"-min"}), {}, 0, {}, {"Shutdown: done"}, 1};
        sc.report_has = {"windowShown visible=0 minimized=1"};
        s.push_back(sc);
    }
    {
        // The P2P port taken: the node's bind boxes, exit 1, the shutdown
        // notice, never the main window.
        Scenario sc{"port_taken", NodeArgs({"-listen=1", "-bind=127.0.0.1", "-debug=qt"}), {"OK", "OK", "OK"}, 1,
                    {"Korvane Raze - Error\nError: Unable to bind to 127.0.0.1:", "Korvane Raze - Error\nError: Failed to listen on any port."}, {}};
        sc.log_lines = {"Error: Failed to listen on any port. Use -listen=0 if you want this.", "GUI: requestShutdown : Requesting shutdown",
                        "Shutdown: done"};
        sc.report_lacks = {"window shown"};
        s.push_back(sc);
    }
    {
        // The language of the chain family's own store counts once the
        // chain is known: the main store says German, the regtest one
        // French, and the box after the lock speaks French.
        Scenario sc{"settings_unwritable_translated", NodeArgs(), {"OK"}, 1,
                    {"Korvane Raze\nImpossible d\u2019\u00e9crire le fichier des param\u00e8tres."}, {}};
        sc.setup = [](const fs::path& dir, const fs::path& home) {
            fs::create_directories(dir / "regtest" / "settings.json.tmp" / "x");
            WriteFile(home / "config" / "Rudezu" / "Korvane.conf", "[General]\nlanguage=de\n");
            WriteFile(home / "config" / "Rudezu" / "Korvane-regtest.conf", "[General]\nlanguage=fr\n");
        };
        s.push_back(sc);
    }
    {
        // -min with minimise-to-tray and a tray: nothing but the tray icon.
        Scenario sc{"min_to_tray", NodeArgs({"-min"}), {}, 0, {}, {"Shutdown: done"}, 1};
        sc.setup = [](const fs::path&, const fs::path& home) {
            WriteFile(home / "config" / "Rudezu" / "Korvane-regtest.conf", "[General]\nfMinimizeToTray=true\nfHideTrayIcon=false\n");
        };
        sc.tray = true;
        sc.report_has = {"windowShown visible=0 minimized=0 tray=1"};
        s.push_back(sc);
    }
    for (const bool waive : {true, false}) {
        // An anchored chain whose parent daemon does not answer: the
        // question; starting without the parent runs on, any other answer
        // (Escape) ends the run with 1.
        std::vector<std::string> args{"-chain=anchoredtest", "-con_rudezu_anchor=1", "-datadir=@DIR", "-port=@PORT",
                                      "-rpcport=@RPCPORT", "-listen=0", "-dnsseed=0", "-fixedseeds=0", "-printtoconsole=0",
                                      "-mainchainrpchost=127.0.0.1", "-mainchainrpcport=@PARENTPORT",
                                      "-mainchainrpcuser=u", "-mainchainrpcpassword=p"};
        Scenario sc{waive ? "parent_down_waived" : "parent_down_refused", args, {waive ? "Start without following Rudezu" : ""},
                    waive ? 0 : 1, {"Korvane Raze - Rudezu Raze unreachable\nKorvane could not reach Rudezu Raze."}, {}, waive ? 1 : 0};
        sc.chain_dir = "anchoredtest";
        sc.log_lines = {waive ? "WARNING: starting without the Rudezu connection at the user's request"
                              : "Startup aborted: the Rudezu node is unreachable and anchor validation was not waived."};
        if (waive) sc.report_has = {"window shown"};
        else sc.report_lacks = {"window shown"};
        s.push_back(sc);
    }
    {
        // An RPC stop or a signal while a modal box is open waits for it.
        Scenario sc{"stop_under_modal", NodeArgs(), {}, 0, {}, {"Shutdown: done"}, 0};
        sc.stop_under_modal = true;
        sc.report_has = {"about box open", "shutdown held under the box"};
        s.push_back(sc);
    }
    for (const bool german : {false, true}) {
        // A second program on a running node's directory: the lock box,
        // exit 1, and the running node's settings file untouched. With
        // -lang=de the node's own text reaches the box translated.
        std::vector<std::string> args = NodeArgs();
        if (german) args.push_back("-lang=de");
        Scenario sc{german ? "second_on_live_dir_de" : "second_on_live_dir", args, {"OK"}, 1,
                    {german ? "Korvane Raze - Error\nError: Das Datenverzeichnis " : "Korvane Raze - Error\nError: Cannot obtain a lock on data directory"}, {}};
        sc.setup = [](const fs::path& dir, const fs::path&) { StartBlockingDaemon(dir); };
        sc.check = [](const fs::path& dir, const fs::path&) -> std::string {
            const std::string before = g_daemon_settings;
            const fs::path settings = dir / "regtest" / "settings.json";
            std::error_code ec;
            const std::string after = ReadFile(settings) + "@" + std::to_string(fs::last_write_time(settings, ec).time_since_epoch().count());
            StopBlockingDaemon();
            return before == after ? "" : "the running node's settings.json changed";
        };
        sc.report_lacks = {"window shown"};
        s.push_back(sc);
    }
    return s;
}

// ---- the child: GuiMain with the answering helper --------------------------

std::mutex g_report_mutex;
std::string g_report_path;

void Report(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_report_mutex);
    std::ofstream f(g_report_path, std::ios::app);
    f << line << "\n";
}

std::string Flat(const QString& s)
{
    std::string t = s.toStdString();
    for (char& c : t) {
        if (c == '\n') c = ' ';
    }
    return t;
}

void Helper(std::vector<std::string> answers, int quits, bool stop_under_modal, std::atomic<bool>* stop)
{
    // The stop-under-modal steps: 0 idle, 1 box opened, 2 stop asked, 3 held.
    int modal_step = 0;
    std::chrono::steady_clock::time_point asked;
    size_t next_answer = 0;
    bool shown_reported = false, shutdown_reported = false;
    int quits_posted = 0;
    while (!*stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) continue;
        QMetaObject::invokeMethod(app, [&] {
            auto* rapp = qobject_cast<RudezuApplication*>(QCoreApplication::instance());
            if (rapp && !rapp->property("startup_watched").toBool()) {
                rapp->setProperty("startup_watched", true);
                QObject::connect(rapp, &RudezuApplication::windowShown, rapp, [rapp](RudezuGUI* w) {
                    rapp->setProperty("startup_shown", true);
                    Report(std::string("windowShown visible=") + (w->isVisible() && !w->isMinimized() ? "1" : "0") +
                           " minimized=" + (w->isMinimized() ? "1" : "0") + " tray=" + (w->tray() ? "1" : "0"));
                });
            }
            if (rapp && rapp->window() && rapp->window()->isVisible() && !shown_reported) {
                shown_reported = true;
                Report(std::string("window shown minimized=") + (rapp->window()->isMinimized() ? "1" : "0"));
            }
            if (rapp && rapp->window() && rapp->property("startup_shown").toBool() && quits_posted < quits &&
                !QApplication::activeModalWidget()) {
                // The user's File > Exit (the tray menu's Exit is the same
                // action); a second request, a Quit event right behind it
                // (as a session's end sends), makes no second shutdown.
                QAction* exit_action = nullptr;
                for (QAction* a : rapp->window()->findChildren<QAction*>()) {
                    if (a->text().remove('&') == "Exit") exit_action = a;
                }
                if (exit_action) QMetaObject::invokeMethod(exit_action, "trigger", Qt::QueuedConnection);
                for (++quits_posted; exit_action && quits_posted < quits; ++quits_posted) {
                    QCoreApplication::postEvent(rapp, new QEvent(QEvent::Quit));
                }
                Report(exit_action ? "exit chosen" : "no Exit action");
            }
            if (rapp && rapp->shutdownWindow() && rapp->shutdownWindow()->isVisible() && !shutdown_reported) {
                shutdown_reported = true;
                Report("shutdown window");
            }
            if (stop_under_modal && rapp && rapp->property("startup_shown").toBool()) {
                QWidget* open = QApplication::activeModalWidget();
                if (modal_step == 0) {
                    for (QAction* a : rapp->window()->findChildren<QAction*>()) {
                        if (a->text().remove('&').startsWith("About")) {
                            QMetaObject::invokeMethod(a, "trigger", Qt::QueuedConnection);
                            modal_step = 1;
                            break;
                        }
                    }
                } else if (modal_step == 1 && open && open->inherits("HelpMessageDialog")) {
                    Report("about box open");
                    ::raise(SIGTERM);
                    asked = std::chrono::steady_clock::now();
                    modal_step = 2;
                } else if (modal_step == 2 && std::chrono::steady_clock::now() - asked > std::chrono::milliseconds(1000)) {
                    // Five poll ticks have passed with the box open.
                    Report(rapp->shutdownStarted() ? "shutdown under the box" : "shutdown held under the box");
                    modal_step = 3;
                    if (open) QMetaObject::invokeMethod(open, "accept", Qt::QueuedConnection);
                }
                return;
            }
            QWidget* modal = QApplication::activeModalWidget();
            // A new box may reuse a closed one's address: boxes are told
            // apart by a mark of their own.
            if (!modal || modal->property("startup_answered").toBool()) return;
            modal->setProperty("startup_answered", true);
            std::string text;
            QStringList buttons;
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                text = Flat(box->text()) + " | " + Flat(box->informativeText());
                for (QAbstractButton* b : box->buttons()) buttons << b->text().remove('&');
            } else {
                for (QAbstractButton* b : modal->findChildren<QAbstractButton*>()) {
                    if (b->isVisible()) buttons << b->text().remove('&');
                }
            }
            Report("box class=" + std::string(modal->metaObject()->className()) + " title=" + Flat(modal->windowTitle()) +
                   " text=" + text + " buttons=" + Flat(buttons.join(",")));
            const std::string answer = next_answer < answers.size() ? answers[next_answer++] : "";
            for (QAbstractButton* b : modal->findChildren<QAbstractButton*>()) {
                if (!answer.empty() && b->text().remove('&').toStdString() == answer) {
                    QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection);
                    return;
                }
            }
            QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
        }, Qt::QueuedConnection);
    }
}

int RunChild(const Scenario& sc, const std::vector<std::string>& args)
{
    std::vector<std::string> argv_s{"korvane-qt"};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    G_TRANSLATION_FUN = TranslateCoreText;
    ::umask(077);
    if (sc.tray) RudezuGUI::SetSystemTrayAvailableForTesting(true);
    std::atomic<bool> stop{false};
    std::thread helper(Helper, sc.answers, sc.quits, sc.stop_under_modal, &stop);
    const int rv = GuiMain(static_cast<int>(argv_s.size()), argv.data());
    stop = true;
    helper.join();
    Report("exit " + std::to_string(rv));
    return rv;
}

// ---- the parent: set up, run, check -----------------------------------------

//! Every thread's stack of a child that does not end, when a debugger is
//! at hand: what a hang report needs.
void DumpThreads(pid_t pid)
{
    if (::access("/usr/bin/gdb", X_OK) != 0) return;
    const std::string cmd = "/usr/bin/gdb -p " + std::to_string(pid) + " -batch -nx -ex 'thread apply all bt' 2>/dev/null | grep -E '^(Thread|#)' >&2";
    if (std::system(cmd.c_str()) != 0) std::cerr << "(no stacks)\n";
}

int RunScenario(const Scenario& sc)
{
    // A folder made anew (never an earlier run's, nor one another user made).
    std::string made = (fs::temp_directory_path() / ("korvane_qt_startup_" + sc.name + "_XXXXXX")).string();
    if (::mkdtemp(made.data()) == nullptr) {
        std::cerr << "cannot make a temporary folder\n";
        return 1;
    }
    const fs::path root = made;
    const fs::path dir = root / "data", home = root / "home";
    for (const char* sub : {"config", "data", "cache", "runtime"}) fs::create_directories(home / sub);
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(dir);
    if (sc.setup) sc.setup(dir, home);
    g_report_path = (root / "report.txt").string();

    const std::string port = std::to_string(FreePort()), rpcport = std::to_string(FreePort()), parentport = std::to_string(FreePort());
    std::vector<std::string> args;
    for (std::string a : sc.args) {
        for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
                 {"@DIR", dir.string()}, {"@HOME", home.string()}, {"@RPCPORT", rpcport}, {"@PARENTPORT", parentport}, {"@PORT", port}}) {
            for (size_t at; (at = a.find(from)) != std::string::npos;) a.replace(at, from.size(), to);
        }
        args.push_back(a);
    }
    int blocker = -1;
    if (sc.name == "port_taken") {
        blocker = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
        ::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::listen(blocker, 1);
    }

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
        ::_exit(RunChild(sc, args));
    }
    int status = 0;
    // The child's own limit: a hang is a failure, not a stuck ctest.
    for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; ++waited) {
        if (waited > 2400) {
            DumpThreads(pid);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            std::cerr << sc.name << ": no exit within 240 s\n";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (blocker >= 0) ::close(blocker);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const std::string report = ReadFile(root / "report.txt");
    const std::string log = ReadFile(dir / sc.chain_dir / "debug.log");
    std::vector<std::string> failures;
    if (code != sc.exit_code) failures.push_back("exit code " + std::to_string(code) + ", expected " + std::to_string(sc.exit_code));
    size_t at = 0;
    for (const std::string& box : sc.boxes) {
        std::string want = box;
        const size_t nl = want.find('\n');
        const std::string title = want.substr(0, nl), text = nl == std::string::npos ? "" : want.substr(nl + 1);
        const size_t found = report.find("title=" + title + " text=" + text, at);
        if (found == std::string::npos) {
            failures.push_back("no box \"" + title + "\" with \"" + text + "\"");
        } else {
            at = found + 1;
        }
    }
    for (const std::string& line : sc.log_lines) {
        if (log.find(line) == std::string::npos) failures.push_back("no log line \"" + line + "\"");
    }
    for (const std::string& line : sc.log_lacks) {
        if (log.find(line) != std::string::npos) failures.push_back("log holds \"" + line + "\"");
    }
    for (const std::string& line : sc.log_once) {
        const size_t first = log.find(line);
        if (first == std::string::npos || log.find(line, first + 1) != std::string::npos) {
            failures.push_back("log line \"" + line + "\" not exactly once");
        }
    }
    for (const std::string& r : sc.report_has) {
        if (report.find(r) == std::string::npos) failures.push_back("report lacks \"" + r + "\"");
    }
    for (const std::string& r : sc.report_lacks) {
        if (report.find(r) != std::string::npos) failures.push_back("report holds \"" + r + "\"");
    }
    if (sc.check) {
        const std::string e = sc.check(dir, home);
        if (!e.empty()) failures.push_back(e);
    }
    std::cout << "---- report ----\n" << report;
    if (!failures.empty()) {
        for (const std::string& f : failures) std::cout << "FAILED: " << f << "\n";
        std::cout << "---- log (last 3000 bytes) ----\n" << log.substr(log.size() > 3000 ? log.size() - 3000 : 0) << "\n";
        std::cout << "kept in " << root << "\n";
        return 1;
    }
    fs::remove_all(root);
    std::cout << "PASSED " << sc.name << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<Scenario> scenarios = Scenarios();
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (const Scenario& sc : scenarios) std::cout << sc.name << "\n";
        return 0;
    }
    if (argc != 2) {
        std::cerr << "usage: test_qt_startup <scenario> | --list\n";
        return 2;
    }
    for (const Scenario& sc : scenarios) {
        if (sc.name == argv[1]) return RunScenario(sc);
    }
    std::cerr << "no scenario " << argv[1] << "\n";
    return 2;
}
