#pragma once
// Libraries opened at run time by their sonames (dlopen), so that the program starts without
// them, and the tables of function pointers filled from them. Toolkit-free.
//
//   RuntimeLibraries libs(folder);
//   libs.open("avutil", "libavutil.so.58");
//   libs.find(api.av_frame_alloc, "avutil", "av_frame_alloc");
//   if (!libs.ok()) ... libs.missing() says what was missing
//
// The first failure is kept and every later open() and find() does nothing but leave its slot
// null, so a table is filled in one straight run and checked once at the end. Libraries stay
// loaded for the life of the process: closing a half-initialised library is not worth the risk,
// and a second attempt finds them already loaded. RTLD_LOCAL: nothing else in the process
// resolves against them by accident.
#include <string>
#include <utility>
#include <vector>

class RuntimeLibraries {
public:
    // Looks only in `folder` when it is not empty (bundled libraries; tests point it at an empty
    // folder), else on the system's library search path.
    explicit RuntimeLibraries(std::string folder) : folder_(std::move(folder)) {}

    // Opens `soname` under the short name `key`, the name find() and the messages use.
    void open(const char* key, const char* soname);
    // Points `slot` at `symbol` of the library opened as `key`; null when it is not there.
    template <class Pointer>
    void find(Pointer& slot, const char* key, const char* symbol)
    {
        slot = reinterpret_cast<Pointer>(address(key, symbol));
    }

    bool ok() const { return missing_.empty(); }
    // The first thing missing: "libavutil.so.58: <the loader's reason>" for a library that did
    // not open, "libavutil has no av_frame_alloc" for a function it lacks.
    const std::string& missing() const { return missing_; }

private:
    void* address(const char* key, const char* symbol);

    std::string folder_;
    std::vector<std::pair<std::string, void*>> handles_; // key, handle
    std::string missing_;
};
