#include "entity/view.h"

#include <cctype>
#include <cmath>

#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "entity/entity.h"
#include "io/repository.h"
#include "text/format.h"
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

void eViewTexMod::Write(eSDLWriter& writer, const eViewTexMod* prototype, bool writeName) const
{
    const bool differs = !prototype || !(prototype->name == name);
    if (differs || (writeName && !name.IsEmpty()))
        writer.WriteString(name.ToString());
    for (const eEntry& entry : entries)
        if (!(entry.modification == name))
            writer.BeginBlock().WriteString(entry.texture.Path()).WriteString(entry.modification.ToString()).EndBlock();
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
    ReadBoneParams();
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
    case 5:
        flags |= SHOWN;
        SetEnabled(1);
        break;
    case 6:
        flags &= ~SHOWN;
        SetEnabled(2);
        break;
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
        case eTexModVisit::LIST_NAMES:
        {
            bool known = false;
            for (const eResourceName& t : visit.textures)
                known |= t == use.texture;
            if (!known)
                visit.textures.push_back(use.texture);
            for (const eTag& offered : use.offered)
                if (!ViewDetail::Offers(visit.names, offered))
                    visit.names.push_back(offered);
            break;
        }
        }
}

void eView::CopyFrom(const eResource& source, uint32_t requestFlags)
{
    eResource::CopyFrom(source, requestFlags);
    const auto& other = static_cast<const eView&>(source);
    CopyViewFields(other, requestFlags);
    second = other.second;
    kind = other.kind;
    plain = other.plain;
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
}

namespace ViewDetail
{
    eSDLKeyword* keywords = nullptr;
    eSDLKeyword kLayer(keywords, "Layer", eView::KW_LAYER);
    eSDLKeyword kGround(keywords, "Ground", eView::KW_GROUND);
    eSDLKeyword kVisible(keywords, "Visible", eView::KW_VISIBLE);
    eSDLKeyword kName(keywords, "Name", eView::KW_NAME);
    eSDLKeyword kNotifyOwner(keywords, "NotifyOwner", eView::KW_NOTIFY_OWNER);
    eSDLKeyword kNoCastShadows(keywords, "NoCastShadows", eView::KW_NO_CAST_SHADOWS);
    eSDLKeyword kNoGetShadows(keywords, "NoGetShadows", eView::KW_NO_GET_SHADOWS);
    eSDLKeyword kDecalTarget(keywords, "DecalTarget", eView::KW_DECAL_TARGET);
    eSDLKeyword kDecalTargetDynamic(keywords, "DecalTargetDynamic", eView::KW_DECAL_TARGET_DYNAMIC);
    eSDLKeyword kFire(keywords, "Fire", eView::KW_FIRE);
    eSDLKeyword kNoGroupMesh(keywords, "NoGroupMesh", eView::KW_NO_GROUP_MESH);
    eSDLKeyword kDelay(keywords, "Delay", eView::KW_DELAY);
    eSDLKeyword kNightOnly(keywords, "NightOnly", eView::KW_NIGHT_ONLY);
    eSDLKeyword kLocal(keywords, "Local", eView::KW_LOCAL);

    // Registered at static start-up, read afterwards: no lock.
    struct eMakerEntry
    {
        const char* word;
        eViewMaker maker;
    };
    std::vector<eMakerEntry>& Makers()
    {
        static std::vector<eMakerEntry> makers;
        return makers;
    }
    eViewMaker FindMaker(const std::string& word)
    {
        for (const eMakerEntry& entry : Makers())
            if (word == entry.word)
                return entry.maker;
        return nullptr;
    }
    eLayerLookup layerLookup = nullptr;
    eNightQuery nightQuery = nullptr;

    // View files may name each other; the nesting is bounded so that a cycle ends in an error.
    constexpr int32_t kMaxViewFileDepth = 16;
    thread_local int32_t viewFileDepth = 0;

