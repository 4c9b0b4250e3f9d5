"""The stand-in parent daemon (korvane-fakeparent) as a process."""

from .rpc import RPCClient
from .standin import StandInProcess


class FakeParent(StandInProcess):
    """Starts korvane-fakeparent; control() reaches its own commands (mine,
    reorg, version, warmup, down, up, info, deposit, commit, settime,
    advancetime, busy, drop, garbage, feerate, mempool), parent() the daemon
    side; commit mines a block whose transaction carries an OP_RETURN
    payload (a checkpoint commitment, as getcheckpointpayload gives it). Parent
    blocks are stamped with the stand-in's clock (the wall clock until
    settime or advancetime moves it), and getblockheader reports each
    block's "mediantime". The stand-in keeps parent transactions, its
    unspent-output set and a mempool: deposit's coin can be found with
    scantxoutset and spent with sendrawtransaction (signatures checked);
    mine takes the mempool into the new block."""

    def __init__(self, bin_dir, workdir, blocks=200):
        StandInProcess.__init__(self, bin_dir, workdir, "korvane-fakeparent", ["-blocks=%d" % blocks], "the stand-in parent daemon's ports")
        self.port = self.ports["parent"]


    def parent(self):
        return RPCClient(self.port, "korvane:standin")
