#include "entity/entity_material.h"

#include <memory>
#include <string>
#include <vector>

#include "base/unit_constants.h"
#include "core/report.h"
#include "data/engine_start.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "entity/body_simulator.h"
#include "io/repository.h"
#include "io/resource_name.h"

namespace EntityMaterialDetail
{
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
        // found; the records of an emptied set stay alive until exit so that no pointer dangles.
        std::vector<std::unique_ptr<eGameEntityMaterial>> retired;
    };

    eSet& Set()
    {
        static eSet set;
        return set;
    }

    [[noreturn]] void Unexpected(eSDLReader& reader)
    {
        reader.ReportError("eGameEntityMaterial", 0, "unexpected token");
    }

    // A nested block of sub-blocks with one number each; the keys a block takes are its own.
    template <class Apply>
    void ReadNumbers(eSDLReader& reader, Apply apply)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            const int32_t id = reader.ReadKeywordBlock();
            if (!apply(id))
                Unexpected(reader);
            reader.ReadBlockEnd();
        }
    }

    // Tables, stages and ranges belong to the material responses of the weapons; their content is
    // passed over, the keys of the block are still checked.
    void ReadRicochet(eSDLReader& reader, eGameEntityMaterial& material)
    {
        ReadNumbers(reader, [&](int32_t id) {
            switch (id)
            {
            case 12:
            case 13: reader.SkipBlock(true); return true;
            case 14: material.gravityScale = reader.ReadNumber(); return true;
            case 15: material.velocityDumping = reader.ReadNumber(); return true;
            default: return false;
            }
        });
    }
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
            ReadNumbers(reader, [&](int32_t key) {
                if (key == 17)
                    friction = reader.ReadNumber();
                else if (key == 18)
                    restitution = reader.ReadNumber();
                return key == 17 || key == 18;
            });
            break;
        case 19:
        case 20:
            ReadNumbers(reader, [&](int32_t key) {
                switch (key)
                {
                case 21: damageRadius = reader.ReadNumber() * Units::kUnitsPerMetre; return id == 19;
                case 22:
                case 23:
                case 25: reader.SkipBlock(true); return key == 22 || id == 20;
                case 24:
                    if (id == 19)
                        damageScale = reader.ReadNumber();
                    else
                        reader.ReadNumber();
                    return true;
                default: return false;
                }
            });
            break;
        case 26:
            ReadNumbers(reader, [&](int32_t key) {
                if (key == 27)
                    durabilityPierce = reader.ReadNumber();
                else if (key == 28)
                    durabilityBlast = reader.ReadNumber();
                return key == 27 || key == 28;
            });
            break;
        case 29: steelEquivalent = reader.ReadNumber(); break;
        default: Unexpected(reader);
        }
        reader.ReadBlockEnd();
    }
    reader.PopKeywords();
}

namespace Entity
{
    const eGameEntityMaterial* FindEntityMaterial(const eTag& name)
    {
        for (const auto& material : EntityMaterialDetail::Set().materials)
            if (material->name == name)
                return material.get();
        return nullptr;
    }

    const eGameEntityMaterial& DefaultEntityMaterial()
    {
        static const eGameEntityMaterial fallback;
        return fallback;
    }

    size_t EntityMaterialCount()
    {
        return EntityMaterialDetail::Set().materials.size();
    }

    void ReadEntityMaterials(eSDLReader& reader)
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
            RegisterMaterial(material->name, {material->friction, material->restitution});
            set.materials.push_back(std::move(material));
        }
    }

    void ClearEntityMaterials()
    {
        auto& set = EntityMaterialDetail::Set();
        for (auto& material : set.materials)
            set.retired.push_back(std::move(material));
        set.materials.clear();
        ClearMaterials();
    }

    void LoadMaterials()
    {
        ClearEntityMaterials();
        const eResourceName file("/set/material.set");
        // Our own file ends the program on a data error; a mod's is reported and leaves the set
        // empty, so every volume takes the default material.
        const bool ours = !IO::Repository::Exists(file) || EngineStart::IsGameOrUserResource(file.Path());
        eSDLReader reader(ours ? eSDLReader::ERROR_FATAL : eSDLReader::ERROR_EXCEPTION);
        try
        {
            reader.OpenSigned(file, "materials");
            ReadEntityMaterials(reader);
            reader.Close();
        }
        catch (const eSDLError& error)
        {
            KV_WARNING(std::string("Entity materials not loaded: ") + error.what());
            ClearEntityMaterials();
        }
    }
}
