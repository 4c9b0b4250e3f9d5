/*
 * Decodes a bit-encoded program into an array of nodes and computes the SHA-256 roots that
 * identify them. Children sit at lower indices than their parents, so the hashing loops run upward
 * and find child roots ready. decodeProgramDag fills in tags, children and commitment roots, then
 * checkCanonicalOrder borrows sourceType as a parent link, so real types can be stored only
 * afterwards. With types in place, readWitnessValues attaches the witness bits, and
 * computeIdentityRoots and computeAnnotatedRoots hash both types and witness values, so they come
 * last.
 */
#include <simplicity/dag.h>

#include <simplicity/alloc.h>
#include <simplicity/merkle_constants.h>
#include <simplicity/rsort.h>
#include <simplicity/simplicity_assert.h>

#include <cstring>

namespace {

constexpr uint32_t ZERO[8] = {0, 0, 0, 0, 0, 0, 0, 0};

void CopyIv(Sha256Midstate* out, const uint32_t* iv) { std::memcpy(out->s, iv, sizeof(out->s)); }

// One SHA-256 compression of the block left || right. The initial value tells node kinds apart,
// and it is copied first because the compression updates the state in place.
Sha256Midstate Compress(const uint32_t* iv, const uint32_t* left, const uint32_t* right)
{
    Sha256Midstate out;
    CopyIv(&out, iv);
    sha256CompressPair(out.s, left, right);
    return out;
}

// CASE and both assertions share an initial value, so replacing a branch by a HIDDEN node with the
// same root leaves the commitment root unchanged. HIDDEN, JET and WORD have no entry and end in
// the assertion.
const uint32_t* CommitmentIv(Tag tag)
{
    switch (tag) {
    case COMP: return merkle_iv::cmrComp;
    case CASE:
    case ASSERTL:
    case ASSERTR: return merkle_iv::cmrCase;
    case PAIR: return merkle_iv::cmrPair;
    case DISCONNECT: return merkle_iv::cmrDisconnect;
    case INJL: return merkle_iv::cmrInjl;
    case INJR: return merkle_iv::cmrInjr;
    case TAKE: return merkle_iv::cmrTake;
    case DROP: return merkle_iv::cmrDrop;
    case IDEN: return merkle_iv::cmrIden;
    case UNIT: return merkle_iv::cmrUnit;
    case WITNESS: return merkle_iv::cmrWitness;
    default: break;
    }
    simplicityAssertFailed("tag has a commitment initial value", "simplicity/dag", __LINE__);
}

/** Commitment roots of the constant expressions of words of 1, 2, 4 and 8 bits. */
struct WordLeafRoots {
    Sha256Midstate bit[2];
    Sha256Midstate two[4];
    Sha256Midstate four[16];
    Sha256Midstate byte[256];
    WordLeafRoots()
    {
        bit[0] = Compress(merkle_iv::cmrInjl, ZERO, merkle_iv::cmrUnit);
        bit[1] = Compress(merkle_iv::cmrInjr, ZERO, merkle_iv::cmrUnit);
        // The high half of the index picks the left child: byte 0xA5 pairs four[10] with four[5],
        // and four[6] pairs two[1] with two[2].
        for (int v = 0; v < 4; ++v) two[v] = Compress(merkle_iv::cmrPair, bit[v >> 1].s, bit[v & 1].s);
        for (int v = 0; v < 16; ++v) four[v] = Compress(merkle_iv::cmrPair, two[v >> 2].s, two[v & 3].s);
        for (int v = 0; v < 256; ++v) byte[v] = Compress(merkle_iv::cmrPair, four[v >> 4].s, four[v & 15].s);
    }
};

const WordLeafRoots& LeafRoots()
{
    static const WordLeafRoots roots;
    return roots;
}

inline bool IsHidden(const DagNode* dag, uint32_t i) { return dag[i].tag == HIDDEN; }

} // namespace

