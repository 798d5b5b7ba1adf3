// The entity's blocks in definitions and scene files, writing against the prototype, copying a
// prototype into a spawned entity, the reflected properties and the synchronised state.

#include <cmath>

#include "text/conversions.h"
#include "base/console_writer.h"
#include "base/fatal_error.h"
#include "base/syncer.h"
#include "data/dda/accessors.h"
#include "data/dda/scope.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity.h"
#include "entity/entity_raw.h"
#include "entity/skeleton.h"
#include "entity/view.h"
#include "geometry/matrix.h"
#include "text/color.h"
#include "text/format.h"

namespace EntitySerializeDetail
{
    eSDLKeyword* keywords = nullptr;
    eSDLKeyword k160(keywords, "Manager", 160);
    eSDLKeyword k161(keywords, "Skeleton", 161);
    eSDLKeyword k162(keywords, "SkeletonSrc", 162);
    eSDLKeyword k163(keywords, "Bone", 163);
    eSDLKeyword k164(keywords, "TexMod", 164);
    eSDLKeyword k165(keywords, "SpriteView", 165);
    eSDLKeyword k166(keywords, "LightView", 166);
    eSDLKeyword k167(keywords, "ParticleView", 167);
    eSDLKeyword k168(keywords, "DecalView", 168);
    eSDLKeyword k169(keywords, "Constrain", 169);
    eSDLKeyword k170(keywords, "none", 170);
    eSDLKeyword k171(keywords, "ground", 171);
    eSDLKeyword k172(keywords, "zero", 172);
    eSDLKeyword k173(keywords, "water", 173);
    eSDLKeyword k174(keywords, "surface", 174);
    eSDLKeyword k175(keywords, "Position", 175);
    eSDLKeyword k176(keywords, "Orientation", 176);
    eSDLKeyword k177(keywords, "Turn", 177);
    eSDLKeyword k178(keywords, "NoCastShadows", 178);
    eSDLKeyword k179(keywords, "NoGetShadows", 179);
    eSDLKeyword k180(keywords, "SpawnedInFog", 180);
    eSDLKeyword k181(keywords, "UseDecal", 181);
    eSDLKeyword k182(keywords, "DecalOrder", 182);
    eSDLKeyword k183(keywords, "UseShadow", 183);
    eSDLKeyword k184(keywords, "Opacity", 184);
    eSDLKeyword k185(keywords, "StoreAble", 185);
    eSDLKeyword k186(keywords, "Fogable", 186);
    eSDLKeyword k187(keywords, "TexMods", 187);
    eSDLKeyword k188(keywords, "xform", 188);
    eSDLKeyword k189(keywords, "zl", 189);
    eSDLKeyword k190(keywords, "zw", 190);
    eSDLKeyword k191(keywords, "y", 191);
    eSDLKeyword k192(keywords, "scale", 192);
    eSDLKeyword k193(keywords, "ForceQuantable", 193);
    eSDLKeyword k194(keywords, "NoGroupMesh", 194);
    eSDLKeyword k195(keywords, "UseInstancing", 195);
    eSDLKeyword k196(keywords, "Color", 196);
    eSDLKeyword k197(keywords, "ZClipVisibility", 197);
    eSDLKeyword k198(keywords, "TPC_ZClip", 198);
    eSDLKeyword k199(keywords, "LODClass", 199);
    eSDLKeyword k200(keywords, "RimLight", 200);
    eSDLKeyword k201(keywords, "DynCmpPersistent", 201);

    constexpr float kDegrees = 0.017453292f;
    const char* const kConstrainNames[] = {"none", "ground", "zero", "water", "surface", nullptr};
    const char* const kFogableNames[] = {"auto", "always", "never", nullptr};

    uint32_t saveFlags = 0;
    Core::eConsoleValue<int32_t> mp_syncLevel("mp_syncLevel", 0);

    bool ReadFlag(eSDLReader& reader)
    {
        return reader.Peek(TOKEN_NUMBER) ? reader.ReadInteger() != 0 : true;
    }

    // A fraction 0..1 as the paint alpha byte, truncated; values outside (and no number at all)
    // are held to the range, since a file or a script may give anything.
    uint8_t OpacityByte(float alpha)
    {
        if (!(alpha > 0.0f))
            return 0;
        return alpha >= 1.0f ? uint8_t(255) : uint8_t(alpha * 255.0f);
    }

