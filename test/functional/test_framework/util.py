"""Waiting for states, free loopback ports, the processors a test may use
and small file helpers."""

import ctypes
import errno
import fcntl
import os
import random
import signal
import socket
import tempfile
import time

from .rpc import JSONRPCError


class TestFailure(Exception):
    """A check of a functional test failed."""


class SkipTest(Exception):
    """The test cannot run in this tree yet (the reason is printed)."""


def wait_until(predicate, timeout, what):
    """Polls predicate until it returns a true value, which is returned.

    Fails after timeout seconds with a message naming what was awaited.
    Waiting is for a state, never for a time: the deadline only bounds it.
    """
    deadline = time.monotonic() + timeout
    delay = 0.02
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TestFailure("timed out after %ss waiting for %s" % (timeout, what))
        time.sleep(delay)
        delay = min(delay * 2, 0.25)


def usable_processors():
    """The processors this process may run on: its affinity, which taskset
    or a container's set of processors narrows (the machine's count does
    not)."""
    return len(os.sched_getaffinity(0))


def process_cpu_seconds(pid):
    """The processor time (user and system, all threads) process pid has
    used so far, in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        # The fields after the command's name, which may hold blanks and
        # parentheses: state, ..., utime and stime (fields 14 and 15).
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def exit_code(process):
    """The exit code of the subprocess.Popen process (the signal's number
    negated when a signal ended it), or None while it runs.

    Popen.poll() answers None without looking while another thread waits
    for the same process (that wait holds the lock poll() needs), so a
    thread that asks while another kills and waits (KorvaneNode.kill() from
    a timer) would take an ended process for a running one. This looks at
    the process itself with waitid(WNOWAIT), which leaves an ended process
    for the wait that reaps it."""
    code = process.poll()
    if code is not None:
        return code
    try:
        info = os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT)
    except ChildProcessError:
        # Reaped meanwhile by the other thread's wait, which sets the code
        # as it returns.
        return process.wait()
    if info is None:
        return None
    return info.si_status if info.si_code == os.CLD_EXITED else -info.si_status


# A wait for long work (a wallet load that derives a million keys, beside
# other loads on few processors) has no deadline: it fails once the process
# doing it has used less than WORK_SHARE of a processor over WORK_STALL
# seconds, i.e. stopped working on it (an idle node uses about a
# thousandth; work that gets even a tenth of a processor far more).
WORK_STALL = 60
WORK_SHARE = 1 / 60


def wait_while_busy(predicate, pid, who, what, check=None, stall=WORK_STALL):
    """Polls predicate until it returns a true value, which is returned,
    without a deadline while process pid (who: its name in the failure)
    works: check (when given) is called after each unmet poll and may fail
    the wait (the process has ended, say); the wait fails once the process
    has used less than WORK_SHARE of a processor over the last stall
    seconds."""
    def used():
        try:
            return process_cpu_seconds(pid)
        except OSError:
            if check is not None:
                check()
            raise
    mark, mark_used = time.monotonic(), used()
    delay = 0.02
    while True:
        value = predicate()
        if value:
            return value
        if check is not None:
            check()
        if time.monotonic() - mark >= stall:
            now_used = used()
            if now_used - mark_used < stall * WORK_SHARE:
                raise TestFailure("%s stopped working while waiting for %s: %.2f s of processor time in the last %g s" %
                                  (who, what, now_used - mark_used, stall))
            mark, mark_used = time.monotonic(), now_used
        time.sleep(delay)
        delay = min(delay * 2, 0.25)


def _ephemeral_floor():
    """The lowest port the system hands out for binds to port 0 and for
    outgoing connections (ip_local_port_range), or 32768."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return 32768


_port_rng = random.SystemRandom()

# Ports handed out by free_port stay reserved for the whole test process:
# one byte of this file per port, under a POSIX record lock that the system
# drops when the process ends, however it ends. Every harness process on the
# machine (parallel tests, other build trees) takes its ports through the
# same file, so two tests never hold the same port between a probe and a
# node's bind, however late that bind comes. The file lives outside any
# test's directory: removing a test's directory never frees a port.
PORT_LOCK_FILE = os.path.join(tempfile.gettempdir(), ".korvane-functional-ports.lock")
_port_lock_fd = None


