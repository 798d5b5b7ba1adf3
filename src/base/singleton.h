#pragma once
// A process-wide instance made on first use (thread-safe) and destroyed at exit.

template <class T>
class singleton
{
public:
    static T& Instance()
    {
        static T instance;
        return instance;
    }
};