    // An optional integer after a flag keyword; none means 1.
    int32_t OptionalInteger(eSDLReader& reader)
    {
        return reader.Peek(TOKEN_INTEGER) ? reader.ReadInteger() : 1;
    }

    bool ReadPlainBlock(eSDLReader& reader, eView& view)
    {
        if (!reader.Peek(TOKEN_IDENTIFIER))
            return false;
        std::string word = reader.ReadIdentifier(true);
        if (word == "box")
        {
            for (int i = 0; i < 3; ++i)
                view.box.min[i] = reader.ReadNumber();
            for (int i = 0; i < 3; ++i)
                view.box.max[i] = reader.ReadNumber();
            view.hasBox = true;
        }
        else if (word == "texture")
        {
            eView::eTextureUse use;
            use.texture = eResourceName::Normalized(reader.ReadString());
            while (reader.Peek(TOKEN_STRING))
                use.offered.push_back(eTag(reader.ReadString()));
            view.textures.push_back(use);
        }
        else if (word == "mesh")
        {
            const int32_t vertices = reader.ReadInteger();
            const int32_t stride = reader.ReadInteger();
            const bool shortVertices = reader.Peek(TOKEN_IDENTIFIER) && reader.ReadIdentifier(true) == "short";
            // The vertex data is held in memory: a size no model has is a data error.
            if (vertices < 0 || vertices > 65536 || stride < 12 || stride > 256)
                reader.ReportError("eView", 0, "Invalid mesh size");
            if (view.mesh)
                view.mesh->Release();
            view.mesh = eReferenced::New<eMultiMesh>(vertices, stride, shortVertices);
        }
        else if (word == "shown")
        {
            if (reader.ReadInteger() == 0)
                view.flags &= ~eView::SHOWN;
        }
        else
        {
            // Model files written for the renderer carry blocks a plain view has no use for.
            while (!reader.Peek(TOKEN_BLOCK_END))
            {
                if (reader.Peek(TOKEN_BLOCK_START))
                {
                    reader.ReadBlockStart();
                    reader.SkipBlock(false);
                    continue;
                }
                const int32_t kind = reader.NextToken().kind;
                if (kind == TOKEN_END || kind == TOKEN_ERROR)
                    reader.ReportError("eView", 0, "Block terminator expected!");
            }
        }
        return true;
    }

    int32_t KindOfWord(const std::string& word)
    {
        if (word == "spriteview" || word == "decalview")
            return eView::KIND_SPRITE;
        if (word == "lightview")
            return eView::KIND_LIGHT;
        if (word == "particleview")
            return eView::KIND_PARTICLE;
        return eView::KIND_PLAIN;
    }

    eView* ReadFileView(eSDLReader& reader, bool local, bool forwarded)
    {
        const std::string text = reader.ReadString();
        eResourceName file = eResourceName::Normalized(text);
        if (!IO::Repository::Exists(file))
        {
            // Scenes and tools describe model views by a name and a box before their model file
            // exists: such a view stays a plain mesh view of that name.
            eView* view = eReferenced::New<eView>(eView::KIND_MESH);
            view->name = eTag(text);
            view->SetLocal(local ? 1 : 0);
            try
            {
                view->Read(reader);
            }
            catch (...)
            {
                view->Release();
                throw;
            }
            return view;
        }
        if (viewFileDepth >= kMaxViewFileDepth)
            reader.ReportError("eView", 0, "View files nested too deep (cycle?): " + file.Path());
        struct eDepthGuard
        {
            eDepthGuard() { ++viewFileDepth; }
            ~eDepthGuard() { --viewFileDepth; }
        } depth;
        eSDLReader other(reader.ErrorMode());
        eView* view = nullptr;
        try
        {
            other.OpenResource(file);
            other.ReadBlockStart();
            other.ReadIdentifier();
            other.ReadBlockStart();
            if (!other.Peek(TOKEN_IDENTIFIER) && !other.Peek(TOKEN_KEYWORD))
                other.ReportError("eView", 0, "Identifier expected!");
            other.NextToken();
            view = CreateView(other, local, forwarded);
            other.ReadBlockEnd();
            other.ReadBlockEnd();
            other.Close();
        }
        catch (const eSDLError& error)
        {
            if (view)
                view->Release();
            reader.ReportError("eView", 0, file.Path() + ": " + error.Message());
        }
        catch (...)
        {
            if (view)
                view->Release();
            throw;
        }
        return view;
    }
}

