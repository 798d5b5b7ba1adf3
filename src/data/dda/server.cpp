#include "data/dda/server.h"

#include "data/dda/report.h"
#include "data/dda/scope.h"
#include "data/dda/sdl_bridge.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "io/stream.h"

namespace DDA
{
    namespace
    {
        // Outside content can nest blocks without end. Group levels cost stack, and every object read
        // inside a property (container elements, pointer objects) holds contexts of the 64-deep
        // stack; both are bounded here and reported through the reader, so that a reader in
        // exception mode gives the loader a data error instead of a crash or a fatal error.
        constexpr uint32_t kMaxGroupNesting = 256;
        constexpr uint32_t kContextsKeptFree = 6;
        thread_local uint32_t tGroupNesting = 0;

        struct eGroupNestingGuard
        {
            eGroupNestingGuard() { ++tGroupNesting; }
            ~eGroupNestingGuard() { --tGroupNesting; }
        };
    }

    void eServer::Read(eSDLReader& reader)
    {
        struct eObjectReadGuard
        {
            eSDLReader& reader;
            explicit eObjectReadGuard(eSDLReader& r) : reader(r) { reader.PushObjectRead(1); }
            ~eObjectReadGuard() { reader.PopObjectRead(); }
        } objectRead(reader);
        eParameterPath top;
        ReadProperties(reader, top);
    }

    void eServer::ReadProperties(eSDLReader& reader, const eParameterPath& group)
    {
        eGroupNestingGuard nesting;
        if (tGroupNesting > kMaxGroupNesting || ContextDepth() + kContextsKeptFree > kContextCapacity)
            Report::DataError(reader, "dda_service", 60, "Data nested too deeply");
        if (!reader.Peek(TOKEN_BLOCK_START) && !reader.Peek(TOKEN_BLOCK_END))
            ReadValue(reader, group);
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const eSDLToken& token = reader.NextToken(0);
            if (token.kind != TOKEN_IDENTIFIER && token.kind != TOKEN_KEYWORD && token.kind != TOKEN_STRING)
                Report::DataError(reader, "dda_service", 72, "unexpected token");
            eParameterPath path = group;
            path.Push(token.Text(), -1);
            path.SetTrailing(true);
            if (reader.Peek(TOKEN_BLOCK_START))
            {
                if (!ReadProperty(reader, path, false))
                    ReadProperties(reader, path);
            }
            else if (ReadPlainValue(reader, path) == VALUE_OF_GROUP && reader.Peek(TOKEN_BLOCK_START))
            {
                // The group's unnamed value came first; the group's other properties follow it, as
                // the writer puts them.
                ReadProperties(reader, path);
            }
            if (!reader.Peek(TOKEN_BLOCK_END))
            {
                Report::Warn("dda_service", 90,
                             "Unread data detected in value of property \"" + path.ToString() + "\"");
                reader.SkipBlock(true);
            }
            reader.ReadBlockEnd();
        }
    }

    bool eServer::ReadProperty(eSDLReader& reader, const eParameterPath& path, bool asGroup)
    {
        eScope q(OP_READ);
        q.requestedPath = path;
        q.requestedPath.SetTrailing(asGroup);
        q.reader = &reader;
        Properties();
        return q.Found();
    }

    void eServer::ReadValue(eSDLReader& reader, const eParameterPath& path) { ReadPlainValue(reader, path); }

    int eServer::ReadPlainValue(eSDLReader& reader, const eParameterPath& path)
    {
        if (ReadProperty(reader, path, false))
            return VALUE_OF_PROPERTY;
        if (ReadProperty(reader, path, true))
            return VALUE_OF_GROUP;
        if (!reader.Peek(TOKEN_END))
            reader.SkipBlock(true);
        return VALUE_SKIPPED;
    }

    void eServer::Write(eSDLWriter& writer)
    {
        eScope q(OP_WRITE);
        q.writer = &writer;
        Properties();
    }

    void eServer::WritePath(eSDLWriter& writer, const eParameterPath& path)
    {
        eScope q(OP_WRITE_PATH);
        q.writer = &writer;
        q.requestedPath = path;
        Properties();
    }

    void eServer::WriteGroup(eSDLWriter& writer, const eParameterPath& group)
    {
        eScope q(OP_WRITE_GROUP);
        q.writer = &writer;
        q.requestedPath = group;
        Properties();
    }

    void eServer::WriteMask(eSDLWriter& writer, std::string_view mask)
    {
        if (mask.size() >= 2 && mask.substr(mask.size() - 2) == "/*")
            WriteGroup(writer, eParameterPath(mask.substr(0, mask.size() - 1)));
        else
            WritePath(writer, eParameterPath(mask));
    }

    eServer& eServer::CopyProperties(eServer& source)
    {
        IO::eMemoryStream stream(4096, 1024);
        {
            eSDLWriter writer(stream);
            source.Write(writer);
            writer.Close();
        }
        stream.Seek(0);
        eSDLReader reader;
        reader.OpenStream(stream, nullptr);
        if (!reader.Peek(TOKEN_END))
            Read(reader);
        return *this;
    }

    void ObjectText(const eServer& object, std::string& target, const eAttributes& attributes)
    {
        object.GetText(target, attributes);
    }

    void WriteObject(eSDLWriter& writer, eServer* object)
    {
        if (object)
            object->Write(writer);
    }

    void ReadObject(eSDLReader& reader, eServer* object)
    {
        if (object)
            object->Read(reader);
    }
}