void computeCommitmentRoot(DagNode* dag, size_t i)
{
    DagNode& node = dag[i];
    SIMPLICITY_ASSERT("simplicity/dag", HIDDEN != dag[i].tag);
    SIMPLICITY_ASSERT("simplicity/dag", JET != dag[i].tag);
    SIMPLICITY_ASSERT("simplicity/dag", WORD != dag[i].tag);
    const uint32_t* iv = CommitmentIv(node.tag);
    switch (node.tag) {
    case COMP:
    case CASE:
    case ASSERTL:
    case ASSERTR:
    case PAIR:
        node.cmr = Compress(iv, dag[node.child[0]].cmr.s, dag[node.child[1]].cmr.s);
        break;
    case DISCONNECT:
    case INJL:
    case INJR:
    case TAKE:
    case DROP:
        // For DISCONNECT only the first child is hashed, so the second can change without changing
        // the commitment root.
        node.cmr = Compress(iv, ZERO, dag[node.child[0]].cmr.s);
        break;
    default:
        // IDEN, UNIT and WITNESS have the bare initial value as root; a witness value is therefore
        // not committed to.
        CopyIv(&node.cmr, iv);
        break;
    }
}

Sha256Midstate computeWordCommitmentRoot(const BitString* value, size_t n)
{
    SIMPLICITY_ASSERT("simplicity/dag", n < 32);
    SIMPLICITY_ASSERT("simplicity/dag", (size_t)1 << n == value->len);
    const WordLeafRoots& leaves = LeafRoots();
    Sha256Midstate root;
    if (n < 3) {
        uint32_t v = 0;
        // The first bit is the most significant: bits 1, 0 give v = 2 and select two[2].
        for (size_t i = 0; i < value->len; ++i) v = (v << 1) | (getBit(value, i) ? 1u : 0u);
        root = n == 0 ? leaves.bit[v] : n == 1 ? leaves.two[v] : leaves.four[v];
    } else {
        // A balanced tree over the bytes: after the root of byte j (from 1) is
        // pushed, the top two entries merge once per trailing zero bit of j.
        Sha256Midstate stack[32];
        // n is at most 31, so there are at most 2^28 bytes and the depth peaks at 29, within the
        // 32 entries.
        size_t depth = 0;
        const size_t bytes = value->len / 8;
        for (size_t j = 1; j <= bytes; ++j) {
            stack[depth++] = leaves.byte[getByte(value, 8 * (j - 1))];
            // With 4 bytes, j = 2 merges once and j = 4 twice, which leaves a single root.
            for (size_t k = j; (k & 1) == 0; k >>= 1) {
                SIMPLICITY_ASSERT("simplicity/dag", depth >= 2);
                stack[depth - 2] = Compress(merkle_iv::cmrPair, stack[depth - 2].s, stack[depth - 1].s);
                --depth;
            }
        }
        SIMPLICITY_ASSERT("simplicity/dag", depth == 1);
        root = stack[0];
    }
    // The same two steps as the second pass of computeIdentityRoots: the root is bound to source
    // type one and to the word's type, entry n + 1 of the table.
    const Sha256Midstate i1 = Compress(merkle_iv::identity, ZERO, root.s);
    const Sha256Midstate i2 = Compress(i1.s, merkle_iv::tmrOne, wordTypeRoots()[n + 1].s);
    uint32_t b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // The length in bits goes into the last two words as a 64-bit number: n = 5 gives b[7] = 32.
    const uint64_t bits = (uint64_t)1 << n;
    b[6] = (uint32_t)(bits >> 32);
    b[7] = (uint32_t)bits;
    return Compress(merkle_iv::jet, b, i2.s);
}

// Walks the nodes in post-order from the root without recursion and requires their indices to
// follow that order. bottom counts the nodes already passed, and sourceType is overwritten with
// the way back up. A root with leaf children (0, 1) passes; with (1, 0) the walk reaches leaf 1
// while bottom is still 0 and returns kDataOutOfOrder. len must be at least 1.
int32_t checkCanonicalOrder(DagNode* dag, size_t len)
{
    size_t bottom = 0;
    size_t top = len - 1;
    dag[top].sourceType = len;
    while (top < len) {
        const DagNode& node = dag[top];
        bool descended = false;
        // This relies on the order of the Tag values: those up to DISCONNECT have two children,
        // those after it up to DROP have one, the rest none.
        if (node.tag <= DROP) {
            const int children = node.tag <= DISCONNECT ? 2 : 1;
            for (int k = 0; k < children; ++k) {
                const size_t c = node.child[k];
                if (bottom < c) {
                    dag[c].sourceType = top;
                    top = c;
                    descended = true;
                    break;
                }
                // A child equal to bottom needs no descent: its own children have smaller indices
                // and are already passed.
                if (bottom == c) ++bottom;
            }
        }
        if (descended) continue;
        if (bottom < top) return kDataOutOfOrder;
        if (bottom == top) ++bottom;
        top = dag[top].sourceType;
    }
    SIMPLICITY_ASSERT("simplicity/dag", bottom == top && top == len);
    return 0;
}

