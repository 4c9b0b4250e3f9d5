#!/usr/bin/env python3
"""korvane-qt as a node, driven through its test hook (offscreen, one
korvaned peer): the window title, the overlay leaving once the chain is
current, the node window's block count, peers, mempool and ban list
following the node (a peer's 256-character user agent widening its column
only so far, a width the user drags it to kept), the network switch in the status bar, console lines
typed by the user (a sensitive command echoed filtered, a line break typed
as Return, a control character refused), and stop: the
shutdown notice, exit code 0 and a clean shutdown."""

import json
import os

from test_framework.framework import KorvaneTestFramework, run
from test_framework.rpc import JSONRPCError
from test_framework.util import TestFailure, assert_equal, assert_in, assert_raises_rpc_error, assert_true, wait_until

TIMEOUT = 120
COINBASE_MATURITY = 100
# The longest user agent a peer's version message carries.
USER_AGENT_MOST = 256


class GuiNodeTest(KorvaneTestFramework):
    def widget(self, gui, name):
        return gui.gui_state(name)["widgets"][name]

    def wait_widget(self, gui, name, predicate, what):
        return wait_until(lambda: (lambda w: w if predicate(w) else None)(self.widget(gui, name)), TIMEOUT, what)

    def run_test(self):
        self.require_daemon()
        self.require_gui()
        gui = self.add_node(extra_conf=["listen=1"], gui=True)
        peer = self.add_node(extra_conf=["listen=1"])
        gui.start()
        # The peer's user agent is as long as a version message carries
        # (256 characters), with a comment after the version.
        agent = gui.call("getnetworkinfo")["subversion"]
        comment = "c" * (USER_AGENT_MOST - len(agent) - 2)
        peer.start(["-uacomment=" + comment])
        long_agent = peer.call("getnetworkinfo")["subversion"]
        assert_equal(len(long_agent), USER_AGENT_MOST, "the peer's user agent: %r" % long_agent)

        state = gui.gui_state()
        menus = {m["title"]: m["entries"] for m in state["menus"]}
        assert_in("E&xit", menus["&File"], "the File menu")

        # The overlay shows while the chain is behind and leaves with a
        # current tip.
        key_file = os.path.join(self.tmpdir, "miner.json")
        code, out, err = self.run_program("korvane-chaintool", "keyfile", "-conf=" + os.path.join(gui.datadir, "quillon.conf"),
                                          "-out=" + key_file)
        if code != 0:
            raise TestFailure("korvane-chaintool keyfile: " + err)
        key = json.loads(out)[0]
        with open(key_file) as f:
            wif = json.load(f)[0]
        gui.call("generatetoaddress", COINBASE_MATURITY + 1, key["p2wpkh"])
        self.wait_widget(gui, "modalOverlay", lambda w: not w["visible"], "the overlay gone with a current tip")
        self.look(gui, "main-window")
        # A key that opens a modal window without running it there (the
        # wallet creation dialog, shown by the button's click) leaves the
        # keys after it behind that window: the call names the first.
        assert_raises_rpc_error(-8, 'walletFrame.createWalletButton: key 2 ("Space") was not pressed: the widget went away or a '
                                    'modal window opened over it',
                                lambda: gui.gui("key", "walletFrame.createWalletButton", "Space, Space"), exact=True)
        gui.gui_wait_modal(lambda m: m["name"] == "CreateWalletDialog", TIMEOUT, "the wallet creation dialog")
        gui.gui("press", "Cancel")
        gui.gui_wait_no_modal(TIMEOUT, "the wallet creation dialog closed")
        # With the wallet side the node window is a window of its own:
        # open it as a user does, from the Window menu.
        gui.gui_menu("Window", "Information")
        self.wait_widget(gui, "rpcConsole", lambda w: w["visible"], "the node window shown")
        count = gui.call("getblockcount")
        self.wait_widget(gui, "rpcConsole.numberOfBlocks", lambda w: w["text"] == str(count),
                         "the node window's block count at %d" % count)
        assert_equal(gui.gui_state("model.blocks")["fields"]["model.blocks"], count, "the model's block count")
        try:
            gui.gui_state("rpcConsole.noSuchWidget")
            raise TestFailure("an unknown widget was answered")
        except JSONRPCError as e:
            assert_equal((e.code, e.message), (-8, "no such widget: rpcConsole.noSuchWidget"), "an unknown widget")

        # A peer: the connections tool tip and a row in the peer table.
        gui.call("addnode", "127.0.0.1:%d" % peer.p2p_port, "onetry")
        self.wait_widget(gui, "connectionsStatusIcon", lambda w: "1 active connection" in w["tooltip"],
                         "one connection in the tool tip")
        rows = self.wait_widget(gui, "rpcConsole.peerWidget", lambda w: w["row_count"] >= 1, "a peer row")["rows"]
        assert_true(any("127.0.0.1:%d" % peer.p2p_port in " ".join(r) for r in rows), "the peer's address in %r" % rows)
        assert_true(any("Outbound" in " ".join(r) for r in rows), "the direction in %r" % rows)
        assert_true(any("Korvane" in " ".join(r) or "/" in " ".join(r) for r in rows), "the user agent in %r" % rows)
        self.look(gui, "node-window-information", "rpcConsole")
        gui.gui("select", "rpcConsole.tabWidget", "3")
        self.wait_widget(gui, "rpcConsole.tabWidget", lambda w: w["current_index"] == 3, "the peers tab")
        self.look(gui, "node-window-peers", "rpcConsole")
        # The user agent column widens for the peer's long agent only so far
        # (the rest is cut, whole in the tool tip)...
        table = self.widget(gui, "rpcConsole.peerWidget")
        assert_in(long_agent, [r[8] for r in table["rows"]], "the peer's whole user agent in its row")
        width = table["column_widths"][8]
        assert_true(150 <= width <= 400, "the user agent column widened to %d px, within its bound" % width)
        # Scrolled to as a user does (a drag of its edge by nothing), its
        # first 40 characters shown.
        gui.gui("resize", "rpcConsole.peerWidget", "8 %d" % width)
        self.look(gui, "node-window-peers-agent", "rpcConsole")
        # ... and keeps a width the user sets, also as rows come and go.
        gui.gui("resize", "rpcConsole.peerWidget", "8 120")
        assert_equal(self.widget(gui, "rpcConsole.peerWidget")["column_widths"][8], 120, "the width the user set")
        peer_id = gui.call("getpeerinfo")[0]["id"]
        gui.call("disconnectnode", "", peer_id)
        self.wait_widget(gui, "rpcConsole.peerWidget", lambda w: w["row_count"] == 0, "the peer's row gone")
        gui.call("addnode", "127.0.0.1:%d" % peer.p2p_port, "onetry")
        self.wait_widget(gui, "rpcConsole.peerWidget", lambda w: w["row_count"] == 1 and w["rows"][0][8] == long_agent,
                         "the peer's row back")
        assert_equal(self.widget(gui, "rpcConsole.peerWidget")["column_widths"][8], 120, "the width the user set, kept")

        # A transaction in the mempool, then mined.
        coinbase = gui.call("getblock", gui.call("getblockhash", 1))["tx"][0]
        coin = gui.call("gettxout", coinbase, 0)
        raw = gui.call("createrawtransaction", [{"txid": coinbase, "vout": 0}],
                       [{key["p2wpkh"]: round(coin["value"] - 0.001, 8)}])
        signed = gui.call("signrawtransactionwithkey", raw, [wif],
                          [{"txid": coinbase, "vout": 0, "scriptPubKey": coin["scriptPubKey"]["hex"], "amount": coin["value"]}])
        assert_true(signed["complete"], "signed: %r" % signed)
        gui.call("sendrawtransaction", signed["hex"])
        self.wait_widget(gui, "rpcConsole.mempoolNumberTxs", lambda w: w["text"] == "1", "one transaction in the mempool")
        gui.call("generatetoaddress", 1, key["p2wpkh"])
        self.wait_widget(gui, "rpcConsole.mempoolNumberTxs", lambda w: w["text"] == "0", "the mempool empty again")

        # A ban: a row in the ban table.
        gui.call("setban", "192.0.2.7", "add")
        self.wait_widget(gui, "rpcConsole.banlistWidget", lambda w: w["row_count"] == 1, "one ban row")

        # The network switch.
        gui.call("setnetworkactive", False)
        self.wait_widget(gui, "connectionsStatusIcon", lambda w: "Network activity disabled." in w["tooltip"],
                         "the switched-off network in the tool tip")
        gui.call("setnetworkactive", True)

        # The console, typed as a user would: its tab first (Window >
        # Console), since input goes only to what is shown.
        gui.gui_menu("Window", "Console")
        gui.gui("type", "rpcConsole.lineEdit", "getblockcount")
        gui.gui("key", "rpcConsole.lineEdit", "Return")
        self.wait_widget(gui, "rpcConsole.messagesWidget", lambda w: str(gui.call("getblockcount")) in w["text"],
                         "the console's reply to getblockcount")
        gui.gui("type", "rpcConsole.lineEdit", "walletpassphrase secretword 60")
        gui.gui("key", "rpcConsole.lineEdit", "Return")
        text = self.wait_widget(gui, "rpcConsole.messagesWidget", lambda w: "walletpassphrase(…)" in w["text"] or "walletpassphrase (…)" in w["text"],
                                "the sensitive command echoed filtered")["text"]
        assert_true("secretword" not in text, "the passphrase never shown")
        # A line break in typed text is the Return key: the first line is
        # entered, the second waits in the prompt, and the program answers on.
        gui.gui("type", "rpcConsole.lineEdit", "echo hookfirst\nhooksecond")
        self.wait_widget(gui, "rpcConsole.lineEdit", lambda w: w["text"] == "hooksecond", "the second line in the prompt")
        self.wait_widget(gui, "rpcConsole.messagesWidget", lambda w: "echo hookfirst" in w["text"] and "hooksecond" not in w["text"],
                         "the first line entered alone")
        gui.gui("key", "rpcConsole.lineEdit", "Return")
        self.wait_widget(gui, "rpcConsole.messagesWidget", lambda w: "echo hooksecond" not in w["text"] and "hooksecond" in w["text"],
                         "the second line entered as a command of its own")
        # A control character no key types is refused, not typed.
        try:
            gui.gui("type", "rpcConsole.lineEdit", "a\x01b")
            raise TestFailure("a control character was typed")
        except JSONRPCError as e:
            assert_equal((e.code, e.message), (-8, "no key types the character U+0001 at position 1 of the text"),
                         "the control character refused")
        # So are a non-character, which no key types either, and a text
        # longer than the hook types in one call; neither types anything.
        for text, message in (("ok\uffff", "no key types the character U+FFFF at position 2 of the text"),
                              ("x" * 40000, "the text is 40000 characters long; the hook types at most 10000 in one call "
                                            "(as keys, one by one)")):
            try:
                gui.gui("type", "rpcConsole.lineEdit", text)
                raise TestFailure("typed: %r" % message)
            except JSONRPCError as e:
                assert_equal((e.code, e.message), (-8, message), "refused")
            assert_equal(self.widget(gui, "rpcConsole.lineEdit")["text"], "", "nothing typed")
        # With Control held a letter types nothing, whatever else is held.
        gui.gui("key", "rpcConsole.lineEdit", "Ctrl+Alt+Shift+Meta+X")
        assert_equal(self.widget(gui, "rpcConsole.lineEdit")["text"], "", "nothing typed by Ctrl+Alt+Shift+Meta+X")
        # A key name Qt does not know is refused; a key that types no
        # character (page keys, function keys) is pressed.
        try:
            gui.gui("key", "rpcConsole.lineEdit", "PageDown")
            raise TestFailure("an unknown key name was pressed")
        except JSONRPCError as e:
            assert_equal((e.code, e.message), (-8, 'no key is named by key 1 of "PageDown"'), "the unknown key name refused")
        for keys in ("PgDown", "F13", "Ctrl+Menu"):
            gui.gui("key", "rpcConsole.lineEdit", keys)
        # Every key of a sequence is pressed, however long (a character key
        # beyond ASCII with its character), or the call fails naming the one
        # that names no key, and nothing of it is pressed.
        for keys, typed in (("E", "e"), ("E, C", "ec"), ("E, C, H", "ech"), ("E, C, H, O", "echo"),
                            ("E, C, H, O, Space", "echo "), ("E, C, H, O, Space, \u00fc, \u20ac, \u0436, Shift+\u00fc", "echo \u00fc\u20ac\u0436\u00dc")):
            gui.gui("key", "rpcConsole.lineEdit", keys)
            self.wait_widget(gui, "rpcConsole.lineEdit", lambda w: w["text"] == typed, "%r typed by the keys %s" % (typed, keys))
            gui.gui("key", "rpcConsole.lineEdit", "Ctrl+A, Backspace")
            self.wait_widget(gui, "rpcConsole.lineEdit", lambda w: w["text"] == "", "the prompt emptied")
        for keys, at in (("E, C, H, O, PageDown", 5), ("Nonsense", 1), ("E, Ctrl", 2)):
            assert_raises_rpc_error(-8, 'no key is named by key %d of "%s"' % (at, keys),
                                    lambda: gui.gui("key", "rpcConsole.lineEdit", keys), exact=True)
        gui.gui("key", "rpcConsole.lineEdit", "Space")
        self.wait_widget(gui, "rpcConsole.lineEdit", lambda w: w["text"] == " ", "nothing of a refused sequence pressed")
        gui.gui("key", "rpcConsole.lineEdit", "Backspace")
        gui.gui("type", "rpcConsole.lineEdit", "echo keysdone")
        gui.gui("key", "rpcConsole.lineEdit", "Return")
        self.wait_widget(gui, "rpcConsole.messagesWidget", lambda w: "keysdone" in w["text"], "the console answering after those keys")
        # A key that closes the window leaves the keys after it nowhere to
        # go: the call names the first of them; the window opens again.
        assert_raises_rpc_error(-8, 'rpcConsole.lineEdit: key 2 ("A") was not pressed: the widget went away or a modal window '
                                    'opened over it',
                                lambda: gui.gui("key", "rpcConsole.lineEdit", "Escape, A"), exact=True)
        self.wait_widget(gui, "rpcConsole", lambda w: not w["visible"], "the node window closed by Escape")
        gui.gui_menu("Window", "Console")
        self.wait_widget(gui, "rpcConsole", lambda w: w["visible"], "the node window open again")
        # An item the widget does not have, or a button no box shows, is
        # refused, not taken as done.
        assert_raises_rpc_error(-8, "rpcConsole.tabWidget: no item 9 among its 4",
                                lambda: gui.gui("select", "rpcConsole.tabWidget", "9"), exact=True)
        assert_raises_rpc_error(-8, "press: no modal window is open", lambda: gui.gui("press", "OK"), exact=True)
        gui.gui("select", "rpcConsole.tabWidget", "1")
        self.wait_widget(gui, "rpcConsole.tabWidget", lambda w: w["current_index"] == 1, "the console tab")
        self.look(gui, "node-window-console", "rpcConsole")

        assert_equal(gui.gui_state()["title"], "Korvane Raze - [regtest]", "the window title")

        # Stop: the shutdown notice, then a clean exit with 0.
        gui.call("stop")
        code = gui.wait_for_exit()
        assert_equal(code, 0, "korvane-qt's exit code after stop")
        assert_in("Shutdown: done", gui.log_text())
        gui.check_sanitizer()
        peer.stop()


if __name__ == "__main__":
    run(GuiNodeTest)
