#include "entity/command/command_encoding.h"

#include <cmath>

#include "base/quant_control.h"
#include "entity/entity.h"
#include "io/resource_name.h"
#include "io/stream.h"
#include "scene/registrator.h"
#include "text/tag.h"

namespace Entity
{
    template <class T>
    bool ReadPlain(IO::eStream& stream, T& value)
    {
        if (stream.Remaining() < int64_t(sizeof(T)))
            return false;
        value = stream.ReadValue<T>();
        return true;
    }
    template bool ReadPlain<uint8_t>(IO::eStream&, uint8_t&);
    template bool ReadPlain<int8_t>(IO::eStream&, int8_t&);
    template bool ReadPlain<uint16_t>(IO::eStream&, uint16_t&);
    template bool ReadPlain<int16_t>(IO::eStream&, int16_t&);
    template bool ReadPlain<uint32_t>(IO::eStream&, uint32_t&);
    template bool ReadPlain<int32_t>(IO::eStream&, int32_t&);
    template bool ReadPlain<uint64_t>(IO::eStream&, uint64_t&);
    template bool ReadPlain<int64_t>(IO::eStream&, int64_t&);
    template bool ReadPlain<float>(IO::eStream&, float&);

    void WriteText(IO::eStream& stream, const std::string& text) { stream.WriteStdString(text); }

    bool ReadText(IO::eStream& stream, std::string& text, uint32_t cap)
    {
        if (stream.Remaining() < 1)
            return false;
        const int64_t before = stream.Position();
        uint8_t first = stream.ReadValue<uint8_t>();
        uint32_t length = first;
        if (first == 255)
        {
            if (stream.Remaining() < 3)
                return false;
            uint8_t bytes[3];
            stream.Read(bytes, 3);
            length = bytes[0] | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16);
        }
        if (length > cap || int64_t(length) > stream.Remaining())
            return false;
        stream.Seek(uint32_t(before));
        text = stream.ReadStdString();
        return !stream.Failed() && text.size() == length;
    }

    void WriteBool(IO::eStream& stream, bool value) { stream.WriteValue<uint8_t>(value ? 1 : 0); }

    bool ReadBool(IO::eStream& stream, bool& value)
    {
        uint8_t byte = 0;
        if (!ReadPlain(stream, byte))
            return false;
        value = byte != 0;
        return true;
    }

    void WriteVec2(IO::eStream& stream, const GenericVec2& value)
    {
        stream.WriteValue(value.x);
        stream.WriteValue(value.y);
    }

    bool ReadVec2(IO::eStream& stream, GenericVec2& value) { return ReadPlain(stream, value.x) && ReadPlain(stream, value.y); }

    void WriteVec3(IO::eStream& stream, const GenericVec3& value)
    {
        stream.WriteValue(value.x);
        stream.WriteValue(value.y);
        stream.WriteValue(value.z);
    }

    bool ReadVec3(IO::eStream& stream, GenericVec3& value)
    {
        return ReadPlain(stream, value.x) && ReadPlain(stream, value.y) && ReadPlain(stream, value.z);
    }

    bool IsCommandResourceName(const std::string& text)
    {
        if (text.find("..") != std::string::npos || text.find('@') != std::string::npos || text.find('!') != std::string::npos)
            return false;
        std::string path = text;
        for (char& c : path)
        {
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c == '\\')
                c = '/';
        }
        if (path.find("//") != std::string::npos)
            return false;
        static const std::string root = "/entity/";
        if (path.size() <= root.size())
            return false;
        for (size_t i = 0; i < root.size(); ++i)
            if (char(std::tolower(static_cast<unsigned char>(path[i]))) != root[i])
                return false;
        return true;
    }

    void WriteResourceName(IO::eStream& stream, const eResourceName& name) { stream.WriteStdString(name.c_str()); }

    bool ReadResourceName(IO::eStream& stream, eResourceName& name)
    {
        std::string text;
        if (!ReadText(stream, text, 1024) || !IsCommandResourceName(text))
            return false;
        name = eResourceName(text);
        return true;
    }

    void WriteTagSet(IO::eStream& stream, const eTags& tags) { stream.WriteStdString(tags.ToString(' ')); }

    bool ReadTagSet(IO::eStream& stream, eTags& tags)
    {
        std::string text;
        if (!ReadText(stream, text))
            return false;
        tags.Parse(text.c_str(), ' ');
        return true;
    }

    void WriteRelativeTime(IO::eStream& stream, int32_t moment)
    {
        stream.WriteValue<float>(moment == 0 ? -1.0f : float(moment - Core::CurrentQuant()) / 1000.0f);
    }

    bool ReadRelativeTime(IO::eStream& stream, int32_t& moment)
    {
        float seconds = 0.0f;
        if (!ReadPlain(stream, seconds))
            return false;
        if (!(seconds >= 0.0f))
        {
            moment = 0;
            return true;
        }
        // A peer's huge value must neither overflow the clock nor land before now.
        const double quants = std::trunc(double(seconds) * 1000.0);
        const int32_t ahead = quants > double(kMaxRelativeQuants) ? kMaxRelativeQuants : int32_t(quants);
        const int64_t at = int64_t(Core::CurrentQuant()) + ahead;
        moment = at > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(at);
        return true;
    }

    void WriteActorId(IO::eStream& stream, const eEntity* entity) { stream.WriteValue<uint16_t>(entity ? entity->actorId : 0); }

    bool ReadActorId(IO::eStream& stream, uint16_t& id) { return ReadPlain(stream, id); }

    eEntity* FindActorEntity(uint16_t id)
    {
        return id == 0 ? nullptr : static_cast<eEntity*>(Scene::FindActorById(id));
    }

    bool ReadCount16(IO::eStream& stream, uint16_t& count, uint32_t itemBytes, uint32_t cap)
    {
        if (!ReadPlain(stream, count))
            return false;
        return count <= cap && uint64_t(count) * itemBytes <= uint64_t(stream.Remaining());
    }

    bool ReadCount32(IO::eStream& stream, uint32_t& count, uint32_t itemBytes, uint32_t cap)
    {
        if (!ReadPlain(stream, count))
            return false;
        return count <= cap && uint64_t(count) * itemBytes <= uint64_t(stream.Remaining());
    }
}
