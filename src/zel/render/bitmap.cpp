#include "zel/render/bitmap.h"

#include "base/console_writer.h"
#include "base/debug_stack.h"
#include "base/fatal_error.h"
#include "data/engine_start.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "io/repository.h"
#include "io/stream.h"
#include "text/rect_packer.h"
#include "text/unicode_utils.h"
#include "zel/render/bitmap_image.h"
#include "zel/render/bitmap_loading.h"
#include "zel/render/surface.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace BitmapDetail
{
    eSDLKeyword* keywords = nullptr;
    enum : int32_t
    {
        kAxis = 165,
        kFrame,
        kFiltering,
        kMipmap,
        kCursor,
        kAlphaChannel,
        kTextureAnimation,
        kBlend,
        kNone,
        kShadow,
        kLight,
        kAlpha,
        kAnimation,
        kPlay,
        kReverse,
        kLoop,
        kPingPong,
        kAsyncStart,
        kNoCompression,
    };
    eSDLKeyword kw165(keywords, "Axis", kAxis);
    eSDLKeyword kw166(keywords, "Frame", kFrame);
    eSDLKeyword kw167(keywords, "Filtering", kFiltering);
    eSDLKeyword kw168(keywords, "Mipmap", kMipmap);
    eSDLKeyword kw169(keywords, "Cursor", kCursor);
    eSDLKeyword kw170(keywords, "AlphaChannel", kAlphaChannel);
    eSDLKeyword kw171(keywords, "TextureAnimation", kTextureAnimation);
    eSDLKeyword kw172(keywords, "Blend", kBlend);
    eSDLKeyword kw173(keywords, "None", kNone);
    eSDLKeyword kw174(keywords, "Shadow", kShadow);
    eSDLKeyword kw175(keywords, "Light", kLight);
    eSDLKeyword kw176(keywords, "Alpha", kAlpha);
    eSDLKeyword kw177(keywords, "Animation", kAnimation);
    eSDLKeyword kw178(keywords, "Play", kPlay);
    eSDLKeyword kw179(keywords, "Reverse", kReverse);
    eSDLKeyword kw180(keywords, "Loop", kLoop);
    eSDLKeyword kw181(keywords, "PingPong", kPingPong);
    eSDLKeyword kw182(keywords, "AsyncStart", kAsyncStart);
    eSDLKeyword kw183(keywords, "NoCompression", kNoCompression);

    // A bitmap file with more frames than this is refused: nothing drawn has that many, and each
    // frame becomes an image decoded at load time.
    constexpr size_t kMaxFrames = 1024;
    constexpr int32_t kMaxWeight = 1000000;

    thread_local int32_t referenceDepth = 0;
    // The bitmap files being read on this thread, outermost first: a reference back to one of them
    // is a loop.
    thread_local std::vector<std::string> filesBeingRead;

    // Shipped data ends the program on a data error; outside content (mods, downloads) reports it
    // through the reader in exception mode.
    [[noreturn]] void BitmapDataError(eSDLReader& reader, const std::string& message)
    {
        if (reader.ErrorMode() == eSDLReader::ERROR_FATAL)
            FatalErrorString(eReportPlace{"eBitmap", 0}, message, APP_ERROR);
        reader.ReportError("eBitmap", 0, message);
    }

    uint32_t AnimationFlag(int32_t id)
    {
        switch (id)
        {
        case kPlay: return eBitmap::Play;
        case kReverse: return eBitmap::Reverse;
        case kLoop: return eBitmap::Loop;
        case kPingPong: return eBitmap::PingPong;
        case kAsyncStart: return eBitmap::AsyncStart;
        default: return 0;
        }
    }

    void SetFlag(uint32_t& flags, uint32_t flag, bool on)
    {
        flags = on ? (flags | flag) : (flags & ~flag);
    }

    void Drop(eSurface*& surface)
    {
        if (surface)
            surface->Release();
        surface = nullptr;
    }

    struct eLockHold
    {
        std::atomic<int32_t>& word;
        explicit eLockHold(std::atomic<int32_t>& w) : word(w)
        {
            while (word.exchange(1, std::memory_order_acquire) != 0)
                std::this_thread::yield();
        }
        ~eLockHold() { word.store(0, std::memory_order_release); }
    };

    // The creator the repository calls for ".ebm" and ".tex" names.
    eResource* Create(const eResourceName& name, IO::eStream*)
    {
        return eReferenced::New<eBitmap>(name, true);
    }
    struct eRegistration
    {
        eRegistration() { RegisterResourceCreator(RESOURCE_BITMAP, &Create); }
    } registration;
}