def _open_port_lock():
    """The port lock file, opened for reading and writing. It is shared by
    every user's harness: where it exists it is opened without O_CREAT (a
    system that protects files in its sticky temporary folder refuses
    O_CREAT on another user's file), and whoever makes it makes it readable
    and writable by all, whatever the umask. A user who may not open it
    takes a file of their own beside it."""
    for path, mode in ((PORT_LOCK_FILE, 0o666), ("%s-%d" % (PORT_LOCK_FILE, os.getuid()), 0o600)):
        for _ in range(10):
            try:
                return os.open(path, os.O_RDWR)
            except FileNotFoundError:
                pass
            except PermissionError:
                break
            try:
                fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_EXCL, mode)
            except FileExistsError:
                continue  # made meanwhile by another process: opened as it is
            os.fchmod(fd, mode)
            return fd
    raise TestFailure("cannot open the port lock file %s" % PORT_LOCK_FILE)
_reserved_ports = set()


def _reserve(port):
    """Takes port's lock without waiting; False if another process holds it."""
    global _port_lock_fd
    if port in _reserved_ports:
        return False
    if _port_lock_fd is None:
        # Opened once and never closed: closing any descriptor of the file
        # would drop every lock this process holds on it.
        _port_lock_fd = _open_port_lock()
    try:
        fcntl.lockf(_port_lock_fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, port, os.SEEK_SET)
    except OSError as e:
        if e.errno in (errno.EACCES, errno.EAGAIN):
            return False
        raise
    _reserved_ports.add(port)
    return True


def free_port():
    """A port on 127.0.0.1 that was free a moment ago and that no other test
    process takes until this one ends. It is chosen below the system's
    ephemeral range: every other test binds port 0 and every outgoing
    connection takes an ephemeral port, so neither can take it between
    this probe and the node's own bind."""
    floor = _ephemeral_floor()
    low = 10000 if floor > 12000 else 1024
    for _ in range(1000):
        port = _port_rng.randrange(low, floor)
        if not _reserve(port):
            continue
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                # Held by something outside the harness: keep it reserved
                # so that this process does not probe it again.
                continue
        return port
    raise TestFailure("no free port on 127.0.0.1 between %d and %d" % (low, floor))


def assert_equal(a, b, what=""):
    if a != b:
        raise TestFailure("%s: %r != %r" % (what or "not equal", a, b))


def assert_true(value, what):
    if not value:
        raise TestFailure(what)


def assert_in(needle, haystack, what=""):
    if needle not in haystack:
        raise TestFailure("%s: %r not found in %r" % (what or "missing text", needle, haystack[-2000:]))


def read_text(path):
    try:
        with open(path, "r", encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def secrets_in(text, secrets):
    """The secrets (strings) that occur in text: the same answer as testing
    `secret in text` for each, in about one pass over text however many
    secrets there are (a node's -debug=all log of tens of megabytes against
    every key and script of a wallet's dump). An occurrence of a secret at
    least 2q - 1 long holds one of its q-long pieces at a position of text
    that q divides: only those positions are looked up, among the pieces of
    every secret, and each hit is checked whole. A short secret is searched
    for as it is."""
    short = {secret for secret in secrets if len(secret) < 16}
    found = {secret for secret in short if secret in text}
    long = set(secrets) - short
    if not long:
        return found
    q = (min(len(secret) for secret in long) + 1) // 2
    pieces = {}
    for secret in long:
        for offset in range(q):
            pieces.setdefault(secret[offset:offset + q], []).append((secret, offset))
    for at in range(0, len(text) - q + 1, q):
        for secret, offset in pieces.get(text[at:at + q], ()):
            if at >= offset and text.startswith(secret, at - offset):
                found.add(secret)
    return found


def tail(path, lines=40):
    text = read_text(path)
    return "\n".join(text.splitlines()[-lines:])


def file_mode(path):
    return os.stat(path).st_mode & 0o777


def die_with_parent():
    """For subprocess.Popen(preexec_fn=...): the child gets SIGKILL when the
    test process ends, however it ends (a harness killed by a time-out
    leaves no node behind)."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def assert_raises_rpc_error(code, message, call, *params, exact=False):
    """call(*params) (a node's call, say) must fail with a JSON-RPC error of
    code whose message holds message, or with exact is message (None: any
    message); returns the error."""
    try:
        result = call(*params)
    except JSONRPCError as e:
        text = e.message or ""
        matches = message is None or (text == message if exact else message in text)
        if e.code != code or not matches:
            raise TestFailure("%r: expected error %s %s%r, got %s %r" % (
                params[:1], code, "exactly " if exact else "", message, e.code, e.message)) from e
        return e
    raise TestFailure("%r: expected error %s %r, the call returned %r" % (params[:1], code, message, result))
