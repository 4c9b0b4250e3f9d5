"""Waiting for states, free loopback ports and small file helpers."""

import ctypes
import os
import random
import signal
import socket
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


def _ephemeral_floor():
    """The lowest port the system hands out for binds to port 0 and for
    outgoing connections (ip_local_port_range), or 32768."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return 32768


_port_rng = random.SystemRandom()


def free_port():
    """A port on 127.0.0.1 that was free a moment ago, chosen below the
    system's ephemeral range: every other test binds port 0 and every
    outgoing connection takes an ephemeral port, so neither can take it
    between this probe and the node's own bind."""
    floor = _ephemeral_floor()
    low = 10000 if floor > 12000 else 1024
    for _ in range(200):
        port = _port_rng.randrange(low, floor)
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port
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
