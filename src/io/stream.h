#pragma once
// Byte streams: every byte-level and text input and output of the engine.
//
// An eStream keeps a window (its buffer) on a byte sequence of any length; reads and writes work on
// the window through direct pointers, and the subclass hooks move, refill or grow the window when the
// position leaves it (file streams move it, memory streams grow it, buffer streams report). Values
// are stored little-endian byte for byte; strings carry a length prefix of one byte below 255, or
// the byte 255 and three bytes of length. Errors set IO_FAILED; they end the process only with
// IO_FATAL, except "Not enough memory!" and "Stream.PlaceBuffer: ...", which always do.
//
// Input from outside is never trusted: every length and count read from a stream is checked against
// the bytes that remain before anything is allocated or copied, and reading past the data yields
// zeros and IO_FAILED, never bytes outside the buffer.
//
// A stream is used by one thread at a time unless IO_THREADSAFE is set (then its own re-entrant lock
// guards the positioning operations). The creator owns the stream and deletes it.

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class eResourceName;

enum : uint16_t
{
    IO_READ = 0x0001,
    IO_WRITE = 0x0002,
    IO_TRUNCATE = 0x0004,
    IO_THREADSAFE = 0x0008,
    IO_CREATE = 0x0100,
    IO_FATAL = 0x0200,
    IO_TEMP = 0x0400,
    IO_QUIET = 0x0800,
    IO_CHANGED = 0x4000,
    IO_FAILED = 0x8000,
};

namespace IO
{
    class eStream
    {
    public:
        eStream() = default;
        explicit eStream(uint16_t mode);
        virtual ~eStream();
        eStream(const eStream&) = delete;
        eStream& operator=(const eStream&) = delete;

        virtual std::string Describe() const;
        virtual void Truncate();
        virtual void Flush();
        virtual void SyncBuffer();
        virtual void Fill();
        virtual void Skip(uint32_t n);
        virtual std::string Dump() const;

        int64_t Position() const { return bufferOffset + position; }
        int64_t Length() const { return bufferOffset + endOfStream; }
        int64_t Remaining() const { return endOfStream - position; }
        uint16_t Flags() const { return flags; }
        void SetFlags(uint16_t value);
        void AddFlags(uint16_t value) { SetFlags(flags | value); }
        void ClearFlags(uint16_t value) { SetFlags(flags & ~value); }
        bool Failed() const { return (flags & IO_FAILED) != 0; }

        eStream& Seek(uint32_t offset, int origin = 0);
        void Read(void* destination, uint32_t n);
        int64_t ReadSome(void* destination, uint32_t n);
        void Write(const void* source, uint32_t n);
        void CopyFrom(eStream& source, uint32_t n = 0);
        void CopyTo(eStream& target, uint32_t n = 0) { target.CopyFrom(*this, n); }

        // Direct access to the next n bytes (see the contract above for reads past the data).
        const uint8_t* Peek(uint32_t n);
        const uint8_t* Consume(uint32_t n);
        uint8_t* Reserve(uint32_t n);

        void AllocateBuffer(uint64_t size, uint64_t dataLength);
        void Resize(uint64_t size, bool makeEnd);
        void PlaceBuffer();

        // Errors of the stream's source (files): see the header of io/file_stream.h.
        void ReportError(const std::string& message);

        // Fixed-width values, little-endian, byte for byte.
        // The lock (IO_THREADSAFE) is held until the bytes are copied: another writer's growth
        // must not move the window under the copy.
        template <class T>
        void WriteValue(const T& value)
        {
            eLockGuard guard(*this);
            std::memcpy(Reserve(sizeof(T)), &value, sizeof(T));
        }
        template <class T>
        T ReadValue()
        {
            eLockGuard guard(*this);
            T value;
            std::memcpy(&value, Consume(sizeof(T)), sizeof(T));
            return value;
        }
        void WriteInt(int width, uint32_t value);

