#!/usr/bin/env python3
"""A stored best block the node can never place: the wallet's
"bestblock_nomerkle" record written (with the wallet tool's dump and
createfromdump) as 3, 20, 30 or 41 random hashes, with or without this
chain's genesis block last. Once the node has caught up it counts as none:
the first flush stores the node's tip, the next start rescans from there
(not from block 0), and the records held under it are held no longer than
the node's tip at load bounds them (a locator of 3 entries then the genesis
block is one of a block at height 3 exactly, which bounds them at once).

One chain is made once: M mines a mature coin for every payment and stops
cleanly (the base copy, P's start in every row), then makes the payments,
a block after every few, and stops (the holder's copy, H). Each row starts
P from the base copy with
- nothing held: the base copy's own wallet, or
- the payments held: the holder's wallet, whose records place the payments
  in blocks P does not know,
each with the locator written into it, and P either alone (-connect=0, a
lone staker that produces its own blocks) or with the holder as its peer.
Alone, the payments go back to P's mempool only once P's chain passes the
tip it had at load; with the holder, they are confirmed in its blocks and
no mempool takes them. Then a node with -prune=550 whose wallet has such a
locator starts again after a prune: the stored best block moved on, so the
start does not fail on pruned data.

Validation debug lines name every transaction a mempool takes
("Enqueuing TransactionAddedToMempool: txid=..."); the wallet logs what it
holds and releases ("ResubmitOnceCaughtUp: ...")."""

import hashlib
import os
import re
import shutil
import time

from test_framework.descriptor_cache import compact_size as read_compact_size
from test_framework.framework import KorvaneTestFramework, run
from test_framework.unclean_stop import pay_in_blocks, WHOLE_LISTING
from test_framework.util import assert_equal, assert_true, wait_until

COINBASE_MATURITY = 100
# The payments held in the rows that hold any (run by hand with
# KORVANE_HELD_PAYMENTS=400 for the figures of a larger wallet).
PAYMENTS = int(os.environ.get("KORVANE_HELD_PAYMENTS", "40"))
PER_BLOCK = 20
# The pruned node's chain before its wallet's locator is written: past the
# 288 blocks a prune keeps below the tip.
PRUNE_CHAIN = 420
SUBMITTED = re.compile(r"Submitting wtx ([0-9a-f]{64}) to mempool")
ADDED = re.compile(r"Enqueuing TransactionAddedToMempool: txid=([0-9a-f]{64})")
RELEASED = re.compile(r"ResubmitOnceCaughtUp: (\d+) held transactions released \((\d+) with their blocks known to the node, "
                      r"(\d+) with its chain past height")
HELD_TOLD = re.compile(r"(\d+) transactions held for blocks the node does not know")
STANDS_IN = re.compile(r"no stored best block bounds where they stood: the node's tip at height (\d+) stands in for it")
FULL_RESCAN = re.compile(r"Rescanning last \d+ blocks \(from block 0\)")
PRUNE_REFUSAL = "Prune: last wallet synchronisation goes beyond pruned data"
# Blocks mined in the rows pay no wallet: no record of a new block moves
# the stored best block up before a record (only flushes do).
ELSEWHERE = "raw(51)"
# The stored best block's record key (its type string, length first).
BEST_BLOCK_KEY = b"\x12bestblock_nomerkle"
# The locators: entries the node does not know, and whether this chain's
# genesis block ends them.
LOCATORS = [(k, genesis) for genesis in (False, True) for k in (3, 20, 30, 41)]


def sha256d(data):
    return hashlib.sha256(hashlib.sha256(data).digest()).digest()


def compact_size(n):
    assert n < 0xfd
    return bytes([n])


def record_key(field):
    """A dump line's first field as a record key (None for the header and
    checksum lines, which are not hex)."""
    try:
        return bytes.fromhex(field)
    except ValueError:
        return None


def locator_of(dump_text):
    """The stored best block's hashes (as RPC shows them) in a wallet dump."""
    for line in dump_text.split("\n"):
        if "," not in line:
            continue
        key, value = line.split(",", 1)
        if record_key(key) == BEST_BLOCK_KEY:
            data = bytes.fromhex(value)
            count, at = read_compact_size(data, 4)
            return [data[at + 32 * i:at + 32 * (i + 1)][::-1].hex() for i in range(count)]
    return None


