#pragma once
// What every fuzz program shares: a private process environment, engine fatal errors turned into
// findings (or into rejections, for readers whose malformed input is fatal by contract), files
// served from memory through the repository, and a cursor over the fuzzer's bytes.
//
// The libFuzzer entry points live here; each program defines KvFuzz::program, what it does with
// one input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A property every input must keep; a broken one is reported with its place and aborts, which the
// fuzzer records as a finding.
#define KV_FUZZ_CHECK(condition) \
    ((condition) ? (void)0 : ::KvFuzz::CheckFailed(__FILE__, __LINE__, #condition))

namespace KvFuzz
{
    struct eProgram
    {
        // The engine's fatal report is an accepted ending of an input (for readers whose malformed
        // input is fatal by contract); otherwise it is a finding.
        bool fatalEndsInput = false;
        // Shorter inputs are skipped.
        size_t minimumSize = 0;
        // The most memory one input may hold at once beyond what the process held before it, in
        // MiB (0: the default, 64, or KV_FUZZ_INPUT_MB); more is a finding, reported at the
        // allocation that crossed it. The inputs are a few KiB: a reader that needs this much for
        // one of them has let a count or a nesting run away.
        size_t memoryLimitMB = 0;
        // Once, after the process environment is made.
        void (*setUp)() = nullptr;
        // One input; the files it put are removed after it.
        void (*run)(const uint8_t* data, size_t size) = nullptr;
    };
    extern const eProgram program;

    [[noreturn]] void CheckFailed(const char* file, int line, const char* condition);

    // Raised by an engine fatal error while fatal errors are allowed (see AllowFatal).
    struct eFatal
    {
        std::string message;
    };

    // HOME, the XDG folders and TMPDIR in a fresh temporary folder (removed at exit), the base and
    // user roots below it, no game log, the debugger output collected instead of written.
    void Init();
    // Drops the output collected for the previous input, clears the fatal-error flags and starts
    // the input's memory budget (EndInput stops it).
    void BeginInput();
    void EndInput();
    // While allowed, an engine fatal error throws eFatal; otherwise it aborts, which the fuzzer
    // reports as a crash with the input that caused it.
    void AllowFatal(bool allowed);

    // Where a file put from memory seems to lie: outside the game's folders (a mod, a download) or
    // inside the base folder, as the game's own files do (readers that trust the game's own files,
    // or that refuse everything else, decide by the path).
    enum class eOrigin
    {
        Outside,
        Game
    };
    // A file served from memory under a resource name ("/fuzz/a.inc"): readable through
    // IO::Repository::Open like any disk file. Replaces an earlier file of that name.
    void PutFile(const std::string& name, std::string_view bytes, eOrigin origin = eOrigin::Outside);
    // Removes every file PutFile registered.
    void RemoveFiles();

    // The input cut into parts at each NUL byte (at most maxParts; the last part keeps the rest).
    std::vector<std::string_view> SplitParts(const uint8_t* data, size_t size, size_t maxParts);

    // Reads the fuzzer's bytes front to back; past the end every read gives zeros.
    class eByteCursor
    {
    public:
        eByteCursor(const uint8_t* data, size_t size) : data(data), size(size) {}
        bool Empty() const { return at >= size; }
        size_t Remaining() const { return at < size ? size - at : 0; }
        uint8_t Byte() { return at < size ? data[at++] : 0; }
        uint32_t U32();
        std::string Bytes(size_t count);
        std::string Rest() { return Bytes(Remaining()); }

    private:
        const uint8_t* data;
        size_t size;
        size_t at = 0;
    };

    // A small generator for choices that must follow from the input alone.
    class eChoices
    {
    public:
        explicit eChoices(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
        uint32_t Next(uint32_t bound)
        {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return bound == 0 ? 0 : static_cast<uint32_t>((state >> 33) % bound);
        }

    private:
        uint64_t state;
    };

    uint64_t HashBytes(const uint8_t* data, size_t size);
}
