/*
 * Wraps dlopen and dlsym, with the text in missing_ doubling as the failure flag that open() and
 * address() test before doing any work.
 */
#include "common/base/RuntimeLibraries.h"

#include <dlfcn.h>

void RuntimeLibraries::open(const char* key, const char* soname)
{
    if (!ok())
        return;
    const std::string name = folder_.empty() ? std::string(soname) : folder_ + "/" + soname;
    // RTLD_NOW makes a library with unresolved functions fail here, where missing_ can record the
    // reason, instead of at a later call.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        missing_ = std::string(soname) + ": " + (why ? why : "not found");
        return;
    }
    handles_.emplace_back(key, handle);
}

void* RuntimeLibraries::address(const char* key, const char* symbol)
{
    if (!ok())
        return nullptr;
    for (const auto& [name, handle] : handles_) {
        if (name != key)
            continue;
        if (void* found = dlsym(handle, symbol))
            return found;
        break;
    }
    missing_ = std::string("lib") + key + " has no " + symbol;
    return nullptr;
}
