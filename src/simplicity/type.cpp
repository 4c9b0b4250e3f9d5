/*
 * Computes the size, layout flag, walk shortcut and Merkle root of every type in one pass, and
 * builds a table of roots for word types. The pass reads the results of a type's components, so it
 * depends on their having smaller indices. The table applies the same root rules without needing a
 * type DAG.
 */
#include <simplicity/type.h>

#include <simplicity/merkle_constants.h>
#include <simplicity/simplicity_assert.h>

#include <cstring>

namespace {

void CopyIv(Sha256Midstate* out, const uint32_t* iv) { std::memcpy(out->s, iv, sizeof(out->s)); }

} // namespace

void analyseTypes(TypeNode* type_dag, size_t len)
{
    for (size_t i = 0; i < len; ++i) {
        TypeNode& t = type_dag[i];
        t.skip = i;
        switch (t.kind) {
        case ONE:
            t.bitSize = 0;
            t.fixedLayout = true;
            CopyIv(&t.tmr, merkle_iv::tmrOne);
            break;
        case SUM: {
            const TypeNode& l = type_dag[t.typeArg[0]];
            const TypeNode& r = type_dag[t.typeArg[1]];
            const uint32_t m = l.bitSize > r.bitSize ? l.bitSize : r.bitSize;
            // One tag bit plus the larger side, so sides of 8 and 3 bits need 9. A saturated size
            // stays saturated instead of wrapping to 0.
            t.bitSize = m == UINT32_MAX ? UINT32_MAX : m + 1;
            t.fixedLayout = l.fixedLayout && r.fixedLayout && l.bitSize == r.bitSize && m != UINT32_MAX;
            CopyIv(&t.tmr, merkle_iv::tmrSum);
            sha256CompressPair(t.tmr.s, l.tmr.s, r.tmr.s);
            break;
        }
        case PRODUCT: {
            const TypeNode& l = type_dag[t.typeArg[0]];
            const TypeNode& r = type_dag[t.typeArg[1]];
            // Added in 64 bits, so that an overflow is seen and clamped.
            const uint64_t size = (uint64_t)l.bitSize + r.bitSize;
            t.bitSize = size > UINT32_MAX ? UINT32_MAX : (uint32_t)size;
            t.fixedLayout = l.fixedLayout && r.fixedLayout && size < UINT32_MAX;
            // The component's skip is already final, so a chain of zero-sized sides collapses in
            // one step. When both sides are empty the right one is followed.
            if (l.bitSize == 0) {
                t.skip = r.skip;
            } else if (r.bitSize == 0) {
                t.skip = l.skip;
            }
            CopyIv(&t.tmr, merkle_iv::tmrProduct);
            sha256CompressPair(t.tmr.s, l.tmr.s, r.tmr.s);
            break;
        }
        default:
            simplicityAssertFailed("NULL == \"SIMPLICITY_UNCREACHABLE was reached\"", "simplicity/type", __LINE__);
        }
    }
}

namespace {

struct WordTypeRootTable {
    Sha256Midstate roots[33];
    WordTypeRootTable()
    {
        CopyIv(&roots[0], merkle_iv::tmrOne);
        // The bit: ONE + ONE.
        CopyIv(&roots[1], merkle_iv::tmrSum);
        sha256CompressPair(roots[1].s, roots[0].s, roots[0].s);
        // Each word is the product of the previous one with itself: index 2 is 2 bits, index 3 is
        // 4 bits, index 4 is 8 bits.
        for (int k = 2; k <= 32; ++k) {
            CopyIv(&roots[k], merkle_iv::tmrProduct);
            sha256CompressPair(roots[k].s, roots[k - 1].s, roots[k - 1].s);
        }
    }
};

} // namespace

const Sha256Midstate* wordTypeRoots()
{
    static const WordTypeRootTable table;
    return table.roots;
}
