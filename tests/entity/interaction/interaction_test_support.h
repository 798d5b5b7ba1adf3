#pragma once
// Test actions and a fixture for the interaction tests. The actions ("tally" and its kin) write one
// line per run into a log, so a test reads what ran, in which order, at which level and with which
// random draw:
//   {tally "a"}                 "a@<level>"
//   {tally_draw "a"}            "a:<draw>" (one draw from the current generator)
//   {tally_synced "a"}          as tally_draw, synced; {tally_master "a"} as tally, master-only
//   {tally_delay "a" 1.5}       schedules itself on the entity's handler ("unique" after the delay
//                               for a unique entry); Resume logs "resume:a" and the info's name
//   {tally_timer "t" 2}         schedules the named timer "t"
//   {tally_inherited "a"}       logs, then runs the lower levels again
//   {tally_raise "e"}           raises the named effect "e" on the entity
//   {tally_seq "s" {...}...}    logs "s{", then runs its nested actions
//   {tally_count}               keeps a saved counter per entity (data kind "tally_count")

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "io/stream.h"
#include "entity/game_entity.h"
#include "entity/interaction/interaction_action.h"
#include "entity/interaction/interaction_conditions.h"
#include "entity/interaction/interaction_event.h"
#include "entity/interaction/interaction_handler.h"
#include "entity/interaction/interaction_info.h"
#include "entity/interaction/interaction_table.h"
#include "../entity_test_support.h"
#include "scene/scene.h"
#include "text/randomizer.h"

namespace KvInteractionTest
{
    inline std::vector<std::string>& Log()
    {
        static std::vector<std::string> log;
        return log;
    }

    class eTally : public Interaction::eAction
    {
    public:
        void Read(eSDLReader& reader) override { label = reader.ReadString(); }
        void Do(Interaction::eInfo& info) override { Log().push_back(label + "@" + std::to_string(info.level)); }

    protected:
        std::string label;
    };

    class eTallyDraw : public eTally
    {
    public:
        void Do(Interaction::eInfo&) override { Log().push_back(label + ":" + std::to_string(XRnd::CurrentRandomizer().Next())); }
    };

    class eTallySynced : public eTallyDraw
    {
    public:
        bool IsSynced() const override { return true; }
    };

    class eTallyMaster : public eTally
    {
    public:
        bool IsMasterOnly() const override { return true; }
    };

    class eTallyDelay : public eTally
    {
    public:
        void Read(eSDLReader& reader) override
        {
            eTally::Read(reader);
            seconds = reader.ReadNumber();
            if (reader.Peek(TOKEN_IDENTIFIER))
                unique = reader.ReadIdentifier(true) == "unique";
        }
        void Do(Interaction::eInfo& info) override
        {
            auto copy = std::make_unique<Interaction::eInfo>(info);
            copy->SetDetached(true);
            info.entity->CreateInteractionHandler().AddDelayedEntry(this, std::move(copy), seconds, eTag(label), unique);
        }
        void Resume(Interaction::eInfo& info) override
        {
            Log().push_back("resume:" + label + (info.Has(Interaction::INFO_NAME) ? " " + info.name.ToString() : std::string()));
        }

    private:
        float seconds = 0;
        bool unique = false;
    };

    class eTallyTimer : public eTally
    {
    public:
        void Read(eSDLReader& reader) override
        {
            eTally::Read(reader);
            seconds = reader.ReadNumber();
        }
        void Do(Interaction::eInfo& info) override { info.entity->CreateInteractionHandler().ScheduleTimer(eTag(label), seconds); }

    private:
        float seconds = 0;
    };

    class eTallyInherited : public eTally
    {
    public:
        void Do(Interaction::eInfo& info) override
        {
            eTally::Do(info);
            info.RaiseInherited();
        }
    };

    // Raises a named effect on the info's entity: definitions that raise themselves.
    class eTallyRaise : public eTally
    {
    public:
        void Do(Interaction::eInfo& info) override
        {
            Interaction::eInfo raised(info.entity);
            raised.Raise(eTag(label));
        }
    };

