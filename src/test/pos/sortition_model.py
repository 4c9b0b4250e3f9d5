#!/usr/bin/env python3
"""Reference model of the proof-of-stake draws and sortition (test only).

Computes, with plain Python integers, the legacy draw, the exponential-race
key and draw, and for a set of model registries and seeds the leader
schedule, the committee, the public committee, the committee seats and the
leader slots. It writes them to a golden file that the C++ tests read back
and compare with.

  sortition_model.py --write FILE   regenerate the golden file
  sortition_model.py --check FILE   exit 1 when FILE differs from the model

Standard library only.
"""

import hashlib
import sys

DRAW_CAP = 0x100000
LN2_FIXED = 0xB17217F8


def sha256(data):
    return hashlib.sha256(data).digest()


def le_int(b):
    return int.from_bytes(b, "little")


# --- draws ------------------------------------------------------------

def legacy_draw(h, stake, total):
    if stake == 0 or total == 0:
        return DRAW_CAP
    q = le_int(h) // stake
    p = (q >> 192) * total
    return min(p >> 64, DRAW_CAP)


def race_key(h, stake, total):
    x = le_int(h)
    if stake == 0 or total == 0 or x == 0:
        return (DRAW_CAP + 1) << 32
    e = x.bit_length() - 1
    m = x >> (e - 61) if e > 60 else x << (61 - e)
    f = 0
    for k in range(31, -1, -1):
        m = ((m * m) >> 61) & ((1 << 64) - 1)
        if m >= 1 << 62:
            f |= 1 << k
            m >>= 1
    log2 = (e << 32) + f
    d = (1 << 40) - log2
    n = (d * LN2_FIXED) >> 32
    return n * total // stake


def race_draw(h, stake, total):
    whole = race_key(h, stake, total) >> 32
    return whole if whole <= DRAW_CAP else DRAW_CAP


# --- registries -------------------------------------------------------

def model_key(i, uncompressed=False):
    body = sha256(b"model key" + i.to_bytes(4, "little"))
    if uncompressed:
        return b"\x04" + body + sha256(body)
    return (b"\x02" if i % 2 == 0 else b"\x03") + body


