// The worker threads that ask the parent chain for a page (balance scans,
// progress polls, parent-chain send lists). Each runs one wallet command on
// its own thread and hands its result to the GUI thread. The application
// waits for them before the node shuts down, so no worker is inside a
// command while the node's services go away; once that wait has begun no
// worker starts and no result is delivered. Any thread.
#ifndef KORVANE_QT_PARENTCHAINWORKERS_H
#define KORVANE_QT_PARENTCHAINWORKERS_H

#include <functional>

namespace ParentChainWorkers {

/** Runs work on a new thread; false (nothing runs) once Close was called. */
bool Start(std::function<void()> work);
/** Refuses new workers and waits until every running one has returned. */
void Close();
/** False once Close was called: results are then dropped. */
bool Open();
/** The number of workers running now. */
int Running();
/** Allows workers again (a test's fresh start). */
void Reopen();

} // namespace ParentChainWorkers

#endif // KORVANE_QT_PARENTCHAINWORKERS_H
