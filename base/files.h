// Reading and writing the files a user names, safely: only regular files
// are read (a directory, FIFO or device is refused before it can block or
// flood the host), and output replaces its target in one step.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>
#include "base/unique_fd.h"

#include "base/error.h"

namespace panelhost {

// The whole of a regular file (symbolic links followed). Throws HostError
// "PATH: why" for a file that cannot be opened or read, is not a regular
// file, or is larger than limit bytes.
std::vector<unsigned char> readRegularFile(const std::string& path, std::size_t limit);

#if !defined(_WIN32)
// A regular file opened for reading (symbolic links followed), without
// blocking on a FIFO. Throws HostError "PATH: why" as readRegularFile
// does, before reading a byte.
UniqueFd openRegularFile(const std::string& path);
#endif

// Throws HostError "PATH: why" unless path names a regular file.
void checkRegularFile(const std::string& path);

// The system's reason for errno, as a message ends ("No such file or
// directory").
std::string systemReason(int error);

#if !defined(_WIN32)
// The file that a write through path reaches: symbolic links followed (it
// need not exist yet). Throws HostError "cannot write PATH: not a regular
// file but a FIFO" (a device, a directory, a socket) when it exists and is
// not a regular file: output replaces files, never anything else.
std::string outputTarget(const std::string& path);

// An output on its way: a temporary file created exclusively beside the
// final target of path (outputTarget), so that it never meets a file of
// the user's, and renamed over the target by commit(). The temporary is
// removed unless committed, so that a failed run leaves the target as it
// was and no temporary file. Throws HostError "cannot write PATH: reason".
class ReplacingFile {
public:
    explicit ReplacingFile(const std::string& path);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    int fd() const { return fd_; }
    const std::string& temporary() const { return temporary_; }
    // Closes the temporary and renames it over the target (which is checked
    // again first: it may have changed meanwhile).
    void commit();
    // Removes the temporary; the target stays as it was.
    void discard();

private:
    [[noreturn]] void fail(int error);
    std::string path_, target_, temporary_;
    int fd_ = -1;
    bool done_ = false;
};

// Writes a file through a ReplacingFile that write(fd) fills. A symbolic
// link as target is written through: its final target is replaced and the
// link stays. write returns false on failure with errno set.
void writeFileReplacing(const std::string& path, const std::function<bool(int fd)>& write);

// Writes all size bytes to fd, going on after a signal; false with errno
// set on failure.
bool writeAll(int fd, const void* data, std::size_t size);

// Throws HostError "cannot write OUTPUT: it is WHAT of this run, PATH" when
// output is one of the inputs (each a path and what it is: "the panel
// file"), symbolic and hard links followed: a run never replaces what it
// reads.
void refuseInputs(const std::string& output, const std::vector<std::pair<std::string, std::string>>& inputs);

// The bytes as the whole of the file, through writeFileReplacing.
void writeFileBytes(const std::string& path, const std::vector<unsigned char>& bytes);
#endif

}  // namespace panelhost
