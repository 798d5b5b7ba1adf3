#pragma once
// The material library: one list, in file order, of what the stuff of a volume is made of and how
// it answers a projectile (ricochet chance and angle, the ricochet's gravity and speed, contact
// friction and restitution, the damage and wound decals its volumes show, durability and the steel
// equivalent the armour takes). It is read from "/set/material.set" by the game settings load and
// emptied by its unload. Volume definitions, bullets, armour and wounds point at the records (not
// counted), so the library lives from one settings load to the next unload.
//
// A material found by name is the first in list order; a name the library lacks answers with none,
// or with the shared default record where a material must be had.
//
// Decals are kept by their sprite's resource name: the wound code, which casts them, resolves them.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "text/tag.h"

class eSDLReader;

// Rows (x, y) sorted by x. The lookup is bounded: no rows or a query beyond the last x give no
// value; a single row gives its y everywhere; a query at or below the first x gives the first y;
// between two rows the value is interpolated.
using eBoundedTable = std::vector<std::pair<float, float>>;
std::optional<float> BoundedLookup(const eBoundedTable& rows, float q);

class eGameEntityMaterial
{
public:
    struct eDecal
    {
        std::string sprite;   // resource name; empty: no decal
        float number = 0.0f;
    };
    struct eDamageStage
    {
        eDecal decal;
        float threshold = 0.0f;
    };
    struct eWoundStage
    {
        eDecal a;
        eDecal b;
        float threshold = 0.0f;
    };
    struct eWoundBlock
    {
        float lower = 0.0f;   // exclusive
        float upper = 0.0f;   // inclusive
        std::vector<eWoundStage> stages;
        float scale = 1.0f;
        float calibre = 0.0f;   // the reference calibre; 0: the size does not follow the calibre
    };

    // A block may not hold more rows, stages or wound blocks than this; a file that tries is a data
    // error rather than a table that grows with its claims.
    static constexpr size_t kMaxEntries = 256;

    // The body of one material block after its name; unknown keys are "unexpected token".
    void Read(eSDLReader& reader);
    // The first wound block with lower < calibre <= upper, or null.
    const eWoundBlock* FindWoundBlock(float calibre) const;

    eTag name;
    eBoundedTable ricochetChance;
    eBoundedTable ricochetAngle{{0.0f, 0.0f}, {1.5707964f, 1.5707964f}};
    float gravityScale = 1.1f;
    float velocityDumping = 1.2f;
    float friction = 1.0f;
    float restitution = 0.3f;
    float damageScale = 1.0f;
    float damageRadius = 1.0f;   // world units
    std::vector<eDamageStage> damageStages;
    std::vector<eWoundBlock> woundBlocks;
    float durabilityPierce = 1.0f;
    float durabilityBlast = 1.0f;
    float steelEquivalent = 1.0f;
};

// Reads the body of a "materials" block: one "{" name keys "}" per material, appended.
void ReadMaterials(eSDLReader& reader);
// Empties the library and the contact answers the body simulation takes from it.
void ClearMaterials();
// The first material of that name, or null.
const eGameEntityMaterial* FindMaterial(const eTag& name);
const eGameEntityMaterial& FindMaterialOrDefault(const eTag& name);
// The shared record with every default; not a member of the library.
const eGameEntityMaterial& DefaultMaterial();
size_t MaterialCount();

namespace Entity
{
    // Empties the library and reads "/set/material.set"; a file outside the game's own folders (a
    // mod's) is read in the exception mode, and a refused one leaves the library empty with a
    // warning.
    void LoadMaterials();
}
