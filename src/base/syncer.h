#pragma once
// The out-of-sync check. Every machine of a multiplayer game runs the same simulation, and the
// synchronised state must stay bit-identical. Each synchronised class passes its values, one by one,
// to an eSyncer, which folds their bytes into a running CRC-32; when asked it also records each
// value with its name, source file and line in a snapshot (eSyncSnapshot), or writes it at once as
// a live text line. The last five snapshots are kept (eSnapshotQueue) so that a mismatch reported
// by the server a few quants later can still be written into the out-of-sync report.
//
//     eSyncer syncer(nullptr, eSnapshotQueue::Instance().NewSnapshot());
//     KV_SYNC(syncer, entity.health);           // name, value, file, line
//     snapshot->crc = syncer.Value();
//
// Typed writers fold the value's bytes (texts without their terminating zero). No lock: snapshots
// are filled on "quant" inside a step and read for a report on "main_loop" while "quant" is idle.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class eSyncPool;

// Where live lines and reports go.
class eSyncTextOutput
{
public:
    virtual ~eSyncTextOutput() = default;
    virtual void Write(std::string_view text) = 0;
};

// A text output into memory.
class eSyncStringOutput : public eSyncTextOutput
{
public:
    void Write(std::string_view text) override { text_.append(text); }
    const std::string& Text() const { return text_; }
    void Clear() { text_.clear(); }
    void Reserve(size_t bytes) { text_.reserve(bytes); }

private:
    std::string text_;
};

enum eSyncType : int32_t
{
    SYNC_RAW = 0,
    SYNC_BOOL = 1,
    SYNC_UINT8 = 2,
    SYNC_UINT16 = 3,
    SYNC_INT32 = 4,
    SYNC_UINT32 = 5,
    SYNC_INT64 = 6,
    SYNC_FLOAT = 7,
    SYNC_TEXT = 8,
    SYNC_MATRIX43 = 9,
    SYNC_VECTOR3 = 10,
};

struct eSyncEntry
{
    static constexpr int32_t kDataSize = 64;

    const char* name = "";
    const char* file = "";
    int16_t line = 0;
    uint32_t crc = 0;
    int32_t type = SYNC_RAW;
    int32_t length = 0;
    unsigned char data[kDataSize] = {};

    // Pool bookkeeping.
    eSyncPool* pool = nullptr;
    eSyncEntry* nextFree = nullptr;
};

// Entries in blocks of 16,384, recycled through a free list.
class eSyncPool
{
public:
    static constexpr size_t kBlockSize = 16384;
    eSyncPool();
    eSyncEntry* Take();
    // An entry of another pool is a fatal error.
    void Release(eSyncEntry* entry);
    size_t FreeCount() const { return freeCount; }
    size_t UsedCount() const { return usedCount; }
    size_t BlockCount() const { return blocks.size(); }

private:
    void AddBlock();
    std::vector<std::unique_ptr<eSyncEntry[]>> blocks;
    eSyncEntry* freeList = nullptr;
    size_t freeCount = 0;
    size_t usedCount = 0;
};

class eSyncSnapshot
{
public:
    static constexpr size_t kCachedOutputBytes = 0x500000;

    explicit eSyncSnapshot(eSyncPool& pool) : pool(&pool) {}
    ~eSyncSnapshot() { Clear(); }
    eSyncSnapshot(const eSyncSnapshot&) = delete;
    eSyncSnapshot& operator=(const eSyncSnapshot&) = delete;

    // Releases every entry, quant/crc/crc2 0, text output detached.
    void Clear();
    // The snapshot's own text output, emptied and attached.
    eSyncTextOutput* AttachTextOutput();
    eSyncTextOutput* TextOutput() const { return attached; }
    eSyncPool& Pool() const { return *pool; }
    const std::string* AttachedText() const { return attached ? &cached->Text() : nullptr; }

    int32_t quant = 0;
    std::vector<eSyncEntry*> entries;
    uint32_t crc = 0;
    uint32_t crc2 = 0;

private:
    eSyncPool* pool;
    eSyncTextOutput* attached = nullptr;
    std::unique_ptr<eSyncStringOutput> cached;
};

