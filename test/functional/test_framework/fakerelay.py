"""The stand-in KrvDEX order-book relay (korvane-fakerelay) as a process."""

from .standin import StandInProcess


class FakeRelay(StandInProcess):
    """Starts korvane-fakerelay: the book (<base>/v1/markets,
    <base>/v1/market/<have>/<want>/orderbook) and the courier (<base>/v1/ws)
    on port, any base path; its maker lifts offers whose maker_pubkey is
    maker_pubkey(). control() scripts it: setmarkets, setbook, bookfault,
    courierfault ("" clears), maker (mode "terms", "decline" or "silent",
    drx_locktime, leg_txid, leg_vout, wrong_lock, term overrides), and
    reads it: makerinfo, messages, bookrequests."""

    def __init__(self, bin_dir, workdir):
        StandInProcess.__init__(self, bin_dir, workdir, "korvane-fakerelay", [], "the stand-in relay's ports")
        self.port = self.ports["relay"]

    def url(self, base=""):
        return "http://127.0.0.1:%d%s" % (self.port, base)

    def maker_pubkey(self):
        return self.control().makerinfo()["pubkey"]