namespace {

int32_t DecodeNodes(DagNode* dag, size_t capacity, size_t n, Bitstream* stream, JetDecoder decodeJet, NodeCensus* census)
{
    for (size_t i = 0; i < n; ++i) {
        // A node takes at least four bits, so the stream ends before the
        // capacity (bounded by what the stream can hold) runs out.
        SIMPLICITY_ASSERT("simplicity/dag", i < capacity);
        DagNode& node = dag[i];
        std::memset(&node, 0, sizeof(node));
        // Prefix 11 is a jet and 10 a word; 0 is followed by a 2-bit class c and a subcode s of
        // two bits, or one bit for class 3.
        int32_t bit = readOneBit(stream);
        if (bit < 0) return bit;
        if (bit == 1) {
            bit = readOneBit(stream);
            if (bit < 0) return bit;
            if (bit == 1) {
                const int32_t err = decodeJet(&node, stream);
                if (err != 0) return err;
                continue;
            }
            const int32_t d = readPositiveInteger(stream);
            if (d < 0) return d;
            // d from 1 to 32 stands for a word of 2^(d - 1) bits: d = 4 gives 8 bits.
            if (d > 32) return kDataOutOfRange;
            const int32_t err = takeBitString(&node.compactValue, (size_t)1 << (d - 1), stream);
            if (err < 0) return err;
            node.tag = WORD;
            node.targetIx = (size_t)d;
            node.cmr = computeWordCommitmentRoot(&node.compactValue, (size_t)(d - 1));
            continue;
        }
        const int32_t c = readBits(2, stream);
        if (c < 0) return c;
        const int32_t s = readBits(c < 3 ? 2 : 1, stream);
        if (s < 0) return s;
        const int refs = c == 0 ? 2 : c == 1 ? 1 : 0;
        for (int k = 0; k < refs; ++k) {
            const int32_t r = readPositiveInteger(stream);
            if (r < 0) return r;
            // References count backwards from node i: at i = 5, r = 2 means node 3 and r = 6 is
            // refused. Since r is at least 1, a child comes before its parent, as the root
            // computations need.
            if ((size_t)r > i) return kDataOutOfRange;
            node.child[k] = (uint32_t)(i - (size_t)r);
        }
        switch (c) {
        case 0:
            switch (s) {
            case 0: node.tag = COMP; break;
            case 1:
                // If both children are hidden this picks ASSERTR, and the check below then rejects
                // the hidden second child.
                node.tag = IsHidden(dag, node.child[0]) ? ASSERTR : IsHidden(dag, node.child[1]) ? ASSERTL : CASE;
                break;
            case 2: node.tag = PAIR; break;
            default: node.tag = DISCONNECT; break;
            }
            break;
        case 1:
            node.tag = s == 0 ? INJL : s == 1 ? INJR : s == 2 ? TAKE : DROP;
            break;
        case 2:
            if (s == 2) return kFailCode;
            if (s == 3) return kReservedCode;
            node.tag = s == 0 ? IDEN : UNIT;
            break;
        default:
            if (s == 0) {
                node.tag = HIDDEN;
                for (int w = 0; w < 8; ++w) {
                    // Two 16-bit reads per word keep the results clear of the negative int32_t
                    // values that report errors.
                    const int32_t hi = readBits(16, stream);
                    if (hi < 0) return hi;
                    const int32_t lo = readBits(16, stream);
                    if (lo < 0) return lo;
                    node.cmr.s[w] = ((uint32_t)hi << 16) | (uint32_t)lo;
                }
            } else {
                node.tag = WITNESS;
            }
            break;
        }
        // A hidden child is allowed only as the pruned branch of an assertion.
        for (int k = 0; k < refs; ++k) {
            if (!IsHidden(dag, node.child[k])) continue;
            const bool allowed = (node.tag == ASSERTR && k == 0) || (node.tag == ASSERTL && k == 1);
            if (!allowed) return kIllegalHidden;
        }
        if (node.tag != HIDDEN) computeCommitmentRoot(dag, i);
        if (census) {
            switch (node.tag) {
            case COMP: ++census->comp; break;
            case CASE:
            case ASSERTL:
            case ASSERTR: ++census->cases; break;
            case PAIR: ++census->pair; break;
            case DISCONNECT: ++census->disconnect; break;
            case INJL: ++census->injl; break;
            case INJR: ++census->injr; break;
            case TAKE: ++census->take; break;
            case DROP: ++census->drop; break;
            default: break;
            }
        }
    }
    return 0;
}

} // namespace

