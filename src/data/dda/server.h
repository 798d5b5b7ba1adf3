#pragma once
// DDA::eServer: the base of every data object of the program - settings, definitions, options,
// cards, anything the property editor shows or scripts drive. A class has one property function,
// Properties(), that calls its base class's first and then declares its properties, groups and
// functions one after another with the typed accessors (data/dda/accessors.h):
//
//     void eTank::Properties()
//     {
//         eVehicle::Properties();
//         DDA::StringProperty("model", model);
//         DDA::Property("speed", speed);
//         if (DDA::BeginGroup("limits"))
//         {
//             DDA::Property("min", minimum);
//             DDA::Property("max", maximum);
//             DDA::EndGroup();
//         }
//     }
//
// What the declarations do depends on the request the calling thread serves (data/dda/scope.h):
// get or set one value, read or write block text, collect or apply values, call a function.
// Nothing is stored between calls; a property exists only while the function runs. The first
// declaration that matches a request takes it.

#include <string>
#include <string_view>

#include "data/dda/attributes.h"
#include "data/dda/parameter_path.h"

class eSDLReader;
class eSDLWriter;

namespace DDA
{
    class eServer
    {
    public:
        virtual ~eServer() = default;
        virtual const char* GetClassName() const { return "DDA server"; }
        virtual void Properties() {}
        // The object's text for properties that hold it (with text); the base leaves it unchanged.
        virtual void GetText(std::string& target, const eAttributes& attributes) const {}

        // Reads the properties from the reader's position up to the end of the enclosing block.
        void Read(eSDLReader& reader);
        // Writes every written property; every block opened is closed when the call ends.
        void Write(eSDLWriter& writer);
        // Writes the property at the path (a group path: the group's own properties).
        void WritePath(eSDLWriter& writer, const eParameterPath& path);
        // Writes every property at or below the group.
        void WriteGroup(eSDLWriter& writer, const eParameterPath& group);
        // Field-by-field record updates: a mask "group/*" writes the whole group, any other mask
        // the property (or group) it names.
        void WriteMask(eSDLWriter& writer, std::string_view mask);

        void ReadProperties(eSDLReader& reader, const eParameterPath& group);
        bool ReadProperty(eSDLReader& reader, const eParameterPath& path, bool asGroup);
        void ReadValue(eSDLReader& reader, const eParameterPath& path);

        enum ePlainValue
        {
            VALUE_SKIPPED = 0,
            VALUE_OF_PROPERTY = 1,
            VALUE_OF_GROUP = 2, // the unnamed property of the group took it
        };
        int ReadPlainValue(eSDLReader& reader, const eParameterPath& path);

        // Copies the written properties of the source through block text; properties the text does
        // not mention keep their values.
        eServer& CopyProperties(eServer& source);
    };

    void ObjectText(const eServer& object, std::string& target, const eAttributes& attributes);
    void WriteObject(eSDLWriter& writer, eServer* object);
    void ReadObject(eSDLReader& reader, eServer* object);
}
