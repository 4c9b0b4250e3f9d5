#!/usr/bin/env python3
"""After a SIGKILL the chain state restarts from its last flush and the node
connects the later blocks again; the wallet is loaded meanwhile. Its
payments confirmed in those blocks must not go back into the mempool, and
the blocks must not wait for the wallet: only what was really pending (a
payment made just before the kill) is submitted again.

The chain state is flushed at a clean stop; the payments are then made and
mined, and the block index (not the coins) is written by the periodic write
that the mock clock brings due, so the restarted node knows the blocks and
connects them again. Validation debug lines name every transaction the
mempool takes ("Enqueuing TransactionAddedToMempool: txid=..."): none of
the confirmed payments may be among them after the restart, and none is
submitted by the wallet ("Submitting wtx ...")."""

import re

from test_framework.framework import KorvaneTestFramework, run
from test_framework.unclean_stop import pay_in_blocks, WHOLE_LISTING
from test_framework.util import assert_equal, assert_true, wait_until

COINBASE_MATURITY = 100
PAYMENTS = 240
# Payments per block: below the mempool's chain limits, as each payment may
# spend the change of the one before.
PER_BLOCK = 20
# Past the periodic write of the block index (five minutes), far short of
# the daily flush of the coins.
INDEX_WRITE_JUMP = 600
CONF = ["connect=0", "dbcache=1000"]
ADDED = re.compile(r"Enqueuing TransactionAddedToMempool: txid=([0-9a-f]{64})")
SUBMITTED = re.compile(r"Submitting wtx ([0-9a-f]{64}) to mempool")
CONNECTED = re.compile(r"UpdateTip: new best=\S+ height=(\d+)")


class ResubmitConfirmedTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        node = self.add_node(extra_conf=CONF)
        node.start()
        self.require_command(node, "sendtoaddress")
        node.call("createwallet", "w")
        node.call("createwallet", "payee")
        w = node.rpc(wallet="w")
        payee = node.rpc(wallet="payee")
        node.call("generatetoaddress", COINBASE_MATURITY + PAYMENTS // PER_BLOCK + 1, w.call("getnewaddress"))
        node.stop()

        # The chain state on disk is this one: every payment comes later.
        node.start(["-wallet=w", "-wallet=payee"])
        w = node.rpc(wallet="w")
        payee = node.rpc(wallet="payee")
        flushed = node.call("getblockcount")
        to = payee.call("getnewaddress")
        confirmed = pay_in_blocks(node, w, to, payee, PAYMENTS, PER_BLOCK, 0.01)
        now = node.call("getblock", node.call("getbestblockhash"))["time"]
        node.call("setmocktime", now + INDEX_WRITE_JUMP)
        node.call("generatetoaddress", 1, payee.call("getnewaddress"))
        tip = node.call("getblockcount")
        assert_true(tip > flushed, "blocks above the last flush")
        assert_equal(node.call("getmempoolinfo")["size"], 0, "every payment mined")
        # Just before the kill: a payment really pending.
        pending = w.call("sendtoaddress", to, 0.02)
        node.kill()

        offset = len(node.log_text())
        node.start(["-wallet=w", "-debug=validation"])
        w = node.rpc(wallet="w")
        # The first answer: whatever the node has reconnected by now, no
        # confirmed payment is in its mempool.
        pool = set(node.call("getrawmempool"))
        assert_equal(sorted(pool & set(confirmed)), [], "confirmed payments in the mempool at the first answer")
        wait_until(lambda: node.call("getblockcount") == tip, 120, "the node back at its tip")
        # The node's own state, as the wallet's history tells it: every
        # payment is confirmed again.
        def all_confirmed():
            listed = {t["txid"]: t["confirmations"] for t in w.call("listtransactions", "*", WHOLE_LISTING)}
            return all(listed.get(txid, 0) > 0 for txid in confirmed)
        wait_until(all_confirmed, 120, "every payment confirmed in the wallet after the restart")
        wait_until(lambda: pending in node.call("getrawmempool"), 120, "the pending payment resubmitted")
        assert_equal(sorted(set(node.call("getrawmempool")) & set(confirmed)), [], "confirmed payments in the mempool")

        log = node.log_text()[offset:]
        # The case itself: the chain state came back at its last flush and
        # the node connected every later block again.
        heights = [int(h) for h in CONNECTED.findall(log)]
        assert_equal((min(heights), max(heights)), (flushed + 1, tip), "the blocks connected again after the restart")
        added = set(ADDED.findall(log))
        submitted = set(SUBMITTED.findall(log))
        assert_true(pending in added, "the validation lines name the pending payment's entry")
        assert_equal(sorted(added & set(confirmed)), [], "confirmed payments the mempool took after the restart")
        assert_equal(sorted(submitted & set(confirmed)), [], "confirmed payments the wallet submitted after the restart")
        node.stop()


if __name__ == "__main__":
    run(ResubmitConfirmedTest)
