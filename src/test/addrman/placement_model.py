#!/usr/bin/env python3
"""Reference model of the address manager's placement (test only).

Computes, with the standard library alone, the network group of an address
(with and without an AS map), and the tried bucket, new bucket and slots the
address manager gives an address announced by a source, under a given
bucket key. It writes one line per case to a golden file that the C++ tests
read back and compare with.

  placement_model.py --write FILE   regenerate the golden file
  placement_model.py --check FILE   exit 1 when FILE differs from the model

Golden line (space separated):
  name key net addr_hex port src_net src_hex asmap_hex|- group_hex
  as_number tried_bucket tried_slot new_bucket new_slot
Networks: 1 IPv4, 2 IPv6, 3 onion, 4 I2P, 5 CJDNS, 6 internal.
"""

import hashlib
import sys

IPV4, IPV6, ONION, I2P, CJDNS, INTERNAL = 1, 2, 3, 4, 5, 6

IPV4_MAPPED = bytes(10) + b"\xff\xff"
INTERNAL_PREFIX = bytes([0xFD, 0x6B, 0x88, 0xC0, 0x87, 0x24])

NEW_BUCKETS = 1024
TRIED_BUCKETS = 256
BUCKET_SIZE = 64
TRIED_PER_GROUP = 8
NEW_PER_SOURCE_GROUP = 64


# --- hashing ------------------------------------------------------------

def dsha(data):
    return hashlib.sha256(hashlib.sha256(data).digest()).digest()


def cheap(data):
    return int.from_bytes(dsha(data)[:8], "little")


def compact_size(n):
    if n < 253:
        return bytes([n])
    if n <= 0xFFFF:
        return b"\xfd" + n.to_bytes(2, "little")
    if n <= 0xFFFFFFFF:
        return b"\xfe" + n.to_bytes(4, "little")
    return b"\xff" + n.to_bytes(8, "little")


def bytestr(b):
    return compact_size(len(b)) + b


# --- addresses ----------------------------------------------------------

class Addr:
    def __init__(self, net, raw, port=0):
        self.net = net
        self.raw = bytes(raw)
        self.port = port

    def v1(self):
        """The 16-byte legacy form, None for networks without one."""
        if self.net == IPV6:
            return self.raw
        if self.net == IPV4:
            return IPV4_MAPPED + self.raw
        if self.net == INTERNAL:
            return INTERNAL_PREFIX + self.raw
        return None


def is_localhost(a):
    if a.net == IPV4:
        return a.raw[0] in (0, 127)
    return a.net == IPV6 and a.raw == bytes(15) + b"\x01"


def is_valid(a):
    if a.net == IPV6 and a.raw == bytes(16):
        return False
    if a.net == CJDNS:
        return a.raw[0] == 0xFC
    if a.net == IPV6 and a.raw[:4] == bytes([0x20, 0x01, 0x0D, 0xB8]):
        return False
    if a.net == INTERNAL:
        return False
    if a.net == IPV4 and a.raw in (bytes(4), b"\xff" * 4):
        return False
    return True


def is_routable(a):
    if not is_valid(a):
        return False
    r = a.raw
    if a.net == IPV4:
        if r[0] == 10 or (r[0] == 172 and 16 <= r[1] <= 31) or (r[0] == 192 and r[1] == 168):
            return False
        if r[0] == 198 and r[1] in (18, 19):
            return False
        if r[0] == 169 and r[1] == 254:
            return False
        if r[0] == 100 and 64 <= r[1] <= 127:
            return False
        if r[:3] in (bytes([192, 0, 2]), bytes([198, 51, 100]), bytes([203, 0, 113])):
            return False
    if a.net == IPV6:
        if r[:2] == b"\xfe\x80" and r[2:8] == bytes(6):
            return False
        if r[0] in (0xFC, 0xFD):
            return False
        if r[:3] == b"\x20\x01\x00" and 0x10 <= r[3] <= 0x2F:
            return False
    if is_localhost(a):
        return False
    return a.net != INTERNAL


def embedded_ipv4(a):
    """The carried IPv4 bytes of a routable address, or None."""
    if not is_routable(a):
        return None
    r = a.raw
    if a.net == IPV4:
        return r
    if a.net != IPV6:
        return None
    if r[:12] == bytes(8) + b"\xff\xff\x00\x00":      # translated
        return r[12:]
    if r[:12] == bytes([0, 0x64, 0xFF, 0x9B]) + bytes(8):  # NAT64
        return r[12:]
    if r[:2] == b"\x20\x02":                           # 6to4
        return r[2:6]
    if r[:4] == b"\x20\x01\x00\x00":                   # Teredo
        return bytes(b ^ 0xFF for b in r[12:])
    return None


def net_class(a):
    if a.net == INTERNAL:
        return INTERNAL
    if not is_routable(a):
        return 0
    if embedded_ipv4(a) is not None:
        return IPV4
    return a.net


# --- AS map -------------------------------------------------------------

