#include "base/syncer.h"

#include "base/console_writer.h"
#include "base/crash_handler.h"
#include "core/debug_print.h"
#include "base/fatal_error.h"
#include "base/log_channel.h"
#include "base/quant_control.h"
#include "text/byte_text.h"
#include "text/conversions.h"
#include "text/hash.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <type_traits>

eSyncPool::eSyncPool() { AddBlock(); }

void eSyncPool::AddBlock()
{
    blocks.push_back(std::make_unique<eSyncEntry[]>(kBlockSize));
    eSyncEntry* block = blocks.back().get();
    for (size_t i = kBlockSize; i-- > 0;)
    {
        block[i].pool = this;
        block[i].nextFree = freeList;
        freeList = &block[i];
    }
    freeCount += kBlockSize;
}

eSyncEntry* eSyncPool::Take()
{
    if (!freeList)
        AddBlock();
    eSyncEntry* entry = freeList;
    freeList = entry->nextFree;
    entry->nextFree = nullptr;
    --freeCount;
    ++usedCount;
    return entry;
}

void eSyncPool::Release(eSyncEntry* entry)
{
    if (entry->pool != this)
        KV_FATAL("Attempting to release object that does not belong to this heap");
    entry->nextFree = freeList;
    freeList = entry;
    ++freeCount;
    --usedCount;
}

void eSyncSnapshot::Clear()
{
    for (eSyncEntry* entry : entries)
        pool->Release(entry);
    entries.clear();
    quant = 0;
    crc = 0;
    crc2 = 0;
    attached = nullptr;
}

eSyncTextOutput* eSyncSnapshot::AttachTextOutput()
{
    if (!cached)
    {
        cached = std::make_unique<eSyncStringOutput>();
        cached->Reserve(kCachedOutputBytes);
    }
    cached->Clear();
    attached = cached.get();
    return attached;
}

void eSyncer::Fold(const void* bytes, size_t length) { running = Crc32(bytes, static_cast<uint32_t>(length), running); }

void eSyncer::SetEntryData(eSyncEntry& entry, int32_t type, const void* data, int32_t length)
{
    if (type == SYNC_TEXT)
    {
        // A text too long for the area keeps its first 63 characters (the CRC covers all of it).
        int32_t kept = std::min(length, eSyncEntry::kDataSize - 1);
        entry.type = SYNC_TEXT;
        entry.length = kept;
        if (kept > 0)
            std::memcpy(entry.data, data, static_cast<size_t>(kept));
        entry.data[kept] = 0;
        return;
    }
    entry.type = type;
    entry.length = length;
    if (length > eSyncEntry::kDataSize)
    {
        entry.type = SYNC_RAW;
        entry.length = eSyncEntry::kDataSize;
    }
    if (entry.length > 0)
        std::memcpy(entry.data, data, static_cast<size_t>(entry.length));
}

eSyncEntry* eSyncer::NewEntry(const char* file, int32_t line, const char* name)
{
    eSyncEntry* entry = snapshot->Pool().Take();
    entry->name = name;
    entry->file = file;
    entry->line = static_cast<int16_t>(line);
    entry->crc = running;
    entry->type = SYNC_RAW;
    entry->length = 0;
    snapshot->entries.push_back(entry);
    return entry;
}

void eSyncer::Record(int32_t type, const void* data, size_t length, const char* name, const char* file, int32_t line, const std::string& valueText)
{
    Fold(data, length);
    if (snapshot)
        SetEntryData(*NewEntry(file, line, name), type, data, static_cast<int32_t>(length));
    eSyncTextOutput* out = output ? output : (snapshot ? snapshot->TextOutput() : nullptr);
    if (!out)
        return;
    std::string lineText = HexText(&running, 4, false);
    lineText += ' ';
    lineText += file;
    lineText += '(' + std::to_string(line) + ") ";
    lineText += name;
    lineText += " = ";
    lineText += valueText;
    lineText += "\r\n";
    out->Write(lineText);
}

