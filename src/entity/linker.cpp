#include "entity/linker.h"

#include <algorithm>
#include <cmath>

#include "entity/bone.h"
#include "entity/game_entity.h"
#include "entity/interaction/interaction_info.h"
#include "entity/skeleton.h"
#include "scene/scene.h"

namespace LinkerDetail
{
    // Trailer bones must be closer than twelve metres to couple.
    constexpr float kTrailerReach = 12.0f * 20.0f;
    constexpr float kShortestAxis = 0.001f;

    void Notify(eGameEntity& entity, int32_t code, uint64_t a, const void* b)
    {
        entity.Notify({code, a, reinterpret_cast<uint64_t>(b)});
    }

    // The placement again from the entity's own position and direction, as after a fall.
    void Replace(eGameEntity& entity)
    {
        if (Scene::IsSceneDestroying())
            return;
        Matrix4x3 placement = entity.placement;
        const Matrix3 orientation = placement.Rotation();
        entity.ComputePlacement(placement, &entity.placement.o, &orientation);
        entity.SetPlacement(placement, 0);
    }
}

namespace Entity
{
    Matrix4x3 LinkTransform(const Matrix4x3& hostBone, const Matrix4x3* ownBone, const Matrix4x3& root)
    {
        Matrix4x3 b = hostBone;
        if (Length(b.x) < LinkerDetail::kShortestAxis || Length(b.y) < LinkerDetail::kShortestAxis ||
            Length(b.z) < LinkerDetail::kShortestAxis)
        {
            b.x = {LinkerDetail::kShortestAxis, 0.0f, 0.0f};
            b.y = {0.0f, LinkerDetail::kShortestAxis, 0.0f};
            b.z = {0.0f, 0.0f, LinkerDetail::kShortestAxis};
        }
        if (!ownBone)
        {
            b.y = -b.y;
            return b;
        }
        Matrix4x3 inverse;
        if (!InvertAffineMatrix(inverse, *ownBone))
            inverse = Matrix4x3::Identity();
        return MultiplyAffine(MultiplyAffine(root, inverse), b);
    }

    void eLinkRequest::Apply() const
    {
        if (!entity)
            return;
        eLinker& linker = entity->OwnLinker();
        linker.Unlink();
        eSkeleton* skeleton = hostBone ? hostBone->RootSkeleton() : nullptr;
        eEntity* owning = skeleton ? skeleton->owner : nullptr;
        if (!owning || !owning->isGameEntity || owning == entity)
            return;
        auto* host = static_cast<eGameEntity*>(owning);
        linker.host = host;
        linker.ownBone = ownBone;
        linker.ownBoneName = ownBone ? ownBone->name : eTag();
        linker.hostBone = hostBone;
        linker.hostBoneName = hostBone->name;
        host->OwnLinker().linked.push_back(entity);
        linker.kind = kind;
        entity->state |= eGameEntity::LINKED;
        linker.follow = !(isStatic || kind == LINK_INSIDE);
        if (linker.follow)
            linker.UpdateTransform();
        linker.keeper = keeper;
        entity->state &= ~eGameEntity::DISCOVERED;
        LinkerDetail::Notify(*entity, NOTIFY_LINK_CHANGED, uint64_t(kind), host);
        if (host->HasFlag(eEntity::INACTIVE))
            eEntity::SetInactive(entity, true);
    }

    void eLinker::Unlink()
    {
        keeper = nullptr;
        if (!host || !owner)
            return;
        eGameEntity* former = host;
        const int32_t formerKind = kind;
        owner->state = (owner->state & ~eGameEntity::DISCOVERED) | (former->state & eGameEntity::DISCOVERED);
        std::erase(former->OwnLinker().linked, owner);
        host = nullptr;
        hostBone = nullptr;
        hostBoneName = eTag();
        kind = LINK_NONE;
        ownBone = nullptr;
        ownBoneName = eTag();
        owner->state &= ~eGameEntity::LINKED;
        LinkerDetail::Notify(*owner, NOTIFY_LINK_CHANGED, uint64_t(formerKind), former);
    }

    void eLinker::Drop()
    {
        Unlink();
        if (owner)
            LinkerDetail::Replace(*owner);
    }

    void eLinker::ForceUnlink()
    {
        if (owner)
            LinkerDetail::Notify(*owner, NOTIFY_UNLINK_REQUEST, 0, nullptr);
        Unlink();
    }

    void eLinker::UpdateTransform()
    {
        if (!owner || !hostBone)
            return;
        const Matrix4x3& b = hostBone->WorldMatrix();
        Matrix4x3 t;
        if (ownBone && owner->skeleton)
        {
            const Matrix4x3 root = owner->skeleton->WorldMatrix();
            const Matrix4x3 own = ownBone->WorldMatrix();
            t = LinkTransform(b, &own, root);
        }
        else
            t = LinkTransform(b, nullptr, Matrix4x3::Identity());
        lastBoneCount = int16_t(hostBone->changeCount);
        owner->SetPlacement(t, 0);
    }

