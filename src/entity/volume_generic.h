#pragma once
// The shared half of an entity volume: what every copy of an entity has in common for one of its
// named volumes (the shape that traces and contacts meet, the local transform on its bone, the
// bone's and the damage component's names, its tags, and what the volume is made of: armour per
// side, hardness, cast steel, quality, density and material). One definition is made for each
// volume an entity definition declares; copies of the entity share it by reference.
//
// A definition is filled while its entity definition is read (ReadKeyword takes one keyword
// sub-block of a "Volume" block) and only read afterwards, from the simulation thread.

#include <cstdint>
#include <string>

#include "core/referenced.h"
#include "geometry/matrix.h"
#include "text/tag.h"

class eSDLReader;
struct eSDLKeyword;
class eGameEntityMaterial;
namespace TraceVolume
{
    class eObject;
}

namespace Entity
{
    // The armour sides, which are also the face codes a box reports for a ray.
    enum eArmourSide : int32_t
    {
        SIDE_FRONT = 0,
        SIDE_TOP = 1,
        SIDE_LEFT = 2,
        SIDE_RIGHT = 3,
        SIDE_REAR = 4,
        SIDE_BOTTOM = 5,
    };

    class eVolumeGeneric : public eReferenced
    {
    public:
        // Box sizes below this are raised to it.
        static constexpr float kMinBoxSize = 0.01f;

        eVolumeGeneric() = default;
        ~eVolumeGeneric() override;
        eVolumeGeneric(const eVolumeGeneric&) = delete;
        eVolumeGeneric& operator=(const eVolumeGeneric&) = delete;

        // One keyword sub-block: the reader stands before the keyword, the caller has read the "{"
        // and reads the "}". The keyword is consumed either way; false for a word that is not a
        // definition keyword (the sides outside "Thickness" among them), whose content is left.
        bool ReadKeyword(eSDLReader& reader);
        // The keyword list ReadKeyword pushes, for readers that look at the next word first.
        static const eSDLKeyword* Keywords();

        // The volume's name: the first tag (empty when "Tags" cleared it away).
        eTag Name() const { return tags.empty() ? eTag() : tags[0]; }
        // Takes a reference to the new shape (or none) and drops the old one.
        void SetShape(TraceVolume::eObject* newShape);
        TraceVolume::eObject* Shape() const { return shape; }
        // A side index of -1 counts as the front; other indices outside 0..5 give 0.
        float Thickness(int32_t side) const;

        bool highHardness = false;
        float castSteel = -1.0f;
        int32_t quality = 0;
        eTag bone;
        eTags tags;
        float thickness[6] = {0, 0, 0, 0, 0, 0};
        Matrix4x3 local;
        float density = 1.0f;
        const eGameEntityMaterial* material = nullptr;   // a record of the material set
        eTag component;

    private:
        void ReadThickness(eSDLReader& reader);
        void ReadShape(int32_t keyword, eSDLReader& reader);

        TraceVolume::eObject* shape = nullptr;   // counted
    };

    // The quality grade of a name ("no_flaw" 0 ... "large_flaw" 3, case counts); other names 0.
    int32_t QualityGrade(const std::string& name);
}
