#pragma once
// Writing zip archives entry by entry (saves, campaign saves, replays). Nothing is ever half
// written: the archive is built in "<path>.temp" beside its target (a copy of the existing file
// when the archive is extended or appended to), every minizip result is checked, and only a Close
// after which everything succeeded moves the finished archive over the target. Any failure leaves
// the target as it was, removes the temporary file and reaches the caller through Close.
//
//     auto writer = archive->CreateWriter();          // null: cannot be written
//     writer->SetCompressionLevel(9);
//     writer->BeginEntry("scene.bin"); writer->Write(bytes, n); writer->EndEntry();
//     bool saved = writer->Close();

#include <cstdint>
#include <memory>
#include <string>

namespace IO
{
    class eStream;
}

namespace IO::Zip
{
    class eZipFile;

    class eZipFileWriter
    {
    public:
        // minizip's broken-down date.
        struct eDate
        {
            uint32_t seconds = 0, minutes = 0, hours = 0, day = 0, month = 0, year = 0;
        };

        struct eEntryInfo
        {
            std::string name;
            int32_t method = 8;
            int32_t level = -1;
            std::string comment;
            std::string localExtra;
            eDate date;                 // month 0-11, full year
            uint32_t dosDate = 0;       // 0: use date
            uint32_t internalAttributes = 0;
            uint32_t externalAttributes = 0;
        };

        explicit eZipFileWriter(std::shared_ptr<eZipFile> archive);
        ~eZipFileWriter();
        eZipFileWriter(const eZipFileWriter&) = delete;
        eZipFileWriter& operator=(const eZipFileWriter&) = delete;

        bool Open();
        void SetCompressionMethod(int32_t value) { method = value; }
        void SetCompressionLevel(int32_t value) { level = value; }
        void SetGlobalComment(const std::string& text);
        const std::string& GlobalComment() const { return globalComment; }

        // Begins an entry with the writer's method and level and the current local time.
        bool BeginEntry(const std::string& name);
        // minizip's result code (0 = success).
        int BeginEntry(const eEntryInfo& info);
        bool Write(const void* bytes, uint32_t size);
        bool Write(eStream& stream);
        bool EndEntry();
        // Finishes the archive and replaces the target with it; false (target unchanged) when any
        // step of the archive failed. A second Close gives the first one's result.
        bool Close();
        // Whether the target could be written: a probe archive is made and removed again.
        bool TestWrite();

        bool Failed() const { return failed; }
        std::string TempPath() const;

        static uint32_t PackDosDate(const eDate& date);

    private:
        void* OpenHandle(const std::string& path);
        void Fail(const char* what, int code);
        void Discard();

        std::shared_ptr<eZipFile> archive;
        void* handle = nullptr;
        bool entryOpen = false;
        bool failed = false;
        bool closed = false;
        bool result = false;
        std::string globalComment;
        int32_t method = 8;
        int32_t level = -1;
    };
}
