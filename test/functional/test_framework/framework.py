"""The base of every functional test: temporary directories, nodes, the
stand-in parent daemon and relays, and the report of a failure.

A test subclasses KorvaneTestFramework, sets num_nodes (and what
set_test_params changes) and writes run_test. The test's directories are
made under the build tree (functional-tmp/), not in the machine's shared
temporary directory, where other sessions' clean-ups could remove them
under a running node. On success every directory is removed; on failure
they are kept, their paths printed, and the tails of each node's
debug.log and standard error shown. Every process the test
started is ended in all cases. Exit codes: 0 pass, 1 fail, 77 skipped.

A graphical script (gui_*.py) runs korvane-qt on an X display of its own
(Xvfb), once per screen size it is given (--screen WxH, repeatable; both
sizes of SCREEN_SIZES by default), each run in fresh directories. Its
look() saves the shown window's picture under qt-screenshots/<script>/ in
the build tree and checks what the user cannot read on it; the run fails
at its end with every fault its looks found."""

import argparse
import base64
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import traceback

from .fakeparent import FakeParent
from .display import SCREEN_SIZES, VirtualDisplay, parse_size, size_name
from .fakerelay import FakeRelay
from .node import KorvaneNode
from .relay import Relay
from .util import (WORK_STALL, SkipTest, TestFailure, die_with_parent, exit_code, read_text, tail, usable_processors,
                   wait_while_busy)

SKIP_EXIT_CODE = 77


def test_root(build_dir):
    """Where the tests of a build tree make their directories:
    KORVANE_TEST_TMPDIR if set, else functional-tmp/ in the build tree."""
    root = os.environ.get("KORVANE_TEST_TMPDIR") or os.path.join(build_dir, "functional-tmp")
    os.makedirs(root, mode=0o700, exist_ok=True)
    return root


def default_build_dir():
    here = os.path.dirname(os.path.abspath(__file__))
    return os.environ.get("KORVANE_BUILD_DIR", os.path.join(here, "..", "..", "..", "build"))


