#!/usr/bin/env python3
"""Times the wallet commands a user waits for as a descriptor wallet grows.

Starts one korvaned on regtest in a temporary data directory (ports on
127.0.0.1 only), grows a wallet "grow" to each size given (1,000, 10,000 and
50,000 transactions by default), every transaction paying it exactly one
coin, and at each size times through JSON-RPC (median of --repeat runs):
sendtoaddress, fundrawtransaction, sendmany with 100 outputs, bumpfee,
listunspent, listsinceblock, loadwallet, a restart of the node with the
wallet, getbalance, getnewaddress, gettransaction and
listtransactions "*" 100. Prints one table at the end (seconds).

Growth is quick: a "funder" wallet mined to holds FANOUT coins; each round
spends every one of them in a transaction of its own (raw transactions,
signed by the funder, sent in JSON-RPC batches) paying one new address of
"grow" and the change back to the funder, then mines one block.

Run by a person on a quiet machine, not by CI:
    contrib/bench/wallet_growth.py --builddir build [--sizes 1000,10000]
"""

import argparse
import base64
import http.client
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

FANOUT = 250
PAYMENT = "0.01"
FEE = "0.0001"
COIN = 100000000


class RPCError(Exception):
    pass


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Node:
    def __init__(self, bin_dir, datadir):
        self.bin_dir = bin_dir
        self.datadir = datadir
        self.rpc_port = free_port()
        self.p2p_port = free_port()
        self.process = None
        os.makedirs(datadir, exist_ok=True)
        with open(os.path.join(datadir, "quillon.conf"), "w") as f:
            f.write("regtest=1\n[regtest]\nport=%d\nrpcport=%d\nbind=127.0.0.1\nrpcbind=127.0.0.1\n"
                    "rpcallowip=127.0.0.1\nlistenonion=0\ndnsseed=0\nfixedseeds=0\ndiscover=0\nupnp=0\nnatpmp=0\n"
                    "server=1\nfallbackfee=0.0002\nrpcworkqueue=64\nrpcservertimeout=600\n"
                    "maxtxfee=10\n" % (self.p2p_port, self.rpc_port))

    def start(self, extra=()):
        out = open(os.path.join(self.datadir, "stdout.txt"), "ab")
        self.process = subprocess.Popen([os.path.join(self.bin_dir, "korvaned"), "-datadir=" + self.datadir] + list(extra),
                                        stdout=out, stderr=subprocess.STDOUT)
        deadline = time.time() + 600
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("korvaned exited with %d" % self.process.returncode)
            try:
                self.call("getblockcount")
                return
            except (OSError, RPCError, http.client.HTTPException, FileNotFoundError):
                time.sleep(0.05)
        raise RuntimeError("korvaned did not answer")

    def stop(self):
        try:
            self.call("stop")
        except (OSError, RPCError, http.client.HTTPException):
            pass
        self.process.wait(timeout=600)
        self.process = None

    def _post(self, path, body):
        with open(os.path.join(self.datadir, "regtest", ".cookie")) as f:
            auth = base64.b64encode(f.read().strip().encode()).decode()
        conn = http.client.HTTPConnection("127.0.0.1", self.rpc_port, timeout=3600)
        try:
            conn.request("POST", path, json.dumps(body), {"Authorization": "Basic " + auth, "Content-Type": "application/json"})
            response = conn.getresponse()
            data = response.read()
        finally:
            conn.close()
        if response.status == 401:
            raise RPCError("authorization failed")
        return json.loads(data.decode())

    def call(self, method, *params, wallet=None):
        reply = self._post("/wallet/" + wallet if wallet else "/", {"method": method, "params": list(params), "id": 1})
        if reply.get("error"):
            raise RPCError("%s: %s" % (method, reply["error"]))
        return reply["result"]

    def batch(self, calls, wallet=None):
        """[(method, params)] in one request; the results in order."""
        if not calls:
            return []
        body = [{"method": m, "params": list(p), "id": i} for i, (m, p) in enumerate(calls)]
        replies = sorted(self._post("/wallet/" + wallet if wallet else "/", body), key=lambda r: r["id"])
        for r in replies:
            if r.get("error"):
                raise RPCError("%s: %s" % (calls[r["id"]][0], r["error"]))
        return [r["result"] for r in replies]


