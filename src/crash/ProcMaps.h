#pragma once
// Reading the process's memory map (/proc/self/maps) inside a signal handler: open/read only,
// fixed buffers, no allocation. Used by the crash report to name the module an address lies in.
#include <cstddef>
#include <cstdint>

namespace crash_detail {

// One line of the map: "start-end perms offset dev inode   name". The pointers point into the
// text that was parsed.
struct Mapping {
    uintptr_t start, end, offset;
    const char* line;    // the whole line, without its trailing spaces
    size_t lineLen;
    const char* name;    // path or pseudo name ("[stack]"); nameLen 0 when anonymous
    size_t nameLen;
    bool readable, executable;
};

// Reads a whole (small, virtual) file into buf with open/read only. Keeps complete lines: a
// partial last line (buffer too small) is dropped. Returns the length kept, 0 on failure.
size_t ReadLines(const char* path, char* buf, size_t cap);

// Parses map text into at most cap mappings and returns how many. Lines that do not parse
// (no "start-end " range, an empty range, a missing permissions or offset field, a number too
// long for an address) are skipped; a path keeps its spaces and a " (deleted)" mark as part of
// the name. The kernel lists mappings in ascending address order, which FindMapping relies on.
size_t ParseMaps(const char* text, size_t len, Mapping* out, size_t cap);

// The mapping among maps[0, count) (sorted, not overlapping) that holds addr, or null.
const Mapping* FindMapping(const Mapping* maps, size_t count, uintptr_t addr);

} // namespace crash_detail