    void Assign(uint32_t& word, uint32_t bit, bool on)
    {
        word = on ? (word | bit) : (word & ~bit);
    }

    Matrix3 XformRotation(float zl, float y, float zw)
    {
        Matrix3 r = RotationAroundZ(zl * kDegrees);
        RotateMatrixAroundY(r, y * kDegrees);
        RotateMatrixAroundZ(r, zw * kDegrees);
        return r;
    }

    void WriteAngle(eSDLWriter& writer, int32_t keyword, float radians)
    {
        float degrees = radians * 57.295776f;
        if (std::fabs(degrees) <= 0.01f)
            return;
        // A half turn comes out of the decomposition on either side of 180; both are written 180
        // (truncating 179.99999 would lose a hundredth of a degree).
        if (std::fabs(std::fabs(degrees) - 180.0f) <= 1e-3f)
            degrees = 180.0f;
        writer.WriteKeyword(keyword).WriteFloat(RoundForText(degrees, 2));
    }

    const eSkeleton* ReferenceSkeleton(const eEntity& entity, const eEntity* prototype)
    {
        if (!entity.skeletonSource.Path().empty())
            if (eEntity* source = LoadRawEntity(entity.skeletonSource.Part(eResourceName::Title).Path()))
                return source->skeleton;
        return prototype ? prototype->skeleton : nullptr;
    }
}

uint32_t& SceneSaveFlags()
{
    return EntitySerializeDetail::saveFlags;
}

void eEntity::ReadBlock(int32_t phase, eSDLReader& reader)
{
    if (phase == -1)
    {
        eResource::ReadBlock(phase, reader);
        if (!HasFlag(RAW) && reader.Peek(TOKEN_NUMBER))
            SetId(uint32_t(reader.ReadInteger()));
        return;
    }
    if (phase == -2)
    {
        eResource::ReadBlock(phase, reader);
        EnsureSkeleton()->AfterEntityRead();
        if (HasFlag(USE_INSTANCING))
            skeleton->ForEachView([](eView& view, eBone&) {
                if (view.Kind() == eView::KIND_MESH)
                    view.SetState(10, 1);
            });
        return;
    }
    reader.PushKeywords(EntitySerializeDetail::keywords);
    if (!reader.Peek(TOKEN_KEYWORD))
    {
        reader.PopKeywords();
        eResource::ReadBlock(phase, reader);
        return;
    }
    const int32_t id = reader.ReadKeyword();
    ReadEntityBlock(id, reader);
    reader.PopKeywords();
}

