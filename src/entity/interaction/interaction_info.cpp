#include "entity/interaction/interaction_info.h"

#include <cmath>
#include <cstring>

#include "base/console_writer.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/bone.h"
#include "entity/entity_network.h"
#include "entity/game_entity.h"
#include "entity/skeleton.h"
#include "entity/volume.h"
#include "io/stream.h"
#include "scene/unit_ref.h"
#include "text/conversions.h"
#include "text/format.h"

namespace InteractionInfoDetail
{
    eSDLKeyword* keywords = nullptr;
    eSDLKeyword kName(keywords, "Name", 1);
    eSDLKeyword kPosition(keywords, "Position", 2);
    eSDLKeyword kDirection(keywords, "Direction", 3);
    eSDLKeyword kNormal(keywords, "Normal", 4);
    eSDLKeyword kVolume(keywords, "Volume", 5);
    eSDLKeyword kComponent(keywords, "Component", 6);
    eSDLKeyword kStuff(keywords, "Stuff", 7);

    using namespace Interaction;

    // Not kept in a save: data, bullet, effector and bone.
    constexpr uint32_t kUnsaved = INFO_DATA | INFO_BULLET | INFO_EFFECTOR | INFO_BONE;

    bool Finite(const GenericVec3& v)
    {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    }

    std::string VectorText(const GenericVec3& v)
    {
        return eFormat("%1% %2% %3%").Arg(v.x).Arg(v.y).Arg(v.z).Text();
    }

    std::string StuffText(const Scene::eStuff* stuff)
    {
        return stuff ? stuff->tags.ToString(' ') : std::string();
    }

    std::string BulletText(const eBullet* bullet)
    {
        const eInfoServices& services = InfoServices();
        return bullet && services.bulletStuff ? StuffText(services.bulletStuff(*bullet)) : std::string();
    }

    void WriteVector(eSDLWriter& writer, const GenericVec3& v)
    {
        writer.WriteFloat(v.x).WriteFloat(v.y).WriteFloat(v.z);
    }


    GenericVec3 ReadVector(eSDLReader& reader)
    {
        GenericVec3 v;
        v.x = reader.ReadNumber();
        v.y = reader.ReadNumber();
        v.z = reader.ReadNumber();
        if (!Finite(v))
            reader.ReportError("eInteractionInfo", 236, "unexpected token");
        return v;
    }

    void PutVector(IO::eStream& stream, const GenericVec3& v)
    {
        stream.WriteValue(v.x);
        stream.WriteValue(v.y);
        stream.WriteValue(v.z);
    }

    GenericVec3 GetVector(IO::eStream& stream)
    {
        GenericVec3 v;
        v.x = stream.ReadValue<float>();
        v.y = stream.ReadValue<float>();
        v.z = stream.ReadValue<float>();
        return v;
    }

    bool GetText(IO::eStream& stream, std::string& out)
    {
        const uint32_t length = stream.ReadLength();
        if (stream.Failed() || length > eInfo::kMaxStreamText || int64_t(length) > stream.Length() - stream.Position())
            return false;
        out.assign(length, '\0');
        if (length)
            stream.Read(out.data(), length);
        return !stream.Failed();
    }

    void PutText(IO::eStream& stream, const std::string& text)
    {
        stream.WriteStdString(text.size() > eInfo::kMaxStreamText ? text.substr(0, eInfo::kMaxStreamText) : text);
    }

    eGameEntity* FindGameEntity(uint32_t id)
    {
        return dynamic_cast<eGameEntity*>(Entity::FindRegisteredEntity(id));
    }
}

namespace Interaction
{
    using namespace InteractionInfoDetail;

    void WriteStreamText(IO::eStream& stream, const std::string& text)
    {
        PutText(stream, text);
    }

    bool ReadStreamText(IO::eStream& stream, std::string& out)
    {
        return GetText(stream, out);
    }

    eInfoServices& InfoServices()
    {
        static eInfoServices services;
        return services;
    }

    eInfo::eInfo(eGameEntity* entity) : entity(entity), flags(entity ? INFO_ENTITY : 0u) {}

    eInfo::~eInfo() = default;

    void eInfo::SetEntity(eGameEntity* value)
    {
        entity = value;
        SetBit(INFO_ENTITY, value != nullptr);
    }

    void eInfo::SetEffector(eGameEntity* value)
    {
        effector = value;
        SetBit(INFO_EFFECTOR, value != nullptr);
    }

