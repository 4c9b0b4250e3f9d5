#!/usr/bin/env python3
"""Restarts after a SIGKILL that came before the block index was written
again: the payer's node P knows only the blocks of its last flush, and the
wallet's records still place its payments in the later blocks. None of them
may go back into any mempool (P's or a peer's) while its block can still
come; where those blocks are gone for good (P's own chain grows past where
they stood, without them) they are submitted and confirmed again; and the
payment that really was pending (made just before the kill) goes out.

One chain is made once: C (an older copy, synced to the last flush and
stopped cleanly), P paying another wallet, a block every few payments, H
(the holder, synced to P's tip and stopped cleanly), a pending payment, the
kill. Each row starts from copies of those three data directories:
- no peer: P alone, a single staker that goes on producing;
- the only peer unreachable past the wait for headers (mock time ends it);
- a peer behind: C alone answers, with a header P already has;
- a peer behind, and the holder behind a slow link (600 ms each way);
- the holder.

Validation debug lines name every transaction a mempool takes
("Enqueuing TransactionAddedToMempool: txid=..."); the wallet logs what it
holds at load and each pass ("ResubmitOnceCaughtUp: ...")."""

import re
import shutil
import time

from test_framework.framework import KorvaneTestFramework, run
from test_framework.unclean_stop import assert_back_at_flush, pay_in_blocks
from test_framework.util import assert_equal, free_port, wait_until

COINBASE_MATURITY = 100
PAYMENTS = 40
# Payments per block.
PER_BLOCK = 4
# Past the node's wait for a peer's answer on headers (120 s).
HEADERS_WAIT_JUMP = 240
LINK_DELAY = (0.6, 0.0)
ADDED = re.compile(r"Enqueuing TransactionAddedToMempool: txid=([0-9a-f]{64})")
HELD = re.compile(r"(\d+) transactions held for blocks the node does not know, which stood at most at height (\d+)")
RELEASED = re.compile(r"ResubmitOnceCaughtUp: (\d+) held transactions released \((\d+) with their blocks known to the node, "
                      r"(\d+) with its chain past height")
RESUBMITTED = re.compile(r"ResubmitOnceCaughtUp: resubmit (\d+) pending transactions")
PASS = re.compile(r"ResubmitOnceCaughtUp: ")
TIP = re.compile(r"UpdateTip: new best=[0-9a-f]{64} height=(\d+)")

# name, the peers started from their copies ("C", "H", "H slow"), whether
# P waits for headers first (a wait the mock clock ends), and whether the
# lost blocks come back (from the holder) or are gone for good.
ROWS = [
    ("no peer", [], False, False),
    ("the only peer unreachable", ["unreachable"], True, False),
    ("a peer behind", ["C"], False, False),
    ("a peer behind, the holder behind a slow link", ["C", "H slow"], False, True),
    ("the holder", ["H"], False, True),
]


