#include "entity/volume.h"

#include <cmath>

#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/bone.h"
#include "entity/entity_material.h"
#include "entity/game_entity.h"
#include "entity/interaction/interaction_info.h"
#include "entity/interaction/interaction_table.h"
#include "entity/skeleton.h"
#include "entity/volume_generic.h"
#include "geometry/convex_collision.h"
#include "geometry/polyhedron_volume.h"
#include "geometry/trace_volume.h"

namespace VolumeDetail
{
    // A ray that starts inside a volume reports its start this far in, so that a hit at the origin
    // does not count as one at distance 0; holes let the ray through from where it is.
    constexpr float kInsideBias = 0.001f;

    const Matrix4x3& Identity()
    {
        static const Matrix4x3 identity;
        return identity;
    }
}

namespace Entity
{
    GenericVec3 (*volumeWindOffset)() = nullptr;

    eVolume::eVolume(const eTag& volumeName)
    {
        flags = kDefaultVolumeFlags;
        if (volumeName.IsEmpty())
            return;
        definition = eReferenced::New<eVolumeGeneric>();
        if (!definition->tags.Contains(volumeName))
            definition->tags.Add(volumeName);
        name = volumeName.ToString();
    }

    eVolume::eVolume(const eVolume& other) : Scene::eSceneVolume(other), overrides(other.overrides), definition(other.definition)
    {
        if (definition)
            definition->AddRef();
        state = uint16_t(other.state & (CENTRE_APPLIED | DISABLED | WIND));
        disabled = (state & DISABLED) != 0;
        transform = VolumeTransform{};
    }

    eVolume::~eVolume()
    {
        if (definition)
            definition->Release();
        definition = nullptr;
        component = nullptr;
        owner = nullptr;
        bone = nullptr;
        shape = nullptr;
    }

    eTag eVolume::Name() const
    {
        return definition ? definition->Name() : eTag();
    }

    const eGameEntityMaterial* eVolume::Material() const
    {
        return definition ? definition->material : nullptr;
    }

    eTag eVolume::MaterialName() const
    {
        const eGameEntityMaterial* material = Material();
        return material ? material->name : eTag();
    }

    float eVolume::Density() const
    {
        return definition ? definition->density : 0.0f;
    }

    const Matrix4x3& eVolume::Local() const
    {
        return definition ? definition->local : VolumeDetail::Identity();
    }

    void eVolume::SetDisabled(bool off)
    {
        disabled = off;
        state = uint16_t(off ? (state | DISABLED) : (state & ~DISABLED));
    }

    void eVolume::SetBox(const GenericVec3& size)
    {
        if (!definition)
            return;
        TraceVolume::eBox* box = eReferenced::New<TraceVolume::eBox>(size.x, size.y, size.z);
        definition->SetShape(box);
        box->Release();
        shape = box;
    }

    const TraceVolume::eBox* eVolume::Box() const
    {
        return shape && static_cast<const TraceVolume::eObject*>(shape)->Kind() == TraceVolume::KindBox ? static_cast<const TraceVolume::eBox*>(shape) : nullptr;
    }

    float eVolume::BoxVolume() const
    {
        const TraceVolume::eBox* box = Box();
        return box ? box->Volume() : 0.0f;
    }