void eEntity::ReadEntityBlock(int32_t id, eSDLReader& reader)
{
    using namespace EntitySerializeDetail;
    switch (id)
    {
    case 160:
        SetManagerClass(uint32_t(reader.ReadInteger()) & 3);
        break;
    case 161:
        EnsureSkeleton();
        if (reader.Peek(TOKEN_STRING))
        {
            eResourceName file = ReadResourceName(reader);
            eSDLReader model(reader.ErrorMode());
            model.OpenSigned(file, "bone");
            skeleton->Read(model);
            model.Close();
        }
        else
            skeleton->Read(reader);
        break;
    case 162:
    {
        skeletonSource = ReadResourceName(reader);
        eEntity* source = LoadRawEntity(skeletonSource.Part(eResourceName::Title).Path());
        if (source && source->skeleton)
        {
            auto* copy = static_cast<eSkeleton*>(source->skeleton->Instantiate(HasFlag(LOCAL) ? 6 : 2));
            SetSkeleton(copy, skeletonSource);
        }
        break;
    }
    case 163:
    {
        if (!skeleton)
            reader.ReportError("eEntitySerialize", 0, "Bone modifiers must be placed after skeleton load");
        std::string boneName = reader.ReadString();
        if (eBone* bone = skeleton->FindBone(eTag(boneName)))
            bone->Read(reader);
        else
        {
            WarningString(eReportPlace{"eEntitySerialize", 0},
                          eFormat("Bone %s not found in %s").Arg(boneName).Arg(DescribeEntity(this)).Text());
            reader.SkipBlock(true);
        }
        break;
    }
    case 164:
        EnsureSkeleton()->ReadTexMod(reader);
        break;
    case 165:
    case 166:
    case 167:
    case 168:
    {
        eView* view = CreateView(reader, HasFlag(LOCAL), false);
        EnsureSkeleton()->ViewsBone()->AttachView(view, 0, 1, 0);
        break;
    }
    case 169:
    {
        const int32_t mode = reader.Peek(TOKEN_KEYWORD) ? reader.ReadKeyword() : 0;
        if (mode < 170 || mode > 174)
            reader.ReportError("eEntitySerialize", 0, "unknown constrain mode");
        SetConstrain(uint32_t(mode - 170));
        break;
    }
    case 175:
        flags |= POSITION_SET;
        placement.o.x = reader.ReadNumber();
        placement.o.y = reader.ReadNumber();
        if (reader.Peek(TOKEN_NUMBER))
        {
            placement.o.z = reader.ReadNumber();
            flags |= HEIGHT_GIVEN;
        }
        break;
    case 176:
    {
        float rows[9];
        reader.ReadMatrix3(rows);
        placement.x = GenericVec3(rows[0], rows[1], rows[2]);
        placement.y = GenericVec3(rows[3], rows[4], rows[5]);
        placement.z = GenericVec3(rows[6], rows[7], rows[8]);
        flags |= ORIENTATION_GIVEN;
        break;
    }
    case 177:
    {
        const Matrix3 r = RotationAroundZ(reader.ReadNumber() * (3.14159265358979f / 180.0f));
        placement.x = r.x;
        placement.y = r.y;
        placement.z = r.z;
        break;
    }
    case 178:
        EnsureSkeleton()->SetFlag32(eSkeleton::NO_CAST_SHADOWS, true);
        break;
    case 179:
        EnsureSkeleton()->SetFlag32(eSkeleton::NO_GET_SHADOWS, true);
        break;
    case 180:
        flags |= SPAWNED_IN_FOG;
        break;
    case 181:
        EnsureSkeleton()->SetUseDecal(ReadFlag(reader));
        break;
    case 182:
        EnsureSkeleton()->SetDecalOrder(uint8_t(reader.ReadInteger()));
        break;
    case 183:
        EnsureSkeleton()->SetUseShadow(ReadFlag(reader));
        break;
    case 184:
        opacity = OpacityByte(reader.ReadNumber());
        break;
    case 185:
        Assign(flags, STOREABLE, ReadFlag(reader));
        break;
    case 186:
    {
        const std::string word = reader.ReadIdentifier(true);
        uint32_t mode = 0;
        while (kFogableNames[mode] && word != kFogableNames[mode])
            ++mode;
        if (!kFogableNames[mode])
            reader.ReportError("eEntitySerialize", 0, "Unknown fogable mode");
        SetFogable(mode);
        break;
    }
    case 187:
        EnsureSkeleton()->ReadTexModAliases(reader);
        break;
    case 188:
    {
        float zl = 0.0f, y = 0.0f, zw = 0.0f;
        while (reader.Peek(TOKEN_KEYWORD))
        {
            const int32_t part = reader.ReadKeyword();
            if (part == 189)
                zl = reader.ReadNumber();
            else if (part == 190)
                zw = reader.ReadNumber();
            else if (part == 191)
            {
                y = reader.ReadNumber();
                flags |= ORIENTATION_GIVEN;
            }
            else if (part == 192)
                SetScale(reader.ReadNumber());
            else
                reader.ReportError("eEntitySerialize", 0, "unexpected token");
        }
        const Matrix3 r = XformRotation(zl, y, zw);
        placement.x = r.x;
        placement.y = r.y;
        placement.z = r.z;
        break;
    }
    case 192:
        SetScale(reader.ReadNumber());
        break;
    case 193:
        Assign(flags, FORCE_QUANTABLE, ReadFlag(reader));
        break;
    case 194:
        Assign(flags, NO_GROUP_MESH, ReadFlag(reader) && !IgnoreNoGroupMesh());
        break;
    case 195:
        flags |= USE_INSTANCING;
        break;
    case 196:
    {
        eRGBAColor colour;
        ReadColor(reader, colour);
        color = colour.value;
        break;
    }
    case 197:
        Assign(flags, ZCLIP_VISIBILITY, ReadFlag(reader));
        break;
    case 198:
        Assign(flags, TPC_ZCLIP, ReadFlag(reader));
        break;
    case 199:
        EnsureSkeleton()->SetLODClass(reader.ReadString());
        break;
    case 200:
        EnsureSkeleton()->SetRimLight(true);
        break;
    case 201:
        renderFlags |= RENDER_DYN_CMP_PERSISTENT;
        break;
    default:
        reader.ReportError("eEntitySerialize", 0, "unexpected token");
    }
}

