#include "actor/damage/linear_table.h"

#include "actor/damage/component.h"
#include "core/report.h"
#include "data/sdl_reader.h"

#include <algorithm>

namespace Interaction
{
    float LinearTableValue(const eLinearTable& table, float x)
    {
        if (table.empty())
            return 0.0f;
        if (table.size() == 1 || x <= table.front().first)
            return table.front().second;
        if (x >= table.back().first)
            return table.back().second;
        for (size_t i = 1; i < table.size(); ++i)
        {
            const auto& [x1, y1] = table[i];
            if (!(x <= x1))
                continue;
            const auto& [x0, y0] = table[i - 1];
            if (x <= x0)
                return y0;
            if (x >= x1)
                return y1;
            return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
        }
        FatalError(eReportPlace{"eTableFunction", 0}, "wrong table in linear function", APP_ERROR);
    }

    void ReadLinearTable(eSDLReader& reader, eLinearTable& table)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const float x = ReadFiniteNumber(reader, "eIA_Actor");
            const float y = ReadFiniteNumber(reader, "eIA_Actor");
            reader.ReadBlockEnd();
            // A falling x could not bracket the values between its points: refused while reading
            // so that the table means what its author saw.
            if (!table.empty() && x < table.back().first)
                reader.ReportError("eIA_Actor", 0, "wrong table in linear function");
            table.emplace_back(x, y);
        }
    }

    void SortLinearTable(eLinearTable& table)
    {
        std::stable_sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
}
