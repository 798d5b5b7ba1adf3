#pragma once
// Entity definitions and the cache of prototype ("raw") entities.
//
// Every kind of entity is described by one ".def" file below "/entity/": one block whose first
// identifier is the entity type, then the blocks the type reads. The index maps each definition
// name (the file name without folder and extension) to its file; the first file found for a name
// wins. A definition is read once into a prototype that never enters a scene; spawned entities
// are copies of it. One lock guards the index and the cache, so threads may look up and load
// definitions at once; a prototype is read by one of them while the others wait for it.
//
//     eEntity* crate = LoadRawEntity("crate");      // owned by the cache
//     eEntity* copy = static_cast<eEntity*>(crate->Instantiate(2));

#include <cstdint>
#include <string>

#include "io/resource_name.h"

class eEntity;
class eSDLReader;

namespace Entity
{
    struct eTypeRecord
    {
        const char* name = nullptr;
        eEntity* (*create)() = nullptr;
        eTypeRecord* next = nullptr;
    };

    // Pushes the record on the front of the registry (static initialisation): the last registered
    // record of a name is found first.
    eTypeRecord* RegisterEntityType(eTypeRecord* record);
    const eTypeRecord* FindEntityType(const std::string& name);

    // Registers a type during static initialisation.
    struct eTypeRegistration
    {
        eTypeRegistration(const char* name, eEntity* (*create)());
        eTypeRecord record;
    };
}

void IndexDefinitions();
void AddDefinition(const eResourceName& path);
// The path stays valid until the index is rebuilt or dropped.
const eResourceName* FindDefinitionPath(const std::string& name);
size_t DefinitionCount();
eEntity* LoadRawEntity(const std::string& name);
void UnloadRawEntity(const std::string& name);
void ReleaseRawEntities(bool dropIndex);
void ClearRawEntities();
// Parses one definition from the reader's position ("{" type blocks "}").
eEntity* ReadDefinition(eSDLReader& reader, const std::string& name);
// Reads a new entity's blocks and the closing "}"; when the reader throws a data error, the
// entity (its one reference) is released before the error passes on.
void ReadEntityBlocks(eEntity* entity, eSDLReader& reader);
