"""Loopback TCP relays between nodes, which a test can cut and heal."""

import collections
import random
import selectors
import socket
import threading
import time


class Relay:
    """Listens on 127.0.0.1 (a free port) and forwards each connection to
    127.0.0.1:target. cut() drops every forwarded connection and refuses new
    ones (they are accepted and closed at once) until heal()."""

    def __init__(self, target_port, rate=0, delay=None):
        """rate: bytes per second forwarded from the target to the dialer
        (0: no limit), to make a download slow enough to interrupt.
        delay: (mean, spread) in seconds: each chunk read from either side
        is held back by mean +- spread (uniform), in both directions, and
        the chunks of a direction leave in the order they came (a chunk
        never overtakes an earlier one); None: forwarded at once."""
        self.target_port = target_port
        self.rate = rate
        self.delay = delay
        self._random = random.Random()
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

    def _chunk_delay(self):
        mean, spread = self.delay
        return max(0.0, mean + self._random.uniform(-spread, spread))

    def _delayed_sender(self, pair, sock, queue, ready):
        """Sends the chunks queued for sock when each one is due, in order."""
        try:
            while True:
                with ready:
                    while not queue:
                        ready.wait(0.2)
                        with self._lock:
                            if pair not in self._pairs:
                                return
                    due, data = queue.popleft()
                if data is None:
                    return
                pause = due - time.monotonic()
                if pause > 0:
                    time.sleep(pause)
                with self._lock:
                    if pair not in self._pairs:
                        return
                sock.sendall(data)
        except OSError:
            self._close(pair)

    def _pump(self, pair):
        a, b = pair
        senders = {}
        if self.delay is not None:
            # One queue and one sending thread per direction; a chunk is due
            # no earlier than the one before it, so order is kept.
            for sock in pair:
                queue = collections.deque()
                ready = threading.Condition()
                senders[sock] = (queue, ready, [0.0])
                threading.Thread(target=self._delayed_sender, args=(pair, sock, queue, ready), daemon=True).start()
        sel = selectors.DefaultSelector()
        a.setblocking(False)
        b.setblocking(False)
        sel.register(a, selectors.EVENT_READ, b)
        sel.register(b, selectors.EVENT_READ, a)
        if senders:
            # The sending threads write while this one reads: blocking
            # writes (bounded), reads only once the selector saw data.
            a.settimeout(30)
            b.settimeout(30)
        try:
            while True:
                for key, _ in sel.select(timeout=0.2):
                    data = key.fileobj.recv(4096 if self.rate else 65536)
                    if not data:
                        return
                    if self.rate and key.fileobj is b:
                        time.sleep(len(data) / self.rate)
                    if senders:
                        queue, ready, last = senders[key.data]
                        due = max(time.monotonic() + self._chunk_delay(), last[0])
                        last[0] = due
                        with ready:
                            queue.append((due, data))
                            ready.notify()
                        continue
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
            if senders:
                # Let what was read leave before the link closes (a peer
                # that hung up still gets the bytes sent before it did).
                for sock, (queue, ready, _) in senders.items():
                    with ready:
                        queue.append((0.0, None))
                        ready.notify()
                deadline = time.monotonic() + 2
                while any(q for q, _, _ in senders.values()) and time.monotonic() < deadline:
                    with self._lock:
                        if pair not in self._pairs:
                            break  # cut: nothing more is sent
                    time.sleep(0.01)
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
