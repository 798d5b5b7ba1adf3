#include "entity/volume_target.h"

#include <cmath>

#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_network.h"
#include "entity/game_entity.h"
#include "io/stream.h"
#include "scene/registrator.h"
#include "scene/scene_trace.h"

namespace VolumeTargetDetail
{
    bool Finite(const GenericVec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

    float ReadFinite(eSDLReader& reader)
    {
        const float value = reader.ReadNumber();
        if (!std::isfinite(value))
            reader.ReportError("eVolumeTarget", 0, "Number expected!");
        return value;
    }

    GenericVec3 ReadFiniteVector(eSDLReader& reader)
    {
        GenericVec3 v;
        for (int i = 0; i < 3; ++i)
            v[i] = ReadFinite(reader);
        return v;
    }

    GenericVec3 ReadVector(IO::eStream& stream)
    {
        GenericVec3 v;
        for (int i = 0; i < 3; ++i)
            v[i] = stream.ReadValue<float>();
        return v;
    }

    void WriteVector(IO::eStream& stream, const GenericVec3& v)
    {
        for (int i = 0; i < 3; ++i)
            stream.WriteValue<float>(v[i]);
    }

    eGameEntity* AsGameEntity(eEntity* found)
    {
        return found && (found->classBits & eEntity::CLASS_GAME_ENTITY) ? static_cast<eGameEntity*>(found) : nullptr;
    }
}

void eVolumeTarget::Reset()
{
    kind = NONE;
    position = {};
    second = {};
    scalar = 0.0f;
    entity.Reset();
    volume = eTag();
    extra[0] = extra[1] = {};
}

void eVolumeTarget::SetPoint(const GenericVec3& point, float scalarValue)
{
    Reset();
    kind = POINT;
    position = second = point;
    scalar = scalarValue;
}

void eVolumeTarget::SetEntity(eGameEntity* target, const eTag& volumeName)
{
    Reset();
    kind = ENTITY;
    if (target)
        position = second = target->placement.o;
    entity.Set(target);
    volume = volumeName;
}

void eVolumeTarget::SetHit(const Scene::eSceneRayHit& hit)
{
    Reset();
    kind = ENTITY;
    position = second = hit.point;
    auto* hitEntity = static_cast<eEntity*>(hit.entity);
    if (hitEntity && (hitEntity->classBits & eEntity::CLASS_GAME_ENTITY))
        entity.Set(static_cast<eGameEntity*>(hitEntity));
    if (hit.volume)
        volume = eTag(hit.volume->name);
}

eGameEntity* eVolumeTarget::Target() const { return entity.Get(); }

eGameEntity* eVolumeTarget::Actor() const
{
    eGameEntity* target = entity.Get();
    return target && (target->classBits & eEntity::CLASS_ACTOR) ? target : nullptr;
}

Entity::eVolume* eVolumeTarget::Volume() const
{
    eGameEntity* target = entity.Get();
    return target ? target->FindVolume(volume) : nullptr;
}

GenericVec3 eVolumeTarget::Position() const
{
    eGameEntity* target = entity.Get();
    if (!target)
        return position;
    if (!volume.IsEmpty())
        if (Entity::eVolume* found = target->FindVolume(volume))
        {
            found->UpdatePosition();
            return found->World().o;
        }
    return target->placement.o;
}

void eVolumeTarget::Read(eSDLReader& reader)
{
    using namespace VolumeTargetDetail;
    Reset();
    const int32_t readKind = reader.ReadInteger();
    if (readKind < NONE || readKind > ENTITY)
        reader.ReportError("eVolumeTarget", 0, "Wrong target kind");
    kind = readKind;
    if (kind == ENTITY)
    {
        uint32_t id = uint32_t(reader.ReadInteger());
        if (id != Scene::kNoEntityId)
            Scene::RemapEntityId(id);
        entity.Set(id == Scene::kNoEntityId ? nullptr : AsGameEntity(Entity::FindRegisteredEntity(id)));
        volume = eTag(reader.ReadString());
    }
    position = ReadFiniteVector(reader);
    scalar = ReadFinite(reader);
    second = ReadFiniteVector(reader);
}

void eVolumeTarget::Write(eSDLWriter& writer) const
{
    writer.WriteInt32(kind);
    if (kind == ENTITY)
    {
        const eGameEntity* target = entity.Get();
        writer.Hex().WriteInt32(int32_t(target ? target->id : Scene::kNoEntityId));
        writer.WriteString(volume.ToString());
    }
    for (int i = 0; i < 3; ++i)
        writer.WriteFloat(position[i]);
    writer.WriteFloat(scalar);
    for (int i = 0; i < 3; ++i)
        writer.WriteFloat(second[i]);
}

bool eVolumeTarget::ReadBinary(IO::eStream& stream)
{
    using namespace VolumeTargetDetail;
    Reset();
    const uint8_t readKind = stream.ReadValue<uint8_t>();
    eGameEntity* target = nullptr;
    eTag name;
    if (readKind == ENTITY)
    {
        target = AsGameEntity(ReadEntityReference(stream));
        name = eTag(stream.ReadStdString());
    }
    const GenericVec3 at = ReadVector(stream);
    const float value = stream.ReadValue<float>();
    const GenericVec3 other = ReadVector(stream);
    if (stream.Failed() || readKind > ENTITY || !Finite(at) || !std::isfinite(value) || !Finite(other))
        return false;
    kind = readKind;
    entity.Set(target);
    volume = name;
    position = at;
    scalar = value;
    second = other;
    return true;
}

void eVolumeTarget::WriteBinary(IO::eStream& stream) const
{
    using namespace VolumeTargetDetail;
    stream.WriteValue<uint8_t>(uint8_t(kind));
    if (kind == ENTITY)
    {
        WriteEntityReference(entity.Get(), stream);
        stream.WriteStdString(volume.ToString());
    }
    WriteVector(stream, position);
    stream.WriteValue<float>(scalar);
    WriteVector(stream, second);
}

bool eVolumeTarget::operator==(const eVolumeTarget& other) const
{
    if (kind != other.kind)
        return false;
    if (kind == POINT)
        return position.x == other.position.x && position.y == other.position.y && position.z == other.position.z &&
               scalar == other.scalar && second.x == other.second.x && second.y == other.second.y && second.z == other.second.z;
    if (kind == ENTITY)
        return entity.Get() == other.entity.Get() && volume == other.volume && position.x == other.position.x &&
               position.y == other.position.y && position.z == other.position.z;
    return true;
}