void eEntity::Write(eSDLWriter& writer, const eResource* prototypeResource)
{
    WriteEntityPart(writer, static_cast<const eEntity*>(prototypeResource));
}

void eEntity::WriteEntityPart(eSDLWriter& writer, const eEntity* prototype)
{
    using namespace EntitySerializeDetail;
    const uint32_t save = SceneSaveFlags();
    writer.PushKeywords(keywords);
    if (save & 0x10)
        writer.WriteKeywordBlock(160).WriteInt32(int32_t(ManagerClass())).EndBlock().NewLine();
    if (save & 0x1)
    {
        writer.WriteKeywordBlock(175).WriteFloat(RoundForText(placement.o.x, 2)).WriteFloat(RoundForText(placement.o.y, 2));
        bool writeZ;
        if (Constrain() == CONSTRAIN_NONE)
            writeZ = std::fabs(placement.o.z) >= 0.01f;
        else
        {
            Matrix4x3 computed = placement;
            ComputePlacement(computed, nullptr, nullptr);
            writeZ = std::fabs(placement.o.z - computed.o.z) > 0.01f;
        }
        if (writeZ)
            writer.WriteFloat(RoundForText(placement.o.z, 2));
        writer.EndBlock().NewLine();
        float zl, y, zw, scale;
        if (DecomposeRotation(placement.Rotation(), 0.0078125f, zl, y, zw, scale))
        {
            // An upright, unscaled entity leaves no xform block.
            writer.WriteKeywordBlock(188).MarkEmpty();
            WriteAngle(writer, 189, zl);
            WriteAngle(writer, 191, y);
            WriteAngle(writer, 190, zw);
            if (std::fabs(Scale() - 1.0f) > 0.001f)
                writer.WriteKeyword(192).WriteFloat(RoundForText(Scale(), 3));
            writer.EndBlock().NewLine();
        }
    }
    if (!skeletonSource.Path().empty())
        writer.WriteKeywordBlock(162).WriteString(skeletonSource.Path()).EndBlock().NewLine();
    if (!prototype || HasFlag(STOREABLE) != prototype->HasFlag(STOREABLE))
        writer.WriteKeywordBlock(185).WriteInt32(HasFlag(STOREABLE)).EndBlock().NewLine();
    if (!prototype || Constrain() != prototype->Constrain())
        writer.WriteKeywordBlock(169).WriteKeyword(int32_t(170 + Constrain())).EndBlock().NewLine();
    const eSkeleton* protoSkeleton = prototype ? prototype->skeleton : nullptr;
    if (skeleton)
    {
        // Only a set that differs from the prototype's: an unchanged entity writes its skeleton
        // block alone.
        const eViewTexMod& set = skeleton->HasFlag32(eSkeleton::WRITE_SAVED_TEXMODS) ? skeleton->savedTexMods : skeleton->texMods;
        if (!protoSkeleton || !(set == protoSkeleton->texMods))
        {
            writer.WriteKeywordBlock(164);
            skeleton->WriteTexMod(writer, protoSkeleton);
            writer.EndBlock().NewLine();
        }
        const bool protoDecal = protoSkeleton ? protoSkeleton->HasFlag32(eSkeleton::DECALS) : true;
        const bool protoShadow = protoSkeleton ? protoSkeleton->HasFlag32(eSkeleton::SHADOWS) : true;
        if (skeleton->HasFlag32(eSkeleton::DECALS) != protoDecal)
            writer.WriteKeywordBlock(181).WriteInt32(skeleton->HasFlag32(eSkeleton::DECALS)).EndBlock().NewLine();
        if (skeleton->decalOrder != 0)
            writer.WriteKeywordBlock(182).WriteInt32(skeleton->decalOrder).EndBlock().NewLine();
        if (skeleton->HasFlag32(eSkeleton::SHADOWS) != protoShadow)
            writer.WriteKeywordBlock(183).WriteInt32(skeleton->HasFlag32(eSkeleton::SHADOWS)).EndBlock().NewLine();
    }
    if (!prototype || HasFlag(ZCLIP_VISIBILITY) != prototype->HasFlag(ZCLIP_VISIBILITY))
        writer.WriteKeywordBlock(197).WriteInt32(HasFlag(ZCLIP_VISIBILITY)).EndBlock().NewLine();
    if (color != 0xFFFFFFFF)
        writer.WriteKeywordBlock(196).Hex().WriteInt32(int32_t(color)).EndBlock().NewLine();
    if (skeleton && protoSkeleton)
        skeleton->ForEachBone([&](eBone& bone) {
            if (!bone.HasFlag(eBone::OWN_COLOUR) || bone.color == int32_t(color))
                return;
            const eBone* other = protoSkeleton->FindBone(bone.name);
            if (!other || other->color == bone.color)
                return;
            writer.WriteKeywordBlock(163).WriteString(bone.name.ToString());
            writer.BeginBlock().WriteWord("Color").Hex().WriteInt32(bone.color).EndBlock();
            writer.EndBlock().NewLine();
        });
    if (PaintMode() == 0 && opacity != 255)
        writer.WriteKeywordBlock(184).WriteFloat(float(opacity) / 255.0f).EndBlock().NewLine();
    if (HasFlag(SPAWNED_IN_FOG))
        writer.WriteKeywordBlock(180).EndBlock().NewLine();
    if (Fogable() != FOGABLE_AUTO)
        writer.WriteKeywordBlock(186).WriteWord(kFogableNames[Fogable() < 3 ? Fogable() : 0]).EndBlock().NewLine();
    if (skeleton)
    {
        const eSkeleton* reference = ReferenceSkeleton(*this, prototype);
        writer.WriteKeywordBlock(161);
        if (save & 0x100)
            skeleton->Write(writer, reference);
        else
            skeleton->WriteMaterialParams(writer, reference);
        writer.EndBlock().NewLine();
    }
    writer.PopKeywords();
}

