#!/usr/bin/env python3
"""Every wallet command that builds or funds a payment, as one table: send,
sendtoaddress, sendmany, fundrawtransaction (then blindrawtransaction),
walletcreatefundedpsbt, bumpfee and psbtbumpfee, each to an unblinded and
to a confidential address, from a wallet of explicit coins and from one
whose coins came to its confidential addresses; on regtest (no
confidential transactions) with -blindedaddresses off and on, and on a
confidential custom chain. Each cell ends in a transaction the node takes
(in its mempool, or allowed by testmempoolaccept) or in the RPC error the
table names, and the node answers after every cell: a request never ends
the process. On regtest a value commitment from a caller never ends it
either: in the PSBT that send hands back (analyzepsbt and utxoupdatepsbt
answer) or in a prevtxs entry (signrawtransactionwithwallet refuses it)."""

import base64

from test_framework.framework import KorvaneTestFramework, run
from test_framework.rawtx import COIN, ConfidentialChain, amount
from test_framework.rpc import JSONRPCError, RPCConnectionError
from test_framework.util import TestFailure, assert_equal, assert_true, wait_until

COINBASE_MATURITY = 100
FEE = 100000
PAYMENT = 1
NO_PSBT = (-1, "PSBT operations are disabled when not in quillonmode.\n")

CONFIDENTIAL_BUMP = (-4, "This transaction is confidential. Increasing the fee rewrites its amounts in the clear, which "
                        "can only be done to a transparent transaction.")
BUMPED = {"bumpfee": "bump", "psbtbumpfee": "psbtbump"}

COMMANDS = ["send", "sendtoaddress", "bumpfee", "sendmany", "psbtbumpfee", "fundrawtransaction",
            "walletcreatefundedpsbt"]


def compact_size(n):
    if n < 253:
        return bytes([n])
    if n <= 0xffff:
        return b"\xfd" + n.to_bytes(2, "little")
    return b"\xfe" + n.to_bytes(4, "little")


def read_compact_size(data, i):
    first = data[i]
    if first < 253:
        return first, i + 1
    width = {253: 2, 254: 4, 255: 8}[first]
    return int.from_bytes(data[i + 1:i + 1 + width], "little"), i + 1 + width


def read_map(data, i):
    """One key-value map of a PSBT from offset i: its entries and the offset
    after its separator."""
    entries = []
    while True:
        key_length, i = read_compact_size(data, i)
        if key_length == 0:
            return entries, i
        key = data[i:i + key_length]
        i += key_length
        value_length, i = read_compact_size(data, i)
        entries.append((key, data[i:i + value_length]))
        i += value_length


def write_map(entries):
    return b"".join(compact_size(len(k)) + k + compact_size(len(v)) + v for k, v in entries) + b"\x00"


def with_committed_value(psbt_text):
    """The version-2 PSBT with its first output's amount replaced by a value
    commitment (the "pset" proprietary key of subtype 1)."""
    data = base64.b64decode(psbt_text)
    i = 5
    globals_map, i = read_map(data, i)
    count = {k: v[0] for k, v in globals_map if k in (b"\x04", b"\x05")}
    maps = []
    for _ in range(count[b"\x04"] + count[b"\x05"]):
        entries, i = read_map(data, i)
        maps.append(entries)
    first_output = count[b"\x04"]
    commitment_key = b"\xfc" + compact_size(4) + b"pset" + b"\x01"
    maps[first_output] = [(k, v) for k, v in maps[first_output] if k != b"\x03"] + \
        [(commitment_key, b"\x08" + b"\x11" * 32)]
    return base64.b64encode(data[:5] + write_map(globals_map) + b"".join(write_map(m) for m in maps)).decode()


def plain_address(node, wallet):
    """A new unblinded address of wallet."""
    info = node.rpc(wallet=wallet).call("getaddressinfo", node.rpc(wallet=wallet).call("getnewaddress", "", "bech32"))
    return info.get("unconfidential", info["address"])


