/*
 * Runs a typed program in one loop, once analyseBounds has accepted it and sized its memory. The
 * loop keeps the current node in pc, and calling tells whether that node is being entered or
 * resumed after a child. A node either fills a child's CallRecord and jumps there, or finishes and
 * goes to the next node named in its own record. Read frames grow up from the front of the cells
 * and write frames grow down from the back; a full write frame becomes input by moving across.
 * Flags gathered in the records serve the coverage checks after a successful run.
 */
#include <simplicity/eval.h>

#include <simplicity/alloc.h>
#include <simplicity/bounds.h>
#include <simplicity/errors.h>
#include <simplicity/simplicity_assert.h>

#include <cstring>

namespace {

// Tells a node to pop the active read frame when it finishes, so its caller need not be resumed
// just to do that.
constexpr unsigned char FLAG_TCO = 0x01;
// Remembers the branch a case node last took, so that its cursor move can be undone on return.
constexpr unsigned char FLAG_RIGHT = 0x02;
// This flag and the two below only accumulate during a run. They must keep the same bits as
// CHECK_EXEC and CHECK_CASE, because the final check masks them directly with checks.
constexpr unsigned char FLAG_EXEC = 0x10;
constexpr unsigned char FLAG_CASE_LEFT = 0x20;
constexpr unsigned char FLAG_CASE_RIGHT = 0x40;

// One record per node is enough: children have smaller indexes than their parents, so a node can
// never be running inside itself. A shared node has its record refilled at each call.
struct CallRecord {
    size_t next;
    unsigned char flags;
};

struct Machine {
    Frame* activeReadFrame;
    Frame* activeWriteFrame;
    CallRecord* stack;
    const DagNode* dag;
    // Not const because WriteValue threads its list of pending products through the back fields.
    TypeNode* types;
    size_t len;

    uint32_t Size(size_t type) const { return types[type].bitSize; }

    // A write frame's edge is its lowest word, so the new frame lies directly below the active
    // one, in whole words. Room for it comes from the bounds computed before the run.
    void PushWriteFrame(size_t cells)
    {
        Frame* below = activeWriteFrame - 1;
        *below = initWriteFrame(cells, activeWriteFrame->edge - roundUWord(cells));
        activeWriteFrame = below;
    }

    /** Moves the full active write frame to the top of the read area as a new read frame. */
    void WriteToRead(size_t cells)
    {
        SIMPLICITY_ASSERT("simplicity/eval", 0 == activeWriteFrame->offset);
        const size_t words = roundUWord(cells);
        UWORD* top = activeReadFrame->edge;
        // The two areas can be closer together than the frame is long, so source and destination
        // may overlap. A read frame's edge is one past its last word, which is where the next read
        // frame starts.
        std::memmove(top, activeWriteFrame->edge, words * sizeof(UWORD));
        ++activeWriteFrame;
        Frame* above = activeReadFrame + 1;
        *above = initReadFrame(cells, top + words);
        activeReadFrame = above;
    }

    void Call(size_t child, size_t next, unsigned char tco)
    {
        // Replaces only the return node and FLAG_TCO. The execution and branch flags from earlier
        // calls have to survive for the final check.
        stack[child].next = next;
        stack[child].flags = (unsigned char)((stack[child].flags & ~FLAG_TCO) | tco);
    }

