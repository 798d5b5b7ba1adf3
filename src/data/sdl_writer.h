#pragma once
// The block text writer: produces files the reader reads back (settings, saved data, reflected data
// objects). Classes open a block by keyword id, write words, strings and numbers, close the block and
// start a new line; eSDLTextStream indents nested blocks with tabs, separates items with one blank,
// ends lines with CR LF, writes floats with "%g" and escapes strings.
//
// Everything stays in a memory buffer until Close, which copies it to the target in one piece; a
// writer opened on a resource name writes through "<name>.temp" and replaces the file only when every
// write succeeded (Close then returns true). A block marked empty right after its name (MarkEmpty)
// that receives nothing leaves no trace in the output. A writer whose target failed to open (a name
// the repository refuses, a folder that cannot be written) ends nothing: it accepts every call,
// writes nothing, and its Close returns false for the caller to report.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/sdl_parser.h"
#include "io/resource_name.h"

struct eSDLKeyword;

namespace IO
{
    class eStream;
    class eMemoryStream;
}

class eSDLWriter
{
public:
    class eWriteStream
    {
    public:
        virtual ~eWriteStream() = default;
        virtual void WriteString(const std::string& text) = 0;
        virtual void WriteFloat(float value) = 0;
        virtual void WriteUInt64(uint64_t value) { hex = false; }
        virtual void WriteInt64(int64_t value) { hex = false; }
        virtual void WriteInt32(int32_t value) { hex = false; }
        virtual void WriteToken(int32_t kind) = 0;
        virtual void WriteWord(const std::string& text) = 0;
        virtual void WriteLabel(const std::string& text) = 0;
        virtual void Flush(IO::eStream& target) = 0;
        virtual void MarkEmpty() {}

        bool hex = false;
        bool newLine = false;
    };

    eSDLWriter();
    explicit eSDLWriter(const eResourceName& name);
    explicit eSDLWriter(IO::eStream& stream);
    ~eSDLWriter();
    eSDLWriter(const eSDLWriter&) = delete;
    eSDLWriter& operator=(const eSDLWriter&) = delete;

    bool Open(const eResourceName& name, uint16_t extraFlags = 0);
    // Writes the buffer to the target; for a file, replaces it. False when anything failed.
    bool Close();
    bool IsOpen() const { return target != nullptr; }

    eSDLWriter& WriteKeyword(int32_t id);
    eSDLWriter& WriteKeywordBlock(int32_t id);
    eSDLWriter& BeginBlock() { return WriteToken(TOKEN_BLOCK_START); }
    eSDLWriter& EndBlock() { return WriteToken(TOKEN_BLOCK_END); }
    eSDLWriter& NewLine();
    eSDLWriter& Hex();
    eSDLWriter& WriteToken(int32_t kind);
    eSDLWriter& WriteWord(const std::string& text);
    eSDLWriter& WriteString(const std::string& text);
    eSDLWriter& WriteLabel(const std::string& text);
    eSDLWriter& WriteFloat(float value);
    eSDLWriter& WriteRoundedFloat(float value);
    eSDLWriter& WriteInt32(int32_t value);
    eSDLWriter& WriteInt64(int64_t value);
    eSDLWriter& WriteUInt64(uint64_t value);
    eSDLWriter& WriteBool(bool value) { return WriteInt32(value ? 1 : 0); }
    eSDLWriter& MarkEmpty();

    // Structured values (numbers truncated to three decimals).
    eSDLWriter& WriteMatrix3(const float (&rows)[9]);
    eSDLWriter& WriteMatrix4x3(const float (&rows)[12]);
    eSDLWriter& WritePosition(float x, float y, float z);
    eSDLWriter& WriteTransform(const float (&rows)[12]);

    void PushKeywords(const eSDLKeyword* keywords) { keywordStack.push_back(keywords); }
    void PopKeywords()
    {
        if (!keywordStack.empty())
            keywordStack.pop_back();
    }

    eWriteStream* TextStream() const { return text.get(); }

private:
    IO::eStream* target = nullptr;
    bool ownsTarget = false;
    std::unique_ptr<eWriteStream> text;
    std::vector<const eSDLKeyword*> keywordStack;
};

// The formatter behind eSDLWriter.
class eSDLTextStream final : public eSDLWriter::eWriteStream
{
public:
    eSDLTextStream();
    ~eSDLTextStream() override;

    void WriteString(const std::string& text) override;
    void WriteFloat(float value) override;
    void WriteUInt64(uint64_t value) override;
    void WriteInt64(int64_t value) override;
    void WriteInt32(int32_t value) override;
    void WriteToken(int32_t kind) override;
    void WriteWord(const std::string& text) override;
    void WriteLabel(const std::string& text) override;
    void Flush(IO::eStream& target) override;
    void MarkEmpty() override;

    std::string Text() const;

private:
    void Separator();
    void Put(const char* bytes, size_t length);
    void Put(const std::string& text) { Put(text.data(), text.size()); }

    uint16_t depth = 0;
    bool blank = false;
    std::vector<int32_t> blocks;
    std::unique_ptr<IO::eMemoryStream> buffer;
};