void eEntity::CopyFrom(const eResource& source, uint32_t requestFlags)
{
    eResource::CopyFrom(source, requestFlags);
    CopyEntityPart(static_cast<const eEntity&>(source), requestFlags);
}

void eEntity::CopyEntityPart(const eEntity& source, uint32_t requestFlags)
{
    const uint32_t taken = STOREABLE | CONSTRAIN_MASK | ZCLIP_VISIBILITY | TPC_ZCLIP | FOGABLE_MASK | FORCE_QUANTABLE |
                           NO_GROUP_MESH | USE_INSTANCING;
    flags = ((flags & ~taken) | (source.flags & taken)) & ~RAW;
    resourceId = source.resourceId;
    color = source.color;
    classBits = source.classBits;
    renderFlags = (renderFlags & ~RENDER_DYN_CMP_PERSISTENT) | (source.renderFlags & RENDER_DYN_CMP_PERSISTENT);
    const bool local = (requestFlags & 0x4) || source.HasFlag(LOCAL);
    SetFlag(LOCAL, local);
    if (source.skeleton)
    {
        const eSkeleton* reference = source.skeleton;
        if (!source.HasFlag(RAW))
            if (eEntity* raw = LoadRawEntity(source.resourceId.Path()))
                if (raw->skeleton)
                    reference = raw->skeleton;
        if (skeleton)
        {
            skeleton->owner = nullptr;
            skeleton->Release();
        }
        skeleton = static_cast<eSkeleton*>(const_cast<eSkeleton*>(reference)->Instantiate(requestFlags));
        if (local)
        {
            skeleton->flags |= eBone::LOCAL;
            skeleton->OnLocalChanged();
        }
    }
    EnsureSkeleton();
}

