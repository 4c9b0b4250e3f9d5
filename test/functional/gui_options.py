#!/usr/bin/env python3
"""korvane-qt's stored options reach the node: a settings store written
before the start (proxy on at [::1]:9050, listening off, the old default
database cache of 100 MiB at settings version 120000) gives a node with
that proxy and without listening and the cache raised to 450 MiB; a
command-line -dbcache shows in the options dialog's overridden label; the
dialog's reset ends the program and keeps a backup of the old store."""

import os

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_in, assert_true, wait_until

TIMEOUT = 120


class GuiOptionsTest(KorvaneTestFramework):
    def write_store(self, node):
        os.makedirs(os.path.dirname(node.gui_settings_path), mode=0o700, exist_ok=True)
        with open(node.gui_settings_path, "w") as f:
            f.write("[General]\nfUseProxy=true\naddrProxy=\"[::1]:9050\"\nnDatabaseCache=100\n"
                    "nSettingsVersion=120000\nfListen=false\n")

    def modal(self, node):
        return node.gui_state()["modal"]

    def run_test(self):
        self.require_daemon()
        self.require_gui()
        node = self.add_node(gui=True)
        # The store's listening choice is the node's unless the command line
        # or the configuration says otherwise: the harness's bind line goes
        # (a bind needs listening).
        conf = os.path.join(node.datadir, "quillon.conf")
        with open(conf) as f:
            lines = [l for l in f.read().split("\n") if l != "bind=127.0.0.1"]
        with open(conf, "w") as f:
            f.write("\n".join(lines))
        self.write_store(node)
        node.start()
        info = node.call("getnetworkinfo")
        proxies = {n["name"]: n["proxy"] for n in info["networks"]}
        assert_equal(proxies.get("ipv4"), "[::1]:9050", "the stored proxy: %r" % proxies)
        assert_equal(info["localrelay"] is not None, True)
        assert_true(not any(a for a in info.get("localaddresses", [])), "no local addresses without listening")
        # 450 MiB in all: 2 for the block index, 8 for the coin database.
        assert_in("* Using 440.0 MiB for in-memory UTXO set", node.log_text(), "the raised database cache in the log")
        node.stop()

        # A command-line option wins and the dialog names it.
        node.start(["-dbcache=1000"])
        node.gui_menu("Settings", "Options…")
        box = wait_until(lambda: (lambda m: m if m and m["class"] == "OptionsDialog" else None)(self.modal(node)),
                         TIMEOUT, "the options dialog")
        label = node.gui_state("OptionsDialog.overriddenByCommandLineLabel")["widgets"]["OptionsDialog.overriddenByCommandLineLabel"]
        assert_in("-dbcache=1000", label["text"], "the overridden label")
        assert_true(box["title"], "the dialog's title")
        self.look(node, "options")

        # Reset: confirmed, the program ends and the old store is kept.
        node.gui("click", "OptionsDialog.resetButton")
        wait_until(lambda: (lambda m: m if m and m["class"] == "QMessageBox" else None)(self.modal(node)),
                   TIMEOUT, "the reset question")
        self.look(node, "options-reset-question")
        node.gui("press", "Yes")
        code = node.wait_for_exit()
        assert_equal(code, 0, "korvane-qt's exit code after the reset")
        backup = os.path.join(node.chain_dir, "guisettings.ini.bak")
        assert_true(os.path.exists(backup), "the backup of the old store at %s" % backup)
        with open(backup) as f:
            assert_in("9050", f.read(), "the old store in the backup")
        node.check_sanitizer()


if __name__ == "__main__":
    run(GuiOptionsTest)
