#!/usr/bin/env python3
"""korvane-cli's summary views against two linked regtest nodes (-getinfo,
-netinfo 4, -addrinfo, -generate without a wallet), and a P2WPKH spend of
a matured regtest coin built and signed offline by korvane-tx, its key
read from a file, accepted by sendrawtransaction and mined."""

import json
import os

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import (TestFailure, assert_equal, assert_in, assert_raises_rpc_error, assert_true, read_text,
                                 wait_until)

NET_CONF = ["connect=0", "listen=1"]
COINBASE_MATURITY = 100


class CliViewsTest(KorvaneTestFramework):
    def cli(self, node, *args):
        return self.run_program("korvane-cli", "-datadir=" + node.datadir, "-rpcport=%d" % node.rpc_port, *args)

    def cli_ok(self, node, *args):
        code, out, err = self.cli(node, *args)
        if code != 0:
            raise TestFailure("korvane-cli %s: exit %d: %s" % (" ".join(args), code, err))
        return out

    def run_test(self):
        self.require_daemon()
        a = self.add_node(extra_conf=NET_CONF)
        b = self.add_node(extra_conf=NET_CONF)
        a.start()
        b.start()
        self.require_command(a, "getnodeaddresses")
        target = "127.0.0.1:%d" % a.p2p_port
        b.call("addnode", target, "add")
        wait_until(lambda: len(a.call("getpeerinfo")) == 1 and [p["addr"] for p in b.call("getpeerinfo")] == [target],
                   60, "node1 connected to node0")

        key, key_file = self.make_key(a)
        a.call("generatetoaddress", COINBASE_MATURITY + 1, key["p2wpkh"])
        tip = a.call("getbestblockhash")
        wait_until(lambda: b.call("getbestblockhash") == tip, 120, "node1 to take node0's chain")

        self.check_getinfo(a)
        self.check_getinfo(b)
        self.check_netinfo(b, target)
        self.check_generate(a)
        self.check_spend(a, b, key, key_file)
        self.check_addrinfo(b)
        a.stop()
        b.stop()

    def make_key(self, node):
        key_file = os.path.join(self.tmpdir, "spender.json")
        code, out, err = self.run_program("korvane-chaintool", "keyfile", "-conf=" + os.path.join(node.datadir, "quillon.conf"),
                                          "-out=" + key_file)
        assert_equal(code, 0, "key: " + err)
        return json.loads(out)[0], key_file

    def check_getinfo(self, node):
        text = self.cli_ok(node, "-getinfo")
        lines = text.splitlines()
        info = node.call("getnetworkinfo")
        assert_equal(lines[0], "Chain: regtest", "-getinfo's first line")
        assert_in("\nBlocks: %d\n" % node.call("getblockcount"), text, "-getinfo's blocks")
        assert_in("\nNetwork: in %d, out %d, total %d\n" % (info["connections_in"], info["connections_out"], info["connections"]),
                  text, "-getinfo's connections")
        assert_equal(info["connections"], 1, "one connection each")
        assert_true(text.rstrip("\n").split("\n")[-1].startswith("Warnings: "), "no wallet: -getinfo ends with the warnings")
        code, _, err = self.cli(node, "-getinfo", "extra")
        assert_equal((code, err.strip()), (1, "error: -getinfo takes no arguments"), "-getinfo with an argument")

    def check_netinfo(self, node, other):
        text = self.cli_ok(node, "-netinfo", "4")
        info = node.call("getnetworkinfo")
        lines = text.splitlines()
        assert_true(lines[0].startswith("Korvane Raze client v"), "the dashboard header: %r" % lines[0])
        assert_true(lines[0].endswith(" regtest - server %d%s" % (info["protocolversion"], info["subversion"])),
                    "the chain and the server's version in the header: %r" % lines[0])
        assert_in("Local addresses: n/a", text, "no local addresses")
        # The dashboard lists and counts the peers of its five networks;
        # a loopback peer is on none of them ("not_publicly_routable"), so
        # the link stands in getpeerinfo and in no row of the dashboard.
        peer = node.call("getpeerinfo")[0]
        assert_equal((peer["addr"], peer["network"]), (other, "not_publicly_routable"), "the loopback peer")
        assert_true(not [line for line in lines if other in line], "a loopback peer is not listed:\n" + text)
        counts = {line.split()[0]: line.split()[1:] for line in lines if line.split()[:1] in (["in"], ["out"], ["total"])}
        reachable = [n["name"] for n in info["networks"] if n["reachable"] and n["name"] in ("ipv4", "ipv6", "onion", "i2p", "cjdns")]
        assert_equal(counts["out"], ["0"] * (len(reachable) + 2), "no table network holds a peer")
        assert_in("   total   block\n", text, "no manual column without a listed manual peer")
        code, out, err = self.cli(node, "-netinfo", "x")
        assert_equal((code, out, err), (1, "", "error: invalid -netinfo argument: x\nFor more information, run: rudezu-cli -netinfo help\n"),
                     "-netinfo x")

    def check_generate(self, node):
        before = node.call("getblockcount")
        code, out, err = self.cli(node, "-generate")
        # The node serves the wallet commands; with no wallet loaded the
        # address call is refused.
        assert_equal((code, out), (18, ""), "-generate without a wallet")
        assert_true(err.startswith("error code: -18\n"), "no wallet is loaded: %r" % err)
        assert_equal(node.call("getblockcount"), before, "no block made")

    def check_spend(self, a, b, key, key_file):
        coinbase = a.call("getblock", a.call("getblockhash", 1))["tx"][0]
        coin = a.call("gettxout", coinbase, 0)
        assert_equal(coin["scriptPubKey"]["hex"], key["p2wpkh_script"], "the coin pays the key")
        prevtxs = os.path.join(self.tmpdir, "prevtxs.json")
        with open(prevtxs, "w") as f:
            json.dump([{"txid": coinbase, "vout": 0, "scriptPubKey": coin["scriptPubKey"]["hex"],
                        "amount": "%.8f" % coin["value"]}], f)
        send = "%.8f" % (coin["value"] - 0.001)
        # The key reaches the editor only through its file.
        commands = ["-create", "nversion=2", "in=%s:0" % coinbase, "outaddr=%s:%s" % (send, key["p2wpkh"]),
                    "load=prevtxs:" + prevtxs, "load=privatekeys:" + key_file, "sign=ALL"]
        code, out, err = self.run_program("korvane-tx", "-regtest", "-serialization=RUDEZU", *commands)
        assert_equal((code, err), (0, ""), "korvane-tx")
        hex_tx = out.strip()
        # Without the option the first command switches the editor to the
        # sidechain form, which a regtest node does not read.
        code, out, err = self.run_program("korvane-tx", "-regtest", *commands)
        assert_equal(code, 0, "korvane-tx in the sidechain form: " + err)
        assert_true(out.strip() != hex_tx, "another serialization")
        assert_raises_rpc_error(-22, None, a.call, "sendrawtransaction", out.strip())
        wif = json.loads(read_text(key_file))[0]
        assert_true(wif not in out and wif not in err, "the key is printed nowhere")
        decoded = a.call("decoderawtransaction", hex_tx)
        assert_equal(len(decoded["vin"][0]["txinwitness"]), 2, "a P2WPKH witness: signature and key")
        assert_equal(decoded["vin"][0]["txinwitness"][1], key["pubkey"], "the key in the witness")
        assert_equal(a.call("testmempoolaccept", [hex_tx])[0]["allowed"], True, "testmempoolaccept")

        txid = a.call("sendrawtransaction", hex_tx)
        assert_equal(txid, decoded["txid"], "the sent transaction")
        assert_equal(a.call("getrawmempool"), [txid], "in node0's mempool")
        wait_until(lambda: b.call("getrawmempool") == [txid], 120, "the spend relayed to node1")
        block = a.call("generatetoaddress", 1, key["p2wpkh"])[0]
        assert_in(txid, a.call("getblock", block)["tx"], "the spend mined")
        assert_equal(a.call("gettxout", coinbase, 0), None, "the coin spent")
        out = a.call("gettxout", txid, 0)
        assert_equal(("%.8f" % out["value"], out["scriptPubKey"]["hex"]), (send, key["p2wpkh_script"]), "the new coin")
        wait_until(lambda: b.call("getbestblockhash") == block, 120, "node1 to take the block")

    def check_addrinfo(self, node):
        """Addresses outside the loopback range go only to a node whose
        network is off and which opens no outbound connection of its own."""
        node.call("setnetworkactive", False)
        wait_until(lambda: not node.call("getpeerinfo"), 60, "node1's network switched off")
        text = self.cli_ok(node, "-addrinfo")
        assert_equal(json.loads(text)["addresses_known"]["total"], 0, "no addresses known yet")
        # One address per /16 group: addresses of one group share a bucket of
        # the address manager, where two may collide.
        for address in ("1.2.3.4", "5.6.7.8", "9.10.11.12"):
            assert_equal(node.call("addpeeraddress", address, 8333), {"success": True}, "addpeeraddress " + address)
        known = json.loads(self.cli_ok(node, "-addrinfo"))
        assert_equal(list(known), ["addresses_known"], "-addrinfo's one member")
        assert_equal(list(known["addresses_known"].items()),
                     [("ipv4", 3), ("ipv6", 0), ("onion", 0), ("i2p", 0), ("cjdns", 0), ("total", 3)], "-addrinfo counts")


if __name__ == "__main__":
    run(CliViewsTest)
