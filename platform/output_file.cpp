#include "platform/output_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quorvane::output {

namespace {

constexpr std::string_view TempMark = ".quorvane-tmp-";
constexpr std::string_view AsideMark = ".quorvane-old-";

std::string errnoText(int code) { return std::strerror(code); }

// The folder of `path` ("." for a bare name) and the name in it.
std::pair<std::string, std::string> split(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// A process id at the start of `text` ("1234" or "1234-..."), or 0.
pid_t leadingPid(std::string_view text)
{
    long long v = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && v < 1'000'000'000; ++i)
        v = v * 10 + (text[i] - '0');
    if (i == 0 || (i < text.size() && text[i] != '-'))
        return 0;
    return static_cast<pid_t>(v);
}

// A process that still runs may still be writing its temporary file.
bool processGone(pid_t pid)
{
    if (pid <= 0)
        return false; // not one of ours: left alone
    if (pid == ::getpid())
        return false;
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

bool isRegularFile(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void syncFolder(const std::string& folder)
{
    // Makes the rename itself durable; a folder that cannot be opened or synced (some
    // file systems refuse) leaves the rename done but perhaps not yet on disk.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

void writeAll(int fd, std::span<const std::uint8_t> bytes, const std::string& path)
{
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw OutputFileError(OutputFileError::Kind::WriteFailed, path, errnoText(n < 0 ? errno : ENOSPC));
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

} // namespace

OutputFileError::OutputFileError(Kind kind, const std::string& path, const std::string& reason)
    : Error(path + (reason.empty() ? std::string() : ": " + reason)), kind_(kind), reason_(reason)
{
}

bool exists(const std::string& path) noexcept
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool mayReplace(const std::string& path) noexcept
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return false;
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return false; // made read-only on purpose
        if (::access(path.c_str(), W_OK) != 0)
            return false;
    } else if (!exists(path)) {
        return true; // nothing there
    }
    // Replacing removes the former name from its folder.
    return ::access(split(path).first.c_str(), W_OK | X_OK) == 0;
}

void removeStaleFiles(const std::string& path) noexcept
{
    try {
        const auto [folder, name] = split(path);
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            return;
        std::vector<std::string> temps, asides;
        while (const dirent* e = ::readdir(dir)) {
            const std::string_view entry(e->d_name);
            if (entry.size() <= name.size() || entry.substr(0, name.size()) != name)
                continue;
            const std::string_view rest = entry.substr(name.size());
            if (rest.starts_with(TempMark) && processGone(leadingPid(rest.substr(TempMark.size()))))
                temps.emplace_back(entry);
            else if (rest.starts_with(AsideMark) && processGone(leadingPid(rest.substr(AsideMark.size()))))
                asides.emplace_back(entry);
        }
        ::closedir(dir);
        const std::string prefix = folder == "/" ? "/" : folder + "/";
        for (const std::string& t : temps)
            if (isRegularFile(prefix + t))
                ::unlink((prefix + t).c_str());
        for (const std::string& a : asides) {
            const std::string aside = prefix + a;
            if (!isRegularFile(aside))
                continue;
            // link() never replaces, so a target that appeared meanwhile is kept.
            if (!exists(path) && ::link(aside.c_str(), path.c_str()) == 0)
                syncFolder(folder);
            if (exists(path))
                ::unlink(aside.c_str());
        }
    } catch (...) {
        // Cleaning up is a courtesy: the write itself goes on.
    }
}

void writeOutputFile(const std::string& path, std::span<const std::uint8_t> bytes, Existing existing)
{
    using Kind = OutputFileError::Kind;
    if (exists(path) && (existing == Existing::Keep || !mayReplace(path)))
        throw OutputFileError(Kind::Kept, path, {});
    removeStaleFiles(path);

    const std::string folder = split(path).first;
    std::string temp = path + std::string(TempMark) + std::to_string(::getpid()) + "-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        throw OutputFileError(Kind::CannotCreate, path, errnoText(errno));
    struct TempGuard {
        const std::string& name;
        int fd;
        bool done = false;
        ~TempGuard()
        {
            if (fd >= 0)
                ::close(fd);
            if (!done)
                ::unlink(name.c_str());
        }
    } guard{temp, fd};

    writeAll(fd, bytes, path);
    // mkstemp makes the file readable by its owner only; give it the usual mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    if (::fsync(fd) != 0)
        throw OutputFileError(Kind::WriteFailed, path, errnoText(errno));
    guard.fd = -1;
    if (::close(fd) != 0)
        throw OutputFileError(Kind::WriteFailed, path, errnoText(errno));

    if (existing == Existing::Replace) {
        // A second look just before the one step: a folder or a read-only file that
        // appeared meanwhile is still kept.
        if (exists(path) && !mayReplace(path))
            throw OutputFileError(Kind::Kept, path, {});
        if (::rename(temp.c_str(), path.c_str()) != 0) {
            const int code = errno;
            if (code == EISDIR || code == ENOTEMPTY || code == EEXIST || code == EACCES || code == EPERM)
                throw OutputFileError(Kind::Kept, path, {});
            throw OutputFileError(Kind::CannotCreate, path, errnoText(code));
        }
    } else if (::link(temp.c_str(), path.c_str()) == 0) {
        // link() never replaces: a file that appeared meanwhile is refused like one that
        // was there from the start.
        ::unlink(temp.c_str());
    } else {
        const int code = errno;
        if (code == EEXIST)
            throw OutputFileError(Kind::Kept, path, {});
        // File systems without hard links: a rename after a second look.
        if (exists(path))
            throw OutputFileError(Kind::Kept, path, {});
        if (::rename(temp.c_str(), path.c_str()) != 0)
            throw OutputFileError(Kind::CannotCreate, path, errnoText(errno));
    }
    guard.done = true;
    syncFolder(folder);
}

} // namespace quorvane::output
