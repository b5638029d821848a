#pragma once
// Step timings along the capture path, switched on at run time for finding where the time goes
// between a key press and the saved file or the served clipboard. Toolkit-free, so the launcher
// and the full program write the same lines.
//
// ORVELLO_TRACE=1 writes to stderr; any other value except 0 and empty is a file the lines are
// appended to. Each line is
//     orvello-trace PID SECONDS +MS STEP [DETAIL]
// SECONDS is CLOCK_MONOTONIC (shared by every process of the machine, so lines of several
// programs and a benchmark's own clock line up), MS the time since the previous line of this
// process. Unset, a step costs one load and one branch.


// Whether tracing is on (read once from the environment).
bool TraceEnabled();

// Writes one line for the step; detail may be null. Safe from any thread.
void TraceStepAlways(const char* step, const char* detail);

inline void TraceStep(const char* step, const char* detail = nullptr)
{
    if (TraceEnabled())
        TraceStepAlways(step, detail);
}
