#pragma once
// The id of a mission logic object (waypoint, zone, trigger, event, camera path ...): a lower-cased
// tag, equal by hash and ordered by text. A file gives it as a quoted string or as an integer token
// (whose digits become the text); it is always written back as a quoted string. The mission logic
// owns the objects; the scene, actors, orders and commands only name them.

#include "data/dda/accessors.h"
#include "text/tag.h"

#include <string>

namespace Helper
{
    struct eRemapableId
    {
        eTag tag;

        eRemapableId() = default;
        explicit eRemapableId(std::string_view text) : tag(text) {}
        bool IsEmpty() const { return tag.IsEmpty(); }
        const char* Text() const { return tag.Text(); }
        bool operator==(const eRemapableId& other) const { return tag == other.tag; }
        bool operator<(const eRemapableId& other) const { return tag < other.tag; }

        // An integer token or a quoted string ("String expected!" for anything else).
        void Read(eSDLReader& reader);
        void Write(eSDLWriter& writer) const;
    };
}

template <>
struct DDA::eAccessor<Helper::eRemapableId>
{
    static void Write(eSDLWriter& w, const Helper::eRemapableId& v, const DDA::eAttributes&) { v.Write(w); }
    static void Read(eSDLReader& r, Helper::eRemapableId& v, const DDA::eAttributes&) { v.Read(r); }
    static void Text(const Helper::eRemapableId& v, std::string& out, const DDA::eAttributes&) { out = v.tag.ToString(); }
    static void Pack(const Helper::eRemapableId& v, DDA::eValue& h) { DDA::Pack(v.tag, h); }
    static void Unpack(const DDA::eValue& h, Helper::eRemapableId& v) { DDA::Unpack(h, v.tag); }
};
