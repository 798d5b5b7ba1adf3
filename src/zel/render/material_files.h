#pragma once
// Where materials come from: a bare texture name (a plain material of that texture), a ".mtl" block
// text file, an entry of a folder's ".materials" library, or a registered class name in code.
// LoadMaterial never fails: a name that leads nowhere gives the dummy material with a warning.
//
// Shipped data stays strict (a damaged file of our own is a fatal data error). A file from a mod or
// a download is outside input: it is read in the reader's exception mode, and any of its errors
// (reader errors, an unknown class, a multiply material without its second texture) is logged with
// the file and line and gives the dummy material instead.
//
// The class registry is filled by start-up initialisers and read-only afterwards; loading runs on
// the thread that asks for the material.

#include "data/resource.h"

#include <cstdint>
#include <map>
#include <string>

class eSDLReader;
class eResourceName;

namespace Render
{
    class eMaterial;

    struct MaterialClassRecord
    {
        const char* name;
        eMaterial* (*create)();
        void (*deviceHook)(int32_t created) = nullptr;
        MaterialClassRecord* next = nullptr;
    };
    // Pushes the record at the front of the list (start-up only): the last registered is found first.
    void RegisterMaterialClass(MaterialClassRecord& record);
    MaterialClassRecord* MaterialClassList();
    // The first record of the name, compared without regard to case; null when none.
    MaterialClassRecord* FindMaterialClass(const std::string& name);
    // A new material of a registered class; an unknown name is fatal "Unknown material type: %1%".
    eMaterial* CreateMaterialByType(const std::string& name);
    void NotifyMaterialClassesDeviceCreated();
    void NotifyMaterialClassesDeviceReleased();

    // The material of a resource name (texture name, ".mtl" file, or library entry); never null.
    eMaterial* LoadMaterial(const eResourceName& name, uint32_t loadKind, uint32_t textureFlags);
    // Reads the optional class name and the blocks of one material; an unknown class is a data error.
    eMaterial* ReadMaterialFile(eSDLReader& reader, uint32_t textureFlags);
    // A plain material whose texture 0 is the named texture (load kind 1, texture flags 3).
    eMaterial* CreateTextureMaterial(const eResourceName& name);
    // The fallback: a plain material of "/texture/common/dummy".
    eMaterial* CreateDummyMaterial(uint32_t loadKind, uint32_t textureFlags);

    // The resource of a ".materials" file: "{" "materials" then one block per entry ("{" quoted name,
    // one material "}"); the first entry of a name wins.
    class eMaterialLibrary : public eResource
    {
    public:
        // More entries than this make the file a data error.
        static constexpr size_t kMaxEntries = 4096;

        explicit eMaterialLibrary(const eResourceName& name);
        ~eMaterialLibrary() override;
        void Load(IO::eStream& stream) override;
        // Reads the library from a reader opened on it (signature not yet read).
        void ReadLibrary(eSDLReader& reader);
        // A copy (mode 2) of the entry, else the warning "No material with name %1% found in
        // library" and a new "vertex_color" material.
        eMaterial* FindMaterial(const std::string& name);
        size_t EntryCount() const { return entries.size(); }

    private:
        std::string fileName;
        std::map<std::string, eMaterial*> entries;  // counted
    };
}
