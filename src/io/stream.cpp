#include "io/stream.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "base/fatal_error.h"
#include "io/resource_name.h"

namespace IO
{
    eStream::eStream(uint16_t mode)
    {
        SetFlags(mode);
    }

    eStream::~eStream()
    {
        FreeBuffer();
    }

    void eStream::FreeBuffer()
    {
        if (ownsBuffer && buffer != nullptr)
            delete[] buffer;
        buffer = nullptr;
    }

    void eStream::SetFlags(uint16_t value)
    {
        flags = value;
        if ((flags & IO_THREADSAFE) != 0 && !lock)
            lock = std::make_unique<std::recursive_mutex>();
        else if ((flags & IO_THREADSAFE) == 0 && lock)
            lock.reset();
    }

    void eStream::Fail(const char* source, int line, const std::string& message, bool always)
    {
        flags |= IO_FAILED;
        if (always || (flags & IO_FATAL) != 0)
            FatalErrorString(source, line, message, APP_ERROR);
    }

    void eStream::ReportError(const std::string& message)
    {
        if ((flags & IO_FATAL) == 0)
        {
            flags |= IO_FAILED;
            return;
        }
        if ((flags & IO_QUIET) != 0)
        {
            WarningString(eReportPlace{"eIOStream", 53}, message);
            return;
        }
        flags |= IO_FAILED;
        FatalErrorString(eReportPlace{"eIOStream", 57}, message, APP_ERROR);
    }

    uint8_t* eStream::ScratchBytes(uint32_t n)
    {
        scratch.assign(n, 0);
        return scratch.data();
    }

    std::string eStream::Describe() const
    {
        return Dump();
    }

    std::string eStream::Dump() const
    {
        char text[160];
        std::snprintf(text, sizeof text, "(off:%td, ptr:%td, end:%td, eos:%td, buff:%zd)", static_cast<ptrdiff_t>(bufferOffset),
                      static_cast<ptrdiff_t>(position), static_cast<ptrdiff_t>(bufferEnd),
                      static_cast<ptrdiff_t>(endOfStream), static_cast<ssize_t>(bufferSize));
        return text;
    }

    void eStream::Truncate()
    {
        endOfStream = position;
    }

    void eStream::Flush()
    {
        flags &= ~IO_CHANGED;
    }

    void eStream::SyncBuffer()
    {
        if ((flags & IO_CHANGED) != 0)
            Flush();
        if ((flags & IO_READ) != 0)
            Fill();
        else
            PlaceBuffer();
    }

    void eStream::PlaceBuffer()
    {
        eLockGuard guard(*this);
        if (position == 0)
            return;
        if (position < -bufferOffset || position > endOfStream)
        {
            Fail("eIOStream", 356, "Stream.PlaceBuffer: " + Dump(), true);
            return;
        }
        if (position > 0 && position < bufferEnd && buffer != nullptr)
            std::memmove(buffer, buffer + position, static_cast<size_t>(bufferEnd - position));
        bufferOffset += position;
        endOfStream -= position;
        position = 0;
    }

    void eStream::Fill()
    {
        PlaceBuffer();
        if (endOfStream < 0)
            Fail("eIOStream", 344, "Invalid read location!");
    }

    void eStream::AllocateBuffer(uint64_t size, uint64_t dataLength)
    {
        FreeBuffer();
        uint8_t* fresh = size == 0 ? nullptr : new (std::nothrow) uint8_t[size];
        if (size != 0 && fresh == nullptr)
        {
            Fail("eIOStream", 165, "Not enough memory!", true);
            return;
        }
        buffer = fresh;
        ownsBuffer = true;
        bufferSize = size;
        bufferEnd = static_cast<int64_t>(size);
        position = 0;
        endOfStream = static_cast<int64_t>(dataLength);
    }

    bool eStream::ReallocateBuffer(uint64_t size)
    {
        uint8_t* fresh = new (std::nothrow) uint8_t[size];
        if (fresh == nullptr)
        {
            Fail("eIOStream", 165, "Not enough memory!", true);
            return false;
        }
        // The data written so far moves along; the rest of the new buffer is free space.
        int64_t keep = std::min<int64_t>(std::max<int64_t>(endOfStream, 0), bufferEnd);
        if (buffer != nullptr && keep > 0)
            std::memcpy(fresh, buffer, static_cast<size_t>(keep));
        FreeBuffer();
        buffer = fresh;
        ownsBuffer = true;
        bufferSize = size;
        bufferEnd = static_cast<int64_t>(size);
        return true;
    }