def with_locator(dump_text, hashes):
    """The dump with the stored best block's locator made of hashes (as RPC
    shows them), its version kept, and the checksum made again."""
    lines = dump_text.split("\n")[:-2]
    out, found = [], False
    for line in lines:
        key, value = line.split(",", 1)
        if record_key(key) == BEST_BLOCK_KEY:
            version = bytes.fromhex(value)[:4]
            body = version + compact_size(len(hashes)) + b"".join(bytes.fromhex(h)[::-1] for h in hashes)
            line = key + "," + body.hex()
            found = True
        out.append(line)
    assert found, "the wallet had a stored best block"
    body = "".join(line + "\n" for line in out)
    return body + "checksum," + sha256d(body.encode()).hex() + "\n"


class ResubmitLocatorsTest(KorvaneTestFramework):
    def wallet_tool(self, node, *args):
        code, _, err = self.run_program("korvane-wallet", "-datadir=" + node.datadir, "-regtest", *args, timeout=300)
        assert_equal((code, err), (0, ""), "korvane-wallet %s" % " ".join(args))

    def dump(self, node, name):
        path = os.path.join(node.datadir, "dump.txt")
        if os.path.exists(path):
            os.remove(path)
        self.wallet_tool(node, "-wallet=" + name, "-dumpfile=" + path, "dump")
        with open(path) as f:
            text = f.read()
        os.remove(path)
        return text

    def write_locator(self, node, name, hashes):
        """The wallet name made again by the wallet tool from its own dump,
        with hashes as its stored best block."""
        text = with_locator(self.dump(node, name), hashes)
        path = os.path.join(node.datadir, "dump.txt")
        with open(path, "w") as f:
            f.write(text)
        shutil.rmtree(os.path.join(node.chain_dir, "wallets", name))
        self.wallet_tool(node, "-wallet=" + name, "-dumpfile=" + path, "-format=bdb", "createfromdump")
        os.remove(path)
        assert_equal(locator_of(self.dump(node, name)), hashes, "the locator written")

    def stash(self, node, name):
        """A copy of node's chain directory (without its log) to start from."""
        path = os.path.join(self.tmpdir, name)
        shutil.copytree(node.chain_dir, path, symlinks=True)
        os.remove(os.path.join(path, "debug.log"))
        return path

    def restore(self, node, stash, wallet_from=None):
        shutil.rmtree(node.chain_dir, ignore_errors=True)
        shutil.copytree(stash, node.chain_dir, symlinks=True)
        if wallet_from:
            target = os.path.join(node.chain_dir, "wallets", "w")
            shutil.rmtree(target)
            shutil.copytree(os.path.join(wallet_from, "wallets", "w"), target, symlinks=True)

    def make_chain(self):
        m = self.m
        m.start(["-connect=0"])
        self.require_command(m, "sendtoaddress")
        m.call("createwallet", "w")
        m.call("createwallet", "payee")
        w = m.rpc(wallet="w")
        payee = m.rpc(wallet="payee")
        m.call("generatetoaddress", COINBASE_MATURITY + PAYMENTS, w.call("getnewaddress"))
        self.genesis = m.call("getblockhash", 0)
        self.base_tip = m.call("getblockcount")
        m.stop()
        self.base = self.stash(m, "base")
        m.start(["-connect=0", "-wallet=w", "-wallet=payee"])
        w = m.rpc(wallet="w")
        payee = m.rpc(wallet="payee")
        self.payments = pay_in_blocks(m, w, payee.call("getnewaddress"), payee, PAYMENTS, PER_BLOCK, 0.5)
        if m.call("getmempoolinfo")["size"]:
            m.call("generatetoaddress", 1, payee.call("getnewaddress"))
        self.holder_tip = m.call("getbestblockhash")
        m.stop()
        self.holder = self.stash(m, "holder")

    def locator(self, k, genesis):
        hashes = [os.urandom(32).hex() for _ in range(k)]
        return hashes + ([self.genesis] if genesis else [])

    def confirmed(self, w):
        return {t["txid"] for t in w.call("listtransactions", "*", WHOLE_LISTING) if t["confirmations"] > 0}

    def taken(self, node, offset):
        return set(ADDED.findall(node.log_text()[offset:])) & set(self.payments)

    def check_moved_on_and_no_full_rescan(self, name, p, tip_hash):
        """P stopped: its stored best block is its tip; a start again loads
        the wallet without a rescan from block 0."""
        stored = locator_of(self.dump(p, "w"))
        assert_equal(stored[0] if stored else None, tip_hash, "%s: the stored best block moved on to the tip" % name)
        offset = len(p.log_text())
        p.start(["-connect=0", "-wallet=w"])
        assert_equal(p.call("listwallets"), ["w"], "%s: the wallet loaded again" % name)
        p.stop()
        again = p.log_text()[offset:]
        return FULL_RESCAN.search(again) is not None

    def run_row(self, k, genesis, held, with_holder):
        name = "%d unknown entries%s, %s, %s" % (k, ", then the genesis block" if genesis else "", "%d held" % PAYMENTS if held else "nothing held",
                                                 "with the holder" if with_holder else "a lone staker")
        p, h = self.p, self.m
        exact = genesis and k == 3
        self.restore(p, self.base, wallet_from=self.holder if held else None)
        self.write_locator(p, "w", self.locator(k, genesis))
        args = ["-wallet=w", "-debug=validation"]
        nodes = [p]
        if with_holder:
            self.restore(h, self.holder)
            h.start(["-debug=validation"])
            nodes.append(h)
            args.append("-connect=127.0.0.1:%d" % h.p2p_port)
        else:
            args.append("-connect=0")
        offsets = {node.index: len(node.log_text()) for node in nodes}
        started = time.time()
        p.start(args)
        w = p.rpc(wallet="w")

        def log():
            return p.log_text()[offsets[p.index]:]
        wait_until(lambda: FULL_RESCAN.search(log()), 60, "%s: the first load's rescan from block 0 (no block of the locator known)" % name)
        if held:
            wait_until(lambda: HELD_TOLD.search(log()), 60, "%s: the payments held at load" % name)
            first = HELD_TOLD.search(log())
            assert_equal(int(first.group(1)) if first else 0, PAYMENTS, "%s: the payments held at load" % name)
            stand_in = STANDS_IN.search(log())
            if exact:
                assert_true(stand_in is None, "%s: a locator of height 3 bounds them itself" % name)
            else:
                assert_true(stand_in is not None, "%s: the tip at load stands in" % name)
                assert_equal(int(stand_in.group(1)), self.base_tip, "%s: the tip at load" % name)

        def released(kind):
            # Released so far: in all, with their blocks known, for the height.
            return sum(int(m[{"all": 0, "known": 1, "past": 2}[kind]]) for m in RELEASED.findall(log()))
        if with_holder:
            wait_until(lambda: p.call("getbestblockhash") == self.holder_tip and (not held or set(self.payments) <= self.confirmed(w)),
                       120, "%s: P at the holder's tip, the payments confirmed" % name)
            if held:
                wait_until(lambda: released("all") == PAYMENTS, 120, "%s: every held payment released" % name)
                if not exact:
                    assert_equal(released("known"), PAYMENTS, "%s: released for their blocks" % name)
        elif held and not exact:
            # Held at the tip after the load's and one block above it; the
            # next block passes the bound.
            for height in (self.base_tip + 1, self.base_tip + 2):
                p.call("generatetodescriptor", 1, ELSEWHERE)
                wait_until(lambda: ("transactions held at height %d until" % height) in log() or RELEASED.search(log()), 120,
                           "%s: the wallet's sign of what it holds at height %d, or their release" % (name, height))
                p.call("syncwithvalidationinterfacequeue")
                if height == self.base_tip + 1:
                    assert_equal(sorted(self.taken(p, offsets[p.index])), [], "%s: taken at height %d" % (name, height))
                    assert_equal(sorted(set(SUBMITTED.findall(log())) & set(self.payments)), [],
                                 "%s: submitted at height %d" % (name, height))
            release = RELEASED.search(log())
            assert_true(release is not None, "%s: released at the first block past the tip at load" % name)
            assert_equal(int(release.group(3)), PAYMENTS, "%s: every payment released for the chain's height" % name)
        elif held:
            wait_until(lambda: RELEASED.search(log()), 120, "%s: released at once" % name)
            assert_equal(int(RELEASED.search(log()).group(3)), PAYMENTS, "%s: released for the chain's height" % name)
        else:
            p.call("generatetodescriptor", 5, ELSEWHERE)
        if held and not with_holder:
            # Handed back to the lone staker's node, each released payment
            # (one whose lock time is still to come, as it was made above
            # the height the tip stands in for, is refused as not final).
            wait_until(lambda: set(self.payments) <= set(SUBMITTED.findall(log())), 120, "%s: the released payments submitted" % name)
        p.call("gettxoutsetinfo")
        p.call("syncwithvalidationinterfacequeue")
        tip_hash, tip = p.call("getbestblockhash"), p.call("getblockcount")
        taken = {node.index: len(self.taken(node, offsets[node.index])) for node in nodes}
        if with_holder and held and not exact:
            assert_equal(taken, {node.index: 0 for node in nodes}, "%s: confirmed payments taken by a mempool" % name)
        for node in reversed(nodes):
            node.stop()
        seconds = time.time() - started
        full_rescan_again = self.check_moved_on_and_no_full_rescan(name, p, tip_hash)
        assert_true(not full_rescan_again, "%s: the next start rescans from block 0" % name)
        self.figures.append((name, seconds, taken.get(p.index, 0), taken.get(h.index), full_rescan_again, tip))

    def run_pruned_row(self):
        """-prune=550: the wallet's locator of 20 unknown entries written
        before any prune, 5 blocks, a flush, a prune, a start again."""
        name = "20 unknown entries, -prune=550, started again after a prune"
        q = self.add_node(extra_conf=["connect=0"])
        prune = ["-prune=550", "-fastprune"]
        started = time.time()
        q.start(prune)
        q.call("createwallet", "w")
        q.call("generatetodescriptor", PRUNE_CHAIN, ELSEWHERE)
        q.stop()
        self.write_locator(q, "w", self.locator(20, False))
        offset = len(q.log_text())
        q.start(prune + ["-wallet=w"])
        wait_until(lambda: FULL_RESCAN.search(q.log_text()[offset:]), 60, "%s: the first load's rescan from block 0" % name)
        q.call("generatetodescriptor", 5, ELSEWHERE)
        q.call("gettxoutsetinfo")

        def pruned():
            # A block file goes once all its blocks are 288 below the tip.
            q.call("pruneblockchain", q.call("getblockcount"))
            if q.call("getblockchaininfo")["pruneheight"] > 0:
                return True
            q.call("generatetodescriptor", 50, ELSEWHERE)
            return False
        wait_until(pruned, 120, "%s: a block file pruned" % name)
        tip_hash, tip = q.call("getbestblockhash"), q.call("getblockcount")
        q.stop()
        stored = locator_of(self.dump(q, "w"))
        assert_equal(stored[0] if stored else None, tip_hash, "%s: the stored best block moved on to the tip" % name)
        offset = len(q.log_text())
        q.start(prune + ["-wallet=w"])
        assert_equal(q.call("listwallets"), ["w"], "%s: the wallet loaded after the prune" % name)
        q.stop()
        again = q.log_text()[offset:]
        assert_true(PRUNE_REFUSAL not in again, "%s: the start refused for pruned data" % name)
        full_rescan_again = FULL_RESCAN.search(again) is not None
        assert_true(not full_rescan_again, "%s: the next start rescans from block 0" % name)
        self.figures.append((name, time.time() - started, 0, None, full_rescan_again, tip))

    def run_test(self):
        self.require_daemon()
        self.m = self.add_node(extra_conf=["connect=0", "listen=1"])
        self.p = self.add_node(extra_conf=["listen=1"])
        self.make_chain()
        self.figures = []
        for held in (False, True):
            for with_holder in (False, True):
                for k, genesis in LOCATORS:
                    self.run_row(k, genesis, held, with_holder)
        self.run_pruned_row()
        for name, seconds, p_took, h_took, full_rescan, tip in self.figures:
            print("ROW: %s: %.1f s; payments taken by P's mempool %d, by the holder's %s; a rescan from block 0 at the next "
                  "start: %s; the stored best block after the first flush: the tip at height %d" %
                  (name, seconds, p_took, "-" if h_took is None else h_took, "yes" if full_rescan else "no", tip))


if __name__ == "__main__":
    run(ResubmitLocatorsTest)
