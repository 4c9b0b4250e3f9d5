/*
 * Keeps one process-wide stop callback: Adopt first runs the one already held, then stores its
 * own; Stop, called directly or at exit, runs it once.
 */
#include <bench/whole_node.h>

#include <bench/ecc_env.h>

#include <cstdlib>

namespace bench_whole_node {
namespace {

void (*g_stop)() = nullptr;

} // namespace

void Adopt(void (*stop)())
{
    Stop();
    static const bool at_exit_registered = [] { return std::atexit(Stop) == 0; }();
    static_cast<void>(at_exit_registered);
    g_stop = stop;
}

void Stop()
{
    if (g_stop == nullptr) return;
    void (*stop)() = g_stop;
    // Cleared before the call, so a Stop reached from inside stop() returns at once.
    g_stop = nullptr;
    stop();
    // The node's shutdown stopped the signing contexts it started.
    if (bench_ecc::CurrentOwner() == bench_ecc::Owner::NODE) bench_ecc::CurrentOwner() = bench_ecc::Owner::NONE;
}

} // namespace bench_whole_node
