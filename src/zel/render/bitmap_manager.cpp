#include "zel/render/bitmap_manager.h"

#include "base/event_router.h"
#include "base/fatal_error.h"
#include "data/engine_start.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "io/file_stream.h"
#include "io/repository.h"
#include "io/stream.h"
#include "text/hash.h"
#include "zel/render/bitmap.h"
#include "zel/render/bitmap_image.h"
#include "zel/render/bitmap_loading.h"
#include "zel/render/surface.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace BitmapManagerDetail
{
    // Shipped files end the program on a data error; a mod's file is read in exception mode.
    eSDLReader::eErrorMode ModeFor(const eResourceName& file)
    {
        return EngineStart::IsGameOrUserResource(file.Path()) ? eSDLReader::ERROR_FATAL : eSDLReader::ERROR_EXCEPTION;
    }

    [[noreturn]] void ManagerDataError(eSDLReader& reader, const std::string& message)
    {
        if (reader.ErrorMode() == eSDLReader::ERROR_FATAL)
            FatalErrorString(eReportPlace{"eBitmapManager", 0}, message, APP_ERROR);
        reader.ReportError("eBitmapManager", 0, message);
    }

    // The bytes of a file of the resource tree or the user folder, or none.
    std::optional<std::string> ReadFile(const eResourceName& name)
    {
        std::unique_ptr<IO::eStream> stream;
        if (IO::Repository::Exists(name))
            stream = OpenResourceStream(name, IO_READ | IO_QUIET);
        else
        {
            eResourceName path = IO::System::ResolvePath(name);
            if (path.empty())
                return std::nullopt;
            auto file = std::make_unique<IO::eFileStream>();
            if (!file->Open(path, IO_READ | IO_QUIET))
                return std::nullopt;
            stream = std::move(file);
        }
        if (!stream || stream->Failed())
            return std::nullopt;
        int64_t length = stream->Length();
        if (length < 0 || length > (int64_t(1) << 30))
            return std::nullopt;
        std::string bytes(size_t(length), '\0');
        int64_t got = length ? stream->ReadSome(bytes.data(), uint32_t(length)) : 0;
        bytes.resize(size_t(std::max<int64_t>(got, 0)));
        return bytes;
    }

    uint32_t Checksum(const std::string& bytes, uint32_t running)
    {
        return Crc32(bytes.data(), uint32_t(bytes.size()), running);
    }

    // The file an image of a frame is read from.
    eResourceName FrameFile(const eBitmap& bitmap, const BitmapFrame& frame)
    {
        if (frame.file.empty() || !frame.file.StartsWith("/"))
            return bitmap.Folder() + frame.file.Path();
        return frame.file;
    }

    void Broadcast(bool done)
    {
        Events::Scene::cmLoadCommonTextures event(done);
        SendEvent(event);
    }
}

using namespace BitmapManagerDetail;

namespace Bitmap
{
    eManager& Manager()
    {
        static eManager manager;
        return manager;
    }

    eManager::~eManager()
    {
        for (eBitmap* bitmap : commonBitmaps)
        {
            bitmap->SetAtlas(nullptr);
            bitmap->Release();
        }
    }

    eResourceName eManager::CacheBase(const eTag& name)
    {
        return eResourceName("@/texture/" + name.ToString());
    }

    // ---- texture map ----------------------------------------------------------------------------

