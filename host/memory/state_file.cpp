/*
 * Lets one process at a time hold a state file through flock on a sibling file, refuses a name
 * that is a link, and renames a damaged file to a free numbered name.
 */
#include "host/memory/state_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/error.h"
#include "base/files.h"
#include "host/core/text.h"

namespace panelhost {

StateFileLock::State StateFileLock::take() {
    // Held and InUse are final for this object; only Unavailable tries again.
    if (state_ != State::Unavailable) return state_;
    lock_ = file_ + ".lock";
    const int fd = ::open(lock_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return state_;  // no folder yet, or none may be made: the saves say why
    fd_.reset(fd);
    // The lock lives with the open descriptor, so fd_ must stay open while it is held.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return state_ = State::Held;
    if (errno == EWOULDBLOCK) {
        fd_.reset();
        return state_ = State::InUse;
    }
    fd_.reset();
    return state_;
}

std::string stateFileFault(const std::string& file) {
    if (file.empty()) return "the state file's name is empty";
    struct stat st {};
    // lstat sees the link itself, so a dangling one is caught too; a file not there yet passes.
    if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return escapedName(file) + " is a symbolic link; the state is never kept through one (name the file itself)";
    return {};
}

std::string setAsideUnderFreeName(const std::string& file) {
    for (int n = 1; n <= 999; ++n) {
        const std::string aside = file + ".damaged" + (n == 1 ? "" : "." + std::to_string(n));
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
        if (errno == EEXIST) continue;
        if (errno == EINVAL) {
            // A file system without RENAME_NOREPLACE: look, then move.
            struct stat st {};
            if (::lstat(aside.c_str(), &st) == 0) continue;
            if (std::rename(file.c_str(), aside.c_str()) == 0) return aside;
        }
        // errno comes from renameat2, or from rename when the fallback ran.
        throw HostError(systemReason(errno));
    }
    throw HostError("999 damaged copies are there already");
}

}  // namespace panelhost
