/*
 * Reads whole regular files up to a size limit and writes files by replacement, turning failures
 * into HostError messages that start from the path. On POSIX a read opens first and then checks
 * the open descriptor. A write resolves symbolic links to the real target, fills a temporary file
 * beside it and renames that over the target on commit. Until that rename the old contents stay in
 * place, and every earlier failure removes the temporary file. The Windows branch has just the
 * checked read.
 */
#include "base/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#if defined(_WIN32)
#include <fstream>
#include <iterator>
#else
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace panelhost {

namespace fs = std::filesystem;

std::string systemReason(int error) { return std::strerror(error); }

namespace {

std::string kindOf(const fs::file_status& s) {
    switch (s.type()) {
        case fs::file_type::directory:
            return "a directory";
        case fs::file_type::fifo:
            return "a FIFO";
        case fs::file_type::character:
            return "a character device";
        case fs::file_type::block:
            return "a block device";
        case fs::file_type::socket:
            return "a socket";
        default:
            return "not a regular file";
    }
}

[[noreturn]] void notRegular(const std::string& path, const fs::file_status& s) {
    const std::string kind = kindOf(s);
    // The default text from kindOf already begins with "not" and stands alone; the others are
    // joined on, as in "not a regular file but a FIFO".
    throw HostError(path + ": " + (kind.rfind("not", 0) == 0 ? kind : "not a regular file but " + kind));
}

}  // namespace

void checkRegularFile(const std::string& path) {
    std::error_code ec;
    const fs::file_status s = fs::status(path, ec);
    if (ec) throw HostError(path + ": cannot open the file: " + ec.message());
    if (!fs::is_regular_file(s)) notRegular(path, s);
}

#if defined(_WIN32)

std::vector<unsigned char> readRegularFile(const std::string& path, std::size_t limit) {
    checkRegularFile(path);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw HostError(path + ": cannot open the file");
    std::vector<unsigned char> out;
    char buffer[65536];
    // The last block usually comes up short, which makes read fail while gcount is still positive,
    // so the count keeps that tail from being lost.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        if (out.size() + static_cast<std::size_t>(in.gcount()) > limit)
            throw HostError(path + ": larger than " + std::to_string(limit) + " bytes");
        out.insert(out.end(), buffer, buffer + in.gcount());
    }
    if (in.bad()) throw HostError(path + ": cannot read the file");
    return out;
}

#else

namespace {

// Maps the mode bits to the type that kindOf words. Anything not listed becomes unknown, which
// kindOf reports as "not a regular file".
fs::file_status statusOf(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return fs::file_status(fs::file_type::directory);
    if (S_ISFIFO(st.st_mode)) return fs::file_status(fs::file_type::fifo);
    if (S_ISCHR(st.st_mode)) return fs::file_status(fs::file_type::character);
    if (S_ISBLK(st.st_mode)) return fs::file_status(fs::file_type::block);
    if (S_ISSOCK(st.st_mode)) return fs::file_status(fs::file_type::socket);
    return fs::file_status(fs::file_type::unknown);
}

}  // namespace

UniqueFd openRegularFile(const std::string& path) {
    // Without blocking: opening a FIFO would wait for a writer.
    UniqueFd f(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!f) throw HostError(path + ": cannot open the file: " + systemReason(errno));
    struct stat st {};
    // The check is made on the descriptor, not the path, so the file tested is the very one that
    // will be read even if the path is renamed meanwhile.
    if (::fstat(f.get(), &st) != 0) throw HostError(path + ": cannot read the file: " + systemReason(errno));
    if (!S_ISREG(st.st_mode)) notRegular(path, statusOf(st));
    return f;
}

