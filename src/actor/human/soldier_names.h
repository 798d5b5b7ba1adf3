#pragma once
// Soldiers' personal names: a first and a last name from the localised lists of the soldier's
// nationality ("names/<nationality>/first..." and ".../last..." catalogue keys, one name a line).
// A human keeps its name as two list indices; the text is looked up when shown.
//
// One generator for the program holds the lists and the names handed out in the current scene, so
// that no two unique soldiers of one nationality share a name. New names follow one fixed sequence
// of the generator's own (seeded 0x12345678 at load), independent of every other draw and the same
// on every machine when humans are named in the same order. Scene thread only.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "actor/human/human.h"
#include "text/tag.h"

namespace Human
{
    class eNameGenerator
    {
    public:
        struct eLists
        {
            std::vector<std::string> first;
            std::vector<std::string> last;
        };

        virtual ~eNameGenerator() = default;
        static eNameGenerator& Instance();

        // Fills the lists from the catalogue keys below "names/"; run when a scene is created.
        void Load();
        void Clear();
        // 1 no lists for the nationality, 2 an index outside its list, 3 handed out already; 0 the
        // pair is valid and is now handed out.
        int32_t Validate(const eHuman::eNameId& name, const eTag& nationality);
        // A free name, now handed out; -1, -1 when none is free.
        eHuman::eNameId Allocate(const eTag& nationality);
        void Release(const eHuman::eNameId& name, const eTag& nationality);
        const eLists* ListsOf(const eTag& nationality) const;

        bool Loaded() const { return loaded != 0; }
        uint32_t GeneratorState() const { return generatorState; }

    private:
        struct eByText
        {
            bool operator()(const eTag& a, const eTag& b) const { return a.ToString() < b.ToString(); }
        };
        std::map<eTag, eLists, eByText> lists;
        std::map<eTag, std::set<std::pair<int32_t, int32_t>>, eByText> handedOut;
        uint32_t loaded = 0;
        uint32_t generatorState = 0;
    };

    // Gives the human a valid, free name: the request when it is set and free, else a new one.
    void NameAssign(eHuman& human, const eHuman::eNameId& request);
    // Gives the human the requested name, taking it from any of the other humans (the scene's
    // soldiers) that holds it uniquely; those get new names.
    void NameReassign(eHuman& human, const eHuman::eNameId& request, const std::vector<eHuman*>& others);
    void NameRelease(eHuman& human);
    // "First Last"; a part is empty for an index outside its list, the blank alone without lists.
    std::string GetSoldierName(const eHuman& human);
}
