// The 23 kinds of condition term with their keys and defaults. Their tests belong to the subsystems
// they look at (entities and sight, the camera, mission state) and answer false until those exist;
// reading and writing a mission keeps every key they declare.

#include "data/dda/accessors.h"
#include "geometry/vector_reflection.h"
#include "entity/game_entity.h"
#include "entity/linker.h"
#include "mission/search.h"
#include "mission/term.h"
#include "mission/trigger.h"
#include "scene/scene_manager.h"
#include "text/randomizer.h"
#include "scene/heightmap.h"
#include "scene/remapable_id.h"
#include "scene/territory.h"
#include "text/tag.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include <cstdio>

namespace Helper
{
    namespace TermKinds
    {
        const char* const kAppearances[] = {"none", "invisible", "partial", "visible", nullptr};
        const char* const kPrecisions[] = {"default", "low", "medium", "high", nullptr};
        const char* const kWheres[] = {"box", "right hand", "all holders", "filling", "fuel", nullptr};
        const char* const kCompares[] = {"greater", "equal", "less", nullptr};
        const char* const kDistances[] = {"near_than", "far_than", "in_range", nullptr};
        const char* const kDetections[] = {"recognized", "visible", "located", nullptr};
        const char* const kTaskStates[] = {"", "completed", "failed", "shown", nullptr};
        const char* const kMineTypes[] = {"antitank", "antipersonnel", nullptr};

        bool FloatSet(float value) { return std::fabs(value) >= 1e-5f; }

        void IdKey(const char* name, eRemapableId& id) { DDA::Property(name, id, DDA::Attr().Written(!id.IsEmpty())); }

        void SelectorGroup(const char* name, eSelector& selector)
        {
            if (DDA::BeginGroup(name))
            {
                selector.Properties();
                DDA::EndGroup();
            }
        }

        template <int32_t TargetClass>
        struct eSelectorOf : eSelector
        {
            eSelectorOf() { SetSource(TargetClass, SOURCE_STANDART); }
        };

        template <class T>
        eTerm* Make()
        {
            return new T();
        }

        // Terms whose test arrives with a later subsystem.
        class eLaterTerm : public eTerm
        {
        public:
            bool Evaluate(const eContext&) override { return false; }
        };

        class eTerm_camera : public eLaterTerm
        {
        public:
            const char* Keyword() const override { return "camera"; }
            void Properties() override
            {
                eTerm::Properties();
                IdKey("zone", zone);
                DDA::EnumProperty("appearance", appearance, kAppearances, &DDA::Attr().Written(appearance != 0));
                DDA::Property("time", time, DDA::Attr().Written(FloatSet(time)));
                if (DDA::BeginGroup("advanced"))
                {
                    DDA::Property("bound", bound, DDA::Attr().Written(std::fabs(bound.x - 0.1f) > 1e-5f || std::fabs(bound.y - 0.75f) > 1e-5f));
                    DDA::EnumProperty("precision", precision, kPrecisions, &DDA::Attr().Written(precision != 0));
                    DDA::EndGroup();
                }
            }
            void Visit(eSearch& search) override
            {
                eTerm::Visit(search);
                search.VisitZone(zone.tag);
            }
            eRemapableId zone;
            int32_t appearance = 0;
            float time = 0.0f;
            GenericVec2 bound{0.1f, 0.75f};
            int32_t precision = 0;
        };

        // "entities" and "altitude": a selector and a comparison of what it selects.
        class eSelectionCountTerm : public eLaterTerm
        {
        public:
            void SelectorKeys()
            {
                SelectorGroup("selector", selector);
            }
            // The operand is handed over as a copy.
            void VisitCount(eSearch& search, const eTermCompare& compare)
            {
                eTerm::Visit(search);
                selector.Visit(search);
                ReportVarValue(compare.operand, search);
            }
            eSelectorOf<1> selector;
        };

