#pragma once
// One search or replace request of the mission editor over the names mission logic refers to. The
// request is the visitor: a name of the requested kind that equals the find value (as names
// compare: by tag, so case does not matter) is a hit, and a replace request overwrites it. Commands
// and texts are only found; replacing them is refused with a warning.
//
//     Processor::eParams request;
//     request.request = Processor::OP_REPLACE;
//     request.atomType = Processor::ATOM_CAMERA;
//     request.find.camera = "intro"; request.replaceWith.camera = "opening";
//     Processor::VisitMissionLogic(request);

#include "data/dda/server.h"
#include "mission/search.h"
#include "text/tag.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Helper::Processor
{
    enum eOperation : int32_t
    {
        OP_SEARCH = 0,
        OP_REPLACE = 1,
    };

    enum eAtomType : int32_t
    {
        ATOM_NONE = -1,
        ATOM_MIDS = 0,
        ATOM_TAG = 1,
        ATOM_ZONE = 2,
        ATOM_EVENT = 3,
        ATOM_TRIGGER = 4,
        ATOM_WAYPOINT = 5,
        ATOM_SQUAD = 6,
        ATOM_VAR = 7,
        ATOM_CAMERA = 8,
        ATOM_COMMAND = 9,
        ATOM_TEXT = 10,
    };
    // The atom type of a name (case-insensitive), -1 for a name not in the list; and back.
    int32_t AtomTypeOf(std::string_view name);
    const char* AtomTypeName(int32_t type);

    // One value per atom type.
    struct eAtom
    {
        std::vector<uint16_t> mids;
        eTag tag;
        eTag zone;
        eTag event;
        eTag trigger;
        eTag waypoint;
        eTag var;
        eTag camera;
        eTag squad;
        std::string text;
        std::string command;

        // The name of a tag-valued atom type; null for mids, text, command and -1.
        eTag* Name(int32_t type);
    };

    class eParams : public DDA::eServer, public eSearch
    {
    public:
        const char* GetClassName() const override { return "eParams"; }
        void Properties() override;

        // The find value of the atom type is set, and a mids replacement has as many ids as it.
        bool Valid() const;
        // The request is for this atom type and the nesting lets it look here.
        bool Gate(int32_t type) const;

        void VisitZone(eTag& zone) override { VisitName(ATOM_ZONE, zone); }
        void VisitMids(std::vector<uint16_t>& mids) override;
        void VisitTag(eTag& tag) override { VisitName(ATOM_TAG, tag); }
        void VisitTrigger(eTag& trigger) override { VisitName(ATOM_TRIGGER, trigger); }
        void VisitEvent(eTag& event) override { VisitName(ATOM_EVENT, event); }
        void VisitWaypoint(eTag& waypoint) override { VisitName(ATOM_WAYPOINT, waypoint); }
        void VisitSquad(eTag& squad) override { VisitName(ATOM_SQUAD, squad); }
        void VisitVar(eTag& var) override { VisitName(ATOM_VAR, var); }
        void VisitCamera(eTag& camera) override { VisitName(ATOM_CAMERA, camera); }
        void VisitCommand(std::string_view name) override;
        void VisitText(std::string_view text) override;
        void EnterNesting(int32_t kind) override { nesting.push_back(kind); }
        void LeaveNesting() override;

        int32_t request = OP_SEARCH;
        int32_t atomType = ATOM_NONE;
        eAtom find;
        eAtom replaceWith;
        bool processCommands = true;
        bool processTerms = true;
        std::vector<int32_t> nesting;
        bool found = false;

    private:
        void VisitName(int32_t type, eTag& name);
        // Marks the hit; a replace request overwrites a name, or warns for a command or a text.
        void Hit(eTag* name);
    };

    // Hands the request to every trigger in list order and every script function in list order,
    // clearing `found` after each; nothing when the request is not valid. Answers how many of them
    // held a hit.
    int32_t VisitMissionLogic(eParams& request);
}
