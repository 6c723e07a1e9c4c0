// Run-time measurement for the self tests: a timer records the wall clock
// (microseconds) and the calendar clock (nanoseconds) at its start and stop,
// so that short tests still get a duration.
#pragma once

#include <cstdint>

// A {seconds, nanoseconds} reading of the calendar clock.
struct OsdTimeSpec {
    int64_t seconds;
    int64_t nanoseconds;
};

struct OsdTimer {
    uint8_t started;       // set by osd_timer_start
    uint8_t stopped;       // set by osd_timer_stop
    int64_t startSeconds;  // wall clock at the start
    int32_t startMicros;
    OsdTimeSpec startCalendar;  // calendar clock at the start
    int64_t stopSeconds;        // wall clock at the stop
    int32_t stopMicros;
    OsdTimeSpec stopCalendar;  // calendar clock at the stop
};

OsdTimer* osd_timer_new();
void osd_timer_start(OsdTimer* timer);
// Leaves a timer that was never started unchanged.
void osd_timer_stop(OsdTimer* timer);
// Seconds between start and stop: millisecond resolution from the wall
// clock, nanoseconds from the calendar clock below a millisecond; 0 for a
// missing, unstarted or unstopped timer.
long double osd_timer_elapsed(const OsdTimer* timer);
// The elapsed seconds as "%.2Lf" (interned).
const char* osd_timer_elapsedString(const OsdTimer* timer);
void osd_timer_now(OsdTimeSpec* now);
