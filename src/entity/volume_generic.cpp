#include "entity/volume_generic.h"

#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include "core/report.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "entity/entity_material.h"
#include "geometry/polyhedron_volume.h"
#include "geometry/trace_volume.h"
#include "io/resource_name.h"
#include "text/format.h"

namespace VolumeGenericDetail
{
    eSDLKeyword* keywords = nullptr;
    eSDLKeyword k38(keywords, "Thickness", 38);
    eSDLKeyword k39(keywords, "HighHardness", 39);
    eSDLKeyword k40(keywords, "CastSteel", 40);
    eSDLKeyword k41(keywords, "Quality", 41);
    eSDLKeyword k42(keywords, "Hollow", 42);
    eSDLKeyword k43(keywords, "Front", 43);
    eSDLKeyword k44(keywords, "Rear", 44);
    eSDLKeyword k45(keywords, "Left", 45);
    eSDLKeyword k46(keywords, "Right", 46);
    eSDLKeyword k47(keywords, "Top", 47);
    eSDLKeyword k48(keywords, "Bottom", 48);
    eSDLKeyword k49(keywords, "Bone", 49);
    eSDLKeyword k50(keywords, "Position", 50);
    eSDLKeyword k51(keywords, "Orientation", 51);
    eSDLKeyword k52(keywords, "Matrix34", 52);
    eSDLKeyword k53(keywords, "Cylinder", 53);
    eSDLKeyword k54(keywords, "Box", 54);
    eSDLKeyword k55(keywords, "Sphere", 55);
    eSDLKeyword k56(keywords, "Polyhedron", 56);
    eSDLKeyword k57(keywords, "Tags", 57);
    eSDLKeyword k58(keywords, "Component", 58);
    eSDLKeyword k59(keywords, "Density", 59);
    eSDLKeyword k60(keywords, "Material", 60);

    constexpr const char* kSource = "eGameEntityVolumeGeneric";
    // Larger shapes than a few kilometres are no entity's; infinities would poison every trace.
    constexpr float kMaxExtent = 1.0e6f;

    // Definitions are also mod content: a value that no shape or transform can use is a data
    // error of the reader (fatal for our own files, thrown for outside ones).
    float ReadFinite(eSDLReader& reader)
    {
        const float value = reader.ReadNumber();
        if (!std::isfinite(value) || std::fabs(value) > kMaxExtent)
            reader.ReportError(kSource, 0, "Invalid volume value");
        return value;
    }

    float ReadExtent(eSDLReader& reader)
    {
        const float value = ReadFinite(reader);
        if (value < 0.0f)
            reader.ReportError(kSource, 0, "Invalid volume value");
        return value;
    }

    // Polyhedron shapes by resource name. A definition may name one large file many times over
    // (and every copy of a definition its own file again); each file is read once while some
    // definition still holds its shape. Entries that only the cache still holds are dropped
    // whenever another file is read.
    struct ePolyhedronCache
    {
        std::mutex lock;
        std::map<std::string, TraceVolume::ePolyhedron*> shapes;

        ~ePolyhedronCache() { Sweep(true); }

        void Sweep(bool all)
        {
            for (auto it = shapes.begin(); it != shapes.end();)
            {
                if (all || it->second->RefCount() == 1)
                {
                    it->second->Release();
                    it = shapes.erase(it);
                }
                else
                    ++it;
            }
        }

        // A new reference to the shape of the file.
        TraceVolume::ePolyhedron* Get(const std::string& file)
        {
            std::lock_guard<std::mutex> guard(lock);
            auto found = shapes.find(file);
            if (found != shapes.end())
            {
                found->second->AddRef();
                return found->second;
            }
            Sweep(false);
            auto* polyhedron = eReferenced::New<TraceVolume::ePolyhedron>();
            TraceVolume::ePolyhedron::Load(*polyhedron, file);
            polyhedron->AddRef();
            shapes.emplace(file, polyhedron);
            return polyhedron;
        }
    };

    ePolyhedronCache& Polyhedrons()
    {
        static ePolyhedronCache cache;
        return cache;
    }

    int32_t SideOf(int32_t keyword)
    {
        switch (keyword)
        {
        case 43: return Entity::SIDE_FRONT;
        case 44: return Entity::SIDE_REAR;
        case 45: return Entity::SIDE_LEFT;
        case 46: return Entity::SIDE_RIGHT;
        case 47: return Entity::SIDE_TOP;
        case 48: return Entity::SIDE_BOTTOM;
        default: return -1;
        }
    }
}

namespace Entity
{
    int32_t QualityGrade(const std::string& name)
    {
        static const char* const grades[] = {"no_flaw", "small_flaw", "medium_flaw", "large_flaw"};
        for (int32_t i = 0; i < 4; ++i)
            if (name == grades[i])
                return i;
        return 0;
    }

    const eSDLKeyword* eVolumeGeneric::Keywords()
    {
        return VolumeGenericDetail::keywords;
    }

