#pragma once
// How the reflection layer reports: fatal errors and warnings go to the kernel with the source
// names the error reports use ("dda_check", "dda_service", ...). Errors found in block text go
// through the reader instead (sdl side), so that a reader in exception mode raises the typed data
// error for outside content.

#include <string>

class eSDLReader;

namespace DDA::Report
{
    [[noreturn]] void Fatal(const char* source, int line, const std::string& text);
    void Warn(const char* source, int line, const std::string& text);
    // A data error met while reading block text: reported through the reader's error mode.
    [[noreturn]] void DataError(eSDLReader& reader, const char* source, int line, const std::string& text);
}
