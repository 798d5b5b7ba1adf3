#pragma once
// The crash handler: every crash of the program ends here. A fault signal (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT, SIGTRAP) is taken on the faulting thread's alternate stack, a raised fatal error
// and a lost synchronisation come here directly. The handler writes the crash report
// ("Program will be terminated.", the description with the registers, the thread's scope stack,
// the build lines) to the console and the logs, asks the dump service for the local crash file
// and the report bundle (crash_report.h), waits for them (at most 30 s) and ends the process
// with exit status 1. A breakpoint ends with 3 (the low byte of its code), an out-of-sync report
// with 6.
//
// Fault signals are taken on the thread's alternate signal stack (platform/signal_stack.h), which
// every engine thread has, so a stack overflow is reported too.
//
// Installations are counted: the handler stays active until the last installer has removed it,
// whichever thread installs or removes.

#include "base/crash_report.h"

#include <cstdint>
#include <string>
#include <vector>

void InstallCrashHandler();
void RemoveCrashHandler();
bool CrashHandlerActive();

// The filter: 0 leaves the crash to the system, 1 means handled (the caller ends the process with
// the low byte of the code). A crash the filter reports fully ends the process itself.
int32_t CrashExceptionFilter(const Debug::Dump::eCrashInfo& info);

// The report of a crash, as the filter writes it.
std::string CrashReportText(const Debug::Dump::eCrashInfo& info);

// Out of sync: the report and the files to attach go into an out-of-sync report bundle; the
// process ends with exit status 6.
[[noreturn]] void RaiseOutOfSync(int32_t quant, const std::string& text, const std::vector<std::string>& files);
