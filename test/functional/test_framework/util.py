"""Waiting for states, free loopback ports and small file helpers."""

import ctypes
import os
import signal
import socket
import time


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


def free_port():
    """A port on 127.0.0.1 that was free a moment ago (bound to 0, read back
    and released). The caller binds it at once; a lost race shows as a bind
    failure, which the node reports."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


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
