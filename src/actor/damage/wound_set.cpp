#include "actor/damage/wound_set.h"

#include <algorithm>
#include <cmath>

#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity.h"
#include "entity/entity_material.h"
#include "entity/game_entity.h"
#include "entity/volume.h"
#include "entity/volume_flags.h"
#include "entity/volume_generic.h"
#include "geometry/debug_wireframe.h"
#include "text/randomizer.h"

namespace WoundSetDetail
{
    constexpr const char* kSource = "eGameEntityWound";
    constexpr size_t kInlineDecals = 12;

    bool SuppressesDecals(const Entity::eVolume* volume)
    {
        return volume && volume->IsOn() && (volume->flags & Entity::VOLUME_NOWOUNDDECAL) != 0;
    }

    Damage::eDecalTarget TargetOf(const Entity::eVolume& volume)
    {
        Damage::eDecalTarget target;
        target.entity = dynamic_cast<const eGameEntity*>(volume.owner);
        if (const Entity::eVolumeGeneric* definition = Damage::VolumeDefinition(&volume))
        {
            target.bone = definition->bone;
            target.component = definition->component;
        }
        return target;
    }

    // The stage with the highest threshold not above the level; the first of equals.
    template <class Stage>
    const Stage* StageFor(const std::vector<Stage>& stages, float level)
    {
        const Stage* best = nullptr;
        for (const Stage& stage : stages)
            if (stage.threshold <= level && (!best || stage.threshold > best->threshold))
                best = &stage;
        return best;
    }

    // The rotation by the roll about the forward axis, scaled, then the record's frame, then the
    // volume's placement.
    Matrix4x3 DecalMatrix(const Damage::eWoundRecord& record, float scale)
    {
        Matrix3 turn;
        MatrixFromAxisAngle(turn, GenericVec3(1.0f, 0.0f, 0.0f), record.roll);
        Matrix4x3 local = Matrix4x3::FromRotation(turn);
        local.x = local.x * scale;
        local.y = local.y * scale;
        local.z = local.z * scale;
        return MultiplyAffine(MultiplyAffine(local, record.matrix), record.volume->World());
    }

    void CastOne(Damage::eWoundRecord& record, const Damage::eDecalServices& services, const std::string& sprite,
                 float number, float size, int32_t flag)
    {
        if (sprite.empty() || !services.castMeshDecal)
            return;
        float width = 0.0f, height = 0.0f;
        if (services.spriteSize && !services.spriteSize(sprite, width, height))
            return;
        const float mean = services.spriteSize ? 0.5f * (width + height) : 1.0f;
        if (!(mean > 0.0f))
            return;
        if (record.decals.capacity() < kInlineDecals)
            record.decals.reserve(kInlineDecals);
        services.castMeshDecal(TargetOf(*record.volume), sprite, DecalMatrix(record, size / mean), number, flag,
                               record.decals);
        record.decals.erase(std::remove(record.decals.begin(), record.decals.end(), 0u), record.decals.end());
    }