    void eStream::Resize(uint64_t size, bool makeEnd)
    {
        if (bufferSize < size && !ReallocateBuffer(size))
            return;
        if (makeEnd)
        {
            bufferSize = std::max<uint64_t>(bufferSize, size);
            bufferEnd = static_cast<int64_t>(size);
            endOfStream = static_cast<int64_t>(size);
            position = 0;
        }
    }

    eStream& eStream::Seek(uint32_t offset, int origin)
    {
        eLockGuard guard(*this);
        if (position != 0 && (flags & (IO_WRITE | IO_CHANGED)) != 0)
            Flush();
        int64_t target;
        switch (origin)
        {
        case 0: target = static_cast<int64_t>(offset) - bufferOffset; break;
        case 1: target = position + offset; break;
        case 2: target = endOfStream - static_cast<int64_t>(offset); break;
        default: return *this;
        }
        if (target > endOfStream || target < -bufferOffset)
        {
            // The position is left where it was: a position beyond the data would make the next
            // write move the window outside the stream.
            Fail("eIOStream", 309, "Invalid seek location!");
            return *this;
        }
        position = target;
        if (position < 0 || position > bufferEnd)
            SyncBuffer();
        return *this;
    }

    void eStream::Skip(uint32_t n)
    {
        Seek(n, 1);
    }

    void eStream::Read(void* destination, uint32_t n)
    {
        if (n == 0)
            return;
        uint8_t* out = static_cast<uint8_t*>(destination);
        uint32_t copied = 0;
        while (position < endOfStream && (flags & IO_FAILED) == 0)
        {
            if (position >= bufferEnd || position < 0)
            {
                Fill();
                if ((flags & IO_FAILED) != 0 || position >= WindowData())
                    break;
            }
            int64_t available = WindowData() - position;
            if (available <= 0)
                break;
            uint32_t take = static_cast<uint32_t>(std::min<int64_t>(n - copied, available));
            std::memcpy(out + copied, buffer + position, take);
            position += take;
            copied += take;
            if (copied == n)
                return;
        }
        std::memset(out + copied, 0, n - copied);
        Fail("eIOStream", 193, "Attempt to read beyond the stream!");
    }

    int64_t eStream::ReadSome(void* destination, uint32_t n)
    {
        if (position >= endOfStream || (flags & IO_FAILED) != 0)
            return -1;
        uint8_t* out = static_cast<uint8_t*>(destination);
        uint32_t copied = 0;
        while (copied < n && position < endOfStream)
        {
            if (position >= bufferEnd || position < 0)
            {
                uint16_t before = flags;
                flags &= ~IO_FATAL;   // ReadSome never reports
                Fill();
                flags = static_cast<uint16_t>((flags & ~IO_FATAL) | (before & IO_FATAL));
                if ((flags & IO_FAILED) != 0)
                    break;
            }
            int64_t available = WindowData() - position;
            if (available <= 0)
                break;
            uint32_t take = static_cast<uint32_t>(std::min<int64_t>(n - copied, available));
            std::memcpy(out + copied, buffer + position, take);
            position += take;
            copied += take;
        }
        return copied;
    }

    void eStream::Write(const void* source, uint32_t n)
    {
        eLockGuard guard(*this);
        const uint8_t* in = static_cast<const uint8_t*>(source);
        while (n > 0)
        {
            if (position >= bufferEnd)
            {
                syncNeed = position + n;
                SyncBuffer();
                if (position >= bufferEnd || (flags & IO_FAILED) != 0)
                    return;
            }
            uint32_t take = static_cast<uint32_t>(std::min<int64_t>(n, bufferEnd - position));
            std::memcpy(buffer + position, in, take);
            position += take;
            in += take;
            n -= take;
            if (endOfStream < position)
                endOfStream = position;
            flags |= IO_CHANGED;
        }
    }

    const uint8_t* eStream::PeekBytes(uint32_t n, bool& ok)
    {
        eLockGuard guard(*this);
        if (position + n > bufferEnd)
            SyncBuffer();
        ok = position >= 0 && position + n <= WindowData();
        if (!ok)
        {
            Fail("eIOStream", 193, "Attempt to read beyond the stream!");
            return ScratchBytes(n);
        }
        return buffer + position;
    }

    const uint8_t* eStream::Peek(uint32_t n)
    {
        bool ok = false;
        return PeekBytes(n, ok);
    }

    const uint8_t* eStream::Consume(uint32_t n)
    {
        eLockGuard guard(*this);
        bool ok = false;
        const uint8_t* p = PeekBytes(n, ok);
        if (ok)
            position += n;
        return p;
    }