using namespace BitmapDetail;

const eSDLKeyword* BitmapKeywords()
{
    return BitmapDetail::keywords;
}

eResourceName TextureBaseName(const eResourceName& name)
{
    size_t hash = name.Path().find('#');
    return eResourceName(hash == std::string::npos ? name.Path() : name.Path().substr(0, hash));
}

eResourceName StripTextureSuffix(const eResourceName& name)
{
    const std::string& p = name.Path();
    size_t slash = p.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    for (size_t suffix : {size_t(2), size_t(3)})
        if (p.size() >= start + suffix + 1 && p[p.size() - suffix] == '_')
            return eResourceName(p.substr(0, p.size() - suffix));
    return name;
}

// ---- construction and reading ---------------------------------------------------------------------

eBitmap::eBitmap(const eResourceName& resource, bool read)
{
    eResourceName folderPart = resource.Part(eResourceName::Folder);
    if (resource.StartsWith("/"))
        folder = folderPart;
    else
        folder = eResourceName(IO::System::MakeRelativePath(IO::System::CurrentFolder()).Path() + folderPart.Path());
    if (!folder.empty() && !folder.EndsWith("/"))
        folder = folder + "/";
    name = folder + resource.Part(eResourceName::Title).Path();
    baseName = TextureBaseName(name);
    modificationBaseName = StripTextureSuffix(baseName);
    if (read)
    {
        fileName = resource;
        ReadFile();
    }
}

eBitmap::~eBitmap()
{
    ReleaseImages();
    ReleaseSurfaces();
    if (referenced)
        referenced->Release();
}

void eBitmap::ReadFile()
{
    const bool shipped = EngineStart::IsGameOrUserResource(fileName.Path());
    eSDLReader reader(shipped ? eSDLReader::ERROR_FATAL : eSDLReader::ERROR_EXCEPTION);
    filesBeingRead.push_back(fileName.Path());
    struct eReading
    {
        ~eReading() { filesBeingRead.pop_back(); }
    } reading;
    try
    {
        reader.OpenResource(fileName);
        if (!reader.Peek(TOKEN_BLOCK_START))
            BitmapDataError(reader, "Not SDL file!");
        reader.ReadBlockStart();
        std::string word = reader.Peek(TOKEN_IDENTIFIER) ? reader.ReadIdentifier(true) : std::string();
        if (word == "bitmap")
            Read(reader);
        else if (word == "reference")
        {
            std::string target = reader.ReadString();
            if (!target.empty())
                ReadReference(reader, eResourceName::Normalized(target));
        }
        else
            BitmapDataError(reader, "File signature mismatch (read '" + word + "' instead of 'reference')");
        reader.ReadBlockEnd();
        reader.Close();
    }
    catch (const eSDLError& error)
    {
        // A broken bitmap of a mod or a download draws as the checker instead of ending the game.
        KV_WARNING(std::string("Bitmap not loaded: ") + error.what());
        frames.clear();
        totalWeight = 0;
        if (referenced)
            referenced->Release();
        referenced = nullptr;
        BitmapFrame checker;
        checker.file = eResourceName(Bitmap::eImage::kChecker);
        frames.push_back(checker);
        flags = kDefaultFlags | Missing;
    }
}

