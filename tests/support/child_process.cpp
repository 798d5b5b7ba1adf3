#include "support/child_process.h"

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace KvTest
{
    eChildProcess::eChildProcess(std::filesystem::path program_, std::vector<std::string> args_,
                                 std::filesystem::path workingDir_)
        : program(std::move(program_)), args(std::move(args_)), workingDir(std::move(workingDir_))
    {
    }

    eChildProcess::~eChildProcess()
    {
        if (pid > 0 && !reaped)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        if (outFd >= 0)
            close(outFd);
    }

    void eChildProcess::SetEnv(const std::string& name, const std::string& value)
    {
        env.emplace_back(name, value);
    }

    void eChildProcess::Start()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        std::vector<std::string> argStore;
        argStore.push_back(program.string());
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argStore)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        pid = fork();
        if (pid < 0)
            throw std::runtime_error("fork failed");
        if (pid == 0)
        {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            if (!workingDir.empty() && chdir(workingDir.c_str()) != 0)
                _exit(127);
            for (auto& [name, value] : env)
                setenv(name.c_str(), value.c_str(), 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        outFd = fds[0];
    }

    void eChildProcess::Drain(int timeoutMs)
    {
        if (outFd < 0)
            return;
        pollfd p{outFd, POLLIN, 0};
        while (poll(&p, 1, timeoutMs) > 0)
        {
            char buffer[4096];
            ssize_t n = read(outFd, buffer, sizeof buffer);
            if (n <= 0)
            {
                close(outFd);
                outFd = -1;
                return;
            }
            output.append(buffer, static_cast<size_t>(n));
            timeoutMs = 0;
        }
    }

    bool eChildProcess::Running()
    {
        if (reaped)
            return false;
        if (waitpid(pid, &status, WNOHANG) == pid)
        {
            reaped = true;
            return false;
        }
        return true;
    }

    void eChildProcess::Signal(int signal)
    {
        if (pid > 0 && !reaped)
            kill(pid, signal);
    }

    const std::string& eChildProcess::OutputSoFar()
    {
        Drain(0);
        return output;
    }

    bool eChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout)
    {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end)
        {
            Drain(20);
            if (output.find(text) != std::string::npos)
                return true;
            if (outFd < 0 && !Running())
                return false;
        }
        return false;
    }

    eChildResult eChildProcess::Wait(std::chrono::milliseconds timeout)
    {
        eChildResult result;
        auto end = std::chrono::steady_clock::now() + timeout;
        while (Running())
        {
            if (std::chrono::steady_clock::now() >= end)
            {
                result.timedOut = true;
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                reaped = true;
                break;
            }
            Drain(10);
        }
        Drain(50);
        result.output = output;
        if (WIFEXITED(status))
        {
            result.exited = true;
            result.exitCode = WEXITSTATUS(status);
        }
        else if (WIFSIGNALED(status))
        {
            result.signal = WTERMSIG(status);
        }
        return result;
    }

    eChildResult RunChild(const std::filesystem::path& program, const std::vector<std::string>& args,
                          std::chrono::milliseconds timeout, const std::filesystem::path& workingDir)
    {
        eChildProcess child(program, args, workingDir);
        child.Start();
        return child.Wait(timeout);
    }
}