    // A sequence with a label of its own: nested action blocks.
    class eTallySequence : public Interaction::eComplexAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            label = reader.ReadString();
            eComplexAction::Read(reader);
        }
        void Do(Interaction::eInfo& info) override
        {
            Log().push_back(label + "{");
            eComplexAction::Do(info);
        }

    private:
        std::string label;
    };

    struct eTallyCount
    {
        static const char* KindName() { return "tally_count"; }
        void Read(eSDLReader& reader) { runs = reader.ReadInteger(); }
        void Write(eSDLWriter& writer) const { writer.WriteInt32(runs); }
        int32_t runs = 0;
    };

    class eTallyCountAction : public Interaction::eAction
    {
    public:
        void Do(Interaction::eInfo& info) override
        {
            Interaction::eEntityHandler& handler = info.entity->CreateInteractionHandler();
            auto* data = static_cast<DataStorage::eData<eTallyCount>*>(handler.Find(this));
            if (!data)
                handler.Set(data = new DataStorage::eData<eTallyCount>(), this);
            ++data->Get().runs;
        }
    };

    template <class T>
    Interaction::eAction* Make()
    {
        return new T;
    }

    inline const Interaction::eActionRegistration kTally("tally", &Make<eTally>);
    inline const Interaction::eActionRegistration kTallyDraw("tally_draw", &Make<eTallyDraw>);
    inline const Interaction::eActionRegistration kTallySynced("tally_synced", &Make<eTallySynced>);
    inline const Interaction::eActionRegistration kTallyMaster("tally_master", &Make<eTallyMaster>);
    inline const Interaction::eActionRegistration kTallyDelay("tally_delay", &Make<eTallyDelay>);
    inline const Interaction::eActionRegistration kTallyTimer("tally_timer", &Make<eTallyTimer>);
    inline const Interaction::eActionRegistration kTallyInherited("tally_inherited", &Make<eTallyInherited>);
    inline const Interaction::eActionRegistration kTallyRaise("tally_raise", &Make<eTallyRaise>);
    inline const Interaction::eActionRegistration kTallySequence("tally_seq", &Make<eTallySequence>);
    inline const Interaction::eActionRegistration kTallyCount("tally_count", &Make<eTallyCountAction>);
    inline const DataStorage::eDataKind kTallyCountKind("tally_count", [] () -> std::unique_ptr<DataStorage::eDataGeneric> {
        return std::make_unique<DataStorage::eData<eTallyCount>>();
    });

    // The block text an object writes.
    template <class T>
    std::string Written(const T& object)
    {
        IO::eMemoryStream out;
        {
            eSDLWriter writer(out);
            object.Write(writer);
            writer.Close();
        }
        return out.Content();
    }

    // Reads block text into an object in the reader's exception mode.
    template <class T>
    void ReadText(T& object, const std::string& text)
    {
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText(text);
        object.Read(reader);
        reader.Close();
    }

    // The message of the data error reading gives ("" when none).
    template <class T>
    std::string ReadError(T& object, const std::string& text)
    {
        try
        {
            ReadText(object, text);
        }
        catch (const eSDLError& error)
        {
            return error.Message();
        }
        return "";
    }

    // Action blocks read as the branch of an "if", and the data error each gives ("" for none: it
    // must read).
    struct eReadCase
    {
        const char* text;
        const char* error;
    };
    template <size_t N>
    void ExpectReadErrors(const eReadCase (&cases)[N])
    {
        for (const eReadCase& c : cases)
        {
            Interaction::eAction_If holder;
            const std::string error = ReadError(holder, std::string("true ") + c.text);
            if (*c.error == 0)
            {
                EXPECT_EQ(error, "") << c.text;
            }
            else
            {
                EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
            }
        }
    }

    class eInteractionFixture : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            Log().clear();
            Interaction::Unload();
            Interaction::InstallCommandHandlers();
        }
        void TearDown() override
        {
            for (eGameEntity* entity : entities)
                entity->Release();
            entities.clear();
            Interaction::Unload();
            Scene::SetSceneStage(Scene::None);
            eEntityFixture::TearDown();
        }

        // Loads definitions from the text of the file's blocks; true when they loaded.
        bool Load(const std::string& blocks)
        {
            data.Resource("set/interaction_entity/entity.set", "{entities\n" + blocks + "\n}\n");
            Interaction::Unload();
            return Interaction::LoadEntityInfos();
        }

        // A game entity whose definition carries these tags.
        eGameEntity* Make(const char* tags, uint32_t id = 7)
        {
            auto* entity = eReferenced::New<eGameEntity>();
            entity->generic = eReferenced::New<eGameEntity::eGeneric>();
            entity->generic->genericTags = eTags(tags, ' ');
            entity->id = id;
            entities.push_back(entity);
            return entity;
        }

        static std::vector<std::string> Take()
        {
            std::vector<std::string> taken;
            taken.swap(Log());
            return taken;
        }

        std::vector<eGameEntity*> entities;
    };
}
