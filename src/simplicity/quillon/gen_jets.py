#!/usr/bin/env python3
"""Generates the jet table of the Simplicity interpreter from its catalogue.

Reads jets.txt (the type shapes and one line per jet: name, code, cost,
source type, target type) and writes jet_table.cpp: the code tree decoder,
one table entry per jet with its commitment root, types and cost, and the
builder of the primitive types.

Usage: gen_jets.py jets.txt jet_table.cpp
Run it again after any change to the catalogue and commit both files.
"""
import hashlib
import re
import sys

JET_TAG = b"SimplicityJet/quillon"


def parse_catalogue(path):
    shapes, jets, pinned = {}, [], {}
    for raw in open(path, encoding="ascii"):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        if line.startswith("shape "):
            name, expr = line[6:].split("=", 1)
            shapes[name.strip()] = expr.strip()
        elif line.startswith("pin "):
            name, words = line[4:].split("=", 1)
            pinned[name.strip()] = [int(x, 16) for x in words.split()]
        elif line.startswith("jet "):
            head, src, tgt = [p.strip() for p in line[4:].split("|")]
            name, code, cost = head.split()
            jets.append((name, tuple(int(x) for x in code.split("-")), int(cost), src, tgt))
        else:
            raise SystemExit(f"unreadable catalogue line: {raw!r}")
    return shapes, jets, pinned


class Types:
    """Primitive types: 0 ONE, 1 the bit, 2..32 the words, then every other type once."""

    def __init__(self):
        self.entries = [("ONE", 0, 0), ("SUM", 0, 0)]
        for i in range(2, 33):
            self.entries.append(("PRODUCT", i - 1, i - 1))
        self.index = {e: i for i, e in enumerate(self.entries)}
        self.index[("ONE", 0, 0)] = 0

    def intern(self, kind, a, b):
        key = (kind, a, b)
        if key not in self.index:
            self.index[key] = len(self.entries)
            self.entries.append(key)
        return self.index[key]


def tokenize(expr):
    return re.findall(r"\(|\)|\+|\*|[A-Za-z0-9_]+", expr)


def parse_type(expr, shapes, types, depth=0):
    """Sums and products, both grouping to the right, product binding tighter."""
    if depth > 20:
        raise SystemExit("shape definitions nest too deeply")
    toks = tokenize(expr)
    pos = 0

    def atom():
        nonlocal pos
        t = toks[pos]
        pos += 1
        if t == "(":
            v = sum_()
            assert toks[pos] == ")", expr
            pos += 1
            return v
        if t == "1":
            return 0
        m = re.fullmatch(r"w(\d+)", t)
        if m:
            n = int(m.group(1))
            k = n.bit_length() - 1
            assert n == 1 << k and k <= 31, t
            return k + 1
        if t in shapes:
            return parse_type(shapes[t], shapes, types, depth + 1)
        raise SystemExit(f"unknown type name {t} in {expr}")

    def product():
        nonlocal pos
        left = atom()
        if pos < len(toks) and toks[pos] == "*":
            pos += 1
            return types.intern("PRODUCT", left, product())
        return left

    def sum_():
        nonlocal pos
        left = product()
        if pos < len(toks) and toks[pos] == "+":
            pos += 1
            return types.intern("SUM", left, sum_())
        return left

    v = sum_()
    assert pos == len(toks), expr
    return v


def jet_cmr(name, pinned):
    if name in pinned:
        return pinned[name]
    t = hashlib.sha256(JET_TAG).digest()
    d = hashlib.sha256(t + t + name.encode("ascii")).digest()
    return [int.from_bytes(d[4 * i:4 * i + 4], "big") for i in range(8)]


def emit_tree(out, jets, prefix, indent):
    """Decoding code for the codes starting with prefix (after the bit g)."""
    pad = "    " * indent
    children = {}
    for j, (name, code, *_rest) in enumerate(jets):
        if code[:len(prefix)] == prefix and len(code) > len(prefix):
            children.setdefault(code[len(prefix)], []).append(j)
    var = f"v{len(prefix)}"
    out.append(f"{pad}const int32_t {var} = readPositiveInteger(stream);")
    out.append(f"{pad}if ({var} < 0) return {var};")
    out.append(f"{pad}switch ({var}) {{")
    for value in sorted(children):
        code = prefix + (value,)
        leaf = [j for j in children[value] if jets[j][1] == code]
        out.append(f"{pad}case {value}:")
        if leaf:
            assert len(children[value]) == 1, f"code {code} is a prefix of another"
            out.append(f"{pad}    return CopyJet(node, {leaf[0]}); // {jets[leaf[0]][0]}")
        else:
            out.append(f"{pad}{{")
            emit_tree(out, jets, code, indent + 1)
            out.append(f"{pad}}}")
    out.append(f"{pad}default:")
    out.append(f"{pad}    return kDataOutOfRange;")
    out.append(f"{pad}}}")


