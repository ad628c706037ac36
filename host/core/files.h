// Reading and writing the files a user names, safely: only regular files
// are read (a directory, FIFO or device is refused before it can block or
// flood the host), and output replaces its target in one step.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "host/core/error.h"

namespace panelhost {

// The whole of a regular file (symbolic links followed). Throws HostError
// "PATH: why" for a file that cannot be opened or read, is not a regular
// file, or is larger than limit bytes.
std::vector<unsigned char> readRegularFile(const std::string& path, std::size_t limit);

// Throws HostError "PATH: why" unless path names a regular file.
void checkRegularFile(const std::string& path);

// The system's reason for errno, as a message ends ("No such file or
// directory").
std::string systemReason(int error);

#if !defined(_WIN32)
// Writes a file through a temporary one that write(fd) fills: the
// temporary is created exclusively beside the target, so it never meets a
// file of the user's, and is renamed over the target at the end. A
// symbolic link as target is written through: its final target is
// replaced and the link stays. write returns false on failure with errno
// set. Throws HostError "cannot write PATH: reason"; a failed run leaves
// the target as it was and no temporary file.
void writeFileReplacing(const std::string& path, const std::function<bool(int fd)>& write);

// Writes all size bytes to fd, going on after a signal; false with errno
// set on failure.
bool writeAll(int fd, const void* data, std::size_t size);

// The bytes as the whole of the file, through writeFileReplacing.
void writeFileBytes(const std::string& path, const std::vector<unsigned char>& bytes);
#endif

}  // namespace panelhost