void eSyncer::SyncBool(const char* name, const bool* value, const char* file, int32_t line)
{
    uint8_t byte = *value ? 1 : 0;
    Record(SYNC_BOOL, &byte, 1, name, file, line, *value ? "1" : "0");
}
void eSyncer::SyncUInt8(const char* name, const uint8_t* value, const char* file, int32_t line)
{
    Record(SYNC_UINT8, value, 1, name, file, line, std::to_string(*value));
}
void eSyncer::SyncUInt16(const char* name, const uint16_t* value, const char* file, int32_t line)
{
    Record(SYNC_UINT16, value, 2, name, file, line, std::to_string(*value));
}
void eSyncer::SyncInt(const char* name, const int32_t* value, const char* file, int32_t line)
{
    Record(SYNC_INT32, value, 4, name, file, line, std::to_string(*value));
}
void eSyncer::SyncUInt(const char* name, const uint32_t* value, const char* file, int32_t line)
{
    Record(SYNC_UINT32, value, 4, name, file, line, std::to_string(*value));
}
void eSyncer::SyncInt64(const char* name, const int64_t* value, const char* file, int32_t line)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%" PRIx64, static_cast<uint64_t>(*value));
    Record(SYNC_INT64, value, 8, name, file, line, text);
}
void eSyncer::SyncFloat(const char* name, const float* value, const char* file, int32_t line)
{
    char text[48];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(*value));
    Record(SYNC_FLOAT, value, 4, name, file, line, text);
}
void eSyncer::SyncText(const char* name, std::string_view text, const char* file, int32_t line)
{
    Record(SYNC_TEXT, text.data(), text.size(), name, file, line, std::string(text));
}
void eSyncer::SyncMatrix(const char* name, const float* matrix12, const char* file, int32_t line)
{
    Record(SYNC_MATRIX43, matrix12, 48, name, file, line, Matrix4x3Text(matrix12));
}
void eSyncer::SyncVector(const char* name, const float* v, const char* file, int32_t line)
{
    Record(SYNC_VECTOR3, v, 12, name, file, line, Vector3Text(v[0], v[1], v[2]));
}
void eSyncer::SyncRaw(const char* name, const void* bytes, size_t length, const char* file, int32_t line, const char* valueText)
{
    std::string text = valueText && *valueText ? std::string(valueText) : std::string(HexText(bytes, std::min<size_t>(length, 255), false));
    Record(SYNC_RAW, bytes, length, name, file, line, text);
}

void eSyncer::Verify(uint32_t expected) const
{
    if (running == expected)
        return;
    char text[64];
    std::snprintf(text, sizeof text, "Q%d: out of sync", Core::CurrentQuant());
    FatalError(__FILE__, __LINE__, text, APP_ERROR);
}

