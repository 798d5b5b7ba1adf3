#include "entity/boarder.h"

#include <cmath>
#include <limits>

#include "core/report.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/emit_rule.h"
#include "scene/registrator.h"
#include "text/format.h"

namespace BoarderDetail
{
    eSDLKeyword* keywords = nullptr;
    eSDLKeyword k303(keywords, "Link", 303);
    eSDLKeyword k304(keywords, "Node", 304);
    eSDLKeyword k305(keywords, "Place", 305);
    eSDLKeyword k306(keywords, "Door", 306);
    eSDLKeyword k307(keywords, "Attach", 307);
    eSDLKeyword k308(keywords, "Anm", 308);
    eSDLKeyword k309(keywords, "Forward", 309);
    eSDLKeyword k310(keywords, "Reverse", 310);
    eSDLKeyword k311(keywords, "Begin", 311);
    eSDLKeyword k312(keywords, "Loop", 312);
    eSDLKeyword k313(keywords, "End", 313);
    eSDLKeyword k314(keywords, "Base", 314);
    eSDLKeyword k315(keywords, "Speed", 315);
    eSDLKeyword k316(keywords, "Queue", 316);
    eSDLKeyword k317(keywords, "PutOn", 317);
    eSDLKeyword k318(keywords, "PutOff", 318);
    eSDLKeyword k319(keywords, "LinkEnd", 319);
    eSDLKeyword k320(keywords, "LinkBegin", 320);
    eSDLKeyword k321(keywords, "Chain", 321);
    eSDLKeyword k322(keywords, "fix_orientation", 322);
    eSDLKeyword k323(keywords, "rotate", 323);
    eSDLKeyword k324(keywords, "auto_release_time", 324);
    eSDLKeyword k326(keywords, "Walker", 326);
    eSDLKeyword k327(keywords, "State", 327);
    eSDLKeyword k328(keywords, "Actor", 328);
    eSDLKeyword k329(keywords, "Selected", 329);
    eSDLKeyword k330(keywords, "From", 330);
    eSDLKeyword k331(keywords, "Next", 331);
    eSDLKeyword k332(keywords, "To", 332);
    eSDLKeyword k333(keywords, "Edge", 333);
    eSDLKeyword k334(keywords, "OnExit", 334);
    eSDLKeyword k335(keywords, "Animating", 335);
    eSDLKeyword k336(keywords, "Alpha", 336);
    eSDLKeyword k337(keywords, "ChainDoor", 337);

    constexpr const char* kSource = "eGameEntityBoarder";
    // Metres per second into world units per quant.
    constexpr float kSpeedScale = 0.02f;
    const eTag kFsm("[fsm]");

    [[noreturn]] void Unexpected(eSDLReader& reader)
    {
        reader.ReportError(kSource, 0, "unexpected token");
    }

    // An optional integer flag; no number means true.
    bool ReadFlag(eSDLReader& reader)
    {
        return reader.Peek(TOKEN_NUMBER) ? reader.ReadInteger() != 0 : true;
    }

    void SetBit(uint8_t& word, uint8_t bit, bool on)
    {
        word = on ? uint8_t(word | bit) : uint8_t(word & ~bit);
    }

    template <class T>
    void CheckRoom(eSDLReader& reader, const std::vector<T>& list)
    {
        if (list.size() >= Entity::eBoarder::kMaxEntries)
            reader.ReportError(kSource, 0, "Too many boarder entries");
    }

    uint8_t ReadSteps(eSDLReader& reader)
    {
        uint8_t steps = 0;
        while (reader.Peek(TOKEN_KEYWORD))
        {
            const int32_t id = reader.ReadKeyword();
            if (id != 317 && id != 318)
                Unexpected(reader);
            SetBit(steps, id == 317 ? Entity::STEP_PUT_ON : Entity::STEP_PUT_OFF, ReadFlag(reader));
        }
        return steps;
    }

