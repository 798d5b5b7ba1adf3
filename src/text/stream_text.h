#pragma once
// The text layer's forms over byte streams: checksums, hex and base64 of stream content, and the
// stream form of eUnicodeString (its UTF-8 bytes behind the stream's length prefix). The streams
// belong to the file system layer above this one, so these are templates over the stream type,
// instantiated where IO::eStream is known; they use its ReadSome, Write, Position, Length, Failed,
// BufferStart, WriteText and ReadStdString.
#include "text/byte_text.h"
#include "text/hash.h"
#include "text/unicode_string.h"

#include <cstdint>
#include <string>

namespace TextStreams
{
    inline unsigned char* ReadBuffer()
    {
        thread_local unsigned char buffer[512];
        return buffer;
    }
}

// CRC-32 of the bytes from the stream's position to its end; leaves the stream at its end.
template <typename Stream>
uint32_t StreamChecksum(Stream& stream, uint32_t crc)
{
    unsigned char* buffer = TextStreams::ReadBuffer();
    while (stream.Position() < stream.Length() && !stream.Failed())
    {
        int64_t n = stream.ReadSome(buffer, 512);
        if (n <= 0)
            break;
        crc = Crc32(buffer, uint32_t(n), crc);
    }
    return crc;
}

// Lowercase hex of the bytes from the position to the end.
template <typename Stream>
void StreamToHex(Stream& stream, std::string& out)
{
    out.clear();
    out.reserve(size_t(stream.Length()) * 2);
    unsigned char* buffer = TextStreams::ReadBuffer();
    std::string piece;
    while (stream.Position() < stream.Length() && !stream.Failed())
    {
        int64_t n = stream.ReadSome(buffer, 512);
        if (n <= 0)
            break;
        BytesToHex(buffer, size_t(n), piece);
        out += piece;
    }
}

template <typename Stream>
std::string StreamToHex(Stream& stream)
{
    std::string out;
    StreamToHex(stream, out);
    return out;
}

// Decodes hex (unknown digits count as 0) and writes the bytes at the stream's position.
template <typename Stream>
void HexToStream(const std::string& hex, Stream& stream)
{
    std::string bytes;
    HexToBytes(hex, bytes);
    if (!bytes.empty())
        stream.Write(bytes.data(), uint32_t(bytes.size()));
}

// The whole content of a memory stream, whatever its position.
template <typename MemoryStream>
std::string Base64EncodeStream(const MemoryStream& stream, bool marker)
{
    return Base64Encode(stream.BufferStart(), int32_t(stream.Length()), marker);
}

template <typename Stream>
void Base64DecodeToStream(const std::string& text, Stream& stream)
{
    std::string bytes = Base64Decode(text);
    if (!bytes.empty())
        stream.Write(bytes.data(), uint32_t(bytes.size()));
}

// The stream form of a Unicode string: its UTF-8 text with the stream's length prefix.
template <typename Stream>
void WriteUnicodeString(Stream& stream, const eUnicodeString& text)
{
    const std::string& utf8 = text.Utf8();
    stream.WriteText(utf8.data(), uint32_t(utf8.size()));
}

template <typename Stream>
void ReadUnicodeString(Stream& stream, eUnicodeString& text)
{
    text.Assign(stream.ReadStdString());
}
