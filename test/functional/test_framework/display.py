"""A virtual X display of its own for the graphical program: one Xvfb (from
the Debian package xvfb) per test run, at the screen size the run looks at.

Xvfb picks a display number that no other X server holds (-displayfd: it
takes the number's lock file itself, so scripts running side by side never
share one) and admits only clients with the run's own cookie (an
Xauthority file in the run's directory)."""

import os
import secrets
import select
import signal
import struct
import subprocess

from .util import TestFailure, die_with_parent, exit_code, tail

# The screen sizes every graphical script looks at its pages in.
SCREEN_SIZES = ((1366, 768), (1024, 768))

START_TIMEOUT = 30


def parse_size(text):
    """'1366x768' -> (1366, 768)."""
    width, _, height = text.lower().partition("x")
    return int(width), int(height)


def size_name(size):
    return "%dx%d" % size


def _auth_entry(cookie):
    """One Xauthority entry for any display of this host (family wild, no
    address, no display number), with the MIT-MAGIC-COOKIE-1 cookie."""
    def field(data):
        return struct.pack(">H", len(data)) + data
    return struct.pack(">H", 0xFFFF) + field(b"") + field(b"") + field(b"MIT-MAGIC-COOKIE-1") + field(cookie)


class VirtualDisplay:
    """An Xvfb server: start() waits until it serves its display, stop()
    ends it (the harness calls it on every way out of a run; a harness that
    is killed takes the server with it)."""

    def __init__(self, directory, size):
        self.directory = directory
        self.size = size
        self.process = None
        self.number = None
        self.auth_path = os.path.join(directory, "Xauthority")
        self.log_path = os.path.join(directory, "xvfb.log")

    @property
    def name(self):
        return ":%d" % self.number

    def start(self):
        os.makedirs(self.directory, mode=0o700, exist_ok=True)
        fd = os.open(self.auth_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "wb") as f:
            f.write(_auth_entry(secrets.token_bytes(16)))
        read_end, write_end = os.pipe()
        log = open(self.log_path, "ab")
        try:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % self.size,
                 "-nolisten", "tcp", "-auth", self.auth_path, "-dpi", "96"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, pass_fds=(write_end,),
                start_new_session=True, preexec_fn=die_with_parent)
        except FileNotFoundError:
            os.close(read_end)
            raise TestFailure("Xvfb is not installed (contrib/install-deps.sh installs the xvfb package)")
        finally:
            os.close(write_end)
            log.close()
        # Xvfb writes the display number and a newline once it serves it;
        # an end of file first means it ended.
        data = b""
        while not data.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], START_TIMEOUT)
            chunk = os.read(read_end, 64) if ready else b""
            if not chunk:
                os.close(read_end)
                self.stop()
                raise TestFailure("Xvfb did not start:\n%s" % tail(self.log_path, 20))
            data += chunk
        os.close(read_end)
        self.number = int(data.strip())
        return self

    def environment(self):
        """What a client of this display needs in its environment.

        The X platform plug-in would probe GLX, and so load Mesa's software
        driver, which it unloads again when the display closes. The widgets
        draw without OpenGL, and a leak report at exit could not name an
        unloaded driver's library (to be suppressed as a system library's),
        so the probe is left out."""
        return {"DISPLAY": self.name, "XAUTHORITY": self.auth_path, "QT_QPA_PLATFORM": "xcb",
                "QT_XCB_GL_INTEGRATION": "none"}

    def stop(self):
        if self.process is None:
            return
        if exit_code(self.process) is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None