class Chain:
    """One chain of the table: its node, a way to mine, whether it has
    confidential transactions."""

    def __init__(self, name, node, mine, confidential):
        self.name, self.node, self.mine, self.confidential = name, node, mine, confidential


class WalletPayDestinationsTest(KorvaneTestFramework):
    # ---- helpers -----------------------------------------------------------

    def wcall(self, chain, wallet, method, *params):
        return chain.node.rpc(wallet=wallet).call(method, *params)

    def in_mempool(self, chain, txid, what):
        wait_until(lambda: txid in chain.node.call("getrawmempool"), 60, "%s: %s in the mempool" % (what, txid))

    def accepted(self, chain, hex_tx, what):
        verdict = chain.node.call("testmempoolaccept", [hex_tx])[0]
        assert_true(verdict.get("allowed"), "%s: testmempoolaccept allows it (%r)" % (what, verdict))

    def destinations(self, chain):
        """The payee's unblinded and confidential address (and on the
        blinded regtest node its default address as well)."""
        kinds = [("unblinded", plain_address(chain.node, "payee")),
                 ("confidential", self.wcall(chain, "payee", "getnewaddress", "", "blech32"))]
        if chain.name == "regtest-blinded":
            kinds.append(("default", self.wcall(chain, "payee", "getnewaddress")))
        return kinds

    # ---- one cell per command ---------------------------------------------

    def cell(self, chain, wallet, address, command, state):
        """Runs command paying address from wallet; returns a short text of
        what it ended in. state carries the txids the bump cells bump."""
        what = "%s/%s/%s" % (chain.name, wallet, command)
        node = chain.node
        if command == "send":
            result = self.wcall(chain, wallet, "send", {address: PAYMENT})
            assert_true(result["complete"], "%s: complete" % what)
            self.in_mempool(chain, result["txid"], what)
        elif command == "sendtoaddress":
            state["bump"] = self.wcall(chain, wallet, "sendtoaddress", address, PAYMENT, "", "", False, True)
            self.in_mempool(chain, state["bump"], what)
        elif command == "bumpfee":
            result = self.wcall(chain, wallet, "bumpfee", state["bump"], {"fee_rate": 50})
            self.in_mempool(chain, result["txid"], what)
        elif command == "sendmany":
            state["psbtbump"] = self.wcall(chain, wallet, "sendmany", "", {address: PAYMENT}, 0, "", [], True)
            self.in_mempool(chain, state["psbtbump"], what)
        elif command == "psbtbumpfee":
            original = state["psbtbump"]
            result = self.wcall(chain, wallet, "psbtbumpfee", original, {"fee_rate": 50})
            assert_equal(result["errors"], [], "%s: no errors" % what)
            if not chain.confidential:
                # Outside quillon mode the PSBT commands stop here: the
                # answer is the unsigned replacement, and nothing is committed.
                assert_true(original in node.call("getrawmempool"), "%s: the original stays" % what)
                return "psbt"
            processed = self.wcall(chain, wallet, "walletprocesspsbt", result["psbt"])
            final = node.call("finalizepsbt", processed["psbt"])
            assert_true(final["complete"], "%s: finalized" % what)
            self.in_mempool(chain, node.call("sendrawtransaction", final["hex"]), what)
        elif command == "fundrawtransaction":
            raw = node.call("createrawtransaction", [], [{address: PAYMENT}])
            funded = self.wcall(chain, wallet, "fundrawtransaction", raw)
            blinded = self.wcall(chain, wallet, "blindrawtransaction", funded["hex"])
            signed = self.wcall(chain, wallet, "signrawtransactionwithwallet", blinded)
            assert_true(signed["complete"], "%s: signed" % what)
            self.accepted(chain, signed["hex"], what)
        elif command == "walletcreatefundedpsbt":
            funded = self.wcall(chain, wallet, "walletcreatefundedpsbt", [], [{address: PAYMENT}])
            processed = self.wcall(chain, wallet, "walletprocesspsbt", funded["psbt"])
            final = node.call("finalizepsbt", processed["psbt"])
            assert_true(final["complete"], "%s: finalized" % what)
            self.accepted(chain, final["hex"], what)
        return "taken"

    def lost_answer(self, chain, what, error):
        """A call left without an answer: names how the node ended when it
        is ending, else the lost answer."""
        try:
            wait_until(lambda: not chain.node.running(), 30, "the node's exit")
        except TestFailure:
            raise TestFailure("%s: no answer (%s)" % (what, error)) from error
        try:
            chain.node.check_alive()
        except TestFailure as ended:
            raise TestFailure("%s: %s" % (what, ended)) from error
        raise TestFailure("%s: the node ended without a reason" % what) from error

    def refusal(self, chain, wallet, command, state):
        """The error a cell must end in, or None when it must give a
        transaction the node takes: the PSBT commands are not served
        outside quillon mode, and a fee bump rewrites only a transparent
        transaction."""
        if command == "walletcreatefundedpsbt" and not chain.confidential:
            return NO_PSBT
        if command in BUMPED:
            original = self.wcall(chain, wallet, "gettransaction", state[BUMPED[command]])
            outputs = chain.node.call("decoderawtransaction", original["hex"])["vout"]
            if any("valuecommitment" in o for o in outputs):
                return CONFIDENTIAL_BUMP
        return None

    def row(self, chain, wallet, kind, address):
        state = {}
        for command in COMMANDS:
            what = "%s/%s/%s to the %s address" % (chain.name, wallet, command, kind)
            refusal = self.refusal(chain, wallet, command, state)
            try:
                outcome = self.cell(chain, wallet, address, command, state)
                if refusal:
                    raise TestFailure("%s: expected the error %r, got %s" % (what, refusal, outcome))
            except JSONRPCError as e:
                if chain.node.running() and refusal == (e.code, e.message):
                    outcome = "refused"
                else:
                    chain.node.check_alive()
                    raise TestFailure("%s: %s %r" % (what, e.code, e.message)) from e
            except (RPCConnectionError, ConnectionError, OSError) as e:
                self.lost_answer(chain, what, e)
            # The node still answers.
            chain.node.check_alive()
            assert_true(chain.node.call("getblockcount") >= 0, "%s: the node answers" % what)
            self.log("%-58s %s" % (what, outcome))
        chain.mine()

    def rows(self, chain):
        for wallet in ("explicit", "blinded"):
            for kind, address in self.destinations(chain):
                self.row(chain, wallet, kind, address)

    def committed_values(self, chain):
        """Outside quillon mode no value can be a commitment: a PSBT whose
        output holds one describes no transaction, so analyzepsbt and
        utxoupdatepsbt answer without one; a prevtxs entry with one is
        refused by signrawtransactionwithwallet. The node stays up."""
        address = self.wcall(chain, "payee", "getnewaddress", "", "blech32")
        handed = self.wcall(chain, "explicit", "send", {address: PAYMENT}, None, "unset", None,
                            {"psbt": True, "add_to_wallet": False})
        committed = with_committed_value(handed["psbt"])
        coin = self.wcall(chain, "explicit", "listunspent")[0]
        raw = chain.node.call("createrawtransaction", [{"txid": coin["txid"], "vout": coin["vout"]}], [{address: 1}])
        prevtxs = [{"txid": coin["txid"], "vout": coin["vout"], "scriptPubKey": coin["scriptPubKey"],
                    "amountcommitment": "08" + "11" * 32}]

        def analysed():
            result = chain.node.call("analyzepsbt", committed)
            assert_true("estimated_vsize" not in result, "no size of a transaction that is not described")

        def updated():
            assert_true(chain.node.call("utxoupdatepsbt", committed), "an updated PSBT")

        calls = [
            ("analyzepsbt", analysed, None),
            ("utxoupdatepsbt", updated, None),
            ("signrawtransactionwithwallet", lambda: self.wcall(chain, "explicit", "signrawtransactionwithwallet", raw, prevtxs),
             (-8, "amountcommitment must be an explicit amount when not in quillonmode; give amount")),
        ]
        for method, call, refusal in calls:
            what = "%s/%s with a committed value" % (chain.name, method)
            try:
                result = call()
                if refusal:
                    raise TestFailure("%s: expected %r, got %r" % (what, refusal, result))
                outcome = "answered"
            except JSONRPCError as e:
                assert_equal((e.code, e.message), refusal, what)
                outcome = "refused"
            except (RPCConnectionError, ConnectionError, OSError) as e:
                self.lost_answer(chain, what, e)
            chain.node.check_alive()
            self.log("%-58s %s" % (what, outcome))

    def log(self, text):
        print(text, flush=True)

    # ---- the chains --------------------------------------------------------

    def create_wallets(self, node):
        # Both kinds of wallet: the first a legacy one, the second (and the
        # payee) descriptor wallets.
        for name, descriptors in (("explicit", "false"), ("blinded", "true"), ("payee", "true")):
            node.cli("-named", "createwallet", "wallet_name=" + name, "descriptors=" + descriptors)

    def run_regtest(self):
        node = self.add_node()
        node.start()
        self.require_command(node, "send")
        self.create_wallets(node)

        def mine(count=1):
            node.call("generatetoaddress", count, node.rpc(wallet="payee").call("getnewaddress"))

        node.call("generatetoaddress", 8, node.rpc(wallet="explicit").call("getnewaddress", "", "bech32"))
        mine(COINBASE_MATURITY)
        # The second wallet's coins come to its confidential addresses.
        for _ in range(3):
            to = node.rpc(wallet="blinded").call("getnewaddress", "", "blech32")
            self.in_mempool(Chain("regtest", node, None, False),
                            node.rpc(wallet="explicit").call("sendtoaddress", to, 30), "funding")
        mine()
        self.rows(Chain("regtest", node, mine, False))
        self.committed_values(Chain("regtest", node, mine, False))

        node.stop()
        node.start(extra_args=["-blindedaddresses=1"])
        for name in ("explicit", "blinded", "payee"):
            node.call("loadwallet", name)
        self.rows(Chain("regtest-blinded", node, mine, False))
        node.stop()

    def run_confidential(self):
        chain = ConfidentialChain(self, nodes=1, txindex=(), chain_options=["con_any_asset_fees=0"])
        chain.start()
        node = chain.nodes[0]
        self.create_wallets(node)
        coin = chain.free_coin()
        change_key, = chain.new_keys(1)
        outputs = [{plain_address(node, "explicit"): 100} for _ in range(8)] + [{plain_address(node, "payee"): 100}]
        rest = coin["amount"] - 900 * COIN - FEE
        funding = node.call("createrawtransaction", [{"txid": coin["txid"], "vout": coin["vout"]}],
                            outputs + [{change_key["address"]: amount(rest)}, {"fee": amount(FEE)}])
        chain.mine_transaction(node.call("sendrawtransaction", funding))
        # Explicit coins in the first wallet, blinded ones in the second
        # (paid by the payee, so that the first keeps only explicit coins).
        for _ in range(3):
            to = node.rpc(wallet="blinded").call("getnewaddress", "", "blech32")
            txid = node.rpc(wallet="payee").call("sendtoaddress", to, 20)
            chain.wait_for_mempool(txid)
        chain.mine()
        unspent = node.rpc(wallet="blinded").call("listunspent")
        assert_true(unspent and all("amountcommitment" in u for u in unspent), "the second wallet holds blinded coins")
        unspent = node.rpc(wallet="explicit").call("listunspent")
        assert_true(unspent and all("amountcommitment" not in u for u in unspent), "the first wallet holds explicit coins")

        def mine(count=1):
            chain.mine(count)

        self.rows(Chain("confidential", node, mine, True))
        node.stop()

    def run_test(self):
        self.require_daemon()
        self.run_regtest()
        self.run_confidential()


if __name__ == "__main__":
    run(WalletPayDestinationsTest)