def atoms(value):
    return int(round(float(value) * COIN))


def amount(n):
    return "%d.%08d" % divmod(n, COIN)


class Grower:
    def __init__(self, node):
        self.node = node
        self.coins = []  # funder coins: [txid, vout, atoms]
        self.grown = 0

    def setup(self):
        n = self.node
        # Plain regtest leaves the fee implicit (a chain in confidential
        # mode would state it as an output).
        self.fee_output = False
        n.call("createwallet", "funder", False, False, "", False, True)
        n.call("createwallet", "grow", False, False, "", False, True)
        n.call("createwallet", "sink", False, False, "", False, True)
        self.miner = n.call("getnewaddress", "", "bech32", wallet="sink")
        self.change = n.call("getnewaddress", "", "bech32", wallet="funder")
        # Coinbase coins for the funder, matured by the blocks after them.
        n.call("generatetoaddress", 150, n.call("getnewaddress", "", "bech32", wallet="funder"))
        n.call("generatetoaddress", 101, self.miner)
        self.wait_synced("funder")
        balance = atoms(self.pegged(n.call("getbalance", wallet="funder")))
        each = (balance - FANOUT * atoms(FEE) * 4) // FANOUT // 2
        if each < 400 * (atoms(PAYMENT) + atoms(FEE)):
            raise RuntimeError("the funder's %s coins do not cover the growth" % amount(balance))
        # Split into FANOUT coins, a few hundred outputs per transaction.
        addresses = n.batch([("getnewaddress", ("", "bech32"))] * FANOUT, wallet="funder")
        for start in range(0, FANOUT, 100):
            n.call("sendmany", "", {a: amount(each) for a in addresses[start:start + 100]}, wallet="funder")
        n.call("generatetoaddress", 1, self.miner)
        self.wait_synced("funder")
        wanted = set(addresses)
        self.coins = [[u["txid"], u["vout"], atoms(u["amount"])] for u in n.call("listunspent", wallet="funder")
                      if u.get("address") in wanted]
        if len(self.coins) != FANOUT:
            raise RuntimeError("the funder holds %d of its %d split coins" % (len(self.coins), FANOUT))

    @staticmethod
    def pegged(balance):
        if isinstance(balance, dict):
            return max(balance.values())
        return balance

    def wait_synced(self, wallet):
        tip = self.node.call("getbestblockhash")
        deadline = time.time() + 600
        while time.time() < deadline:
            info = self.node.call("getwalletinfo", wallet=wallet)
            last = info.get("lastprocessedblock", {})
            if not last or last.get("hash") == tip:
                return
            time.sleep(0.05)
        raise RuntimeError("wallet %s did not catch up" % wallet)

    def grow_addresses(self, count):
        """The next count receive addresses of "grow", derived from its
        bech32 receive descriptor in one call: each lies inside the
        look-ahead, and a payment to it marks it (and those before it) used,
        as a handed-out address would be."""
        n = self.node
        if not hasattr(self, "receive_desc"):
            for d in n.call("listdescriptors", wallet="grow")["descriptors"]:
                if d.get("active") and not d.get("internal") and d["desc"].startswith("wpkh("):
                    self.receive_desc = d["desc"]
                    self.next_index = d.get("next", 0)
        addresses = n.call("deriveaddresses", self.receive_desc, [self.next_index, self.next_index + count - 1])
        self.next_index += count
        return addresses

    def grow_to(self, target):
        n = self.node
        while self.grown < target:
            count = min(len(self.coins), target - self.grown)
            addresses = self.grow_addresses(count)
            raws = n.batch([("createrawtransaction",
                             ([{"txid": c[0], "vout": c[1]}],
                              [{addresses[i]: PAYMENT}, {self.change: amount(c[2] - atoms(PAYMENT) - atoms(FEE))}]
                              + ([{"fee": FEE}] if self.fee_output else [])))
                            for i, c in enumerate(self.coins[:count])])
            signed = n.batch([("signrawtransactionwithwallet", (raw,)) for raw in raws], wallet="funder")
            txids = n.batch([("sendrawtransaction", (s["hex"],)) for s in signed])
            # The outputs keep the order given: the change is output 1.
            for i, txid in enumerate(txids):
                self.coins[i] = [txid, 1, self.coins[i][2] - atoms(PAYMENT) - atoms(FEE)]
            self.grown += count
            n.call("generatetoaddress", 1, self.miner)
            if self.grown % 5000 < count:
                print("  grown to %d" % self.grown, file=sys.stderr, flush=True)
        self.wait_synced("grow")