        class eTerm_entities : public eSelectionCountTerm
        {
        public:
            const char* Keyword() const override { return "entities"; }
            void Properties() override
            {
                eTerm::Properties();
                SelectorKeys();
                if (DDA::BeginGroup("count"))
                {
                    count.Properties();
                    DDA::EndGroup();
                }
            }
            void DescribeArgs(SelectionText& text) const override
            {
                selector.Describe(text);
                count.DescribeArgs(text);
            }
            void Visit(eSearch& search) override { VisitCount(search, count); }
            // How many entities of any class the selector picks; terms have no context.
            bool Evaluate(const eContext&) override
            {
                std::vector<eEntity*> picked;
                selector.SelectEntities(nullptr, picked);
                return count.Compare(int32_t(picked.size()));
            }
            eTermCompare count;
        };

        class eTerm_altitude : public eSelectionCountTerm
        {
        public:
            const char* Keyword() const override { return "altitude"; }
            void Properties() override
            {
                eTerm::Properties();
                SelectorKeys();
                if (DDA::BeginGroup("altitude"))
                {
                    altitude.Properties(absolute);
                    DDA::Property("absolute", absolute, DDA::Attr().Written(!altitude.IsDefault() || absolute));
                    DDA::EndGroup();
                }
            }
            void DescribeArgs(SelectionText& text) const override
            {
                selector.Describe(text);
                altitude.DescribeArgs(text);
            }
            void Visit(eSearch& search) override { VisitCount(search, altitude); }
            // Every picked entity's height, above the ground unless absolute, in whole length
            // units; true when nothing is picked.
            bool Evaluate(const eContext&) override
            {
                std::vector<eEntity*> picked;
                selector.SelectEntities(nullptr, picked);
                const Scene::eTerritory* terrain = picked.empty() ? nullptr : Scene::SceneTerrain();
                for (const eEntity* entity : picked)
                {
                    const GenericVec3& at = entity->placement.o;
                    float height = at.z;
                    if (!absolute && terrain)
                        height -= terrain->Heightmap().HeightAt(at.x, at.y, 0);
                    if (!std::isfinite(height) || !altitude.Compare(int32_t(std::clamp(height, -2.0e9f, 2.0e9f))))
                        return false;
                }
                return true;
            }
            eTermCompare altitude;
            bool absolute = false;
        };

        class eTerm_near : public eLaterTerm
        {
        public:
            const char* Keyword() const override { return "near"; }
            void Properties() override
            {
                eTerm::Properties();
                SelectorGroup("units", units);
                SelectorGroup("near_to", nearTo);
                DDA::Property("distance", distance, DDA::Attr().Written(FloatSet(distance)));
                DDA::Property("high_precision", highPrecision, DDA::Attr().Written(highPrecision));
            }
            void Visit(eSearch& search) override
            {
                eTerm::Visit(search);
                units.Visit(search);
                nearTo.Visit(search);
            }
            eSelectorOf<2> units;
            eSelectorOf<1> nearTo;
            float distance = 0.0f;
            bool highPrecision = false;
        };

        class eTerm_crew : public eLaterTerm
        {
        public:
            const char* Keyword() const override { return "crew"; }
            void Properties() override
            {
                eTerm::Properties();
                SelectorGroup("vehicle_selector", vehicleSelector);
                SelectorGroup("units", units);
                DDA::Property("at_least_one", atLeastOne, DDA::Attr().Written(atLeastOne));
            }
            void Visit(eSearch& search) override
            {
                eTerm::Visit(search);
                vehicleSelector.Visit(search);
                units.Visit(search);
            }
            eSelectorOf<2> vehicleSelector;
            eSelectorOf<2> units;
            bool atLeastOne = false;
        };

        class eTerm_linked : public eLaterTerm
        {
        public:
            const char* Keyword() const override { return "linked"; }
            void Properties() override
            {
                eTerm::Properties();
                SelectorGroup("source", source);
                SelectorGroup("destination", destination);
            }
            void Visit(eSearch& search) override
            {
                eTerm::Visit(search);
                source.Visit(search);
                destination.Visit(search);
            }
            // A source entity is linked to a destination: both selectors must be set up.
            bool Evaluate(const eContext&) override
            {
                if (source.IsDefault() || destination.IsDefault())
                    return false;
                std::vector<eEntity*> hosts;
                destination.SelectEntities(nullptr, hosts);
                if (hosts.empty())
                    return false;
                std::vector<eEntity*> linked;
                source.SelectEntities(nullptr, linked);
                source.Select(nullptr, linked);
                for (const eEntity* host : hosts)
                    for (const eEntity* entity : linked)
                        if (const auto* game = dynamic_cast<const eGameEntity*>(entity); game && game->IsLinked() && game->Linker().host == host)
                            return true;
                return false;
            }
            eSelectorOf<1> source;
            eSelectorOf<1> destination;
        };

