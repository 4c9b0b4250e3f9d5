#!/usr/bin/env python3
"""A payment made just before a SIGKILL, spending a coin of a block the
payer's node had not yet saved, reaches the network after the restart even
though the node's only peer is behind a slow link (every byte held back
600 ms each way by a loopback relay).

After the kill the payer's node knows only the blocks of its last saved
block index: the coin's block is gone until the peer sends it again, and the
payment fails for missing inputs until then. Two restarts:
- with the peer named by -connect: the wallet waits until the peer has
  answered for headers and the node has caught up, so the first relayed
  submission is taken;
- with no peer named (-connect=0; the link made by command a moment later):
  the node has nobody to wait for, the relayed submission comes at once and
  fails, and it is tried again once the missing block has come.
Either way the peer gets the payment, mines it, and the payer's change
shows in its balance."""

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import assert_equal, assert_true, wait_until

COINBASE_MATURITY = 100
LINK_DELAY = (0.6, 0.0)
WAITING = "pending transactions wait for their inputs"
# One payer wallet a round, so that each payment has only the coin of its round.
WALLETS = ["payer1", "payer2"]


class ResendSlowLinkTest(KorvaneTestFramework):
    def peers(self, node):
        """Peers past the handshake: one ping answered, which comes after it."""
        return [p for p in node.call("getpeerinfo") if p["version"] != 0 and "pingtime" in p]

    def linked(self):
        return len(self.peers(self.payer)) == 1 and len(self.peers(self.peer)) == 1

    def start_payer(self, link_args):
        self.payer.start(["-wallet=%s" % w for w in WALLETS] + link_args)

    def same_tip(self):
        return self.payer.call("getbestblockhash") == self.peer.call("getbestblockhash")

    def chained_payment(self, address, amount):
        """A payment from the peer's wallet that spends only outputs of
        another transaction of its own, still unconfirmed."""
        wallet = self.peer_wallet
        first = wallet.call("sendtoaddress", wallet.call("getnewaddress"), 2 * amount)
        others = [{"txid": u["txid"], "vout": u["vout"]} for u in wallet.call("listunspent", 0) if u["txid"] != first]
        wallet.call("lockunspent", False, others)
        try:
            txid = wallet.call("sendtoaddress", address, amount)
        finally:
            wallet.call("lockunspent", True, others)
        spent = [i["txid"] for i in self.peer.call("getrawtransaction", txid, True)["vin"]]
        assert_equal(set(spent), {first}, "the inputs of the funding")
        return txid

    def round(self, name, wallet, link_args, link_by_command):
        payer, peer = self.payer, self.peer
        # At the peer's tip, then a clean restart saves all the payer's node has.
        wait_until(self.same_tip, 120, "the payer at the peer's tip (%s)" % name)
        payer.stop()
        self.start_payer(link_args)
        if link_by_command:
            payer.call("addnode", "127.0.0.1:%d" % self.relay.port, "onetry")
        wait_until(self.linked, 120, "the nodes linked through the relay (%s)" % name)
        wait_until(self.same_tip, 120, "the payer at the peer's tip (%s)" % name)
        saved_height = payer.call("getblockcount")
        assert_equal(saved_height, peer.call("getblockcount"))
        pay_wallet = payer.rpc(wallet=wallet)

        # The payer's only coin arrives in a block the node does not save,
        # paid from a coin of that same block (so that the payer's node,
        # back without the block, cannot take the funding again either).
        funding = self.chained_payment(pay_wallet.call("getnewaddress"), 5)
        wait_until(lambda: funding in payer.call("getrawmempool"), 120, "the funding at the payer (%s)" % name)
        peer.call("generatetoaddress", 1, self.peer_wallet.call("getnewaddress"))
        wait_until(lambda: pay_wallet.call("gettransaction", funding)["confirmations"] == 1, 120,
                   "the funding confirmed in the payer's wallet (%s)" % name)

        # Paid with the link down, so that nobody hears of it, then killed.
        self.relay.cut()
        wait_until(lambda: not payer.call("getpeerinfo") and not peer.call("getpeerinfo"), 120,
                   "the link down (%s)" % name)
        # A lock time the saved tip already passes: the node's only objection
        # is then the missing input. (With the usual one, the tip at sending,
        # the payment is also not final at the saved height, and the lifting
        # of that refusal once the tip moves on submits it again.)
        sent = pay_wallet.call("send", {self.peer_wallet.call("getnewaddress"): 1}, None, "unset", None,
                               {"locktime": saved_height})
        assert_true(sent["complete"], "the payment sent")
        payment = sent["txid"]
        payer.kill()
        self.relay.heal()

        offset = len(payer.log_text())
        self.start_payer(link_args)
        # The restart lost the funding's block.
        payer.wait_for_log("Loaded best chain: hashBestChain=", start=offset)
        assert_true("height=%d " % saved_height in payer.log_text()[offset:],
                    "the payer's node back at its saved height %d (%s)" % (saved_height, name))
        if link_by_command:
            # With nobody to wait for, the relayed submission comes at once
            # and fails; the peer is linked only then.
            payer.wait_for_log(WAITING, start=offset)
            payer.call("addnode", "127.0.0.1:%d" % self.relay.port, "onetry")
        pay_wallet = payer.rpc(wallet=wallet)

        wait_until(lambda: payment in peer.call("getrawmempool"), 120, "the payment at the peer (%s)" % name)
        peer.call("generatetoaddress", 1, self.peer_wallet.call("getnewaddress"))
        wait_until(lambda: pay_wallet.call("gettransaction", payment)["confirmations"] >= 1, 120,
                   "the payment confirmed in the payer's wallet (%s)" % name)
        # The change of the payment is the payer's: 5 - 1 - the fee.
        balance = pay_wallet.call("getbalance")
        assert_true(3.9 < float(balance) < 4, "the payer's change in its balance (%s): %s" % (name, balance))
        return payer.log_text()[offset:]

    def run_test(self):
        self.require_daemon()
        self.peer = self.add_node(extra_conf=["connect=0", "listen=1", "debug=net"])
        self.relay = self.add_relay(self.peer.p2p_port, delay=LINK_DELAY)
        self.payer = self.add_node(extra_conf=["debug=net"])
        by_connect = ["-connect=127.0.0.1:%d" % self.relay.port]
        self.peer.start()
        self.require_command(self.peer, "sendtoaddress")
        self.peer.call("createwallet", "peer")
        self.peer_wallet = self.peer.rpc(wallet="peer")
        self.peer.call("generatetoaddress", COINBASE_MATURITY + 1, self.peer_wallet.call("getnewaddress"))
        self.payer.start(by_connect)
        for wallet in WALLETS:
            self.payer.call("createwallet", wallet)

        log = self.round("-connect", "payer1", by_connect, link_by_command=False)
        assert_true(WAITING not in log, "with its peer named, the payer waited for it before relaying")
        self.round("addnode", "payer2", ["-connect=0"], link_by_command=True)

        self.payer.stop()
        self.peer.stop()


if __name__ == "__main__":
    run(ResendSlowLinkTest)