int32_t decodeProgramDag(DagNode** dag, Bitstream* stream, JetDecoder decodeJet, NodeCensus* census)
{
    *dag = nullptr;
    const int32_t count = readPositiveInteger(stream);
    if (count < 0) return count;
    const size_t n = (size_t)count;
    if (n > DAG_LEN_MAX) return kDataOutOfRange;
    // Allocate no more nodes than the rest of the stream can encode: a
    // declared count far beyond the program's length must not cost memory.
    const size_t bitsLeft = stream->len == 0 ? 0 : stream->len * 8 - stream->offset;
    // The extra slot is for the node at which the stream runs dry: 10 bits left give 3 slots, two
    // nodes use at least 8 bits and the third fails while being read.
    const size_t capacity = n < bitsLeft / 4 + 1 ? n : bitsLeft / 4 + 1;
    auto* nodes = static_cast<DagNode*>(simplicityMalloc(sizeof(DagNode) * capacity));
    if (!nodes) return kAllocationFailed;
    if (census) std::memset(census, 0, sizeof(*census));
    int32_t err = DecodeNodes(nodes, capacity, n, stream, decodeJet, census);
    // Both checks need a fully decoded array. On failure it is freed and *dag stays null; on
    // success it passes to the caller.
    if (err == 0 && nodes[n - 1].tag == HIDDEN) err = kHiddenRoot;
    if (err == 0) err = checkCanonicalOrder(nodes, n);
    if (err != 0) {
        simplicityFree(nodes);
        return err;
    }
    *dag = nodes;
    return count;
}

int32_t readWitnessValues(DagNode* dag, TypeNode* type_dag, size_t len, Bitstream* witness)
{
    constexpr size_t NONE = SIZE_MAX;
    for (size_t i = 0; i < len; ++i) {
        DagNode& node = dag[i];
        if (node.tag != WITNESS) continue;
        const size_t target = node.targetType;
        if (type_dag[target].bitSize > CELLS_MAX) return kMemoryExceeded;
        if (witness->len == 0) {
            node.compactValue = BitString{nullptr, 0, 0};
            if (type_dag[target].bitSize != 0) return kWitnessEnded;
            continue;
        }
        // The value points into the witness buffer, so that buffer must outlive the node's use of
        // it. len starts at 0 and grows with the bits consumed.
        node.compactValue = BitString{witness->arr, 0, witness->offset};
        // Walk the value: products keep their pending right side on a list
        // threaded through the types' back links (a type never contains
        // itself, so it is on the list at most once).
        size_t cur = target;
        size_t pending = NONE;
        for (;;) {
            const TypeNode& t = type_dag[cur];
            bool next = t.bitSize == 0 || t.kind == ONE;
            if (!next && t.fixedLayout) {
                // No sum inside can change the length: take the cells whole.
                if (skipStreamBits(t.bitSize, witness) < 0) return kWitnessEnded;
                node.compactValue.len += t.bitSize;
                next = true;
            }
            if (!next && t.kind == SUM) {
                const int32_t b = readOneBit(witness);
                if (b < 0) return kWitnessEnded;
                ++node.compactValue.len;
                // Only the chosen side is encoded, without padding, so the length depends on the
                // bits themselves.
                cur = t.typeArg[b];
                continue;
            }
            if (!next) {
                type_dag[cur].back = pending;
                pending = cur;
                cur = t.typeArg[0];
                continue;
            }
            if (pending == NONE) break;
            cur = type_dag[pending].typeArg[1];
            pending = type_dag[pending].back;
        }
    }
    return 0;
}

