// The keyword lists of the block text readers fill themselves during static initialisation; a list
// that lost a word (or a whole file of them) would make its reader refuse good files. Every list the
// entity and scene readers use, word for word.

#include <gtest/gtest.h>

#include "data/sdl_keyword.h"
#include "data/resource.h"
#include "scene/scene_variables.h"

#include <string>
#include <utility>
#include <vector>

namespace BoneDetail
{
    extern eSDLKeyword* keywords;
}
namespace SkeletonDetail
{
    extern eSDLKeyword* keywords;
}
namespace EntityManagerDetail
{
    extern eSDLKeyword* keywords;
}

namespace
{
    using eWords = std::vector<std::pair<std::string, int32_t>>;

    eWords Listed(const eSDLKeyword* head)
    {
        eWords words;
        for (const eSDLKeyword* record = head; record; record = record->next)
            words.emplace_back(record->text, record->id);
        return words;
    }

    eWords Numbered(std::vector<std::string> texts, int32_t first)
    {
        eWords words;
        for (std::string& text : texts)
            words.emplace_back(std::move(text), first++);
        return words;
    }
}

TEST(Registrations, KeywordListsHoldEveryWord)
{
    struct Case
    {
        const char* list;
        const eSDLKeyword* head;
        eWords expected;
    } const cases[] = {
        {"scene file", Scene::SceneFileKeywords(),
         Numbered({"Environment", "Azimuth", "MapOrientation", "Entity", "Human", "Clip", "Clips", "ClipForAll", "Helpers",
                   "Land", "Covers", "Players", "User", "Link", "LinkTrailer", "Inventory", "Slicer", "Tags", "Bullets",
                   "ParticleManager", "Music", "CurrentObjective", "Timer", "Quant", "Brain", "Sensor", "GameProgress",
                   "Damages", "Squads", "CampaignSquads", "Control", "Submission", "Threads", "Camera", "Fog", "To",
                   "EntityManager", "MessageHistory", "Statistics", "Fader", "ObjectiveProgress", "Ocean", "Haze",
                   "GlobalTexture"},
                  333)},
        {"fader", Scene::FaderKeywords(), Numbered({"State", "Start", "Duration", "Color"}, 54)},
        {"bone", BoneDetail::keywords,
         Numbered({"Bone", "View", "SpriteView", "VolumeView", "ParticleView", "Name", "Matrix34", "Position",
                   "Orientation", "Visibility", "Parameters", "Terminator", "Animation", "DecalView", "State", "LODView",
                   "OFF", "ControlBone", "Color"},
                  705)},
        {"skeleton", SkeletonDetail::keywords,
         Numbered({"BoneSave", "WorkingViews", "ViewVolume", "Center", "Extent", "TexMods", "MtlParams"}, 404)},
        {"entity manager", EntityManagerDetail::keywords,
         Numbered({"Group", "Actor", "GameEntity", "Dead", "Remove", "Instant", "Bury", "Dissolve", "Entity", "Tag", "Limit",
                   "Stuff", "DeadVehicles", "Enabled", "CountScale"},
                  385)},
        {"resource", eResource::Keywords(), {{"Extension", 94}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Listed(c.head), c.expected) << c.list;
}
