"""A stand-in service of ours as a process: started with a port file it
writes once it listens, stopped with SIGTERM (SIGKILL after 30 s)."""

import json
import os
import signal
import subprocess

from .rpc import RPCClient
from .util import TestFailure, die_with_parent, exit_code, read_text, wait_until


class StandInProcess:
    def __init__(self, bin_dir, workdir, program, args, what):
        self.workdir = workdir
        os.makedirs(workdir, exist_ok=True)
        self.port_file = os.path.join(workdir, "ports.json")
        self.log_path = os.path.join(workdir, program.replace("korvane-", "") + ".txt")
        log = open(self.log_path, "ab")
        try:
            self.process = subprocess.Popen(
                [os.path.join(bin_dir, program)] + args + ["-portfile=" + self.port_file],
                stdout=log, stderr=log, stdin=subprocess.DEVNULL, start_new_session=True, preexec_fn=die_with_parent)
        finally:
            log.close()

        def ports():
            if exit_code(self.process) is not None:
                raise TestFailure(program + " exited: " + read_text(self.log_path))
            text = read_text(self.port_file)
            return json.loads(text) if text.endswith("\n") else None
        self.ports = wait_until(ports, 60, what)
        self.control_port = self.ports["control"]

    def control(self):
        return RPCClient(self.control_port, "test:test")

    def stop(self):
        if exit_code(self.process) is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