class ResubmitRestartsTest(KorvaneTestFramework):
    def make_chain(self):
        p, c, h = self.p, self.c, self.h
        p.start(["-connect=0"])
        self.require_command(p, "sendtoaddress")
        p.call("createwallet", "w")
        p.call("createwallet", "payee")
        w = p.rpc(wallet="w")
        payee = p.rpc(wallet="payee")
        # A mature coin for every payment: none has to wait for another.
        p.call("generatetoaddress", COINBASE_MATURITY + PAYMENTS, w.call("getnewaddress"))
        # C takes the chain so far, and stops cleanly: the older copy.
        c.start()
        c.call("addnode", "127.0.0.1:%d" % p.p2p_port, "onetry")
        flushed = p.call("getblockcount")
        wait_until(lambda: c.call("getblockcount") == flushed, 120, "C at the payer's tip")
        c.stop()
        # A clean restart: P's block index is written up to here, and the
        # kill comes before it is written again.
        p.stop()
        p.start(["-connect=0", "-wallet=w", "-wallet=payee"])
        w = p.rpc(wallet="w")
        payee = p.rpc(wallet="payee")
        to = payee.call("getnewaddress")
        confirmed = pay_in_blocks(p, w, to, payee, PAYMENTS, PER_BLOCK, 0.5)
        tip = p.call("getblockcount")
        tip_hash = p.call("getbestblockhash")
        assert_equal(p.call("getmempoolinfo")["size"], 0, "every payment mined")
        # The holder takes the whole chain, and stops cleanly.
        h.start()
        h.call("addnode", "127.0.0.1:%d" % p.p2p_port, "onetry")
        wait_until(lambda: h.call("getblockcount") == tip, 120, "the holder at the payer's tip")
        h.stop()
        # Just before the kill: a payment really pending.
        pending = w.call("sendtoaddress", to, 0.25)
        p.kill()
        for node in (p, c, h):
            shutil.copytree(node.datadir, node.datadir + ".copy", symlinks=True)
        return flushed, tip, tip_hash, confirmed, pending

    def restore(self, node):
        shutil.rmtree(node.datadir)
        shutil.copytree(node.datadir + ".copy", node.datadir, symlinks=True)

    def added(self, node, offset):
        return set(ADDED.findall(node.log_text()[offset.get(node.index, 0):]))

    def heights_taken(self, node, offset, txids):
        """The node's height when its mempool first took each of txids
        (its debug log in order: tips and the mempool's takes)."""
        height, taken = None, {}
        for line in node.log_text()[offset.get(node.index, 0):].splitlines():
            tip = TIP.search(line)
            if tip:
                height = int(tip.group(1))
                continue
            added = ADDED.search(line)
            if added and added.group(1) in txids and added.group(1) not in taken:
                taken[added.group(1)] = height
        return taken

    def check_none_in_a_mempool(self, name, when, nodes, offset, confirmed):
        for node in nodes:
            in_pool = set(node.call("getrawmempool")) | self.added(node, offset)
            assert_equal(sorted(in_pool & set(confirmed)), [],
                         "%s, %s: confirmed payments taken by node %d's mempool" % (name, when, node.index))

    def run_row(self, name, peers, waits_for_headers, blocks_come_back, chain):
        flushed, tip, tip_hash, confirmed, pending = chain
        p, c, h = self.p, self.c, self.h
        for node in (p, c, h):
            self.restore(node)
        running = []
        args = ["-wallet=w", "-debug=validation"]
        if "C" in peers:
            c.start(["-debug=validation"])
            running.append(c)
            args.append("-connect=127.0.0.1:%d" % c.p2p_port)
        if "H" in peers or "H slow" in peers:
            h.start(["-debug=validation"])
            running.append(h)
            if "H slow" in peers:
                relay = self.add_relay(h.p2p_port, delay=LINK_DELAY)
                args.append("-connect=127.0.0.1:%d" % relay.port)
            else:
                args.append("-connect=127.0.0.1:%d" % h.p2p_port)
        if "unreachable" in peers:
            args.append("-connect=127.0.0.1:%d" % free_port())
        if not peers:
            args.append("-connect=0")
        offset = {node.index: len(node.log_text()) for node in running}
        offset[p.index] = len(p.log_text())
        p.start(args)
        w = p.rpc(wallet="w")
        nodes = [p] + running

        def clock():
            # The wait for the unreachable peer's headers ends: the node's
            # clock runs that far ahead from now on.
            if waits_for_headers:
                p.call("setmocktime", int(time.time()) + HEADERS_WAIT_JUMP)

        def log():
            return p.log_text()[offset[p.index]:]

        def logged_pass():
            clock()
            return PASS.search(log())
        wait_until(logged_pass, 120, "%s: the wallet's pass once the node counts as caught up" % name)
        if not blocks_come_back:
            # The case itself: P back at its last flush, the old tip unknown.
            assert_back_at_flush(p, flushed, tip_hash, name)
        p.call("syncwithvalidationinterfacequeue")
        self.check_none_in_a_mempool(name, "once caught up", nodes, offset, confirmed)

        def confirmed_in_wallet(txids):
            return set(txids) <= self.confirmed_set(w)

        def mine():
            w.call("generatetoaddress", 1, w.call("getnewaddress"))

        if blocks_come_back:
            def back():
                clock()
                return p.call("getblockcount") >= tip and confirmed_in_wallet(confirmed)
            wait_until(back, 120, "%s: the blocks back, every payment confirmed" % name)
        else:
            # P produces on its own chain, one block at a time: up to the
            # height where the lost blocks stood nothing is released.
            while p.call("getblockcount") < tip:
                clock()
                mine()
                height = p.call("getblockcount")

                def looked():
                    # Held still, or (too early) released.
                    clock()
                    return ("transactions held at height %d until" % height) in log() or RELEASED.search(log())
                wait_until(looked, 120, "%s: the wallet's sign of what it holds at height %d, or their release" % (name, height))
                p.call("syncwithvalidationinterfacequeue")
                self.check_none_in_a_mempool(name, "at height %d" % height, nodes, offset, confirmed)
            # One block past: released, submitted, and confirmed again.
            mine()

            def again():
                clock()
                done = self.confirmed_set(w)
                if set(confirmed) <= done:
                    return True
                if set(confirmed) <= done | set(p.call("getrawmempool")):
                    mine()
                return False
            wait_until(again, 120, "%s: the payments confirmed again on the node's own chain" % name)
            # Whenever the wallet's passes ran: the node's mempool took each
            # only past the height where the lost blocks stood.
            taken = self.heights_taken(p, offset, set(confirmed))
            assert_equal(sorted(taken), sorted(confirmed), "%s: every payment taken again" % name)
            early = {txid: height for txid, height in taken.items() if height is None or height <= tip}
            assert_equal(early, {}, "%s: payments taken at or below height %d" % (name, tip))

        # The pending payment goes out: into every running node's mempool,
        # or (mined on the node's own chain) into a block.
        def pending_out():
            clock()
            p.call("mockscheduler", 900)
            return pending in self.confirmed_set(w) or all(pending in node.call("getrawmempool") for node in nodes)
        wait_until(pending_out, 120, "%s: the pending payment out" % name)
        if blocks_come_back:
            self.check_none_in_a_mempool(name, "with the blocks back", nodes, offset, confirmed)

        first_held = HELD.search(log())
        held = int(first_held.group(1)) if first_held else 0
        bound = int(first_held.group(2)) if first_held else None
        releases = RELEASED.findall(log())
        released = sum(int(n) for n, _, _ in releases)
        known = sum(int(k) for _, k, _ in releases)
        past = sum(int(h) for _, _, h in releases)
        resubmitted = sum(int(n) for n in RESUBMITTED.findall(log()))
        assert_equal((held, bound), (PAYMENTS, tip), "%s: every confirmed payment held at load, up to where their blocks stood" % name)
        assert_equal(released, held, "%s: every held payment released" % name)
        assert_equal(known if blocks_come_back else past, held,
                     "%s: released for %s" % (name, "their blocks" if blocks_come_back else "the chain's height"))
        self.figures.append((name, held, bound, known, past, resubmitted))
        for node in nodes:
            node.stop()

    def confirmed_set(self, w):
        return {t["txid"] for t in w.call("listtransactions", "*", 10 * PAYMENTS) if t["confirmations"] > 0}

    def run_test(self):
        self.require_daemon()
        self.p = self.add_node(extra_conf=["listen=1"])
        self.c = self.add_node(extra_conf=["connect=0", "listen=1"])
        self.h = self.add_node(extra_conf=["connect=0", "listen=1"])
        chain = self.make_chain()
        self.figures = []
        for name, peers, waits_for_headers, blocks_come_back in ROWS:
            self.run_row(name, peers, waits_for_headers, blocks_come_back, chain)
        for name, held, bound, known, past, resubmitted in self.figures:
            print("ROW: %s: %d held up to height %s; released %d with their blocks known, %d past that height; "
                  "%d resubmissions taken" % (name, held, bound, known, past, resubmitted))


if __name__ == "__main__":
    run(ResubmitRestartsTest)
