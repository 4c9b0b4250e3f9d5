#!/usr/bin/env python3
"""Settings > Price server... on a machine where the price-server script is
nowhere the program looks: the box that says so names the program's folder
and its ancestors, keeps the folders below them (which may be every
sub-folder of the root and of the temporary folder) in its details, and
stays on the screen with its details shown and hidden, its buttons within
reach; Cancel closes it and starts nothing."""

import os

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_in, assert_true, wait_until

TIMEOUT = 120
TITLE = "Price server"


class GuiPriceServerBoxTest(KorvaneTestFramework):
    def box(self, node, predicate, what):
        return node.gui_wait_modal(lambda m: m["class"] == "QMessageBox" and m["title"] == TITLE and predicate(m), TIMEOUT, what)

    def fits(self, check, what):
        width, height = check["size"]
        screen_width, screen_height = check["screen"]
        assert_true(width <= screen_width and height <= screen_height,
                    "%s: %dx%d on a %dx%d screen" % (what, width, height, screen_width, screen_height))

    def run_test(self):
        self.require_daemon()
        self.require_gui()
        node = self.add_node(gui=True)
        node.start()

        node.gui_menu("Settings", "Price server…")
        shown = self.box(node, lambda m: True, "the price-server box")
        self.fits(self.look(node, "price-server-not-found"), "the box")
        lines = shown["text"].split("\n")
        assert_true(shown["text"].startswith("Could not find the price-server script (price_server.py)."), shown["text"])
        assert_in(os.path.realpath(self.bin_dir), lines, "the program's folder among the places named")
        assert_true(len(lines) <= 20, "the box's text has %d lines:\n%s" % (len(lines), shown["text"]))
        assert_in("Cancel", shown["buttons"])
        assert_in("Locate…", shown["buttons"])
        details = [b for b in shown["buttons"] if b.startswith("Show Details")]
        if any(l.startswith("and in ") and l.endswith("just below these (see the details).") for l in lines):
            # The whole list, one folder a line, the named ones among them.
            folders = shown["detailed_text"].split("\n")
            assert_in(os.path.realpath(self.bin_dir), folders, "the program's folder in the details")
            assert_true(len(folders) > len(lines) - 6, "the details list every folder searched")
            assert_equal(len(details), 1, "the details button: %r" % shown["buttons"])
        else:
            assert_equal(shown["detailed_text"], "", "no details when every folder is named")

        if details:
            node.gui("press", details[0])
            opened = self.box(node, lambda m: any(b.startswith("Hide Details") for b in m["buttons"]), "the details shown")
            assert_in("Cancel", opened["buttons"])
            self.fits(self.look(node, "price-server-not-found-details"), "the box with its details")

        node.gui("press", "Cancel")
        wait_until(lambda: node.gui_modal() is None, TIMEOUT, "the box closed")
        node.stop()


if __name__ == "__main__":
    run(GuiPriceServerBoxTest)
