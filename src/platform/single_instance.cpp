#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace Platform
{
    namespace
    {
        socklen_t AbstractAddress(const std::string& name, sockaddr_un& address)
        {
            std::memset(&address, 0, sizeof address);
            address.sun_family = AF_UNIX;
            size_t length = std::min(name.size(), sizeof address.sun_path - 1);
            // The leading NUL makes the name abstract: no file, gone with the socket.
            std::memcpy(address.sun_path + 1, name.data(), length);
            return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
        }

        // Abstract names are open to every local user: only a peer of our own user is an instance
        // of this game for us.
        bool PeerIsThisUser(int fd)
        {
            ucred peer{};
            socklen_t length = sizeof peer;
            return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == getuid();
        }

        // The holder of a name in use: our own game, or somebody else squatting on it.
        bool HeldByThisUser(const sockaddr_un& address, socklen_t length)
        {
            int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (probe < 0)
                return false;
            bool ours = connect(probe, reinterpret_cast<const sockaddr*>(&address), length) == 0 && PeerIsThisUser(probe);
            close(probe);
            return ours;
        }
    }

    std::string eSingleInstance::DefaultName()
    {
        return "kolvarn-" + std::to_string(getuid()) + "-instance";
    }

    eSingleInstance::eOpenResult eSingleInstance::Open(const std::string& instanceName)
    {
        Close();
        name = instanceName;
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return eOpenResult::Failed;
        sockaddr_un address;
        socklen_t length = AbstractAddress(name, address);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0)
        {
            int error = errno;
            close(fd);
            if (error != EADDRINUSE)
                return eOpenResult::Failed;
            // A name taken by another user is no instance of ours: run without detection.
            return HeldByThisUser(address, length) ? eOpenResult::Another : eOpenResult::Failed;
        }
        if (listen(fd, 8) != 0)
        {
            close(fd);
            return eOpenResult::Failed;
        }
        listenFd = fd;
        return eOpenResult::First;
    }

    bool eSingleInstance::NotifyFirst()
    {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_un address;
        socklen_t length = AbstractAddress(name.empty() ? DefaultName() : name, address);
        bool sent = false;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0)
        {
            static const char kMessage[] = "activate";
            sent = send(fd, kMessage, sizeof kMessage - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kMessage - 1);
        }
        close(fd);
        return sent;
    }

    bool eSingleInstance::PollActivation()
    {
        if (listenFd < 0)
            return false;
        for (;;)
        {
            int client = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client < 0)
                break;
            if (!PeerIsThisUser(client))
            {
                close(client);
                continue;
            }
            // A peer connected but has not written yet: it is asked again at the next poll, so a
            // peer that never writes costs nothing on the window thread.
            if (waiting.size() >= kMaxWaiting)
            {
                close(waiting.front());
                waiting.erase(waiting.begin());
            }
            waiting.push_back(client);
        }
        bool activate = false;
        for (size_t i = 0; i < waiting.size();)
        {
            char buffer[16] = {};
            ssize_t got = recv(waiting[i], buffer, sizeof buffer - 1, MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            {
                ++i;
                continue;
            }
            if (got == 8 && std::memcmp(buffer, "activate", 8) == 0)
                activate = true;
            close(waiting[i]);
            waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
        }
        return activate;
    }

    void eSingleInstance::Close()
    {
        for (int client : waiting)
            close(client);
        waiting.clear();
        if (listenFd >= 0)
            close(listenFd);
        listenFd = -1;
    }
}
