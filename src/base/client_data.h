#pragma once
// Two ways of sharing one object among many users.
//
// Per-client data: an object defined once and shared by many entities or script threads (an
// interaction action, a script statement) is a DataStorage::eClient; the state it needs while
// running for one entity or thread lives in that entity's or thread's DataStorage::eServer under
// the client's address. Users follow one pattern:
//
//     auto* data = static_cast<DataStorage::eData<int>*>(server.Find(this));
//     if (!data) server.Set(data = new DataStorage::eData<int>(new int(0)), this);
//
// Storeable kinds are registered by name (eDataKind) and made again by name when a saved entity is
// loaded (CreateData). Reservations: an eSharedObject keeps the owners that reserve it, each with
// the quant of its last reservation. Nothing here locks: one thread uses a storage at a time.

#include <cstdint>
#include <concepts>
#include <map>
#include <memory>
#include <type_traits>
#include <optional>
#include <typeinfo>
#include <vector>

class eSDLReader;
class eSDLWriter;

namespace DataStorage
{
    class eClient
    {
    public:
        virtual ~eClient() = default;
    };

    class eDataGeneric
    {
    public:
        virtual ~eDataGeneric() = default;
        virtual void Read(eSDLReader& reader) {}
        virtual void Write(eSDLWriter& writer) const {}
        // The registered kind, or null for data that is never saved.
        virtual const char* KindName() const { return nullptr; }
    };

    template <class T>
    class eDataSingle : public eDataGeneric
    {
    public:
        explicit eDataSingle(T* value = new T()) : value(value) {}
        ~eDataSingle() override { delete value; }
        eDataSingle(const eDataSingle&) = delete;
        eDataSingle& operator=(const eDataSingle&) = delete;
        T& Get() { return *value; }
        const T& Get() const { return *value; }

    protected:
        T* value;
    };

    // The text of a storeable kind T: `static const char* KindName()`, `void Read(eSDLReader&)`,
    // `void Write(eSDLWriter&) const`.
    template <class T>
    class eDataStoreable : public eDataSingle<T>
    {
    public:
        using eDataSingle<T>::eDataSingle;
        void Read(eSDLReader& reader) override { this->value->Read(reader); }
        void Write(eSDLWriter& writer) const override { this->value->Write(writer); }
        const char* KindName() const override { return T::KindName(); }
    };

    template <class T>
    concept StoreableKind = requires { { T::KindName() } -> std::convertible_to<const char*>; };

    template <class T>
    class eData : public std::conditional_t<StoreableKind<T>, eDataStoreable<T>, eDataSingle<T>>
    {
    public:
        using Base = std::conditional_t<StoreableKind<T>, eDataStoreable<T>, eDataSingle<T>>;
        using Base::Base;
    };

    class eServer
    {
    public:
        eServer() = default;
        virtual ~eServer() { Clear(); }
        eServer(const eServer&) = delete;
        eServer& operator=(const eServer&) = delete;

        eDataGeneric* Find(const eClient* client) const;
        // Stores (and owns) the data under the client; a previous entry's data is deleted.
        void Set(eDataGeneric* data, const eClient* client);
        void Remove(const eClient* client);
        void Clear();
        size_t Size() const { return entries.size(); }
        const std::map<const eClient*, eDataGeneric*>& Entries() const { return entries; }

    private:
        std::map<const eClient*, eDataGeneric*> entries;
    };

    // A storeable kind, registered during static initialisation (later registrations first).
    struct eDataKind
    {
        eDataKind(const char* name, std::unique_ptr<eDataGeneric> (*factory)());
        const char* name;
        std::unique_ptr<eDataGeneric> (*factory)();
        eDataKind* next;
    };
    // Name compared without regard to case.
    const eDataKind* FindKind(const char* name);
    // Fatal "unknown data \"<name>\"" for a name not registered.
    std::unique_ptr<eDataGeneric> CreateData(const char* name);
}

class eSharedObject
{
public:
    struct eReservation
    {
        const void* owner;
        const std::type_info* ownerClass;
        int32_t stamp;
    };
    struct eOwner
    {
        const void* address;
        const std::type_info* type;
        template <class T>
        static eOwner Of(const T* owner) { return {owner, &typeid(*owner)}; }
    };

    eSharedObject() = default;
    virtual ~eSharedObject();

    void Reserve(const eOwner& owner, bool reserve);
    bool IsReservedBy(const void* owner) const;
    // The reservation made longest ago (the first on a tie), or none.
    std::optional<eReservation> OldestReservation() const;
    const std::vector<eReservation>& Reservations() const { return reservations; }

private:
    std::vector<eReservation> reservations;
};