        class eTerm_see_enemy : public eLaterTerm
        {
        public:
            const char* Keyword() const override { return "see_enemy"; }
            void Properties() override
            {
                eTerm::Properties();
                SelectorGroup("selector", selector);
            }
            void Visit(eSearch& search) override
            {
                eTerm::Visit(search);
                selector.Visit(search);
            }
            eSelectorOf<2> selector;
        };

        class eTerm_see_actors : public eLaterTerm
        {
        public:
            const char* Keyword() const override { return "see_actors"; }
            void Properties() override
            {
                eTerm::Properties();
                SelectorGroup("selector", selector);
                SelectorGroup("enemy", enemy);
                if (DDA::BeginGroup("distance"))
                {
                    DDA::EnumProperty("mode", distanceMode, kDistances, &DDA::Attr().Written(distanceMode != -1));
                    if (distanceMode == 0)
                        DDA::Property("meters", first);
                    else if (distanceMode == 1)
                        DDA::Property("meters", second);
                    else if (distanceMode == 2)
                    {
                        DDA::Property("min", first);
                        DDA::Property("max", second);
                    }
                    DDA::EndGroup();
                }
                DDA::EnumProperty("detection", detection, kDetections, &DDA::Attr().Written(detection != -1));
                if (DDA::BeginGroup("tag"))
                {
                    DDA::Property("tag pair", tagPair, DDA::Attr().Written(tagPair));
                    if (tagPair)
                    {
                        DDA::Property("for selector", tagForSelector, DDA::Attr().Written(!tagForSelector.IsEmpty()));
                        DDA::Property("for enemy", tagForEnemy, DDA::Attr().Written(!tagForEnemy.IsEmpty()));
                    }
                    DDA::EndGroup();
                }
            }
            void Visit(eSearch& search) override
            {
                eTerm::Visit(search);
                selector.Visit(search);
                enemy.Visit(search);
                search.VisitTag(tagForSelector);
                search.VisitTag(tagForEnemy);
            }
            eSelectorOf<2> selector;
            eSelectorOf<2> enemy;
            int32_t distanceMode = -1;
            float first = 0.0f;
            float second = 0.0f;
            int32_t detection = 0;
            bool tagPair = false;
            eTag tagForSelector;
            eTag tagForEnemy;
        };

        // The include and exclude filters come with the selection filters.
        class eTerm_arrival : public eLaterTerm
        {
        public:
            const char* Keyword() const override { return "arrival"; }
        };

        class eTerm_inventory : public eLaterTerm
        {
        public:
            const char* Keyword() const override { return "inventory"; }
            void Properties() override
            {
                eTerm::Properties();
                SelectorGroup("selector", selector);
                DDA::EnumProperty("where", where, kWheres, &DDA::Attr().Written(where != 0));
                std::string itemText = item.ToString(' ');
                if (DDA::Property("item", itemText, DDA::Attr().Written(!item.empty())).Assigned() || itemText != item.ToString(' '))
                    item = eTags(itemText.c_str(), ' ');
                DDA::EnumProperty("compare", compare, kCompares, &DDA::Attr().Written(compare != 0));
                DDA::Property("amount", amount, DDA::Attr().Written(amount != 0));
            }
            void Visit(eSearch& search) override
            {
                eTerm::Visit(search);
                selector.Visit(search);
            }
            eSelectorOf<1> selector;
            int32_t where = 0;
            eTags item;
            int32_t compare = 0;
            int32_t amount = 0;
        };

        // Its waypoint selector comes with the waypoints.
        class eTerm_waypoint_canmove : public eLaterTerm
        {
        public:
            const char* Keyword() const override { return "waypoint_canmove"; }
        };

