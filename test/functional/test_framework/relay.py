"""Loopback TCP relays between nodes, which a test can cut and heal."""

import selectors
import socket
import threading
import time


class Relay:
    """Listens on 127.0.0.1 (a free port) and forwards each connection to
    127.0.0.1:target. cut() drops every forwarded connection and refuses new
    ones (they are accepted and closed at once) until heal()."""

    def __init__(self, target_port, rate=0):
        """rate: bytes per second forwarded from the target to the dialer
        (0: no limit), to make a download slow enough to interrupt."""
        self.target_port = target_port
        self.rate = rate
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(16)
        self.port = self._listener.getsockname()[1]
        self._lock = threading.Lock()
        self._pairs = []
        self._cut = False
        self._stop = False
        self._thread = threading.Thread(target=self._accept_loop, daemon=True)
        self._thread.start()

    def _accept_loop(self):
        self._listener.settimeout(0.1)
        while not self._stop:
            try:
                client, _ = self._listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            with self._lock:
                if self._cut or self._stop:
                    client.close()
                    continue
            try:
                upstream = socket.create_connection(("127.0.0.1", self.target_port), timeout=5)
            except OSError:
                client.close()
                continue
            pair = (client, upstream)
            with self._lock:
                self._pairs.append(pair)
            threading.Thread(target=self._pump, args=(pair,), daemon=True).start()

    def _pump(self, pair):
        a, b = pair
        sel = selectors.DefaultSelector()
        a.setblocking(False)
        b.setblocking(False)
        sel.register(a, selectors.EVENT_READ, b)
        sel.register(b, selectors.EVENT_READ, a)
        try:
            while True:
                for key, _ in sel.select(timeout=0.2):
                    data = key.fileobj.recv(4096 if self.rate else 65536)
                    if not data:
                        return
                    if self.rate and key.fileobj is b:
                        time.sleep(len(data) / self.rate)
                    key.data.setblocking(True)
                    key.data.sendall(data)
                    key.data.setblocking(False)
                with self._lock:
                    if pair not in self._pairs:
                        return
        except OSError:
            return
        finally:
            sel.close()
            self._close(pair)

    def _close(self, pair):
        with self._lock:
            if pair in self._pairs:
                self._pairs.remove(pair)
        for s in pair:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()

    def cut(self):
        with self._lock:
            self._cut = True
            pairs = list(self._pairs)
        for pair in pairs:
            self._close(pair)

    def heal(self):
        with self._lock:
            self._cut = False

    def connections(self):
        with self._lock:
            return len(self._pairs)

    def close(self):
        self._stop = True
        self.cut()
        self._listener.close()
        self._thread.join(timeout=5)
