// The whole in-process node a benchmark runs on (the GUI wallet
// benchmarks' regtest node, the asset pages' node, the staking page's node)
// lives on process-wide state: the selected chain, the arguments, the
// validation signals, the signing contexts. It therefore lives no longer
// than the benchmark that started it: the benchmark program's main stops it
// when that benchmark's runs are reported, before any other benchmark can
// change that state (and at exit, should the program end first). Its
// shutdown thus runs under its own chain and signals. The signing contexts
// the node's shutdown stops go back to the benchmarks (EnsureEcc starts
// them again).
#ifndef KORVANE_BENCH_WHOLE_NODE_H
#define KORVANE_BENCH_WHOLE_NODE_H

namespace bench_whole_node {

/** Records stop as the way to end the node that has just started (its
 *  models first, then the node's own shutdown; it also forgets the node,
 *  so that the next benchmark starts a fresh one). A node that still runs
 *  is stopped first. */
void Adopt(void (*stop)());

/** Stops the node that runs, if any. */
void Stop();

} // namespace bench_whole_node

#endif // KORVANE_BENCH_WHOLE_NODE_H