void eSyncer::WriteReport(const eSyncSnapshot& snapshot, eSyncTextOutput& out)
{
    char head[128];
    std::snprintf(head, sizeof head, "crc:%u , crc2:%u , quant:%d\r\n", snapshot.crc, snapshot.crc2, snapshot.quant);
    out.Write(head);
    if (const std::string* attached = snapshot.AttachedText())
    {
        out.Write(*attached);
        out.Write("\r\n");
        return;
    }
    for (const eSyncEntry* entry : snapshot.entries)
    {
        char line[1024];
        char hex[256];
        const char* file = SourceFileName(entry->file);
        int lineNumber = entry->line;
        auto bracketed = [&] {
            if (entry->length > 0)
                HexDumpBracketed(entry->data, static_cast<size_t>(entry->length), hex, sizeof hex);
            else
                hex[0] = 0;
            return hex;
        };
        auto value = [&](auto* typed) {
            std::remove_const_t<std::remove_pointer_t<decltype(typed)>> v;
            std::memcpy(&v, entry->data, sizeof v);
            return v;
        };
        char valueText[160] = "";
        switch (entry->type)
        {
        case SYNC_BOOL:
        case SYNC_UINT8:
        case SYNC_UINT16:
        case SYNC_INT32:
            if (entry->type == SYNC_BOOL)
                std::snprintf(valueText, sizeof valueText, "%s", entry->data[0] ? "1" : "0");
            else if (entry->type == SYNC_UINT8)
                std::snprintf(valueText, sizeof valueText, "%u", static_cast<unsigned>(entry->data[0]));
            else if (entry->type == SYNC_UINT16)
                std::snprintf(valueText, sizeof valueText, "%u", static_cast<unsigned>(value(static_cast<const uint16_t*>(nullptr))));
            else
                std::snprintf(valueText, sizeof valueText, "%d", value(static_cast<const int32_t*>(nullptr)));
            std::snprintf(line, sizeof line, "<%08X> %s(%d) %s = %s", entry->crc, file, lineNumber, entry->name, valueText);
            break;
        case SYNC_UINT32:
        case SYNC_INT64:
        case SYNC_FLOAT:
        case SYNC_MATRIX43:
        case SYNC_VECTOR3:
            if (entry->type == SYNC_UINT32)
                std::snprintf(valueText, sizeof valueText, "%u", value(static_cast<const uint32_t*>(nullptr)));
            else if (entry->type == SYNC_INT64)
                std::snprintf(valueText, sizeof valueText, "0x%" PRIx64, value(static_cast<const uint64_t*>(nullptr)));
            else if (entry->type == SYNC_FLOAT)
                std::snprintf(valueText, sizeof valueText, "%g", static_cast<double>(value(static_cast<const float*>(nullptr))));
            else if (entry->type == SYNC_MATRIX43)
            {
                float m[12];
                std::memcpy(m, entry->data, sizeof m);
                std::snprintf(valueText, sizeof valueText, "%s", Matrix4x3Text(m));
            }
            else
            {
                float v[3];
                std::memcpy(v, entry->data, sizeof v);
                std::snprintf(valueText, sizeof valueText, "%s", Vector3Text(v[0], v[1], v[2]));
            }
            std::snprintf(line, sizeof line, "<%08X> %s(%d) %s = %s '%s'", entry->crc, file, lineNumber, entry->name, valueText, bracketed());
            break;
        case SYNC_TEXT:
            std::snprintf(line, sizeof line, "<%08X> %s(%d) %s = '%s'", entry->crc, file, lineNumber, entry->name,
                          reinterpret_cast<const char*>(entry->data));
            break;
        default:
            std::snprintf(line, sizeof line, "<%08X> %s(%d) %s {len=%d, data='%s'}", entry->crc, file, lineNumber, entry->name, entry->length, bracketed());
            break;
        }
        out.Write(line);
        out.Write("\r\n");
    }
}

eSnapshotQueue& eSnapshotQueue::Instance()
{
    static eSnapshotQueue instance;
    return instance;
}

eSnapshotQueue::eSnapshotQueue()
{
    for (size_t i = 0; i < kSnapshotCount; ++i)
        queue.push_back(std::make_unique<eSyncSnapshot>(pool));
}

eSyncSnapshot* eSnapshotQueue::NewSnapshot()
{
    if (current)
    {
        std::unique_ptr<eSyncSnapshot> front = std::move(queue.front());
        queue.pop_front();
        queue.push_back(std::move(front));
    }
    current = queue.front().get();
    current->Clear();
    current->quant = Core::CurrentQuant();
    return current;
}

eSyncSnapshot* eSnapshotQueue::FindSnapshot(int32_t quant)
{
    for (const auto& snapshot : queue)
        if (snapshot->quant == quant)
            return snapshot.get();
    return nullptr;
}

void RaiseOutOfSync(const std::string& report)
{
    DebugPrint("Create OOS Report");
    Console::eWriter(Console::e_system) << report;
    Log::FlushLogs();
    ::RaiseOutOfSync(Core::CurrentQuant(), report, {});
}
