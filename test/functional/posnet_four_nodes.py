#!/usr/bin/env python3
"""Four producing nodes of a custom proof-of-stake chain (committee 4,
quorum 3) anchored to the stand-in parent daemon, over real P2P through
loopback relays: one tip, a sendrawtransaction reaching every mempool and
then every coin set, a node SIGKILLed while the other three go on and
catching up after its restart, a parent reorganisation all nodes follow,
and a fifth, non-producing node joining late."""

import json

from test_framework.framework import KorvaneTestFramework, run
from test_framework.posnet import PosNetwork
from test_framework.util import SkipTest, assert_equal, assert_true, wait_until


class FourNodeTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        net = PosNetwork(self, nodes=5, stakers=4, committee=4)
        self.net = net
        producers = net.add_nodes(range(4), lambda i: [j for j in range(4) if j > i])
        for node in producers:
            node.start()
        self.require_command(producers[0], "getblockcount")
        start_height, _ = None, None
        _, start_height = net.wait_for_one_tip(min_height=3)

        self.check_transaction(producers)
        self.check_finality(producers)

        # One producer killed: three of four still make a quorum.
        victim = producers[3]
        victim.kill()
        rest = producers[:3]
        height = max(net.heights(rest))
        net.wait_for_one_tip(rest, min_height=height + 3)
        victim.start()
        tip, height = net.wait_for_one_tip(producers, min_height=max(net.heights(rest)))
        self.check_same_coins(producers)

        # The parent reorganises: every node follows, and they agree again.
        if net.parent:
            reorg = net.parent.control().reorg(3, 5)
            height = max(net.heights(producers))
            net.wait_for_one_tip(producers, min_height=height + 2)

        # A fifth, non-producing node joins late and fetches every block.
        late = net.add_nodes([4], lambda i: [0])[0]
        late.start()
        net.wait_for_one_tip(net.nodes, min_height=max(net.heights(producers)))

        for node in net.nodes:
            node.stop()

    def check_transaction(self, nodes):
        try:
            self.require_command(nodes[0], "sendrawtransaction")
        except SkipTest as e:
            print("not checked: %s" % e)
            return
        code, out, err = self.run_program("korvane-chaintool", "genesis", "-conf=" + self.net.conf_paths[0])
        free = [o for o in json.loads(out)["outputs"] if o["optrue"]][0]
        code, out, err = self.run_program("korvane-chaintool", "spend", "-conf=" + self.net.conf_paths[0], "-bare",
                                          "-prevout=%s:%d" % (free["txid"], free["n"]), "-amount=%d" % free["value"])
        spend = json.loads(out)
        txid = nodes[0].call("sendrawtransaction", spend["hex"], 0)
        assert_equal(txid, spend["txid"], "sendrawtransaction's txid")

        def confirmed_everywhere():
            return all(n.call("gettxout", txid, 0) is not None and txid not in n.call("getrawmempool") for n in nodes)

        def seen_everywhere():
            return all(txid in n.call("getrawmempool") or n.call("gettxout", txid, 0) is not None for n in nodes)
        wait_until(seen_everywhere, 240, "the transaction in every mempool (or block)")
        wait_until(confirmed_everywhere, 240, "the transaction confirmed on every node")

    def check_finality(self, nodes):
        try:
            self.require_command(nodes[0], "getposfinality")
        except SkipTest as e:
            print("not checked: %s" % e)
            return

        def close_behind():
            for n in nodes:
                info = n.call("getposfinality")
                if n.call("getblockcount") - info["finalized_height"] > 3:
                    return False
            return True
        wait_until(close_behind, 240, "finality within 3 blocks of the tip on every node")

    def check_same_coins(self, nodes):
        try:
            self.require_command(nodes[0], "gettxoutsetinfo")
        except SkipTest:
            return

        def equal():
            infos = [n.call("gettxoutsetinfo") for n in nodes]
            return len({(i["bestblock"], i["hash_serialized_2"]) for i in infos}) == 1
        wait_until(equal, 240, "the same coin set on every node at one tip")


if __name__ == "__main__":
    run(FourNodeTest)
