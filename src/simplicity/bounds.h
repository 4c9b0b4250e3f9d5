// Static bounds of a typed program, computed in one pass before it runs: the
// cells, 16-bit words and frames the Bit Machine will need and the program's
// cost in milli-weight units. The machine allocates exactly these once; a
// program is refused before running when it needs more cells than the limit
// (-36), costs more than the maximum (-34), or costs no more than the
// minimum (-48). Cell and cost sums saturate at 2^32 - 1.
#ifndef KORVANE_SIMPLICITY_BOUNDS_H
#define KORVANE_SIMPLICITY_BOUNDS_H

#include <simplicity/dag.h>
#include <simplicity/type.h>

#include <cstddef>
#include <cstdint>

/** The per-node bounds: cells, words and frames in two variants (index 0 once
 *  a tail call has dropped the node's input frame, index 1 while it is
 *  present), and the cost. */
struct NodeBounds {
    uint32_t cell[2];
    uint32_t word[2];
    uint32_t frame[2];
    uint32_t cost;
};

/** Bounds of dag[0, len) (1 ... DAG_LEN_MAX nodes): 0, -1, -36, -34 or -48. */
[[nodiscard]] int32_t analyseBounds(uint32_t* cellsBound, uint32_t* UWORDBound, uint32_t* frameBound, uint32_t* costBound,
                                    const DagNode* dag, const TypeNode* type_dag, size_t len, uint32_t cellLimit, uint32_t minCost,
                                    uint32_t maxCost);

#endif // KORVANE_SIMPLICITY_BOUNDS_H
