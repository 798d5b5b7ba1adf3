#include "data/dda/type_registry.h"

#include <atomic>
#include <cstdio>
#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "data/dda/parameter_path.h"
#include "data/dda/report.h"
#include "data/dda/server.h"
#include "data/dda/value.h"

namespace DDA
{
    void RegisterBasicTypes();

    namespace
    {
        struct eTypeRecord
        {
            const std::type_info* type;
            eParseFunction parse;
            eFormatFunction format;
        };

        std::atomic<bool> gTypeChecks{true};

        std::vector<eTypeRecord>& RecordsRaw()
        {
            static std::vector<eTypeRecord> records;
            return records;
        }

        thread_local bool tFillingBasicTypes = false;

        // The basic types are registered when the registry is first used, so that they come
        // before the types of other initialisers, whatever the link order.
        std::vector<eTypeRecord>& Records()
        {
            if (!tFillingBasicTypes)
            {
                static std::once_flag once;
                std::call_once(once, [] {
                    tFillingBasicTypes = true;
                    RegisterBasicTypes();
                    tFillingBasicTypes = false;
                });
            }
            return RecordsRaw();
        }

        const eTypeRecord* FindRecord(const std::type_info* type)
        {
            if (!type)
                return nullptr;
            for (const eTypeRecord& r : Records())
                if (*r.type == *type)
                    return &r;
            return nullptr;
        }

        eTypeName*& TypeNameHead()
        {
            static eTypeName* head = nullptr;
            return head;
        }
    }

    void RegisterType(const std::type_info& type, eParseFunction parse, eFormatFunction format)
    {
        std::vector<eTypeRecord>& records = Records();
        for (const eTypeRecord& r : records)
            if (*r.type == type)
                Report::Fatal("dda_typeregistration", 44, "Type already registered");
        records.push_back(eTypeRecord{&type, parse, format});
    }

    bool IsTypeRegistered(const std::type_info& type) { return FindRecord(&type) != nullptr; }

    void FromString(eValue& holder, const char* text)
    {
        const eTypeRecord* record = FindRecord(holder.Type());
        if (!record)
            Report::Fatal("dda_typeregistration", 57,
                          "DDA::FromString() failed: unregistered type " + TypeName(holder.Type()));
        record->parse(holder, text);
    }

    const char* ToString(const eValue& holder)
    {
        const eTypeRecord* record = FindRecord(holder.Type());
        if (!record)
            Report::Fatal("dda_typeregistration", 66,
                          "DDA::ToString() failed: unregistered type " + TypeName(holder.Type()));
        return record->format(holder);
    }

    void SetTypeChecks(bool on) { gTypeChecks.store(on, std::memory_order_relaxed); }
    bool TypeChecks() { return gTypeChecks.load(std::memory_order_relaxed); }

    bool CheckType(const char* what, const std::type_info* actual, const std::type_info* required)
    {
        if (actual && required && *actual == *required)
            return true;
        if (TypeChecks())
            Report::Fatal("dda_check", 49,
                          std::string("Type mismatch when ") + what + "\nRequired type: '" + TypeName(required) +
                              "'\nEncounted type: '" + TypeName(actual) + "'");
        return false;
    }

    bool CheckTypeAt(const char* what, const eParameterPath& path, const std::type_info* actual,
                     const std::type_info* required)
    {
        if (actual && required && *actual == *required)
            return true;
        if (TypeChecks())
            Report::Fatal("dda_check", 33,
                          std::string("Type mismatch when ") + what + " \"" + path.ToString() + "\"\nRequired type: '" +
                              TypeName(required) + "'\nEncounted type: '" + TypeName(actual) + "'");
        return false;
    }

    void RegisterTypeName(eTypeName& record)
    {
        record.next = TypeNameHead();
        TypeNameHead() = &record;
    }

    std::string TypeName(const std::type_info* type)
    {
        if (!type)
            return "unknown";
        Records(); // the basic types' names come with them
        for (const eTypeName* n = TypeNameHead(); n; n = n->next)
            if (n->type && *n->type == *type)
                return n->name;
        int status = 0;
        std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                         std::free);
        return status == 0 && demangled ? std::string(demangled.get()) : std::string(type->name());
    }

    std::string PropertyNotFound(const char* kind, const eServer* object, const char* name)
    {
        return std::string(kind) + " \"" + name + "\" not found in class \"" +
               (object ? object->GetClassName() : "") + "\"";
    }
}
