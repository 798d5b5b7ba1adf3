#include "zel/render/material_files.h"

#include "core/report.h"
#include "data/engine_start.h"
#include "data/sdl_reader.h"
#include "io/repository.h"
#include "io/stream.h"
#include "text/format.h"
#include "text/text_utils.h"
#include "zel/render/material.h"
#include "zel/render/material_classes.h"
#include "zel/render/material_gui.h"
#include "zel/render/render_options.h"
#include "zel/render/render_state_cache.h"

#include <cctype>

namespace Render
{
    namespace
    {
        struct eClassList
        {
            MaterialClassRecord* head = nullptr;
        };
        eClassList& ClassList()
        {
            static eClassList list;
            return list;
        }

        // Shipped data (the game's and the user's own folders) is ours; anything a mod mounts is
        // outside input.
        bool IsOurResource(const eResourceName& name)
        {
            return EngineStart::IsGameOrUserResource(name.Path());
        }

        std::string LowerText(std::string text)
        {
            for (char& c : text)
                c = AsciiLower(c);
            return text;
        }

        template <class T>
        eMaterial* Make()
        {
            return eReferenced::New<T>();
        }

        MaterialClassRecord kClassRecords[] = {
            {"simple", &Make<eMaterial>, &MaterialDeviceHook},
            {"vertex_color", &Make<eMaterialVertexColor>},
            {"bump", &Make<eBumpSpecularMaterial>},
            {"envmap", &Make<eEnvmapMaterial>},
            {"morph", &Make<eTwoTextureMorphMaterial>},
            {"multiply", &Make<eTwoTextureMultiplyMaterial>},
            {"water", &MakeForeignMaterial<0>},
            {"water", &MakeForeignMaterial<0>},
            {"water", &MakeForeignMaterial<0>},
            {"ocean", &MakeForeignMaterial<1>},
            {"ocean", &MakeForeignMaterial<1>},
            {"layered", &Make<eLayeredMaterial>},
            {"silhouette", &MakeForeignMaterial<2>},
            {"sky", &MakeForeignMaterial<3>},
            {"gui.base", &Make<eMaterialGUI>, &GuiBaseDeviceHook},
            {"gui.blur", &MakeForeignMaterial<5>},
            {"gui.grayscale", &Make<eMaterialGrayscale>, &GuiTypeDeviceHook<2>},
            {"gui.progress", &Make<eMaterialProgress>, &GuiTypeDeviceHook<0>},
            {"gui.sepia", &Make<eMaterialSepia>, &GuiTypeDeviceHook<1>},
            {"gui.text", &Make<eMaterialText>, &GuiTypeDeviceHook<3>},
            {"gui.vignette", &Make<eMaterialVignette>, &GuiTypeDeviceHook<4>},
            {"gui.vignette_lit", &MakeForeignMaterial<11>},
            {"gui.minimap", &MakeForeignMaterial<12>},
            {"gui.minimapfog", &MakeForeignMaterial<13>},
            {"gui.videoblend", &MakeForeignMaterial<14>},
        };

        struct eMaterialClassRegistration
        {
            eMaterialClassRegistration()
            {
                for (MaterialClassRecord& record : kClassRecords)
                    RegisterMaterialClass(record);
                SetDeviceStep(STEP_MATERIALS, &NotifyMaterialClassesDeviceCreated, &NotifyMaterialClassesDeviceReleased);
            }
        };
        const eMaterialClassRegistration materialClassRegistration;

        eMaterial* CreateMaterialChecked(const std::string& name, eSDLReader* reader)
        {
            if (MaterialClassRecord* record = FindMaterialClass(name))
                return record->create();
            const std::string message = eFormat("Unknown material type: %1%").Arg(name).Text();
            if (reader)
                reader->ReportError("eMaterial", __LINE__, message);
            KV_FATAL(message);
        }

        void ReportOutsideError(const eResourceName& name, const eSDLError& error)
        {
            KV_WARNING("Material " + name.Path() + " is damaged: " + error.what() + ". Using dummy texture.");
        }
    }

    void RegisterMaterialClass(MaterialClassRecord& record)
    {
        record.next = ClassList().head;
        ClassList().head = &record;
    }

    MaterialClassRecord* MaterialClassList()
    {
        return ClassList().head;
    }

    MaterialClassRecord* FindMaterialClass(const std::string& name)
    {
        for (MaterialClassRecord* r = ClassList().head; r; r = r->next)
            if (EqualsIgnoringAsciiCase(name, r->name))
                return r;
        return nullptr;
    }

    eMaterial* CreateMaterialByType(const std::string& name)
    {
        return CreateMaterialChecked(name, nullptr);
    }

    void NotifyMaterialClassesDeviceCreated()
    {
        for (MaterialClassRecord* r = ClassList().head; r; r = r->next)
            if (r->deviceHook)
                r->deviceHook(1);
    }

    void NotifyMaterialClassesDeviceReleased()
    {
        for (MaterialClassRecord* r = ClassList().head; r; r = r->next)
            if (r->deviceHook)
                r->deviceHook(0);
    }