    void eInfo::SetVolume(Entity::eVolume* value)
    {
        volume = value;
        volumeName = value ? value->Name() : eTag();
        SetBit(INFO_VOLUME, value != nullptr);
    }

    void eInfo::SetComponent(Actor::eComponent* value)
    {
        component = value;
        const eInfoServices& services = InfoServices();
        componentName = value && services.componentName ? services.componentName(*value) : eTag();
        SetBit(INFO_COMPONENT, value != nullptr);
    }

    void eInfo::SetBullet(eBullet* value)
    {
        bullet = value;
        if (!value)
        {
            SetBit(INFO_BULLET, false);
            return;
        }
        const eInfoServices& services = InfoServices();
        stuff = services.bulletStuff ? services.bulletStuff(*value) : nullptr;
        // No stuff bit without a stuff: readers of the bit use the pointer.
        SetBit(INFO_STUFF, stuff != nullptr);
        flags |= INFO_BULLET;
    }

    void eInfo::SetStuff(const Scene::eStuff* value)
    {
        stuff = value;
        SetBit(INFO_STUFF, value != nullptr);
    }

    void eInfo::SetBone(eBone* value)
    {
        bone = value;
        SetBit(INFO_BONE, value != nullptr);
    }

    void eInfo::SetPosition(const GenericVec3& value)
    {
        position = value;
        flags |= INFO_POSITION;
    }

    void eInfo::SetDirection(const GenericVec3& value)
    {
        direction = value;
        flags |= INFO_DIRECTION;
    }

    void eInfo::SetNormal(const GenericVec3& value)
    {
        normal = value;
        flags |= INFO_NORMAL;
    }

    void eInfo::SetVolumeSide(int32_t value)
    {
        volumeSide = value;
        flags |= INFO_VOLUME_SIDE;
    }

    void eInfo::SetName(const eTag& value)
    {
        name = value;
        flags |= INFO_NAME;
    }

    void eInfo::SetDataFloat(float value)
    {
        std::memcpy(&data, &value, sizeof data);
        flags |= INFO_DATA;
    }

    void eInfo::SetDataInt(int32_t value)
    {
        data = uint32_t(value);
        flags |= INFO_DATA;
    }

    float eInfo::DataFloat() const
    {
        float value;
        std::memcpy(&value, &data, sizeof value);
        return value;
    }

    void eInfo::FindComponentAgain()
    {
        component = nullptr;
        const eInfoServices& services = InfoServices();
        if (!componentName.IsEmpty() && entity && (entity->classBits & eEntity::CLASS_ACTOR) && services.findComponent)
            component = services.findComponent(*entity, componentName);
        SetBit(INFO_COMPONENT, component != nullptr);
    }

    void eInfo::FindVolumeAgain()
    {
        volume = nullptr;
        if (!volumeName.IsEmpty() && entity)
            volume = entity->FindVolume(volumeName);
        SetBit(INFO_VOLUME, volume != nullptr);
    }

    void eInfo::SetDetached(bool detached)
    {
        SetBit(INFO_DETACHED, detached);
        flags &= ~uint32_t(INFO_EFFECTOR);
        effector = nullptr;
        if (detached)
            return;
        FindComponentAgain();
        FindVolumeAgain();
        bone = nullptr;
        bullet = nullptr;
        flags &= ~uint32_t(INFO_BONE | INFO_BULLET);
    }

    void eInfo::Rebind(uint32_t request)
    {
        if (request & 1)
            FindComponentAgain();
        if (request & 2)
            FindVolumeAgain();
    }

    void eInfo::DumpToConsole() const
    {
        {
            Console::eWriter line(Console::e_debug);
            line << "Info entity: \"" << DescribeEntity(entity) << "\"";
            if (Has(INFO_DETACHED))
                line << " [frozen]";
        }
        auto item = [](const char* label, const std::string& text) { Console::eWriter(Console::e_debug) << label << text; };
        if (Has(INFO_POSITION))
            item("  Position: ", VectorText(position));
        if (Has(INFO_DIRECTION))
            item("  Direction: ", VectorText(direction));
        if (Has(INFO_NORMAL))
            item("  Normal: ", VectorText(normal));
        if (Has(INFO_BULLET))
            item("  Bullet: ", BulletText(bullet));
        if (Has(INFO_EFFECTOR))
            item("  Effector: ", "\"" + DescribeEntity(effector) + "\"");
        if (Has(INFO_VOLUME))
            item("  Volume: ", volumeName.ToString());
        if (Has(INFO_VOLUME_SIDE))
            item("  Volume side: ", std::to_string(volumeSide));
        if (Has(INFO_COMPONENT))
            item("  Component: ", componentName.ToString());
        if (Has(INFO_BONE))
            item("  Bone: ", bone ? bone->name.ToString() : std::string());
        if (Has(INFO_NAME))
            item("  Name: ", name.ToString());
        if (Has(INFO_DATA))
            item("  Data: ", std::string(FloatToText(DataFloat())) + " (" + std::to_string(DataInt()) + ")");
    }

