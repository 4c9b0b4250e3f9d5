// The refresh schedule of the asset registry fetcher and the reference-price
// feed: a first refresh three seconds after start, then one every poll
// seconds when the poll is positive, all on the scheduler's thread.
#ifndef KORVANE_ASSETS_REFRESH_SCHEDULE_H
#define KORVANE_ASSETS_REFRESH_SCHEDULE_H

#include <scheduler.h>

#include <chrono>
#include <cstdint>

inline void ScheduleRefreshes(CScheduler& scheduler, const CScheduler::Function& refresh, int32_t poll_seconds)
{
    scheduler.schedule(refresh, std::chrono::system_clock::now() + std::chrono::seconds{3});
    if (poll_seconds > 0) scheduler.scheduleEvery(refresh, std::chrono::milliseconds{int64_t{poll_seconds} * 1000});
}

#endif // KORVANE_ASSETS_REFRESH_SCHEDULE_H
