#include "fuzz_support.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

#include <sanitizer/allocator_interface.h>
#include <unistd.h>

#include "base/console_writer.h"
#include "core/debug_print.h"
#include "base/fatal_error.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "io/storage.h"
#include "io/stream.h"

namespace KvFuzz
{
    namespace SupportDetail
    {
        std::filesystem::path processFolder;
        bool fatalAllowed = false;
        std::set<std::string> putKeys;
        Debug::eOutputCapture* capture = nullptr;

        void ThrowOrAbort(const char*, uint32_t, const char* message, uint32_t)
        {
            if (fatalAllowed)
            {
                // As in the game, the process is ending: destructors that the exception runs skip
                // the closing checks they would make on a normal ending (a second fatal report
                // thrown from a destructor would end the fuzzer instead).
                SetInCrash();
                throw eFatal{message != nullptr ? message : ""};
            }
            // The collected output holds the fatal report: show it beside the fuzzer's crash report.
            if (capture != nullptr)
            {
                std::string text = capture->Text();
                std::fwrite(text.data(), 1, text.size(), stderr);
            }
            std::abort();
        }

        // The memory budget of one input: bytes held by live allocations, counted by the sanitizer's
        // allocation hooks (which see every allocation of every thread), against the level at
        // the input's start.
        std::atomic<int64_t> liveBytes{0};
        std::atomic<int64_t> budgetEnd{0};   // 0: no input running
        std::atomic<bool> overBudget{false};

        void BudgetExceeded()
        {
            // Inside an allocation: no allocation may happen here, hence write() with fixed text.
            if (overBudget.exchange(true))
                return;
            static const char message[] =
                "kolvarn fuzz: one input holds more memory than its budget (memoryLimitMB, KV_FUZZ_INPUT_MB): "
                "a blow-up in memory\n";
            (void)!write(2, message, sizeof message - 1);
            std::abort();
        }

        void OnAllocate(const volatile void*, size_t size)
        {
            const int64_t live = liveBytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed) +
                                 static_cast<int64_t>(size);
            const int64_t end = budgetEnd.load(std::memory_order_relaxed);
            if (end != 0 && live > end)
                BudgetExceeded();
        }

