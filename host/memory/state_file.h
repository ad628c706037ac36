// The cockpit state file on disk, apart from what it holds: one panelhost
// at a time keeps it (a lock on FILE.lock beside it, held while the
// cockpit runs), it is never read, created or replaced through a symbolic
// link, and a damaged file is set aside under a name no earlier copy has.
#pragma once

#include <string>

#include "base/unique_fd.h"

namespace panelhost {

class StateFileLock {
public:
    enum class State { Held, InUse, Unavailable };
    explicit StateFileLock(std::string file) : file_(std::move(file)) {}
    // Takes the lock if it is free (without waiting); again after
    // Unavailable (its folder not made yet), at once when Held.
    State take();
    const std::string& lockFile() const { return lock_; }

private:
    std::string file_, lock_;
    UniqueFd fd_;
    State state_ = State::Unavailable;
};

// Why the state cannot be kept in file: a symbolic link (followed or
// dangling), or a name that is empty. Empty when it can be.
std::string stateFileFault(const std::string& file);

// Moves a damaged file aside as FILE.damaged, or FILE.damaged.2, .3, ...
// when those exist already; never over one. Gives the name, or throws
// HostError with the reason.
std::string setAsideUnderFreeName(const std::string& file);

}  // namespace panelhost