    void ReadRecord(eSDLReader& reader, Damage::eWoundRecord& record, bool wound)
    {
        record.volumeName = eTag(reader.Peek(TOKEN_STRING) ? reader.ReadString() : reader.ReadIdentifier());
        record.roll = ReadFiniteNumber(reader, kSource);
        record.level = std::clamp(ReadFiniteNumber(reader, kSource), 0.0f, 1.0f);
        if (wound)
            record.calibre = ReadFiniteNumber(reader, kSource);
        bool matrix = false;
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            if (reader.ReadIdentifier(true) != "matrix" || matrix)
                reader.ReportError(kSource, 0, "unexpected token");
            float rows[12];
            reader.ReadTransform(rows);
            for (float v : rows)
                if (!std::isfinite(v))
                    reader.ReportError(kSource, 0, "Invalid number");
            record.matrix = {{rows[0], rows[1], rows[2]}, {rows[3], rows[4], rows[5]}, {rows[6], rows[7], rows[8]},
                             {rows[9], rows[10], rows[11]}};
            matrix = true;
            reader.ReadBlockEnd();
        }
    }

    void WriteRecord(eSDLWriter& writer, const Damage::eWoundRecord& record, bool wound)
    {
        writer.BeginBlock().WriteWord(wound ? "wound" : "damage").WriteString(record.volumeName.ToString());
        writer.WriteFloat(record.roll + 0.0f).WriteFloat(record.level + 0.0f);
        if (wound)
            writer.WriteFloat(record.calibre + 0.0f);
        const Matrix4x3& m = record.matrix;
        // Adding zero turns a negative zero into the zero the reader gives back.
        const float rows[12] = {m.x.x + 0.0f, m.x.y + 0.0f, m.x.z + 0.0f, m.y.x + 0.0f, m.y.y + 0.0f, m.y.z + 0.0f,
                                m.z.x + 0.0f, m.z.y + 0.0f, m.z.z + 0.0f, m.o.x + 0.0f, m.o.y + 0.0f, m.o.z + 0.0f};
        writer.BeginBlock().WriteWord("matrix").WriteMatrix4x3(rows).EndBlock();
        writer.EndBlock().NewLine();
    }
}

namespace Damage
{

    eDecalServices& DecalServices()
    {
        static eDecalServices services;
        return services;
    }

    const Entity::eVolumeGeneric* VolumeDefinition(const Entity::eVolume* volume)
    {
        const eDecalServices& services = DecalServices();
        if (!volume)
            return nullptr;
        return services.volumeDefinition ? services.volumeDefinition(*volume) : volume->Definition();
    }

    const eGameEntityMaterial& VolumeMaterial(const Entity::eVolumeGeneric* definition)
    {
        return definition && definition->material ? *definition->material : DefaultMaterial();
    }

    void WoundFrame(const eWoundHit& hit, Matrix4x3& matrix, float& roll)
    {
        GenericVec3 forward = hit.direction;
        const float length = Length(forward);
        forward = length > 0.0f ? forward / length : GenericVec3(1.0f, 0.0f, 0.0f);
        const GenericVec3 up = std::fabs(forward.z) > 0.99f ? GenericVec3(forward.z < 0.0f ? -1.0f : 1.0f, 0.0f, 0.0f)
                                                            : GenericVec3(forward.y, -forward.x, 0.0f);
        Matrix3 orientation;
        MatrixFromDirection(orientation, up, forward);
        // The builder keeps its up vector as the third axis; the wound's first axis is forward.
        orientation.x = forward;
        orientation.y = Cross(orientation.z, forward);
        const Matrix4x3 world = Matrix4x3::FromRotation(orientation, hit.point);
        Matrix4x3 inverse;
        if (!hit.volume || !InvertAffineMatrix(inverse, hit.volume->World()))
            inverse = Matrix4x3::Identity();
        matrix = MultiplyAffine(world, inverse);
        roll = (2.0f * XRnd::ThreadRandomizer().Unit() - 1.0f) * kPi;
    }

    eWoundSet::~eWoundSet() { Clear(); }

    void eWoundSet::Clear()
    {
        for (eWoundRecord& record : damage)
            ClearDecals(record);
        for (eWoundRecord& record : wounds)
            ClearDecals(record);
        damage.clear();
        wounds.clear();
    }

    void eWoundSet::ClearDecals(eWoundRecord& record)
    {
        const eDecalServices& services = DecalServices();
        if (record.volume && services.removeMeshDecal)
        {
            const eDecalTarget target = WoundSetDetail::TargetOf(*record.volume);
            for (uint32_t id : record.decals)
                services.removeMeshDecal(target, id);
        }
        std::vector<uint32_t>().swap(record.decals);
    }