    eVolumeGeneric::~eVolumeGeneric()
    {
        SetShape(nullptr);
    }

    void eVolumeGeneric::SetShape(TraceVolume::eObject* newShape)
    {
        if (newShape)
            newShape->AddRef();
        if (shape)
            shape->Release();
        shape = newShape;
    }

    float eVolumeGeneric::Thickness(int32_t side) const
    {
        if (side == -1)
            side = SIDE_FRONT;
        return side >= 0 && side < 6 ? thickness[side] : 0.0f;
    }

    void eVolumeGeneric::ReadThickness(eSDLReader& reader)
    {
        using namespace VolumeGenericDetail;
        // "Hollow" is what is written here; any keyword is taken the same way and means nothing.
        if (reader.Peek(TOKEN_KEYWORD))
            reader.ReadKeyword();
        if (reader.Peek(TOKEN_NUMBER))
        {
            const float all = ReadExtent(reader);
            for (float& side : thickness)
                side = all;
            if (reader.Peek(TOKEN_NUMBER))
                reader.ReadNumber();
        }
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            const int32_t side = SideOf(reader.ReadKeywordBlock());
            if (side < 0)
                reader.ReportError(kSource, 0, "Wrong side");
            thickness[side] = ReadExtent(reader);
            if (reader.Peek(TOKEN_NUMBER))
                reader.ReadNumber();
            reader.ReadBlockEnd();
        }
    }

    void eVolumeGeneric::ReadShape(int32_t keyword, eSDLReader& reader)
    {
        using namespace VolumeGenericDetail;
        if (shape)
            WarningString(eReportPlace{kSource, 0},
                          eFormat("Volume '%1%' box already configured! (possible volume duplication)").Arg(Name().ToString()).Text());
        TraceVolume::eObject* made = nullptr;
        switch (keyword)
        {
        case 53:
        {
            const float radius = ReadExtent(reader);
            const float height = ReadExtent(reader);
            made = eReferenced::New<TraceVolume::eCylinder>(radius, height);
            break;
        }
        case 54:
        {
            float size[3];
            bool raised = false;
            for (float& each : size)
            {
                each = ReadFinite(reader);
                // A negative or zero size would turn the box inside out for every ray.
                if (!(each >= kMinBoxSize))
                {
                    each = kMinBoxSize;
                    raised = true;
                }
            }
            if (raised)
                WarningString(eReportPlace{kSource, 0},
                              eFormat("Invalid box dimensions for volume %1%: can not be less than 0.01").Arg(Name().ToString()).Text());
            made = eReferenced::New<TraceVolume::eBox>(size[0], size[1], size[2]);
            break;
        }
        case 55: made = eReferenced::New<TraceVolume::eSphere>(ReadExtent(reader)); break;
        default:
        {
            const eResourceName file(reader.ReadString());
            made = Polyhedrons().Get(file.Path());
            break;
        }
        }
        SetShape(made);
        made->Release();
    }

    bool eVolumeGeneric::ReadKeyword(eSDLReader& reader)
    {
        using namespace VolumeGenericDetail;
        reader.PushKeywords(keywords);
        reader.Fetch();
        const eSDLToken& token = reader.CurrentToken();
        const int32_t keyword = token.kind == TOKEN_KEYWORD ? static_cast<int32_t>(token.intValue) : 0;
        bool handled = true;
        switch (keyword)
        {
        case 38: ReadThickness(reader); break;
        case 39: highHardness = true; break;
        case 40:
        {
            const float value = reader.ReadNumber();
            if (!(value > 0.0f) || !std::isfinite(value))
                reader.ReportError(kSource, 0, "Cast steel value can't be below 0!");
            castSteel = value;
            break;
        }
        case 41: quality = QualityGrade(reader.ReadString()); break;
        case 49: bone = eTag(reader.ReadString()); break;
        case 50:
            for (int i = 0; i < 3; ++i)
                local.o[i] = ReadFinite(reader);
            break;
        case 51:
            for (int row = 0; row < 3; ++row)
                for (int i = 0; i < 3; ++i)
                    local[row][i] = ReadFinite(reader);
            break;
        case 52:
        {
            float rows[12];
            reader.ReadTransform(rows);
            Matrix4x3 read;
            for (int i = 0; i < 12; ++i)
                read[i / 3][i % 3] = rows[i];
            if (!IsValid(read))
                reader.ReportError(kSource, 0, "Invalid volume value");
            local = read;
            break;
        }
        case 53:
        case 54:
        case 55:
        case 56: ReadShape(keyword, reader); break;
        case 57: tags.Read(reader, false); break;
        case 58: component = eTag(reader.ReadString()); break;
        case 59: density = ReadFinite(reader); break;
        case 60:
        {
            const eTag name(reader.ReadString());
            material = ::FindMaterial(name);
            if (!material)
                reader.ReportError(kSource, 0, "Unknown material");
            break;
        }
        default: handled = false; break;
        }
        reader.PopKeywords();
        return handled;
    }
}