    std::string eInfo::ToString() const
    {
        std::string text = DescribeEntity(entity);
        if (Has(INFO_DETACHED))
            text += " [frozen]";
        if (Level())
            text += eFormat(" cid:%1%").Arg(int32_t(Level())).Text();
        if (EventByte())
            text += eFormat(" iid:%1%").Arg(int32_t(EventByte())).Text();
        auto item = [&text](bool present, const char* format, const std::string& value) {
            if (present)
                text += eFormat(format).Arg(value).Text();
        };
        item(Has(INFO_POSITION), "\n  Position: %1%", VectorText(position));
        item(Has(INFO_DIRECTION), "\n  Direction: %1%", VectorText(direction));
        item(Has(INFO_NORMAL), "\n  Normal: %1%", VectorText(normal));
        item(Has(INFO_BULLET), "\n  Bullet: %1%", BulletText(bullet));
        if (Has(INFO_EFFECTOR))
            text += "\n  Effector: \"" + DescribeEntity(effector) + "\"";
        item(Has(INFO_VOLUME), "\n  Volume: %1%", volumeName.ToString());
        item(Has(INFO_VOLUME_SIDE), "\n  Volume side: %1%", std::to_string(volumeSide));
        item(Has(INFO_COMPONENT), "\n  Component: %1%", componentName.ToString());
        item(Has(INFO_BONE), "\n  Bone: %1%", bone ? bone->name.ToString() : std::string());
        item(Has(INFO_NAME), "\n  Name: %1%", name.ToString());
        item(Has(INFO_DATA), "\n  Data: %1%", FloatToText(DataFloat()));
        return text;
    }

    void eInfo::Write(eSDLWriter& writer) const
    {
        const uint32_t kept = flags & ~kUnsaved;
        if (kept == 0)
            return;
        writer.PushKeywords(InteractionInfoDetail::keywords);
        writer.WriteInt32(int32_t(kept));
        if (Has(INFO_NAME))
            writer.WriteKeywordBlock(1).WriteString(name.ToString()).EndBlock();
        if (Has(INFO_POSITION))
        {
            WriteVector(writer.WriteKeywordBlock(2), position);
            writer.EndBlock();
        }
        if (Has(INFO_DIRECTION))
        {
            WriteVector(writer.WriteKeywordBlock(3), direction);
            writer.EndBlock();
        }
        if (Has(INFO_NORMAL))
        {
            WriteVector(writer.WriteKeywordBlock(4), normal);
            writer.EndBlock();
        }
        if (Has(INFO_VOLUME))
            writer.WriteKeywordBlock(5).WriteString(volumeName.ToString()).EndBlock();
        if (Has(INFO_COMPONENT))
            writer.WriteKeywordBlock(6).WriteString(componentName.ToString()).EndBlock();
        if (Has(INFO_STUFF) && stuff)
        {
            writer.WriteKeywordBlock(7);
            stuff->tags.Write(writer);
            writer.EndBlock();
        }
        writer.PopKeywords();
    }

