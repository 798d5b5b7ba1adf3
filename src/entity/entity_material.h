#pragma once
// The entity material set: one list, in file order, of what the stuff of a volume is made of (its
// ricochet, contact, damage and armour answers), read from "/set/material.set" by the game
// settings load and emptied by its unload. Volume definitions point at the records (not counted),
// so the set lives from one settings load to the next unload.
//
// A material found by name is the first in list order; a name the set lacks answers with none, or
// with the built-in default record where a material must be had.
//
// Only the keys that the entity layer reads are kept here (contacts, durability, the steel
// equivalent, the ricochet scales); the ricochet tables, damage stages and wound blocks are passed
// over whole until the weapons' material responses join.

#include <cstddef>

#include "text/tag.h"

class eSDLReader;

class eGameEntityMaterial
{
public:
    // The body of one material block after its name; unknown keys are "unexpected token".
    void Read(eSDLReader& reader);

    eTag name;
    float gravityScale = 1.1f;
    float velocityDumping = 1.2f;
    float friction = 1.0f;
    float restitution = 0.3f;
    float damageScale = 1.0f;
    float damageRadius = 1.0f;
    float durabilityPierce = 1.0f;
    float durabilityBlast = 1.0f;
    float steelEquivalent = 1.0f;
};

namespace Entity
{
    // The first material of that name, or null.
    const eGameEntityMaterial* FindEntityMaterial(const eTag& name);
    // The built-in record with every default; not a member of the set.
    const eGameEntityMaterial& DefaultEntityMaterial();
    size_t EntityMaterialCount();
    // Reads the body of a "materials" block: one "{" name keys "}" per material, appended.
    void ReadEntityMaterials(eSDLReader& reader);
    // Empties the set and the contact answers the body simulation takes from it.
    void ClearEntityMaterials();
    // Empties the set and reads "/set/material.set"; a file outside the game's own folders (a
    // mod's) is read in the exception mode, and a refused one leaves the set empty with a warning.
    void LoadMaterials();
}
