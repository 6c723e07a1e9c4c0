// Run-time measurement for the self tests: the two clock readings of a
// timer and the elapsed time between them.
#include "osd_timer.h"

#include <sys/time.h>

#include <cstring>
#include <ctime>

#include "alloc.h"
#include "qvdebug.h"
#include "strcache.h"

// Measures a stretch of run time by reading two clocks at its start and again at its stop. Both
// readings go into the one zeroed timer, whose started and stopped flags guard the order: start,
// stop, then ask for the elapsed time. The wall clock gives the answer unless it shows less than a
// millisecond, when the finer calendar readings take over.
OsdTimer* osd_timer_new() { return static_cast<OsdTimer*>(checked_calloc(sizeof(OsdTimer))); }

void osd_timer_now(OsdTimeSpec* now) {
    if (!now) return;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    now->seconds = ts.tv_sec;
    now->nanoseconds = ts.tv_nsec;
}

static void wall_clock(int64_t* seconds, int32_t* micros) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    *seconds = tv.tv_sec;
    *micros = static_cast<int32_t>(tv.tv_usec);
}

void osd_timer_start(OsdTimer* timer) {
    if (!timer) return;
    QV_TRACEF("starting timer");
    // Clearing everything also drops an earlier stop, so a reused timer counts as running again.
    std::memset(timer, 0, sizeof *timer);
    timer->started = 1;
    wall_clock(&timer->startSeconds, &timer->startMicros);
    osd_timer_now(&timer->startCalendar);
}

void osd_timer_stop(OsdTimer* timer) {
    if (!timer) return;
    if (!timer->started) {
        QV_TRACEF("timer has not been started!");
        return;
    }
    wall_clock(&timer->stopSeconds, &timer->stopMicros);
    osd_timer_now(&timer->stopCalendar);
    // Must be set before the trace below, since the elapsed time is 0 until the timer counts as
    // stopped.
    timer->stopped = 1;
    QV_TRACEF("stopping timer - elapsed time was %s seconds", osd_timer_elapsedString(timer));
}

long double osd_timer_elapsed(const OsdTimer* timer) {
    if (!timer || !timer->started || !timer->stopped) {
        QV_TRACEF("could not calculate elapsed time");
        return 0;
    }
    // The microsecond difference may be negative and then borrows from the seconds: 10 s 900000 to
    // 12 s 100000 gives 2000 - 800 = 1200 ms, returned as 1.2.
    int64_t ms = (timer->stopSeconds - timer->startSeconds) * 1000 + (timer->stopMicros - timer->startMicros) / 1000;
    if (ms != 0) return static_cast<long double>(ms) / 1000.0L;
    int64_t ns = (timer->stopCalendar.seconds - timer->startCalendar.seconds) * 1000000000 +
                 (timer->stopCalendar.nanoseconds - timer->startCalendar.nanoseconds);
    return static_cast<long double>(ns) / 1000000000.0L;
}

const char* osd_timer_elapsedString(const OsdTimer* timer) {
    const char* text = cache_sprintf("%.2Lf", osd_timer_elapsed(timer));
    QV_TRACEF("elapsed time: %s", text);
    return text;
}
