#include "scene/scene_vocabulary.h"

#include "base/quant_control.h"
#include "core/console_variable.h"
#include "core/report.h"
#include "data/dda/type_registry.h"
#include "data/sdl_keyword.h"
#include "text/format.h"
#include "text/text_utils.h"

#include <vector>

namespace Scene::Environment
{
    namespace
    {
        eParametersEntry*& Family()
        {
            static eParametersEntry* head = nullptr;
            return head;
        }

        template <class T>
        std::unique_ptr<eNamedParameters> Make()
        {
            return std::make_unique<T>();
        }

        eParametersEntry haze{"haze", &Make<eHazeParameters>};
        eParametersEntry light{"light", &Make<eLightParameters>};
        eParametersEntry sky{"sky", &Make<eSkyParameters>};
        eParametersEntry thunder{"thunder", &Make<eThunderParameters>};
        eParametersEntry videoOverlay{"video_overlay", &Make<eVideoOverlayParameters>};
        eParametersEntry weather{"weather", &Make<eWeatherParameters>};
        eParametersEntry wind{"wind", &Make<eWindParameters>};

        bool RegisterAll()
        {
            for (eParametersEntry* entry : {&haze, &light, &sky, &thunder, &videoOverlay, &weather, &wind})
                RegisterParameters(*entry);
            return true;
        }
        const bool registered = RegisterAll();

        bool SameIgnoringCase(const std::string& a, const char* b)
        {
            size_t i = 0;
            for (; i < a.size() && b[i]; ++i)
                if (AsciiLower(a[i]) != AsciiLower(b[i]))
                    return false;
            return i == a.size() && b[i] == '\0';
        }
    }

    void RegisterParameters(eParametersEntry& entry)
    {
        entry.next = Family();
        Family() = &entry;
    }

    std::unique_ptr<eNamedParameters> FindParameters(const std::string& name)
    {
        for (eParametersEntry* entry = Family(); entry; entry = entry->next)
            if (SameIgnoringCase(name, entry->name))
            {
                std::unique_ptr<eNamedParameters> made = entry->create();
                made->name = name;
                return made;
            }
        return nullptr;
    }

    std::unique_ptr<eNamedParameters> CreateParameters(const std::string& name)
    {
        std::unique_ptr<eNamedParameters> made = FindParameters(name);
        if (!made)
            KV_FATAL(eFormat("unknown environment parameters \"%1%\"").Arg(name).Text());
        return made;
    }

    const eResourceName& WeatherFolder()
    {
        static const eResourceName folder("/interface/scene/weather/");
        return folder;
    }

    const std::string& DefaultToneMappingCurve()
    {
        static const std::string curve = "set\\curves\\tonemapping\\default.bzc";
        return curve;
    }

    int32_t HalfSecondQuants()
    {
        return Core::SecondsToQuants(0.5f);
    }
}

namespace Scene
{
    const eTag kTagEasy("easy");
    const eTag kTagNormal("normal");
    const eTag kTagHard("hard");
    const eTag kTagHeroic("heroic");
    const eTag kTagTraining("training");
    const eTag kTagMultiplayer("multiplayer");
    const eTag kTagDefault("default");

    namespace VocabularyDetail
    {
        using Core::eConsoleBool;
        using Core::eConsoleFloat;
        using Core::eConsoleInt;

        eConsoleInt v_weather("v_weather", 0);
        eConsoleInt dbg_stats("dbg_stats", 0);
        eConsoleBool r_enableFogOfWarOverlay("r_enableFogOfWarOverlay", true);
        // The damage code's units; the health unit is its owner's 0.1.
        eConsoleFloat g_energyperblastwave("g_energyperblastwave", 5.0f);
        eConsoleFloat g_energyperhealth("g_energyperhealth", 0.1f);
        eConsoleFloat g_energyperprojective("g_energyperprojective", 1.0f);
        eConsoleFloat g_damageSpeed("g_damageSpeed", 15.0f);
        eConsoleBool dbg_blast("dbg_blast", false);

        DDA::eTypeName actorIdName{"eActorId", &typeid(eObjectId)};
        DDA::eTypeName eventIdName{"eEventId", &typeid(Helper::eEventId)};
        DDA::eTypeName midsName{"eMids", &typeid(Helper::eMids)};
        DDA::eTypeName playerIdName{"ePlayerId", &typeid(ePlayerId)};
        DDA::eTypeName tagsName{"eTags", &typeid(eTags)};
        DDA::eTypeName stringsName{"eStrings", &typeid(std::vector<std::string>)};
        bool RegisterTypeNames()
        {
            for (DDA::eTypeName* name : {&actorIdName, &eventIdName, &midsName, &playerIdName, &tagsName, &stringsName})
                DDA::RegisterTypeName(*name);
            return true;
        }
        const bool typeNamesRegistered = RegisterTypeNames();
    }
}

namespace Damage
{
    namespace
    {
        eSDLKeyword* effectHead = nullptr;
        eSDLKeyword effectAttack(effectHead, "Attack", 56);
        eSDLKeyword effectPosition(effectHead, "Position", 57);
        eSDLKeyword* fireHead = nullptr;
        eSDLKeyword fireFollow(fireHead, "LastFollowPosition", 198);
        eSDLKeyword fireTimer(fireHead, "Timer", 199);
        eSDLKeyword* blastHead = nullptr;
        eSDLKeyword blastHits(blastHead, "Hits", 505);
        eSDLKeyword blastVolume(blastHead, "Volume", 506);
    }

    const eSDLKeyword* EffectKeywords() { return effectHead; }
    const eSDLKeyword* FireKeywords() { return fireHead; }
    const eSDLKeyword* BlastwaveKeywords() { return blastHead; }
}