def median_time(fn, repeat, prepare=None):
    times = []
    for _ in range(repeat):
        if prepare:
            prepare()
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def measure(node, grower, repeat):
    n = node
    w = "grow"
    sink = n.batch([("getnewaddress", ("", "bech32"))] * 100, wallet="sink")
    results = {}

    def settle():
        n.call("generatetoaddress", 1, grower.miner)
        grower.wait_synced(w)

    results["sendtoaddress"] = median_time(lambda: n.call("sendtoaddress", sink[0], "0.001", wallet=w), repeat, settle)
    raw = n.call("createrawtransaction", [], [{sink[1]: "0.001"}])
    results["fundrawtransaction"] = median_time(lambda: n.call("fundrawtransaction", raw, wallet=w), repeat)
    outputs = {a: "0.0001" for a in sink}
    results["sendmany (100 outputs)"] = median_time(lambda: n.call("sendmany", "", outputs, wallet=w), repeat, settle)

    bump_txids = []

    def prepare_bump():
        settle()
        bump_txids.append(n.call("sendtoaddress", sink[2], "0.001", "", "", False, True, wallet=w))

    results["bumpfee"] = median_time(lambda: n.call("bumpfee", bump_txids[-1], wallet=w), repeat, prepare_bump)
    settle()
    results["listunspent"] = median_time(lambda: n.call("listunspent", wallet=w), repeat)
    results["listsinceblock"] = median_time(lambda: n.call("listsinceblock", wallet=w), repeat)
    results["getbalance"] = median_time(lambda: n.call("getbalance", wallet=w), repeat)
    results["getnewaddress"] = median_time(lambda: n.call("getnewaddress", wallet=w), repeat)
    some_txid = n.call("listtransactions", "*", 1, wallet=w)[0]["txid"]
    results["gettransaction"] = median_time(lambda: n.call("gettransaction", some_txid, wallet=w), repeat)
    results['listtransactions "*" 100'] = median_time(lambda: n.call("listtransactions", "*", 100, wallet=w), repeat)

    results["loadwallet"] = median_time(lambda: n.call("loadwallet", w), repeat, lambda: n.call("unloadwallet", w))

    def restart():
        node.stop()

    def start_with_wallet():
        node.start(["-wallet=" + w, "-wallet=funder", "-wallet=sink"])
        n.call("getwalletinfo", wallet=w)

    results["restart with the wallet"] = median_time(start_with_wallet, repeat, restart)
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--builddir", default="build")
    parser.add_argument("--sizes", default="1000,10000,50000")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--keep", action="store_true", help="keep the data directory")
    parser.add_argument("--tmpdir", default=None, help="where the data directory goes (default: the system's)")
    args = parser.parse_args()
    bin_dir = os.path.join(os.path.abspath(args.builddir), "bin")
    sizes = [int(s) for s in args.sizes.split(",")]
    tmp = tempfile.mkdtemp(prefix="korvane_growth_", dir=args.tmpdir)
    node = Node(bin_dir, os.path.join(tmp, "node"))
    table = {}
    try:
        node.start()
        grower = Grower(node)
        grower.setup()
        for size in sizes:
            t0 = time.time()
            grower.grow_to(size)
            print("grew to %d transactions in %.0f s; measuring" % (size, time.time() - t0), file=sys.stderr, flush=True)
            table[size] = measure(node, grower, args.repeat)
    finally:
        if node.process is not None:
            node.stop()
        if args.keep:
            print("data directory: " + tmp, file=sys.stderr)
        else:
            shutil.rmtree(tmp, ignore_errors=True)
    rows = list(next(iter(table.values())).keys()) if table else []
    header = "| call | " + " | ".join("%dk" % (s // 1000) if s >= 1000 else str(s) for s in sizes) + " |"
    print(header)
    print("|---|" + "---:|" * len(sizes))
    for row in rows:
        print("| %s | %s |" % (row, " | ".join("%.3f s" % table[s][row] for s in sizes if s in table)))


if __name__ == "__main__":
    main()
