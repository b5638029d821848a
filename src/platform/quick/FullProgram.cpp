/*
 * Turns the running process into the full program: the launcher's own folder is read from
 * /proc/self/exe, and execv is tried on each candidate path built from it. A successful execv does
 * not return, so whatever follows it runs only after a failure.
 */
#include "platform/quick/FullProgram.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kFullProgram = "orvello-app";

std::string OwnFolder()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    // readlink adds no terminating null, so the returned length bounds the string.
    std::string path(buf, size_t(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace

int ExecFullProgram(char** argv)
{
    const std::string folder = OwnFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "orvello: cannot find where the program is installed (/proc/self/exe: %s)\n",
                     std::strerror(errno));
        return 127;
    }
    // Beside the launcher in a build folder, or in the package's private folder once installed.
    const std::string candidates[] = {folder + "/" + kFullProgram, folder + "/../libexec/orvello/" + kFullProgram};
    // Keeps the more telling error: EACCES on the first path is still reported when the second
    // gives ENOENT.
    int why = ENOENT;
    for (const std::string& path : candidates) {
        execv(path.c_str(), argv);
        if (errno != ENOENT)
            why = errno;
    }
    std::fprintf(stderr, "orvello: the program's main part (%s) could not be started: %s\n", candidates[0].c_str(),
                 std::strerror(why));
    return 127;
}