void eBitmap::ReadReference(eSDLReader& reader, eResourceName target)
{
    if (!target.StartsWith("/") && !target.StartsWith("$"))
        target = eResourceName(IO::System::MakeRelativePath(IO::System::CurrentFolder()).Path() + target.Path());
    if (referenceDepth >= kMaxReferenceDepth)
        BitmapDataError(reader, "Bitmap reference chain too long (cycle?) in '" + fileName.Path() + "'");
    eResourceName resolved;
    if (ResolveTextureFile(target, &resolved) &&
        std::find(filesBeingRead.begin(), filesBeingRead.end(), resolved.Path()) != filesBeingRead.end())
        BitmapDataError(reader, "Bitmap reference chain too long (cycle?) in '" + fileName.Path() + "'");
    struct eDepth
    {
        eDepth() { ++referenceDepth; }
        ~eDepth() { --referenceDepth; }
    } depth;
    referenced = GetBitmap(target);
    if (referenced == this)
    {
        referenced->Release();
        referenced = nullptr;
        BitmapDataError(reader, "Bitmap refers to itself in '" + fileName.Path() + "'");
    }
    flags = referenced->flags;
    axis[0] = referenced->axis[0];
    axis[1] = referenced->axis[1];
    totalWeight = referenced->totalWeight;
    CopyFromReference();
}

void eBitmap::ReadBlock(int32_t phase, eSDLReader& reader)
{
    if (phase < 0)
    {
        eResource::ReadBlock(phase, reader);
        return;
    }
    reader.PushKeywords(BitmapDetail::keywords);
    if (!reader.Peek(TOKEN_KEYWORD))
    {
        reader.PopKeywords();
        eResource::ReadBlock(phase, reader);
        return;
    }
    int32_t id = reader.ReadKeyword();
    ReadKeyword(id, reader);
    reader.PopKeywords();
}

void eBitmap::ReadAnimationKeywords(eSDLReader& reader)
{
    while (!reader.Peek(TOKEN_BLOCK_END))
    {
        if (!reader.Peek(TOKEN_KEYWORD))
            BitmapDataError(reader, "unexpected token");
        uint32_t flag = AnimationFlag(reader.ReadKeyword());
        if (flag == 0)
            BitmapDataError(reader, "unexpected token");
        flags |= flag;
    }
}

void eBitmap::ReadKeyword(int32_t id, eSDLReader& reader)
{
    switch (id)
    {
    case kAxis:
        axis[0] = reader.ReadInteger();
        axis[1] = reader.ReadInteger();
        for (BitmapFrame& frame : frames)
        {
            frame.axis[0] = axis[0];
            frame.axis[1] = axis[1];
        }
        break;
    case kFrame:
        ReadFrame(reader);
        break;
    case kFiltering:
        SetFlag(flags, Filtering, reader.ReadInteger() & 1);
        break;
    case kMipmap:
        reader.ReadInteger();
        KV_WARNING("Automatic MIP generation not supported. Bitmap: '" + name.Path() + "'");
        break;
    case kCursor:
    {
        bool on = reader.ReadInteger() & 1;
        SetFlag(flags, Cursor | TextureAnimation | NoCompression, on);
        break;
    }
    case kAlphaChannel:
        SetFlag(flags, AlphaChannel, reader.ReadInteger() & 1);
        break;
    case kTextureAnimation:
        SetFlag(flags, TextureAnimation, reader.ReadInteger() & 1);
        break;
    case kBlend:
    {
        int32_t mode = reader.Peek(TOKEN_KEYWORD) ? reader.ReadKeyword() : 0;
        uint32_t blend = 0;
        switch (mode)
        {
        case kNone: blend = BlendNone; break;
        case kLight: blend = BlendLight; break;
        case kShadow: blend = BlendShadow; break;
        case kAlpha: blend = BlendAlpha; break;
        default: BitmapDataError(reader, "unexpected token");
        }
        flags = (flags & ~uint32_t(BlendMask)) | (blend << 4);
        ReadAnimationKeywords(reader);
        break;
    }
    case kAnimation:
        ReadAnimationKeywords(reader);
        break;
    case kNoCompression:
        // Written with a value (so that a written file reads back); older files give none.
        SetFlag(flags, NoCompression, reader.Peek(TOKEN_NUMBER) ? (reader.ReadInteger() & 1) != 0 : true);
        break;
    default:
        BitmapDataError(reader, "unexpected token");
    }
}

