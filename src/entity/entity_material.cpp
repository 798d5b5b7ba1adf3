#include "entity/entity_material.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/unit_constants.h"
#include "core/report.h"
#include "data/engine_start.h"
#include "data/sdl_keyword.h"
#include "data/sdl_keyword_blocks.h"
#include "data/sdl_reader.h"
#include "entity/body_simulator.h"
#include "io/repository.h"
#include "io/resource_name.h"

namespace EntityMaterialDetail
{
    constexpr const char* kSource = "eGameEntityMaterial";
    constexpr float kRadiansPerDegree = 0.017453292f;

    eSDLKeyword* keywords = nullptr;
    eSDLKeyword k11(keywords, "Ricochet", 11);
    eSDLKeyword k12(keywords, "Chance", 12);
    eSDLKeyword k13(keywords, "Angle", 13);
    eSDLKeyword k14(keywords, "GravityScale", 14);
    eSDLKeyword k15(keywords, "VelocityDumping", 15);
    eSDLKeyword k16(keywords, "Physics", 16);
    eSDLKeyword k17(keywords, "Friction", 17);
    eSDLKeyword k18(keywords, "Restitution", 18);
    eSDLKeyword k19(keywords, "Damage", 19);
    eSDLKeyword k20(keywords, "Wound", 20);
    eSDLKeyword k21(keywords, "Radius", 21);
    eSDLKeyword k22(keywords, "Stage", 22);
    eSDLKeyword k23(keywords, "Range", 23);
    eSDLKeyword k24(keywords, "Scale", 24);
    eSDLKeyword k25(keywords, "Calibre", 25);
    eSDLKeyword k26(keywords, "Durability", 26);
    eSDLKeyword k27(keywords, "Pierce", 27);
    eSDLKeyword k28(keywords, "Blast", 28);
    eSDLKeyword k29(keywords, "SteelEquivalent", 29);

    struct eSet
    {
        std::vector<std::unique_ptr<eGameEntityMaterial>> materials;
        // Volume definitions of entities read before a reload still point at the records they
        // found; the records of an emptied library stay alive until exit so that no pointer
        // dangles.
        std::vector<std::unique_ptr<eGameEntityMaterial>> retired;
    };

    eSet& Set()
    {
        static eSet set;
        return set;
    }

    [[noreturn]] void Unexpected(eSDLReader& reader)
    {
        reader.ReportError(kSource, 0, "unexpected token");
    }

    float Number(eSDLReader& reader)
    {
        return ReadFiniteNumber(reader, kSource);
    }

    template <class T>
    T& Append(eSDLReader& reader, std::vector<T>& list)
    {
        if (list.size() >= eGameEntityMaterial::kMaxEntries)
            reader.ReportError(kSource, 0, "too many entries");
        return list.emplace_back();
    }

    // A nested block of keyword sub-blocks; the keys a block takes are its own.
    template <class Apply>
    void ReadKeys(eSDLReader& reader, Apply apply)
    {
        ReadKeywordBlocks(reader, kSource, apply);
    }

    // Rows "{degrees value}" of an angle table, cleared first and sorted by angle afterwards; a
    // stable sort keeps rows of one angle in file order.
    template <class Row>
    void ReadAngleRows(eSDLReader& reader, eBoundedTable& table, Row row)
    {
        table.clear();
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const float x = Number(reader) * kRadiansPerDegree;
            const float y = row(Number(reader));
            Append(reader, table) = {x, y};
            reader.ReadBlockEnd();
        }
        std::stable_sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    void ReadRicochet(eSDLReader& reader, eGameEntityMaterial& material)
    {
        ReadKeys(reader, [&](int32_t id) {
            switch (id)
            {
            case 12: ReadAngleRows(reader, material.ricochetChance, [](float p) { return p; }); return true;
            case 13:
                ReadAngleRows(reader, material.ricochetAngle, [&](float outgoing) {
                    return outgoing * kRadiansPerDegree;
                });
                // A ricochet never leaves steeper than it came in.
                for (auto& row : material.ricochetAngle)
                    if (row.second > row.first)
                    {
                        Warning(eReportPlace{kSource, 0}, "Invalid ricochet angle");
                        row.second = row.first;
                    }
                return true;
            case 14: material.gravityScale = Number(reader); return true;
            case 15: material.velocityDumping = Number(reader); return true;
            default: return false;
            }
        });
    }

    bool PeekName(eSDLReader& reader)
    {
        return reader.Peek(TOKEN_STRING) || reader.Peek(TOKEN_IDENTIFIER);
    }

    std::string ReadName(eSDLReader& reader)
    {
        return reader.Peek(TOKEN_STRING) ? reader.ReadString() : reader.ReadIdentifier();
    }

    // A decal entry: a sprite name, or a block {name number} where either may be missing.
    eGameEntityMaterial::eDecal ReadDecal(eSDLReader& reader)
    {
        eGameEntityMaterial::eDecal decal;
        if (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            if (PeekName(reader))
                decal.sprite = ReadName(reader);
            if (reader.Peek(TOKEN_NUMBER))
                decal.number = Number(reader);
            reader.ReadBlockEnd();
        }
        else if (PeekName(reader))
            decal.sprite = ReadName(reader);
        return decal;
    }

    float OptionalThreshold(eSDLReader& reader)
    {
        return reader.Peek(TOKEN_NUMBER) ? Number(reader) : 0.0f;
    }