    void eVolume::Read(eSDLReader& reader)
    {
        // The definition's words are looked at with its own keyword list, as it reads them.
        reader.PushKeywords(eVolumeGeneric::Keywords());
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            bool handled = true;
            if (reader.Peek(TOKEN_KEYWORD))
                handled = definition && definition->ReadKeyword(reader);
            else
            {
                const std::string word = reader.ReadIdentifier(true);
                if (word == "able")
                    ReadAbleFlags(reader, flags, overrides);
                else if (word == "disabled")
                    SetDisabled(true);
                else if (word == "depend_on_wind")
                    state |= WIND;
                else
                    handled = false;
            }
            // A word nobody takes ("Front" outside "Thickness" among them) sets nothing, whatever
            // follows it in its sub-block.
            if (handled)
                reader.ReadBlockEnd();
            else
                reader.SkipBlock(false);
        }
        reader.PopKeywords();
        if (!definition)
            return;
        const TraceVolume::eObject* defined = definition->Shape();
        if (defined && defined->Kind() == TraceVolume::KindPolyhedron && !(state & CENTRE_APPLIED))
        {
            // The polyhedron was centred on its points' average when it was loaded; the transform
            // takes the centre back, once for all copies.
            state |= CENTRE_APPLIED;
            const GenericVec3& c = static_cast<const TraceVolume::ePolyhedron*>(defined)->Centre();
            Matrix4x3& local = definition->local;
            local.o = local.o + local.x * c.x + local.y * c.y + local.z * c.z;
        }
        if (!shape)
            shape = static_cast<const TraceVolume::eConvex*>(definition->Shape());
    }

    void eVolume::Write(eSDLWriter& writer, const eVolume* prototype) const
    {
        if (state & RUN_TIME)
            return;
        WriteAbleFlags(writer, flags, prototype ? prototype->flags : kDefaultVolumeFlags);
        if (state & DISABLED)
            writer.BeginBlock().WriteWord("disabled").EndBlock();
    }

    bool eVolume::BindToBone()
    {
        component = nullptr;
        bone = nullptr;
        if (!owner)
            return false;
        component = owner->ComponentForVolume(*this);
        const eTag boneName = definition ? definition->bone : eTag();
        if (boneName.IsEmpty())
        {
            // A volume that names no bone sits on the entity itself: its placement is the root's.
            UpdateWorld();
            return true;
        }
        bone = owner->skeleton ? owner->skeleton->FindBone(boneName) : nullptr;
        if (!bone)
            return false;
        stamp = bone->changeCount;
        UpdateWorld();
        return true;
    }

    void eVolume::Bind()
    {
        BindToBone();
    }

    void eVolume::UpdatePosition()
    {
        // The placement has no counter of its own: a volume on the entity itself follows it always,
        // one that rides a bone only when the bone changed.
        if (bone)
        {
            if (stamp == int32_t(bone->changeCount))
                return;
            stamp = bone->changeCount;
        }
        UpdateWorld();
    }

    void eVolume::UpdateWorld()
    {
        Matrix4x3 base = bone ? bone->WorldMatrix() : (owner ? owner->placement : VolumeDetail::Identity());
        if ((state & WIND) && volumeWindOffset)
            base.o = base.o + volumeWindOffset();
        transform.forward = MultiplyAffine(Local(), base);
        transform.UpdateInverse();
    }

    bool eVolume::Trace(const GenericVec3& origin, const GenericVec3& direction, std::vector<eVolumeHit>& hits)
    {
        UpdatePosition();
        if (!shape)
            return false;
        TraceVolume::TraceHit hit;
        const int result = shape->Trace(transform, origin, direction, hit);
        if (result == 0)
            return false;
        if (result == 2)
        {
            hits.push_back({this, hit.entryNormal, {}, hit.entry, uint8_t(hit.entrySide), 1});
            hits.push_back({this, hit.exitNormal, {}, hit.exit, uint8_t(hit.exitSide), 0});
            return true;
        }
        const float bias = (!disabled && (flags & VOLUME_HOLE)) ? 0.0f : VolumeDetail::kInsideBias;
        const float lengthSq = Dot(direction, direction);
        const GenericVec3 normal = lengthSq > 1e-6f ? direction / std::sqrt(lengthSq) : GenericVec3{0.0f, 0.0f, 1.0f};
        hits.push_back({this, normal, {}, hit.entry + bias, 0, 5});
        hits.push_back({this, hit.exitNormal, {}, hit.exit, uint8_t(hit.exitSide), 4});
        return true;
    }

    bool eVolume::Intersect(eVolume& other, ConvexContact& contact)
    {
        other.UpdatePosition();
        UpdatePosition();
        if (!shape || !other.shape)
            return false;
        return VolumesContact(*shape, *other.shape, transform.forward, other.transform.forward, contact);
    }

    void eVolume::OnContact(eGameEntity* other)
    {
        state |= TOUCHED;
        if (state & IN_CONTACT)
            return;
        if (owner)
        {
            owner->RaiseOverlap(true, other);
            owner->volumes.MarkStatesPending();
        }
        state |= IN_CONTACT;
    }

    void eVolume::UpdateContact()
    {
        if ((state & IN_CONTACT) && !(state & TOUCHED))
        {
            state &= uint16_t(~IN_CONTACT);
            if (owner)
            {
                owner->RaiseOverlap(false, nullptr);
                eEntity::UpdateActive(owner);
            }
        }
        else if (owner)
            owner->volumes.MarkStatesPending();
        state &= uint16_t(~TOUCHED);
    }

    void eVolume::RestoreFlags()
    {
        Entity::RestoreFlags(flags, overrides);
    }

    void eVolume::WorldCorners(GenericVec3 out[8]) const
    {
        if (shape)
            shape->LocalBounds().Corners(transform.forward, out);
        else
            for (int i = 0; i < 8; ++i)
                out[i] = transform.forward.o;
    }

    bool eVolume::ContainsPoint(const GenericVec3& worldPoint) const
    {
        if (!shape)
            return false;
        if (const TraceVolume::eBox* box = Box())
        {
            // A point on a face counts as inside: corners resting on a face are in contact.
            const GenericVec3 local = TransformPoint(worldPoint, transform.inverse);
            const GenericVec3 half = box->HalfExtents();
            return std::abs(local.x) <= half.x && std::abs(local.y) <= half.y && std::abs(local.z) <= half.z;
        }
        TraceVolume::ProbeResult result;
        return shape->Probe(transform, worldPoint, result) == 1;
    }

    bool VolumesTouch(eVolume& a, eVolume& b, ConvexContact& contact)
    {
        return a.Intersect(b, contact);
    }
}
