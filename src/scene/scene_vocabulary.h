#pragma once
// The start-up vocabulary of the scene's later files and of the damage code: the environment
// parameter classes by name, the difficulty and mode tags, the damage effects' keyword lists, the
// printable names of the scene's value types and a few constants. Everything here is registered
// before the entry point and read from any thread afterwards.

#include "data/dda/server.h"
#include "io/resource_name.h"
#include "text/tag.h"

#include <cstdint>
#include <memory>
#include <string>

struct eSDLKeyword;

namespace Scene::Environment
{
    // A named set of environment parameters ("haze", "light", "sky" ...), chosen by the scene's
    // environment block.
    class eNamedParameters : public DDA::eServer
    {
    public:
        const char* GetClassName() const override { return "Scene::Environment::eNamedParameters"; }
        std::string name;
    };

    class eHazeParameters : public eNamedParameters {};
    class eLightParameters : public eNamedParameters {};
    class eSkyParameters : public eNamedParameters {};
    class eThunderParameters : public eNamedParameters {};
    class eVideoOverlayParameters : public eNamedParameters {};
    class eWeatherParameters : public eNamedParameters {};
    class eWindParameters : public eNamedParameters {};

    using eParametersCreator = std::unique_ptr<eNamedParameters> (*)();
    struct eParametersEntry
    {
        const char* name;
        eParametersCreator create;
        eParametersEntry* next = nullptr;
    };
    // Pushes the entry on the front of the family (a later registration is found first).
    void RegisterParameters(eParametersEntry& entry);
    // A new object of the class registered under the name (ASCII case ignored), its name set; a
    // name nobody registered is the fatal "unknown environment parameters "%1%"".
    std::unique_ptr<eNamedParameters> CreateParameters(const std::string& name);
    // The same, null for an unknown name (scene folders are outside content).
    std::unique_ptr<eNamedParameters> FindParameters(const std::string& name);

    const eResourceName& WeatherFolder();
    // Not normalised: the default tone-mapping curve of the light and sky parameters.
    const std::string& DefaultToneMappingCurve();
    int32_t HalfSecondQuants();
}

namespace Scene
{
    // The difficulty levels and the tags of the scene difficulty and the scene manager.
    extern const eTag kTagEasy, kTagNormal, kTagHard, kTagHeroic, kTagTraining, kTagMultiplayer, kTagDefault;

    // Stand-ins of the scene's small value types, named for the property editor.
    struct eObjectId
    {
        uint16_t value = 0;
    };
    struct ePlayerId
    {
        uint8_t value = 255;
    };
}

namespace Helper
{
    struct eEventId
    {
        int32_t value = 0;
    };
    struct eMids
    {
        uint16_t first = 0;
        uint16_t count = 0;
    };
}

namespace Damage
{
    // Keyword lists of the damage effects: "Attack" 56, "Position" 57; the fire's
    // "LastFollowPosition" 198, "Timer" 199; the blast wave's "Hits" 505, "Volume" 506.
    const eSDLKeyword* EffectKeywords();
    const eSDLKeyword* FireKeywords();
    const eSDLKeyword* BlastwaveKeywords();
}
