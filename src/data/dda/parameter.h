#pragma once
// Reflected parameters: one setting of a data object read by path without knowing the object's
// class ("video/shadow", "ui/show_waypoints"). The property is read on first use, converted to the
// parameter's type and cached until the owner marks the parameter dirty. A parameter with a
// default stands in for a missing property; without one a missing property is fatal.
//
//     DDA::eParameter<bool> waypoints(&options, "ui/show_waypoints", true);
//     if (waypoints.Get()) ...
//
// Enumerations are read through their name tables: the property holds a position in the table,
// the parameter gives the table entry's number (-1 outside the table).

#include <cstdint>
#include <cstring>
#include <string_view>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "data/dda/accessors.h"
#include "data/dda/parameter_path.h"
#include "data/dda/report.h"
#include "data/dda/scope.h"
#include "data/dda/server.h"
#include "data/dda/type_registry.h"
#include "data/dda/value.h"

namespace DDA
{
    // One entry of an enumeration's name table; a table ends with a null name.
    struct eEnumEntry
    {
        const char* name;
        int32_t number;
    };

    // An enumeration E read through parameters names its table with a specialisation:
    //     template <> struct DDA::eEnumTable<User::eWindowMode> { static const DDA::eEnumEntry* Entries(); };
    template <class E>
    struct eEnumTable;

    int32_t EnumTableLength(const eEnumEntry* table);
    void WriteEnumName(eSDLWriter& w, const char* name);
    std::string ReadEnumName(eSDLReader& r);
    // The number at a position; -1 for a negative position or one beyond the table.
    int32_t EnumNumberAt(const eEnumEntry* table, int32_t position);

    template <class T>
    class eParameter
    {
    public:
        eParameter(eServer* object, const char* pathText) : server(object), path(pathText ? pathText : "") {}
        eParameter(eServer* object, const char* pathText, const T& fallback)
            : server(object), path(pathText ? pathText : ""), value(fallback), hasDefault(true), defaultValue(fallback)
        {
        }

        const T& Get()
        {
            if (!dirty)
                return value;
            dirty = false;
            eValue holder;
            if (server && GetProperty(*server, path, holder, &RequestedType()))
            {
                Convert(holder);
                return value;
            }
            if (hasDefault)
                return defaultValue;
            Report::Fatal("dda_parameter", 44, PropertyNotFound("Property", server, path.ToString().c_str()));
        }

        // Text parameters: writes the text into the property and marks the parameter dirty.
        void Set(const std::string& text)
            requires std::same_as<T, std::string>
        {
            eValue holder;
            Pack(text, holder);
            if (!server || !SetProperty(*server, path, holder, &typeid(std::string)))
                Report::Fatal("dda_parameter", 55, PropertyNotFound("Property", server, path.ToString().c_str()));
            dirty = true;
        }

        void MarkDirty() { dirty = true; }
        bool Dirty() const { return dirty; }
        const eParameterPath& Path() const { return path; }

    private:
        static const std::type_info& RequestedType() { return typeid(T); }

        void Convert(const eValue& holder)
        {
            if constexpr (std::is_same_v<T, std::string>)
            {
                const char* text = UnpackText(holder, typeid(std::string));
                value = text ? text : "";
            }
            else if constexpr (std::is_enum_v<T>)
            {
                int32_t position = 0;
                if (CheckType("Unpack", holder.Type(), &typeid(int32_t)) && holder.Size() == sizeof(int32_t))
                    std::memcpy(&position, holder.Data(), sizeof position);
                value = static_cast<T>(EnumNumberAt(eEnumTable<T>::Entries(), position));
            }
            else
            {
                T converted{};
                if (CheckType("Unpack", holder.Type(), &typeid(T)) && holder.Size() == sizeof(T))
                {
                    std::memcpy(&converted, holder.Data(), sizeof(T));
                    value = converted;
                }
            }
        }

        eServer* server;
        eParameterPath path;
        bool dirty = true;
        T value{};
        bool hasDefault = false;
        T defaultValue{};
    };

    int32_t EnumPositionOf(const eEnumEntry* table, int32_t number);
    int32_t EnumNumberOf(const eEnumEntry* table, std::string_view name);

    template <class E>
    concept eTabledEnum = std::is_enum_v<E> && requires { eEnumTable<E>::Entries(); };

    // An enumeration property with a name table: the field holds the enumeration's number; get
    // gives its position in the table (an int), set maps a position back to the number (-1 outside
    // the table); block text holds the table name.
    template <eTabledEnum E>
    struct eAccessor<E>
    {
        static const std::type_info& Type() { return typeid(E); }
        static void Write(eSDLWriter& w, const E& v, const eAttributes& a)
        {
            const eEnumEntry* table = eEnumTable<E>::Entries();
            const int32_t position = EnumPositionOf(table, int32_t(v));
            if (position >= 0)
                WriteEnumName(w, table[position].name);
        }
        static void Read(eSDLReader& r, E& v, const eAttributes& a)
        {
            v = static_cast<E>(EnumNumberOf(eEnumTable<E>::Entries(), ReadEnumName(r)));
        }
        static void Text(const E& v, std::string& out, const eAttributes& a)
        {
            const eEnumEntry* table = eEnumTable<E>::Entries();
            const int32_t position = EnumPositionOf(table, int32_t(v));
            out = position >= 0 ? table[position].name : "{invalid}";
        }
        static void Pack(const E& v, eValue& h) { DDA::Pack(EnumPositionOf(eEnumTable<E>::Entries(), int32_t(v)), h); }
        static void Unpack(const eValue& h, E& v)
        {
            int32_t position = -1;
            if (DDA::Unpack(h, position))
                v = static_cast<E>(EnumNumberAt(eEnumTable<E>::Entries(), position));
        }
    };
}