    /** Writes a WITNESS or WORD value in frame layout, walking its type without recursion. */
    void WriteValue(const BitString* value, size_t type)
    {
        constexpr size_t NONE = SIZE_MAX;
        // pending heads a linked list of products whose second component is still to be written;
        // bit is the position in the compact value, which holds no padding.
        size_t cur = type, pending = NONE, bit = 0;
        for (;;) {
            TypeNode& t = types[cur];
            if (t.bitSize != 0 && t.fixedLayout) {
                // Its compact bits are its cells: copy them in runs.
                uint32_t done = 0;
                if constexpr (frame_detail::LITTLE_ENDIAN_CELLS) {
                    // Stores the leading cells as whole 64-cell words at falling offsets, then
                    // moves the frame offset and bit position once for the entire run.
                    const size_t exact = frame_detail::ExactWriteCells(t.bitSize);
                    unsigned char* out = reinterpret_cast<unsigned char*>(activeWriteFrame->edge);
                    for (size_t i = 0; i < exact; i += 64) frame_detail::PokeWord(out, activeWriteFrame->offset - i, getBits64(value, bit + i, 64));
                    activeWriteFrame->offset -= exact;
                    bit += exact;
                    done = (uint32_t)exact;
                }
                // Writes what is left in pieces of at most 64 bits: with 100 cells left, first 64
                // and then 36.
                while (done < t.bitSize) {
                    const int w = t.bitSize - done < 64 ? (int)(t.bitSize - done) : 64;
                    writeBits64(activeWriteFrame, getBits64(value, bit, w), w);
                    bit += (size_t)w;
                    done += (uint32_t)w;
                }
            } else if (t.bitSize != 0 && t.kind == SUM) {
                const bool b = getBit(value, bit++);
                writeBit(activeWriteFrame, b);
                const size_t chosen = t.typeArg[b ? 1 : 0];
                const uint32_t l = types[t.typeArg[0]].bitSize, r = types[t.typeArg[1]].bitSize;
                // Padding comes before the chosen side, so both alternatives end at the same cell.
                // With sides of 8 and 32 cells, choosing the 8-cell side skips 24.
                skipBits(activeWriteFrame, (l > r ? l : r) - types[chosen].bitSize);
                cur = chosen;
                continue;
            } else if (t.bitSize != 0 && t.kind == PRODUCT) {
                // A product cannot occur inside its own first component, so its back field is not
                // overwritten while it is pending.
                t.back = pending;
                pending = cur;
                cur = t.typeArg[0];
                continue;
            }
            // Reached after a leaf run or a type of zero cells. The product is unlinked before its
            // second component is walked, which lets the same type node be queued again there.
            if (pending == NONE) break;
            cur = types[pending].typeArg[1];
            pending = types[pending].back;
        }
    }
};

} // namespace

