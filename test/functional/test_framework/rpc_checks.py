"""The exact-message RPC error check under its older name, kept for the
scripts that still import it from here; util.assert_raises_rpc_error is
the one implementation."""

from .util import assert_raises_rpc_error


def assert_rpc_error(code, message, fn, *args):
    """fn(*args) fails with exactly code and message."""
    return assert_raises_rpc_error(code, message, fn, *args, exact=True)