    void eLinker::UpdateLinked()
    {
        for (size_t i = 0; i < linked.size(); ++i)
        {
            eGameEntity* entity = linked[i];
            eLinker& link = entity->Linker();
            if (!link.hostBone || link.lastBoneCount == int16_t(link.hostBone->changeCount))
                continue;
            if (link.follow)
                link.UpdateTransform();
            else
                link.lastBoneCount = int16_t(link.hostBone->changeCount);
            link.UpdateLinked();
        }
    }

    void eLinker::SetLinkedInactive(bool inactive)
    {
        const std::vector<eGameEntity*> copy = linked;
        for (eGameEntity* entity : copy)
            if (entity->Linker().kind != LINK_INSIDE)
                eEntity::SetInactive(entity, inactive);
    }

    void eLinker::OnHostDeleted()
    {
        if (!owner)
            return;
        if (host)
        {
            LinkerDetail::Notify(*owner, NOTIFY_UNLINK_REQUEST, 0, nullptr);
            Unlink();
        }
        const bool cascade = owner->HasFlag(eEntity::DELETE_MODE1);
        const std::vector<eGameEntity*> copy = linked;
        for (eGameEntity* entity : copy)
        {
            if (entity->Linker().kind == LINK_GENERIC && !cascade)
                continue;
            LinkerDetail::Notify(*entity, NOTIFY_UNLINK_REQUEST, 0, nullptr);
            entity->Linker().Unlink();
            eEntity::Delete(entity, 1);
        }
    }

    void eLinker::OnHostDestroyed()
    {
        if (!owner)
            return;
        Unlink();
        const std::vector<eGameEntity*> copy = linked;
        for (eGameEntity* entity : copy)
        {
            eLinker& link = entity->Linker();
            if (!link.host || (link.keeper && !Scene::IsSceneDestroying()))
                continue;
            link.Unlink();
            LinkerDetail::Replace(*entity);
        }
    }

    void eLinker::OnSkeletonChanged()
    {
        if (!owner)
            return;
        if (!ownBoneName.IsEmpty())
            ownBone = owner->skeleton ? owner->skeleton->FindBone(ownBoneName) : nullptr;
        const std::vector<eGameEntity*> copy = linked;
        for (eGameEntity* entity : copy)
        {
            eLinker& link = entity->Linker();
            eBone* found = owner->skeleton ? owner->skeleton->FindBone(link.hostBoneName) : nullptr;
            if (!found)
            {
                LinkerDetail::Notify(*entity, NOTIFY_UNLINK_REQUEST, 0, nullptr);
                link.Unlink();
                LinkerDetail::Replace(*entity);
            }
            else if (found != link.hostBone)
                link.hostBone = found;
        }
    }

    void eLinker::OnSimulation(bool on)
    {
        if (!owner || !on)
            return;
        const std::vector<eGameEntity*> copy = linked;
        for (eGameEntity* entity : copy)
            if (!entity->HasFlag(eEntity::INACTIVE))
            {
                Interaction::eInfo info(entity);
                info.SetEffector(owner);
                info.Raise(eTag("linker_simulation"));
            }
        if (host)
        {
            LinkerDetail::Notify(*owner, NOTIFY_UNLINK_REQUEST, 0, nullptr);
            Unlink();
        }
    }

    bool LinkTrailer(eGameEntity& tractor, eGameEntity& trailer, bool checkDistance)
    {
        static const eTag link1("link1");
        static const eTag link2("link2");
        eBone* hitch = tractor.skeleton ? tractor.skeleton->FindBone(link2) : nullptr;
        eBone* coupling = trailer.skeleton ? trailer.skeleton->FindBone(link1) : nullptr;
        if (!hitch || !coupling)
            return false;
        if (checkDistance)
        {
            const GenericVec3 between = hitch->WorldMatrix().o - coupling->WorldMatrix().o;
            if (!(LengthSquared(between) < LinkerDetail::kTrailerReach * LinkerDetail::kTrailerReach))
                return false;
        }
        eLinkRequest request;
        request.entity = &trailer;
        request.hostBone = hitch;
        request.kind = LINK_TRAILER;
        request.ownBone = coupling;
        request.isStatic = true;
        request.Apply();
        if (trailer.IsSelected())
        {
            trailer.SetSelected(false);
            tractor.SetSelected(true);
        }
        return true;
    }

    eGameEntity* GetTrailer(const eGameEntity& tractor)
    {
        for (eGameEntity* entity : tractor.Linker().linked)
            if (entity->Linker().kind == LINK_TRAILER)
                return entity;
        return nullptr;
    }
}
