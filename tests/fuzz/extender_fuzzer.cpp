// Extender blocks on hostile bytes: the "Extender" blocks of an entity definition (a mod's, read
// in the exception mode, where an unknown name is a data error) and those of a scene instance over
// a copy of it (a downloaded map or a save, where unknown names and fixed extenders the definition
// lacks are warned about and skipped). The instance is then written against its prototype, read
// back over a fresh copy and written again; both writes must agree. Every extender also hears the
// events the step raises. A fatal report, a crash, undefined arithmetic, a hang, unbounded memory
// or a written instance that does not read back the same is a finding.
//
// Input: cut at a NUL byte into the definition's blocks (inside "{game_entity ... }") and the
// instance's blocks. The engine's own extenders (vitality, inventory, chassis) are there, beside a
// loose one that reads nested blocks and writes them back and a shared fixed one.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity.h"
#include "entity/entity_raw.h"
#include "entity/extender.h"
#include "entity/game_entity.h"
#include "entity_fuzz_support.h"
#include "fuzz_support.h"
#include "io/resource_name.h"
#include "io/stream.h"

namespace
{
    // Keeps the numbers of its nested blocks and writes them back; an instance may add it.
    class eLoose : public Entity::eExtender
    {
    public:
        eLoose() { flags = Entity::EXT_SAVED | (1u << Entity::EE_UPDATE) | (1u << Entity::EE_NOTICE); }
        bool IsFixed() const override { return false; }
        eResource* CreateSameClass() const override { return eReferenced::New<eLoose>(); }
        void CopyFrom(const eResource& source, uint32_t mode) override
        {
            eExtender::CopyFrom(source, mode);
            if (const auto* other = dynamic_cast<const eLoose*>(&source))
                values = other->values;
        }
        void ReadBlock(int32_t phase, eSDLReader& reader) override
        {
            if (phase != 0)
                return;
            // One number per block; a list this long is more than any extender keeps.
            const float value = reader.ReadNumber();
            if (values.size() < 256)
                values.push_back(value);
        }
        // Against its prototype it writes only what follows the prototype's own values: reading
        // appends to a copy that already holds them.
        void Write(eSDLWriter& writer, const eResource* base) override
        {
            size_t from = 0;
            if (const auto* other = dynamic_cast<const eLoose*>(base))
                if (other->values.size() <= values.size() && std::equal(other->values.begin(), other->values.end(), values.begin()))
                    from = other->values.size();
            for (size_t i = from; i < values.size(); ++i)
                writer.BeginBlock().WriteFloat(values[i]).EndBlock();
        }
        void OnEvent(const Entity::eExtenderEventRecord& record) override
        {
            // An extender may change its subscription while it is called.
            if (record.id == Entity::EE_UPDATE && values.size() % 2 == 1)
                SetUpdate(false);
            KV_FUZZ_CHECK(owner != nullptr);
        }

        std::vector<float> values;
    };

    class eShared : public Entity::eExtender
    {
    public:
        eShared() { flags = Entity::EXT_SHARED | Entity::EXT_SAVED | (1u << Entity::EE_PLACED); }
        eResource* CreateSameClass() const override { return eReferenced::New<eShared>(); }
        int32_t DirectIndex() const override { return 2; }
    };

    Entity::eExtender* MakeLoose() { return eReferenced::New<eLoose>(); }
    Entity::eExtender* MakeShared() { return eReferenced::New<eShared>(); }

    Entity::eExtenderRegistration* looseRegistration = nullptr;
    Entity::eExtenderRegistration* sharedRegistration = nullptr;

    void Step(eGameEntity& entity)
    {
        for (uint32_t id : {uint32_t(Entity::EE_PLACED), uint32_t(Entity::EE_UPDATE), uint32_t(Entity::EE_NOTICE), uint32_t(Entity::EE_DESTROY), 31u, 40u})
            entity.DispatchToExtenders(id, 0);
        const Entity::eExtenderSet& set = *entity.extenders;
        for (Entity::eExtender* extender : set.extenders)
            KV_FUZZ_CHECK(extender->owner == &entity && set.Find(extender->name) != nullptr);
    }

    void SetUp()
    {
        KvFuzz::PutFile("/entity/fuzz.def", "");
        AddDefinition(eResourceName("/entity/fuzz.def"));
        KvFuzz::RemoveFiles();
        looseRegistration = new Entity::eExtenderRegistration("fuzz_loose", &MakeLoose);
        sharedRegistration = new Entity::eExtenderRegistration("fuzz_shared", &MakeShared);
        // The leak check at exit sees what is still held.
        std::atexit([] {
            delete looseRegistration;
            delete sharedRegistration;
            ReleaseRawEntities(false);
            ClearRawEntities();
        });
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        auto parts = KvFuzz::SplitParts(data, size, 2);
        const std::string definition = "{game_entity\n" + KvFuzz::PartOrEmpty(parts, 0) + "\n}";
        KvFuzz::ReadInstanceOfDefinition(definition, KvFuzz::PartOrEmpty(parts, 1), &Step);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.setUp = &SetUp, .run = &FuzzInput};
