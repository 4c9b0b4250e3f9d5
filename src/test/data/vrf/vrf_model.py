#!/usr/bin/env python3
"""Reference model of the staker VRF, standard library only.

An ECVRF with try-and-increment hashing to the curve. The curve, the suite
byte and the nonce rule are parameters: with P-256, suite 0x01 and a given
nonce k it is the ECVRF-P256-SHA256-TAI construction of RFC 9381; with
secp256k1, suite 0xFF and the hashed nonce it is the node's VRF, including
its stricter verification (zero challenge, zero s and s >= n rejected).

  vrf_model.py write FILE   write the known-answer file
  vrf_model.py check FILE   recompute and compare with FILE (exit 1 on a difference)

Known-answer lines: name secret_hex alpha_hex proof_hex verifies(0|1) output_hex
("-" stands for an empty field). For broken proofs the secret names the key
whose public key verification is run against.
"""
import hashlib
import sys


class Curve:
    def __init__(self, name, p, a, b, gx, gy, n):
        self.name, self.p, self.a, self.b, self.n = name, p, a, b, n
        self.g = (gx, gy)

    def on_curve(self, pt):
        x, y = pt
        return (y * y - (x * x * x + self.a * x + self.b)) % self.p == 0

    def add(self, p1, p2):
        if p1 is None:
            return p2
        if p2 is None:
            return p1
        (x1, y1), (x2, y2) = p1, p2
        if x1 == x2 and (y1 + y2) % self.p == 0:
            return None
        if p1 == p2:
            lam = (3 * x1 * x1 + self.a) * pow(2 * y1, -1, self.p) % self.p
        else:
            lam = (y2 - y1) * pow(x2 - x1, -1, self.p) % self.p
        x3 = (lam * lam - x1 - x2) % self.p
        return (x3, (lam * (x1 - x3) - y1) % self.p)

    def mul(self, k, pt):
        result = None
        addend = pt
        while k:
            if k & 1:
                result = self.add(result, addend)
            addend = self.add(addend, addend)
            k >>= 1
        return result

    def neg(self, pt):
        return None if pt is None else (pt[0], (-pt[1]) % self.p)

    def encode(self, pt):
        x, y = pt
        return bytes([2 + (y & 1)]) + x.to_bytes(32, "big")

    def decode(self, data):
        """A point of a 33-byte compressed string, or None."""
        if len(data) != 33 or data[0] not in (2, 3):
            return None
        x = int.from_bytes(data[1:], "big")
        if x >= self.p:
            return None
        rhs = (x * x * x + self.a * x + self.b) % self.p
        y = pow(rhs, (self.p + 1) // 4, self.p)  # both curves have p = 3 mod 4
        if y * y % self.p != rhs:
            return None
        if (y & 1) != (data[0] & 1):
            y = self.p - y
        return (x, y)


SECP256K1 = Curve(
    "secp256k1",
    p=2**256 - 2**32 - 977,
    a=0,
    b=7,
    gx=0x79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798,
    gy=0x483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8,
    n=0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141,
)

P256 = Curve(
    "P-256",
    p=2**256 - 2**224 + 2**192 + 2**96 - 1,
    a=-3,
    b=0x5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B,
    gx=0x6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296,
    gy=0x4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5,
    n=0xFFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551,
)


def sha256(*parts):
    h = hashlib.sha256()
    for part in parts:
        h.update(part)
    return h.digest()


class Vrf:
    def __init__(self, curve, suite, nonce=None, strict=True):
        """nonce(x_bytes, h_string) -> int, or None for the hashed nonce."""
        self.curve, self.suite, self.nonce, self.strict = curve, bytes([suite]), nonce, strict

    def hash_to_curve(self, pk_string, alpha):
        for ctr in range(256):
            h = sha256(self.suite, b"\x01", pk_string, alpha, bytes([ctr]), b"\x00")
            pt = self.curve.decode(b"\x02" + h)
            if pt is not None:
                return pt
        return None

    def challenge(self, *points):
        return sha256(self.suite, b"\x02", *points, b"\x00")[:16]

    def hashed_nonce(self, x_bytes, h_string):
        cand = sha256(self.suite, b"\x81", x_bytes, h_string)
        for i in range(256):
            value = int.from_bytes(cand, "big")
            if 0 < value < self.curve.n:
                return value
            if i == 255:
                break
            cand = sha256(cand, bytes([i]))
        return None

    def public_key(self, x):
        return self.curve.encode(self.curve.mul(x, self.curve.g))

    def prove(self, x):
        def run(alpha):
            c_ = self.curve
            pk = self.public_key(x)
            h = self.hash_to_curve(pk, alpha)
            h_string = c_.encode(h)
            gamma = c_.mul(x, h)
            x_bytes = x.to_bytes(32, "big")
            k = self.nonce(x_bytes, h_string) if self.nonce else self.hashed_nonce(x_bytes, h_string)
            u = c_.mul(k, c_.g)
            v = c_.mul(k, h)
            c = self.challenge(pk, h_string, c_.encode(gamma), c_.encode(u), c_.encode(v))
            s = (int.from_bytes(c, "big") * x + k) % c_.n
            return c_.encode(gamma) + c + s.to_bytes(32, "big")
        return run

    def proof_to_hash(self, proof):
        if len(proof) != 81:
            return None
        gamma = self.curve.decode(proof[:33])
        if gamma is None:
            return None
        return sha256(self.suite, b"\x03", self.curve.encode(gamma), b"\x00")

    def verify(self, pk_string, alpha, proof):
        c_ = self.curve
        if len(pk_string) != 33 or pk_string[0] not in (2, 3) or len(proof) != 81:
            return None
        y = c_.decode(pk_string)
        gamma = c_.decode(proof[:33])
        if y is None or gamma is None:
            return None
        c = int.from_bytes(proof[33:49], "big")
        s = int.from_bytes(proof[49:81], "big")
        if self.strict and (c == 0 or s == 0):
            return None
        if s >= c_.n:
            return None
        h = self.hash_to_curve(pk_string, alpha)
        if h is None:
            return None
        u = c_.add(c_.mul(s, c_.g), c_.neg(c_.mul(c, y)))
        v = c_.add(c_.mul(s, h), c_.neg(c_.mul(c, gamma)))
        if u is None or v is None:
            return None
        expected = self.challenge(pk_string, c_.encode(h), c_.encode(gamma), c_.encode(u), c_.encode(v))
        if expected != proof[33:49]:
            return None
        return self.proof_to_hash(proof)


# Known answers of the node's VRF.
def known_answers():
    vrf = Vrf(SECP256K1, 0xFF)
    n = SECP256K1.n
    secrets = [
        1,
        2,
        n - 1,
        int.from_bytes(sha256(b"staker one"), "big") % n,
        int.from_bytes(sha256(b"staker two"), "big") % n,
    ]
    alphas = [b"", b"sample", bytes(range(32)), b"\xff" * 100]
    lines = []

    def emit(name, x, alpha, proof):
        out = vrf.verify(vrf.public_key(x), alpha, proof)
        beta = vrf.proof_to_hash(proof)
        lines.append(" ".join([
            name,
            x.to_bytes(32, "big").hex(),
            alpha.hex() or "-",
            proof.hex() or "-",
            "1" if out is not None else "0",
            beta.hex() if beta is not None else "-",
        ]))

    for i, x in enumerate(secrets):
        for j, alpha in enumerate(alphas):
            emit("valid_%d_%d" % (i, j), x, alpha, vrf.prove(x)(alpha))

    x = secrets[3]
    alpha = b"sample"
    good = vrf.prove(x)(alpha)

    def with_bytes(at, data):
        return good[:at] + data + good[at + len(data):]

    emit("zero_challenge", x, alpha, with_bytes(33, bytes(16)))
    emit("zero_s", x, alpha, with_bytes(49, bytes(32)))
    emit("s_is_order", x, alpha, with_bytes(49, n.to_bytes(32, "big")))
    emit("s_above_order", x, alpha, with_bytes(49, (n + 1).to_bytes(32, "big")))
    emit("s_all_ones", x, alpha, with_bytes(49, b"\xff" * 32))
    for at in (0, 1, 32, 33, 48, 49, 80):
        flipped = bytearray(good)
        flipped[at] ^= 0x01
        emit("flip_%d" % at, x, alpha, bytes(flipped))
    emit("other_alpha", x, b"samplf", good)
    emit("other_key", secrets[4], alpha, good)
    emit("short", x, alpha, good[:80])
    emit("long", x, alpha, good + b"\x00")
    emit("gamma_prefix_04", x, alpha, with_bytes(0, b"\x04"))
    emit("gamma_x_above_field", x, alpha, with_bytes(0, b"\x02" + b"\xff" * 32))
    return "\n".join(lines) + "\n"


def rfc_suite_round_trip():
    """The RFC 9381 parameters (P-256, suite 0x01, a given nonce k) prove and
    verify consistently; RFC 9381 drops the node's extra checks."""
    k = int.from_bytes(sha256(b"fixed nonce"), "big") % P256.n
    vrf = Vrf(P256, 0x01, nonce=lambda x_bytes, h_string: k, strict=False)
    x = int.from_bytes(sha256(b"rfc suite key"), "big") % P256.n
    proof = vrf.prove(x)(b"sample")
    return vrf.verify(vrf.public_key(x), b"sample", proof) == vrf.proof_to_hash(proof) is not None


def main(argv):
    if len(argv) != 3 or argv[1] not in ("write", "check"):
        sys.stderr.write(__doc__)
        return 2
    text = known_answers()
    if argv[1] == "write":
        with open(argv[2], "w") as f:
            f.write(text)
        return 0
    if not rfc_suite_round_trip():
        sys.stderr.write("P-256 suite does not round-trip\n")
        return 1
    with open(argv[2]) as f:
        stored = f.read()
    if stored != text:
        sys.stderr.write("known answers differ from the model's output\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
