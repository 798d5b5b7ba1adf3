#include "zel/render/poly_view.h"

#include <cstring>

#include "core/report.h"
#include "entity/bone.h"
#include "entity/skeleton.h"
#include "io/repository.h"
#include "io/stream.h"
#include "zel/render/material.h"
#include "zel/render/poly_mesh.h"
#include "zel/render/render_context.h"

namespace PolyViewDetail
{
    // A file beginning with "EPLY" or "BPLY" is a model: its resource is a poly view.
    eResource* CreateModelResource(const eResourceName& name, IO::eStream* stream)
    {
        if (!stream || stream->Length() < 4)
            return nullptr;
        const uint8_t* magic = stream->Peek(4);
        if (!magic || (std::memcmp(magic, "EPLY", 4) != 0 && std::memcmp(magic, "BPLY", 4) != 0))
            return nullptr;
        return eReferenced::New<ePolyView>(name);
    }

    // A "VolumeView" block: a copy of the model file's cached poly view, the model shared.
    eView* MakeVolumeView(const eResourceName& file)
    {
        if (GetResourceKind(file) != RESOURCE_MODEL)
            return nullptr;
        eResource* resource = GetResource(file);
        auto* prototype = dynamic_cast<ePolyView*>(resource);
        ePolyView* view = nullptr;
        if (prototype)
        {
            view = eReferenced::New<ePolyView>(file);
            view->CopyFrom(*prototype, 0);
        }
        resource->Release();
        return view;
    }

    struct eRegistration
    {
        eRegistration()
        {
            RegisterResourceCreator(RESOURCE_MODEL, &CreateModelResource);
            RegisterViewMaker("volumeview", &MakeVolumeView);
        }
    } registration;

    // The path of a model's variant: "F.ply" with the variant "S" is "F#S.ply".
    eResourceName VariantPath(const eResourceName& file, const std::string& variant)
    {
        if (variant.empty())
            return file;
        const std::string& path = file.Path();
        const std::string stem = path.size() >= 4 ? path.substr(0, path.size() - 4) : path;
        return eResourceName::Normalized(stem + "#" + variant + ".ply");
    }
}

ePolyView::ePolyView(const eResourceName& file) : fileName(file), folder(IO::System::CurrentFolder())
{
    kind = KIND_MESH;
    plain = false;
    SetDeferred();
    flags |= SHOWN | CASTS_SHADOWS | GETS_SHADOWS;
}

ePolyView::~ePolyView()
{
    if (model)
        model->Release();
}

void ePolyView::Load(IO::eStream& stream)
{
    auto* loaded = eReferenced::New<ePolyMesh>(3);
    loaded->ReadPly(stream, fileName.Path());
    SetModel(loaded);
    loaded->Release();
}

void ePolyView::CopyFrom(const eResource& source, uint32_t copyFlags)
{
    eResource::CopyFrom(source, copyFlags);
    const auto& other = static_cast<const ePolyView&>(source);
    CopyViewFields(other, copyFlags);
    CopyModel(other, copyFlags);
}

void ePolyView::CopyModel(const ePolyView& source, uint32_t copyFlags)
{
    ePolyMesh* copy = source.model ? static_cast<ePolyMesh*>(source.model->Instantiate(copyFlags)) : nullptr;
    SetModel(copy);
    if (copy)
        copy->Release();
    fileName = source.fileName;
    if (&source != this)
        folder = source.folder;
    variantTag = source.variantTag;
}

void ePolyView::SetModel(ePolyMesh* newModel)
{
    if (newModel)
        newModel->AddRef();
    if (model)
        model->Release();
    model = newModel;
    auxiliaryTag = eTag();
    auxiliaryIndex = -1;
}

void ePolyView::ReplaceModel(const eResourceName& path, const std::string& variant)
{
    eResource* resource = GetResource(path);
    if (auto* other = dynamic_cast<ePolyView*>(resource); other && other->model)
    {
        ePolyMesh* copy = static_cast<ePolyMesh*>(other->model->Instantiate(2));
        SetModel(copy);
        copy->Release();
        if (bone)
            Update(bone);
    }
    variantTag = variant.empty() ? eTag() : eTag(variant);
    resource->Release();
}

void ePolyView::OnBoneSet()
{
    eView::OnBoneSet();
}

void ePolyView::Update(eBone* target)
{
    if (model && target)
        model->BindSkinBones(*target);
}

void ePolyView::PrepareResources(uint32_t)
{
    if (!model)
        return;
    for (const Render::eSubMeshEntry& entry : model->SubMeshes())
        if (entry.material)
            entry.material->RequestTextures(true);
}

int32_t ePolyView::Bounds(Box3& out, const Matrix4x3&) const
{
    if (!model)
        return 0;
    out = model->Bounds();
    return 1;
}

uint32_t ePolyView::PrimitiveFlags(const uint32_t* shadowSettings) const
{
    const bool cast = !shadowSettings || !(*shadowSettings & SHADOWS_NO_CAST);
    const bool receive = !shadowSettings || !(*shadowSettings & SHADOWS_NO_RECEIVE);
    uint32_t result = 0;
    if (!((flags & CASTS_SHADOWS) && cast))
        result |= PRIMITIVE_NO_CAST;
    if (!((flags & GETS_SHADOWS) && receive))
        result |= PRIMITIVE_NO_RECEIVE;
    if (flags & SYNC_COPIED)
        result |= PRIMITIVE_ONLY_SHADOWS;
    return result;
}

void ePolyView::Paint(ePaintContext& context, const Matrix4x3& boneWorld)
{
    eView::Paint(context, boneWorld);
    if (!model || !context.render)
        return;
    if (textureState < 0)
    {
        textureState = 0;
        model->TouchFrame();
    }
    model->Paint(*context.render, boneWorld, (flags & GROUND) != 0, layer, PrimitiveFlags(nullptr));
}

void ePolyView::VisitTexMods(eTexModVisit& visit)
{
    eView::VisitTexMods(visit);
    if (!model)
        return;
    if (visit.mode == eTexModVisit::APPLY && visit.set)
    {
        const eTag wanted = FindTextureMod(*visit.set, std::string()).mod;
        if (!(wanted == variantTag))
        {
            const std::string variant = wanted.ToString();
            const eResourceName path = PolyViewDetail::VariantPath(fileName, variant);
            IO::System::PushFolder(folder);
            if (!variant.empty() && IO::Repository::Exists(path))
                ReplaceModel(path, variant);
            else if (!variantTag.IsEmpty())
                ReplaceModel(fileName, std::string());
            IO::System::PopFolder();
        }
    }
    TextureVariants(visit);
}

void ePolyView::TextureVariants(eTexModVisit& visit)
{
    bool changedAny = false;
    for (const Render::eSubMeshEntry& entry : model->SubMeshes())
    {
        Render::eMaterial* material = entry.material;
        if (!material)
            continue;
        bool changed = false;
        for (int32_t i = 0; i < int32_t(material->stages.size()); ++i)
        {
            const std::string current = material->stages[size_t(i)].texturePath.Path();
            std::string name;
            bool marked = false;
            if (!ResolveTextureVariant(visit, current, name, marked))
                continue;
            material->SetStageTexture(i, eResourceName(name));
            Render::ApplyVariantMode(*material, marked);
            changed = true;
        }
        changedAny |= changed;
    }
    if (changedAny)
    {
        model->TouchFrame();
        textureState = -1;
    }
}
