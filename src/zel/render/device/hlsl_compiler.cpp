#include "zel/render/device/hlsl_compiler.h"

#include <shaderc/shaderc.h>
#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <regex>

namespace Render::Shader
{
    namespace HlslCompilerDetail
    {
        // shaderc binding bases per register class, so that a SPIR-V Binding says which class and
        // register it came from: t -> 0.., s -> 200.., b -> 400.., u -> 600..
        constexpr uint32_t kBaseTexture = 0;
        constexpr uint32_t kBaseSampler = 200;
        constexpr uint32_t kBaseBuffer = 400;
        constexpr uint32_t kBaseImage = 600;

        struct eIncludeContext
        {
            eIncludeHandler* handler = nullptr;
            size_t opened = 0;
            struct eOpen
            {
                shaderc_include_result result{};
                std::string name;
                std::string text;  // message, or a copy of the data
            };
        };

        // Sources come from mods: a file that includes itself (directly or round a loop) would otherwise
        // be expanded without end, taking the compiling thread and its memory with it.
        constexpr size_t kMaxIncludeDepth = 32;
        // The depth limit alone still lets a file that includes itself twice expand 2^32 times: the
        // includes of one compile are counted too.
        constexpr size_t kMaxIncludes = 256;

        shaderc_include_result* ResolveInclude(void* user, const char* requested, int, const char*, size_t depth)
        {
            auto* ctx = static_cast<eIncludeContext*>(user);
            auto* open = new eIncludeContext::eOpen;
            const void* data = nullptr;
            uint64_t size = 0;
            if (depth > kMaxIncludeDepth)
                open->text = std::string("#include nested too deeply: '") + requested + "'";
            else if (++ctx->opened > kMaxIncludes)
                open->text = std::string("too many #include files (at most ") + std::to_string(kMaxIncludes) +
                             "): '" + requested + "'";
            else if (ctx->handler && ctx->handler->Open(requested, &data, &size))
            {
                open->name = requested;
                open->text.assign(static_cast<const char*>(data), size_t(size));
                ctx->handler->Close(data);
            }
            else
            {
                // An empty source name tells shaderc the include failed; the content is the reason.
                open->text = std::string("cannot open include file '") + requested + "'";
            }
            open->result.source_name = open->name.c_str();
            open->result.source_name_length = open->name.size();
            open->result.content = open->text.c_str();
            open->result.content_length = open->text.size();
            open->result.user_data = open;
            return &open->result;
        }

        void ReleaseInclude(void*, shaderc_include_result* result)
        {
            delete static_cast<eIncludeContext::eOpen*>(result->user_data);
        }

        struct eSpvcContext
        {
            spvc_context ctx = nullptr;
            std::string error;
            eSpvcContext()
            {
                spvc_context_create(&ctx);
                spvc_context_set_error_callback(
                    ctx, [](void* user, const char* text) { static_cast<eSpvcContext*>(user)->error += text; }, this);
            }
            ~eSpvcContext() { spvc_context_destroy(ctx); }
        };

        std::string Semantic(spvc_compiler comp, spvc_variable_id id)
        {
            const char* s = spvc_compiler_get_decoration_string(comp, id, SpvDecorationUserSemantic);
            return s ? std::string(s) : std::string();
        }

        bool IsSystemValue(const std::string& semantic)
        {
            return semantic.size() >= 3 && (semantic[0] == 'S' || semantic[0] == 's') &&
                   (semantic[1] == 'V' || semantic[1] == 'v') && semantic[2] == '_';
        }

        const spvc_reflected_resource* List(spvc_resources res, spvc_resource_type type, size_t& count)
        {
            const spvc_reflected_resource* list = nullptr;
            count = 0;
            spvc_resources_get_resource_list_for_type(res, type, &list, &count);
            return list;
        }

