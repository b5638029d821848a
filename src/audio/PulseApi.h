#pragma once
// The PulseAudio client library (also served by PipeWire's pulse server), opened at run time by
// its soname (dlopen) so that the program starts and records silently without it.
//
// One process-wide table, filled on first use (thread-safe). `available` means the library and
// every function below were found; the pointers may then be called from any thread (under the
// library's own rules: a threaded main loop's objects only with its lock held). When it is false,
// `message` is the text to show and `detail` says what was missing (for logs).
//
// ORVELLO_PULSE_DIR, when set, makes the loader look only in that folder (tests point it at an
// empty folder to see the program without the library).
#include <pulse/pulseaudio.h>
#include <pulse/thread-mainloop.h>

#include <QString>

// Every function the program calls.
#define ORV_PULSE_FUNCTIONS(X)                                                                     \
    X(pa_threaded_mainloop_new) X(pa_threaded_mainloop_free) X(pa_threaded_mainloop_start)        \
    X(pa_threaded_mainloop_stop) X(pa_threaded_mainloop_lock) X(pa_threaded_mainloop_unlock)      \
    X(pa_threaded_mainloop_wait) X(pa_threaded_mainloop_signal) X(pa_threaded_mainloop_get_api)   \
    X(pa_context_new) X(pa_context_unref) X(pa_context_connect) X(pa_context_disconnect)           \
    X(pa_context_set_state_callback) X(pa_context_get_state) X(pa_context_errno)                  \
    X(pa_context_get_server_info) X(pa_context_get_source_info_by_name)                           \
    X(pa_context_get_source_info_list) X(pa_context_get_sink_info_by_name)                        \
    X(pa_context_get_sink_info_list) X(pa_context_rttime_new) X(pa_rtclock_now)                   \
    X(pa_operation_get_state) X(pa_operation_unref) X(pa_operation_cancel)                        \
    X(pa_stream_new) X(pa_stream_unref) X(pa_stream_connect_record) X(pa_stream_disconnect)       \
    X(pa_stream_set_state_callback) X(pa_stream_set_read_callback) X(pa_stream_get_state)         \
    X(pa_stream_peek) X(pa_stream_drop) X(pa_strerror)

struct PulseApi {
    bool available = false;
    QString message; // empty when available
    QString detail;  // which library or function was missing

#define ORV_PULSE_POINTER(fn) decltype(&::fn) fn = nullptr;
    ORV_PULSE_FUNCTIONS(ORV_PULSE_POINTER)
#undef ORV_PULSE_POINTER
};

// The message shown when the library is missing.
QString PulseMissingMessage();

// The process-wide table (filled on the first call, from any thread).
const PulseApi& Pulse();

// Fills a fresh table from `folder` (empty: the system's library search path). The library stays
// loaded for the life of the process once it was found.
PulseApi LoadPulse(const QString& folder);