        void OnFree(const volatile void* pointer)
        {
            if (pointer != nullptr)
                liveBytes.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(pointer)),
                                    std::memory_order_relaxed);
        }

        size_t InputBudgetBytes()
        {
            size_t mb = program.memoryLimitMB != 0 ? program.memoryLimitMB : 64;
            if (const char* text = std::getenv("KV_FUZZ_INPUT_MB"); text != nullptr && std::atoi(text) > 0)
                mb = static_cast<size_t>(std::atoi(text));
            return mb << 20;
        }

        void RemoveProcessFolder()
        {
            std::error_code ec;
            if (!processFolder.empty())
                std::filesystem::remove_all(processFolder, ec);
        }

        // The bytes of one in-memory file; every open gets a stream of its own on a copy, so a
        // stream never outlives the bytes it reads.
        class eMemoryFileStorage : public IO::eStorage
        {
        public:
            eMemoryFileStorage(std::string name, std::string_view bytes) : name(std::move(name)), bytes(bytes)
            {
                size = static_cast<int32_t>(this->bytes.size());
            }
            std::unique_ptr<IO::eStream> OpenStream(uint16_t mode) override
            {
                if ((mode & (IO_WRITE | IO_TRUNCATE)) != 0)
                    return nullptr;
                auto stream = std::make_unique<IO::eMemoryStream>(bytes.size() + 1);
                if (!bytes.empty())
                    stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
                stream->Seek(0);
                // A memory stream is made for writing, with errors fatal; a file opened for
                // reading has only the opener's flags.
                stream->SetFlags(mode);
                return stream;
            }
            std::string Path() const override { return name; }
            std::unique_ptr<IO::eStorage> CreateSame() const override { return std::make_unique<eMemoryFileStorage>(name, ""); }
            bool IsAbstract() const override { return false; }
            std::string Describe() const override { return "memory"; }

        private:
            std::string name;
            std::string bytes;
        };
    }

    void Init()
    {
        using namespace SupportDetail;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/kolvarn-fuzz-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        if (mkdtemp(buffer.data()) == nullptr)
        {
            std::perror("kolvarn fuzz: mkdtemp");
            std::abort();
        }
        processFolder = buffer.data();
        std::atexit(&RemoveProcessFolder);
        std::filesystem::path home = processFolder / "home";
        std::filesystem::create_directories(home / ".local/share");
        std::filesystem::create_directories(processFolder / "runtime");
        std::filesystem::create_directories(processFolder / "base/resource");
        std::filesystem::create_directories(processFolder / "user");
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (processFolder / "runtime").c_str(), 1);
        setenv("TMPDIR", processFolder.c_str(), 1);
        IO::SetRoots((processFolder / "base").string(), (processFolder / "user").string());

        // Warnings about hostile input are expected by the thousand: keep them off the disk and
        // off standard error, where the fuzzer's own report goes.
        Console::conFile = 0;
        capture = new Debug::eOutputCapture();
        Core::SetFatalExceptionHandler(&ThrowOrAbort);
        __sanitizer_install_malloc_and_free_hooks(&OnAllocate, &OnFree);
    }

    void CheckFailed(const char* file, int line, const char* condition)
    {
        std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
        std::abort();
    }

    void BeginInput()
    {
        if (SupportDetail::capture != nullptr)
            SupportDetail::capture->Clear();
        ResetErrorFlags();
        static const int64_t budget = static_cast<int64_t>(SupportDetail::InputBudgetBytes());
        SupportDetail::budgetEnd.store(SupportDetail::liveBytes.load() + budget);
    }

    void EndInput()
    {
        SupportDetail::budgetEnd.store(0);
    }

    void AllowFatal(bool allowed)
    {
        SupportDetail::fatalAllowed = allowed;
    }

    void PutFile(const std::string& name, std::string_view bytes, eOrigin origin)
    {
        eResourceName resource(name.c_str());
        std::string key = IO::Repository::MakeKey(resource);
        if (key.empty())
            std::abort();   // a harness name that does not resolve: the harness is wrong
        std::string path = resource.Path();
        if (origin == eOrigin::Game)
            path = (SupportDetail::processFolder / "base/resource").string() + (path.front() == '/' ? "" : "/") + path;
        IO::Repository::Insert(new SupportDetail::eMemoryFileStorage(path, bytes), key);
        SupportDetail::putKeys.insert(name);
    }

    void RemoveFiles()
    {
        for (const std::string& name : SupportDetail::putKeys)
            IO::Repository::Remove(eResourceName(name.c_str()));
        SupportDetail::putKeys.clear();
    }

    std::vector<std::string_view> SplitParts(const uint8_t* data, size_t size, size_t maxParts)
    {
        std::vector<std::string_view> parts;
        std::string_view rest(reinterpret_cast<const char*>(data), size);
        while (parts.size() + 1 < maxParts)
        {
            size_t at = rest.find('\0');
            if (at == std::string_view::npos)
                break;
            parts.push_back(rest.substr(0, at));
            rest.remove_prefix(at + 1);
        }
        parts.push_back(rest);
        return parts;
    }

    uint32_t eByteCursor::U32()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(Byte()) << (8 * i);
        return value;
    }

    std::string eByteCursor::Bytes(size_t count)
    {
        size_t n = count < Remaining() ? count : Remaining();
        std::string out(reinterpret_cast<const char*>(data + at), n);
        at += n;
        return out;
    }

    uint64_t HashBytes(const uint8_t* data, size_t size)
    {
        uint64_t h = 1469598103934665603ull;
        for (size_t i = 0; i < size; ++i)
            h = (h ^ data[i]) * 1099511628211ull;
        return h;
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KvFuzz::Init();
    KvFuzz::AllowFatal(KvFuzz::program.fatalEndsInput);
    if (KvFuzz::program.setUp != nullptr)
        KvFuzz::program.setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < KvFuzz::program.minimumSize)
        return 0;
    KvFuzz::BeginInput();
    try
    {
        KvFuzz::program.run(data, size);
    }
    catch (const KvFuzz::eFatal&)
    {
        // Only thrown while fatal reports are allowed: an accepted ending.
    }
    KvFuzz::RemoveFiles();
    KvFuzz::EndInput();
    return 0;
}
