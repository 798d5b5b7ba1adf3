#include "actor/weapon/ballistics.h"

#include "core/report.h"
#include "data/sdl_reader.h"

#include <cmath>
#include <string>

namespace BallisticsDetail
{
    struct eTable
    {
        std::vector<std::unique_ptr<eWeaponDamageCurve>> curves;
        Interaction::eLinearTable damping;
    };
    eTable& Table()
    {
        static eTable table;
        return table;
    }

    void ReadRows(eSDLReader& reader, Interaction::eLinearTable& rows)
    {
        rows.clear();
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            if (rows.size() >= eWeaponDamageCurves::kMaxRows)
                reader.ReportError("eWeaponDamageCurve", 0, "Too many rows");
            reader.ReadBlockStart();
            const float x = reader.ReadNumber();
            const float y = reader.ReadNumber();
            // A NaN row would stop the battle at the first hit that looks it up.
            if (!std::isfinite(x) || !std::isfinite(y))
                reader.ReportError("eWeaponDamageCurve", 0, "bad number");
            rows.emplace_back(x, y);
            reader.ReadBlockEnd();
        }
        Interaction::SortLinearTable(rows);
    }

    std::unique_ptr<eWeaponDamageCurve> DefaultCurve()
    {
        auto curve = std::make_unique<eWeaponDamageCurve>();
        curve->rows = {{0.0f, 1.2f}, {0.5f, 0.9f}, {1.0f, 0.7f}, {2.0f, 0.0f}};
        return curve;
    }

    eWeaponDamageCurve* FindIn(eTable& table, const eTag& name)
    {
        for (auto& curve : table.curves)
            if (curve->name == name)
                return curve.get();
        return nullptr;
    }
}
using namespace BallisticsDetail;

void eWeaponDamageCurves::Load()
{
    Clear();
    eTable& table = Table();
    table.curves.push_back(DefaultCurve());
    // Read into a copy, so that a mod's file that fails half-way leaves the table as it was.
    eTable read;
    for (const auto& curve : table.curves)
        read.curves.push_back(std::make_unique<eWeaponDamageCurve>(*curve));
    eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
    try
    {
        reader.OpenSigned("/set/ballistics.set", "ballistics");
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string entry = reader.ReadIdentifier(true);
            if (entry == "curve")
            {
                const eTag name(reader.ReadString());
                eWeaponDamageCurve* curve = FindIn(read, name);
                if (!curve)
                {
                    if (read.curves.size() >= kMaxCurves)
                        reader.ReportError("eWeaponDamageCurve", 0, "Too many curves");
                    curve = read.curves.emplace_back(std::make_unique<eWeaponDamageCurve>()).get();
                    curve->name = name;
                }
                ReadRows(reader, curve->rows);
            }
            else if (entry == "damping")
                ReadRows(reader, read.damping);
            else
                reader.ReportError("eWeaponDamageCurve", 0, "unexpected token");
            reader.ReadBlockEnd();
        }
        reader.Close();
    }
    catch (const eSDLError& error)
    {
        KV_WARNING(std::string("The ballistics table is not read: ") + error.what());
        return;
    }
    table = std::move(read);
}

void eWeaponDamageCurves::Clear()
{
    Table().curves.clear();
    Table().damping.clear();
}

const eWeaponDamageCurve* eWeaponDamageCurves::Find(const eTag& name) { return FindIn(Table(), name); }

const Interaction::eLinearTable& eWeaponDamageCurves::Damping() { return Table().damping; }

size_t eWeaponDamageCurves::Count() { return Table().curves.size(); }