def main():
    catalogue, target = sys.argv[1], sys.argv[2]
    shapes, jets, pinned = parse_catalogue(catalogue)
    types = Types()
    rows = []
    for name, code, cost, src, tgt in jets:
        rows.append((name, code, cost, parse_type(src, shapes, types), parse_type(tgt, shapes, types)))
    names = [r[0] for r in rows]
    assert len(set(names)) == len(names), "duplicate jet name"
    assert set(pinned) <= set(names), "pinned root for an unknown jet"

    out = []
    out.append("// Generated by gen_jets.py from jets.txt: do not edit; change the catalogue and regenerate.")
    out.append("// The jet codes, costs, commitment roots and types are consensus data.")
    out.append("#include <simplicity/quillon/jets.h>")
    out.append("")
    out.append("#include <simplicity/alloc.h>")
    out.append("#include <simplicity/simplicity_assert.h>")
    out.append("")
    out.append("namespace {")
    out.append("")
    out.append(f"constexpr JetInfo kJets[{len(rows)}] = {{")
    for name, code, cost, s, t in rows:
        words = ", ".join(f"0x{w:08x}" for w in jet_cmr(name, pinned))
        code_txt = "-".join(str(c) for c in code)
        out.append(f'    {{"{name}", "{code_txt}", {{{{{words}}}}}, {s}, {t}, {cost}}},')
    out.append("};")
    out.append("")
    out.append("int32_t CopyJet(DagNode* node, size_t ix)")
    out.append("{")
    out.append("    const JetInfo& jet = kJets[ix];")
    out.append("    *node = DagNode{};")
    out.append("    node->tag = JET;")
    out.append("    node->jet = jetFunction(ix);")
    out.append("    node->cmr = jet.cmr;")
    out.append("    node->sourceIx = jet.sourceIx;")
    out.append("    node->targetIx = jet.targetIx;")
    out.append("    node->cost = jet.cost;")
    out.append("    return 0;")
    out.append("}")
    out.append("")
    out.append("} // namespace")
    out.append("")
    out.append("size_t jetCount() { return sizeof(kJets) / sizeof(kJets[0]); }")
    out.append("")
    out.append("const JetInfo& jetInfo(size_t ix)")
    out.append("{")
    out.append('    SIMPLICITY_ASSERT("simplicity/quillon/primitive", ix < jetCount());')
    out.append("    return kJets[ix];")
    out.append("}")
    out.append("")
    out.append("int32_t decodeJet(DagNode* node, Bitstream* stream)")
    out.append("{")
    out.append("    const int32_t g = readOneBit(stream);")
    out.append("    if (g < 0) return g;")
    for g in (0, 1):
        out.append(f"    if (g == {g}) {{")
        emit_tree(out, [(r[0], r[1]) for r in rows], (g,), 2)
        out.append("    }")
    out.append("    return kDataOutOfRange;")
    out.append("}")
    out.append("")
    n = len(types.entries)
    out.append(f"static_assert(PRIMITIVE_TYPE_COUNT == {n});")
    out.append("")
    out.append("size_t buildPrimitiveTypeVars(TypeVariable** out, size_t* word256Ix, size_t* extraVarStart, size_t extraVarLen)")
    out.append("{")
    out.append('    SIMPLICITY_ASSERT("simplicity/quillon/primitive", extraVarLen <= 6 * DAG_LEN_MAX);')
    out.append(f"    *out = static_cast<TypeVariable*>(simplicityMalloc(sizeof(TypeVariable) * ({n} + extraVarLen)));")
    out.append("    if (!*out) return 0;")
    out.append("    TypeVariable* v = *out;")
    for i, (kind, a, b) in enumerate(types.entries):
        if kind == "ONE":
            out.append(f"    bindPrimitive(&v[{i}], ONE, nullptr, nullptr);")
        else:
            out.append(f"    bindPrimitive(&v[{i}], {kind}, &v[{a}], &v[{b}]);")
    out.append("    *word256Ix = 9;")
    out.append(f"    *extraVarStart = {n};")
    out.append(f"    return {n - 1};")
    out.append("}")
    with open(target, "w", encoding="ascii") as f:
        f.write("\n".join(out) + "\n")
    print(f"{len(rows)} jets, {n} primitive types", file=sys.stderr)


if __name__ == "__main__":
    main()