int32_t evalProgram(unsigned char checks, UWORD* output, const UWORD* input, const DagNode* dag, TypeNode* type_dag, size_t len,
                    int64_t minCost, const int64_t* budget, const ExecEnv* env)
{
    SIMPLICITY_ASSERT("simplicity/eval", 1 <= len && len <= DAG_LEN_MAX);
    // The two branch bits must be requested together or not at all.
    SIMPLICITY_ASSERT("simplicity/eval", CHECK_CASE == (checks & CHECK_CASE) || 0 == (checks & CHECK_CASE));
    SIMPLICITY_ASSERT("simplicity/eval", budget ? (*budget <= BUDGET_MAX && 0 <= minCost && minCost <= *budget) : (0 <= minCost && minCost <= BUDGET_MAX));
    const size_t root = len - 1;
    const uint32_t inputSize = type_dag[dag[root].sourceType].bitSize;
    const uint32_t outputSize = type_dag[dag[root].targetType].bitSize;
    SIMPLICITY_ASSERT("simplicity/eval", NULL != input || 0 == inputSize);
    SIMPLICITY_ASSERT("simplicity/eval", NULL != output || 0 == outputSize);

    uint32_t cellsBound, wordBound, frameBound, costBound;
    // At the largest budget this is 4000050 * 1000 = 4000050000, which still fits in 32 bits; the
    // range assertion above has to come first.
    const uint32_t maxCost = budget ? (uint32_t)(*budget * 1000) : UINT32_MAX;
    int32_t result = analyseBounds(&cellsBound, &wordBound, &frameBound, &costBound, dag, type_dag, len, CELLS_MAX,
                                   (uint32_t)(minCost * 1000), maxCost);
    if (result != 0) return result;
    SIMPLICITY_ASSERT("simplicity/eval", frameBound <= 2 * len);

    const size_t words = wordBound ? wordBound : 1;
    auto* cells = static_cast<UWORD*>(simplicityCalloc(words, sizeof(UWORD)));
    auto* frames = static_cast<Frame*>(simplicityMalloc(sizeof(Frame) * frameBound));
    // Must start zeroed, since flags are only added to or partly replaced. It also leaves the root
    // without FLAG_TCO, so finishing the root does not pop the input frame.
    auto* stack = static_cast<CallRecord*>(simplicityCalloc(len, sizeof(CallRecord)));
    if (!cells || !frames || !stack) {
        simplicityFree(cells);
        simplicityFree(frames);
        simplicityFree(stack);
        return kAllocationFailed;
    }
    const size_t inWords = roundUWord(inputSize), outWords = roundUWord(outputSize);
    if (inWords) std::memcpy(cells, input, inWords * sizeof(UWORD));
    frames[0] = initReadFrame(inputSize, cells + inWords);
    frames[frameBound - 1] = initWriteFrame(outputSize, cells + words - outWords);

    Machine m{frames, frames + frameBound - 1, stack, dag, type_dag, len};
    size_t pc = root;
    bool calling = true;
    // len is no node's index, so returning to it ends the loop.
    stack[root].next = len;
    while (pc < len && result == 0) {
        const DagNode& node = dag[pc];
        CallRecord& rec = stack[pc];
        rec.flags |= FLAG_EXEC;
        SIMPLICITY_ASSERT("simplicity/eval", m.activeReadFrame < m.activeWriteFrame);
        SIMPLICITY_ASSERT("simplicity/eval", m.activeReadFrame->edge <= m.activeWriteFrame->edge);
        bool finish = false;
        // The jet reads through a copy of the frame, so the active read cursor has not moved and
        // needs no restoring.
        if (node.tag == JET) {
            // A jet that fails ends the evaluation. Every jet the decoder
            // makes has an implementation; a node without one fails as well
            // rather than being called.
            if (!node.jet || !node.jet(m.activeWriteFrame, *m.activeReadFrame, env)) {
                result = kJetFailed;
                break;
            }
            finish = true;
        } else {
            switch (node.tag) {
            case COMP: {
                const uint32_t B = m.Size(dag[node.child[1]].sourceType);
                if (calling) {
                    m.PushWriteFrame(B);
                    // Passing on FLAG_TCO lets the first child drop this node's input before the
                    // intermediate value is moved, so that value can reuse the space.
                    m.Call(node.child[0], pc, rec.flags & FLAG_TCO);
                    pc = node.child[0];
                } else {
                    m.WriteToRead(B);
                    // The second child pops the intermediate frame and returns straight to this
                    // node's caller; the composition is not resumed again.
                    m.Call(node.child[1], rec.next, FLAG_TCO);
                    pc = node.child[1];
                    calling = true;
                }
                break;
            }
            case CASE:
            case ASSERTL:
            case ASSERTR: {
                const TypeNode& sum = type_dag[type_dag[node.sourceType].typeArg[0]];
                const uint32_t a = m.Size(sum.typeArg[0]), b = m.Size(sum.typeArg[1]);
                const uint32_t widest = a > b ? a : b;
                if (calling) {
                    // Reading the tag through a copy leaves the real cursor in place, so tag and
                    // padding can be skipped in one step.
                    Frame peek = *m.activeReadFrame;
                    const bool right = readBit(&peek);
                    rec.flags = (unsigned char)((rec.flags | (right ? FLAG_CASE_RIGHT : FLAG_CASE_LEFT)) & ~FLAG_RIGHT);
                    if (right) rec.flags |= FLAG_RIGHT;
                    // With sides of 8 and 32 cells, the left branch skips 1 + 24 = 25 cells and
                    // the right branch only 1. The child then sees its side followed directly by
                    // the rest of the input.
                    advanceBits(m.activeReadFrame, 1 + widest - (right ? b : a));
                    const size_t child = node.child[right ? 1 : 0];
                    // In a tail call the child pops the frame, so there is no cursor to restore
                    // and this node can be bypassed on return.
                    if (rec.flags & FLAG_TCO) {
                        m.Call(child, rec.next, FLAG_TCO);
                    } else {
                        m.Call(child, pc, 0);
                    }
                    pc = child;
                } else {
                    const bool right = rec.flags & FLAG_RIGHT;
                    m.activeReadFrame->offset -= 1 + widest - (right ? b : a);
                    finish = true;
                }
                break;
            }
            case PAIR:
                if (calling) {
                    // The first child must not drop the input, because the second reads it too.
                    // Both write into the same active write frame, one after the other.
                    m.Call(node.child[0], pc, 0);
                    pc = node.child[0];
                } else {
                    m.Call(node.child[1], rec.next, rec.flags & FLAG_TCO);
                    pc = node.child[1];
                    calling = true;
                }
                break;
            case DISCONNECT: {
                const size_t s = node.child[0], t = node.child[1];
                const uint32_t firstOut = m.Size(type_dag[node.targetType].typeArg[0]);
                if (calling) {
                    const uint32_t sIn = m.Size(dag[s].sourceType);
                    m.PushWriteFrame(sIn);
                    // The first child's input is the 256-bit commitment root of the second child,
                    // followed by this node's own input.
                    for (int w = 0; w < 8; ++w) write32(m.activeWriteFrame, dag[t].cmr.s[w]);
                    copyBits(m.activeWriteFrame, m.activeReadFrame, m.Size(node.sourceType));
                    // The old input may be dropped only after it has been copied, and before the
                    // move, so that the new read frame takes its place.
                    if (rec.flags & FLAG_TCO) --m.activeReadFrame;
                    m.WriteToRead(sIn);
                    m.PushWriteFrame(m.Size(dag[s].targetType));
                    m.Call(s, pc, FLAG_TCO);
                    pc = s;
                } else {
                    m.WriteToRead(m.Size(dag[s].targetType));
                    // The first part of the result goes to the output; the cursor then moves past
                    // it so that the second child reads only the remainder and appends its own
                    // output.
                    copyBits(m.activeWriteFrame, m.activeReadFrame, firstOut);
                    advanceBits(m.activeReadFrame, firstOut);
                    m.Call(t, rec.next, FLAG_TCO);
                    pc = t;
                    calling = true;
                }
                break;
            }
            case INJL:
            case INJR: {
                SIMPLICITY_ASSERT("simplicity/eval", calling);
                const TypeNode& sum = type_dag[node.targetType];
                const uint32_t a = m.Size(sum.typeArg[0]), b = m.Size(sum.typeArg[1]);
                writeBit(m.activeWriteFrame, node.tag == INJR);
                // Same layout as in WriteValue: tag, padding, then the value, which the child
                // writes. Nothing remains to be done afterwards, so the child returns directly to
                // the caller.
                skipBits(m.activeWriteFrame, (a > b ? a : b) - (node.tag == INJR ? b : a));
                m.Call(node.child[0], rec.next, rec.flags & FLAG_TCO);
                pc = node.child[0];
                break;
            }
            case TAKE:
                // The first component starts at the current cursor, so the child can use the frame
                // unchanged.
                SIMPLICITY_ASSERT("simplicity/eval", calling);
                m.Call(node.child[0], rec.next, rec.flags & FLAG_TCO);
                pc = node.child[0];
                break;
            case DROP: {
                const uint32_t a = m.Size(type_dag[node.sourceType].typeArg[0]);
                if (calling) {
                    advanceBits(m.activeReadFrame, a);
                    if (rec.flags & FLAG_TCO) {
                        m.Call(node.child[0], rec.next, FLAG_TCO);
                    } else {
                        m.Call(node.child[0], pc, 0);
                    }
                    pc = node.child[0];
                } else {
                    // Reached only without FLAG_TCO: the caller still owns the frame and expects
                    // its cursor where it was.
                    m.activeReadFrame->offset -= a;
                    finish = true;
                }
                break;
            }
            case IDEN:
                copyBits(m.activeWriteFrame, m.activeReadFrame, m.Size(node.sourceType));
                finish = true;
                break;
            case UNIT:
                finish = true;
                break;
            case HIDDEN:
                // The nonzero result stops the loop, and the output is not copied.
                result = kAssertionFailed;
                break;
            case WITNESS:
            case WORD:
                m.WriteValue(&node.compactValue, node.targetType);
                finish = true;
                break;
            default:
                simplicityAssertFailed("JET is never dispatched by tag", "simplicity/eval", __LINE__);
            }
        }
        if (finish) {
            // Pops the frame this node was told to consume, then resumes the recorded node in its
            // returning phase.
            if (rec.flags & FLAG_TCO) --m.activeReadFrame;
            pc = rec.next;
            calling = false;
        }
    }
    if (result == 0) {
        SIMPLICITY_ASSERT("simplicity/eval", pc == len);
        if (outWords) std::memcpy(output, cells + words - outWords, outWords * sizeof(UWORD));
        if (checks) {
            for (size_t i = 0; i < len && result == 0; ++i) {
                if (dag[i].tag == HIDDEN) continue;
                // A CASE needs all requested bits, other nodes only the execution bit. A CASE that
                // only went left holds 0x30, which fails a mask of 0x70.
                const unsigned char mask = (unsigned char)(checks & (dag[i].tag == CASE ? 0x70 : 0x10));
                if ((stack[i].flags & mask) != mask) result = kAntiDosCheckFailed;
            }
        }
    }
    simplicityFree(cells);
    simplicityFree(frames);
    simplicityFree(stack);
    return result;
}