class Registry:
    def __init__(self, committee, min_stake, hardening):
        self.committee = committee
        self.min_stake = min_stake
        self.hardening = hardening
        self.configured = {}
        self.stake = {}
        self.bls = set()
        self.delegation = {}
        self.lines = []

    def configure(self, key, weight, bls=False):
        self.configured[key] = weight
        self.lines.append("configured %s %d %d" % (key.hex(), weight, 1 if bls else 0))
        if bls:
            self.bls.add(key)

    def add_stake(self, key, amount, bls=False):
        self.stake[key] = self.stake.get(key, 0) + amount
        self.lines.append("stake %s %d %d" % (key.hex(), amount, 1 if bls else 0))
        if bls:
            self.bls.add(key)

    def delegate(self, staker, signer):
        self.delegation[staker] = signer
        self.lines.append("delegate %s %s" % (staker.hex(), signer.hex()))

    def floor(self):
        return max(1, self.min_stake)

    def stakers(self):
        weights = dict(self.configured)
        for k, a in self.stake.items():
            weights[k] = weights.get(k, 0) + a
        return weights

    def signers(self):
        out = {}
        for k, w in self.stakers().items():
            s = self.delegation.get(k, k)
            out[s] = out.get(s, 0) + w
        return out

    def schedule(self, seed):
        scored = []
        for k, w in self.signers().items():
            if w < self.floor():
                continue
            scored.append((le_int(sha256(seed + k)) // w, k))
        scored.sort()
        return [k for _, k in scored]

    def select_committee(self, seed):
        return self.schedule(seed)[: max(0, self.committee)]

    def public_committee(self, seed):
        kept = []
        if self.committee < 1:
            return kept
        for k in self.schedule(seed):
            if k in self.bls:
                kept.append(k)
                if len(kept) >= self.committee:
                    break
        return kept

    def seats(self, seed, height):
        if not (self.hardening >= 1 and height >= self.hardening):
            return [(k, 1) for k in self.public_committee(seed)]
        records = []
        for k, w in sorted(self.signers().items()):
            if w < self.floor() or k not in self.bls:
                continue
            ticket = sha256(sha256(bytes([7]) + b"KRVSEAT" + seed + bytes([len(k)]) + k))
            records.append((ticket, k, w))
        total = sum(w for _, _, w in records)
        if self.committee < 1 or not records or total == 0:
            return []
        n = min(len(records), self.committee)
        records.sort(key=lambda r: (r[0], r[1]))
        base = [n * w // total for _, _, w in records]
        rem = [n * w % total for _, _, w in records]
        left = n - sum(base)
        o = sha256(sha256(bytes([13]) + b"KRVSEATOFFSET" + seed))
        off = int.from_bytes(o[:16], "big") % total
        out = []
        before = 0
        extra = 0
        for i, (_, k, _) in enumerate(records):
            count = base[i]
            if extra < left and before <= off + extra * total < before + rem[i]:
                count += 1
                extra += 1
            before += rem[i]
            if count > 0:
                out.append((k, count))
        return out

    def slot(self, seed, key):
        total = sum(w for k, w in self.stakers().items() if self.delegation.get(k, k) == key)
        if total < self.floor():
            return None
        schedule = self.schedule(seed)
        return schedule.index(key) if key in schedule else None


def scenarios():
    k = [model_key(i) for i in range(12)]
    u = [model_key(100 + i, uncompressed=True) for i in range(2)]
    out = []

    r = Registry(committee=3, min_stake=0, hardening=1)
    r.name = "delegations"
    for i in range(6):
        r.configure(k[i], 10 * (i + 1), bls=(i % 2 == 0))
    r.delegate(k[1], k[0])
    r.delegate(k[3], k[4])
    r.delegate(k[5], k[6])  # k6 holds nothing of its own
    out.append((r, [k[0], k[1], k[4], k[6], k[9]]))

    r = Registry(committee=4, min_stake=25, hardening=1)
    r.name = "minimum stake"
    for i in range(8):
        r.configure(k[i], 5 + 7 * i, bls=True)
    r.delegate(k[0], k[7])
    out.append((r, [k[0], k[1], k[4], k[7]]))

    r = Registry(committee=5, min_stake=0, hardening=1)
    r.name = "configured plus chain"
    for i in range(5):
        r.configure(k[i], 3 + i, bls=(i != 2))
        r.add_stake(k[i], 1000 * (5 - i), bls=(i == 2))
    r.add_stake(k[7], 4000, bls=True)
    out.append((r, [k[2], k[7], k[8]]))

    r = Registry(committee=4, min_stake=0, hardening=1)
    r.name = "equal weights"
    for i in range(4):
        r.configure(k[i], 77, bls=True)
    out.append((r, [k[0], k[3]]))

    r = Registry(committee=2, min_stake=0, hardening=100)
    r.name = "before hardening"
    for i in range(5):
        r.configure(k[i], 1 + i * i, bls=(i != 1))
    out.append((r, [k[1], k[4]]))

    r = Registry(committee=3, min_stake=0, hardening=1)
    r.name = "no bls"
    for i in range(4):
        r.configure(k[i], 9 + i)
    out.append((r, [k[0]]))

    r = Registry(committee=6, min_stake=0, hardening=1)
    r.name = "heavy and uncompressed"
    r.configure(u[0], (1 << 63) - 1, bls=True)
    r.add_stake(u[0], (1 << 62), bls=True)
    r.configure(u[1], 1 << 40, bls=True)
    r.configure(k[10], 1, bls=True)
    r.configure(k[11], (1 << 63) - 1, bls=True)
    r.delegate(k[10], u[1])
    out.append((r, [u[0], u[1], k[10], k[11]]))
    return out


def render():
    lines = ["# Golden answers of the proof-of-stake reference model; regenerate with",
             "# sortition_model.py --write. Seeds are SHA-256 of i as 4 bytes little-endian."]
    hashes = [(1 << 255).to_bytes(32, "little"), (1).to_bytes(32, "little"), b"\xff" * 32]
    hashes += [sha256(i.to_bytes(4, "little")) for i in range(8)]
    pairs = [(1, 1), (1, 4), (3, 12), (5, 1000), (1000, 5), (1, (1 << 64) - 1), ((1 << 63), (1 << 64) - 1),
             ((1 << 64) - 1, (1 << 64) - 1), (0, 10), (10, 0), (123456789, 987654321)]
    for h in hashes:
        for stake, total in pairs:
            lines.append("draw %s %d %d %d %x %d" % (h.hex(), stake, total, legacy_draw(h, stake, total),
                                                      race_key(h, stake, total), race_draw(h, stake, total)))
    for r, probes in scenarios():
        lines.append("scenario %s" % r.name.replace(" ", "_"))
        lines.append("settings %d %d %d" % (r.committee, r.min_stake, r.hardening))
        lines.extend(r.lines)
        for i in range(4):
            seed = sha256(i.to_bytes(4, "little"))
            for height in (50, 150):
                lines.append("seed %s %d" % (seed.hex(), height))
                lines.append("schedule" + "".join(" " + x.hex() for x in r.schedule(seed)))
                lines.append("committee" + "".join(" " + x.hex() for x in r.select_committee(seed)))
                lines.append("public" + "".join(" " + x.hex() for x in r.public_committee(seed)))
                lines.append("seats" + "".join(" %s:%d" % (x.hex(), c) for x, c in r.seats(seed, height)))
                for p in probes:
                    s = r.slot(seed, p)
                    lines.append("slot %s %s" % (p.hex(), "none" if s is None else str(s)))
        lines.append("end")
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) != 3 or argv[1] not in ("--write", "--check"):
        sys.stderr.write(__doc__)
        return 2
    text = render()
    if argv[1] == "--write":
        with open(argv[2], "w") as f:
            f.write(text)
        return 0
    with open(argv[2]) as f:
        stored = f.read()
    if stored != text:
        sys.stderr.write("%s differs from the reference model\n" % argv[2])
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