        class eTerm_reinforcements_score : public eLaterTerm
        {
        public:
            const char* Keyword() const override { return "reinforcements_score"; }
            void Properties() override
            {
                eTerm::Properties();
                DDA::EnumProperty("compare", compare, kCompares, &DDA::Attr().Written(compare != 0));
                DDA::Property("scoreCurrent", scoreCurrent);
            }
            int32_t compare = 0;
            int32_t scoreCurrent = 0;
        };

        // The one-name terms: "mission_option" "name", "event" "id", "trigger" "name".
        template <const char* const* Names>
        class eNamedTerm : public eLaterTerm
        {
        public:
            const char* Keyword() const override { return Names[0]; }
            void Properties() override
            {
                eTerm::Properties();
                IdKey(Names[1], id);
            }
            void DescribeArgs(SelectionText& text) const override;
            bool Evaluate(const eContext& context) override;
            void Visit(eSearch& search) override;
            eRemapableId id;
        };
        const char* const kMissionOptionTerm[] = {"mission_option", "name"};
        const char* const kEventTerm[] = {"event", "id"};
        const char* const kTriggerTerm[] = {"trigger", "name"};

        template <const char* const* Names>
        void eNamedTerm<Names>::DescribeArgs(SelectionText& text) const
        {
            if (id.IsEmpty())
                return;
            if (Names == kTriggerTerm)
                text.Piece(std::string("\"") + id.Text() + "\"");
            else
                text.Piece(id.Text());
        }

        // "trigger": the named trigger is on; "mission_option": the option is among the scene's
        // chosen ones. Events arrive with their container.
        template <const char* const* Names>
        bool eNamedTerm<Names>::Evaluate(const eContext&)
        {
            if (Names == kTriggerTerm)
            {
                const eTrigger* trigger = Triggers().Find(id.tag);
                return trigger && trigger->on;
            }
            else if (Names == kMissionOptionTerm)
            {
                const Scene::eManager* manager = Scene::SceneManager();
                if (!manager)
                    return false;
                return manager->missionOptions.Contains(id.tag);
            }
            else
                return false;
        }

        template <const char* const* Names>
        void eNamedTerm<Names>::Visit(eSearch& search)
        {
            eTerm::Visit(search);
            if (Names == kEventTerm)
                search.VisitEvent(id.tag);
            else if (Names == kTriggerTerm)
                search.VisitTrigger(id.tag);
        }

        class eTerm_rand : public eLaterTerm
        {
        public:
            const char* Keyword() const override { return "rand"; }
            void Properties() override
            {
                eTerm::Properties();
                DDA::Property("value", value);
            }
            // One draw at the start of game mode and at each switch-off of the trigger (or before
            // each test of a statement): the same answer in between.
            void Prepare() override { draw = XRnd::CurrentRandomizer().Unit(); }
            void Rearm() override { draw = XRnd::CurrentRandomizer().Unit(); }
            bool Evaluate(const eContext&) override { return value >= draw; }
            void DescribeArgs(SelectionText& text) const override
            {
                char piece[48];
                std::snprintf(piece, sizeof(piece), "<< %g", double(value));
                text.Piece(piece);
            }
            float value = 1.0f;
            float draw = 0.0f;
        };

        class eTerm_signal : public eLaterTerm
        {
        public:
            const char* Keyword() const override { return "signal"; }
            void Properties() override
            {
                eTerm::Properties();
                IdKey("zone", zone);
                DDA::Property("reset_signals", resetSignals, DDA::Attr().Written(!resetSignals));
            }
            void Visit(eSearch& search) override
            {
                eTerm::Visit(search);
                search.VisitZone(zone.tag);
            }
            eRemapableId zone;
            bool resetSignals = true;
        };

        class eTerm_task : public eLaterTerm
        {
        public:
            const char* Keyword() const override { return "task"; }
            void Properties() override
            {
                eTerm::Properties();
                IdKey("name", name);
                DDA::EnumProperty("state", state, kTaskStates, &DDA::Attr().Written(state != 1));
            }
            eRemapableId name;
            int32_t state = 1;
        };

