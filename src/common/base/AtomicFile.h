#pragma once
// Writing a file so that its name only ever shows a complete file. Toolkit-free: the launcher
// uses it as well as the full program (common/SaveFile.h is the form with QString and Status).
//
// The bytes go to a new file created exclusively beside the target (".NAME.XXXXXX", mode of the
// file it replaces, or 0666 less the umask for a new one, unless the caller names the mode; owner
// kept where allowed). Every write goes straight to the file, so the first failure is seen and
// kept with its errno; the file is synced and closed, and only then renamed over the target. On
// any failure the temporary file is removed and the target is left as it was.
//
// What the target may be:
//  - a regular file: replaced;
//  - nothing yet, in an existing folder: created;
//  - a folder, device, pipe or socket: refused (EISDIR or kNotRegularFile), nothing created;
//  - a symbolic link: followed, as editors and shells do, and the rules above apply to the file
//    it finally names. The link stays and the file it points to is replaced in that file's
//    folder; a dangling link creates the file it names. A link that sits in a shared sticky
//    folder (such as /tmp) and belongs to someone other than the caller and the folder's owner
//    is not followed (EACCES), the rule the kernel applies to opening such links, so no other
//    user can steer a write elsewhere.
// Between the check and the rename another process may still put something else at the name;
// the rename then replaces that entry (never writes into a device).
#include <cstddef>
#include <string>
#include <sys/types.h>

// Error codes are errno values; 0 is success. This one is the writer's own.
constexpr int kNotRegularFile = -1;

// The reason for an error code, as a short sentence fragment ("No space left on device").
std::string FileErrorText(int error);

class AtomicFile {
public:
    enum class Mode {
        Replace,   // the target is replaced (or created), as described above
        CreateNew, // the name must be free: any existing entry, link or not, gives EEXIST
    };

    // Permission bits that mean "those of the file replaced, or 0666 less the umask".
    static constexpr mode_t kDefaultPermissions = mode_t(-1);

    struct Options {
        Mode mode = Mode::Replace;
        // The new file's permission bits (for example 0600 for a private cache file), whatever
        // the file it replaces had and whatever the umask says.
        mode_t permissions = kDefaultPermissions;
        // Whether commit() waits until the bytes are on the disk before the rename. Only files
        // that can be made again (caches) skip it: after a power cut the name may then hold an
        // empty file, but never a partly written one while the system runs.
        bool sync = true;
    };

    AtomicFile() = default;
    ~AtomicFile(); // an open, uncommitted file is cancelled
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Checks the target and creates the temporary file. Returns 0 or the error.
    int open(const std::string& path, Mode mode = Mode::Replace) { return open(path, Options{mode}); }
    int open(const std::string& path, const Options& options);
    // Writes all of `data`. After a failure every later call returns the same error.
    int write(const void* data, size_t n);
    // Syncs, closes and renames into place. Returns 0 or the error; with CreateNew, EEXIST when
    // the name was taken meanwhile. Nothing of this write is left behind on failure.
    int commit();
    // Drops the temporary file.
    void cancel();

    int error() const { return error_; }
    // The file the rename will replace: the path given, or where its links lead.
    const std::string& target() const { return target_; }

private:
    int fail(int error);

    std::string target_;
    std::string temp_;
    Options options_;
    int fd_ = -1;
    int error_ = 0;
};

// The whole write in one call. Returns 0 or the error.
int AtomicWriteFile(const std::string& path, const void* data, size_t n,
                    AtomicFile::Mode mode = AtomicFile::Mode::Replace);

// Tests replace the system's write() to inject failures (a full disk, an I/O error) at a chosen
// point; nullptr restores it. Not for use outside tests.
using FileWriteCall = ssize_t (*)(int fd, const void* data, size_t n);
void SetFileWriteCallForTesting(FileWriteCall call);