        // Assigns the locations of stage inputs or outputs; false with a message on an unknown semantic.
        bool AssignLocations(spvc_compiler comp, spvc_resources res, spvc_resource_type type, eStage stage,
                             bool inputs, std::vector<eSemanticSlot>& out, std::string& error)
        {
            size_t count = 0;
            const spvc_reflected_resource* list = List(res, type, count);
            std::vector<const spvc_reflected_resource*> items;
            for (size_t i = 0; i < count; ++i)
                items.push_back(&list[i]);
            // glslang numbers locations in declaration order; keep that order for compact inputs.
            std::stable_sort(items.begin(), items.end(), [&](auto* a, auto* b) {
                return spvc_compiler_get_decoration(comp, a->id, SpvDecorationLocation) <
                       spvc_compiler_get_decoration(comp, b->id, SpvDecorationLocation);
            });
            uint32_t next = 0;
            for (auto* r : items)
            {
                std::string semantic = Semantic(comp, r->id);
                std::string norm = NormaliseSemantic(semantic.empty() ? std::string(r->name) : semantic);
                uint32_t location = 0;
                if (stage == STAGE_VERTEX && inputs)
                {
                    location = next++;
                    if (location >= 16)
                    {
                        error = "too many vertex inputs (at most 16)";
                        return false;
                    }
                }
                else if (stage == STAGE_PIXEL && !inputs)
                {
                    if (norm.rfind("SV_TARGET", 0) != 0)
                    {
                        error = "pixel output '" + semantic + "' is not SV_Target";
                        return false;
                    }
                    location = uint32_t(std::atoi(norm.c_str() + 9));
                }
                else
                {
                    if (IsSystemValue(norm))
                        continue;
                    int loc = SemanticLocation(norm);
                    if (loc < 0)
                    {
                        error = "semantic '" + semantic + "' has no location in the stage table";
                        return false;
                    }
                    location = uint32_t(loc);
                }
                spvc_compiler_set_decoration(comp, r->id, SpvDecorationLocation, location);
                out.push_back({norm, location});
            }
            return true;
        }

        // Scalar kind of every member (recursing into structs): 0 float, 1 signed, 2 unsigned or bool,
        // 3 other. SPIRV-Cross can flatten a block only when all its members are of one kind.
        bool OneScalarKind(spvc_compiler comp, spvc_type type, int& kind)
        {
            unsigned members = spvc_type_get_num_member_types(type);
            for (unsigned m = 0; m < members; ++m)
            {
                spvc_type member = spvc_compiler_get_type_handle(comp, spvc_type_get_member_type(type, m));
                spvc_basetype base = spvc_type_get_basetype(member);
                if (base == SPVC_BASETYPE_STRUCT)
                {
                    if (!OneScalarKind(comp, member, kind))
                        return false;
                    continue;
                }
                int k = base == SPVC_BASETYPE_FP32                                       ? 0
                        : base == SPVC_BASETYPE_INT32                                    ? 1
                        : base == SPVC_BASETYPE_UINT32 || base == SPVC_BASETYPE_BOOLEAN ? 2
                                                                                          : 3;
                if (kind < 0)
                    kind = k;
                else if (kind != k)
                    return false;
            }
            return true;
        }

        // SPIRV-Cross writes a flattened block as "uniform vec4 NAME[N];" (uvec4 or ivec4 when every member
        // is an unsigned or signed integer: the pixel bool set); wrap each one in a std140 block at the
        // binding our reflection assigned.
        std::string WrapFlattenedBlocks(const std::string& glsl, const std::vector<std::pair<std::string, uint32_t>>& blocks)
        {
            std::string outText;
            std::regex decl(R"((?:layout\([^)]*\)\s*)?uniform\s+([ui]?vec4)\s+(\w+)\[(\d+)\];)");
            std::smatch m;
            std::string::const_iterator from = glsl.begin();
            while (std::regex_search(from, glsl.end(), m, decl))
            {
                outText.append(from, m[0].first);
                std::string type = m[1];
                std::string name = m[2];
                auto it = std::find_if(blocks.begin(), blocks.end(), [&](auto& b) { return b.first == name; });
                if (it == blocks.end())
                    outText.append(m[0].first, m[0].second);
                else
                    outText += "layout(std140, binding = " + std::to_string(it->second) + ") uniform " + name +
                               "_cb\n{\n    " + type + " " + name + "[" + std::string(m[3]) + "];\n};";
                from = m[0].second;
            }
            outText.append(from, glsl.end());
            return outText;
        }