    void ReadDamage(eSDLReader& reader, eGameEntityMaterial& material)
    {
        ReadKeys(reader, [&](int32_t id) {
            switch (id)
            {
            case 21: material.damageRadius = Number(reader) * Units::kUnitsPerMetre; return true;
            case 22:
            {
                auto& stage = Append(reader, material.damageStages);
                stage.decal = ReadDecal(reader);
                stage.threshold = OptionalThreshold(reader);
                return true;
            }
            case 24: material.damageScale = Number(reader); return true;
            default: return false;
            }
        });
    }

    void ReadWound(eSDLReader& reader, eGameEntityMaterial::eWoundBlock& block)
    {
        ReadKeys(reader, [&](int32_t id) {
            switch (id)
            {
            case 23:
                block.lower = Number(reader);
                block.upper = Number(reader);
                return true;
            case 22:
            {
                auto& stage = Append(reader, block.stages);
                stage.a = ReadDecal(reader);
                stage.b = ReadDecal(reader);
                stage.threshold = OptionalThreshold(reader);
                return true;
            }
            case 24: block.scale = Number(reader); return true;
            case 25: block.calibre = Number(reader); return true;
            default: return false;
            }
        });
    }
}

std::optional<float> BoundedLookup(const eBoundedTable& rows, float q)
{
    if (rows.empty() || std::isnan(q))
        return std::nullopt;
    if (rows.size() == 1 || q <= rows.front().first)
        return rows.front().second;
    for (size_t i = 1; i < rows.size(); ++i)
    {
        const auto& [x1, y1] = rows[i];
        if (q > x1)
            continue;
        const auto& [x0, y0] = rows[i - 1];
        const float span = x1 - x0;
        return span > 0.0f ? y0 + (y1 - y0) * (q - x0) / span : y1;
    }
    return std::nullopt;
}

void eGameEntityMaterial::Read(eSDLReader& reader)
{
    using namespace EntityMaterialDetail;
    reader.PushKeywords(keywords);
    while (reader.Peek(TOKEN_BLOCK_START))
    {
        const int32_t id = reader.ReadKeywordBlock();
        switch (id)
        {
        case 11: ReadRicochet(reader, *this); break;
        case 16:
            ReadKeys(reader, [&](int32_t key) {
                if (key == 17)
                    friction = Number(reader);
                else if (key == 18)
                    restitution = Number(reader);
                return key == 17 || key == 18;
            });
            break;
        case 19: ReadDamage(reader, *this); break;
        case 20: ReadWound(reader, Append(reader, woundBlocks)); break;
        case 26:
            ReadKeys(reader, [&](int32_t key) {
                if (key == 27)
                    durabilityPierce = Number(reader);
                else if (key == 28)
                    durabilityBlast = Number(reader);
                return key == 27 || key == 28;
            });
            break;
        case 29: steelEquivalent = Number(reader); break;
        default: Unexpected(reader);
        }
        reader.ReadBlockEnd();
    }
    reader.PopKeywords();
}

const eGameEntityMaterial::eWoundBlock* eGameEntityMaterial::FindWoundBlock(float calibre) const
{
    for (const eWoundBlock& block : woundBlocks)
        if (block.lower < calibre && calibre <= block.upper)
            return &block;
    return nullptr;
}

void ReadMaterials(eSDLReader& reader)
{
    auto& set = EntityMaterialDetail::Set();
    while (reader.Peek(TOKEN_BLOCK_START))
    {
        reader.ReadBlockStart();
        auto material = std::make_unique<eGameEntityMaterial>();
        material->name = eTag(reader.Peek(TOKEN_STRING) ? reader.ReadString() : reader.ReadIdentifier(true));
        material->Read(reader);
        reader.ReadBlockEnd();
        // The body simulation answers contacts by name from its own table.
        Entity::RegisterMaterial(material->name, {material->friction, material->restitution});
        set.materials.push_back(std::move(material));
    }
}

void ClearMaterials()
{
    auto& set = EntityMaterialDetail::Set();
    for (auto& material : set.materials)
        set.retired.push_back(std::move(material));
    set.materials.clear();
    Entity::ClearMaterials();
}

const eGameEntityMaterial* FindMaterial(const eTag& name)
{
    for (const auto& material : EntityMaterialDetail::Set().materials)
        if (material->name == name)
            return material.get();
    return nullptr;
}

const eGameEntityMaterial& FindMaterialOrDefault(const eTag& name)
{
    const eGameEntityMaterial* material = FindMaterial(name);
    return material ? *material : DefaultMaterial();
}

const eGameEntityMaterial& DefaultMaterial()
{
    static const eGameEntityMaterial fallback;
    return fallback;
}

size_t MaterialCount()
{
    return EntityMaterialDetail::Set().materials.size();
}

namespace Entity
{
    void LoadMaterials()
    {
        ::ClearMaterials();
        const eResourceName file("/set/material.set");
        // Our own file ends the program on a data error; a mod's is reported and leaves the
        // library empty, so every volume takes the default material.
        const bool ours = !IO::Repository::Exists(file) || EngineStart::IsGameOrUserResource(file.Path());
        eSDLReader reader(ours ? eSDLReader::ERROR_FATAL : eSDLReader::ERROR_EXCEPTION);
        try
        {
            reader.OpenSigned(file, "materials");
            ReadMaterials(reader);
            reader.Close();
        }
        catch (const eSDLError& error)
        {
            KV_WARNING(std::string("Entity materials not loaded: ") + error.what());
            ::ClearMaterials();
        }
    }
}
