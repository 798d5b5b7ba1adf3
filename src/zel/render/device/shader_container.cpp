#include "zel/render/device/shader_container.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace Render::Shader
{
    namespace ShaderContainerDetail
    {
        constexpr char kMagic[4] = {'K', 'S', 'H', '1'};

        struct eWriter
        {
            std::vector<uint8_t> bytes;
            void U32(uint32_t v)
            {
                for (int i = 0; i < 4; ++i)
                    bytes.push_back(uint8_t(v >> (8 * i)));
            }
            void Str(const std::string& s)
            {
                U32(uint32_t(s.size()));
                bytes.insert(bytes.end(), s.begin(), s.end());
            }
        };

        struct eReader
        {
            const uint8_t* p;
            size_t left;
            bool ok = true;
            uint32_t U32()
            {
                if (left < 4)
                {
                    ok = false;
                    return 0;
                }
                uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
                p += 4;
                left -= 4;
                return v;
            }
            std::string Str()
            {
                uint32_t n = U32();
                if (!ok || n > left)
                {
                    ok = false;
                    return {};
                }
                std::string s(reinterpret_cast<const char*>(p), n);
                p += n;
                left -= n;
                return s;
            }
            // A count read from the data never sizes an allocation beyond what the data can hold.
            uint32_t Count(size_t minBytesEach)
            {
                uint32_t n = U32();
                if (ok && size_t(n) * minBytesEach > left)
                    ok = false;
                return ok ? n : 0;
            }
        };

        void WriteSlots(eWriter& w, const std::vector<eSemanticSlot>& slots)
        {
            w.U32(uint32_t(slots.size()));
            for (auto& s : slots)
            {
                w.Str(s.semantic);
                w.U32(s.location);
            }
        }

        void ReadSlots(eReader& r, std::vector<eSemanticSlot>& slots)
        {
            uint32_t n = r.Count(8);
            for (uint32_t i = 0; i < n && r.ok; ++i)
            {
                eSemanticSlot s;
                s.semantic = r.Str();
                s.location = r.U32();
                slots.push_back(std::move(s));
            }
        }
    }

    using namespace ShaderContainerDetail;

    bool IsContainer(const void* data, size_t size)
    {
        return data && size >= 4 && std::memcmp(data, kMagic, 4) == 0;
    }

    std::vector<uint8_t> eShaderContainer::Serialize() const
    {
        eWriter w;
        w.bytes.insert(w.bytes.end(), kMagic, kMagic + 4);
        w.U32(stage);
        w.U32(uint32_t(spirv.size()));
        for (uint32_t word : spirv)
            w.U32(word);
        w.Str(glsl);
        const eReflection& r = reflection;
        w.U32(uint32_t(r.constantBuffers.size()));
        for (auto& cb : r.constantBuffers)
        {
            w.Str(cb.name);
            w.U32(cb.reg);
            w.U32(cb.binding);
            w.U32(cb.size);
            w.U32(uint32_t(cb.members.size()));
            for (auto& m : cb.members)
            {
                w.Str(m.name);
                w.U32(m.offset);
            }
        }
        w.U32(uint32_t(r.samplers.size()));
        for (auto& s : r.samplers)
        {
            w.Str(s.name);
            w.U32(s.textureReg);
            w.U32(s.samplerReg);
            w.U32(s.unit);
        }
        w.U32(uint32_t(r.images.size()));
        for (auto& i : r.images)
        {
            w.Str(i.name);
            w.U32(i.reg);
            w.U32(i.binding);
        }
        WriteSlots(w, r.inputs);
        WriteSlots(w, r.outputs);
        for (uint32_t v : r.localSize)
            w.U32(v);
        return std::move(w.bytes);
    }

    std::optional<eShaderContainer> eShaderContainer::Parse(const void* data, size_t size)
    {
        if (!IsContainer(data, size))
            return std::nullopt;
        eReader r{static_cast<const uint8_t*>(data) + 4, size - 4};
        eShaderContainer c;
        uint32_t stage = r.U32();
        if (stage >= STAGE_COUNT)
            return std::nullopt;
        c.stage = eStage(stage);
        uint32_t words = r.Count(4);
        c.spirv.reserve(words);
        for (uint32_t i = 0; i < words && r.ok; ++i)
            c.spirv.push_back(r.U32());
        c.glsl = r.Str();
        uint32_t cbs = r.Count(20);
        for (uint32_t i = 0; i < cbs && r.ok; ++i)
        {
            eConstantBufferInfo cb;
            cb.name = r.Str();
            cb.reg = r.U32();
            cb.binding = r.U32();
            cb.size = r.U32();
            uint32_t members = r.Count(8);
            for (uint32_t m = 0; m < members && r.ok; ++m)
            {
                eConstantBufferInfo::eMember member;
                member.name = r.Str();
                member.offset = r.U32();
                cb.members.push_back(std::move(member));
            }
            c.reflection.constantBuffers.push_back(std::move(cb));
        }
        uint32_t samplers = r.Count(16);
        for (uint32_t i = 0; i < samplers && r.ok; ++i)
        {
            eSamplerPair s;
            s.name = r.Str();
            s.textureReg = r.U32();
            s.samplerReg = r.U32();
            s.unit = r.U32();
            // The device indexes its unit tables by this number: a unit outside the stage's own range
            // (a damaged or foreign cache file) is no container of ours.
            if (s.unit < stage * kUnitsPerStage || s.unit >= (stage + 1) * kUnitsPerStage)
                r.ok = false;
            c.reflection.samplers.push_back(std::move(s));
        }
        uint32_t images = r.Count(12);
        for (uint32_t i = 0; i < images && r.ok; ++i)
        {
            eImageInfo im;
            im.name = r.Str();
            im.reg = r.U32();
            im.binding = r.U32();
            c.reflection.images.push_back(std::move(im));
        }
        ReadSlots(r, c.reflection.inputs);
        ReadSlots(r, c.reflection.outputs);
        for (uint32_t& v : c.reflection.localSize)
            v = r.U32();
        if (!r.ok || r.left != 0)
            return std::nullopt;
        return c;
    }

    const eConstantBufferInfo* eReflection::FindConstantBuffer(const std::string& name) const
    {
        for (auto& cb : constantBuffers)
            if (cb.name == name)
                return &cb;
        return nullptr;
    }

    int eReflection::BindPoint(const std::string& name) const
    {
        for (auto& cb : constantBuffers)
            if (cb.name == name)
                return int(cb.reg);
        for (auto& s : samplers)
        {
            // Combined pairs are named "<texture>_<sampler>".
            if (s.name == name || s.name.rfind(name + "_", 0) == 0)
                return int(s.textureReg);
        }
        for (auto& i : images)
            if (i.name == name)
                return int(i.reg);
        return -1;
    }

    std::string NormaliseSemantic(const std::string& semantic)
    {
        std::string s;
        for (char ch : semantic)
            s.push_back(char(std::toupper(static_cast<unsigned char>(ch))));
        if (s.empty() || !std::isdigit(static_cast<unsigned char>(s.back())))
            s.push_back('0');
        return s;
    }

    int SemanticLocation(const std::string& semantic)
    {
        std::string s = NormaliseSemantic(semantic);
        size_t digits = s.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(s[digits - 1])))
            --digits;
        std::string base = s.substr(0, digits);
        int index = std::atoi(s.c_str() + digits);
        struct eEntry
        {
            const char* name;
            int first;
            int count;
        };
        static const eEntry kTable[] = {
            {"POSITION", 0, 1},  {"NORMAL", 1, 1},   {"COLOR", 2, 2},        {"TEXCOORD", 4, 16},
            {"TANGENT", 20, 1},  {"BINORMAL", 21, 1}, {"BLENDWEIGHT", 22, 1}, {"BLENDINDICES", 23, 1},
            {"PSIZE", 24, 1},
        };
        for (auto& e : kTable)
            if (base == e.name)
                return index < e.count ? e.first + index : -1;
        return -1;
    }

    std::string CheckLinkage(const eReflection& earlier, const eReflection& later)
    {
        std::string missing;
        for (auto& in : later.inputs)
        {
            bool found = std::any_of(earlier.outputs.begin(), earlier.outputs.end(),
                                     [&](const eSemanticSlot& out) { return out.semantic == in.semantic; });
            if (!found)
                missing += (missing.empty() ? "" : ", ") + in.semantic;
        }
        return missing.empty() ? std::string() : "stage input without a matching output: " + missing;
    }
}
