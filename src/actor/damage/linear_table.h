#pragma once
// The piecewise-linear table function of the damage model: rows (x, y) looked up by x, flat beyond
// the ends. Ballistic curves, the damage settings' curves, the bullet tables and the health damage
// actions all read their tables through it. Lookups allocate nothing and run for every hit.

#include <utility>
#include <vector>

class eSDLReader;

namespace Interaction
{
    using eLinearTable = std::vector<std::pair<float, float>>;
    // 0 for no rows; the first y at or below the first x, the last y at or above the last x; else
    // the first row r after the first with x <= r.x and the row p before it give p.y when x <= p.x,
    // else the value interpolated between them. A table out of order still answers; only a NaN x
    // (which compares false with every row) is the fatal "wrong table in linear function".
    float LinearTableValue(const eLinearTable& table, float x);
    // Reads "{x y}" blocks while they come; x must not fall, and both must be finite (a data error
    // in the reader's mode otherwise).
    void ReadLinearTable(eSDLReader& reader, eLinearTable& table);
    // Rows by x ascending, keeping the order of equal x.
    void SortLinearTable(eLinearTable& table);
}
