#!/usr/bin/env python3
"""After a SIGKILL that came before the block index was written, the node
restarts at its last flush and knows nothing of the later blocks: only a
peer can bring them back. The wallet's records still place its payments in
those blocks. With no peer to hear them from, the node's stale tip counts
as caught up, but the payments confirmed there must not go back into the
mempool: they stay held until the node's chain can tell. Two cases: no
peer at all (-connect=0), and an only peer that cannot be reached (a closed
local port), where the node stops waiting for headers after its wait (the
mock clock brings that wait's end). Then a node holding the chain is added
as a peer: the blocks come back, nothing confirmed was submitted, and the
payment that really was pending (made just before the kill) goes out.

Validation debug lines name every transaction the mempool takes
("Enqueuing TransactionAddedToMempool: txid=..."); the wallet names each
submission ("Submitting wtx ...")."""

import re
import time

from test_framework.framework import KorvaneTestFramework, run
from test_framework.unclean_stop import assert_back_at_flush, pay_in_blocks, WHOLE_LISTING
from test_framework.util import assert_equal, assert_true, free_port, wait_until

COINBASE_MATURITY = 100
PAYMENTS = 100
# Payments per block: below the mempool's chain limits, as each payment may
# spend the change of the one before.
PER_BLOCK = 20
# Past the node's wait for a peer's answer on headers (120 s).
HEADERS_WAIT_JUMP = 240
ADDED = re.compile(r"Enqueuing TransactionAddedToMempool: txid=([0-9a-f]{64})")
SUBMITTED = re.compile(r"Submitting wtx ([0-9a-f]{64}) to mempool")
PASS = re.compile(r"ResubmitOnceCaughtUp: ")


def no_peer(closed_port):
    return ["-connect=0"], False


def unreachable_peer(closed_port):
    return ["-connect=127.0.0.1:%d" % closed_port], True


# name, the restart's peer options (and whether the node waits for headers
# first, a wait the mock clock ends).
CASES = [
    ("no peer", no_peer),
    ("the only peer unreachable", unreachable_peer),
]


class ResubmitWithoutPeerTest(KorvaneTestFramework):
    def run_case(self, name, peers):
        payer = self.add_node(extra_conf=["listen=1"])
        holder = self.add_node(extra_conf=["connect=0", "listen=1"])
        payer.start(["-connect=0"])
        self.require_command(payer, "sendtoaddress")
        payer.call("createwallet", "w")
        payer.call("createwallet", "payee")
        w = payer.rpc(wallet="w")
        payer.call("generatetoaddress", COINBASE_MATURITY + PAYMENTS // PER_BLOCK + 1, w.call("getnewaddress"))
        payer.stop()

        # The chain state and block index on disk are these: every payment
        # comes later, and the kill comes before the index is written again.
        payer.start(["-connect=0", "-wallet=w", "-wallet=payee"])
        w = payer.rpc(wallet="w")
        payee = payer.rpc(wallet="payee")
        flushed = payer.call("getblockcount")
        to = payee.call("getnewaddress")
        confirmed = pay_in_blocks(payer, w, to, payee, PAYMENTS, PER_BLOCK, 0.01)
        payer.call("generatetoaddress", 1, payee.call("getnewaddress"))
        tip = payer.call("getblockcount")
        tip_hash = payer.call("getbestblockhash")
        assert_equal(payer.call("getmempoolinfo")["size"], 0, "%s: every payment mined" % name)

        # The holder takes the whole chain, then goes away.
        holder.start()
        holder.call("addnode", "127.0.0.1:%d" % payer.p2p_port, "onetry")
        wait_until(lambda: holder.call("getblockcount") == tip, 120, "%s: the holder at the payer's tip" % name)
        holder.stop()

        # Just before the kill: a payment really pending.
        pending = w.call("sendtoaddress", to, 0.02)
        payer.kill()

        offset = len(payer.log_text())
        args, waits_for_headers = peers(free_port())
        payer.start(["-wallet=w", "-debug=validation"] + args)
        w = payer.rpc(wallet="w")
        # The case itself: the node knows nothing above its last flush.
        assert_back_at_flush(payer, flushed, tip_hash, name)

        def clock():
            # The wait for the unreachable peer's headers ends: the node's
            # clock runs that far ahead from now on (never back, so that
            # what it scheduled meanwhile still comes).
            if waits_for_headers:
                payer.call("setmocktime", int(time.time()) + HEADERS_WAIT_JUMP)

        def logged_pass():
            clock()
            return PASS.search(payer.log_text()[offset:])
        # The pass once caught up has run: it relays what is pending (the
        # payment, refused for now: it is final only at the old tip, and its
        # inputs may be in the lost blocks).
        wait_until(logged_pass, 120, "%s: the wallet's pass once the node counts as caught up" % name)
        # Wait for the mempool to have taken what the node accepted so far.
        payer.call("syncwithvalidationinterfacequeue")
        self.check_nothing_confirmed_submitted(name, payer, offset, confirmed, "with the node alone")

        # A peer holding the chain: the blocks come back.
        holder.start()
        payer.call("addnode", "127.0.0.1:%d" % holder.p2p_port, "onetry")

        def at_tip():
            clock()
            return payer.call("getblockcount") == tip
        wait_until(at_tip, 120, "%s: the node back at its tip" % name)

        def all_confirmed():
            clock()
            listed = {t["txid"]: t["confirmations"] for t in w.call("listtransactions", "*", WHOLE_LISTING)}
            return all(listed.get(txid, 0) > 0 for txid in confirmed)
        wait_until(all_confirmed, 120, "%s: every payment confirmed in the wallet again" % name)

        def holder_has_pending():
            clock()
            # The node's retry of unannounced transactions is due at once.
            payer.call("mockscheduler", 900)
            return pending in holder.call("getrawmempool")
        wait_until(holder_has_pending, 120, "%s: the pending payment in the peer's mempool" % name)
        assert_true(pending in payer.call("getrawmempool"), "%s: the pending payment in the node's mempool" % name)
        self.check_nothing_confirmed_submitted(name, payer, offset, confirmed, "once the peer was added")
        payer.stop()
        holder.stop()

    def check_nothing_confirmed_submitted(self, name, node, offset, confirmed, when):
        log = node.log_text()[offset:]
        submitted = set(SUBMITTED.findall(log))
        added = set(ADDED.findall(log))
        assert_equal(sorted(set(node.call("getrawmempool")) & set(confirmed)), [],
                     "%s, %s: confirmed payments in the mempool" % (name, when))
        assert_equal(sorted(submitted & set(confirmed)), [],
                     "%s, %s: confirmed payments the wallet submitted" % (name, when))
        assert_equal(sorted(added & set(confirmed)), [],
                     "%s, %s: confirmed payments the mempool took" % (name, when))

    def run_test(self):
        self.require_daemon()
        for name, peers in CASES:
            self.run_case(name, peers)


if __name__ == "__main__":
    run(ResubmitWithoutPeerTest)
