/*
 * Walks the program once from first node to last and derives each node's needs from those of its
 * children, so children must stand before their parents in the array. The last node is the root:
 * its bounds plus the program's input and output give the totals, which are then held against the
 * limits. The working array lives only for the call.
 */
#include <simplicity/bounds.h>

#include <simplicity/alloc.h>
#include <simplicity/errors.h>
#include <simplicity/frame.h>
#include <simplicity/simplicity_assert.h>

#include <algorithm>

namespace {

// Saturates because a wrapped sum would look small and could pass the limits tested at the end.
inline uint32_t Add(uint32_t a, uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }
inline uint32_t Add100(uint32_t a) { return std::min<uint32_t>(a, UINT32_MAX - 100) + 100; }
inline uint32_t Words(uint32_t cells) { return (uint32_t)roundUWord(cells); }

} // namespace

int32_t analyseBounds(uint32_t* cellsBound, uint32_t* UWORDBound, uint32_t* frameBound, uint32_t* costBound,
                      const DagNode* dag, const TypeNode* type_dag, size_t len, uint32_t cellLimit, uint32_t minCost, uint32_t maxCost)
{
    SIMPLICITY_ASSERT("simplicity/bounds", 1 <= len);
    SIMPLICITY_ASSERT("simplicity/bounds", len <= DAG_LEN_MAX);
    auto* bound = static_cast<NodeBounds*>(simplicityMalloc(sizeof(NodeBounds) * len));
    if (!bound) return kAllocationFailed;
    auto size = [&](size_t type) { return type_dag[type].bitSize; };
    for (size_t i = 0; i < len; ++i) {
        const DagNode& node = dag[i];
        NodeBounds& b = bound[i];
        // Leaf nodes keep these zeros and set only a cost, since they open no frame of their own.
        b = NodeBounds{};
        switch (node.tag) {
        case COMP: {
            const NodeBounds& s = bound[node.child[0]];
            const NodeBounds& t = bound[node.child[1]];
            // B is the size of the value handed from s to t. Its frame counts beside s and beside
            // t's index-1 need, but not beside t's index-0 need, when t has already dropped it.
            // With B = 32, s.cell = {0, 10} and t.cell = {50, 4}, cell[0] is max(32 + 4, 50) = 50
            // and cell[1] is 32 + 10 = 42.
            const uint32_t B = size(dag[node.child[1]].sourceType);
            b.cell[0] = std::max(Add(B, std::max(s.cell[0], t.cell[1])), t.cell[0]);
            b.cell[1] = Add(B, s.cell[1]);
            b.word[0] = std::max(Words(B) + std::max(s.word[0], t.word[1]), t.word[0]);
            b.word[1] = Words(B) + s.word[1];
            b.frame[0] = std::max(s.frame[0], t.frame[1]) + 1;
            b.frame[1] = std::max(s.frame[1] + 1, t.frame[1]);
            b.cost = Add100(Add(B, Add(s.cost, t.cost)));
            break;
        }
        case CASE:
        case ASSERTL:
        case ASSERTR: {
            // A hidden branch has all-zero bounds.
            const NodeBounds& s = bound[node.child[0]];
            const NodeBounds& t = bound[node.child[1]];
            // Only one branch runs, so the larger need counts and not the sum: branch costs of 300
            // and 500 give 600.
            for (int k = 0; k < 2; ++k) {
                b.cell[k] = std::max(s.cell[k], t.cell[k]);
                b.word[k] = std::max(s.word[k], t.word[k]);
                b.frame[k] = std::max(s.frame[k], t.frame[k]);
            }
            b.cost = Add100(std::max(s.cost, t.cost));
            break;
        }
        case PAIR: {
            const NodeBounds& s = bound[node.child[0]];
            const NodeBounds& t = bound[node.child[1]];
            b.cell[0] = t.cell[0];
            // Both children read the same input, so s cannot drop it while t still needs it. Both
            // of s's cell variants therefore count as needs with the input present, and only t's
            // index-0 need remains for afterwards.
            b.cell[1] = std::max({s.cell[0], s.cell[1], t.cell[1]});
            b.word[0] = t.word[0];
            b.word[1] = std::max({s.word[0], s.word[1], t.word[1]});
            b.frame[0] = std::max(s.frame[0], t.frame[0]);
            b.frame[1] = std::max(s.frame[0], t.frame[1]);
            b.cost = Add100(Add(s.cost, t.cost));
            break;
        }
        case DISCONNECT: {
            SIMPLICITY_ASSERT("simplicity/bounds", PRODUCT == type_dag[dag[i].targetType].kind);
            const NodeBounds& s = bound[node.child[0]];
            const NodeBounds& t = bound[node.child[1]];
            // Two extra frames are counted: W cells for what the first child reads and V for what
            // it writes. V is held beside either child, W only beside the first child's index-1
            // need.
            const uint32_t W = size(dag[node.child[0]].sourceType);
            const uint32_t V = size(dag[node.child[0]].targetType);
            const uint32_t B = size(type_dag[node.targetType].typeArg[0]);
            b.cell[0] = std::max(Add(V, std::max({t.cell[1], s.cell[0], Add(W, s.cell[1])})), t.cell[0]);
            b.cell[1] = W;
            b.word[0] = std::max(Words(V) + std::max({t.word[1], s.word[0], Words(W) + s.word[1]}), t.word[0]);
            b.word[1] = Words(W);
            b.frame[0] = std::max(s.frame[1] + 1, t.frame[1]) + 1;
            b.frame[1] = std::max(s.frame[1] + 1, t.frame[1]);
            b.cost = Add100(Add(Add(W, W), Add(V, Add(B, Add(s.cost, t.cost)))));
            break;
        }
        case INJL:
        case INJR:
        case TAKE:
        case DROP:
            // No frame is opened here, so the child's needs carry over unchanged and only the cost
            // grows.
            b = bound[node.child[0]];
            b.cost = Add100(bound[node.child[0]].cost);
            break;
        case IDEN: b.cost = Add100(size(node.sourceType)); break;
        case UNIT: b.cost = 100; break;
        case WITNESS:
        case WORD: b.cost = Add100(size(node.targetType)); break;
        case JET: b.cost = Add100(node.cost); break;
        case HIDDEN: b.cost = 0; break;
        }
    }
    const NodeBounds& root = bound[len - 1];
    // The root's own input and output frames come on top, hence the 2 added to the frame count. No
    // maximum is needed there, because each case above keeps frame[0] at least as large as
    // frame[1].
    const uint32_t I = size(dag[len - 1].sourceType), O = size(dag[len - 1].targetType);
    *cellsBound = Add(Add(I, O), std::max(root.cell[0], root.cell[1]));
    *UWORDBound = Words(I) + Words(O) + std::max(root.word[0], root.word[1]);
    *frameBound = root.frame[0] + 2;
    *costBound = root.cost;
    simplicityFree(bound);
    // The totals are already written, so the caller has them even on refusal. A program over both
    // upper limits reports memory; a cost equal to maxCost passes, one equal to minCost does not.
    if (*cellsBound > cellLimit) return kMemoryExceeded;
    if (*costBound > maxCost) return kBudgetExceeded;
    if (*costBound <= minCost) return kOverweight;
    return 0;
}