        bool EmitGlsl(const std::vector<uint32_t>& spirv, eStage stage, eShaderContainer& out, std::string& error)
        {
            eSpvcContext sc;
            spvc_parsed_ir ir = nullptr;
            spvc_compiler comp = nullptr;
            if (spvc_context_parse_spirv(sc.ctx, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
                spvc_context_create_compiler(sc.ctx, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &comp) !=
                    SPVC_SUCCESS)
            {
                error = "SPIR-V cannot be read: " + sc.error;
                return false;
            }
            spvc_compiler_options opts = nullptr;
            spvc_compiler_create_compiler_options(comp, &opts);
            spvc_compiler_options_set_uint(opts, SPVC_COMPILER_OPTION_GLSL_VERSION, 450);
            spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
            spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS, SPVC_FALSE);
            spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_SEPARATE_SHADER_OBJECTS, SPVC_TRUE);
            spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_FIXUP_DEPTH_CONVENTION, SPVC_FALSE);
            spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_FLIP_VERTEX_Y, SPVC_FALSE);
            spvc_compiler_install_compiler_options(comp, opts);

            spvc_resources res = nullptr;
            spvc_compiler_create_shader_resources(comp, &res);
            eReflection& refl = out.reflection;

            // Constant buffers: flatten, assign the binding, record members by their SPIR-V offsets.
            std::vector<std::pair<std::string, uint32_t>> blocks;
            size_t count = 0;
            const spvc_reflected_resource* list = List(res, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, count);
            for (size_t i = 0; i < count; ++i)
            {
                const auto& r = list[i];
                uint32_t binding = spvc_compiler_get_decoration(comp, r.id, SpvDecorationBinding);
                if (binding < kBaseBuffer || binding >= kBaseBuffer + kUbosPerStage)
                {
                    error = std::string("cbuffer '") + r.name + "' uses a register outside b0..b13";
                    return false;
                }
                eConstantBufferInfo cb;
                cb.name = r.name;
                cb.reg = binding - kBaseBuffer;
                cb.binding = uint32_t(stage) * kUbosPerStage + cb.reg;
                spvc_type type = spvc_compiler_get_type_handle(comp, r.base_type_id);
                size_t size = 0;
                spvc_compiler_get_declared_struct_size(comp, type, &size);
                cb.size = uint32_t((size + 15) / 16 * 16);
                unsigned members = spvc_type_get_num_member_types(type);
                for (unsigned m = 0; m < members; ++m)
                {
                    unsigned offset = 0;
                    spvc_compiler_type_struct_member_offset(comp, type, m, &offset);
                    const char* name = spvc_compiler_get_member_name(comp, r.base_type_id, m);
                    cb.members.push_back({name ? name : "", offset});
                }
                spvc_compiler_set_decoration(comp, r.id, SpvDecorationBinding, cb.binding);
                spvc_compiler_unset_decoration(comp, r.id, SpvDecorationDescriptorSet);
                // A block that mixes floats and integers stays a block: SPIRV-Cross writes it std140 with
                // explicit member offsets, or refuses a packing that GLSL cannot express.
                int kind = -1;
                if (OneScalarKind(comp, type, kind))
                {
                    if (spvc_compiler_flatten_buffer_block(comp, r.id) != SPVC_SUCCESS)
                    {
                        error = "cbuffer '" + cb.name + "' cannot be flattened: " + sc.error;
                        return false;
                    }
                    std::string glslName = spvc_compiler_get_name(comp, r.id);
                    blocks.push_back({glslName.empty() ? cb.name : glslName, cb.binding});
                }
                refl.constantBuffers.push_back(std::move(cb));
            }

            // Unordered-access images: uN -> image unit N.
            list = List(res, SPVC_RESOURCE_TYPE_STORAGE_IMAGE, count);
            for (size_t i = 0; i < count; ++i)
            {
                uint32_t binding = spvc_compiler_get_decoration(comp, list[i].id, SpvDecorationBinding);
                uint32_t reg = binding >= kBaseImage ? binding - kBaseImage : binding;
                // Contexts bind unordered-access slots 0..7 only: a higher register would never be bound
                // (and a driver with fewer image units refuses the program when it is created).
                if (reg >= 8)
                {
                    error = std::string("unordered-access view '") + list[i].name + "' uses a register outside u0..u7";
                    return false;
                }
                spvc_compiler_set_decoration(comp, list[i].id, SpvDecorationBinding, reg);
                spvc_compiler_unset_decoration(comp, list[i].id, SpvDecorationDescriptorSet);
                refl.images.push_back({list[i].name, reg, reg});
            }

            // Texture/sampler pairs; textures read without a sampler get a dummy one.
            spvc_variable_id dummy = 0;
            spvc_compiler_build_dummy_sampler_for_combined_images(comp, &dummy);
            spvc_compiler_build_combined_image_samplers(comp);
            const spvc_combined_image_sampler* pairs = nullptr;
            size_t pairCount = 0;
            spvc_compiler_get_combined_image_samplers(comp, &pairs, &pairCount);
            if (pairCount > kUnitsPerStage)
            {
                error = "too many texture/sampler pairs in one stage";
                return false;
            }
            for (size_t i = 0; i < pairCount; ++i)
            {
                eSamplerPair p;
                uint32_t t = spvc_compiler_get_decoration(comp, pairs[i].image_id, SpvDecorationBinding);
                p.textureReg = t - kBaseTexture;
                std::string tex = spvc_compiler_get_name(comp, pairs[i].image_id);
                std::string smp;
                if (dummy != 0 && pairs[i].sampler_id == dummy)
                {
                    p.samplerReg = kNoSampler;
                    smp = "load";
                }
                else
                {
                    uint32_t s = spvc_compiler_get_decoration(comp, pairs[i].sampler_id, SpvDecorationBinding);
                    p.samplerReg = s >= kBaseSampler ? s - kBaseSampler : s;
                    smp = spvc_compiler_get_name(comp, pairs[i].sampler_id);
                }
                p.name = tex + "_" + smp;
                p.unit = uint32_t(stage) * kUnitsPerStage + uint32_t(i);
                spvc_compiler_set_name(comp, pairs[i].combined_id, p.name.c_str());
                spvc_compiler_set_decoration(comp, pairs[i].combined_id, SpvDecorationBinding, p.unit);
                spvc_compiler_unset_decoration(comp, pairs[i].combined_id, SpvDecorationDescriptorSet);
                refl.samplers.push_back(std::move(p));
            }

            if (!AssignLocations(comp, res, SPVC_RESOURCE_TYPE_STAGE_INPUT, stage, true, refl.inputs, error) ||
                !AssignLocations(comp, res, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, stage, false, refl.outputs, error))
                return false;

            if (stage == STAGE_COMPUTE)
                for (unsigned i = 0; i < 3; ++i)
                    refl.localSize[i] =
                        spvc_compiler_get_execution_mode_argument_by_index(comp, SpvExecutionModeLocalSize, i);

            const char* glsl = nullptr;
            if (spvc_compiler_compile(comp, &glsl) != SPVC_SUCCESS || !glsl)
            {
                error = "GLSL cannot be emitted: " + sc.error;
                return false;
            }
            out.glsl = WrapFlattenedBlocks(glsl, blocks);
            return true;
        }

        // The options every compile and preprocessing run shares: HLSL for OpenGL 4.5, the register
        // classes' binding bases, the caller's defines and includes through ResolveInclude.
        shaderc_compile_options_t MakeOptions(const eDefines& defines, eIncludeContext& includes)
        {
            shaderc_compile_options_t o = shaderc_compile_options_initialize();
            shaderc_compile_options_set_source_language(o, shaderc_source_language_hlsl);
            shaderc_compile_options_set_target_env(o, shaderc_target_env_opengl, shaderc_env_version_opengl_4_5);
            shaderc_compile_options_set_hlsl_functionality1(o, true);
            shaderc_compile_options_set_hlsl_io_mapping(o, true);
            shaderc_compile_options_set_hlsl_offsets(o, true);
            shaderc_compile_options_set_auto_bind_uniforms(o, true);
            shaderc_compile_options_set_binding_base(o, shaderc_uniform_kind_texture, kBaseTexture);
            shaderc_compile_options_set_binding_base(o, shaderc_uniform_kind_sampler, kBaseSampler);
            shaderc_compile_options_set_binding_base(o, shaderc_uniform_kind_buffer, kBaseBuffer);
            shaderc_compile_options_set_binding_base(o, shaderc_uniform_kind_unordered_access_view, kBaseImage);
            shaderc_compile_options_set_binding_base(o, shaderc_uniform_kind_image, kBaseImage);
            for (auto& d : defines)
                shaderc_compile_options_add_macro_definition(o, d.name.data(), d.name.size(), d.value.data(),
                                                             d.value.size());
            shaderc_compile_options_set_include_callbacks(o, ResolveInclude, ReleaseInclude, &includes);
            return o;
        }

        constexpr shaderc_shader_kind kKinds[STAGE_COUNT] = {
            shaderc_vertex_shader,   shaderc_tess_control_shader, shaderc_tess_evaluation_shader,
            shaderc_geometry_shader, shaderc_fragment_shader,     shaderc_compute_shader};

        struct eShadercCompiler
        {
            shaderc_compiler_t compiler = shaderc_compiler_initialize();
            ~eShadercCompiler() { shaderc_compiler_release(compiler); }
        };

        // Each thread compiles with its own compiler object.
        shaderc_compiler_t ThreadCompiler()
        {
            thread_local eShadercCompiler compiler;
            return compiler.compiler;
        }
    }

    using namespace HlslCompilerDetail;

    eStage StageOfProfile(const char* profile)
    {
        if (!profile)
            return STAGE_COUNT;
        std::string p = profile;
        struct eEntry
        {
            const char* prefix;
            eStage stage;
            bool allModels;  // vs, gs, ps accept the 4_0 and 4_1 models too
        };
        static const eEntry kProfiles[] = {
            {"vs_", STAGE_VERTEX, true},  {"hs_", STAGE_HULL, false},  {"ds_", STAGE_DOMAIN, false},
            {"gs_", STAGE_GEOMETRY, true}, {"ps_", STAGE_PIXEL, true},  {"cs_", STAGE_COMPUTE, false},
        };
        for (auto& e : kProfiles)
        {
            if (p.rfind(e.prefix, 0) != 0)
                continue;
            std::string model = p.substr(3);
            if (model == "5_0" || (e.allModels && (model == "4_0" || model == "4_1")))
                return e.stage;
            return STAGE_COUNT;
        }
        return STAGE_COUNT;
    }

    static std::string UnknownProfileMessage(const char* name, const char* profile)
    {
        return std::string(name) + ": error: unknown or unsupported target profile '" + (profile ? profile : "") + "'";
    }

    eCompileOutput CompileHlsl(const char* sourceName, const char* entry, const char* profile, const char* text,
                               size_t length, const eDefines& defines, eIncludeHandler* includes)
    {
        eCompileOutput out;
        eStage stage = StageOfProfile(profile);
        const char* name = sourceName ? sourceName : "";
        if (stage == STAGE_COUNT)
        {
            out.messages = UnknownProfileMessage(name, profile);
            return out;
        }
        eIncludeContext includeContext{includes};
        shaderc_compile_options_t o = MakeOptions(defines, includeContext);

        shaderc_compilation_result_t r =
            shaderc_compile_into_spv(ThreadCompiler(), text, length, kKinds[stage], name, entry ? entry : "main", o);
        shaderc_compile_options_release(o);
        bool compiled = shaderc_result_get_compilation_status(r) == shaderc_compilation_status_success;
        const char* message = shaderc_result_get_error_message(r);
        out.messages = message ? message : "";
        eShaderContainer container;
        container.stage = stage;
        if (compiled)
        {
            size_t bytes = shaderc_result_get_length(r);
            container.spirv.resize(bytes / 4);
            std::memcpy(container.spirv.data(), shaderc_result_get_bytes(r), container.spirv.size() * 4);
        }
        shaderc_result_release(r);
        if (!compiled)
        {
            if (out.messages.empty())
                out.messages = std::string(name) + ": error: compilation failed";
            return out;
        }
        std::string error;
        if (!EmitGlsl(container.spirv, stage, container, error))
        {
            out.messages = std::string(name) + ": error: " + error;
            return out;
        }
        out.ok = true;
        out.code = container.Serialize();
        return out;
    }

    ePreprocessOutput PreprocessHlsl(const char* sourceName, const char* profile, const char* text, size_t length,
                                     const eDefines& defines, eIncludeHandler* includes)
    {
        ePreprocessOutput out;
        eStage stage = StageOfProfile(profile);
        const char* name = sourceName ? sourceName : "";
        if (stage == STAGE_COUNT)
        {
            out.messages = UnknownProfileMessage(name, profile);
            return out;
        }
        eIncludeContext includeContext{includes};
        shaderc_compile_options_t o = MakeOptions(defines, includeContext);
        shaderc_compilation_result_t r =
            shaderc_compile_into_preprocessed_text(ThreadCompiler(), text, length, kKinds[stage], name, "main", o);
        shaderc_compile_options_release(o);
        out.ok = shaderc_result_get_compilation_status(r) == shaderc_compilation_status_success;
        const char* message = shaderc_result_get_error_message(r);
        out.messages = message ? message : "";
        if (out.ok)
            out.text.assign(shaderc_result_get_bytes(r), shaderc_result_get_length(r));
        else if (out.messages.empty())
            out.messages = std::string(name) + ": error: preprocessing failed";
        shaderc_result_release(r);
        return out;
    }

    std::string CompilerVersion()
    {
        unsigned int version = 0, revision = 0;
        shaderc_get_spv_version(&version, &revision);
        return "spv " + std::to_string(version) + "." + std::to_string(revision) + " spvc " +
               std::to_string(SPVC_C_API_VERSION_MAJOR) + "." + std::to_string(SPVC_C_API_VERSION_MINOR) + "." +
               std::to_string(SPVC_C_API_VERSION_PATCH) + " container " + std::to_string(kContainerVersion);
    }
}
