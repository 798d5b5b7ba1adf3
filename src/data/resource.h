#pragma once
// Resources: everything that is loaded by name and shared (definitions, scenes, models, textures,
// sounds, mods ...). A resource is reference counted, owned by the repository's cache while cached,
// reads itself from block text phase by phase, can write itself back and can make a private copy for
// a user that needs one. CreateResource turns a name into a new object, choosing the class by the
// file's extension; the subsystems that own those classes register their creators at start-up.

#include <cstdint>

#include "io/resource_name.h"
#include "io/storage.h"

class eSDLReader;
class eSDLWriter;
struct eSDLKeyword;

namespace IO
{
    class eStream;
}

class eResource : public IO::eCached
{
public:
    eResource() = default;
    ~eResource() override;

    virtual void Load(IO::eStream& stream) {}
    virtual void Read(eSDLReader& reader);
    virtual void Write(eSDLWriter& writer, const eResource* prototype) {}
    virtual void Notify(void* object) {}
    // Phase -1 before the first block, 0 once per block (right after its "{"), -2 after the last.
    virtual void ReadBlock(int32_t phase, eSDLReader& reader);
    virtual bool NeedsOwnCopy(uint32_t requestFlags) const { return (requestFlags & 2) != 0; }
    virtual eResource* CreateSameClass() const { return nullptr; }
    virtual void CopyFrom(const eResource& source, uint32_t requestFlags) {}


    eResource* Instantiate(uint32_t requestFlags);
    void ReadBlocks(eSDLReader& reader);
    // Reads a whole signed file; false (the reader's last error holds why) on any data error.
    bool ReadSigned(eSDLReader& reader, const char* signature);
    // Writes the resource as a signed file; false, with nothing written and nothing ended, when the
    // name is refused or the file cannot be written (the caller reports it).
    bool WriteSigned(const eResourceName& name, const char* signature);

    static const eSDLKeyword* Keywords();
    static constexpr int32_t kExtension = 94;
};

enum eResourceKind : int32_t
{
    RESOURCE_NONE = 0,
    RESOURCE_BITMAP = 1,      // ".ebm", ".tex": no stream is opened
    RESOURCE_SOUND = 2,       // ".wav"
    RESOURCE_MODEL = 3,       // ".ply": the creator looks at the first four bytes
    RESOURCE_ANIMATION = 4,   // ".anm"
    RESOURCE_MATERIALS = 5,   // ".materials"
};

int32_t GetResourceKind(const eResourceName& name);

// A creator makes a new, empty object (eReferenced::New, count 1) for the name; except for bitmaps it
// sees the open stream (it may Peek, e.g. at a model's first four bytes) and CreateResource then has
// the object Load from it. Null when the data is not of its class.
using eResourceCreator = eResource* (*)(const eResourceName& name, IO::eStream* stream);
void RegisterResourceCreator(int32_t kind, eResourceCreator creator);

// A new resource with count 1, not cached; fatal "Can't create resource object : "%1%"" when no class
// takes the name.
eResource* CreateResource(const eResourceName& name);

// The repository's object for the name, with one more reference for the caller: made by
// CreateResource on the first request and cached by the entry's storage after.
eResource* GetResource(const eResourceName& name);
