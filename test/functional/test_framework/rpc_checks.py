"""Checks of RPC answers that the functional tests share."""

from .rpc import JSONRPCError
from .util import TestFailure, assert_equal


def assert_rpc_error(code, message, fn, *args):
    """fn(*args) (a node's call, say) fails with exactly code and message."""
    try:
        fn(*args)
    except JSONRPCError as e:
        assert_equal((e.code, e.message), (code, message), "error of %r" % (args[:1],))
        return
    raise TestFailure("no error from %r, expected %d %r" % (args[:1], code, message))
