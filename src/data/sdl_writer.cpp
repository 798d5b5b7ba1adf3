#include "data/sdl_writer.h"

#include <cmath>
#include <cstdio>

#include "base/engine_init_text.h"
#include "base/fatal_error.h"
#include "base/sim_math.h"
#include "data/sdl_keyword.h"
#include "io/file_stream.h"
#include "io/repository.h"
#include "io/stream.h"

namespace SdlWriterDetail
{
    // Truncates toward zero to three decimals (two from 1,000 on, one from 10,000 on), so that
    // positions and angles do not carry float noise into files.
    float TruncateForText(float value)
    {
        double magnitude = std::fabs(static_cast<double>(value));
        double scale = magnitude >= 10000.0 ? 10.0 : magnitude >= 1000.0 ? 100.0 : 1000.0;
        const double scaled = static_cast<double>(value) * scale;
        // A number read from text is the float nearest its decimals, often a hair below them:
        // truncating that would lose a digit on every save. It is written as those decimals, so
        // that a value read and written again stays the same.
        if (static_cast<float>(std::nearbyint(scaled) / scale) == value)
            return value;
        return static_cast<float>(std::trunc(scaled) / scale);
    }

    struct eAngles
    {
        float a0, a1, a2, scale;
    };

    eAngles MatrixToAngles(const float (&m)[9])
    {
        double r[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r[i][j] = m[i * 3 + j];
        double lengths[3];
        for (int i = 0; i < 3; ++i)
        {
            double sq = r[i][0] * r[i][0] + r[i][1] * r[i][1] + r[i][2] * r[i][2];
            if (sq <= 0.000001)
            {
                r[i][0] = 0;
                r[i][1] = 0;
                r[i][2] = 1;
                lengths[i] = 0;
            }
            else
            {
                double l = std::sqrt(sq);
                lengths[i] = l;
                for (double& v : r[i])
                    v /= l;
            }
        }
        double a2 = SimMath::Atan2(r[2][1], r[2][0]);
        double c = SimMath::Cos(a2), s = SimMath::Sin(a2);
        for (auto& row : r)
        {
            double x = row[0] * c + row[1] * s, y = row[1] * c - row[0] * s;
            row[0] = x;
            row[1] = y;
        }
        double a1 = SimMath::Atan2(r[2][0], r[2][2]);
        c = SimMath::Cos(a1);
        s = SimMath::Sin(a1);
        for (auto& row : r)
        {
            double x = row[0] * c - row[2] * s, z = row[0] * s + row[2] * c;
            row[0] = x;
            row[2] = z;
        }
        double a0 = SimMath::Atan2(r[0][1], r[0][0]);
        if (std::fabs(a1) < 0.00001)
        {
            a0 += a2;
            if (a0 > M_PI)
                a0 -= 2 * M_PI;
            else if (a0 < -M_PI)
                a0 += 2 * M_PI;
            a2 = 0;
        }
        return {static_cast<float>(a0), static_cast<float>(a1), static_cast<float>(a2), static_cast<float>(lengths[0])};
    }
}

// The writer

eSDLWriter::eSDLWriter() = default;

eSDLWriter::eSDLWriter(const eResourceName& name)
{
    Open(name);
}

eSDLWriter::eSDLWriter(IO::eStream& stream) : target(&stream), ownsTarget(false), text(std::make_unique<eSDLTextStream>()) {}

eSDLWriter::~eSDLWriter()
{
    Close();
}

bool eSDLWriter::Open(const eResourceName& name, uint16_t extraFlags)
{
    Close();
    // Quiet: a refused name or a folder that cannot be written is the caller's to report, not a
    // reason to end the program.
    std::unique_ptr<IO::eStream> stream =
        IO::Repository::Open(name, static_cast<uint16_t>(IO_WRITE | IO_TRUNCATE | IO_TEMP | IO_QUIET | extraFlags));
    if (stream == nullptr || stream->Failed())
        return false;
    target = stream.release();
    ownsTarget = true;
    text = std::make_unique<eSDLTextStream>();
    return true;
}

bool eSDLWriter::Close()
{
    if (target == nullptr)
    {
        text.reset();
        return false;
    }
    bool ok = true;
    if (text)
        text->Flush(*target);
    text.reset();
    if (target->Failed())
        ok = false;
    if (ownsTarget)
    {
        if (auto* file = dynamic_cast<IO::eFileStream*>(target))
            ok = file->Close() && ok;
        delete target;
    }
    target = nullptr;
    ownsTarget = false;
    return ok;
}

eSDLWriter& eSDLWriter::WriteKeyword(int32_t id)
{
    const char* name = FindKeywordName(keywordStack.empty() ? nullptr : keywordStack.back(), id);
    if (name == nullptr)
        FatalError(eReportPlace{"eSDLWriter", 0}, "SDLWriter: Unknown keyword ID!", APP_ERROR);
    return WriteWord(name);
}

eSDLWriter& eSDLWriter::WriteKeywordBlock(int32_t id)
{
    WriteToken(TOKEN_BLOCK_START);
    return WriteKeyword(id);
}

eSDLWriter& eSDLWriter::NewLine()
{
    if (text)
        text->newLine = true;
    return *this;
}

eSDLWriter& eSDLWriter::Hex()
{
    if (text)
        text->hex = true;
    return *this;
}

eSDLWriter& eSDLWriter::WriteToken(int32_t kind)
{
    if (text)
        text->WriteToken(kind);
    return *this;
}

eSDLWriter& eSDLWriter::WriteWord(const std::string& word)
{
    if (text)
        text->WriteWord(word);
    return *this;
}

eSDLWriter& eSDLWriter::WriteString(const std::string& value)
{
    if (text)
        text->WriteString(value);
    return *this;
}

eSDLWriter& eSDLWriter::WriteLabel(const std::string& label)
{
    if (text)
        text->WriteLabel(label);
    return *this;
}

eSDLWriter& eSDLWriter::WriteFloat(float value)
{
    if (text)
        text->WriteFloat(value);
    return *this;
}

eSDLWriter& eSDLWriter::WriteRoundedFloat(float value)
{
    return WriteFloat(std::isfinite(value) ? SdlWriterDetail::TruncateForText(value) : value);
}

eSDLWriter& eSDLWriter::WriteInt32(int32_t value)
{
    if (text)
        text->WriteInt32(value);
    return *this;
}

eSDLWriter& eSDLWriter::WriteInt64(int64_t value)
{
    if (text)
        text->WriteInt64(value);
    return *this;
}

eSDLWriter& eSDLWriter::WriteUInt64(uint64_t value)
{
    if (text)
        text->WriteUInt64(value);
    return *this;
}

eSDLWriter& eSDLWriter::MarkEmpty()
{
    if (text)
        text->MarkEmpty();
    return *this;
}

eSDLWriter& eSDLWriter::WriteMatrix3(const float (&rows)[9])
{
    NewLine();
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            WriteRoundedFloat(rows[i * 3 + j]);
        NewLine();
    }
    return *this;
}