    void eInfo::Read(eSDLReader& reader)
    {
        reader.PushKeywords(InteractionInfoDetail::keywords);
        // An empty block (nothing was worth keeping) leaves the word 0.
        if (reader.Peek(TOKEN_INTEGER))
            flags = uint32_t(reader.ReadInteger());
        // Pointers come back only through the blocks below; a bit without its pointer would be trusted.
        flags &= ~(kUnsaved | INFO_STUFF | INFO_VOLUME | INFO_COMPONENT);
        flags = entity ? (flags | INFO_ENTITY) : (flags & ~uint32_t(INFO_ENTITY));
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const int32_t id = reader.Peek(TOKEN_KEYWORD) ? reader.ReadKeyword() : 0;
            switch (id)
            {
            case 1: name = eTag(reader.ReadString()); break;
            case 2: position = ReadVector(reader); break;
            case 3: direction = ReadVector(reader); break;
            case 4: normal = ReadVector(reader); break;
            case 5:
                volumeName = eTag(reader.ReadString());
                FindVolumeAgain();
                break;
            case 6:
                componentName = eTag(reader.ReadString());
                FindComponentAgain();
                break;
            case 7:
            {
                eTags tags;
                tags.Read(reader, false);
                stuff = Scene::eStuffs::FindByTags(tags.ToString(' '), "A saved interaction record");
                SetBit(INFO_STUFF, stuff != nullptr);
                break;
            }
            default: reader.ReportError("eInteractionInfo", 236, "unexpected token");
            }
            reader.ReadBlockEnd();
        }
        reader.PopKeywords();
    }

    void eInfo::WriteStream(IO::eStream& stream) const
    {
        if (flags == 0)
            return;
        const eInfoServices& services = InfoServices();
        const uint32_t bulletId = bullet && services.bulletId ? services.bulletId(*bullet) : 0;
        uint32_t word = flags;
        if (bulletId == 0)
            word &= ~uint32_t(INFO_BULLET);
        stream.WriteValue(word);
        if (word & INFO_DATA)
            stream.WriteValue(data);
        if (word & INFO_POSITION)
            PutVector(stream, position);
        if (word & INFO_DIRECTION)
            PutVector(stream, direction);
        if (word & INFO_NORMAL)
            PutVector(stream, normal);
        if (word & INFO_VOLUME_SIDE)
            stream.WriteValue(volumeSide);
        if (word & INFO_STUFF)
            PutText(stream, StuffText(stuff));
        if (word & INFO_BULLET)
            stream.WriteValue(bulletId);
        if (word & INFO_ENTITY)
            stream.WriteValue(uint32_t(entity ? entity->id : Scene::kNoEntityId));
        if (word & INFO_EFFECTOR)
            stream.WriteValue(uint32_t(effector ? effector->id : Scene::kNoEntityId));
        if (word & INFO_VOLUME)
            PutText(stream, volumeName.ToString());
        if (word & INFO_COMPONENT)
            PutText(stream, componentName.ToString());
        if (word & INFO_BONE)
            PutText(stream, bone ? bone->name.ToString() : std::string());
        if (word & INFO_NAME)
            PutText(stream, name.ToString());
    }

    bool eInfo::ReadStream(IO::eStream& stream)
    {
        *this = eInfo();
        flags = stream.ReadValue<uint32_t>();
        if (flags & INFO_DATA)
            data = stream.ReadValue<uint32_t>();
        if (flags & INFO_POSITION)
            position = GetVector(stream);
        if (flags & INFO_DIRECTION)
            direction = GetVector(stream);
        if (flags & INFO_NORMAL)
            normal = GetVector(stream);
        if (flags & INFO_VOLUME_SIDE)
            volumeSide = stream.ReadValue<int32_t>();
        if (stream.Failed() || !Finite(position) || !Finite(direction) || !Finite(normal))
            return false;
        std::string text;
        if (flags & INFO_STUFF)
        {
            if (!GetText(stream, text))
                return false;
            stuff = Scene::eStuffs::FindByTags(text, "A peer's interaction record");
            SetBit(INFO_STUFF, stuff != nullptr);
        }
        if (flags & INFO_BULLET)
        {
            const uint32_t id = stream.ReadValue<uint32_t>();
            const eInfoServices& services = InfoServices();
            bullet = services.findBullet && !stream.Failed() ? services.findBullet(id) : nullptr;
            SetBit(INFO_BULLET, bullet != nullptr);
        }
        if (flags & INFO_ENTITY)
        {
            entity = FindGameEntity(stream.ReadValue<uint32_t>());
            SetBit(INFO_ENTITY, entity != nullptr);
        }
        if (flags & INFO_EFFECTOR)
        {
            effector = FindGameEntity(stream.ReadValue<uint32_t>());
            SetBit(INFO_EFFECTOR, effector != nullptr);
        }
        if (flags & INFO_VOLUME)
        {
            if (!GetText(stream, text))
                return false;
            volumeName = eTag(text);
            FindVolumeAgain();
        }
        if (flags & INFO_COMPONENT)
        {
            if (!GetText(stream, text))
                return false;
            componentName = eTag(text);
            FindComponentAgain();
        }
        if (flags & INFO_BONE)
        {
            if (!GetText(stream, text))
                return false;
            bone = entity && entity->skeleton ? entity->skeleton->FindBone(eTag(text)) : nullptr;
            SetBit(INFO_BONE, bone != nullptr);
        }
        if (flags & INFO_NAME)
        {
            if (!GetText(stream, text))
                return false;
            name = eTag(text);
        }
        return !stream.Failed();
    }
}