TYPE_BITS = [0, 0, 1]
ASN_BITS = [15, 16, 17, 18, 19, 20, 21, 22, 23, 24]
MATCH_BITS = [1, 2, 3, 4, 5, 6, 7, 8]
JUMP_BITS = list(range(5, 31))


def decode_bits(bits, pos, minval, classes):
    val = minval
    for i, c in enumerate(classes):
        if i + 1 < len(classes):
            if pos >= len(bits):
                return None, pos
            b = bits[pos]
            pos += 1
            if b:
                val += 1 << c
                continue
        for k in range(c):
            if pos >= len(bits):
                return None, pos
            val += bits[pos] << (c - 1 - k)
            pos += 1
        return val, pos
    return None, pos


def interpret(asmap, ip):
    pos, left, default = 0, len(ip), 0
    while pos < len(asmap):
        op, pos = decode_bits(asmap, pos, 0, TYPE_BITS)
        if op == 0:
            asn, pos = decode_bits(asmap, pos, 1, ASN_BITS)
            return asn
        if op == 1:
            off, pos = decode_bits(asmap, pos, 17, JUMP_BITS)
            if ip[len(ip) - left]:
                pos += off
            left -= 1
        elif op == 2:
            pat, pos = decode_bits(asmap, pos, 2, MATCH_BITS)
            n = pat.bit_length() - 1
            for i in range(n):
                if ip[len(ip) - left] != (pat >> (n - 1 - i)) & 1:
                    return default
                left -= 1
        elif op == 3:
            default, pos = decode_bits(asmap, pos, 1, ASN_BITS)
        else:
            break
    raise AssertionError("AS map walked off its end")


def encode_int(val, minval, classes):
    out = []
    val -= minval
    for i, c in enumerate(classes):
        if val >= (1 << c) and i + 1 < len(classes):
            out.append(1)
            val -= 1 << c
            continue
        if i + 1 < len(classes):
            out.append(0)
        out.extend((val >> (c - 1 - k)) & 1 for k in range(c))
        return out
    raise ValueError(val)


def op_return(asn):
    return [0] + encode_int(asn, 1, ASN_BITS)


def op_default(asn):
    return [1, 1, 1] + encode_int(asn, 1, ASN_BITS)


def op_match(bits):
    pat = 1
    for b in bits:
        pat = pat * 2 + b
    return [1, 1, 0] + encode_int(pat, 2, MATCH_BITS)


def op_jump(skip_program):
    """JUMP over skip_program when the input bit is 1."""
    return [1, 0] + encode_int(len(skip_program), 17, JUMP_BITS) + skip_program


def build_asmap():
    """A small map: 8000::/1 -> 65001, 4000::/2 -> 65002, 2000::/3 ->
    64512, IPv4 (::ffff:0:0/96) 0.0.0.0/1 -> 65010, 128.0.0.0/1 -> 65011,
    anything else under ::/3 -> 65004 (the default of a failed match)."""
    ipv4 = op_jump(op_return(65010)) + op_return(65011)
    zeros = [0] * 77
    matches = []
    for i in range(0, 72, 8):
        matches += op_match(zeros[i:i + 8])
    matches += op_match([0] * 5)
    matches += op_match([1] * 8) + op_match([1] * 8)
    low = op_default(65004) + matches + ipv4
    third = op_jump(low) + op_return(64512)
    second = op_jump(third) + op_return(65002)
    prog = op_jump(second) + op_return(65001)
    prog += [0] * ((-len(prog)) % 8)
    return prog


def bits_to_hex(bits):
    out = bytearray()
    for i in range(0, len(bits), 8):
        out.append(sum(bits[i + k] << k for k in range(8)))
    return out.hex()


def as_number(a, asmap):
    if not asmap or a.net == INTERNAL or not is_routable(a):
        return 0
    v4 = embedded_ipv4(a)
    if v4 is not None:
        key = IPV4_MAPPED + v4
    elif a.net == IPV6:
        key = a.raw
    else:
        return 0
    bits = [(byte >> (7 - k)) & 1 for byte in key for k in range(8)]
    return interpret(asmap, bits)


def group_key(a, asmap):
    asn = as_number(a, asmap)
    if asn:
        return bytes([2]) + asn.to_bytes(4, "little")
    out = bytes([net_class(a)])
    if is_localhost(a):
        return out
    if a.net == INTERNAL:
        return out + a.raw
    if not is_routable(a):
        return out
    v4 = embedded_ipv4(a)
    if v4 is not None:
        return out + v4[:2]
    r = a.raw
    if a.net in (ONION, I2P):
        return out + bytes([r[0] | 0x0F])
    if a.net == CJDNS:
        return out + bytes([r[0], r[1] | 0x0F])
    if r[:4] == b"\x20\x01\x04\x70":
        return out + r[:4] + bytes([r[4] | 0x0F])
    return out + r[:4]


# --- placement ----------------------------------------------------------

def service_key(a):
    v1 = a.v1()
    return (v1 if v1 is not None else a.raw) + a.port.to_bytes(2, "big")


def tried_bucket(key, a, asmap):
    h1 = cheap(key + bytestr(service_key(a)))
    h2 = cheap(key + bytestr(group_key(a, asmap)) + (h1 % TRIED_PER_GROUP).to_bytes(8, "little"))
    return h2 % TRIED_BUCKETS