        const char* const kDifficultyTerm[] = {"difficulty", "level"};
        const char* const kSideTerm[] = {"side", "side"};

        // "difficulty" "level" and "side" "side": one tag each.
        template <const char* const* Names>
        class eTagTerm : public eLaterTerm
        {
        public:
            const char* Keyword() const override { return Names[0]; }
            void Properties() override
            {
                eTerm::Properties();
                DDA::Property(Names[1], tag, DDA::Attr().Written(!tag.IsEmpty()));
            }
            // The scene's difficulty or side.
            bool Evaluate(const eContext&) override
            {
                const Scene::eManager* manager = Scene::SceneManager();
                if (!manager)
                    return false;
                return tag == (Names == kDifficultyTerm ? manager->difficulty : manager->side);
            }
            void DescribeArgs(SelectionText& text) const override
            {
                if (!tag.IsEmpty())
                    text.Piece(tag.Text());
            }
            eTag tag;
        };

        class eTerm_cmp_i : public eLaterTerm
        {
        public:
            const char* Keyword() const override { return "cmp_i"; }
            void Properties() override
            {
                eTerm::Properties();
                DDA::Property("var", var, DDA::Attr().Written(!var.empty()).Quoted());
                DDA::EnumProperty("op", op, kCmpOpNames);
                DDA::Property("value", value, DDA::Attr().Written(!value.empty()).Quoted());
            }
            void Visit(eSearch& search) override
            {
                eTerm::Visit(search);
                ReportVarValue(var, search);
                ReportVarValue(value, search);
            }
            std::string var;
            int32_t op = CMP_GT;
            std::string value;
        };

        class eTerm_mined : public eLaterTerm
        {
        public:
            const char* Keyword() const override { return "mined"; }
            void Properties() override
            {
                eTerm::Properties();
                DDA::Property("player", player, DDA::Attr().Written(player >= 0 && player <= 17));
                DDA::EnumProperty("type", type, kMineTypes, &DDA::Attr().Written(type != 0));
                IdKey("zone", zone);
                DDA::Property("infill", infill, DDA::Attr().Written(!infill.empty()).Quoted());
            }
            int32_t player = 255;
            int32_t type = 0;
            void Visit(eSearch& search) override
            {
                eTerm::Visit(search);
                search.VisitZone(zone.tag);
            }
            eRemapableId zone;
            std::string infill;
        };

        class eTerm_mod : public eLaterTerm
        {
        public:
            const char* Keyword() const override { return "mod"; }
            void Properties() override
            {
                eTerm::Properties();
                DDA::Property("name", name, DDA::Attr().Written(!name.empty()).Quoted());
            }
            std::string name;
        };

        // In registration order: a walk of the registry meets them in reverse.
        eTermFactory registrations[] = {
            {"camera", &Make<eTerm_camera>},
            {"altitude", &Make<eTerm_altitude>},
            {"arrival", &Make<eTerm_arrival>},
            {"crew", &Make<eTerm_crew>},
            {"entities", &Make<eTerm_entities>},
            {"inventory", &Make<eTerm_inventory>},
            {"linked", &Make<eTerm_linked>},
            {"near", &Make<eTerm_near>},
            {"reinforcements_score", &Make<eTerm_reinforcements_score>},
            {"see_actors", &Make<eTerm_see_actors>},
            {"see_enemy", &Make<eTerm_see_enemy>},
            {"cmp_i", &Make<eTerm_cmp_i>},
            {"difficulty", &Make<eTagTerm<kDifficultyTerm>>},
            {"event", &Make<eNamedTerm<kEventTerm>>},
            {"mined", &Make<eTerm_mined>},
            {"mission_option", &Make<eNamedTerm<kMissionOptionTerm>>},
            {"mod", &Make<eTerm_mod>},
            {"rand", &Make<eTerm_rand>},
            {"side", &Make<eTagTerm<kSideTerm>>},
            {"signal", &Make<eTerm_signal>},
            {"task", &Make<eTerm_task>},
            {"trigger", &Make<eNamedTerm<kTriggerTerm>>},
            {"waypoint_canmove", &Make<eTerm_waypoint_canmove>},
        };
    }
}