    eMaterial* ReadMaterialFile(eSDLReader& reader, uint32_t textureFlags)
    {
        std::string className = "layered";
        const eSDLToken& token = reader.NextToken();
        if (token.kind == TOKEN_IDENTIFIER || token.kind == TOKEN_STRING || token.kind == TOKEN_KEYWORD)
            className = std::string(token.TextView());
        else
            reader.Unget();
        eMaterial* material = CreateMaterialChecked(className, &reader);
        try
        {
            material->eResource::Read(reader);
        }
        catch (...)
        {
            material->Release();
            throw;
        }
        if (!(textureFlags & 1) && !material->textures.empty())
        {
            material->textures[0].flags &= uint8_t(~eMaterialTexture::SUB_RECT_MATRIX);
            material->textures[0].ClearMatrix();
        }
        return material;
    }

    eMaterial* CreateTextureMaterial(const eResourceName& name)
    {
        eMaterial* material = eReferenced::New<eMaterial>();
        material->SetDiffuseTexture(name, 1, 3);
        return material;
    }

    eMaterial* CreateDummyMaterial(uint32_t loadKind, uint32_t textureFlags)
    {
        eMaterial* material = eReferenced::New<eMaterial>();
        material->SetDiffuseTexture(eResourceName("/texture/common/dummy"), loadKind, textureFlags);
        return material;
    }

    eMaterial* LoadMaterial(const eResourceName& name, uint32_t loadKind, uint32_t textureFlags)
    {
        if (name.Part(eResourceName::Extension).Path() != ".mtl")
        {
            eMaterial* material = eReferenced::New<eMaterial>();
            material->SetDiffuseTexture(name, loadKind, textureFlags);
            return material;
        }
        if (IO::Repository::Exists(name))
        {
            eSDLReader reader(IsOurResource(name) ? eSDLReader::ERROR_FATAL : eSDLReader::ERROR_EXCEPTION);
            try
            {
                reader.OpenSigned(name, "material");
                eMaterial* material = ReadMaterialFile(reader, textureFlags);
                try
                {
                    reader.Close();
                }
                catch (...)
                {
                    material->Release();
                    throw;
                }
                return material;
            }
            catch (const eSDLError& error)
            {
                ReportOutsideError(name, error);
                return CreateDummyMaterial(loadKind, textureFlags);
            }
        }
        const eResourceName libraryName(name.Part(eResourceName::Folder).Path() + ".materials");
        if (IO::Repository::Exists(libraryName))
        {
            // An empty library is no library: the resource layer would end the program on it.
            const std::unique_ptr<IO::eStream> probe = OpenResourceStream(libraryName, IO_READ | IO_QUIET);
            if (!probe || probe->Length() == 0)
            {
                KV_WARNING("Material library " + libraryName.Path() + " is empty. Using dummy texture.");
                return CreateDummyMaterial(loadKind, textureFlags);
            }
            try
            {
                eResource* resource = GetResource(libraryName);
                auto* library = dynamic_cast<eMaterialLibrary*>(resource);
                eMaterial* material = nullptr;
                if (library)
                {
                    const eResourceName file = name.Part(eResourceName::FileName);
                    material = library->FindMaterial(file.Part(eResourceName::WithoutExtension).Path());
                }
                if (resource)
                    resource->Release();
                if (material)
                    return material;
            }
            catch (const eSDLError& error)
            {
                ReportOutsideError(libraryName, error);
                return CreateDummyMaterial(loadKind, textureFlags);
            }
        }
        KV_WARNING(eFormat("Material not found %1%. Using dummy texture.").Arg(name.Path()).Text());
        return CreateDummyMaterial(loadKind, textureFlags);
    }

    // ---- eMaterialLibrary

    namespace
    {
        eResource* CreateMaterialLibrary(const eResourceName& name, IO::eStream*)
        {
            return eReferenced::New<eMaterialLibrary>(name);
        }
        struct eMaterialLibraryRegistration
        {
            eMaterialLibraryRegistration() { RegisterResourceCreator(RESOURCE_MATERIALS, &CreateMaterialLibrary); }
        };
        const eMaterialLibraryRegistration materialLibraryRegistration;
    }

    eMaterialLibrary::eMaterialLibrary(const eResourceName& name) : fileName(name.Path()) {}

    eMaterialLibrary::~eMaterialLibrary()
    {
        for (auto& [key, material] : entries)
            material->Release();
    }

    void eMaterialLibrary::Load(IO::eStream& stream)
    {
        eSDLReader reader(IsOurResource(eResourceName(fileName)) ? eSDLReader::ERROR_FATAL : eSDLReader::ERROR_EXCEPTION);
        reader.OpenStream(stream);
        ReadLibrary(reader);
        reader.Close();
    }

    void eMaterialLibrary::ReadLibrary(eSDLReader& reader)
    {
        reader.ReadBlockStart();
        if (reader.ReadIdentifier(true) != "materials")
            reader.ReportError("eMaterialLibrary", __LINE__, "Not a material library");
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            if (entries.size() >= kMaxEntries)
                reader.ReportError("eMaterialLibrary", __LINE__, "Too many materials in library");
            reader.ReadBlockStart();
            const std::string name = LowerText(reader.ReadString());
            eMaterial* material = ReadMaterialFile(reader, 0);
            auto [it, added] = entries.emplace(name, material);
            if (!added)
                material->Release();
            reader.ReadBlockEnd();
        }
        reader.ReadBlockEnd();
    }

    eMaterial* eMaterialLibrary::FindMaterial(const std::string& name)
    {
        auto it = entries.find(LowerText(name));
        if (it == entries.end())
        {
            KV_WARNING(eFormat("No material with name %1% found in library").Arg(name).Text());
            return CreateMaterialByType("vertex_color");
        }
        return static_cast<eMaterial*>(it->second->Instantiate(2));
    }
}
