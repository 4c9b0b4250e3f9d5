#!/usr/bin/env python3
"""The network and utility commands on two real regtest nodes, on 127.0.0.1
only: neither node opens an outbound connection of its own (-connect=0),
so every connection is one a command asked for. Manual connections (add,
remove, onetry), pings, traffic, network status, disconnecting by address
and by id, a typed connection, bans that drop the peer and keep it out
across a restart, the network switched off and on, known addresses added
while the network is off; and on the node: addresses, multisig,
descriptors, a signed message round trip, mock time and echo."""

import json
import os
import time

from test_framework.framework import KorvaneTestFramework, run
from test_framework.util import (assert_equal, assert_in, assert_raises_rpc_error, assert_true, file_mode, read_text,
                                 wait_until)

NET_CONF = ["connect=0", "listen=1", "debug=net"]


def peers(node):
    return node.call("getpeerinfo")


class NetworkRpcTest(KorvaneTestFramework):
    def run_test(self):
        self.require_daemon()
        self.node0 = self.add_node(extra_conf=NET_CONF + ["debug=all"])
        self.node1 = self.add_node(extra_conf=NET_CONF + ["uacomment=functional-net"])
        self.node0.start()
        self.node1.start()
        self.require_command(self.node0, "getpeerinfo")
        self.target = "127.0.0.1:%d" % self.node0.p2p_port

        self.check_utilities()
        self.check_mock_time()
        self.check_manual_connections()
        self.check_disconnects()
        self.check_bans()
        self.check_network_switch()
        self.check_known_addresses()
        self.node0.stop()
        self.node1.stop()

    # ---- waits -------------------------------------------------------------

    def wait_linked(self, what):
        """Until node1 has node0 as its one outbound peer and node0 has one
        inbound peer, both past the version handshake."""
        def linked():
            a, b = peers(self.node0), peers(self.node1)
            return (len(a) == 1 and len(b) == 1 and a[0]["inbound"] and not b[0]["inbound"] and
                    b[0]["addr"] == self.target and a[0]["version"] != 0 and b[0]["version"] != 0 and (a[0], b[0]))
        return wait_until(linked, 60, "node1 connected to node0 (%s)" % what)

    def wait_apart(self, what):
        wait_until(lambda: not peers(self.node0) and not peers(self.node1), 60, "no peers on either node (%s)" % what)

    def onetry(self, what):
        self.node1.call("addnode", self.target, "onetry")
        return self.wait_linked(what)

    # ---- utility commands --------------------------------------------------

    def check_utilities(self):
        node = self.node0
        key_file = os.path.join(self.tmpdir, "keys.json")
        xprv_file = os.path.join(self.tmpdir, "xprv.txt")
        code, out, err = self.run_program("korvane-chaintool", "keyfile", "-conf=" + os.path.join(node.datadir, "quillon.conf"),
                                          "-out=" + key_file, "-count=3", "-xprv=" + xprv_file)
        assert_equal(code, 0, "key: " + err)
        made = json.loads(out)
        keys, xpub = made["keys"], made["xpub"]
        wifs = json.loads(read_text(key_file))
        xprv = read_text(xprv_file).strip()
        for path in (key_file, xprv_file):
            assert_equal(file_mode(path), 0o600, "a key file is owner-only")
        assert_true(not any(secret in out or secret in err for secret in wifs + [xprv]), "no key on the chain tool's output")
        code, _, err = self.run_program("korvane-chaintool", "keyfile", "-conf=" + os.path.join(node.datadir, "quillon.conf"),
                                        "-out=" + key_file)
        assert_equal(code, 1, "a key file is never overwritten")
        assert_in("it may exist already", err)
        assert_equal(json.loads(read_text(key_file)), wifs, "the keys kept")
        self.keys = keys

        info = node.call("validateaddress", keys[0]["p2wpkh"])
        assert_equal((info["isvalid"], info["address"], info["scriptPubKey"], info["iswitness"], info["witness_version"]),
                     (True, keys[0]["p2wpkh"], keys[0]["p2wpkh_script"], True, 0), "validateaddress of a P2WPKH address")
        info = node.call("validateaddress", keys[0]["p2pkh"])
        assert_equal((info["isvalid"], info["isscript"], info["iswitness"]), (True, False, False), "a P2PKH address")
        assert_equal(node.call("validateaddress", "not an address")["isvalid"], False, "validateaddress of a word")

        pubkeys = [k["pubkey"] for k in keys]
        multisig = node.call("createmultisig", 2, pubkeys)
        assert_true(multisig["redeemScript"].startswith("52") and multisig["redeemScript"].endswith("53ae"), "a 2-of-3 script")
        assert_true(node.call("validateaddress", multisig["address"])["isscript"], "the multisig address is a script address")
        assert_true(multisig["descriptor"].startswith("sh(multi(2,%s,%s,%s))#" % tuple(pubkeys)), "the multisig descriptor")
        assert_equal(node.call("deriveaddresses", multisig["descriptor"]), [multisig["address"]], "the descriptor gives the address")
        witness = node.call("createmultisig", 2, pubkeys, "bech32")
        assert_equal(node.call("validateaddress", witness["address"])["witness_version"], 0, "a witness multisig")
        assert_raises_rpc_error(-8, None, node.call, "createmultisig", 4, pubkeys)

        descriptor = node.call("getdescriptorinfo", "wpkh(%s)" % pubkeys[0])
        assert_true(descriptor["descriptor"].startswith("wpkh(%s)#" % pubkeys[0]), "the checksummed descriptor")
        assert_equal((descriptor["isrange"], descriptor["issolvable"], descriptor["hasprivatekeys"]), (False, True, False))
        assert_equal(node.call("deriveaddresses", descriptor["descriptor"]), [keys[0]["p2wpkh"]], "wpkh derives the key's address")
        legacy = node.call("getdescriptorinfo", "pkh(%s)" % pubkeys[1])["descriptor"]
        assert_equal(node.call("deriveaddresses", legacy), [keys[1]["p2pkh"]], "pkh derives the P2PKH address")
        assert_raises_rpc_error(-5, None, node.call, "deriveaddresses", "wpkh(%s)" % pubkeys[0])

        # A ranged descriptor over an extended private key: described and
        # expanded in its public form, the private key in no reply or log.
        private = node.call("getdescriptorinfo", "wpkh(%s/0/*)" % xprv)
        assert_true(private["descriptor"].startswith("wpkh(%s/0/*)#" % xpub), "the public form: %r" % private["descriptor"])
        assert_equal((private["isrange"], private["hasprivatekeys"]), (True, True), "a ranged descriptor with a private key")
        assert_true(xprv not in json.dumps(private), "no private key in getdescriptorinfo")
        ranged = node.call("deriveaddresses", private["descriptor"], [0, 2])
        assert_equal(len(set(ranged)), 3, "three addresses of the range")
        assert_equal(node.call("deriveaddresses", "wpkh(%s/0/*)#%s" % (xprv, private["checksum"]), [0, 2]), ranged,
                     "the private form derives the same addresses")
        for i, address in enumerate(ranged):
            single = node.call("getdescriptorinfo", "wpkh(%s/0/%d)" % (xpub, i))["descriptor"]
            assert_equal(node.call("deriveaddresses", single), [address], "index %d alone" % i)
        for bad in ("wpkh(%s/0/*)" % xprv, "wpkh(%s/x)" % xprv):
            error = assert_raises_rpc_error(-5, None, node.call, "deriveaddresses", bad, [0, 2])
            assert_true(xprv not in error.message, "no private key in the error: %r" % error.message)
        assert_raises_rpc_error(-8, "Range is too large", node.call, "deriveaddresses", private["descriptor"], [0, 1000000])

        message = "Korvane functional message"
        signature = node.call("signmessagewithprivkey", wifs[0], message)
        assert_true(node.call("verifymessage", keys[0]["p2pkh"], signature, message), "the signature verifies")
        assert_equal(node.call("verifymessage", keys[1]["p2pkh"], signature, message), False, "another key's address")
        assert_equal(node.call("verifymessage", keys[0]["p2pkh"], signature, message + "!"), False, "another message")
        assert_raises_rpc_error(-5, None, node.call, "signmessagewithprivkey", "not a key", message)
        log = node.log_text()
        for secret in wifs + [xprv]:
            assert_true(secret not in log, "no private key in debug.log under -debug=all")

        assert_equal(node.call("echo", "a", 1, [2]), ["a", 1, [2]], "echo")
        assert_equal(node.call("echojson", "a", 1, [2]), ["a", 1, [2]], "echojson")

    def check_mock_time(self):
        node = self.node0
        mock = int(time.time()) - 7200
        node.call("setmocktime", mock)
        block = node.call("generatetoaddress", 1, self.keys[0]["p2wpkh"])[0]
        assert_equal(node.call("getblockheader", block)["time"], mock, "a block made at mock time carries it")
        assert_raises_rpc_error(-8, "Mocktime cannot be negative: -1.", node.call, "setmocktime", -1)
        node.call("setmocktime", 0)
        block = node.call("generatetoaddress", 1, self.keys[0]["p2wpkh"])[0]
        assert_true(node.call("getblockheader", block)["time"] >= int(time.time()) - 600, "mock time off: the clock again")
        node.call("mockscheduler", 1)
        for bad in (0, 3601, -1):
            assert_raises_rpc_error(-1, "delta_time must be between 1 and 3600 seconds (1 hr)", node.call, "mockscheduler", bad)

    # ---- connections -------------------------------------------------------

    def check_manual_connections(self):
        a, b = self.node0, self.node1
        assert_equal(a.call("getnetworkinfo")["connections"], 0, "no peers at the start")
        b.call("addnode", self.target, "add")
        assert_raises_rpc_error(-23, None, b.call, "addnode", self.target, "add")
        inbound, outbound = self.wait_linked("addnode add")
        assert_equal(outbound["connection_type"], "manual", "an added node is a manual connection")
        added = wait_until(lambda: [e for e in b.call("getaddednodeinfo") if e["connected"]], 60, "the added node reported connected")
        assert_equal((added[0]["addednode"], added[0]["addresses"][0]["connected"]), (self.target, "outbound"), "getaddednodeinfo")
        assert_equal(b.call("getaddednodeinfo", self.target)[0]["addednode"], self.target, "getaddednodeinfo of the node")
        assert_raises_rpc_error(-24, "Node has not been added", b.call, "getaddednodeinfo", "127.0.0.1:1")

        for node, direction in ((a, "connections_in"), (b, "connections_out")):
            info = node.call("getnetworkinfo")
            assert_equal((info["connections"], info[direction], info["networkactive"]), (1, 1, True), "getnetworkinfo")
            assert_equal(node.call("getconnectioncount"), 1, "getconnectioncount")

        # -uacomment reaches getnetworkinfo and, through the version message,
        # the other side's peer record.
        subversion = b.call("getnetworkinfo")["subversion"]
        assert_true(subversion.startswith("/") and subversion.endswith("(functional-net)/"), "node1's subversion %r" % subversion)
        assert_equal(peers(a)[0]["subver"], subversion, "node0 sees node1's user agent")

        # The chain moves over the link: node1 takes node0's blocks.
        tip = a.call("getbestblockhash")
        wait_until(lambda: b.call("getbestblockhash") == tip, 120, "node1 to take node0's tip")

        a.call("ping")
        b.call("ping")
        for node in (a, b):
            wait_until(lambda: "pingtime" in peers(node)[0], 60, "a ping time on node %d" % node.index)
        wait_until(lambda: "pong" in peers(a)[0]["bytesrecv_per_msg"], 60, "node0 to receive a pong")
        totals = a.call("getnettotals")
        assert_true(totals["totalbytesrecv"] > 0 and totals["totalbytessent"] > 0, "traffic counted: %r" % totals)
        target = totals["uploadtarget"]
        assert_equal((target["timeframe"], target["target"], target["target_reached"], target["serve_historical_blocks"]),
                     (86400, 0, False, True), "no upload target")

        b.call("addnode", self.target, "remove")
        assert_equal(b.call("getaddednodeinfo"), [], "the added node removed")
        assert_raises_rpc_error(-24, None, b.call, "addnode", self.target, "remove")
        assert_equal(len(peers(b)), 1, "removing an added node keeps its connection")

    def check_disconnects(self):
        a, b = self.node0, self.node1
        b.call("disconnectnode", self.target)
        self.wait_apart("disconnectnode by address")
        assert_raises_rpc_error(-29, "Node not found in connected nodes", b.call, "disconnectnode", self.target)

        inbound, _ = self.onetry("onetry after the disconnect")
        a.call("disconnectnode", "", inbound["id"])
        self.wait_apart("disconnectnode by id")
        assert_raises_rpc_error(-29, None, a.call, "disconnectnode", "", inbound["id"])

        b.call("addconnection", self.target, "block-relay-only")
        _, outbound = self.wait_linked("addconnection block-relay-only")
        assert_equal((outbound["connection_type"], outbound["relaytxes"]), ("block-relay-only", False), "a block-relay-only peer")
        b.call("disconnectnode", "", outbound["id"])
        self.wait_apart("the block-relay-only peer dropped")

    def check_bans(self):
        a, b = self.node0, self.node1
        self.onetry("before the ban")
        a.call("setban", "127.0.0.1", "add")
        self.wait_apart("the banned peer dropped")
        banned = a.call("listbanned")
        assert_equal([e["address"] for e in banned], ["127.0.0.1/32"], "listbanned")
        assert_equal(banned[0]["ban_duration"], 86400, "the default ban time")
        assert_raises_rpc_error(-23, "Error: IP/Subnet already banned", a.call, "setban", "127.0.0.1", "add")
        assert_raises_rpc_error(-30, "Error: Invalid IP/Subnet", a.call, "setban", "127.0.0.1:7042", "add")

        # The ban outlives a restart, and keeps the peer out.
        a.stop()
        offset = len(a.log_text())
        a.start()
        assert_equal([e["address"] for e in a.call("listbanned")], ["127.0.0.1/32"], "the ban after a restart")
        b.call("addnode", self.target, "onetry")
        a.wait_for_log("dropped (banned)", start=offset, timeout=60)
        assert_equal(peers(a), [], "the banned peer was not taken")
        # node1 sees the refused connection close; until then a onetry of
        # the same node is one it has already.
        self.wait_apart("the refused connection closed")

        a.call("setban", "127.0.0.1", "remove")
        assert_equal(a.call("listbanned"), [], "the ban lifted")
        assert_raises_rpc_error(-30, "Error: Unban failed", a.call, "setban", "127.0.0.1", "remove")
        self.onetry("after the ban was lifted")

        a.call("setban", "127.0.0.2", "add", 2 ** 62)
        a.call("setban", "127.0.1.0/24", "add", int(time.time()) + 3600, True)
        banned = {e["address"]: e for e in a.call("listbanned")}
        assert_equal(sorted(banned), ["127.0.0.2/32", "127.0.1.0/24"], "two bans")
        assert_true(banned["127.0.1.0/24"]["ban_duration"] <= 3600, "an absolute ban ends at its time")
        a.call("clearbanned")
        assert_equal(a.call("listbanned"), [], "clearbanned")
        assert_equal(len(peers(a)), 1, "bans of other addresses leave the peer connected")

    def check_network_switch(self):
        a, b = self.node0, self.node1
        assert_equal(a.call("setnetworkactive", False), False, "setnetworkactive false")
        assert_equal(a.call("getnetworkinfo")["networkactive"], False, "network off")
        self.wait_apart("the network switched off")
        offset = len(a.log_text())
        b.call("addnode", self.target, "onetry")
        a.wait_for_log("dropped: not accepting new connections", start=offset, timeout=60)
        assert_equal(peers(a), [], "no peer taken while the network is off")
        self.wait_apart("the refused connection closed")
        assert_equal(a.call("setnetworkactive", True), True, "setnetworkactive true")
        assert_equal(a.call("getnetworkinfo")["networkactive"], True, "network on")
        self.onetry("the network switched on")

    def check_known_addresses(self):
        """Addresses outside the loopback range go only to a node whose
        network is off and which opens no outbound connection of its own:
        they are stored and listed, never dialled."""
        b = self.node1
        b.call("setnetworkactive", False)
        self.wait_apart("node1's network switched off")
        assert_equal(b.call("getnodeaddresses", 0), [], "no known addresses yet")
        assert_equal(b.call("addpeeraddress", "1.2.3.4", 8333), {"success": True}, "addpeeraddress")
        # Another /16 group: addresses of one group share a bucket of the
        # address manager, where two may collide.
        assert_equal(b.call("addpeeraddress", "5.6.7.8", 8333 + 65536, True), {"success": True}, "addpeeraddress tried")
        assert_equal(b.call("addpeeraddress", "127.0.0.1", 8333), {"success": False}, "a loopback address is not stored")
        assert_equal(b.call("addpeeraddress", "no address", 8333), {"success": False}, "a word is not stored")
        known = sorted((e["address"], e["port"], e["network"]) for e in b.call("getnodeaddresses", 0))
        assert_equal(known, [("1.2.3.4", 8333, "ipv4"), ("5.6.7.8", 8333, "ipv4")], "getnodeaddresses")
        assert_equal(len(b.call("getnodeaddresses", 0, "ipv4")), 2, "getnodeaddresses ipv4")
        assert_equal(b.call("getnodeaddresses", 0, "ipv6"), [], "getnodeaddresses ipv6")
        assert_equal(len(b.call("getnodeaddresses")), 1, "one address by default")
        assert_raises_rpc_error(-8, "Address count out of range", b.call, "getnodeaddresses", -1)
        assert_raises_rpc_error(-8, "Network not recognized: nosuch", b.call, "getnodeaddresses", 0, "nosuch")
        dials = [line for line in b.log_text().splitlines() if ("1.2.3.4" in line or "5.6.7.8" in line) and "connect" in line.lower()]
        assert_equal(dials, [], "no connection to a stored address was tried")

if __name__ == "__main__":
    run(NetworkRpcTest)
