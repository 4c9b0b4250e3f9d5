#!/usr/bin/env python3
"""A payment sent just before a SIGKILL reaches the network after the
restart: the payer sends while no peer is connected and is killed at once,
so the transaction reached nobody and the node forgot it (no mempool.dat).
After the restart the payer's wallet submits it again, with relay, once the
node has caught up, and the payee's node mines it in its next block. The
payer's scheduler is moved forward while waiting, so that the node's
retry of unannounced transactions comes at once; without the wallet's
relayed submission no retry has anything to announce."""

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_true, wait_until

COINBASE_MATURITY = 100
NET_CONF = ["connect=0", "listen=1", "debug=net"]


class ResendAfterKillTest(KorvaneTestFramework):
    def linked(self, a, b):
        """Both nodes past the version handshake with each other only."""
        pa, pb = a.call("getpeerinfo"), b.call("getpeerinfo")
        return len(pa) == 1 and len(pb) == 1 and pa[0]["version"] != 0 and pb[0]["version"] != 0

    def link(self, a, b, what):
        a.call("addnode", "127.0.0.1:%d" % b.p2p_port, "onetry")
        wait_until(lambda: self.linked(a, b), 120, "the nodes linked (%s)" % what)

    def run_test(self):
        self.require_daemon()
        payer = self.add_node(extra_conf=NET_CONF)
        payee = self.add_node(extra_conf=NET_CONF)
        payer.start()
        payee.start()
        self.require_command(payer, "sendtoaddress")
        payer.call("createwallet", "payer")
        payee.call("createwallet", "payee")
        pay_wallet = payer.rpc(wallet="payer")
        payee_wallet = payee.rpc(wallet="payee")
        payer.call("generatetoaddress", COINBASE_MATURITY + 1, pay_wallet.call("getnewaddress"))
        self.link(payee, payer, "to share the chain")
        height = payer.call("getblockcount")
        wait_until(lambda: payee.call("getblockcount") == height, 120, "the payee at the payer's tip")
        to = payee_wallet.call("getnewaddress")
        payee.stop()

        # Sent with no peer to hear it, and the payer killed at once.
        txid = pay_wallet.call("sendtoaddress", to, 1.5)
        payer.kill()

        payer.start(["-wallet=payer"])
        pay_wallet = payer.rpc(wallet="payer")
        assert_equal(pay_wallet.call("gettransaction", txid)["confirmations"], 0, "the payment pending in the payer's wallet")
        payee.start(["-wallet=payee"])
        payee_wallet = payee.rpc(wallet="payee")
        self.link(payer, payee, "after the restart")

        def payee_has_it():
            # The node's retry of unannounced transactions is due at once.
            payer.call("mockscheduler", 900)
            return txid in payee.call("getrawmempool")
        wait_until(payee_has_it, 120, "the payment in the payee's mempool")
        payee.call("generatetoaddress", 1, payee_wallet.call("getnewaddress"))
        wait_until(lambda: payee_wallet.call("gettransaction", txid)["confirmations"] >= 1, 120,
                   "the payment confirmed in the payee's wallet")
        wait_until(lambda: pay_wallet.call("gettransaction", txid)["confirmations"] >= 1, 120,
                   "the payment confirmed in the payer's wallet")
        assert_true("ResubmitOnceCaughtUp: resubmit" in payer.log_text(), "the payer resubmitted once caught up")
        payer.stop()
        payee.stop()


if __name__ == "__main__":
    run(ResendAfterKillTest)
