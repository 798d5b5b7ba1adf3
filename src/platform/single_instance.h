#pragma once
// One running game per user: the first instance binds an abstract Unix socket named after the
// user ("\0kolvarn-<uid>-instance"); a bind refused as in use means another instance runs. The
// name belongs to the socket, so it vanishes with the process, even after a crash or kill -9:
// nothing stale is left behind. The second instance connects and sends "activate"; the first
// polls for that on its window thread and brings its window to the front. Abstract names can be
// reached and taken by any local user, so both sides only deal with a peer of their own user: a
// name held by someone else means running without single-instance detection.

#include <cstddef>
#include <string>
#include <vector>

namespace Platform
{
    class eSingleInstance
    {
    public:
        enum class eOpenResult
        {
            First,     // this process is the running instance
            Another,   // another instance holds the name
            Failed,    // no socket: run without single-instance detection
        };

        eSingleInstance() = default;
        ~eSingleInstance() { Close(); }
        eSingleInstance(const eSingleInstance&) = delete;
        eSingleInstance& operator=(const eSingleInstance&) = delete;

        eOpenResult Open(const std::string& name = DefaultName());
        // Second instance: asks the first to come to the front; false when it cannot be reached.
        bool NotifyFirst();
        // First instance: takes pending connections; true when one of them asked for activation.
        bool PollActivation();
        void Close();
        bool IsFirst() const { return listenFd >= 0; }

        // "kolvarn-<uid>-instance".
        static std::string DefaultName();

    private:
        // Connections of this user that have not written their request yet.
        static constexpr size_t kMaxWaiting = 16;
        std::vector<int> waiting;
        int listenFd = -1;
        std::string name;
    };
}
