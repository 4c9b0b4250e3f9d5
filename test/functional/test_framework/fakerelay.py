"""The stand-in KrvDEX order-book relay (korvane-fakerelay) as a process."""

import json
import os
import signal
import subprocess

from .rpc import RPCClient
from .util import TestFailure, die_with_parent, read_text, wait_until


class FakeRelay:
    """Starts korvane-fakerelay: the book (<base>/v1/markets,
    <base>/v1/market/<have>/<want>/orderbook) and the courier (<base>/v1/ws)
    on port, any base path; its maker lifts offers whose maker_pubkey is
    maker_pubkey(). control() scripts it: setmarkets, setbook, bookfault,
    courierfault ("" clears), maker (mode "terms", "decline" or "silent",
    drx_locktime, leg_txid, leg_vout, wrong_lock, term overrides), and
    reads it: makerinfo, messages, bookrequests."""

    def __init__(self, bin_dir, workdir):
        self.workdir = workdir
        os.makedirs(workdir, exist_ok=True)
        self.port_file = os.path.join(workdir, "ports.json")
        self.log_path = os.path.join(workdir, "fakerelay.txt")
        log = open(self.log_path, "ab")
        try:
            self.process = subprocess.Popen(
                [os.path.join(bin_dir, "korvane-fakerelay"), "-portfile=" + self.port_file],
                stdout=log, stderr=log, stdin=subprocess.DEVNULL, start_new_session=True, preexec_fn=die_with_parent)
        finally:
            log.close()

        def ports():
            if self.process.poll() is not None:
                raise TestFailure("korvane-fakerelay exited: " + read_text(self.log_path))
            text = read_text(self.port_file)
            return json.loads(text) if text.endswith("\n") else None
        found = wait_until(ports, 60, "the stand-in relay's ports")
        self.port = found["relay"]
        self.control_port = found["control"]

    def url(self, base=""):
        return "http://127.0.0.1:%d%s" % (self.port, base)

    def control(self):
        return RPCClient(self.control_port, "test:test")

    def maker_pubkey(self):
        return self.control().makerinfo()["pubkey"]

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