eSDLWriter& eSDLWriter::WriteMatrix4x3(const float (&rows)[12])
{
    NewLine();
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 3; ++j)
            WriteRoundedFloat(rows[i * 3 + j]);
        NewLine();
    }
    return *this;
}

eSDLWriter& eSDLWriter::WritePosition(float x, float y, float z)
{
    BeginBlock().WriteWord("pos").WriteRoundedFloat(x).WriteRoundedFloat(y).WriteRoundedFloat(z);
    return EndBlock().NewLine();
}

eSDLWriter& eSDLWriter::WriteTransform(const float (&rows)[12])
{
    NewLine();
    WritePosition(rows[9], rows[10], rows[11]);
    float m[9];
    for (int i = 0; i < 9; ++i)
        m[i] = rows[i];
    double det = static_cast<double>(m[0]) * (static_cast<double>(m[4]) * m[8] - static_cast<double>(m[5]) * m[7]) -
                 static_cast<double>(m[1]) * (static_cast<double>(m[3]) * m[8] - static_cast<double>(m[5]) * m[6]) +
                 static_cast<double>(m[2]) * (static_cast<double>(m[3]) * m[7] - static_cast<double>(m[4]) * m[6]);
    const char* word = "xform";
    if (!(det > 0))
    {
        word = "nxform";
        for (int j = 3; j < 6; ++j)
            m[j] = -m[j];
    }
    SdlWriterDetail::eAngles angles = SdlWriterDetail::MatrixToAngles(m);
    BeginBlock().WriteWord(word).WriteRoundedFloat(angles.a1).WriteRoundedFloat(angles.a0).WriteRoundedFloat(angles.a2);
    return EndBlock().NewLine();
}

// The text stream

eSDLTextStream::eSDLTextStream() : buffer(std::make_unique<IO::eMemoryStream>(1024, 0)) {}

eSDLTextStream::~eSDLTextStream() = default;

