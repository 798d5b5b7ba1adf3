#include "actor/perception/visor.h"

#include "actor/perception/vision.h"
#include "data/sdl_reader.h"
#include "entity/bone.h"
#include "entity/entity.h"
#include "entity/skeleton.h"

#include <algorithm>
#include <cmath>

namespace Actor
{
    namespace
    {
        constexpr const char* kVisorSource = "eActorVisor";

        bool IsPredefined(const eVision* seeing)
        {
            const auto& list = PredefinedVisions();
            return std::find(list.begin(), list.end(), seeing) != list.end();
        }
    }

    eVisor::~eVisor() { SetVision(nullptr, false); }

    void eVisor::Read(eSDLReader& reader)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string key = reader.ReadIdentifier(true);
            if (key == "bone")
                boneName = eTag(reader.ReadString());
            else if (key == "vision" && reader.Peek(TOKEN_STRING))
            {
                const std::string wanted = reader.ReadString();
                eVision* found = FindVision(eTag(wanted));
                if (!found)
                    reader.ReportError(kVisorSource, 0, "Vision \"" + wanted + "\" not found");
                SetVision(found, false);
            }
            else if (key == "vision")
            {
                if (!vision)
                {
                    // The visor keeps the reference New gave.
                    vision = eReferenced::New<eVision>();
                }
                else if (IsPredefined(vision))
                    reader.ReportError(kVisorSource, 0, "Cannot overload predefined vision");
                else if (vision->RefCount() > 1)
                {
                    // A copied definition's visor shares the vision with its source: refining it in
                    // place would change the source and every actor made from it.
                    eVision* own = eReferenced::New<eVision>(*vision);
                    vision->Release();
                    vision = own;
                }
                vision->Read(reader);
            }
            else
                reader.ReportError(kVisorSource, 0, "unexpected token");
            reader.ReadBlockEnd();
        }
    }

    void eVisor::SetVision(eVision* seeing, bool tracking)
    {
        if (seeing == vision)
            return;
        if (vision)
            vision->Release();
        aimState.reset();
        vision = seeing;
        if (vision)
        {
            vision->AddRef();
            if (tracking)
                aimState = std::make_unique<eVisorAim>();
        }
    }

    void eVisor::BindBone(eEntity& entity)
    {
        eBone* root = entity.skeleton;
        bone = root && !boneName.IsEmpty() ? root->FindBone(boneName) : nullptr;
    }

    bool eVisor::HasEye() const { return vision && (aimState ? aimState->active : bone != nullptr); }

    bool eVisor::IsActive() const
    {
        if (!HasEye())
            return false;
        if (crewSpawned != 0 && occupants == 0)
            return false;
        return std::fabs(vision->h_fov) >= 1e-5f;
    }

    GenericVec3 eVisor::EyePosition() const
    {
        if (aimState)
            return aimState->position;
        return bone ? bone->WorldMatrix().o : GenericVec3();
    }

    GenericVec3 eVisor::EyeDirection() const
    {
        if (aimState)
            return aimState->direction;
        return bone ? bone->WorldMatrix().x : GenericVec3(1.0f, 0.0f, 0.0f);
    }

    void ReadVisorBlock(eSDLReader& reader, eVisors& visors)
    {
        const eTag name(reader.ReadString());
        eVisor* visor = FindVisor(visors, name);
        if (!visor)
        {
            if (visors.size() >= kMaxVisors)
                reader.ReportError(kVisorSource, 0, "too many visors");
            visor = visors.emplace_back(std::make_unique<eVisor>()).get();
            visor->name = name;
        }
        visor->Read(reader);
    }

    eVisor* FindVisor(const eVisors& visors, const eTag& name)
    {
        for (const auto& visor : visors)
            if (visor->name == name)
                return visor.get();
        return nullptr;
    }

    void BindVisorBones(const eVisors& visors, eEntity& entity)
    {
        for (const auto& visor : visors)
            visor->BindBone(entity);
    }

    void ClearVisors(eVisors& visors) { visors.clear(); }

    void CopyVisors(eVisors& destination, const eVisors& source)
    {
        ClearVisors(destination);
        for (const auto& from : source)
        {
            auto& copy = *destination.emplace_back(std::make_unique<eVisor>());
            copy.name = from->name;
            copy.occupants = from->occupants;
            copy.crewSpawned = from->crewSpawned;
            copy.SetVision(from->vision, false);
            copy.bone = from->bone;
            copy.boneName = from->boneName;
        }
    }
}