namespace {

const Sha256Midstate& Tmr(const TypeNode* type_dag, size_t ix) { return type_dag[ix].tmr; }

} // namespace

// Computes a root per node in two passes: structure and witness values first, then the types. It
// fails with kUnsharedSubexpression when two nodes end up with the same root. The working array is
// freed here; only the last node's root goes out through imr, which may be null and is left alone
// on failure.
int32_t computeIdentityRoots(Sha256Midstate* imr, const DagNode* dag, const TypeNode* type_dag, size_t len)
{
    SIMPLICITY_ASSERT("simplicity/dag", 1 <= len && len <= DAG_LEN_MAX);
    auto* f = static_cast<Sha256Midstate*>(simplicityMalloc(sizeof(Sha256Midstate) * len));
    if (!f) return kAllocationFailed;
    for (size_t i = 0; i < len; ++i) {
        const DagNode& node = dag[i];
        switch (node.tag) {
        case HIDDEN:
        case JET:
        case WORD:
            f[i] = node.cmr;
            break;
        case WITNESS: {
            Sha256Midstate h;
            sha256BitString(&h, &node.compactValue);
            f[i] = Compress(merkle_iv::imrWitness, h.s, Tmr(type_dag, node.targetType).s);
            break;
        }
        case DISCONNECT:
            // Unlike the commitment root, this covers both children.
            f[i] = Compress(merkle_iv::imrDisconnect, f[node.child[0]].s, f[node.child[1]].s);
            break;
        case COMP:
        case CASE:
        case ASSERTL:
        case ASSERTR:
        case PAIR:
            f[i] = Compress(CommitmentIv(node.tag), f[node.child[0]].s, f[node.child[1]].s);
            break;
        case INJL:
        case INJR:
        case TAKE:
        case DROP:
            f[i] = Compress(CommitmentIv(node.tag), ZERO, f[node.child[0]].s);
            break;
        default:
            CopyIv(&f[i], CommitmentIv(node.tag));
            break;
        }
    }
    // The second pass works in place: every first-pass value it reads is its own node's.
    for (size_t i = 0; i < len; ++i) {
        const DagNode& node = dag[i];
        if (node.tag == HIDDEN) {
            // A hidden node has no types to add, so it gets an initial value of its own.
            f[i] = Compress(merkle_iv::imrHidden, ZERO, f[i].s);
        } else {
            // Adding the types keeps nodes apart that have the same structure but different types.
            const Sha256Midstate inner = Compress(merkle_iv::identity, ZERO, f[i].s);
            f[i] = Compress(inner.s, Tmr(type_dag, node.sourceType).s, Tmr(type_dag, node.targetType).s);
        }
    }
    const int dup = hasDuplicateHashes(f, len);
    int32_t result = dup < 0 ? kAllocationFailed : dup > 0 ? kUnsharedSubexpression : 0;
    if (result == 0 && imr) *imr = f[len - 1];
    simplicityFree(f);
    return result;
}

