#include "data/resource.h"

#include <array>
#include <memory>
#include <mutex>

#include "base/fatal_error.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "io/repository.h"
#include "io/stream.h"

namespace ResourceDetail
{
    eSDLKeyword* keywords = nullptr;
    eSDLKeyword extensionKeyword(keywords, "Extension", eResource::kExtension);

    struct eCreators
    {
        std::mutex mutex;
        std::array<eResourceCreator, 6> byKind{};
    };
    eCreators& Creators()
    {
        static eCreators creators;
        return creators;
    }

    thread_local int extensionDepth = 0;
    constexpr int kMaxExtensionDepth = 16;

    void UnexpectedToken(eSDLReader& reader)
    {
        // Shipped data ends the program; outside content read in exception mode gets the data error.
        if (reader.ErrorMode() == eSDLReader::ERROR_FATAL)
            FatalError(eReportPlace{"eResource", 102}, "unexpected token", APP_ERROR);
        reader.ReportError("eResource", 102, "unexpected token");
    }
}

eResource::~eResource()
{
    if (IsCached())
        FatalError(eReportPlace{"eResource", 10}, "Resource must be destroyed from repository", APP_ERROR);
}

const eSDLKeyword* eResource::Keywords()
{
    return ResourceDetail::keywords;
}

void eResource::Read(eSDLReader& reader)
{
    ReadBlock(-1, reader);
    while (reader.Peek(TOKEN_BLOCK_START))
    {
        reader.ReadBlockStart();
        ReadBlock(0, reader);
        reader.ReadBlockEnd();
    }
    ReadBlock(-2, reader);
}

void eResource::ReadBlocks(eSDLReader& reader)
{
    while (reader.Peek(TOKEN_BLOCK_START))
    {
        reader.ReadBlockStart();
        ReadBlock(0, reader);
        reader.ReadBlockEnd();
    }
}

void eResource::ReadBlock(int32_t phase, eSDLReader& reader)
{
    if (phase < 0)
        return;
    reader.PushKeywords(Keywords());
    if (!reader.Peek(TOKEN_KEYWORD))
    {
        reader.PopKeywords();
        ResourceDetail::UnexpectedToken(reader);
    }
    int32_t id = reader.ReadKeyword();
    if (id == kExtension)
    {
        eResourceName base = reader.ReadResourceName();
        // Each extension reads its file with a reader of its own, so the reader's nesting limit
        // does not see a file that extends itself, directly or through others.
        if (ResourceDetail::extensionDepth >= ResourceDetail::kMaxExtensionDepth)
        {
            reader.PopKeywords();
            reader.ReportError("eResource", 0, "Extension nesting too deep (cycle?)");
        }
        struct eDepthGuard
        {
            eDepthGuard() { ++ResourceDetail::extensionDepth; }
            ~eDepthGuard() { --ResourceDetail::extensionDepth; }
        } depth;
        eSDLReader other(reader.ErrorMode());
        try
        {
            other.OpenResource(base);
            while (other.Peek(TOKEN_BLOCK_START))
            {
                other.ReadBlockStart();
                ReadBlock(0, other);
                other.ReadBlockEnd();
            }
            other.Close();
        }
        catch (const eSDLError& error)
        {
            // The reader of the resource keeps the message, as for an error in its own text.
            reader.PopKeywords();
            reader.ReportError("eResource", 0, error.Message());
        }
    }
    reader.PopKeywords();
}

bool eResource::ReadSigned(eSDLReader& reader, const char* signature)
{
    bool checkEnd = reader.CheckEnd();
    reader.SetCheckEnd(false);
    reader.SetErrorMode(eSDLReader::ERROR_EXCEPTION);
    try
    {
        reader.CheckSignature(signature);
        Read(reader);
        if (checkEnd)
            reader.ReadFileEnd();
    }
    catch (const eSDLError&)
    {
        return false;
    }
    return true;
}

bool eResource::WriteSigned(const eResourceName& name, const char* signature)
{
    eSDLWriter writer(name);
    if (!writer.IsOpen())
        return false;
    writer.WriteToken(TOKEN_BLOCK_START).WriteWord(signature);
    Write(writer, nullptr);
    writer.WriteToken(TOKEN_BLOCK_END).NewLine();
    return writer.Close();
}

eResource* eResource::Instantiate(uint32_t requestFlags)
{
    if (NeedsOwnCopy(requestFlags))
    {
        if (eResource* copy = CreateSameClass())
        {
            copy->CopyFrom(*this, requestFlags);
            return copy;
        }
    }
    AddRef();
    return this;
}

int32_t GetResourceKind(const eResourceName& name)
{
    eResourceName extension = name.Part(eResourceName::Extension);
    const std::string& e = extension.Path();
    if (e == ".ebm" || e == ".tex")
        return RESOURCE_BITMAP;
    if (e == ".wav")
        return RESOURCE_SOUND;
    if (e == ".ply")
        return RESOURCE_MODEL;
    if (e == ".anm")
        return RESOURCE_ANIMATION;
    if (e == ".materials")
        return RESOURCE_MATERIALS;
    return RESOURCE_NONE;
}

void RegisterResourceCreator(int32_t kind, eResourceCreator creator)
{
    auto& creators = ResourceDetail::Creators();
    std::lock_guard guard(creators.mutex);
    if (kind > 0 && kind < static_cast<int32_t>(creators.byKind.size()))
        creators.byKind[static_cast<size_t>(kind)] = creator;
}

eResource* CreateResource(const eResourceName& name)
{
    int32_t kind = GetResourceKind(name);
    eResourceCreator creator = nullptr;
    {
        auto& creators = ResourceDetail::Creators();
        std::lock_guard guard(creators.mutex);
        creator = creators.byKind[static_cast<size_t>(kind)];
    }
    if (kind == RESOURCE_BITMAP && creator != nullptr)
        return creator(name, nullptr);
    eResource* object = nullptr;
    if (kind != RESOURCE_BITMAP)
    {
        std::unique_ptr<IO::eStream> stream(OpenResourceStream(name, IO_READ | IO_FATAL));
        if (!stream || stream->Length() == 0)
            FatalErrorString(eReportPlace{"eResourceCreate", 49}, "Resource file '" + name.Path() + "' read error", APP_ERROR);
        if (creator != nullptr)
            object = creator(name, stream.get());
        if (object == nullptr)
            FatalErrorString(eReportPlace{"eResourceCreate", 69}, "Can't create resource object : \"" + name.Path() + "\"", APP_ERROR);
        // Only the creator's reference holds the object yet: a load that ends in an exception
        // (a damaged outside file read in exception mode) must not leave it behind.
        try
        {
            object->Load(*stream);
        }
        catch (...)
        {
            object->Release();
            throw;
        }
        return object;
    }
    FatalErrorString(eReportPlace{"eResourceCreate", 69}, "Can't create resource object : \"" + name.Path() + "\"", APP_ERROR);
}

eResource* GetResource(const eResourceName& name)
{
    return static_cast<eResource*>(IO::Repository::GetCached(name, [](const eResourceName& key) -> IO::eCached* {
        return CreateResource(key);
    }));
}