    void ReadPhases(eSDLReader& reader, Entity::eBoardPhases& phases)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            const int32_t id = reader.ReadKeywordBlock();
            switch (id)
            {
            case 311:
            case 312:
            case 313:
            case 314:
            {
                Entity::eBoardPhase& phase = id == 311 ? phases.begin : id == 312 ? phases.loop : id == 313 ? phases.end : phases.base;
                phase.animation = reader.ReadString();
                if (reader.Peek(TOKEN_NUMBER))
                {
                    phase.rate = reader.ReadNumber();
                    if (!std::isfinite(phase.rate))
                        reader.ReportError(kSource, 0, "Invalid boarder value");
                }
                if (reader.Peek(TOKEN_KEYWORD))
                {
                    const int32_t mode = reader.ReadKeyword();
                    if (mode == 319)
                        phase.linkMode = Entity::eBoardPhase::LINK_END;
                    else if (mode == 320)
                        phase.linkMode = Entity::eBoardPhase::LINK_BEGIN;
                    else
                        Unexpected(reader);
                }
                break;
            }
            case 315:
            {
                const float speed = reader.ReadNumber();
                // A walker at a speed below zero or without a finite one never reaches the edge's end.
                if (!(speed >= 0.0f) || !std::isfinite(speed))
                    reader.ReportError(kSource, 0, "Invalid boarder value");
                phases.speed = speed * kSpeedScale;
                break;
            }
            case 322: SetBit(phases.flags, Entity::eBoardPhases::FIX_ORIENTATION, ReadFlag(reader)); break;
            case 323: SetBit(phases.flags, Entity::eBoardPhases::ROTATE, ReadFlag(reader)); break;
            default: Unexpected(reader);
            }
            reader.ReadBlockEnd();
        }
    }

    // A saved walker's entry that does not read is skipped with a warning; the scene reads on.
    struct eBadWalker
    {
    };

    int64_t ReadSavedInteger(eSDLReader& reader, int64_t low, int64_t high)
    {
        if (!reader.Peek(TOKEN_INTEGER))
            throw eBadWalker{};
        const int64_t number = reader.ReadInt64();
        if (number < low || number > high)
            throw eBadWalker{};
        return number;
    }

    std::string ReadSavedString(eSDLReader& reader)
    {
        if (!reader.Peek(TOKEN_STRING))
            throw eBadWalker{};
        return reader.ReadString();
    }

    void ReadNodeRef(eSDLReader& reader, Entity::eBoardNodeRef& node)
    {
        node.entityId = int32_t(ReadSavedInteger(reader, -1, std::numeric_limits<uint32_t>::max()));
        if (node.entityId != -1)
        {
            uint32_t id = uint32_t(node.entityId);
            Scene::RemapEntityId(id);
            node.entityId = int32_t(id);
        }
        node.kind = int32_t(ReadSavedInteger(reader, Entity::POINT_NODE, Entity::POINT_ATTACH));
        if (node.kind == Entity::POINT_PLACE)
            node.place = int16_t(ReadSavedInteger(reader, -1, std::numeric_limits<int16_t>::max()));
        else
            node.bone = ReadSavedString(reader);
        node.set = true;
    }

    void WriteNodeRef(eSDLWriter& writer, int32_t keyword, const Entity::eBoardNodeRef& node)
    {
        if (!node.set)
            return;
        writer.WriteKeywordBlock(keyword).WriteInt64(uint32_t(node.entityId)).WriteInt32(node.kind);
        if (node.kind == Entity::POINT_PLACE)
            writer.WriteInt32(node.place);
        else
            writer.WriteString(node.bone);
        writer.EndBlock();
    }
}

namespace Entity
{
    eBoardWalkerSave::eBoardWalkerSave(const eBoardWalkerSave& other)
    {
        *this = other;
    }

    eBoardWalkerSave& eBoardWalkerSave::operator=(const eBoardWalkerSave& other)
    {
        if (this == &other)
            return *this;
        if (other.emitRule)
            other.emitRule->AddRef();
        if (emitRule)
            emitRule->Release();
        state = other.state;
        actorId = other.actorId;
        hasActor = other.hasActor;
        selected = other.selected;
        animating = other.animating;
        progress = other.progress;
        from = other.from;
        next = other.next;
        goal = other.goal;
        emitRule = other.emitRule;
        chainDoor = other.chainDoor;
        return *this;
    }

    eBoardWalkerSave::~eBoardWalkerSave()
    {
        if (emitRule)
            emitRule->Release();
    }

    eBoarder::~eBoarder() = default;

    eBoarder& EmptyBoarder()
    {
        static eBoarder empty;
        return empty;
    }

    const eBoardAnim& eBoarder::DefaultAnim()
    {
        static const eBoardAnim anim;
        return anim;
    }

    const eBoardAnim& eBoarder::FsmAnim()
    {
        static const eBoardAnim anim;
        return anim;
    }

    const eBoardPoint* eBoarder::FindPoint(const eTag& name) const
    {
        for (const eBoardPoint& point : points)
            if (point.name == name)
                return &point;
        return nullptr;
    }