    eWoundRecord* eWoundSet::FindDamageRecord(const eWoundHit& hit, bool exact)
    {
        if (exact)
        {
            for (eWoundRecord& record : damage)
                if (record.volume == hit.volume)
                    return &record;
            return nullptr;
        }
        const Entity::eVolumeGeneric* struck = VolumeDefinition(hit.volume);
        const eTag component = struck ? struck->component : eTag();
        const float radius = VolumeMaterial(struck).damageRadius;
        eWoundRecord* best = nullptr;
        for (eWoundRecord& record : damage)
        {
            if (!record.volume)
                continue;
            if (!component.IsEmpty())
            {
                const Entity::eVolumeGeneric* own = VolumeDefinition(record.volume);
                if (!own || own->component != component)
                    continue;
            }
            const GenericVec3 position = TransformPoint(record.matrix.o, record.volume->World());
            if (DistanceSquared(position, hit.point) > radius * radius)
                continue;
            if (!best || record.level > best->level)
                best = &record;
        }
        return best;
    }

    void eWoundSet::AddWound(const eWoundHit& hit, float level, float calibre, bool exact)
    {
        if (!hit.volume)
            return;
        if (VolumeMaterial(VolumeDefinition(hit.volume)).woundBlocks.empty())
            return;
        eWoundRecord* record = FindDamageRecord(hit, exact);
        if (!record)
        {
            eWoundRecord& made = damage.emplace_back();
            made.volume = hit.volume;
            made.volumeName = hit.volume->Name();
            WoundFrame(hit, made.matrix, made.roll);
            record = &made;
        }
        RaiseLevel(*record, level);
        if (calibre != 0.0f)
            AddWoundDecal(*record, hit, calibre);
    }

    void eWoundSet::RaiseLevel(eWoundRecord& record, float level)
    {
        const auto& stages = VolumeMaterial(VolumeDefinition(record.volume)).damageStages;
        const auto* before = WoundSetDetail::StageFor(stages, record.level);
        record.level = std::clamp(std::max(record.level, level), 0.0f, 1.0f);
        if (WoundSetDetail::SuppressesDecals(record.volume))
            return;
        const auto* after = WoundSetDetail::StageFor(stages, record.level);
        if (after != before)
            ClearDecals(record);
        if (record.decals.empty() && after)
            CastDamage(record);
    }

    void eWoundSet::CastDamage(eWoundRecord& record)
    {
        if (!record.volume)
            return;
        const eGameEntityMaterial& material = VolumeMaterial(VolumeDefinition(record.volume));
        if (const auto* stage = WoundSetDetail::StageFor(material.damageStages, record.level))
            WoundSetDetail::CastOne(record, DecalServices(), stage->decal.sprite, stage->decal.number,
                    material.damageRadius * material.damageScale, 0);
    }

    void eWoundSet::AddWoundDecal(const eWoundRecord& damageRecord, const eWoundHit& hit, float calibre)
    {
        if (WoundSetDetail::SuppressesDecals(damageRecord.volume))
            return;
        const float level = damageRecord.level;
        while (wounds.size() >= kMaxWoundDecals)
        {
            ClearDecals(wounds.front());
            wounds.erase(wounds.begin());
        }
        eWoundRecord record;
        WoundFrame(hit, record.matrix, record.roll);
        record.volume = hit.volume;
        record.volumeName = hit.volume->Name();
        record.level = level;
        record.calibre = calibre;
        CastWound(record, false);
        wounds.push_back(std::move(record));
    }

    void eWoundSet::CastWound(eWoundRecord& record, bool restore)
    {
        if (record.calibre == 0.0f || !record.volume)
            return;
        const eGameEntityMaterial::eWoundBlock* block =
            VolumeMaterial(VolumeDefinition(record.volume)).FindWoundBlock(record.calibre);
        if (!block)
            return;
        const eGameEntityMaterial::eWoundStage* stage = WoundSetDetail::StageFor(block->stages, record.level);
        if (!stage)
            return;
        float size = block->scale;
        if (block->calibre != 0.0f)
            size = size * record.calibre / block->calibre;
        // Marks with a number are one-off effects: they are not cast again after loading.
        if (!restore || stage->a.number == 0.0f)
            WoundSetDetail::CastOne(record, DecalServices(), stage->a.sprite, stage->a.number, size, 1);
        if (!restore || stage->b.number == 0.0f)
            WoundSetDetail::CastOne(record, DecalServices(), stage->b.sprite, stage->b.number, size, 1);
    }