const eSDLKeyword* eView::ViewKeywords()
{
    return ViewDetail::keywords;
}

float ReadViewNumber(eSDLReader& reader, const char* source)
{
    const float value = ReadFiniteNumber(reader, source);
    if (std::fabs(value) > 1.0e7f)
        reader.ReportError(source, 0, "Invalid number");
    return value;
}

void RegisterViewMaker(const char* word, eViewMaker maker)
{
    ViewDetail::Makers().insert(ViewDetail::Makers().begin(), {word, maker});
}

void SetViewLayerLookup(eLayerLookup lookup)
{
    ViewDetail::layerLookup = lookup;
}

void SetViewNightQuery(eNightQuery query)
{
    ViewDetail::nightQuery = query;
}

eView* CreateView(eSDLReader& reader, bool local, bool forwarded)
{
    std::string word(reader.CurrentToken().TextView());
    for (char& c : word)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (word == "view")
        return ViewDetail::ReadFileView(reader, local, forwarded);
    eView* view = nullptr;
    if (word == "volumeview")
    {
        eResourceName resource = eResourceName::Normalized(reader.ReadString());
        // A model the tree lacks is the block's data error, not the repository's fatal one.
        if (GetResourceKind(resource) == RESOURCE_MODEL && !IO::Repository::Exists(resource))
            reader.ReportError("eView", 0, "Model not found: " + resource.Path());
        if (eViewMaker maker = ViewDetail::FindMaker(word))
            view = maker(resource);
        if (!view)
        {
            view = eReferenced::New<eView>(resource.EndsWith(".ply") ? eView::KIND_MESH : eView::KIND_PLAIN);
            eResourceName file;
            resource.GetPart(file, 1);
            view->name = eTag(file.Path());
        }
    }
    else if (word == "spriteview" || word == "lightview" || word == "decalview" || word == "particleview")
    {
        if (eViewMaker maker = ViewDetail::FindMaker(word))
            view = maker(eResourceName());
        if (!view)
        {
            view = eReferenced::New<eView>(ViewDetail::KindOfWord(word));
            view->decalView = word == "decalview";
        }
    }
    else
        reader.ReportError("eView", 0, eFormat("Unknown view - %1%").Arg(word).Text());
    view->SetLocal(local ? 1 : 0);
    try
    {
        view->Read(reader);
    }
    catch (...)
    {
        view->Release();
        throw;
    }
    return view;
}