void eBitmap::ReadFrame(eSDLReader& reader)
{
    if (frames.size() >= kMaxFrames)
        BitmapDataError(reader, "Too many frames in bitmap '" + name.Path() + "'");
    PushTextureFolder(CommonTexturesFolder());
    struct ePop
    {
        ~ePop() { PopTextureFolder(); }
    } pop;
    BitmapFrame frame;
    frame.axis[0] = axis[0];
    frame.axis[1] = axis[1];
    std::string file = reader.ReadString();
    // A file name is a path: control bytes in it can only come from a broken or hostile file.
    bool control = std::any_of(file.begin(), file.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    frame.file = eResourceName::Normalized(file);
    ExpandTextureName(frame.file);
    // Nor is text that is not UTF-8, which would be written back as other bytes than were read.
    if (control || WideToUtf8(frame.file.Wide()) != frame.file.Path())
        BitmapDataError(reader, "Invalid frame file name in bitmap '" + name.Path() + "'");
    if (reader.Peek(TOKEN_NUMBER))
    {
        frame.weight = std::clamp(reader.ReadInteger(), 0, kMaxWeight);
        totalWeight += frame.weight;
    }
    while (reader.Peek(TOKEN_BLOCK_START))
    {
        reader.ReadBlockStart();
        if (!reader.Peek(TOKEN_KEYWORD, kAxis))
            BitmapDataError(reader, "unexpected token");
        reader.ReadKeyword();
        frame.axis[0] = reader.ReadInteger();
        frame.axis[1] = reader.ReadInteger();
        reader.ReadBlockEnd();
    }
    frames.push_back(frame);
}

void eBitmap::AddFrame(const BitmapFrame& frame)
{
    frames.push_back(frame);
    totalWeight += frame.weight;
}

void eBitmap::Write(eSDLWriter& writer, const eResource* prototype)
{
    eResource::Write(writer, prototype);
    writer.PushKeywords(BitmapDetail::keywords);
    auto block = [&](int32_t id) -> eSDLWriter& { return writer.BeginBlock().WriteKeyword(id); };
    if (axis[0] != 0 || axis[1] != 0)
        block(kAxis).WriteInt32(axis[0]).WriteInt32(axis[1]).EndBlock().NewLine();
    block(kFiltering).WriteInt32((flags & Filtering) ? 1 : 0).EndBlock().NewLine();
    if (flags & Mipmap)
        block(kMipmap).WriteInt32(1).EndBlock().NewLine();
    block(kAlphaChannel).WriteInt32((flags & AlphaChannel) ? 1 : 0).EndBlock().NewLine();
    if (flags & TextureAnimation)
        block(kTextureAnimation).WriteInt32(1).EndBlock().NewLine();
    if (flags & Cursor)
        block(kCursor).WriteInt32(1).EndBlock().NewLine();
    if (flags & NoCompression)
        block(kNoCompression).WriteInt32(1).EndBlock().NewLine();
    static const int32_t kBlendWords[4] = {kNone, kLight, kShadow, kAlpha};
    block(kBlend).WriteKeyword(kBlendWords[BlendMode()]).EndBlock().NewLine();
    if (frames.size() > 1)
    {
        block(kAnimation);
        for (int32_t id : {kPlay, kReverse, kLoop, kPingPong, kAsyncStart})
            if (flags & AnimationFlag(id))
                writer.WriteKeyword(id);
        writer.EndBlock().NewLine();
    }
    for (const BitmapFrame& frame : frames)
    {
        block(kFrame).WriteString(frame.file.Path());
        if (frame.weight != 0)
            writer.WriteInt32(frame.weight);
        if (frame.axis[0] != axis[0] || frame.axis[1] != axis[1])
            block(kAxis).WriteInt32(frame.axis[0]).WriteInt32(frame.axis[1]).EndBlock();
        writer.EndBlock().NewLine();
    }
    writer.PopKeywords();
}

// ---- surfaces -----------------------------------------------------------------------------------------

uint32_t eBitmap::SurfaceFormatCode() const
{
    if (flags & Cursor)
        return 8;
    return (((flags & Mipmap) ? 16u : 0u) | ((flags & AlphaChannel) ? 1u : 0u)) + 1u;
}

void eBitmap::SetAtlas(eSurface* surface)
{
    if (surface)
        surface->AddRef();
    Drop(atlas);
    atlas = surface;
}

eSurface* eBitmap::FrameSurface(int32_t index) const
{
    if (frameSurfaces && index >= 0 && index < frameSurfaceCount)
        return frameSurfaces[index];
    return atlas;
}

void eBitmap::ReleaseSurfaces()
{
    Drop(atlas);
    if (frameSurfaces)
    {
        for (int32_t i = frameSurfaceCount - 1; i >= 0; --i)
            Drop(frameSurfaces[i]);
        delete[] frameSurfaces;
    }
    frameSurfaces = nullptr;
    frameSurfaceCount = 0;
}

void eBitmap::ReleaseImages()
{
    images.clear();
}

void eBitmap::LoadImages()
{
    images.clear();
    for (const BitmapFrame& frame : frames)
    {
        eResourceName file = frame.file;
        if (file.empty() || !file.StartsWith("/"))
            file = folder + file.Path();
        images.push_back(Bitmap::eImage::CreateFromResource(file, false));
    }
}

void eBitmap::CopyShared(const eBitmap& from)
{
    ReleaseSurfaces();
    if (&from != this)
        frames = from.frames;
    if (from.atlas)
    {
        atlas = from.atlas;
        atlas->AddRef();
    }
    else if (from.frameSurfaces)
    {
        frameSurfaceCount = from.frameSurfaceCount;
        frameSurfaces = new eSurface*[size_t(frameSurfaceCount)];
        for (int32_t i = 0; i < frameSurfaceCount; ++i)
        {
            frameSurfaces[i] = from.frameSurfaces[i];
            if (frameSurfaces[i])
                frameSurfaces[i]->AddRef();
        }
    }
}

void eBitmap::CopyFromReference()
{
    if (referenced)
        CopyShared(*referenced);
}

void eBitmap::BuildFrameSurfaces(uint32_t kind)
{
    LoadImages();
    uint32_t code = SurfaceFormatCode();
    frameSurfaceCount = int32_t(images.size());
    frameSurfaces = new eSurface*[images.size()]();
    bool quality = (kind & 0x11) != 0x11;
    for (size_t j = 0; j < images.size(); ++j)
    {
        Bitmap::eImage& image = *images[j];
        eSurface* surface = nullptr;
        if (image.HasOwnSurface())
            surface = image.CreateSurface(quality, quality);
        if (!surface)
        {
            int32_t size[2] = {};
            image.GetSize(size);
            size[0] = std::max(size[0], 1);
            size[1] = std::max(size[1], 1);
            eSurface* temporary = eReferenced::New<eSurface>(size[0], size[1], 0u, code);
            image.Load(*temporary, nullptr, 0);
            surface = eReferenced::New<eSurface>(size[0], size[1], kind, code);
            temporary->Blit(*surface, Render::eHwRect{0, 0, size[0], size[1]}, Render::eHwPoint{0, 0});
            surface->BuildMips();
            temporary->Release();
        }
        surface->SetFlag(eSurface::FLAG_ALPHA_CONTENT, image.AlphaMark());
        frameSurfaces[j] = surface;
        if (j < frames.size())
            frames[j].rect = {0, 0, surface->Width(), surface->Height()};
    }
}

void eBitmap::BuildAtlas(uint32_t kind)
{
    LoadImages();
    std::vector<AtlasPacker::Request> requests;
    for (size_t i = 0; i < images.size(); ++i)
    {
        int32_t size[2] = {};
        images[i]->GetSize(size);
        requests.push_back({int32_t(i), Render::eHwRect{0, 0, std::max(size[0], 1), std::max(size[1], 1)}});
    }
    if (requests.empty())
        FatalErrorString(eReportPlace{"eBitmap", 0}, "No frames in bitmap : \"" + name.Path() + "\"", APP_ERROR);
    int32_t packed[2] = {};
    AtlasPacker packer(kMaxAtlasSize, kMaxAtlasSize, 0);
    if (!packer.Pack(requests, packed, false))
    {
        std::string list;
        for (size_t i = 0; i < requests.size(); ++i)
        {
            const Render::eHwRect& r = requests[i].rect;
            char item[96];
            std::snprintf(item, sizeof item, "([%d %d],[%d %d])", r.left, r.top, r.right, r.bottom);
            list += (i ? ", " : "") + std::string(item);
        }
        std::string message = "Bitmap 'no origin' is too big to fit in " + list;
        // An outside texture too big for an atlas is a data error: it draws as the checker.
        eResourceName origin = fileName.empty() && !frames.empty() ? frames[0].file : fileName;
        bool shipped = IO::Repository::Exists(origin) && EngineStart::IsGameOrUserResource(origin.Path());
        if (!shipped && name.Path() != "/texture/common/checker")
        {
            KV_WARNING(message + " (" + name.Path() + ")");
            images.clear();
            frames.assign(1, BitmapFrame{});
            frames[0].file = eResourceName(Bitmap::eImage::kChecker);
            flags |= Missing;
            BuildAtlas(kind);
            return;
        }
        FatalErrorString(eReportPlace{"eBitmap", 0}, message, APP_ERROR);
    }
    bool quality = (kind & 0x11) != 0x11;
    uint32_t code = SurfaceFormatCode();
    if (requests.size() == 1 && images[0]->HasOwnSurface())
    {
        if (eSurface* surface = images[0]->CreateSurface(quality, quality))
        {
            atlas = surface;
            atlas->SetFlag(eSurface::FLAG_ALPHA_CONTENT, images[0]->AlphaMark());
            frames[0].rect = {0, 0, atlas->Width(), atlas->Height()};
            return;
        }
    }
    atlas = eReferenced::New<eSurface>(std::max(packed[0], 1), std::max(packed[1], 1), kind, code);
    bool alpha = false;
    for (const AtlasPacker::Request& request : requests)
    {
        int32_t w = request.rect.right - request.rect.left, h = request.rect.bottom - request.rect.top;
        eSurface* temporary = eReferenced::New<eSurface>(w, h, 0u, code);
        frames[size_t(request.index)].rect = request.rect;
        Bitmap::eImage& image = *images[size_t(request.index)];
        image.Load(*temporary, nullptr, 0);
        temporary->Blit(*atlas, Render::eHwRect{0, 0, w, h}, Render::eHwPoint{request.rect.left, request.rect.top});
        alpha = alpha || image.AlphaMark();
        temporary->Release();
    }
    atlas->BuildMips();
    atlas->SetFlag(eSurface::FLAG_ALPHA_CONTENT, alpha);
}

void eBitmap::Load(uint32_t kind, bool releaseImages)
{
    Core::eScope scope("bmp:load(" + name.Path() + ")");
    eLockHold hold(loadLock);
    if (referenced)
    {
        referenced->Load(kind, releaseImages);
        CopyFromReference();
        return;
    }
    flags = (flags & ~uint32_t(LoadKindMask)) | ((kind << kLoadKindShift) & LoadKindMask);
    if ((flags & TextureAnimation) && !frameSurfaces && !frames.empty())
        BuildFrameSurfaces(kind);
    else if (!(flags & TextureAnimation) && !atlas)
        BuildAtlas(kind);
    if (flags & NormalMapCheck)
    {
        flags &= ~uint32_t(NormalMapCheck);
        if (atlas && !(atlas->SurfaceFlags() & eSurface::FLAG_BLOCK_COMPRESSED))
            Console::eWriter(Console::e_message).Color("cyan") << "Uncompressed normal map " << name.Path();
    }
    if (releaseImages)
        ReleaseImages();
}

void eBitmap::Reload()
{
    if (referenced)
    {
        referenced->Reload();
        CopyFromReference();
        return;
    }
    if (!atlas && !frameSurfaces)
        return;
    int32_t keptCount = frameSurfaceCount;
    eSurface* keptAtlas = atlas;
    eSurface** keptFrames = frameSurfaces;
    atlas = nullptr;
    frameSurfaces = nullptr;
    frameSurfaceCount = 0;
    Load(LoadKind(), true);
    if (keptFrames)
    {
        if (frameSurfaceCount == keptCount && frameSurfaces)
        {
            for (int32_t i = keptCount - 1; i >= 0; --i)
                if (keptFrames[i] && frameSurfaces[i])
                    keptFrames[i]->Assign(*frameSurfaces[i]);
        }
        else
        {
            char text[512];
            std::snprintf(text, sizeof text, "Frame count for '%s' changed. Reload failed.", name.c_str());
            KV_WARNING(text);
        }
    }
    if (keptAtlas && atlas)
        keptAtlas->Assign(*atlas);
    ReleaseSurfaces();
    atlas = keptAtlas;
    frameSurfaces = keptFrames;
    frameSurfaceCount = keptCount;
}

int32_t eBitmap::FrameAt(float fraction) const
{
    int32_t target = int32_t(float(totalWeight) * fraction);
    int32_t sum = 0;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        sum += frames[i].weight;
        if (sum >= target)
            return int32_t(i);
    }
    return 0;
}