class eSyncer
{
public:
    explicit eSyncer(eSyncTextOutput* output = nullptr, eSyncSnapshot* snapshot = nullptr, uint32_t running = 0xFFFFFFFFu)
        : output(output), snapshot(snapshot), running(running) {}

    uint32_t Value() const { return running; }
    void Fold(const void* bytes, size_t length);

    void SyncBool(const char* name, const bool* value, const char* file, int32_t line);
    void SyncUInt8(const char* name, const uint8_t* value, const char* file, int32_t line);
    void SyncUInt16(const char* name, const uint16_t* value, const char* file, int32_t line);
    void SyncInt(const char* name, const int32_t* value, const char* file, int32_t line);
    void SyncUInt(const char* name, const uint32_t* value, const char* file, int32_t line);
    void SyncInt64(const char* name, const int64_t* value, const char* file, int32_t line);
    void SyncFloat(const char* name, const float* value, const char* file, int32_t line);
    void SyncText(const char* name, std::string_view text, const char* file, int32_t line);
    void SyncMatrix(const char* name, const float* matrix12, const char* file, int32_t line);
    void SyncVector(const char* name, const float* vector3, const char* file, int32_t line);
    // Any other value; the live line shows valueText, or the bytes in hex when it is empty.
    void SyncRaw(const char* name, const void* bytes, size_t length, const char* file, int32_t line, const char* valueText = nullptr);

    // Overloads for KV_SYNC.
    void Sync(const char* n, const bool& v, const char* f, int32_t l) { SyncBool(n, &v, f, l); }
    void Sync(const char* n, const uint8_t& v, const char* f, int32_t l) { SyncUInt8(n, &v, f, l); }
    void Sync(const char* n, const uint16_t& v, const char* f, int32_t l) { SyncUInt16(n, &v, f, l); }
    void Sync(const char* n, const int32_t& v, const char* f, int32_t l) { SyncInt(n, &v, f, l); }
    void Sync(const char* n, const uint32_t& v, const char* f, int32_t l) { SyncUInt(n, &v, f, l); }
    void Sync(const char* n, const int64_t& v, const char* f, int32_t l) { SyncInt64(n, &v, f, l); }
    void Sync(const char* n, const float& v, const char* f, int32_t l) { SyncFloat(n, &v, f, l); }
    void Sync(const char* n, const std::string& v, const char* f, int32_t l) { SyncText(n, v, f, l); }
    void Sync(const char* n, const char* v, const char* f, int32_t l) { SyncText(n, v ? v : "", f, l); }

    // Fatal "Q%d: out of sync" when the running value differs.
    void Verify(uint32_t expected) const;

    // "crc:<crc> , crc2:<crc2> , quant:<q>\r\n" then one line per entry (or the attached text).
    static void WriteReport(const eSyncSnapshot& snapshot, eSyncTextOutput& out);
    static void SetEntryData(eSyncEntry& entry, int32_t type, const void* data, int32_t length);

private:
    eSyncEntry* NewEntry(const char* file, int32_t line, const char* name);
    void Record(int32_t type, const void* data, size_t length, const char* name, const char* file, int32_t line, const std::string& valueText);

    eSyncTextOutput* output;
    eSyncSnapshot* snapshot;
    uint32_t running;
};

#define KV_SYNC(syncer, expression) (syncer).Sync(#expression, (expression), __FILE__, __LINE__)

class eSnapshotQueue
{
public:
    static constexpr size_t kSnapshotCount = 5;
    static eSnapshotQueue& Instance();
    eSnapshotQueue();

    // The oldest snapshot, cleared and stamped with the current quant, becomes current.
    eSyncSnapshot* NewSnapshot();
    eSyncSnapshot* FindSnapshot(int32_t quant);
    eSyncSnapshot* Current() const { return current; }
    eSyncPool& Pool() { return pool; }

private:
    eSyncPool pool;
    std::deque<std::unique_ptr<eSyncSnapshot>> queue;
    eSyncSnapshot* current = nullptr;
};

// The end of a lost synchronisation: the report text goes to the game log and standard error and
// the process ends with exit status 6 (the out-of-sync status; exit codes keep 8 bits here).
[[noreturn]] void RaiseOutOfSync(const std::string& report);
constexpr int kOutOfSyncExitStatus = 6;