void eEntity::Properties()
{
    using namespace EntitySerializeDetail;
    std::string nameText = EntityNameOrNull(this);
    DDA::StringProperty("name", nameText);
    int32_t slot = int32_t(id);
    DDA::Property("slot_id", slot);
    int32_t constrain = int32_t(Constrain());
    if (DDA::EnumProperty("constrain", constrain, kConstrainNames).Assigned() && constrain >= 0 && constrain <= 4)
    {
        SetConstrain(uint32_t(constrain));
        PlaceAt(nullptr, nullptr);
    }
    if (DDA::BeginGroup("position"))
    {
        GenericVec3 p = placement.o;
        bool changed = DDA::Property("x", p.x).Assigned();
        changed |= DDA::Property("y", p.y).Assigned();
        changed |= DDA::Property("z", p.z).Assigned();
        if (changed)
        {
            placement.o = p;
            SetMatrix(1, 0);
        }
        DDA::EndGroup();
    }
    if (DDA::BeginGroup("xform"))
    {
        float zl = 0.0f, y = 0.0f, zw = 0.0f, factor = 1.0f;
        if (!DecomposeRotation(placement.Rotation(), 0.0078125f, zl, y, zw, factor))
        {
            std::string failed = "decomp failed";
            DDA::StringProperty("", failed);
        }
        float angles[3] = {zl * 57.295776f, y * 57.295776f, zw * 57.295776f};
        bool turned = DDA::Property("zL", angles[0]).Assigned();
        turned |= DDA::Property("y", angles[1]).Assigned();
        turned |= DDA::Property("zW", angles[2]).Assigned();
        float scale = Scale();
        if (DDA::Property("scale", scale).Assigned())
            SetScale(scale);
        if (turned)
        {
            const Matrix3 r = XformRotation(angles[0], angles[1], angles[2]);
            placement.x = r.x * factor;
            placement.y = r.y * factor;
            placement.z = r.z * factor;
            SetMatrix(2, 0);
        }
        DDA::EndGroup();
    }
    if (DDA::BeginGroup("view"))
    {
        if (skeleton)
            skeleton->ModelProperties();
        float alpha = float(opacity) / 255.0f;
        if (DDA::Property("opacity", alpha).Assigned())
            opacity = OpacityByte(alpha);
        bool noGroupMesh = HasFlag(NO_GROUP_MESH);
        if (DDA::Property("no_group_mesh", noGroupMesh).Assigned())
        {
            const bool value = noGroupMesh && !IgnoreNoGroupMesh();
            if (value != HasFlag(NO_GROUP_MESH))
            {
                SetFlag(NO_GROUP_MESH, value);
                UpdateGroupMesh();
            }
        }
        eRGBAColor tint(color);
        if (DDA::Property("color", tint, DDA::Attr().ListProvider("color_browser_with_update")).Assigned() && tint.value != color)
        {
            color = tint.value;
            ApplyColor();
        }
        bool zclip = HasFlag(ZCLIP_VISIBILITY);
        if (DDA::Property("z_clip_visibility", zclip).Assigned())
            SetFlag(ZCLIP_VISIBILITY, zclip);
        DDA::EndGroup();
    }
    int32_t fogable = int32_t(Fogable());
    if (DDA::EnumProperty("fogable", fogable, kFogableNames).Assigned() && fogable >= 0 && fogable <= 2)
        SetFogable(uint32_t(fogable));
    bool storeable = HasFlag(STOREABLE);
    if (DDA::Property("storeable", storeable).Assigned())
        SetFlag(STOREABLE, storeable);
}

void eEntity::Sync(eSyncer& syncer) const
{
    if (HasFlag(LOCAL))
        FatalError(eReportPlace{"eEntitySerialize", 0}, "Sync of local entity is prohibited", 0x0BAD0001);
    const uint16_t word = uint16_t(id);
    syncer.SyncUInt16("(word)id", &word, __FILE__, __LINE__);
    syncer.SyncText("ResourceID().str()", resourceId.Path(), __FILE__, __LINE__);
    if (EntitySerializeDetail::mp_syncLevel >= 0 && EntitySerializeDetail::mp_syncLevel != 1)
    {
        const float m[12] = {placement.x.x, placement.x.y, placement.x.z, placement.y.x, placement.y.y, placement.y.z,
                             placement.z.x, placement.z.y, placement.z.z, placement.o.x, placement.o.y, placement.o.z};
        syncer.SyncMatrix("matrixWorld", m, __FILE__, __LINE__);
    }
    const uint32_t inactive = HasFlag(INACTIVE) ? 1 : 0;
    syncer.SyncUInt("inactive", &inactive, __FILE__, __LINE__);
}
