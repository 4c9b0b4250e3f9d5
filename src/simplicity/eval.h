// The Bit Machine: runs a typed program over one preallocated array of
// 16-bit words holding all its frames, with an explicit call stack (one
// record per node) and tail calls that drop input frames early. Memory is
// sized by analyseBounds before anything runs; nothing is allocated after.
#ifndef KORVANE_SIMPLICITY_EVAL_H
#define KORVANE_SIMPLICITY_EVAL_H

#include <simplicity/dag.h>
#include <simplicity/frame.h>
#include <simplicity/type.h>

#include <cstddef>
#include <cstdint>

/** The largest budget, in weight units. */
inline constexpr int64_t BUDGET_MAX = 4000050;

/** Anti-DoS checks: every node but HIDDEN entered; every CASE took both branches. */
inline constexpr unsigned char CHECK_EXEC = 0x10;
inline constexpr unsigned char CHECK_CASE = 0x60;
inline constexpr unsigned char CHECK_ALL = 0xff;

/** Runs dag[0, len) on input (frame layout, null when the input type is
 *  empty) into output (likewise), after refusing it by its static bounds
 *  against minCost and budget (weight units; budget null for none). Returns
 *  0, -1, -34, -36, -38 (a jet failed), -40 (a pruned branch was taken),
 *  -42 (the anti-DoS checks) or -48. */
[[nodiscard]] int32_t evalProgram(unsigned char checks, UWORD* output, const UWORD* input, const DagNode* dag, TypeNode* type_dag,
                                  size_t len, int64_t minCost, const int64_t* budget, const ExecEnv* env);

#endif // KORVANE_SIMPLICITY_EVAL_H
