#include "data/dda/report.h"

#include "base/fatal_error.h"
#include "data/sdl_reader.h"

namespace DDA::Report
{
    void Fatal(const char* source, int line, const std::string& text)
    {
        FatalErrorString(source, uint32_t(line), text, APP_ERROR);
    }

    void Warn(const char* source, int line, const std::string& text) { WarningString(source, uint32_t(line), text); }

    void DataError(eSDLReader& reader, const char* source, int line, const std::string& text)
    {
        reader.ReportError(source, line, text);
    }
}