    void eWoundSet::Rebind(eGameEntity& entity)
    {
        owner = &entity;
        for (eWoundRecord& record : damage)
        {
            ClearDecals(record);
            record.volume = entity.FindVolume(record.volumeName);
            if (record.volume && !WoundSetDetail::SuppressesDecals(record.volume))
                CastDamage(record);
        }
        for (eWoundRecord& record : wounds)
        {
            ClearDecals(record);
            record.volume = entity.FindVolume(record.volumeName);
            if (record.volume)
                CastWound(record, true);
        }
    }

    void eWoundSet::ReapplyAll()
    {
        for (eWoundRecord& record : damage)
            if (record.volume)
                RaiseLevel(record, 0.0f);
        for (eWoundRecord& record : wounds)
            if (record.volume)
            {
                ClearDecals(record);
                CastWound(record, false);
            }
    }

    void eWoundSet::RemoveWhere(const std::function<bool(const eWoundRecord&)>& predicate)
    {
        auto kept = damage.begin();
        for (auto it = damage.begin(); it != damage.end(); ++it)
        {
            if (predicate(*it))
                ClearDecals(*it);
            else
            {
                if (kept != it)
                    *kept = std::move(*it);
                ++kept;
            }
        }
        damage.erase(kept, damage.end());
    }

    void eWoundSet::Read(eSDLReader& reader)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string kind = reader.ReadIdentifier(true);
            const bool wound = kind == "wound";
            if (!wound && kind != "damage")
                reader.ReportError(WoundSetDetail::kSource, 0, "unexpected token");
            std::vector<eWoundRecord>& list = wound ? wounds : damage;
            if (list.size() >= kMaxRecords)
                reader.ReportError(WoundSetDetail::kSource, 0, "too many wound records");
            eWoundRecord record;
            WoundSetDetail::ReadRecord(reader, record, wound);
            list.push_back(std::move(record));
            reader.ReadBlockEnd();
        }
        // A saved set from a longer life keeps only the newest marks.
        while (wounds.size() > kMaxWoundDecals)
            wounds.erase(wounds.begin());
    }

    void eWoundSet::Write(eSDLWriter& writer) const
    {
        for (const eWoundRecord& record : damage)
            WoundSetDetail::WriteRecord(writer, record, false);
        for (const eWoundRecord& record : wounds)
            WoundSetDetail::WriteRecord(writer, record, true);
    }

    void eWoundSet::Paint() const
    {
        for (const eWoundRecord& record : damage)
            if (record.volume)
            {
                const float radius = VolumeMaterial(VolumeDefinition(record.volume)).damageRadius;
                const uint8_t red = uint8_t(std::clamp(record.level, 0.0f, 1.0f) * 255.0f);
                const Matrix4x3 at = Matrix4x3::FromRotation(Matrix3{}, TransformPoint(record.matrix.o, record.volume->World()));
                PaintWireSphere(radius, at, 0xFF000000u | (uint32_t(red) << 16) | (uint32_t(255 - red) << 8), nullptr);
            }
        for (const eWoundRecord& record : wounds)
            if (record.volume)
            {
                const Matrix4x3 world = MultiplyAffine(record.matrix, record.volume->World());
                const float length = Length(world.x);
                const GenericVec3 axis = length > 0.0f ? world.x / length : world.x;
                if (eDebugLineSink* lines = DefaultDebugLineSink())
                    lines->AddLine(world.o, world.o + axis * 20.0f, 0xFFFFFF00u);
            }
    }
}
