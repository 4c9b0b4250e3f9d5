"""The stand-in parent daemon (korvane-fakeparent) as a process."""

import json
import os
import signal
import subprocess

from .rpc import RPCClient
from .util import TestFailure, die_with_parent, read_text, wait_until


class FakeParent:
    """Starts korvane-fakeparent; control() reaches its own commands (mine,
    reorg, version, warmup, down, up, info, deposit, settime, advancetime,
    busy, drop, garbage, feerate, mempool), parent() the daemon side. Parent
    blocks are stamped with the stand-in's clock (the wall clock until
    settime or advancetime moves it), and getblockheader reports each
    block's "mediantime". The stand-in keeps parent transactions, its
    unspent-output set and a mempool: deposit's coin can be found with
    scantxoutset and spent with sendrawtransaction (signatures checked);
    mine takes the mempool into the new block."""

    def __init__(self, bin_dir, workdir, blocks=200):
        self.workdir = workdir
        os.makedirs(workdir, exist_ok=True)
        self.port_file = os.path.join(workdir, "ports.json")
        self.log_path = os.path.join(workdir, "fakeparent.txt")
        log = open(self.log_path, "ab")
        try:
            self.process = subprocess.Popen(
                [os.path.join(bin_dir, "korvane-fakeparent"), "-blocks=%d" % blocks, "-portfile=" + self.port_file],
                stdout=log, stderr=log, stdin=subprocess.DEVNULL, start_new_session=True, preexec_fn=die_with_parent)
        finally:
            log.close()

        def ports():
            if self.process.poll() is not None:
                raise TestFailure("korvane-fakeparent exited: " + read_text(self.log_path))
            text = read_text(self.port_file)
            return json.loads(text) if text.endswith("\n") else None
        found = wait_until(ports, 60, "the stand-in parent daemon's ports")
        self.port = found["parent"]
        self.control_port = found["control"]

    def control(self):
        return RPCClient(self.control_port, "test:test")

    def parent(self):
        return RPCClient(self.port, "korvane:standin")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