    const eBoardAnim* eBoarder::FindAnim(const eTag& name) const
    {
        for (const eBoardAnim& anim : anims)
            if (anim.name == name)
                return &anim;
        return nullptr;
    }

    eBoardDoor* eBoarder::FindDoor(const eTag& name)
    {
        for (eBoardDoor& door : doors)
            if (door.name == name)
                return &door;
        return nullptr;
    }

    const eBoardAnim& eBoarder::AnimOf(const eBoardLink& link) const
    {
        if (link.animationSet == BoarderDetail::kFsm)
            return FsmAnim();
        if (!link.animationSet.IsEmpty())
            if (const eBoardAnim* anim = FindAnim(link.animationSet))
                return *anim;
        return DefaultAnim();
    }

    eResource* eBoarder::CreateSameClass() const
    {
        return eReferenced::New<eBoarder>();
    }

    void eBoarder::CopyFrom(const eResource& source, uint32_t requestFlags)
    {
        eResource::CopyFrom(source, requestFlags);
        const auto* other = dynamic_cast<const eBoarder*>(&source);
        if (!other)
            return;
        points = other->points;
        links = other->links;
        anims = other->anims;
        doors.clear();
        doors.reserve(other->doors.size());
        for (const eBoardDoor& door : other->doors)
        {
            eBoardDoor& copy = doors.emplace_back();
            copy.name = door.name;
            copy.queue = door.queue;
            copy.chain = door.chain;
            copy.autoReleaseTime = door.autoReleaseTime;
        }
    }

    void eBoarder::ReadBlock(int32_t phase, eSDLReader& reader)
    {
        using namespace BoarderDetail;
        if (phase != 0)
            return;
        reader.PushKeywords(keywords);
        if (!reader.Peek(TOKEN_KEYWORD))
        {
            reader.PopKeywords();
            eResource::ReadBlock(phase, reader);
            return;
        }
        switch (reader.ReadKeyword())
        {
        case 304: ReadPoint(POINT_NODE, reader); break;
        case 305: ReadPoint(POINT_PLACE, reader); break;
        case 307: ReadPoint(POINT_ATTACH, reader); break;
        case 306: ReadDoor(reader); break;
        case 303: ReadLink(reader); break;
        case 308: ReadAnim(reader); break;
        case 326: ReadWalker(reader); break;
        default: Unexpected(reader);
        }
        reader.PopKeywords();
    }

    void eBoarder::ReadPoint(uint32_t kind, eSDLReader& reader)
    {
        const eTag name(reader.ReadString());
        if (FindPoint(name))
            return;
        BoarderDetail::CheckRoom(reader, points);
        points.push_back({kind, name});
    }