void eBitmap::SaveImage(eSurface& surface, const eResourceName& file, const ImagePixelFormat* format)
{
    std::unique_ptr<Bitmap::eImage> image = Bitmap::eImage::CreateFromResource(file, true);
    ImagePixelFormat own = format ? *format : PixelFormatOf(&surface);
    image->Store(surface, Render::eHwRect{0, 0, surface.Width(), surface.Height()}, own);
}

void eBitmap::SaveImageToStream(eSurface& surface, const std::string& extension, IO::eStream& stream,
                                const ImagePixelFormat* format)
{
    std::unique_ptr<Bitmap::eImage> image = Bitmap::eImage::CreateOnBorrowedStream(extension, stream);
    ImagePixelFormat own = format ? *format : PixelFormatOf(&surface);
    image->Store(surface, Render::eHwRect{0, 0, surface.Width(), surface.Height()}, own);
}

// ---- the atlas packer -----------------------------------------------------------------------------------

bool AtlasPacker::Pack(std::vector<Request>& requests, int32_t (&size)[2], bool powerOfTwo)
{
    if (requests.empty())
        return false;
    auto width = [](const Request& r) { return int64_t(r.rect.right) - r.rect.left; };
    auto height = [](const Request& r) { return int64_t(r.rect.bottom) - r.rect.top; };
    if (requests.size() == 1)
    {
        size[0] = int32_t(width(requests[0]));
        size[1] = int32_t(height(requests[0]));
        return true;
    }
    std::stable_sort(requests.begin(), requests.end(), [&](const Request& a, const Request& b) {
        return std::max(width(a), height(a)) > std::max(width(b), height(b));
    });
    struct eCandidate
    {
        int64_t w, h;
    };
    std::vector<eCandidate> candidates;
    for (int64_t w = 1; w <= maxWidth; w *= 2)
        for (int64_t h = 1; h <= maxHeight; h *= 2)
            candidates.push_back({w, h});
    std::stable_sort(candidates.begin(), candidates.end(), [](const eCandidate& a, const eCandidate& b) {
        if (a.w * a.h != b.w * b.h)
            return a.w * a.h < b.w * b.h;
        return std::llabs(a.w - a.h) < std::llabs(b.w - b.h);
    });
    int64_t area = 0;
    for (const Request& r : requests)
        area += (width(r) + spacing) * (height(r) + spacing);
    int64_t longest = std::max(width(requests[0]), height(requests[0]));
    std::vector<Request> placed;
    for (const eCandidate& c : candidates)
    {
        if (c.w * c.h < area || (c.w < longest && c.h < longest))
            continue;
        eRectPacker packer;
        packer.SetPadding(spacing);
        packer.AddFreeRect({0, 0, int32_t(c.w), int32_t(c.h)});
        placed = requests;
        bool all = true;
        int32_t right = 0, bottom = 0;
        for (Request& r : placed)
        {
            eRect rect{0, 0, int32_t(width(r)), int32_t(height(r))};
            if (!packer.Insert(rect))
            {
                all = false;
                break;
            }
            r.rect = {rect.left, rect.top, rect.right, rect.bottom};
            right = std::max(right, rect.right);
            bottom = std::max(bottom, rect.bottom);
        }
        if (!all)
            continue;
        requests = std::move(placed);
        if (powerOfTwo)
        {
            size[0] = int32_t(c.w);
            size[1] = int32_t(c.h);
        }
        else
        {
            size[0] = (right + 3) / 4 * 4;
            size[1] = (bottom + 3) / 4 * 4;
        }
        return true;
    }
    return false;
}
