#include "entity/view.h"

#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/bone.h"
#include "entity/multi_mesh.h"
#include "entity/skeleton.h"
#include "entity/uv_animation.h"

namespace ViewDetail
{
    bool Offers(const std::vector<eTag>& offered, const eTag& name)
    {
        for (const eTag& t : offered)
            if (t == name)
                return true;
        return false;
    }
}

eTag eViewTexMod::FindTextureMod(const eResourceName& texture, const std::vector<eTag>& offered) const
{
    for (const eEntry& entry : entries)
        if (entry.texture == texture)
            return entry.modification;
    if (!name.IsEmpty() && ViewDetail::Offers(offered, name))
        return name;
    if (!defaultName.IsEmpty() && ViewDetail::Offers(offered, defaultName))
        return defaultName;
    return eTag();
}

void eViewTexMod::SetEntry(const eResourceName& texture, const eTag& modification)
{
    for (eEntry& entry : entries)
        if (entry.texture == texture)
        {
            entry.modification = modification;
            return;
        }
    entries.push_back({texture, modification});
}

void eViewTexMod::Read(eSDLReader& reader)
{
    if (reader.Peek(TOKEN_STRING))
        name = eTag(reader.ReadString());
    while (reader.Peek(TOKEN_BLOCK_START))
    {
        reader.ReadBlockStart();
        if (reader.Peek(TOKEN_IDENTIFIER) || reader.Peek(TOKEN_KEYWORD))
        {
            std::string word = reader.ReadIdentifier(true);
            if (word != "default")
                reader.ReportError("eViewTexMod", 0, "unexpected token");
            defaultName = eTag(reader.ReadString());
        }
        else
        {
            eResourceName texture = eResourceName::Normalized(reader.ReadString());
            SetEntry(texture, eTag(reader.ReadString()));
        }
        reader.ReadBlockEnd();
    }
}

void eViewTexMod::Write(eSDLWriter& writer, const eViewTexMod* base) const
{
    if (!name.IsEmpty() && (!base || !(base->name == name)))
        writer.WriteString(name.ToString());
    if (!defaultName.IsEmpty() && (!base || !(base->defaultName == defaultName)))
        writer.BeginBlock().WriteWord("default").WriteString(defaultName.ToString()).EndBlock();
    for (const eEntry& entry : entries)
    {
        bool same = false;
        if (base)
            for (const eEntry& other : base->entries)
                same |= other.texture == entry.texture && other.modification == entry.modification;
        if (!same)
            writer.BeginBlock().WriteString(entry.texture.Path()).WriteString(entry.modification.ToString()).EndBlock();
    }
}

bool eViewTexMod::operator==(const eViewTexMod& other) const
{
    if (!(name == other.name) || !(defaultName == other.defaultName) || entries.size() != other.entries.size())
        return false;
    for (size_t i = 0; i < entries.size(); ++i)
        if (!(entries[i].texture == other.entries[i].texture) || !(entries[i].modification == other.entries[i].modification))
            return false;
    return true;
}

eView::~eView()
{
    if (mesh)
        mesh->Release();
}

void eView::OnBoneSet()
{
    if (!bone && Kind() == KIND_MESH)
        ReleaseDeferredFor(this);
}

void eView::Control(uint32_t how)
{
    switch (how)
    {
    case 1: flags |= RUNNING; break;
    case 2: flags &= ~RUNNING; break;
    case 4: flags |= RUNNING; break;
    case 5: flags |= SHOWN; break;
    case 6: flags &= ~SHOWN; break;
    default: break;
    }
}

void eView::Bind(eSkeleton& skeleton)
{
    ++bindCount;
    if (Kind() == KIND_MESH)
        ResolveSkin(skeleton, false);
}

void eView::SetDecal(bool on)
{
    if (!decalView || ((flags & DECAL) != 0) == on)
        return;
    flags = on ? (flags | DECAL) : (flags & ~DECAL);
    Reproject();
}

void eView::ResolveSkin(eSkeleton& skeleton, bool rebind)
{
    if (!mesh || mesh->skinBones.empty())
    {
        skin.clear();
        return;
    }
    eBone* own = bone ? bone : &skeleton;
    eBone* near = own->Parent() ? own->Parent() : own;
    skin.resize(mesh->skinBones.size());
    Matrix4x3d ownWorld;
    if (rebind)
        ownWorld = ToDouble(own->WorldMatrix());
    for (size_t i = 0; i < skin.size(); ++i)
    {
        eBone* found = near->FindBone(mesh->skinBones[i]);
        if (!found)
            found = skeleton.FindBone(mesh->skinBones[i]);
        skin[i].bone = found;
        if (!rebind || !found)
            continue;
        // View-bone space to the found bone's space at the present pose: drawn with the bone's
        // pose, a vertex stays where the present pose puts it.
        Matrix4x3d inverse;
        if (Invert(inverse, ToDouble(found->WorldMatrix())))
            skin[i].bind = ToFloat(Multiply(ownWorld, inverse));
    }
}

