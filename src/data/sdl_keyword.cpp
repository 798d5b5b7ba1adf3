#include "data/sdl_keyword.h"

#include <memory>
#include <mutex>

#include "data/sdl_keyword_index.h"

namespace SdlKeywordIndex
{
    eKey KeyOf(const char* text, size_t length)
    {
        eKey k;
        const size_t n = length < 16 ? length : 16;
        for (size_t i = 0; i < n; ++i)
            k.key[i / 8] |= uint64_t(kFold[static_cast<unsigned char>(text[i])]) << (8 * (i % 8));
        k.hash = Hash(k.key, length);
        return k;
    }

    // Indexes outlive every list that pointed at them (lists in static storage, or on a test's
    // stack): kept here, they stay reachable, and a reader that loaded the old index of a grown
    // list still reads valid memory.
    struct eIndexStore
    {
        std::mutex mutex;
        std::vector<std::unique_ptr<eSDLKeywordIndex>> indexes;
    };
    eIndexStore& Store()
    {
        static eIndexStore* store = new eIndexStore;
        return *store;
    }

    const eSDLKeywordIndex* Build(const eSDLKeyword* head)
    {
        auto index = std::make_unique<eSDLKeywordIndex>();
        size_t count = 0;
        for (const eSDLKeyword* k = head; k != nullptr; k = k->next)
        {
            ++count;
            index->last = k;
        }
        size_t size = 8;
        while (size < 2 * count)
            size *= 2;
        index->slots.resize(size);
        index->mask = static_cast<uint32_t>(size - 1);
        for (const eSDLKeyword* k = head; k != nullptr; k = k->next)
        {
            const eKey key = KeyOf(k->text, k->length);
            if (Find(*index, key, k->text, k->length) != nullptr)
                continue;   // an earlier record of the same word wins
            uint32_t i = key.hash & index->mask;
            while (index->slots[i].offset != eSDLKeywordIndex::kEmpty)
                i = (i + 1) & index->mask;
            eSDLKeywordIndex::eSlot& slot = index->slots[i];
            slot.key[0] = key.key[0];
            slot.key[1] = key.key[1];
            slot.hash = key.hash;
            slot.length = k->length;
            slot.offset = static_cast<uint32_t>(index->folded.size());
            slot.id = k->id;
            for (uint32_t c = 0; c < k->length; ++c)
                index->folded.push_back(static_cast<char>(kFold[static_cast<unsigned char>(k->text[c])]));
        }
        const eSDLKeywordIndex* built = index.get();
        {
            eIndexStore& store = Store();
            std::lock_guard<std::mutex> lock(store.mutex);
            store.indexes.push_back(std::move(index));
        }
        std::atomic_ref<const eSDLKeywordIndex*>(head->index).store(built, std::memory_order_release);
        return built;
    }
}

eSDLKeyword::eSDLKeyword(eSDLKeyword*& head, const char* text, int32_t id)
{
    RegisterKeyword(this, head, text, id);
}

eSDLKeyword* RegisterKeyword(eSDLKeyword* record, eSDLKeyword*& head, const char* text, int32_t id)
{
    record->text = text;
    record->id = id;
    record->length = static_cast<uint32_t>(std::strlen(text));
    record->next = nullptr;
    record->index = nullptr;
    if (head == nullptr)
    {
        head = record;
        return record;
    }
    eSDLKeyword* last = head;
    while (last->next != nullptr)
        last = last->next;
    last->next = record;
    return record;
}

int32_t FindKeywordId(const eSDLKeyword* head, const char* text, size_t length)
{
    using namespace SdlKeywordIndex;
    if (text == nullptr || head == nullptr)
        return 0;
    const eSDLKeywordIndex::eSlot* slot = Find(*IndexOf(head), KeyOf(text, length), text, length);
    return slot != nullptr ? slot->id : 0;
}

int32_t FindKeywordId(const eSDLKeyword* head, const char* text)
{
    return text == nullptr ? 0 : FindKeywordId(head, text, std::strlen(text));
}

const char* FindKeywordName(const eSDLKeyword* head, int32_t id)
{
    for (const eSDLKeyword* k = head; k != nullptr; k = k->next)
        if (k->id == id)
            return k->text;
    return nullptr;
}
