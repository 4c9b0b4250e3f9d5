"""One korvaned process in a temporary data directory of its own."""

import os
import json
import signal
import subprocess
import urllib.parse

from .background import BackgroundCall
from .rpc import JSONRPCError, RPCClient, RPCConnectionError
from .util import (WORK_STALL, TestFailure, die_with_parent, exit_code, free_port, read_text, tail, wait_until,
                   wait_while_busy)

# What a sanitizer prints when it finds a fault; any of them fails the test.
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                   "WARNING: ThreadSanitizer", "SUMMARY: UndefinedBehaviorSanitizer")

START_TIMEOUT = 240
# The titles of korvane-qt's progress dialogs for a wallet's creation and
# opening and for the wallets loaded at the start.
WALLET_PROGRESS_TITLES = ("Create Wallet", "Open Wallet", "Load Wallets")
STOP_TIMEOUT = 240


class KorvaneNode:
    """A node: its data directory with a quillon.conf, its ports on
    127.0.0.1, the process, and an RPC client logging in with the cookie.

    chain is "regtest" or a custom chain's name; conf is the text that
    chooses the chain (a chain tool file, for example): the node's own
    lines (ports, binds, no outside contact) are appended to it."""

    def __init__(self, index, datadir, bin_dir, chain="regtest", conf=None, extra_conf=(), gui=False, display=None):
        self.index = index
        # gui: the graphical program korvane-qt in place of korvaned, on the
        # X display given (the offscreen platform without one), with its
        # home and desktop folders (QSettings, caches) in the node's own
        # directory and the test hook on.
        self.is_gui = gui
        self.display = display
        self.datadir = datadir
        self.bin_dir = bin_dir
        self.chain = chain
        self.p2p_port = free_port()
        self.rpc_port = free_port()
        self.process = None
        self.stdout_path = os.path.join(datadir, "stdout.txt")
        self.stderr_path = os.path.join(datadir, "stderr.txt")
        self.runs = 0
        os.makedirs(datadir, mode=0o700, exist_ok=True)
        conf_path = os.path.join(datadir, "quillon.conf")
        text = conf if conf is not None else read_text(conf_path)
        if not text:
            text = "regtest=1\n" if chain == "regtest" else "chain=%s\n" % chain
        lines = ["", "[%s]" % chain,
                 "port=%d" % self.p2p_port, "rpcport=%d" % self.rpc_port,
                 "bind=127.0.0.1", "rpcbind=127.0.0.1", "rpcallowip=127.0.0.1",
                 "listenonion=0", "dnsseed=0", "fixedseeds=0", "discover=0", "upnp=0", "natpmp=0",
                 "server=1"]
        lines.extend(extra_conf)
        fd = os.open(conf_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write(text.rstrip("\n") + "\n" + "\n".join(lines) + "\n")

    # ---- paths -------------------------------------------------------------

    @property
    def chain_dir(self):
        return os.path.join(self.datadir, self.chain)

    @property
    def debug_log(self):
        return os.path.join(self.chain_dir, "debug.log")

    @property
    def cookie_path(self):
        return os.path.join(self.chain_dir, ".cookie")

    @property
    def pid_path(self):
        return os.path.join(self.chain_dir, "korvaned.pid")

    def log_text(self):
        return read_text(self.debug_log)

    # ---- process -----------------------------------------------------------

    @property
    def program_name(self):
        return "korvane-qt" if self.is_gui else "korvaned"

    @property
    def home_dir(self):
        return os.path.join(self.datadir, "home")

    def command(self, extra_args=()):
        command = [os.path.join(self.bin_dir, self.program_name), "-datadir=" + self.datadir]
        if self.is_gui:
            command.append("-guitesthook")
        return command + list(extra_args)

    def environment(self):
        """The process environment: unchanged for korvaned; for korvane-qt
        the run's X display (or the offscreen platform) and every per-user folder inside the node's
        directory, so that no test reads or writes a user's settings."""
        if not self.is_gui:
            return None
        env = dict(os.environ)
        home = self.home_dir
        for sub in ("", "config", "data", "cache", "runtime"):
            os.makedirs(os.path.join(home, sub), mode=0o700, exist_ok=True)
        if self.display is not None:
            env.update(self.display.environment())
        else:
            env["QT_QPA_PLATFORM"] = "offscreen"
        env.update({"HOME": home,
                    "XDG_CONFIG_HOME": os.path.join(home, "config"),
                    "XDG_DATA_HOME": os.path.join(home, "data"),
                    "XDG_CACHE_HOME": os.path.join(home, "cache"),
                    "XDG_RUNTIME_DIR": os.path.join(home, "runtime")})
        # Leaks in the system's own libraries (fontconfig, the platform
        # plug-in) are not this tree's: suppressed by library name only.
        supp = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan_gui.supp")
        if os.path.exists(supp):
            opts = env.get("LSAN_OPTIONS", "")
            env["LSAN_OPTIONS"] = (opts + ":" if opts else "") + "suppressions=" + supp
        return env

    @property
    def gui_settings_path(self):
        """korvane-qt's QSettings file for the chain family (organisation
        "Rudezu", application "Korvane-regtest" on regtest and custom
        chains)."""
        app = {"main": "Korvane", "test": "Korvane-testnet", "signet": "Korvane-signet"}.get(self.chain, "Korvane-regtest")
        return os.path.join(self.home_dir, "config", "Rudezu", app + ".conf")

    def gui(self, action, *args):
        """The test hook's command: guitest action args... (korvane-qt)."""
        return self.call("guitest", action, *args)

    def gui_state(self, *names):
        return self.gui("state", list(names))

    def gui_widget(self, name):
        """The state of the named widget, or None while the window has no
        widget of that name (the window adds a loaded wallet's view on its
        own thread of events, and drops it once the wallet is closed)."""
        try:
            return self.gui_state(name)["widgets"][name]
        except JSONRPCError as e:
            if e.code == -8:
                return None
            raise

    def gui_modal(self):
        """The message box or dialog shown over the window, or None. A
        context-menu pick that failed (its entry disabled, no menu) fails
        the test here with the hook's reason, instead of after the wait for
        what it would have opened."""
        state = self.gui_state()
        if state["input_error"]:
            raise TestFailure(state["input_error"])
        return state["modal"]

    def gui_wait_modal(self, predicate, timeout, what):
        """Until the shown box or dialog fits predicate, which it returns; a
        wait that times out names the one shown last."""
        seen = [None]

        def shown():
            seen[0] = self.gui_modal()
            return seen[0] if seen[0] and predicate(seen[0]) else None
        try:
            return wait_until(shown, timeout, what)
        except TestFailure as e:
            raise TestFailure("%s; the window shown last: %s" % (e, json.dumps(seen[0]))) from None

    def gui_wait_no_modal(self, timeout, what):
        """Until no box or dialog is shown over the window (a progress
        dialog that closes once its work is done): the hook refuses input
        to what a shown one covers, as a user's would not reach it."""
        seen = [None]

        def closed():
            seen[0] = self.gui_modal()
            return seen[0] is None
        try:
            wait_until(closed, timeout, what)
        except TestFailure as e:
            raise TestFailure("%s; the window still shown: %s" % (e, json.dumps(seen[0]))) from None

    # The ways a user reaches an action: the hook triggers nothing that
    # stands in no shown menu, bar, tray or shortcut.

    def gui_wallet_progress_shown(self):
        """Whether the progress dialog of a wallet's creation or opening, or
        of the start's loading, is shown: the wallet is listed a moment
        before it closes, and a user waits for it before going on."""
        modal = self.gui_modal()
        return bool(modal) and modal.get("class") == "QProgressDialog" and modal.get("title") in WALLET_PROGRESS_TITLES

    def gui_menu(self, *path):
        """Clicks the menu-bar entry at the path, e.g. ("File", "Open
        Wallet", "w1") ("&" marks left out), once no wallet progress
        dialog covers the window."""
        wait_until(lambda: not self.gui_wallet_progress_shown(), 120, "the wallet's progress dialog closed")
        return self.gui("click", "menu:" + "/".join(path))

    def gui_tab(self, text, timeout=120):
        """Presses the tab bar's button of the text once it is shown and
        enabled (Supervision's shows only while supervision is available)."""
        def shown():
            if self.gui_wallet_progress_shown():
                return False
            for button in self.gui_state()["toolbar"]:
                if button["text"].replace("&", "") == text and button["visible"] and button["enabled"]:
                    return True
            return False
        wait_until(shown, timeout, "the %s button in the tab bar" % text)
        return self.gui("click", "toolbar:" + text)

    def gui_context(self, widget, entry):
        """Picks the entry of the widget's context menu (an item view's
        current row's)."""
        return self.gui("click", "context:%s/%s" % (widget, entry))

    def gui_shortcut(self, keys, widget="window"):
        """Types the key sequence where it acts (the main window for its
        shortcuts)."""
        return self.gui("key", widget, keys)

    def start(self, extra_args=(), wait=True):
        """Starts the process (output to files in the data directory) and,
        with wait, waits until RPC answers past its warm-up."""
        if self.running():
            raise TestFailure("node %d is running already" % self.index)
        self.runs += 1
        out = open(self.stdout_path, "ab")
        err = open(self.stderr_path, "ab")
        try:
            self.process = subprocess.Popen(self.command(extra_args), stdout=out, stderr=err, env=self.environment(),
                                            stdin=subprocess.DEVNULL, start_new_session=True, preexec_fn=die_with_parent)
        finally:
            out.close()
            err.close()
        if wait:
            self.wait_for_rpc()

    def running(self):
        """Whether the process runs; true to its state while another thread
        waits for it (kill() from a timer, say): exit_code()."""
        return self.process is not None and exit_code(self.process) is None

    def check_alive(self):
        """Fails the test, naming the cause, when the node cannot answer any
        more: its data directory is gone or its process has ended."""
        if not os.path.isdir(self.datadir):
            raise TestFailure("node %d's data directory %s was removed while the test ran" %
                              (self.index, self.datadir))
        if self.process is None:
            raise TestFailure("node %d was never started" % self.index)
        code = exit_code(self.process)
        if code is not None:
            raise TestFailure("node %d exited with %s:\n%s" % (self.index, code, tail(self.stderr_path, 20)))

    def rpc(self, timeout=120, wallet=None):
        """A client logging in with the cookie. The node writes the cookie
        when its RPC server starts and removes it when it shuts down; no
        cookie from a node that has ended or lost its data directory fails
        the test at once, with the reason."""
        cookie = read_text(self.cookie_path).strip()
        if not cookie:
            self.check_alive()
            raise RPCConnectionError("node %d has no RPC cookie (%s): it is starting or shutting down" %
                                     (self.index, self.cookie_path))
        return RPCClient(self.rpc_port, cookie, timeout=timeout,
                         path="/" if wallet is None else "/wallet/" + urllib.parse.quote(wallet, safe=""))

    def cli(self, *args, wallet=None, timeout=120):
        """Runs korvane-cli against this node (its data directory, its RPC
        port and, when given, -rpcwallet=wallet) with args as typed on a
        command line. The reply parsed as JSON, or the text as printed (a
        string result); a failed call raises JSONRPCError with the error's
        code and message."""
        command = [os.path.join(self.bin_dir, "korvane-cli"), "-datadir=" + self.datadir,
                   "-rpcport=%d" % self.rpc_port]
        if wallet is not None:
            command.append("-rpcwallet=" + wallet)
        command.extend(str(arg) for arg in args)
        result = subprocess.run(command, capture_output=True, text=True, timeout=timeout, stdin=subprocess.DEVNULL)
        if result.returncode != 0:
            code, message = None, result.stderr.strip()
            lines = result.stderr.split("\n")
            if lines and lines[0].startswith("error code: "):
                code = int(lines[0][len("error code: "):])
                message = "\n".join(lines[2:]).rstrip("\n") if len(lines) > 2 and lines[1] == "error message:" else ""
                # The client's hint for a call that needs a wallet.
                hint = '\nTry adding "-rpcwallet=<filename>" option to korvane-cli command line.'
                if code == -19 and message.endswith(hint):
                    message = message[:-len(hint)]
            else:
                self.check_alive()
            raise JSONRPCError({"code": code, "message": message})
        out = result.stdout[:-1] if result.stdout.endswith("\n") else result.stdout
        try:
            return json.loads(out)
        except ValueError:
            return out

    def call(self, method, *params):
        try:
            return self.rpc().call(method, *params)
        except RPCConnectionError:
            self.check_alive()
            raise

    def call_while_working(self, method, *params, wallet=None, stall=WORK_STALL):
        """The call (on the wallet's endpoint when given) for as long as
        the node works on it: for long work whose time follows the machine's
        load, such as a wallet load that derives a million keys. It fails
        once the node ends or stops working (wait_while_working)."""
        call = BackgroundCall(self, method, *params, timeout=None, wallet=wallet)
        self.wait_while_working(call.done, "the answer to %s" % method, stall)
        try:
            return call.result()
        except RPCConnectionError:
            self.wait_after_lost_connection("the answer to %s" % method, stall)
            raise

    def wait_after_lost_connection(self, what, stall=WORK_STALL):
        """After the node closed a connection without an answer: a process
        that ends closes its sockets a moment before its end can be seen, so
        this waits until the node has ended, which fails the test naming
        what was awaited (check_alive), or answers again, and returns then
        (wait_while_working)."""
        def answers():
            try:
                self.rpc(timeout=30).call("uptime")
            except JSONRPCError:
                pass  # an error is an answer too (the warm-up's, say)
            except RPCConnectionError:
                return False
            return True
        try:
            self.wait_while_working(answers, "node %d to end or answer again" % self.index, stall)
        except TestFailure as e:
            raise TestFailure("%s (while waiting for %s, its connection lost)" % (e, what)) from None

    def wait_while_working(self, predicate, what, stall=WORK_STALL):
        """Polls predicate until it returns a true value, which is returned,
        without a deadline while the node works: the wait fails once the
        node's process has ended, or has used less than WORK_SHARE of a
        processor over the last stall seconds (util.wait_while_busy)."""
        return wait_while_busy(predicate, self.process.pid, "node %d" % self.index, what, self.check_alive, stall)

    def wait_for_rpc(self, timeout=START_TIMEOUT, while_working=False):
        """Until a command answers without the warm-up error (-28). A
        process that ends meanwhile fails the wait. while_working: a start
        with long work (wallets that take minutes to load) has no deadline
        while the node works on it (wait_while_working)."""
        def ready():
            code = exit_code(self.process)
            if code is not None:
                raise TestFailure("node %d exited with %s during start-up:\n%s" %
                                  (self.index, code, tail(self.stderr_path, 20)))
            try:
                self.rpc(timeout=30).call("uptime")
                return True
            except JSONRPCError as e:
                if e.code == -28:
                    return False
                raise
            except RPCConnectionError:
                return False
        if while_working:
            self.wait_while_working(ready, "node %d to answer RPC" % self.index)
        else:
            wait_until(ready, timeout, "node %d to answer RPC" % self.index)

    def wait_for_exit(self, timeout=STOP_TIMEOUT):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired as e:
            raise TestFailure("node %d did not exit within %ss" % (self.index, timeout)) from e

    def stop(self, expected_code=0):
        """The stop command, then the exit with expected_code."""
        self.call("stop")
        code = self.wait_for_exit()
        if expected_code is not None and code != expected_code:
            raise TestFailure("node %d exited with %d, expected %d" % (self.index, code, expected_code))
        self.check_sanitizer()
        return code

    def send_signal(self, sig):
        self.process.send_signal(sig)

    def kill(self):
        """SIGKILL: no shutdown runs at all."""
        if self.running():
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()

    def run_to_exit(self, extra_args=(), timeout=STOP_TIMEOUT):
        """Runs korvaned to its end (a start that must fail); returns the exit
        code and what it printed on standard error."""
        result = subprocess.run(self.command(extra_args), stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=timeout, text=True, env=self.environment())
        with open(self.stderr_path, "a") as f:
            f.write(result.stderr)
        self.check_sanitizer(result.stderr)
        return result.returncode, result.stderr

    def check_sanitizer(self, text=None):
        text = read_text(self.stderr_path) if text is None else text
        for mark in SANITIZER_MARKS:
            if mark in text:
                raise TestFailure("node %d: sanitizer report:\n%s" % (self.index, text[-4000:]))

    def wait_for_log(self, needle, timeout=START_TIMEOUT, start=0):
        """Until debug.log holds needle after offset start; returns the
        offset just past it."""
        def found():
            text = self.log_text()
            at = text.find(needle, start)
            return at + len(needle) if at >= 0 else None
        return wait_until(found, timeout, "%r in node %d's debug.log" % (needle, self.index))

    def cleanup(self):
        """At the end of a test: no process is left behind."""
        if self.running():
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()