    void eManager::LoadTextureMap()
    {
        commonTextures.clear();
        const eResourceName file("/texture/texturemap");
        if (!IO::Repository::Exists(file))
            return;
        eSDLReader reader(ModeFor(file));
        std::map<std::string, eResourceName> read;
        std::optional<eResourceName> readDefault;
        try
        {
            reader.OpenSigned(file, "texturemap");
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                reader.ReadBlockStart();
                std::string word = reader.Peek(TOKEN_IDENTIFIER) ? reader.ReadIdentifier(true) : std::string();
                if (word == "default")
                    readDefault = eResourceName::Normalized(reader.ReadString());
                else if (word == "map")
                {
                    std::string key = eResourceName::Normalized(reader.ReadString()).Path();
                    read[key] = eResourceName::Normalized(reader.ReadString());
                }
                else
                    ManagerDataError(reader, "unexpected token");
                reader.ReadBlockEnd();
            }
            reader.Close();
        }
        catch (const eSDLError& error)
        {
            KV_WARNING(std::string("Texture map not loaded: ") + error.what());
            return;
        }
        if (readDefault)
            defaultSet = *readDefault;
        for (auto& [key, set] : read)
            textureMap[key] = set;
    }

    eResourceName eManager::TextureSetFor(const std::string& key) const
    {
        auto it = textureMap.find(key);
        return it == textureMap.end() ? defaultSet : it->second;
    }

    void eManager::SelectTextureMap(const std::string& key)
    {
        eResourceName file = eResourceName("/texture/" + TextureSetFor(key).Path() + ".etf");
        if (IO::Repository::Exists(file))
            LoadCommonTextures(file);
    }

    void eManager::LoadCommonTextures(const eResourceName& etfFile)
    {
        Broadcast(false);
        ReleaseCommonTextures();
        std::optional<std::string> bytes = ReadFile(etfFile);
        etfChecksum = bytes ? Checksum(*bytes, 0) : 0;
        eSDLReader reader(ModeFor(etfFile));
        try
        {
            reader.OpenSigned(etfFile, "textures");
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                reader.ReadBlockStart();
                eTag name(reader.ReadIdentifier(true));
                uint32_t flags = 1;
                while (reader.Peek(TOKEN_IDENTIFIER))
                {
                    std::string option = reader.ReadIdentifier(true);
                    if (option == "alpha_channel")
                        flags = (flags & ~0xFu) | 2u;
                    else if (option == "uncompressed")
                        flags |= 0x100;
                    else
                        ManagerDataError(reader, "unexpected token");
                }
                std::vector<eBitmap*> bitmaps;
                while (reader.Peek(TOKEN_STRING))
                {
                    eResourceName texture = eResourceName::Normalized(reader.ReadString());
                    if (!BitmapFileExists(texture))
                        continue;
                    eBitmap* bitmap = GetBitmap(texture);
                    if (bitmap->Atlas())
                        bitmap->Release();
                    else
                        bitmaps.push_back(bitmap);
                }
                reader.ReadBlockEnd();
                BuildCommonTexture(name, flags, bitmaps);
            }
            reader.Close();
        }
        catch (const eSDLError& error)
        {
            KV_WARNING(std::string("Common textures not loaded: ") + error.what());
        }
        Broadcast(true);
    }

    void eManager::BuildCommonTexture(const eTag& name, uint32_t surfaceFlags, std::vector<eBitmap*>& bitmaps)
    {
        const eResourceName base = CacheBase(name);
        const eResourceName mapFile = base + ".ctm";
        const eResourceName imageFile = base + ".tga";
        std::map<eResourceName, Render::eHwRect> layout;
        eSurface* packed = nullptr;

        // The cache is good only for the same list and the same images.
        uint32_t checksum = Checksum(name.ToString(), etfChecksum);
        for (eBitmap* bitmap : bitmaps)
            for (const BitmapFrame& frame : bitmap->Frames())
            {
                eResourceName file = FrameFile(*bitmap, frame);
                checksum = Checksum(file.Path(), checksum);
                if (std::optional<std::string> bytes = ReadFile(file))
                    checksum = Checksum(*bytes, checksum);
            }

        bool cached = false;
        std::optional<std::string> map = ReadFile(mapFile);
        std::optional<std::string> image = map ? ReadFile(imageFile) : std::nullopt;
        if (map && image)
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            try
            {
                reader.OpenText(*map, "common_texture_map");
                uint32_t stored = 0;
                bool hasChecksum = false;
                while (reader.Peek(TOKEN_BLOCK_START))
                {
                    reader.ReadBlockStart();
                    if (reader.Peek(TOKEN_IDENTIFIER))
                    {
                        if (reader.ReadIdentifier(true) != "checksum")
                            reader.ReportError("eBitmapManager", 0, "unexpected token");
                        stored = uint32_t(reader.ReadInt64());
                        hasChecksum = true;
                        reader.ReadBlockEnd();
                        continue;
                    }
                    eResourceName file = ReadResourceName(reader);
                    Render::eHwRect rect;
                    rect.left = reader.ReadInteger();
                    rect.top = reader.ReadInteger();
                    rect.right = reader.ReadInteger();
                    rect.bottom = reader.ReadInteger();
                    reader.ReadBlockEnd();
                    if (!layout.emplace(file, rect).second)
                        KV_WARNING("Duplicate bitmap '" + file.Path() + "' in common texture '" + name.ToString() + "'");
                }
                reader.Close();
                cached = hasChecksum && stored == checksum;
            }
            catch (const eSDLError&)
            {
                cached = false;
            }
            if (cached)
            {
                auto stream = std::make_unique<IO::eMemoryStream>();
                stream->Write(image->data(), uint32_t(image->size()));
                stream->Seek(0);
                std::unique_ptr<eImage> picture = eImage::CreateFromStream(".tga", std::move(stream), true);
                int32_t size[2] = {};
                picture->GetSize(size);
                cached = picture->IsValid() && size[0] > 0 && size[1] > 0;
                if (cached)
                {
                    packed = eReferenced::New<eSurface>(size[0], size[1], 33u, surfaceFlags);
                    picture->Load(*packed, nullptr, 0);
                    commonTextures.push_back({name, packed});
                }
            }
            if (!cached)
                layout.clear();
        }
        if (!cached)
        {
            std::vector<AtlasPacker::Request> requests;
            std::vector<std::unique_ptr<eImage>> sources;
            std::vector<eResourceName> files;
            for (eBitmap* bitmap : bitmaps)
            {
                bitmap->LoadImages();
                for (size_t i = 0; i < bitmap->Frames().size(); ++i)
                {
                    eResourceName file = FrameFile(*bitmap, bitmap->Frames()[i]);
                    if (layout.count(file))
                        continue;
                    layout[file] = {};
                    int32_t size[2] = {};
                    std::unique_ptr<eImage> source = eImage::CreateFromResource(file, false);
                    source->GetSize(size);
                    requests.push_back({int32_t(sources.size()), Render::eHwRect{0, 0, std::max(size[0], 1), std::max(size[1], 1)}});
                    sources.push_back(std::move(source));
                    files.push_back(file);
                }
                bitmap->ReleaseImages();
            }
            if (!requests.empty())
            {
                int32_t size[2] = {};
                AtlasPacker packer(eBitmap::kMaxAtlasSize, eBitmap::kMaxAtlasSize, 0);
                if (!packer.Pack(requests, size, false))
                {
                    KV_WARNING("Bitmap is too big: common texture '" + name.ToString() + "' left out");
                    for (eBitmap* bitmap : bitmaps)
                        bitmap->Release();
                    bitmaps.clear();
                    return;
                }
                packed = eReferenced::New<eSurface>(std::max(size[0], 1), std::max(size[1], 1), 33u, surfaceFlags);
                commonTextures.push_back({name, packed});
                eSDLWriter writer(mapFile);
                writer.WriteToken(TOKEN_BLOCK_START).WriteWord("common_texture_map").NewLine();
                writer.BeginBlock().WriteWord("checksum").WriteInt64(int64_t(checksum)).EndBlock().NewLine();
                for (const AtlasPacker::Request& request : requests)
                {
                    const eResourceName& file = files[size_t(request.index)];
                    layout[file] = request.rect;
                    sources[size_t(request.index)]->Load(*packed, &request.rect, 0);
                    writer.BeginBlock().WriteString(file.Path()).WriteInt32(request.rect.left).WriteInt32(request.rect.top)
                        .WriteInt32(request.rect.right).WriteInt32(request.rect.bottom).EndBlock().NewLine();
                }
                writer.WriteToken(TOKEN_BLOCK_END).NewLine();
                eBitmap::SaveImage(*packed, imageFile, nullptr);
                if (!writer.Close())
                    KV_WARNING("Common texture map '" + mapFile.Path() + "' not written");
            }
        }
        for (eBitmap* bitmap : bitmaps)
        {
            std::vector<BitmapFrame>& frames = bitmap->Frames();
            for (size_t i = frames.size(); i-- > 0;)
            {
                auto it = layout.find(FrameFile(*bitmap, frames[i]));
                if (it != layout.end())
                    frames[i].rect = it->second;
            }
            if (packed)
            {
                if (bitmap->Atlas())
                    FatalErrorString(eReportPlace{"eBitmapManager", 0},
                                     "Duplicate bitmap in common texture " + name.ToString() + ".inc", APP_ERROR);
                bitmap->SetAtlas(packed);
                bitmap->SetFlags(bitmap->Flags() | eBitmap::InCommonTexture);
            }
            bitmap->ReleaseImages();
        }
        if (packed)
            packed->Release();
        for (eBitmap* bitmap : bitmaps)
            commonBitmaps.push_back(bitmap);
        bitmaps.clear();
    }

    void eManager::ReleaseCommonTextures()
    {
        commonTextures.clear();
        for (eBitmap* bitmap : commonBitmaps)
        {
            bitmap->SetAtlas(nullptr);
            bitmap->Release();
        }
        commonBitmaps.clear();
    }

    // ---- quality presets -------------------------------------------------------------------------

    void eManager::LoadQualityPresets()
    {
        presets.clear();
        current = -1;
        const eResourceName file("/texture/texturequality");
        if (!IO::Repository::Exists(file))
            return;
        eSDLReader reader(ModeFor(file));
        std::vector<TextureQualityPreset> read;
        try
        {
            reader.OpenSigned(file, "texturequality");
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                reader.ReadBlockStart();
                TextureQualityPreset preset;
                preset.name = reader.ReadIdentifier(true);
                while (reader.Peek(TOKEN_BLOCK_START))
                {
                    reader.ReadBlockStart();
                    if (reader.Peek(TOKEN_IDENTIFIER))
                    {
                        std::string word = reader.ReadIdentifier(true);
                        if (word == "default")
                            preset.defaultMipSkip = std::clamp(reader.ReadInteger(), 0, 16);
                        else if (word != "memory")
                            ManagerDataError(reader, "unexpected token");
                    }
                    else
                    {
                        TextureQualityPreset::Rule rule;
                        rule.prefix = ReadResourceName(reader);
                        rule.mipSkip = std::clamp(reader.ReadInteger(), 0, 16);
                        preset.rules.push_back(rule);
                    }
                    reader.ReadBlockEnd();
                }
                reader.ReadBlockEnd();
                read.push_back(std::move(preset));
            }
            reader.Close();
        }
        catch (const eSDLError& error)
        {
            KV_WARNING(std::string("Texture quality presets not loaded: ") + error.what());
            return;
        }
        presets = std::move(read);
        current = presets.empty() ? -1 : int32_t(presets.size()) - 1;
    }

    void eManager::ClearQualityPresets()
    {
        presets.clear();
        current = -1;
    }

    void eManager::SelectQualityPreset(const std::string& name)
    {
        current = -1;
        if (presets.empty())
            return;
        for (size_t i = 0; i < presets.size(); ++i)
            if (presets[i].name == name)
            {
                current = int32_t(i);
                return;
            }
        char text[512];
        std::snprintf(text, sizeof text, "Texture quality preset '%s' not found. Using top available quality.", name.c_str());
        KV_WARNING(text);
        current = int32_t(presets.size()) - 1;
    }

    int32_t eManager::MipSkipFor(const eResourceName& textureName) const
    {
        const TextureQualityPreset* preset = CurrentPreset();
        if (!preset)
            return 0;
        const std::string& text = textureName.Path();
        for (const TextureQualityPreset::Rule& rule : preset->rules)
        {
            const std::string& prefix = rule.prefix.Path();
            if (text.size() < prefix.size())
                continue;
            bool match = true;
            for (size_t i = 0; i < prefix.size() && match; ++i)
                match = std::tolower(static_cast<unsigned char>(text[i])) == std::tolower(static_cast<unsigned char>(prefix[i]));
            if (match)
                return rule.mipSkip;
        }
        return preset->defaultMipSkip;
    }
}
