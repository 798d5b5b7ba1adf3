#pragma once
// Animation files built byte by byte for the tests: chunk tags, little-endian numbers and the
// matrices of rotations about z, so that each fixture shows the bytes it is made of.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace KvAnmTest
{
    class eAnm
    {
    public:
        // A tag shorter than four bytes ("FR") stays short: a truncated file.
        eAnm& Tag(const char* tag)
        {
            bytes.append(tag, strnlen(tag, 4));
            return *this;
        }
        eAnm& I32(int32_t v)
        {
            for (int i = 0; i < 4; ++i)
                bytes.push_back(char((uint32_t(v) >> (8 * i)) & 0xFF));
            return *this;
        }
        eAnm& U16(uint16_t v)
        {
            bytes.push_back(char(v & 0xFF));
            bytes.push_back(char(v >> 8));
            return *this;
        }
        eAnm& U8(uint8_t v)
        {
            bytes.push_back(char(v));
            return *this;
        }
        eAnm& F32(float v)
        {
            int32_t bits;
            std::memcpy(&bits, &v, 4);
            return I32(bits);
        }
        eAnm& Name(const std::string& name)
        {
            I32(int32_t(name.size()));
            bytes += name;
            return *this;
        }
        // "EANM" version "FRMS" count "BMAP" names.
        eAnm& Header(int32_t frames, const std::vector<std::string>& names, int32_t version = 0x30000)
        {
            Tag("EANM").I32(version).Tag("FRMS").I32(frames).Tag("BMAP").I32(int32_t(names.size()));
            for (const std::string& n : names)
                Name(n);
            return *this;
        }
        // "MATR" of a turn about z by an angle, at a position; the third row negated when mirrored.
        eAnm& Matrix(float angle, float x, float y, float z, bool mirrored = false)
        {
            const float c = std::cos(angle), s = std::sin(angle);
            Tag("MATR").F32(c).F32(s).F32(0).F32(-s).F32(c).F32(0).F32(0).F32(0).F32(mirrored ? -1.0f : 1.0f);
            return F32(x).F32(y).F32(z);
        }
        // A tagged frame that moves bone 0 along x by its number.
        eAnm& MovingFrame(int32_t number, int32_t bone = 0)
        {
            return Tag("FRMN").I32(number).Tag("BONE").I32(bone).Matrix(0.0f, float(number), 0.0f, 0.0f);
        }

        std::string bytes;
    };

    // A file of n frames (0 .. n-1) whose bones each move along x by the frame number.
    inline std::string Moving(int32_t frames, const std::vector<std::string>& names)
    {
        eAnm a;
        a.Header(frames, names);
        for (int32_t f = 0; f < frames; ++f)
        {
            a.Tag("FRMN").I32(f);
            for (size_t b = 0; b < names.size(); ++b)
                a.Tag("BONE").I32(int32_t(b)).Matrix(0.0f, float(f), float(b), 0.0f);
        }
        return a.bytes;
    }
}
