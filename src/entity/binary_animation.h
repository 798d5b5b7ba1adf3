#pragma once
// Skeletal animation files (".anm"): per named bone a rotation and a position for every key frame,
// with per-frame visibility switches and opaque mesh blocks. The resource layer makes one
// eBinaryAnimation per file and hands it the open stream; the file is read whole into an
// eResourceBinary block, parsed into flat arrays and the block released. The object is then shared
// read-only by every animation that names the file.
//
// Every frame record holds the full key set of the file (keysPerFrame keys, the previous frame's
// pose where the frame says nothing), so a bone's key in a frame is keys[firstKey + keyIndex].
//
// Files from mods and downloads are outside input: every read is checked against the bytes left,
// counts are capped before anything is allocated, non-finite numbers are refused. A bad file of
// our own ends the program (APP_ERROR) with the reader's message; one from outside is logged with
// its name and loads as a refused file (Refused()), which the animations that name it leave out.
//
// The two adjustments (RotateBoneKeys, MakeRelative) change keys; users run them on their own
// copy (Copy), never on the shared file.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/resource.h"
#include "geometry/quaternion.h"
#include "text/tag.h"

namespace IO
{
    class eStream;
}

// A resource that owns the raw bytes of its file.
class eResourceBinary : public eResource
{
public:
    // Copies everything from the stream's position to its end; false (nothing kept) when that is
    // more than maxSize bytes or the stream fails.
    bool ReadAll(IO::eStream& stream, int64_t maxSize);
    void Load(IO::eStream& stream) override { ReadAll(stream, INT32_MAX); }

    std::unique_ptr<uint8_t[]> data;
    int32_t size = 0;
};

class eBinaryAnimation : public eResource
{
public:
    struct Key
    {
        Quaternion rotation;
        GenericVec3 position;
        uint16_t stamp = 0;
    };
    struct Frame
    {
        int32_t frame = 0;
        int32_t firstKey = 0;
        int32_t firstAction = 0;
        int32_t actionCount = 0;
    };
    struct AnimatedBone
    {
        bool mirrored = false;
        eTag name;
        int32_t keyIndex = -1;
    };
    // A mesh block copied unread from the file; its chunks are checked where they are applied.
    using MeshBlock = std::vector<uint8_t>;
    struct Action
    {
        std::shared_ptr<const MeshBlock> mesh;
        uint8_t bone = 0;
        uint8_t visibility = 2;   // 0 hide, 1 show, 2 leave alone
        uint8_t lod = 0;
    };

    // Caps of one file: keys over all frame records (each frame record holds a full key set, so a
    // file of many tiny frames would otherwise multiply its size) and the file itself.
    static constexpr int64_t kMaxKeys = int64_t(1) << 20;
    // Actions take three bytes each in a compact frame and eight times that in memory.
    static constexpr int64_t kMaxActions = int64_t(1) << 20;
    static constexpr int64_t kMaxFileSize = int64_t(64) << 20;

    eBinaryAnimation() = default;
    explicit eBinaryAnimation(std::string sourceName) : sourceName(std::move(sourceName)) {}

    void Load(IO::eStream& stream) override { ReadBinary(stream); }
    void ReadBinary(IO::eStream& stream);
    // Parses a whole file from memory; false with the message when it is refused. Nothing of a
    // refused file stays (lastFrame -1, no frames).
    bool Parse(const uint8_t* bytes, size_t size, std::string* error = nullptr);

    int32_t FindBone(const eTag& name) const;
    void RotateBoneKeys(const eTag& name, const GenericVec3& axis, float angle);
    void MakeRelative();
    // A new animation (count 1, not cached) with the same content and flags.
    eBinaryAnimation* Copy() const;
    // The key of a bone entry in a frame record, or null when the entry has no keys.
    const Key* KeyOf(const AnimatedBone& bone, const Frame& frame) const
    {
        return bone.keyIndex < 0 ? nullptr : &keys[size_t(frame.firstKey + bone.keyIndex)];
    }
    // The index of the last frame record whose frame number is below the frame, or 0.
    int32_t RecordBelow(float frame) const;
    bool Refused() const { return refused; }
    const std::string& SourceName() const { return sourceName; }
    const std::string& WarnedNonOrthogonal() const { return nonOrthogonal; }

    // The process-wide empty animation (no frame records, no bone entries, lastFrame -1).
    static const eBinaryAnimation& Empty();

    int32_t lastFrame = -1;
    std::vector<Frame> frames;
    std::vector<AnimatedBone> bones;
    AnimatedBone placement;
    std::vector<Key> keys;
    std::vector<Action> actions;
    int32_t keysPerFrame = 0;
    bool hasMeshData = false;
    bool boneRotationApplied = false;
    bool madeRelative = false;

private:
    std::string sourceName;
    std::string nonOrthogonal;
    bool refused = false;
};

// The 3x4 matrix of a key, its third row negated for a mirrored bone.
Matrix4x3 KeyMatrix(const eBinaryAnimation::Key& key, bool mirrored);
// The key of a matrix (third row negated first for a mirrored bone).
eBinaryAnimation::Key KeyFromMatrix(const Matrix4x3& matrix, bool mirrored);

// The animation file of a resource name through the repository (".anm" appended when the name has
// another extension), with one reference for the caller. Null when the file is missing, is not an
// animation or was refused (a file from outside, already logged: `refused` tells it apart).
eBinaryAnimation* LoadBinaryAnimation(const eResourceName& name, bool* refused = nullptr);