// Fills amr, which needs room for len roots, from low to high index because a node reads its
// children's entries. Outside the default case, a root chains one or more 64-byte blocks from an
// initial value chosen by the tag, with types going in before child roots.
void computeAnnotatedRoots(Sha256Midstate* amr, const DagNode* dag, const TypeNode* type_dag, size_t len)
{
    for (size_t i = 0; i < len; ++i) {
        const DagNode& node = dag[i];
        const TypeNode& src = type_dag[node.sourceType];
        const TypeNode& tgt = type_dag[node.targetType];
        Sha256Midstate a;
        switch (node.tag) {
        case COMP: {
            // For a composition A to B to C, the middle type B is taken from the second child's
            // source.
            const size_t b = dag[node.child[1]].sourceType;
            CopyIv(&a, merkle_iv::amrComp);
            // Three types and two children are five hashes, so ZERO fills the sixth place.
            sha256CompressPair(a.s, ZERO, src.tmr.s);
            sha256CompressPair(a.s, Tmr(type_dag, b).s, tgt.tmr.s);
            sha256CompressPair(a.s, amr[node.child[0]].s, amr[node.child[1]].s);
            break;
        }
        case CASE:
        case ASSERTL:
        case ASSERTR: {
            // The source type must be (A + B) x C; the checks come before the typeArg reads that
            // depend on it.
            SIMPLICITY_ASSERT("simplicity/dag", PRODUCT == type_dag[dag[i].sourceType].kind);
            SIMPLICITY_ASSERT("simplicity/dag", SUM == type_dag[type_dag[dag[i].sourceType].typeArg[0]].kind);
            const TypeNode& sum = type_dag[src.typeArg[0]];
            CopyIv(&a, node.tag == CASE ? merkle_iv::amrCase : node.tag == ASSERTL ? merkle_iv::amrAssertl : merkle_iv::amrAssertr);
            sha256CompressPair(a.s, Tmr(type_dag, sum.typeArg[0]).s, Tmr(type_dag, sum.typeArg[1]).s);
            sha256CompressPair(a.s, Tmr(type_dag, src.typeArg[1]).s, tgt.tmr.s);
            sha256CompressPair(a.s, amr[node.child[0]].s, amr[node.child[1]].s);
            break;
        }
        case PAIR:
            SIMPLICITY_ASSERT("simplicity/dag", PRODUCT == type_dag[dag[i].targetType].kind);
            CopyIv(&a, merkle_iv::amrPair);
            sha256CompressPair(a.s, ZERO, src.tmr.s);
            sha256CompressPair(a.s, Tmr(type_dag, tgt.typeArg[0]).s, Tmr(type_dag, tgt.typeArg[1]).s);
            sha256CompressPair(a.s, amr[node.child[0]].s, amr[node.child[1]].s);
            break;
        case DISCONNECT:
            SIMPLICITY_ASSERT("simplicity/dag", PRODUCT == type_dag[dag[i].targetType].kind);
            CopyIv(&a, merkle_iv::amrDisconnect);
            sha256CompressPair(a.s, src.tmr.s, Tmr(type_dag, tgt.typeArg[0]).s);
            sha256CompressPair(a.s, Tmr(type_dag, dag[node.child[1]].sourceType).s, Tmr(type_dag, tgt.typeArg[1]).s);
            sha256CompressPair(a.s, amr[node.child[0]].s, amr[node.child[1]].s);
            break;
        case INJL:
        case INJR:
            SIMPLICITY_ASSERT("simplicity/dag", SUM == type_dag[dag[i].targetType].kind);
            CopyIv(&a, node.tag == INJL ? merkle_iv::amrInjl : merkle_iv::amrInjr);
            // Both sides of the sum are hashed, including the one not injected into. Three types
            // and one child fill two blocks, so no ZERO is needed.
            sha256CompressPair(a.s, src.tmr.s, Tmr(type_dag, tgt.typeArg[0]).s);
            sha256CompressPair(a.s, Tmr(type_dag, tgt.typeArg[1]).s, amr[node.child[0]].s);
            break;
        case TAKE:
        case DROP:
            SIMPLICITY_ASSERT("simplicity/dag", PRODUCT == type_dag[dag[i].sourceType].kind);
            CopyIv(&a, node.tag == TAKE ? merkle_iv::amrTake : merkle_iv::amrDrop);
            sha256CompressPair(a.s, Tmr(type_dag, src.typeArg[0]).s, Tmr(type_dag, src.typeArg[1]).s);
            sha256CompressPair(a.s, tgt.tmr.s, amr[node.child[0]].s);
            break;
        case IDEN:
        case UNIT:
            CopyIv(&a, node.tag == IDEN ? merkle_iv::amrIden : merkle_iv::amrUnit);
            // The source type is enough: IDEN's target equals it and UNIT's target is the unit
            // type.
            sha256CompressPair(a.s, ZERO, src.tmr.s);
            break;
        case WITNESS: {
            Sha256Midstate h;
            sha256BitString(&h, &node.compactValue);
            CopyIv(&a, merkle_iv::amrWitness);
            sha256CompressPair(a.s, ZERO, src.tmr.s);
            sha256CompressPair(a.s, tgt.tmr.s, h.s);
            break;
        }
        default: // HIDDEN, JET, WORD
            a = node.cmr;
            break;
        }
        amr[i] = a;
    }
}
