#include "actor/crew_places.h"

#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"

namespace Actor
{
    namespace CrewPlacesDetail
    {
        eSDLKeyword* keywords = nullptr;
        eSDLKeyword kWorkers(keywords, "workers", 1);
        eSDLKeyword kMinWorkers(keywords, "minworkers", 2);
        // More names than any crewed thing has places: a longer list is a broken definition.
        constexpr size_t kMaxPlaces = 64;
    }

    eCrewPlaces::eCrewPlaces() = default;

    void eCrewPlaces::Read(eSDLReader& reader)
    {
        reader.PushKeywords(CrewPlacesDetail::keywords);
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            const int32_t id = reader.ReadKeywordBlock();
            if (id == 1)
            {
                names.clear();
                while (reader.Peek(TOKEN_STRING))
                {
                    if (names.size() >= CrewPlacesDetail::kMaxPlaces)
                        reader.ReportError("eCrewPlaces", 0, "too many crew places");
                    names.Add(eTag(reader.ReadString()));
                }
                minimum = int32_t(names.size());
            }
            else if (id == 2)
            {
                const int32_t n = reader.ReadInteger();
                if (n < 0 || n > int32_t(CrewPlacesDetail::kMaxPlaces))
                    reader.ReportError("eCrewPlaces", 0, "minworkers out of range");
                minimum = n;
            }
            else
                reader.ReportError("eCrewPlaces", 0, "unexpected token");
            reader.ReadBlockEnd();
        }
        reader.PopKeywords();
    }

    void eCrewPlaces::CopyFrom(const eCrewPlaces& other)
    {
        names = other.names;
        mode = other.mode;
        taskId = other.taskId;
        minimum = other.minimum;
    }

    namespace Placer
    {
        int32_t AddCrewTask(eActor& owner, eCrewPlaces& places, int32_t mode)
        {
            places.mode = mode;
            ++places.registrations;
            return places.taskId;
        }

        bool EngageCrew(eActor& owner, eCrewPlaces& places, int32_t mode)
        {
            places.engaged = 1;
            return true;
        }

        void ReleaseCrew(eActor& owner, eCrewPlaces& places) { places.engaged = 0; }

        bool HasCrew(const eActor& owner, const eCrewPlaces& places) { return true; }
        bool HasCrewNow(const eActor& owner, const eCrewPlaces& places) { return true; }
    }
}