    uint8_t* eStream::Reserve(uint32_t n)
    {
        eLockGuard guard(*this);
        if (position + n > bufferEnd)
        {
            syncNeed = position + n;
            SyncBuffer();
        }
        if (position < 0 || position + n > bufferEnd || (flags & IO_FAILED) != 0)
        {
            if ((flags & IO_FAILED) == 0)
                Fail("eIOStream", 78, "Attempt to write beyond the stream!");
            return ScratchBytes(n);
        }
        uint8_t* p = buffer + position;
        position += n;
        if (endOfStream < position)
            endOfStream = position;
        flags |= IO_CHANGED;
        return p;
    }

    void eStream::CopyFrom(eStream& source, uint32_t n)
    {
        int64_t wanted = n;
        if (n == 0 || source.Length() == 0)
            wanted = source.Remaining();
        if (wanted <= 0)
            return;
        int64_t done = 0;
        while (done < wanted)
        {
            if (source.position >= source.bufferEnd)
            {
                source.Fill();
                if (source.Failed())
                    break;
            }
            int64_t d = std::min<int64_t>(wanted - done, source.WindowData() - source.position);
            if (d <= 0)
                break;
            Write(source.buffer + source.position, static_cast<uint32_t>(d));
            source.Skip(static_cast<uint32_t>(d));
            done += d;
            if (Failed())
                break;
        }
    }

