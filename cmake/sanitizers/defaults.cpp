// Linked into every program of a sanitizer build (KOLVARN_SANITIZE): the options are part of the
// program, so that a test run by CTest or by hand behaves the same without any environment.

extern "C"
{
    __attribute__((used, visibility("default"))) const char* __ubsan_default_options()
    {
        return "print_stacktrace=1:halt_on_error=1";
    }

    // A race ends the test program at once, with both stacks of a lock-order inversion. Refused
    // allocations return null as they do without the sanitizer, since the engine's own handling of
    // them is under test. Calls inside a signal handler are not reported: the crash tests end their
    // children through the crash handler on purpose, and whether that path is async-signal-safe is
    // the crash tests' own subject, not a race.
    __attribute__((used, visibility("default"))) const char* __tsan_default_options()
    {
        return "halt_on_error=1:second_deadlock_stack=1:history_size=4:allocator_may_return_null=1:"
               "report_signal_unsafe=0";
    }
}