        uint32_t ReadLength();
        void WriteLength(uint32_t length);
        // Texts are written behind a length of at most 24 bits; a longer one fails the stream.
        static constexpr uint32_t kMaxTextLength = 0xFFFFFF;
        void WriteText(const char* bytes, uint32_t length);
        void WriteStdString(const std::string& text) { WriteText(text.data(), static_cast<uint32_t>(text.size())); }
        std::string ReadStdString();
        void ReadText(std::string& out) { out = ReadStdString(); }
        void ReadResourceName(eResourceName& out);
        void WriteStringVector(const std::vector<std::string>& strings);
        void ReadStringVector(std::vector<std::string>& out);
        void ReadBytes(std::vector<uint8_t>& out);
        // One line without its CR and LF; false when the stream was already at its end.
        bool ReadLine(std::string& out);

        const uint8_t* BufferStart() const { return buffer; }
        uint64_t BufferSize() const { return bufferSize; }

    protected:
        // Stream errors: IO_FAILED, then fatal with IO_FATAL (or always).
        void Fail(const char* source, int line, const std::string& message, bool always = false);
        void FreeBuffer();
        // A fresh owned buffer of size bytes holding the data so far; false (after the fatal
        // "Not enough memory!") when it cannot be had.
        bool ReallocateBuffer(uint64_t size);
        const uint8_t* PeekBytes(uint32_t n, bool& ok);
        uint8_t* ScratchBytes(uint32_t n);
        int64_t WindowData() const { return endOfStream < bufferEnd ? endOfStream : bufferEnd; }

        uint8_t* buffer = nullptr;   // buffer start
        int64_t bufferEnd = 0;       // usable bytes of the buffer
        uint64_t bufferSize = 0;     // bytes allocated
        int64_t bufferOffset = 0;    // stream position of the buffer start
        int64_t endOfStream = 0;     // relative to the buffer start; may lie beyond bufferEnd
        int64_t position = 0;        // relative to the buffer start
        uint16_t flags = 0;
        bool ownsBuffer = true;
        std::unique_ptr<std::recursive_mutex> lock;
        std::vector<uint8_t> scratch;
        int64_t syncNeed = 0;   // the window end a write needs; memory streams grow to it

        class eLockGuard
        {
        public:
            explicit eLockGuard(eStream& s) : mutex(s.lock.get()) { if (mutex) mutex->lock(); }
            ~eLockGuard() { if (mutex) mutex->unlock(); }
        private:
            std::recursive_mutex* mutex;
        };

        friend class eBufferStream;
        friend class eMemoryStream;
    };

    // A window over memory the stream does not own; the whole stream is the window.
    class eBufferStream : public eStream
    {
    public:
        eBufferStream(const void* data, uint64_t size, int64_t dataLength = -1);
        // The same over memory held by shared ownership: the stream keeps the owner alive, so the
        // memory outlives whatever else let go of it (a cache entry removed while it is read).
        eBufferStream(std::shared_ptr<const void> owner, const void* data, uint64_t size);
        ~eBufferStream() override;
        void Reset(const void* data, uint64_t size, int64_t dataLength = -1);
        virtual void SetWritable();

        void SyncBuffer() override;
        void Fill() override;
        void Flush() override;
        std::string Dump() const override;

        // A buffer stream over the whole content of another stream's buffer; must not outlive it.
        static std::unique_ptr<eBufferStream> ViewOf(const eStream& stream);

    protected:
        eBufferStream() = default;

    private:
        std::shared_ptr<const void> owner;
    };

    // A growable buffer owned by the stream (doubling when the growth step is 0).
    class eMemoryStream : public eBufferStream
    {
    public:
        explicit eMemoryStream(uint64_t initialSize = 256, uint32_t growthStep = 0);
        ~eMemoryStream() override;
        void SyncBuffer() override;
        std::string Dump() const override;

        // target = source's whole content, or its bytes from its position on.
        static void CopyContent(eMemoryStream& target, const eStream& source, bool whole);
        std::string Content() const;

    private:
        uint32_t growthStep = 0;
    };
}
