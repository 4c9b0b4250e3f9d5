"""A proof-of-stake test network: the chain tool's configuration files,
nodes connected only through the harness's relays, and the stand-in
parent daemon the chain is anchored to."""

import json
import os

from .util import TestFailure, read_text, wait_until


class PosNetwork:
    """nodes producing (stakers) plus extra non-producing nodes; node i
    (a position in the network, not the test's node number) reaches node j
    through relays[(i, j)]: -addnode and -connect name the
    relays, so the node dials nothing else, and cutting a relay cuts the
    link."""

    def __init__(self, test, nodes, stakers, committee, anchored=True, slot_interval=1):
        self.test = test
        self.parent = test.start_fake_parent(blocks=200) if anchored else None
        net = os.path.join(test.tmpdir, "net")
        args = ["posnet", "-dir=" + net, "-nodes=%d" % nodes, "-stakers=%d" % stakers,
                "-committee=%d" % committee, "-slotinterval=%d" % slot_interval, "-freecoins=2100000000000000"]
        if anchored:
            args.append("-parentport=%d" % self.parent.port)
        code, out, err = test.run_program("korvane-chaintool", *args)
        if code != 0:
            raise TestFailure("posnet: " + err)
        self.chain = out.strip()
        self.confs = [read_text(os.path.join(net, "node%d" % i, "quillon.conf")) for i in range(nodes)]
        self.conf_paths = [os.path.join(net, "node%d" % i, "quillon.conf") for i in range(nodes)]
        code, out, err = test.run_program("korvane-chaintool", "genesis", "-conf=" + self.conf_paths[0])
        if code != 0:
            raise TestFailure("genesis: " + err)
        self.genesis = json.loads(out)
        if anchored:
            self.parent.control().setgenesis(self.genesis["parent_genesis"])
        self.nodes = []
        self.by_position = {}
        self.relays = {}

    def add_nodes(self, indices, peers, rate=lambda i, j: 0, delay=lambda i, j: None, extra_conf=(), gui=()):
        """Creates the network's nodes at positions indices (node i runs with
        the chain tool's configuration i); peers(i) names the positions node
        i dials, each through a relay of its own forwarding rate(i, j) bytes
        a second towards i (0: no limit) and holding each chunk back by
        delay(i, j), a (mean, spread) in seconds, or None (see Relay).
        extra_conf: lines every node's configuration gets; gui: the
        positions that run korvane-qt (offscreen, with the test hook) in
        place of korvaned. Positions are
        the network's own, whatever nodes the test started before; relays
        are keyed by them."""
        indices = list(indices)
        for i in indices:
            if i in self.by_position or not 0 <= i < len(self.confs) or indices.count(i) > 1:
                raise TestFailure("position %d of the network is taken or out of range" % i)
        pending = []
        for i in indices:
            node = self.test.add_node(chain=self.chain, conf=self.confs[i], gui=i in gui)
            self.nodes.append(node)
            self.by_position[i] = node
            pending.append((i, node))
        for i, node in pending:
            lines = ["listen=1", "debug=net"] + list(extra_conf)
            for j in peers(i):
                if j not in self.by_position or j == i:
                    raise TestFailure("node %d of the network dials %d, which is not another node of it" % (i, j))
                relay = self.test.add_relay(self.by_position[j].p2p_port, rate=rate(i, j), delay=delay(i, j))
                self.relays[(i, j)] = relay
                lines.append("addnode=127.0.0.1:%d" % relay.port)
                lines.append("connect=127.0.0.1:%d" % relay.port)
            with open(os.path.join(node.datadir, "quillon.conf"), "a") as f:
                f.write("\n".join(lines) + "\n")
        return [node for _, node in pending]

    def add_mesh(self, indices):
        """The nodes at positions indices, each dialing every later one:
        every pair linked once, through a relay of its own."""
        indices = list(indices)
        return self.add_nodes(indices, lambda i: [j for j in indices if j > i])

    def tips(self, nodes=None):
        return [n.call("getbestblockhash") for n in (nodes or self.nodes)]

    def heights(self, nodes=None):
        return [n.call("getblockcount") for n in (nodes or self.nodes)]

    def wait_for_one_tip(self, nodes=None, min_height=0, timeout=240):
        nodes = nodes or self.nodes

        def agree():
            heights = self.heights(nodes)
            tips = self.tips(nodes)
            return len(set(tips)) == 1 and min(heights) >= min_height and (tips[0], heights[0])
        return wait_until(agree, timeout, "one tip at height >= %d on nodes %s" % (min_height, [n.index for n in nodes]))

    def cut(self, pairs):
        for pair in pairs:
            self.relays[pair].cut()

    def heal(self, pairs):
        for pair in pairs:
            self.relays[pair].heal()


def producer_key(conf_text):
    """The staker key (WIF) a node's configuration text holds, or None. The
    tests pass it only inside RPC requests, never on a command line."""
    keys = [l.split("=", 1)[1] for l in conf_text.splitlines() if l.startswith("posproducerkey=")]
    return keys[0] if keys else None
