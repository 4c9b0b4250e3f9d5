/*
 * Defines the process-wide check queue and its use flag, and derives the worker count from -par
 * and cores.
 */
#include <checkqueue.h>

#include <algorithm>

CCheckQueue<CCheck> g_script_check_queue{SCRIPT_CHECK_BATCH_SIZE};
std::atomic<bool> g_use_script_check_threads{false};

int ScriptCheckThreadsFromPar(int64_t par, int cores)
{
    int64_t n = par;
    // With 8 cores, -par=-2 gives 6 here, so 5 workers.
    if (n <= 0) n += cores;
    // The connecting thread checks too, as master.
    n -= 1;
    return int(std::clamp<int64_t>(n, 0, MAX_SCRIPTCHECK_THREADS));
}
