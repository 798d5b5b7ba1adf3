#pragma once
// Runs a piece of code in a forked copy of the test program and collects what it wrote to
// standard error and standard output and how it ended: for the paths that end the process.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>

namespace KvBaseTest
{
    struct eForkedResult
    {
        bool exited = false;
        int exitCode = -1;
        int signal = 0;
        bool killed = false;   // still running at the time limit
        std::string output;
    };

    // A child still running after timeoutSeconds (0: no limit) is killed and reported as such.
    inline eForkedResult RunForked(const std::function<void()>& body, int timeoutSeconds = 0)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return {};
        pid_t pid = fork();
        if (pid == 0)
        {
            close(fds[0]);
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            body();
            _exit(0);
        }
        close(fds[1]);
        eForkedResult result;
        char buffer[4096];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        for (;;)
        {
            if (timeoutSeconds > 0)
            {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                pollfd readable{fds[0], POLLIN, 0};
                if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) == 0)
                {
                    result.killed = true;
                    kill(pid, SIGKILL);
                    break;
                }
            }
            ssize_t got = read(fds[0], buffer, sizeof buffer);
            if (got > 0)
                result.output.append(buffer, static_cast<size_t>(got));
            else if (got == 0 || errno != EINTR)
                break;
        }
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status))
        {
            result.exited = true;
            result.exitCode = WEXITSTATUS(status);
        }
        else if (WIFSIGNALED(status))
            result.signal = WTERMSIG(status);
        return result;
    }
}
