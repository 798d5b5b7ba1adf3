#pragma once
// Runs a program as a child process for tests that need a whole process: start-up and shutdown,
// single instance, crashes. The child's stderr and stdout are collected into one text.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace KvTest
{
    struct eChildResult
    {
        bool exited = false;      // ended through exit(), not a signal
        int exitCode = -1;        // when exited
        int signal = 0;           // when killed by a signal
        bool timedOut = false;    // had to be killed after the timeout
        std::string output;       // stdout and stderr, interleaved
    };

    class eChildProcess
    {
    public:
        eChildProcess(std::filesystem::path program, std::vector<std::string> args,
                      std::filesystem::path workingDir = {});
        ~eChildProcess();
        eChildProcess(const eChildProcess&) = delete;
        eChildProcess& operator=(const eChildProcess&) = delete;

        void SetEnv(const std::string& name, const std::string& value);
        void Start();
        bool Running();
        void Signal(int signal);
        // Waits for the end; after the timeout the child is killed with SIGKILL.
        eChildResult Wait(std::chrono::milliseconds timeout);
        // The output collected so far (reads what is available without blocking).
        const std::string& OutputSoFar();
        // Waits until the output contains the text; false on timeout or when the child ended.
        bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout);
        int Pid() const { return pid; }

    private:
        void Drain(int timeoutMs);

        std::filesystem::path program;
        std::vector<std::string> args;
        std::filesystem::path workingDir;
        std::vector<std::pair<std::string, std::string>> env;
        int pid = -1;
        int outFd = -1;
        int status = 0;
        bool reaped = false;
        std::string output;
    };

    // Runs to the end (or the timeout) and returns the result.
    eChildResult RunChild(const std::filesystem::path& program, const std::vector<std::string>& args,
                          std::chrono::milliseconds timeout, const std::filesystem::path& workingDir = {});
}