    void eStream::WriteInt(int width, uint32_t value)
    {
        uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 24)};
        if (width < 1)
            return;
        if (width > 4)
            width = 4;
        eLockGuard guard(*this);
        std::memcpy(Reserve(static_cast<uint32_t>(width)), bytes, static_cast<size_t>(width));
    }

    uint32_t eStream::ReadLength()
    {
        uint8_t first;
        {
            eLockGuard guard(*this);
            first = *Consume(1);
        }
        if (first != 255)
            return first;
        uint8_t bytes[3] = {0, 0, 0};
        Read(bytes, 3);
        return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16);
    }

    void eStream::WriteLength(uint32_t length)
    {
        if (length < 255)
        {
            WriteValue<uint8_t>(static_cast<uint8_t>(length));
            return;
        }
        uint8_t bytes[4] = {255, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                            static_cast<uint8_t>(length >> 16)};
        eLockGuard guard(*this);
        std::memcpy(Reserve(4), bytes, 4);
    }

    void eStream::WriteText(const char* bytes, uint32_t length)
    {
        // The length prefix has 24 bits: a longer text would corrupt every field after it.
        if (length > kMaxTextLength)
        {
            Fail("eIOStream", 405, "Text of " + std::to_string(length) + " bytes is too long for a stream");
            return;
        }
        WriteLength(length);
        if (length > 0)
            Write(bytes, length);
    }

    std::string eStream::ReadStdString()
    {
        uint32_t length = ReadLength();
        if (Failed())
            return {};
        if (static_cast<int64_t>(length) > Length() - Position())
        {
            // A length from the input is never trusted beyond the bytes that are there.
            Fail("eIOStream", 193, "Attempt to read beyond the stream!");
            return {};
        }
        std::string text(length, '\0');
        Read(text.data(), length);
        return text;
    }

    void eStream::ReadResourceName(eResourceName& out)
    {
        out = eResourceName(ReadStdString());
        out.Normalize();
    }

    void eStream::WriteStringVector(const std::vector<std::string>& strings)
    {
        WriteValue<uint32_t>(static_cast<uint32_t>(strings.size()));
        for (const std::string& s : strings)
            WriteStdString(s);
    }

    void eStream::ReadStringVector(std::vector<std::string>& out)
    {
        uint32_t count;
        {
            eLockGuard guard(*this);
            count = ReadValue<uint32_t>();
        }
        if (Failed())
            return;
        // Every string takes at least its length byte.
        if (static_cast<int64_t>(count) > Length() - Position())
        {
            Fail("eIOStream", 193, "Attempt to read beyond the stream!");
            return;
        }
        out.reserve(out.size() + count);
        for (uint32_t i = 0; i < count && !Failed(); ++i)
            out.push_back(ReadStdString());
    }

    void eStream::ReadBytes(std::vector<uint8_t>& out)
    {
        uint32_t length = ReadLength();
        if (Failed())
            return;
        if (static_cast<int64_t>(length) > Length() - Position())
        {
            Fail("eIOStream", 193, "Attempt to read beyond the stream!");
            return;
        }
        out.resize(length);
        if (length > 0)
            Read(out.data(), length);
    }

    bool eStream::ReadLine(std::string& out)
    {
        eLockGuard guard(*this);
        out.clear();
        if (position >= endOfStream)
            return false;
        while (position < endOfStream)
        {
            if (position >= bufferEnd || position < 0)
            {
                Fill();
                if (Failed() || position >= WindowData())
                    break;
            }
            int64_t limit = WindowData();
            const uint8_t* start = buffer + position;
            const uint8_t* lf = static_cast<const uint8_t*>(std::memchr(start, '\n', static_cast<size_t>(limit - position)));
            int64_t upto = lf ? (lf - buffer) : limit;
            for (const uint8_t* p = start; p < buffer + upto; ++p)
                if (*p != '\r')
                    out.push_back(static_cast<char>(*p));
            position = upto;
            if (lf)
            {
                ++position;
                break;
            }
        }
        return true;
    }

    // Buffer streams

    eBufferStream::eBufferStream(const void* data, uint64_t size, int64_t dataLength)
    {
        Reset(data, size, dataLength);
    }

    eBufferStream::eBufferStream(std::shared_ptr<const void> memoryOwner, const void* data, uint64_t size)
    {
        Reset(data, size);
        owner = std::move(memoryOwner);
    }

    eBufferStream::~eBufferStream()
    {
        if (!ownsBuffer)
            buffer = nullptr;
    }

    void eBufferStream::Reset(const void* data, uint64_t size, int64_t dataLength)
    {
        if (ownsBuffer)
            FreeBuffer();
        ownsBuffer = false;
        owner.reset();
        buffer = static_cast<uint8_t*>(const_cast<void*>(data));
        bufferSize = size;
        bufferEnd = static_cast<int64_t>(size);
        endOfStream = dataLength < 0 ? static_cast<int64_t>(size) : std::min<int64_t>(dataLength, static_cast<int64_t>(size));
        position = 0;
        bufferOffset = 0;
        SetFlags(0);
    }

    void eBufferStream::SetWritable()
    {
        AddFlags(IO_WRITE | IO_FATAL);
    }

    void eBufferStream::SyncBuffer()
    {
        bufferEnd = static_cast<int64_t>(bufferSize);
        Fail("eIOStreamMemory", 78, "Attempt to write beyond the stream!");
    }

    void eBufferStream::Fill()
    {
        bufferEnd = static_cast<int64_t>(bufferSize);
        Fail("eIOStreamMemory", 70, "Attempt to read beyond the stream!");
    }

    void eBufferStream::Flush()
    {
        flags &= ~IO_CHANGED;
        if (endOfStream < position)
            endOfStream = position;
    }

    std::string eBufferStream::Dump() const
    {
        return "BufferStream" + eStream::Dump();
    }

    std::unique_ptr<eBufferStream> eBufferStream::ViewOf(const eStream& stream)
    {
        return std::make_unique<eBufferStream>(stream.buffer, static_cast<uint64_t>(stream.Length()), stream.Length());
    }

    // Memory streams

    eMemoryStream::eMemoryStream(uint64_t initialSize, uint32_t step) : growthStep(step)
    {
        ownsBuffer = true;
        AllocateBuffer(initialSize, 0);
        SetFlags(IO_WRITE | IO_FATAL);
    }

    eMemoryStream::~eMemoryStream()
    {
        ownsBuffer = true;
        FreeBuffer();
    }

    void eMemoryStream::SyncBuffer()
    {
        uint64_t grown = bufferSize + (growthStep == 0 ? bufferSize : growthStep);
        if (grown == 0)
            grown = 256;
        // One growth must hold the position: a caller may have moved it anywhere up to the end.
        while (static_cast<int64_t>(grown) < std::max(position + 1, syncNeed))
            grown += (growthStep == 0 ? grown : growthStep);
        if (bufferSize < grown)
            ReallocateBuffer(grown);
    }

    std::string eMemoryStream::Dump() const
    {
        return "MemoryStream" + eBufferStream::Dump();
    }

    void eMemoryStream::CopyContent(eMemoryStream& target, const eStream& source, bool whole)
    {
        int64_t from = whole ? 0 : source.position;
        int64_t size = std::max<int64_t>(source.endOfStream - from, 0);
        target.Resize(static_cast<uint64_t>(size), true);
        if (size > 0)
            std::memcpy(target.buffer, source.buffer + from, static_cast<size_t>(size));
    }

    std::string eMemoryStream::Content() const
    {
        return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(std::max<int64_t>(endOfStream, 0)));
    }
}