int32_t eView::Bounds(Box3& out, const Matrix4x3&) const
{
    if (!hasBox)
        return 0;
    out = box;
    return 1;
}

void eView::Paint(ePaintContext& context, const Matrix4x3&)
{
    if (context.log)
        context.log->push_back(name.ToString() + " " + std::to_string(int(context.record.lodLevel)) + " " +
                               std::to_string(int(context.record.alpha)));
}

void eView::VisitTexMods(eTexModVisit& visit)
{
    for (eTextureUse& use : textures)
        switch (visit.mode)
        {
        case eTexModVisit::APPLY:
        {
            eTag wanted = visit.set ? visit.set->FindTextureMod(use.texture, use.offered) : eTag();
            bool named = false;
            if (visit.set)
                for (const eViewTexMod::eEntry& entry : visit.set->entries)
                    named |= entry.texture == use.texture;
            if (named && !wanted.IsEmpty() && !ViewDetail::Offers(use.offered, wanted))
            {
                visit.message += visit.message.empty() ? "" : " ";
                visit.message += "texture " + use.texture.Path() + " has no modification " + wanted.ToString();
                break;
            }
            use.current = wanted;
            break;
        }
        case eTexModVisit::LIST_TEXTURES:
        {
            bool known = false;
            for (const eResourceName& t : visit.textures)
                known |= t == use.texture;
            if (!known)
                visit.textures.push_back(use.texture);
            break;
        }
        case eTexModVisit::LIST_NAMES:
            for (const eTag& offered : use.offered)
                if (!ViewDetail::Offers(visit.names, offered))
                    visit.names.push_back(offered);
            break;
        }
}

void eView::CopyFrom(const eResource& source, uint32_t requestFlags)
{
    eResource::CopyFrom(source, requestFlags);
    const auto& other = static_cast<const eView&>(source);
    name = other.name;
    flags = other.flags;
    second = other.second;
    layer = other.layer;
    startDelay = other.startDelay;
    kind = other.kind;
    hasBox = other.hasBox;
    box = other.box;
    textures = other.textures;
    if (other.mesh)
        other.mesh->AddRef();
    if (mesh)
        mesh->Release();
    mesh = other.mesh;
    lastMeshAnimation = other.lastMeshAnimation;
    lastMeshFrame = other.lastMeshFrame;
    decalView = other.decalView;
    decalOrder = other.decalOrder;
    // The copy's skin follows the copy's own bones once its views are bound.
    skin.clear();
    if (requestFlags & 4)
        flags |= LOCAL;
}

namespace ViewDetail
{
    void ReadViewBlocks(eSDLReader& reader, eView* view);
}

eView* ReadView(eSDLReader& reader, int32_t kind, bool local, bool land)
{
    eView* view = eReferenced::New<eView>(kind);
    try
    {
        ViewDetail::ReadViewBlocks(reader, view);
    }
    catch (...)
    {
        view->Release();
        throw;
    }
    (void)land;
    if (local)
        view->flags |= eView::LOCAL;
    return view;
}

void ViewDetail::ReadViewBlocks(eSDLReader& reader, eView* view)
{
    if (reader.Peek(TOKEN_STRING))
        view->name = eTag(reader.ReadString());
    while (reader.Peek(TOKEN_BLOCK_START))
    {
        reader.ReadBlockStart();
        std::string word = reader.Peek(TOKEN_IDENTIFIER) || reader.Peek(TOKEN_KEYWORD) ? reader.ReadIdentifier(true) : "";
        if (word == "name")
            view->name = eTag(reader.ReadString());
        else if (word == "layer")
            view->layer = reader.ReadInteger();
        else if (word == "box")
        {
            for (int i = 0; i < 3; ++i)
                view->box.min[i] = reader.ReadNumber();
            for (int i = 0; i < 3; ++i)
                view->box.max[i] = reader.ReadNumber();
            view->hasBox = true;
        }
        else if (word == "texture")
        {
            eView::eTextureUse use;
            use.texture = eResourceName::Normalized(reader.ReadString());
            while (reader.Peek(TOKEN_STRING))
                use.offered.push_back(eTag(reader.ReadString()));
            view->textures.push_back(use);
        }
        else if (word == "mesh")
        {
            const int32_t vertices = reader.ReadInteger();
            const int32_t stride = reader.ReadInteger();
            const bool shortVertices = reader.Peek(TOKEN_IDENTIFIER) && reader.ReadIdentifier(true) == "short";
            // The vertex data is held in memory: a size no model has is a data error.
            if (vertices < 0 || vertices > 65536 || stride < 12 || stride > 256)
                reader.ReportError("eView", 0, "Invalid mesh size");
            if (view->mesh)
                view->mesh->Release();
            view->mesh = eReferenced::New<eMultiMesh>(vertices, stride, shortVertices);
        }
        else if (word == "shown")
        {
            if (reader.ReadInteger() == 0)
                view->flags &= ~eView::SHOWN;
        }
        else
        {
            reader.SkipBlock(false);
            continue;
        }
        reader.ReadBlockEnd();
    }
}
