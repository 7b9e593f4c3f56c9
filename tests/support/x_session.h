#pragma once
// A private X server with a window manager for the tests that need real window
// frames: Xvfb on the first free display number, then openbox on it. The offscreen
// platform draws no frames, so where a window's frame matters (placing a window by
// its frame, as the settings keep it) a test runs under this session instead.
//
// The session is started before the application object exists, so the toolkit
// connects to it; where it cannot be started the reason is kept and the tests
// skip themselves with it.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvane::test {

class XSession {
public:
    XSession()
    {
        const std::string server = findProgram("Xvfb");
        const std::string manager = findProgram("openbox");
        if (server.empty() || manager.empty()) {
            reason_ = "no X server can be started here: Xvfb and openbox (scripts/install-deps) are not both installed";
            return;
        }
        if (!startServer(server))
            return;
        startManager(manager);
    }
    ~XSession()
    {
        stop(manager_);
        stop(server_);
    }
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool running() const { return server_ > 0 && manager_ > 0; }
    /// ":N", the display the session serves.
    const std::string& display() const { return display_; }
    /// Why the session is not running.
    const std::string& reason() const { return reason_; }

private:
    static std::string findProgram(const std::string& name)
    {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        std::size_t from = 0;
        while (from <= dirs.size()) {
            const std::size_t to = std::min(dirs.find(':', from), dirs.size());
            const std::string candidate = dirs.substr(from, to - from) + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
            from = to + 1;
        }
        return {};
    }

    /// Starts the server with -displayfd, so it takes the first free display itself
    /// and says which when it is ready for clients.
    bool startServer(const std::string& program)
    {
        int fds[2];
        if (::pipe(fds) != 0) {
            reason_ = "no pipe for the X server";
            return false;
        }
        const std::string fd = std::to_string(fds[1]);
        server_ = ::fork();
        if (server_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlives the test
            ::close(fds[0]);
            quiet();
            ::execl(program.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
                    "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (server_ < 0) {
            ::close(fds[0]);
            reason_ = "the X server could not be started";
            return false;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        // The server writes the number and a newline once it listens.
        while (number.find('\n') == std::string::npos && ::poll(&p, 1, 15000) > 0) {
            char buf[16];
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            number.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            reason_ = "the X server did not come up within 15 s";
            stop(server_);
            return false;
        }
        display_ = ":" + number.substr(0, number.find('\n'));
        return true;
    }

    void startManager(const std::string& program)
    {
        manager_ = ::fork();
        if (manager_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::setenv("DISPLAY", display_.c_str(), 1);
            quiet();
            ::execl(program.c_str(), "openbox", "--sm-disable", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (manager_ < 0) {
            manager_ = 0;
            reason_ = "the window manager could not be started";
        }
    }

    static void quiet()
    {
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
    }

    static void stop(pid_t& pid)
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGTERM);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = 0;
    }

    pid_t server_ = 0;
    pid_t manager_ = 0;
    std::string display_;
    std::string reason_;
};

} // namespace quorvane::test

namespace quorvane::test {

/// In an executable built on tests/support/x_main.cpp: why its tests must skip
/// (no X server, or no window manager that framed a window), or empty when they
/// run under a session with a window manager.
const std::string& xSkipReason();

} // namespace quorvane::test
