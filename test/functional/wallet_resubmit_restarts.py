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

Then the starts where the node cannot place the wallet's stored best block
at load, each from the same copies:
- -reindex with every block still in the file: the blocks come back;
- -reindex with the file's tail lost (cut after the last flush's blocks),
  a peer behind: nothing released until P's own chain passes the bound;
- -reindex-chainstate: the block index of the last flush, the rest lost;
- the wallet without a stored best block: the node's tip stands in for it
  (the log says so), and the payments wait until its chain passes it.

Validation debug lines name every transaction a mempool takes
("Enqueuing TransactionAddedToMempool: txid=..."); the wallet logs what it
holds at load and each pass ("ResubmitOnceCaughtUp: ...")."""

import hashlib
import os
import re
import shutil
import time

from test_framework.framework import KorvaneTestFramework, run
from test_framework.unclean_stop import assert_back_at_flush, pay_in_blocks, WHOLE_LISTING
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
STANDS_IN = re.compile(r"(\d+) transactions held for blocks the node does not know, and no stored best block bounds where they "
                       r"stood: the node's tip at height (\d+) stands in for it")
WAITS = re.compile(r"(\d+) transactions held for blocks the node does not know; their height is bounded once")
# The wallet's stored best block, both record keys (type strings).
BEST_BLOCK_KEYS = (b"\x09bestblock", b"\x12bestblock_nomerkle")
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

# The starts the node cannot place the stored best block at: name, P's
# arguments, the peers started ("C"), what is done to P's copy first
# ("cut": its block file cut after the last flush's blocks; "no best
# block": the wallet's stored best block removed), and whether the lost
# blocks come back.
START_ROWS = [
    ("-reindex, every block in the file", ["-reindex"], [], None, True),
    ("-reindex, the file's tail lost, a peer behind", ["-reindex"], ["C"], "cut", False),
    ("-reindex-chainstate", ["-reindex-chainstate"], [], None, False),
    ("no stored best block", [], [], "no best block", False),
]


def cut_block_file(path, keep):
    """Cuts the block file at path after its first keep records (each the
    network's 4 magic bytes, a 4-byte size, the block)."""
    with open(path, "rb") as f:
        data = f.read()
    magic, at = data[:4], 0
    for _ in range(keep):
        assert_equal(data[at:at + 4], magic, "a block record at %d" % at)
        at += 8 + int.from_bytes(data[at + 4:at + 8], "little")
    with open(path, "r+b") as f:
        f.truncate(at)


def sha256d(data):
    return hashlib.sha256(hashlib.sha256(data).digest()).digest()


def stored_best_block(dump_text):
    """The first hash (as RPC shows it) of the stored best block in the
    wallet tool's dump text, or None."""
    for line in dump_text.split("\n"):
        field, _, value = line.partition(",")
        try:
            key = bytes.fromhex(field)
        except ValueError:
            continue
        if key == BEST_BLOCK_KEYS[1]:
            data = bytes.fromhex(value)
            # The version, the entry count (one byte below 253), the entries.
            return data[5:37][::-1].hex() if len(data) >= 37 else None
    return None


def released_for_height(log_text):
    """How many held transactions the wallet released for its chain's height."""
    return sum(int(past) for _, _, past in RELEASED.findall(log_text))


def without_best_block(dump_text):
    """The wallet tool's dump text without the stored best block's records
    (their checksum made again)."""
    lines = dump_text.split("\n")[:-2]
    kept = [line for line in lines[2:] if bytes.fromhex(line.split(",", 1)[0]) not in BEST_BLOCK_KEYS]
    assert len(kept) < len(lines) - 2, "the wallet had a stored best block"
    body = "".join(line + "\n" for line in lines[:2] + kept)
    return body + "checksum," + sha256d(body.encode()).hex() + "\n"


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
        started = time.time()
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

            def looked_past():
                clock()
                return released_for_height(log()) or ("transactions held at height %d until" % (tip + 1)) in log()
            wait_until(looked_past, 120, "%s: the wallet's look at height %d" % (name, tip + 1))
            assert_equal(released_for_height(log()), PAYMENTS, "%s: released at the first block past height %d" % (name, tip))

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
        self.figures.append((name, held, bound, known, past, resubmitted, time.time() - started))
        for node in nodes:
            node.stop()

    def wallet_tool(self, node, *args):
        code, _, err = self.run_program("korvane-wallet", "-datadir=" + node.datadir, "-regtest", *args, timeout=300)
        assert_equal((code, err), (0, ""), "korvane-wallet %s" % " ".join(args))

    def remove_best_block(self, node, name):
        """The wallet name made again by the wallet tool from its own dump,
        less the stored best block (as a salvaged or tool-made file)."""
        dump = os.path.join(node.datadir, "dump.txt")
        self.wallet_tool(node, "-wallet=" + name, "-dumpfile=" + dump, "dump")
        with open(dump) as f:
            text = without_best_block(f.read())
        os.remove(dump)
        with open(dump, "w") as f:
            f.write(text)
        shutil.rmtree(os.path.join(node.chain_dir, "wallets", name))
        self.wallet_tool(node, "-wallet=" + name, "-dumpfile=" + dump, "-format=bdb", "createfromdump")

    def run_start_row(self, name, extra, peers, damage, blocks_come_back, chain):
        """A start where the node cannot place the stored best block at
        load: every confirmed record of the wallet may be held at load (a
        reindex starts from an empty chain); the payments in the lost
        blocks stay held until P's chain passes the bound, the rest are
        released as their blocks come back."""
        flushed, tip, tip_hash, confirmed, pending = chain
        p, c = self.p, self.c
        for node in (p, c, self.h):
            self.restore(node)
        if damage == "cut":
            cut_block_file(os.path.join(p.chain_dir, "blocks", "blk00000.dat"), flushed + 1)
        if damage == "no best block":
            self.remove_best_block(p, "w")
        running = []
        args = ["-wallet=w", "-debug=validation"] + extra
        if "C" in peers:
            c.start(["-debug=validation"])
            running.append(c)
            args.append("-connect=127.0.0.1:%d" % c.p2p_port)
        else:
            args.append("-connect=0")
        offset = {node.index: len(node.log_text()) for node in running}
        offset[p.index] = len(p.log_text())
        started = time.time()
        p.start(args)
        w = p.rpc(wallet="w")
        nodes = [p] + running

        def log():
            return p.log_text()[offset[p.index]:]
        wait_until(lambda: PASS.search(log()), 120, "%s: the wallet's pass once the node counts as caught up" % name)
        p.call("syncwithvalidationinterfacequeue")
        self.check_none_in_a_mempool(name, "once caught up", nodes, offset, confirmed)
        stand_in = STANDS_IN.search(log())
        # The height P's chain must pass: where the lost blocks stood, or the
        # tip standing in for a stored best block there is none of.
        bound = int(stand_in.group(2)) + 1 if stand_in else tip

        def mine():
            w.call("generatetoaddress", 1, w.call("getnewaddress"))
        if blocks_come_back:
            wait_until(lambda: set(confirmed) <= self.confirmed_set(w), 120, "%s: every payment confirmed in its block" % name)
            assert_equal(p.call("getbestblockhash"), tip_hash, "%s: the old tip back" % name)
        else:
            assert_back_at_flush(p, flushed, tip_hash, name)
            while p.call("getblockcount") < bound:
                mine()
                height = p.call("getblockcount")
                wait_until(lambda: ("transactions held at height %d until" % height) in log() or RELEASED.search(log()), 120,
                           "%s: the wallet's sign of what it holds at height %d, or their release" % (name, height))
                p.call("syncwithvalidationinterfacequeue")
                self.check_none_in_a_mempool(name, "at height %d" % height, nodes, offset, confirmed)
            mine()
            wait_until(lambda: released_for_height(log()) or ("transactions held at height %d until" % (bound + 1)) in log(), 120,
                       "%s: the wallet's look at height %d" % (name, bound + 1))
            assert_equal(released_for_height(log()), PAYMENTS, "%s: released at the first block past height %d" % (name, bound))

            def again():
                # A block each time: a payment whose lock time is still to
                # come (released below its own height) waits for it.
                if set(confirmed) <= self.confirmed_set(w):
                    return True
                mine()
                return False
            wait_until(again, 120, "%s: the payments confirmed again on the node's own chain" % name)
            taken = self.heights_taken(p, offset, set(confirmed))
            assert_equal(sorted(taken), sorted(confirmed), "%s: every payment taken again" % name)
            early = {txid: height for txid, height in taken.items() if height is None or height <= bound}
            assert_equal(early, {}, "%s: payments taken at or below height %d" % (name, bound))

        def pending_out():
            p.call("mockscheduler", 900)
            return pending in self.confirmed_set(w) or all(pending in node.call("getrawmempool") for node in nodes)
        wait_until(pending_out, 120, "%s: the pending payment out" % name)
        if blocks_come_back:
            self.check_none_in_a_mempool(name, "with the blocks back", nodes, offset, confirmed)
        releases = RELEASED.findall(log())
        known = sum(int(k) for _, k, _ in releases)
        past = sum(int(h) for _, _, h in releases)
        helds = HELD.findall(log())
        # The first count told: before any release.
        first = min((m for m in (HELD.search(log()), STANDS_IN.search(log()), WAITS.search(log())) if m), key=lambda m: m.start())
        held = int(first.group(1))
        resubmitted = sum(int(n) for n in RESUBMITTED.findall(log()))
        assert_equal(known + past, held, "%s: every held transaction released" % name)
        if blocks_come_back:
            assert_equal(past, 0, "%s: released for their blocks only" % name)
        else:
            assert_equal(past, PAYMENTS, "%s: the payments released for the chain's height" % name)
        if stand_in:
            assert_equal(int(stand_in.group(2)), flushed, "%s: the tip at the last flush stands in" % name)
        else:
            # The bound the height release went by: where the lost blocks stood.
            assert_equal(int(helds[-1][1]), tip, "%s: the tightest bound, where the lost blocks stood" % name)
        self.figures.append((name, held, bound, known, past, resubmitted, time.time() - started))
        # The stored best block once the node's chain has moved on: its tip
        # at the last flush, whatever the start could place at load.
        p.call("gettxoutsetinfo")
        p.call("syncwithvalidationinterfacequeue")
        tip_now = p.call("getbestblockhash")
        for node in nodes:
            node.stop()
        dump = os.path.join(p.datadir, "best_block_dump.txt")
        self.wallet_tool(p, "-wallet=w", "-dumpfile=" + dump, "dump")
        with open(dump) as f:
            stored = stored_best_block(f.read())
        os.remove(dump)
        assert_equal(stored, tip_now, "%s: the stored best block at the tip after a flush" % name)

    def confirmed_set(self, w):
        return {t["txid"] for t in w.call("listtransactions", "*", WHOLE_LISTING) if t["confirmations"] > 0}

    def run_test(self):
        self.require_daemon()
        self.p = self.add_node(extra_conf=["listen=1"])
        self.c = self.add_node(extra_conf=["connect=0", "listen=1"])
        self.h = self.add_node(extra_conf=["connect=0", "listen=1"])
        chain = self.make_chain()
        self.figures = []
        for name, peers, waits_for_headers, blocks_come_back in ROWS:
            self.run_row(name, peers, waits_for_headers, blocks_come_back, chain)
        for name, extra, peers, damage, blocks_come_back in START_ROWS:
            self.run_start_row(name, extra, peers, damage, blocks_come_back, chain)
        for name, held, bound, known, past, resubmitted, seconds in self.figures:
            print("ROW: %s: %d held up to height %s; released %d with their blocks known, %d past that height; "
                  "%d resubmissions taken; %.1f s" % (name, held, bound, known, past, resubmitted, seconds))


if __name__ == "__main__":
    run(ResubmitRestartsTest)
