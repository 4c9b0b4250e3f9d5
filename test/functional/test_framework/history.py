"""The wallet's history page as a user sees it through the test hook: its
rows (and the fee lines shown below them), the wait for the page of a
wallet that has just loaded, and the search field."""

from .util import wait_until

TIMEOUT = 120
TREE = "transactionView"


def tree(gui):
    return gui.gui_state(TREE)["widgets"][TREE]


def rows(gui):
    return tree(gui)["rows"]


def wait_rows(gui, predicate, what, timeout=TIMEOUT):
    seen = []

    def check():
        shown = rows(gui)
        seen[:] = [len(shown)]
        return shown if predicate(shown) else None
    try:
        return wait_until(check, timeout, what)
    except Exception:
        print("rows seen last: %r" % seen)
        raise


def wait_page(gui, timeout=TIMEOUT):
    """Until the wallet's history page exists (the window adds a loaded
    wallet's view on its own thread of events)."""
    wait_until(lambda: gui.gui_widget(TREE) is not None, timeout, "the history page")


def search(gui, text, whole_history=lambda shown: True, timeout=TIMEOUT):
    """Types `text` into the search field, replacing what it held; with an
    empty text waits until `whole_history` holds for the rows shown."""
    state = gui.gui_state("searchField")["widgets"]["searchField"]
    if state["text"]:
        gui.gui("key", "searchField", "Ctrl+A")
        gui.gui("key", "searchField", "Backspace")
    if text:
        gui.gui("type", "searchField", text)
    else:
        wait_until(lambda: whole_history(rows(gui)), timeout, "the whole history after the search")