def new_bucket(key, a, src, asmap):
    sg = group_key(src, asmap)
    h1 = cheap(key + bytestr(group_key(a, asmap)) + bytestr(sg))
    h2 = cheap(key + bytestr(sg) + (h1 % NEW_PER_SOURCE_GROUP).to_bytes(8, "little"))
    return h2 % NEW_BUCKETS


def bucket_slot(key, a, is_new, bucket):
    tag = b"N" if is_new else b"K"
    h = cheap(key + tag + bucket.to_bytes(4, "little") + bytestr(service_key(a)))
    return h % BUCKET_SIZE


# --- cases --------------------------------------------------------------

def v6(text):
    """Expand an IPv6 text with at most one '::' into 16 bytes."""
    head, _, tail = text.partition("::")
    hw = [int(x, 16) for x in head.split(":") if x]
    tw = [int(x, 16) for x in tail.split(":") if x]
    words = hw + [0] * (8 - len(hw) - len(tw)) + tw
    return b"".join(w.to_bytes(2, "big") for w in words)


def cases():
    src_a = Addr(IPV4, [250, 1, 2, 1])
    src_b = Addr(IPV6, v6("2a00:1450:4001::1"))
    onion = bytes(range(0x31, 0x51))
    i2p = bytes(range(0xA0, 0xC0))
    return [
        ("ipv4", Addr(IPV4, [1, 2, 3, 4], 8333), src_a),
        ("ipv4_same_16", Addr(IPV4, [1, 2, 200, 9], 8333), src_a),
        ("ipv4_other_port", Addr(IPV4, [1, 2, 3, 4], 9333), src_a),
        ("ipv4_high", Addr(IPV4, [203, 0, 114, 7], 18444), src_b),
        ("ipv4_self_source", Addr(IPV4, [250, 1, 2, 1], 8333), src_a),
        ("ipv6", Addr(IPV6, v6("2001:4860:1::8888"), 8333), src_a),
        ("ipv6_same_32", Addr(IPV6, v6("2001:4860:ffff::1"), 8333), src_b),
        ("ipv6_default_as", Addr(IPV6, v6("100:1::1"), 8333), src_b),
        ("ipv6_top_half", Addr(IPV6, v6("8000:1::1"), 8333), src_b),
        ("ipv6_second", Addr(IPV6, v6("4000:1::1"), 8333), src_a),
        ("he_net_a", Addr(IPV6, v6("2001:470:ab00::1"), 8333), src_a),
        ("he_net_b", Addr(IPV6, v6("2001:470:1b00::1"), 8333), src_a),
        ("sixtofour", Addr(IPV6, v6("2002:0102:0304::1"), 8333), src_b),
        ("teredo", Addr(IPV6, v6("2001:0:1:2:3:4:fefd:fcfb"), 8333), src_a),
        ("nat64", Addr(IPV6, v6("64:ff9b::102:304"), 8333), src_a),
        ("onion", Addr(ONION, onion, 8333), src_a),
        ("onion_source", Addr(IPV4, [8, 8, 4, 4], 8333), Addr(ONION, onion)),
        ("i2p", Addr(I2P, i2p, 0), src_b),
        ("cjdns", Addr(CJDNS, v6("fc00:1234:5678::1"), 8333), src_a),
        ("internal", Addr(INTERNAL, bytes(range(1, 11)), 0), src_a),
        ("localhost", Addr(IPV4, [127, 0, 0, 1], 8333), src_a),
        ("private", Addr(IPV4, [10, 0, 0, 1], 8333), src_b),
    ]


def lines():
    key_det = b"\x01" + bytes(31)
    key_other = bytes(range(32))
    asmap = build_asmap()
    out = []
    for key_name, key in (("det", key_det), ("seq", key_other)):
        for map_name, amap in (("-", []), ("map", asmap)):
            for name, a, src in cases():
                g = group_key(a, amap)
                tb = tried_bucket(key, a, amap)
                nb = new_bucket(key, a, src, amap)
                out.append(" ".join(str(x) for x in [
                    name, key.hex(), a.net, a.raw.hex(), a.port, src.net, src.raw.hex(),
                    bits_to_hex(amap) if amap else "-", g.hex(), as_number(a, amap),
                    tb, bucket_slot(key, a, False, tb), nb, bucket_slot(key, a, True, nb)]))
            del map_name
    return out


def main(argv):
    if len(argv) != 3 or argv[1] not in ("--write", "--check"):
        print(__doc__)
        return 2
    text = "\n".join(lines()) + "\n"
    if argv[1] == "--write":
        with open(argv[2], "w") as f:
            f.write(text)
        return 0
    with open(argv[2]) as f:
        recorded = f.read()
    if recorded != text:
        for i, (a, b) in enumerate(zip(recorded.splitlines(), text.splitlines())):
            if a != b:
                print("line %d differs:\n  file:  %s\n  model: %s" % (i + 1, a, b))
                break
        else:
            print("line counts differ")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