void eView::ReadBlock(int32_t phase, eSDLReader& reader)
{
    if (phase == -1)
    {
        eResource::ReadBlock(phase, reader);
        if (reader.Peek(TOKEN_IDENTIFIER) || reader.Peek(TOKEN_STRING) || reader.Peek(TOKEN_INTEGER))
        {
            reader.NextToken();
            name = eTag(std::string(reader.CurrentToken().TextView()));
        }
        return;
    }
    if (phase == -2)
    {
        eResource::ReadBlock(phase, reader);
        if ((flags & GROUND) && layer == -1)
            layer = 4;
        return;
    }
    reader.PushKeywords(ViewDetail::keywords);
    if (!reader.Peek(TOKEN_KEYWORD))
    {
        reader.PopKeywords();
        if (plain && ViewDetail::ReadPlainBlock(reader, *this))
            return;
        eResource::ReadBlock(phase, reader);
        return;
    }
    const int32_t id = reader.ReadKeyword();
    reader.PopKeywords();
    switch (id)
    {
    case KW_LAYER:
    {
        const std::string layerName = reader.ReadIdentifier();
        int32_t id = -1;
        if (!ViewDetail::layerLookup || !ViewDetail::layerLookup(layerName, id) || id < 0)
            reader.ReportError("eView", 0, "Unknown layer");
        layer = id;
        break;
    }
    case KW_GROUND: flags |= GROUND; break;
    case KW_VISIBLE:
        flags = ViewDetail::OptionalInteger(reader) == 0 ? (flags | HIDDEN) : (flags & ~HIDDEN);
        break;
    case KW_NAME: name = eTag(reader.ReadString()); break;
    case KW_NOTIFY_OWNER: flags |= NOTIFY_OWNER; break;
    case KW_NO_CAST_SHADOWS: flags &= ~CASTS_SHADOWS; break;
    case KW_NO_GET_SHADOWS: flags &= ~GETS_SHADOWS; break;
    case KW_DECAL_TARGET: flags |= DECAL_TARGET; break;
    case KW_DECAL_TARGET_DYNAMIC: flags |= DECAL_TARGET_DYNAMIC; break;
    case KW_FIRE: flags |= FIRE; break;
    case KW_NO_GROUP_MESH:
        flags = IgnoreNoGroupMesh() ? (flags & ~NO_GROUP_MESH) : (flags | NO_GROUP_MESH);
        break;
    case KW_DELAY:
    {
        const float seconds = reader.ReadNumber();
        // A delay is a time in the game: a non-finite or absurd one is refused, not converted.
        if (!std::isfinite(seconds) || seconds < 0.0f || seconds > 1.0e6f)
            reader.ReportError("eView", 0, "Invalid delay");
        startDelay = int32_t(seconds * 1000.0f);
        break;
    }
    case KW_NIGHT_ONLY: flags |= NIGHT_ONLY; break;
    case KW_LOCAL: SetLocal(ViewDetail::OptionalInteger(reader) != 0 ? 1 : 0); break;
    default: break;
    }
}

void eView::SetEnabled(uint32_t mode)
{
    if (mode & 1)
    {
        bool on = true;
        if (flags & NIGHT_ONLY)
            on = ViewDetail::nightQuery && ViewDetail::nightQuery();
        flags = on ? (flags | RUNNING) : (flags & ~RUNNING);
    }
    if (mode & 2)
        flags &= ~RUNNING;
}

void eView::ReadBoneParams()
{
    if (!bone)
        return;
    static const eTag commonMesh("commonmesh");
    static const eTag align("align");
    const bool aligned = bone->FindParam(commonMesh) != nullptr || bone->FindParam(align) != nullptr;
    flags = aligned ? (flags | BONE_ALIGNED) : (flags & ~BONE_ALIGNED);
}

void eView::SetLocal(uint32_t flag)
{
    flags = (flag & 0xFF) ? (flags | LOCAL) : (flags & ~LOCAL);
}

int32_t eView::TransformMode() const
{
    return ((flags & LOCAL) ? 6 : 2) + ((flags & BONE_ALIGNED) ? 8 : 0);
}

void eView::UpdateBoneEntry()
{
    if (!bone)
        return;
    if (eBone::eViewEntry* entry = bone->FindViewEntry(this))
        entry->modeMask = (flags & QUALITY_FIRST) ? uint8_t((entry->modeMask | 0x1) & ~0x8)
                                                  : uint8_t((entry->modeMask & ~0x1) | 0x8);
}

void eView::CopyViewFields(const eView& source, uint32_t copyFlags)
{
    flags = source.flags;
    layer = source.layer;
    name = source.name;
    startDelay = source.startDelay;
    SetLocal(((source.flags & LOCAL) || (copyFlags & 4)) ? 1 : 0);
}
