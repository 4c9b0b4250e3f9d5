"""A descriptor wallet file's caches written as expanding each descriptor
with a write cache writes them: for a key with an unhardened range (or no
range) the extended public key its positions derive from (the parent), and
the key after the last hardened step of its path when there is one; for a
hardened range the key of each position of the record's range, from 0. Fixed
keys need nothing. Derived here from the wallet's private descriptors with
BIP 32 (secp256k1, HMAC-SHA512), standard library only.

rewrite_caches(path, private_descriptors) replaces every descriptor cache
row of the SQLite wallet file at path by those rows."""

import hashlib
import hmac
import re
import sqlite3
import struct

P = 2 ** 256 - 2 ** 32 - 977
N = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141
G = (0x79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798,
     0x483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8)
HARDENED = 0x80000000
B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"

DESCRIPTOR_TYPE = b"\x10walletdescriptor"
CACHE_TYPE = b"\x15walletdescriptorcache"
LH_CACHE_TYPE = b"\x17walletdescriptorlhcache"


def _jacobian_double(p):
    x, y, z = p
    if y == 0:
        return (0, 0, 0)
    s = 4 * x * y * y % P
    m = 3 * x * x % P
    nx = (m * m - 2 * s) % P
    return (nx, (m * (s - nx) - 8 * pow(y, 4, P)) % P, 2 * y * z % P)


def _jacobian_add(p, q):
    if p[2] == 0:
        return q
    if q[2] == 0:
        return p
    z1z1, z2z2 = p[2] * p[2] % P, q[2] * q[2] % P
    u1, u2 = p[0] * z2z2 % P, q[0] * z1z1 % P
    s1, s2 = p[1] * q[2] * z2z2 % P, q[1] * p[2] * z1z1 % P
    if u1 == u2:
        return _jacobian_double(p) if s1 == s2 else (0, 0, 0)
    h, r = u2 - u1, s2 - s1
    h2 = h * h % P
    h3 = h * h2 % P
    nx = (r * r - h3 - 2 * u1 * h2) % P
    return (nx, (r * (u1 * h2 - nx) - s1 * h3) % P, h * p[2] * q[2] % P)


# Multiples of the generator by 8-bit windows: _WINDOWS[i][j] is
# j * 2^(8i) * G (Jacobian, j from 1), made on first use. A product is then
# at most 32 additions, not 256 doublings and the additions, which matters
# for the thousand keys of a hardened range.
_WINDOWS = []


def _windows():
    if not _WINDOWS:
        base = (G[0], G[1], 1)
        for _ in range(32):
            row, multiple = [None], (0, 0, 0)
            for _ in range(255):
                multiple = _jacobian_add(multiple, base)
                row.append(multiple)
            _WINDOWS.append(row)
            base = _jacobian_add(multiple, base)
    return _WINDOWS


def point(k):
    """k times the generator, affine."""
    k %= N
    assert k, "a nonzero multiple of the generator"
    result = (0, 0, 0)
    for row in _windows():
        if k & 0xff:
            result = _jacobian_add(result, row[k & 0xff])
        k >>= 8
    zinv = pow(result[2], -1, P)
    return (result[0] * zinv * zinv % P, result[1] * zinv * zinv * zinv % P)


def compressed(k):
    x, y = point(k)
    return bytes([2 + (y & 1)]) + x.to_bytes(32, "big")


def hash160(data):
    return hashlib.new("ripemd160", hashlib.sha256(data).digest()).digest()


def b58decode_check(text):
    n = 0
    for c in text:
        n = n * 58 + B58.index(c)
    raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
    raw = b"\x00" * (len(text) - len(text.lstrip("1"))) + raw
    payload, check = raw[:-4], raw[-4:]
    assert hashlib.sha256(hashlib.sha256(payload).digest()).digest()[:4] == check, "base58 check of " + text[:8]
    return payload


class ExtKey:
    """A private extended key."""

    def __init__(self, depth, fingerprint, child, chaincode, secret):
        self.depth, self.fingerprint, self.child = depth, fingerprint, child
        self.chaincode, self.secret = chaincode, secret
        self._pubkey = None

    @staticmethod
    def decode(text):
        raw = b58decode_check(text)
        assert len(raw) == 78 and raw[45] == 0, "an extended private key"
        return ExtKey(raw[4], raw[5:9], struct.unpack(">I", raw[9:13])[0], raw[13:45], int.from_bytes(raw[46:78], "big"))

    def pubkey(self):
        if self._pubkey is None:
            self._pubkey = compressed(self.secret)
        return self._pubkey

    def derive(self, step):
        if step & HARDENED:
            data = b"\x00" + self.secret.to_bytes(32, "big")
        else:
            data = self.pubkey()
        i = hmac.new(self.chaincode, data + struct.pack(">I", step), hashlib.sha512).digest()
        secret = (int.from_bytes(i[:32], "big") + self.secret) % N
        return ExtKey(self.depth + 1, hash160(self.pubkey())[:4], step, i[32:], secret)

    def xpub_bytes(self):
        """The 74-byte encoding of the neutered key."""
        return bytes([self.depth]) + self.fingerprint + struct.pack(">I", self.child) + self.chaincode + self.pubkey()