class KorvaneTestFramework:
    num_nodes = 0

    def set_test_params(self):
        """Override to change num_nodes and the like."""

    def run_test(self):
        raise NotImplementedError

    # ---- helpers for tests -------------------------------------------------

    def add_node(self, chain="regtest", conf=None, extra_conf=(), gui=False):
        """A korvaned node, or with gui a korvane-qt one (on the run's X
        display, with the test hook)."""
        index = len(self.nodes)
        node = KorvaneNode(index, os.path.join(self.tmpdir, "node%d" % index), self.bin_dir,
                           chain=chain, conf=conf, extra_conf=extra_conf, gui=gui,
                           display=self.x_display() if gui else None)
        self.nodes.append(node)
        return node

    def x_display(self):
        """The run's X display at its screen size, started on first use."""
        if self.display is None:
            self.display = VirtualDisplay(os.path.join(self.tmpdir, "display"), self.screen).start()
        return self.display

    def look(self, node, name, window=None):
        """What the user sees of the shown window now (or of the named
        top-level window): its picture saved as
        qt-screenshots/<script>/<name>-<W>x<H>.png in the build tree, and
        the layout check's faults kept for the end of the run."""
        args = [name] if window is None else [name, window]
        picture = node.gui("grab", *args)
        folder = os.path.join(self.build_dir, "qt-screenshots", self.script_name)
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "%s-%s.png" % (name, size_name(self.screen)))
        with open(path, "wb") as f:
            f.write(base64.b64decode(picture["png"]))
        check = node.gui("layoutcheck", *([] if window is None else [window]))
        print("LOOK: %s (%s): window %s %dx%d, least %dx%d, %d faults" % (
            name, size_name(self.screen), check["window"], check["size"][0], check["size"][1],
            check["minimum"][0], check["minimum"][1], len(check["faults"])))
        for fault in check["faults"]:
            line = "%s (%s, window %s %dx%d): %s" % (name, size_name(self.screen), check["window"],
                                                    check["size"][0], check["size"][1], fault)
            print("LAYOUT: " + line)
            self.layout_faults.append(line)
        return check

    def start_fake_parent(self, blocks=200):
        parent = FakeParent(self.bin_dir, os.path.join(self.tmpdir, "fakeparent"), blocks=blocks)
        self.fake_parents.append(parent)
        return parent

    def start_fake_relay(self):
        relay = FakeRelay(self.bin_dir, os.path.join(self.tmpdir, "fakerelay%d" % len(self.fake_relays)))
        self.fake_relays.append(relay)
        return relay

    def add_relay(self, target_port, rate=0, delay=None):
        relay = Relay(target_port, rate=rate, delay=delay)
        self.relays.append(relay)
        return relay

    def program(self, name):
        return os.path.join(self.bin_dir, name)

    def processors(self):
        """How many processors the test's own work side by side may keep
        busy: those the test may run on (its affinity, not the machine's
        count), and under ctest no more than the slots it reserves for the
        script (its PROCESSORS property, given as KORVANE_TEST_PROCESSORS),
        as the scripts running beside it share the others."""
        count = usable_processors()
        slots = os.environ.get("KORVANE_TEST_PROCESSORS")
        if slots:
            count = min(count, max(1, int(slots)))
        return count

    def run_program(self, name, *args, input_text=None, timeout=120, env=None):
        """Runs one of the tree's programs to its end: (code, stdout, stderr)."""
        result = subprocess.run([self.program(name)] + list(args), input=input_text, capture_output=True,
                                text=True, timeout=timeout, env=env,
                                stdin=None if input_text is not None else subprocess.DEVNULL)
        return result.returncode, result.stdout, result.stderr

    def run_program_while_working(self, name, *args, env=None, stall=WORK_STALL):
        """run_program for long work whose time follows the machine's load
        (the wallet tool's load of a wallet of many keys): no deadline while
        the program works; it is killed and the test fails once it has used
        less than WORK_SHARE of a processor over stall seconds
        (util.wait_while_busy)."""
        with tempfile.TemporaryFile("w+", dir=self.tmpdir) as out, tempfile.TemporaryFile("w+", dir=self.tmpdir) as err:
            process = subprocess.Popen([self.program(name)] + list(args), stdin=subprocess.DEVNULL, stdout=out,
                                       stderr=err, env=env, start_new_session=True, preexec_fn=die_with_parent)
            try:
                wait_while_busy(lambda: exit_code(process) is not None, process.pid, name, "its end", stall=stall)
            finally:
                if exit_code(process) is None:
                    process.kill()
                process.wait()
            out.seek(0)
            err.seek(0)
            return process.returncode, out.read(), err.read()

    def require_daemon(self):
        """Skips unless korvaned is the real daemon: it registers the
        server's options (-rpcport) once start-up is built."""
        code, out, _ = self.run_program("korvaned", "-help")
        if code != 0 or "-rpcport=<port>" not in out:
            raise SkipTest("korvaned does not run a node yet")

    def sanitized(self):
        """Whether the programs are built with AddressSanitizer, whose shadow
        memory needs an address space far beyond any limit, and whose
        allocator ends a process on an allocation it cannot make."""
        try:
            with open(os.path.join(self.build_dir, "CMakeCache.txt")) as f:
                return any(line.strip() == "KORVANE_SANITIZE:BOOL=ON" for line in f)
        except OSError:
            return False

    def require_gui(self):
        """Skips unless korvane-qt is built beside korvaned."""
        if not os.path.exists(self.program("korvane-qt")):
            raise SkipTest("korvane-qt is not built")

    def require_command(self, node, method):
        """Skips unless the running node serves method."""
        help_text = node.call("help")
        if not any(line.split(" ")[0] == method for line in help_text.splitlines()):
            raise SkipTest("korvaned does not serve %s yet" % method)

    # ---- the run -----------------------------------------------------------

    def main(self):
        parser = argparse.ArgumentParser(description=self.__doc__)
        parser.add_argument("--builddir", default=default_build_dir())
        parser.add_argument("--keep", action="store_true", help="keep the directories even on success")
        parser.add_argument("--screen", action="append", type=parse_size,
                            help="a screen size WxH a graphical script runs at (repeatable; default: %s)" %
                            ", ".join(size_name(s) for s in SCREEN_SIZES))
        args = parser.parse_args()
        self.build_dir = os.path.abspath(args.builddir)
        self.bin_dir = os.path.join(self.build_dir, "bin")
        self.source_dir = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
        self.script_name = os.path.splitext(os.path.basename(sys.argv[0]))[0]
        # A terminated harness ends as an exit does: its processes (the X
        # server among them) are stopped on the way out.
        signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(128 + signum))
        graphical = self.script_name.startswith("gui_")
        screens = (args.screen or list(SCREEN_SIZES)) if graphical else [None]
        status = 0
        for screen in screens:
            if screen is not None:
                print("---- screen %s ----" % size_name(screen))
                sys.stdout.flush()
            status = self.run_once(screen)
            if status != 0:
                break
        return status

    def run_once(self, screen):
        self.screen = screen
        self.display = None
        self.layout_faults = []
        self.nodes = []
        self.fake_parents = []
        self.fake_relays = []
        self.relays = []
        os.umask(0o077)
        self.tmpdir = tempfile.mkdtemp(prefix="korvane_%s_" % type(self).__name__, dir=test_root(self.build_dir))
        status = 1
        try:
            self.set_test_params()
            self.run_test()
            if self.layout_faults:
                raise TestFailure("the layout check found %d faults:\n  %s" %
                                  (len(self.layout_faults), "\n  ".join(self.layout_faults)))
            status = 0
        except SkipTest as e:
            print("SKIPPED: %s" % e)
            status = SKIP_EXIT_CODE
        except (TestFailure, AssertionError) as e:
            print("FAILED: %s" % e)
            traceback.print_exc()
        except Exception as e:  # a test that breaks is a failed test
            print("FAILED with an unexpected error: %r" % e)
            traceback.print_exc()
        finally:
            status = self.teardown(status)
        return status

    def teardown(self, status):
        if not os.path.isdir(self.tmpdir):
            # Nothing in the harness removes it before this point: another
            # process did, and whatever failed next is its consequence.
            print("FAILED: the test's directory %s was removed while the test ran, "
                  "by a process outside this test" % self.tmpdir)
            status = 1
        for node in self.nodes:
            node.cleanup()
            try:
                node.check_sanitizer()
            except TestFailure as e:
                print("FAILED: %s" % e)
                status = 1
        for relay in self.relays:
            relay.close()
        for parent in self.fake_parents:
            parent.stop()
        for fake_relay in self.fake_relays:
            fake_relay.stop()
        if self.display is not None:
            self.display.stop()
        if status == 1:
            if os.path.isdir(self.tmpdir):
                print("The test's directories are kept in %s" % self.tmpdir)
            for node in self.nodes:
                print("---- node %d debug.log (last lines) ----\n%s" % (node.index, tail(node.debug_log)))
                err = tail(node.stderr_path, 20)
                if err:
                    print("---- node %d standard error ----\n%s" % (node.index, err))
            for parent in self.fake_parents:
                print("---- stand-in parent daemon ----\n%s" % tail(parent.log_path, 20))
        elif not self.keep_dirs():
            shutil.rmtree(self.tmpdir, ignore_errors=True)
        sys.stdout.flush()
        return status

    def keep_dirs(self):
        return "--keep" in sys.argv


def run(test_class):
    sys.exit(test_class().main())