    void eBoarder::ReadDoor(eSDLReader& reader)
    {
        using namespace BoarderDetail;
        const eTag name(reader.ReadString());
        if (FindPoint(name))
        {
            reader.SkipBlock(true);
            return;
        }
        CheckRoom(reader, points);
        points.push_back({POINT_DOOR, name});
        eBoardDoor& door = doors.emplace_back();
        door.name = name;
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            switch (reader.ReadKeywordBlock())
            {
            case 316: door.queue = reader.Peek(TOKEN_NUMBER) ? reader.ReadInteger() : eBoardDoor::kUnlimitedQueue; break;
            case 321: door.chain = eTag(reader.ReadString()); break;
            case 324:
            {
                const float seconds = reader.ReadNumber();
                // Quants are 32 bits: some 49 days.
                if (!(seconds >= 0.0f && seconds <= 4.0e6f))
                    reader.ReportError(kSource, 0, "Invalid boarder value");
                door.autoReleaseTime = uint32_t(seconds * 1000.0f);
                break;
            }
            default: Unexpected(reader);
            }
            reader.ReadBlockEnd();
        }
    }

    void eBoarder::ReadLink(eSDLReader& reader)
    {
        using namespace BoarderDetail;
        CheckRoom(reader, links);
        eBoardLink link;
        link.from = eTag(reader.ReadString());
        link.to = eTag(reader.ReadString());
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            switch (reader.ReadKeywordBlock())
            {
            case 308: link.animationSet = eTag(reader.ReadString()); break;
            case 309: link.forwardSteps = ReadSteps(reader); break;
            case 310: link.reverseSteps = ReadSteps(reader); break;
            case 321: link.chain = eTag(reader.ReadString()); break;
            default: Unexpected(reader);
            }
            reader.ReadBlockEnd();
        }
        links.push_back(link);
    }

    void eBoarder::ReadAnim(eSDLReader& reader)
    {
        using namespace BoarderDetail;
        const eTag name(reader.ReadString());
        eBoardAnim* anim = const_cast<eBoardAnim*>(FindAnim(name));
        if (!anim)
        {
            CheckRoom(reader, anims);
            anim = &anims.emplace_back();
            anim->name = name;
        }
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            switch (reader.ReadKeywordBlock())
            {
            case 309: ReadPhases(reader, anim->forward); break;
            case 310: ReadPhases(reader, anim->reverse); break;
            default: Unexpected(reader);
            }
            reader.ReadBlockEnd();
        }
    }

    void eBoarder::ReadWalker(eSDLReader& reader)
    {
        using namespace BoarderDetail;
        eBoardWalkerSave walker;
        int32_t depth = 0;
        try
        {
            if (savedWalkers.size() >= kMaxEntries)
                throw eBadWalker{};
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                reader.ReadBlockStart();
                depth = 1;
                if (!reader.Peek(TOKEN_KEYWORD))
                    throw eBadWalker{};
                switch (reader.ReadKeyword())
                {
                case 328:
                {
                    uint16_t id = uint16_t(ReadSavedInteger(reader, 0, 0xFFFF));
                    Scene::RemapActorId(id);
                    walker.actorId = id;
                    walker.hasActor = true;
                    break;
                }
                case 327: walker.state = uint32_t(ReadSavedInteger(reader, 0, kStates - 1)); break;
                case 329: walker.selected = ReadFlag(reader); break;
                case 330: ReadNodeRef(reader, walker.from); break;
                case 331: ReadNodeRef(reader, walker.next); break;
                case 332: ReadNodeRef(reader, walker.goal); break;
                case 335: walker.animating = ReadFlag(reader); break;
                case 336:
                {
                    if (!reader.Peek(TOKEN_NUMBER))
                        throw eBadWalker{};
                    const float progress = reader.ReadNumber();
                    if (!(progress >= 0.0f && progress <= 1.0f))
                        throw eBadWalker{};
                    walker.progress = progress;
                    break;
                }
                case 334:
                {
                    const std::string rule = ReadSavedString(reader);
                    if (walker.emitRule)
                        throw eBadWalker{};
                    walker.emitRule = Order::CreateEmitTo(rule);
                    if (walker.emitRule)
                        walker.emitRule->Read(reader);
                    else
                        reader.SkipBlock(true);
                    break;
                }
                case 337: walker.chainDoor = eTag(ReadSavedString(reader)); break;
                default: throw eBadWalker{};
                }
                reader.ReadBlockEnd();
                depth = 0;
            }
        }
        catch (const eBadWalker&)
        {
            WarningString(eReportPlace{kSource, 0}, "unexpected token: saved walker skipped");
            // The rest of the sub-entry (when inside one), then the rest of the walker's entry.
            if (depth == 1)
                reader.SkipBlock(false);
            reader.SkipBlock(true);
            return;
        }
        savedWalkers.push_back(walker);
    }

    void eBoarder::Write(eSDLWriter& writer, const eResource* prototype)
    {
        using namespace BoarderDetail;
        writer.PushKeywords(keywords);
        for (const eBoardWalkerSave& walker : savedWalkers)
        {
            writer.WriteKeywordBlock(326);
            if (walker.hasActor)
                writer.WriteKeywordBlock(328).WriteInt32(walker.actorId).EndBlock();
            if (walker.state != 0)
                writer.WriteKeywordBlock(327).WriteInt32(int32_t(walker.state)).EndBlock();
            if (walker.selected)
                writer.WriteKeywordBlock(329).EndBlock();
            WriteNodeRef(writer, 330, walker.from);
            WriteNodeRef(writer, 331, walker.next);
            WriteNodeRef(writer, 332, walker.goal);
            if (walker.animating)
                writer.WriteKeywordBlock(335).EndBlock();
            if (walker.progress != 0.0f)
                writer.WriteKeywordBlock(336).WriteFloat(walker.progress).EndBlock();
            if (walker.emitRule)
            {
                writer.WriteKeywordBlock(334).WriteString(walker.emitRule->Name());
                walker.emitRule->Write(writer);
                writer.EndBlock();
            }
            if (!walker.chainDoor.IsEmpty())
                writer.WriteKeywordBlock(337).WriteString(walker.chainDoor.ToString()).EndBlock();
            writer.EndBlock().NewLine();
        }
        writer.PopKeywords();
    }
}