# A key expression: an optional origin, an extended key, its path steps and
# an optional range ("/*", "/*'", "/*h").
KEY_EXPRESSION = re.compile(r"(?:\[[0-9a-fA-F]{8}(?:/[0-9]+['h]?)*\])?([1-9A-HJ-NP-Za-km-z]{100,})((?:/[0-9]+['h]?)*)(/\*['h]?)?")
FIXED_KEY = re.compile(r"[(,](?:\[[^\]]*\])?(0[23][0-9a-fA-F]{64}|[0-9a-fA-F]{64})[,)]")


def key_expressions(text, root_of):
    """The extended keys of a descriptor text in text order (their key
    indexes): (root private key, path steps, range: None, "unhardened" or
    "hardened"); root_of(key text) gives the private key of a key text."""
    assert not FIXED_KEY.search(text), "only extended keys in " + text[:12]
    keys = []
    for m in KEY_EXPRESSION.finditer(text):
        steps = [int(s.rstrip("'h")) | (HARDENED if s[-1] in "'h" else 0) for s in m.group(2).split("/")[1:]]
        rng = None if not m.group(3) else ("hardened" if m.group(3)[-1] in "'h" else "unhardened")
        keys.append((root_of(m.group(1)), steps, rng))
    return keys


def cache_rows(keys, range_end):
    """The rows (key suffix after the descriptor id, value) of the cache of
    one descriptor of range [.., range_end) as expansion writes them."""
    rows = []
    for index, (root, steps, rng) in enumerate(keys):
        parent, last_hardened = root, None
        for step in steps:
            parent = parent.derive(step)
            if step & HARDENED:
                last_hardened = parent
        value = lambda key: bytes([74]) + key.xpub_bytes()
        if rng == "hardened":
            for position in range(range_end):
                rows.append((CACHE_TYPE, struct.pack("<II", index, position), value(parent.derive(position | HARDENED))))
        else:
            rows.append((CACHE_TYPE, struct.pack("<I", index), value(parent)))
            if last_hardened is not None:
                rows.append((LH_CACHE_TYPE, struct.pack("<I", index), value(last_hardened)))
    return rows


def compact_size(raw, at):
    first = raw[at]
    if first < 0xfd:
        return first, at + 1
    width = {0xfd: 2, 0xfe: 4, 0xff: 8}[first]
    return int.from_bytes(raw[at + 1:at + 1 + width], "little"), at + 1 + width


def read_record(value):
    """(public text, next index, range start, range end) of a descriptor record."""
    length, at = compact_size(value, 0)
    text = value[at:at + length].decode()
    next_index, start, end = struct.unpack_from("<iii", value, at + length + 8)
    return text, next_index, start, end


def public_key_of(text):
    """The 33-byte key of an extended public key text."""
    return b58decode_check(text)[45:78]


def rewrite_caches(path, private_descriptors, range_ends=None):
    """Replaces the cache rows of every descriptor record in the wallet file
    at path by the rows expansion writes for its range. private_descriptors:
    texts holding every record's keys. range_ends, when given, maps a
    record's public text to the range end to store instead (the rows are
    written for that range). Returns {public text: number of rows}."""
    by_key = {}
    for text in private_descriptors:
        for key, _, _ in key_expressions(text, ExtKey.decode):
            by_key[key.pubkey()] = key
    written = {}
    db = sqlite3.connect(path)
    try:
        records = [(bytes(k), bytes(v)) for k, v in db.execute("SELECT key, value FROM main")
                   if bytes(k).startswith(DESCRIPTOR_TYPE)]
        for key, value in records:
            desc_id = key[len(DESCRIPTOR_TYPE):]
            text, next_index, start, end = read_record(value)
            if range_ends and text in range_ends:
                end = range_ends[text]
                length, at = compact_size(value, 0)
                fields = at + length + 8
                value = value[:fields] + struct.pack("<iii", next_index, start, end) + value[fields + 12:]
                db.execute("UPDATE main SET value = ? WHERE key = ?", (value, key))
            keys = key_expressions(text, lambda key_text: by_key[public_key_of(key_text)])
            for prefix in (CACHE_TYPE, LH_CACHE_TYPE):
                db.execute("DELETE FROM main WHERE substr(key, 1, ?) = ?", (len(prefix) + len(desc_id), prefix + desc_id))
            rows = cache_rows(keys, end)
            for prefix, suffix, row_value in rows:
                db.execute("INSERT INTO main (key, value) VALUES (?, ?)", (prefix + desc_id + suffix, row_value))
            written[text] = len(rows)
        db.commit()
    finally:
        db.close()
    return written