void eSDLTextStream::Put(const char* bytes, size_t length)
{
    buffer->Write(bytes, static_cast<uint32_t>(length));
}

void eSDLTextStream::Separator()
{
    if (newLine)
    {
        newLine = false;
        blank = false;
        Put("\r\n", 2);
        for (uint16_t i = 0; i < depth; ++i)
            Put("\t", 1);
    }
    if (blank)
    {
        blank = false;
        Put(" ", 1);
    }
}

void eSDLTextStream::WriteString(const std::string& value)
{
    std::string escaped = Core::EscapeText(value, Core::eEscapeDirection::Escape);
    Separator();
    Put("\"", 1);
    Put(escaped);
    Put("\"", 1);
    blank = true;
}

void eSDLTextStream::WriteFloat(float value)
{
    Separator();
    if (!std::isfinite(value))
    {
        char shown[32];
        std::snprintf(shown, sizeof shown, "%g", static_cast<double>(value));
        WarningString(eReportPlace{"eSDLWriter", 0}, std::string("Saving invalid floating number ") + shown + ". It was truncated to 0");
        value = 0;
    }
    char number[32];
    int length = std::snprintf(number, sizeof number, "%g", static_cast<double>(value));
    Put(number, static_cast<size_t>(length));
    blank = true;
}

void eSDLTextStream::WriteUInt64(uint64_t value)
{
    Separator();
    char number[32];
    int length = hex ? std::snprintf(number, sizeof number, "0x%llx", static_cast<unsigned long long>(value))
                     : std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(value));
    Put(number, static_cast<size_t>(length));
    hex = false;
    blank = true;
}

void eSDLTextStream::WriteInt64(int64_t value)
{
    Separator();
    char number[32];
    int length = hex ? std::snprintf(number, sizeof number, "0x%llx", static_cast<unsigned long long>(value))
                     : std::snprintf(number, sizeof number, "%lld", static_cast<long long>(value));
    Put(number, static_cast<size_t>(length));
    hex = false;
    blank = true;
}

void eSDLTextStream::WriteInt32(int32_t value)
{
    Separator();
    char number[32];
    int length = hex ? std::snprintf(number, sizeof number, "0x%x", static_cast<uint32_t>(value))
                     : std::snprintf(number, sizeof number, "%d", value);
    Put(number, static_cast<size_t>(length));
    hex = false;
    blank = true;
}

void eSDLTextStream::WriteWord(const std::string& word)
{
    Separator();
    Put(word);
    blank = true;
}

void eSDLTextStream::WriteLabel(const std::string& label)
{
    if (label.empty())
        return;
    Separator();
    Put("#", 1);
    Put(label);
    blank = true;
}

void eSDLTextStream::WriteToken(int32_t kind)
{
    switch (kind)
    {
    case TOKEN_BLOCK_START:
        blocks.push_back(static_cast<int32_t>(buffer->Position()));
        Separator();
        ++depth;
        Put("{", 1);
        break;
    case TOKEN_BLOCK_END:
        if (depth > 0)
            --depth;
        if (!blocks.empty() && blocks.back() < 0)
        {
            int32_t marked = -(blocks.back() + 1);
            blocks.pop_back();
            if (buffer->Position() == marked && !blocks.empty())
            {
                // Nothing was written since the mark: the block vanishes with its line break.
                buffer->Seek(static_cast<uint32_t>(blocks.back()));
                buffer->Truncate();
                blocks.pop_back();
                return;
            }
        }
        if (!blocks.empty())
            blocks.pop_back();
        blank = false;
        Separator();
        Put("}", 1);
        break;
    case TOKEN_CONTROL_START:
        Separator();
        Put("(", 1);
        break;
    case TOKEN_CONTROL_END:
        Separator();
        Put(")", 1);
        break;
    default:
        break;
    }
}

void eSDLTextStream::MarkEmpty()
{
    // Marks are stored as -(position + 1), so that a mark at position 0 stays distinct.
    blocks.push_back(-static_cast<int32_t>(buffer->Position()) - 1);
}

void eSDLTextStream::Flush(IO::eStream& target)
{
    blank = false;
    if (buffer->Length() > 0)
        Separator();
    int64_t length = buffer->Length();
    if (length > 0)
        target.Write(buffer->BufferStart(), static_cast<uint32_t>(length));
    buffer->Seek(0);
    buffer->Truncate();
}

std::string eSDLTextStream::Text() const
{
    return buffer->Content();
}