std::vector<unsigned char> readRegularFile(const std::string& path, std::size_t limit) {
    const UniqueFd f = openRegularFile(path);
    struct stat st {};
    if (::fstat(f.get(), &st) != 0) throw HostError(path + ": cannot read the file: " + systemReason(errno));
    // Refuses an oversized file before any memory is reserved for it.
    if (static_cast<unsigned long long>(st.st_size) > limit)
        throw HostError(path + ": larger than " + std::to_string(limit) + " bytes");
    std::vector<unsigned char> out(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    // The size from fstat is only a first guess; end of file is what a read of 0 says. With a
    // limit of 100000 and a file of 70000 bytes, the first read can fill the buffer, which then
    // grows to min(100000, 135536) = 100000; the next read gives 0 and the buffer is cut back to
    // 70000.
    for (;;) {
        if (done == out.size()) {
            // The file may have grown since fstat: read on, within the limit.
            if (out.size() >= limit) {
                // The buffer is full at the limit, so one spare byte tells a file of exactly limit
                // bytes, which is accepted, from a longer one.
                unsigned char probe;
                const ssize_t more = ::read(f.get(), &probe, 1);
                if (more == 0) break;
                if (more < 0 && errno == EINTR) continue;
                if (more < 0) throw HostError(path + ": cannot read the file: " + systemReason(errno));
                throw HostError(path + ": larger than " + std::to_string(limit) + " bytes");
            }
            out.resize(std::min(limit, out.size() + 65536));
        }
        const ssize_t n = ::read(f.get(), out.data() + done, out.size() - done);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw HostError(path + ": cannot read the file: " + systemReason(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return out;
}

namespace {

// Follows symbolic links to the file that a write through path reaches
// (which may not exist yet).
std::string finalTarget(const std::string& path) {
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        // Some file systems report size 0 for a link, hence PATH_MAX. The extra byte makes
        // truncation visible: a result that fills the buffer may have been cut off.
        std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(p.c_str(), buffer.data(), buffer.size());
        if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) return p;
        const fs::path link(std::string(buffer.data(), static_cast<std::size_t>(n)));
        // A relative link counts from the folder that holds it: /a/b pointing to c/d leads to
        // /a/c/d.
        p = link.is_absolute() ? link.string() : (fs::path(p).parent_path() / link).string();
    }
    errno = ELOOP;
    throw HostError("cannot write " + path + ": " + systemReason(ELOOP));
}

}  // namespace

// A target that does not exist yet passes, since stat fails on it. Returning the resolved path
// lets the later rename replace the file itself and leave the links to it in place.
std::string outputTarget(const std::string& path) {
    const std::string target = finalTarget(path);
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw HostError("cannot write " + path + ": not a regular file but " + kindOf(statusOf(st)));
    return target;
}

ReplacingFile::ReplacingFile(const std::string& path) : path_(path), target_(outputTarget(path)) {
    const fs::path folder = fs::path(target_).parent_path();
    // The temporary file shares the target's folder because rename cannot cross file systems.
    // mkostemp overwrites the six X characters in place, so temporary_ then holds the real name.
    temporary_ = ((folder.empty() ? fs::path(".") : folder) / ("." + fs::path(target_).filename().string() + ".XXXXXX"))
                     .string();
    fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        // No file was created, so the name is cleared to keep discard from unlinking it.
        temporary_.clear();
        fail(error);
    }
    // mkstemp makes the file private. A file replaced keeps its mode (a
    // private picture stays private), and its owner where we may give it;
    // a new one gets the mode a new file gets.
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (::fchmod(fd_, st.st_mode & 07777) != 0) fail(errno);
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
            // Best effort: only root may give a file away.
            [[maybe_unused]] const int ignored = ::fchown(fd_, st.st_uid, st.st_gid);
        }
        return;
    }
    // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives the
    // new file mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd_, 0666 & ~mask) != 0) fail(errno);
}

ReplacingFile::~ReplacingFile() {
    if (!done_) discard();
}

// Cleans up itself because a constructor that throws never runs the destructor. The error comes in
// by value, so the close and unlink in discard cannot change it.
void ReplacingFile::fail(int error) {
    discard();
    throw HostError("cannot write " + path_ + ": " + systemReason(error));
}

// Can be repeated harmlessly: the descriptor and the name are reset once they are released.
void ReplacingFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    done_ = true;
}

void ReplacingFile::commit() {
    const int fd = fd_;
    // Given up before close, so that a failing close does not lead discard to close the same
    // number again.
    fd_ = -1;
    // Closing comes before the rename because close can still report a delayed write error, and
    // the old file must survive that.
    if (::close(fd) != 0) fail(errno);
    try {
        // Called for its check alone: the path may have come to name a directory or device while
        // the data was written.
        outputTarget(path_);
    } catch (...) {
        discard();
        throw;
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail(errno);
    temporary_.clear();
    done_ = true;
}

void writeFileReplacing(const std::string& path, const std::function<bool(int fd)>& write) {
    ReplacingFile file(path);
    // Cleared so that a callback that returns false without setting errno is reported as EIO, not
    // with a stale reason. If the callback throws, the destructor of file discards the temporary
    // file.
    errno = 0;
    if (!write(file.fd())) {
        const int error = errno ? errno : EIO;
        file.discard();
        throw HostError("cannot write " + path + ": " + systemReason(error));
    }
    file.commit();
}

// Repeats after short writes and interrupted calls until everything is out. On false, errno holds
// the reason, which writeFileReplacing reports; a size of 0 succeeds without a write.
bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* at = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void refuseInputs(const std::string& output, const std::vector<std::pair<std::string, std::string>>& inputs) {
    for (const auto& [path, what] : inputs) {
        std::error_code ec;
        // Compares the files themselves, not the spelling, so another path or a link to the same
        // input is caught too. An output that does not exist yet matches nothing, and the error
        // code keeps that from throwing.
        if (!path.empty() && fs::equivalent(output, path, ec))
            throw HostError("cannot write " + output + ": it is " + what + " of this run, " + path);
    }
}

void writeFileBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    writeFileReplacing(path, [&](int fd) { return writeAll(fd, bytes.data(), bytes.size()); });
}

#endif

}  // namespace panelhost
