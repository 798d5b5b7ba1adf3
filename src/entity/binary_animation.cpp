#include "entity/binary_animation.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/report.h"
#include "data/engine_start.h"
#include "io/repository.h"
#include "io/stream.h"
#include "text/format.h"

namespace BinaryAnimationDetail
{
    // A refusal of the parse, with the message the file is refused with.
    struct eRefusal
    {
        std::string message;
    };

    [[noreturn]] void Refuse(std::string message)
    {
        throw eRefusal{std::move(message)};
    }

    // Positions beyond this are no model's: refused with the non-finite numbers, so that the sums
    // of interpolation and placement never overflow.
    constexpr float kMaxCoordinate = 1.0e7f;

    bool Sane(float v)
    {
        return IsValid(v) && std::fabs(v) < kMaxCoordinate;
    }

    // The level of detail after "_lod": the C library's unsigned-long conversion in base 0; empty
    // text, a value out of range or above 32 bits gives 0.
    uint32_t LodNumber(const std::string& text)
    {
        if (text.empty())
            return 0;
        errno = 0;
        char* end = nullptr;
        const unsigned long value = std::strtoul(text.c_str(), &end, 0);
        if (errno == ERANGE || value > 0xFFFFFFFFul)
            return 0;
        return uint32_t(value);
    }

    class eBinaryAnimationReader
    {
    public:
        eBinaryAnimationReader(eBinaryAnimation& target, const uint8_t* data, size_t size, std::string& nonOrthogonal)
            : out(target), data(data), size(size), nonOrthogonal(nonOrthogonal)
        {
        }

        void Parse()
        {
            Require("EANM");
            if (I32() < 0x30000)
                Refuse("Unsupported animation version");
            Require("FRMS");
            const int32_t count = I32();
            if (count < 1)
            {
                out.lastFrame = -1;
                Refuse("At least one frame required");
            }
            out.lastFrame = count - 1;
            Require("BMAP");
            ReadBoneMap();
            while (at < size)
            {
                const std::string tag = Tag();
                if (tag == "FRMN")
                    TaggedFrame();
                else if (tag == "FRM2")
                    CompactFrame();
                else
                    Refuse("unknown chunk in animation");
            }
            for (const eBinaryAnimation::AnimatedBone& bone : out.bones)
                if (bone.name.IsText("placement"))
                {
                    out.placement = bone;
                    break;
                }
            if (out.frames.empty())
                Refuse("Empty animation frames");
        }

    private:
        void Need(size_t n)
        {
            if (n > size - at)
                Refuse("Unexpected end of animation data");
        }
        const uint8_t* Take(size_t n)
        {
            Need(n);
            const uint8_t* p = data + at;
            at += n;
            return p;
        }
        int32_t I32()
        {
            const uint8_t* p = Take(4);
            return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        }
        uint16_t U16()
        {
            const uint8_t* p = Take(2);
            return uint16_t(p[0] | p[1] << 8);
        }
        uint8_t U8() { return *Take(1); }
        float F32()
        {
            const int32_t bits = I32();
            float value;
            std::memcpy(&value, &bits, 4);
            return value;
        }
        std::string Tag()
        {
            const uint8_t* p = Take(4);
            return std::string(reinterpret_cast<const char*>(p), 4);
        }
        bool PeekTag(const char* tag) const
        {
            return size - at >= 4 && std::memcmp(data + at, tag, 4) == 0;
        }
        void Require(const char* tag)
        {
            if (!PeekTag(tag))
                Refuse(eFormat("Expected chunk header - %1%").Arg(tag).Text());
            at += 4;
        }
        // A length or size from the file: not negative and not beyond the bytes left.
        size_t Length()
        {
            const int32_t n = I32();
            if (n < 0)
                Refuse("Invalid length in animation");
            Need(size_t(n));
            return size_t(n);
        }

        void ReadBoneMap()
        {
            const int32_t count = I32();
            if (count > 255)
                Refuse("Animated bones count is limited to 255!");
            if (count < 0)
                Refuse("Invalid length in animation");
            // Each name takes four bytes at least: a count the data cannot hold is refused before
            // anything is allocated.
            Need(size_t(count) * 4);
            out.bones.reserve(size_t(count));
            lods.reserve(size_t(count));
            for (int32_t i = 0; i < count; ++i)
            {
                const size_t length = Length();
                std::string name(reinterpret_cast<const char*>(Take(length)), length);
                uint32_t lod = 0;
                if (name.size() >= 4)
                {
                    const size_t cut = name.find("_lod");
                    if (cut != std::string::npos)
                    {
                        lod = LodNumber(name.substr(cut + 4));
                        name.resize(cut);
                    }
                }
                eBinaryAnimation::AnimatedBone bone;
                bone.name = eTag(name);
                out.bones.push_back(bone);
                // The action keeps 8 bits: a larger level matches no view instead of a wrong one.
                lods.push_back(uint8_t(lod > 255 ? 255 : lod));
            }
        }

        void BeginFrame(int32_t number)
        {
            if (number < 0 || number > out.lastFrame)
                Refuse("Invalid frame #");
            // Users find frame records by bisection over their numbers.
            if (!out.frames.empty() && number <= out.frames.back().frame)
                Refuse("Frame numbers must increase in animation");
            if (int64_t(out.keys.size()) + int64_t(working.size()) > eBinaryAnimation::kMaxKeys)
                Refuse("Too many keys in animation");
            eBinaryAnimation::Frame frame;
            frame.frame = number;
            frame.firstKey = int32_t(out.keys.size());
            frame.firstAction = int32_t(out.actions.size());
            out.frames.push_back(frame);
            out.keys.insert(out.keys.end(), working.begin(), working.end());
        }

        eBinaryAnimation::Frame& Current() { return out.frames.back(); }

        // The working and frame keys of a bone about to be written.
        std::pair<eBinaryAnimation::Key*, eBinaryAnimation::Key*> Slot(size_t bone, bool mirrored)
        {
            eBinaryAnimation::AnimatedBone& entry = out.bones[bone];
            if (out.frames.size() == 1)
            {
                if (int64_t(out.keys.size()) + 1 > eBinaryAnimation::kMaxKeys)
                    Refuse("Too many keys in animation");
                entry.keyIndex = int32_t(working.size());
                entry.mirrored = mirrored;
                working.emplace_back();
                out.keys.emplace_back();
                out.keysPerFrame = int32_t(working.size());
            }
            else if (entry.keyIndex < 0)
                Refuse("Key for a bone without a key slot in animation");
            return {&working[size_t(entry.keyIndex)], &out.keys[size_t(Current().firstKey + entry.keyIndex)]};
        }

        size_t AddAction(size_t bone, uint8_t visibility)
        {
            if (int64_t(out.actions.size()) >= eBinaryAnimation::kMaxActions)
                Refuse("Too many actions in animation");
            eBinaryAnimation::Action action;
            action.bone = uint8_t(bone);
            action.visibility = visibility;
            action.lod = lods[bone];
            out.actions.push_back(std::move(action));
            ++Current().actionCount;
            return out.actions.size() - 1;
        }

        std::shared_ptr<const eBinaryAnimation::MeshBlock> MeshBlock()
        {
            const size_t length = Length();
            const uint8_t* bytes = Take(length);
            out.hasMeshData = true;
            return std::make_shared<const eBinaryAnimation::MeshBlock>(bytes, bytes + length);
        }

        void TaggedFrame()
        {
            BeginFrame(I32());
            while (PeekTag("BONE"))
            {
                at += 4;
                const int32_t index = I32();
                if (index < 0 || size_t(index) >= out.bones.size())
                    Refuse("Invalid bone index");
                const size_t bone = size_t(index);
                int64_t action = -1;
                for (;;)
                {
                    if (PeekTag("MATR"))
                    {
                        at += 4;
                        Matrix(bone);
                    }
                    else if (PeekTag("VISI"))
                    {
                        at += 4;
                        const int32_t value = I32();
                        if (action < 0)
                            action = int64_t(AddAction(bone, 2));
                        out.actions[size_t(action)].visibility = value != 0 ? 1 : 0;
                    }
                    else if (PeekTag("MESH"))
                    {
                        at += 4;
                        auto block = MeshBlock();
                        if (action < 0)
                            action = int64_t(AddAction(bone, 2));
                        out.actions[size_t(action)].mesh = std::move(block);
                    }
                    else
                        break;
                }
            }
        }

        void Matrix(size_t bone)
        {
            float m[12];
            for (float& v : m)
                v = F32();
            for (float v : m)
                if (!Sane(v))
                    Refuse("Invalid matrix in animation");
            const GenericVec3 r0(m[0], m[1], m[2]), r1(m[3], m[4], m[5]);
            GenericVec3 r2(m[6], m[7], m[8]);
            const GenericVec3 c = Cross(r0, r1);
            bool mirrored = false;
            auto within = [](const GenericVec3& d) {
                return std::fabs(d.x) <= 0.001f && std::fabs(d.y) <= 0.001f && std::fabs(d.z) <= 0.001f;
            };
            if (within(c - r2))
                mirrored = false;
            else if (within(c + r2))
            {
                r2 = -r2;
                mirrored = true;
            }
            else if (nonOrthogonal.empty())
            {
                nonOrthogonal = "non-orthogonal matrix in animation";
                Warning(eReportPlace{"eBinaryAnimation", 0}, "non-orthogonal matrix in animation");
            }
            const Quaternion q = QuaternionFromMatrix(Matrix3{r0, r1, r2});
            auto [work, key] = Slot(bone, mirrored);
            work->rotation = key->rotation = q;
            work->position = key->position = GenericVec3(m[9], m[10], m[11]);
        }

        void CompactFrame()
        {
            BeginFrame(U16());
            const uint8_t entries = U8();
            for (uint32_t e = 0; e < entries; ++e)
            {
                const uint8_t index = U8();
                if (index >= out.bones.size())
                    Refuse("Invalid bone index");
                const size_t bone = index;
                const uint16_t flags = U16();
                int64_t action = -1;
                if (flags & 0x18)
                    action = int64_t(AddAction(bone, (flags & 0x08) ? 1 : 0));
                GenericVec3 position;
                Quaternion rotation;
                if (flags & 0x01)
                {
                    position.x = F32();
                    position.y = F32();
                    position.z = F32();
                    if (!Sane(position.x) || !Sane(position.y) || !Sane(position.z))
                        Refuse("Invalid matrix in animation");
                }
                if (flags & 0x02)
                {
                    rotation.x = F32();
                    rotation.y = F32();
                    rotation.z = F32();
                    rotation.w = std::sqrt(std::fabs(1.0f - rotation.x * rotation.x - rotation.y * rotation.y -
                                                     rotation.z * rotation.z));
                    if (!IsValid(rotation))
                        Refuse("Invalid matrix in animation");
                }
                if (flags & 0x20)
                {
                    auto block = MeshBlock();
                    if (action < 0)
                        action = int64_t(AddAction(bone, 2));
                    out.actions[size_t(action)].mesh = std::move(block);
                }
                if (flags & 0x03)
                {
                    auto [work, key] = Slot(bone, (flags & 0x04) != 0);
                    if (flags & 0x02)
                        work->rotation = key->rotation = rotation;
                    if (flags & 0x01)
                        work->position = key->position = position;
                }
            }
        }

        eBinaryAnimation& out;
        const uint8_t* data;
        size_t size;
        size_t at = 0;
        std::string& nonOrthogonal;
        std::vector<uint8_t> lods;
        std::vector<eBinaryAnimation::Key> working;
    };

    eResource* Create(const eResourceName& name, IO::eStream*)
    {
        return eReferenced::New<eBinaryAnimation>(name.Path());
    }

    struct eRegistration
    {
        eRegistration() { RegisterResourceCreator(RESOURCE_ANIMATION, &Create); }
    };
    const eRegistration registration;
}

bool eResourceBinary::ReadAll(IO::eStream& stream, int64_t maxSize)
{
    data.reset();
    size = 0;
    const int64_t remaining = stream.Length() - stream.Position();
    if (remaining < 0 || remaining > maxSize || remaining > INT32_MAX)
        return false;
    std::unique_ptr<uint8_t[]> block(new uint8_t[size_t(remaining) + 1]);
    stream.Read(block.get(), uint32_t(remaining));
    if (stream.Failed())
        return false;
    data = std::move(block);
    size = int32_t(remaining);
    return true;
}

void eBinaryAnimation::ReadBinary(IO::eStream& stream)
{
    if (!frames.empty())
        FatalError(eReportPlace{"eBinaryAnimation", 0}, "Animation already loaded", APP_ERROR);
    eResourceBinary* block = eReferenced::New<eResourceBinary>();
    std::string error;
    bool ok = block->ReadAll(stream, kMaxFileSize);
    if (!ok)
        error = "Animation file too large or unreadable";
    else
        ok = Parse(block->data.get(), size_t(block->size), &error);
    block->Release();
    if (ok)
        return;
    // Our own files are trusted to be right: a bad one is a fault of the build. A file from a
    // mod or a download is left out with its reason.
    if (sourceName.empty() || EngineStart::IsGameOrUserResource(sourceName))
        FatalErrorString(eReportPlace{"eBinaryAnimation", 0}, error, APP_ERROR);
    refused = true;
    WarningString(eReportPlace{"eBinaryAnimation", 0},
                  eFormat("Animation %1% left out: %2%").Arg(sourceName).Arg(error).Text());
}

bool eBinaryAnimation::Parse(const uint8_t* bytes, size_t size, std::string* error)
{
    try
    {
        BinaryAnimationDetail::eBinaryAnimationReader reader(*this, bytes, size, nonOrthogonal);
        reader.Parse();
        refused = false;
        return true;
    }
    catch (const BinaryAnimationDetail::eRefusal& refusal)
    {
        lastFrame = -1;
        frames.clear();
        bones.clear();
        keys.clear();
        actions.clear();
        placement = {};
        keysPerFrame = 0;
        hasMeshData = false;
        refused = true;
        if (error)
            *error = refusal.message;
        return false;
    }
}

int32_t eBinaryAnimation::FindBone(const eTag& name) const
{
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == name)
            return int32_t(i);
    return -1;
}

void eBinaryAnimation::RotateBoneKeys(const eTag& name, const GenericVec3& axis, float angle)
{
    const int32_t b = FindBone(name);
    if (b < 0 || bones[size_t(b)].keyIndex < 0)
        return;
    const Quaternion r = QuaternionFromAxisAngle(axis, angle);
    for (const Frame& frame : frames)
    {
        Key& key = keys[size_t(frame.firstKey + bones[size_t(b)].keyIndex)];
        key.rotation = QuaternionMultiply(r, key.rotation);
    }
}

void eBinaryAnimation::MakeRelative()
{
    if (madeRelative)
        return;
    madeRelative = true;
    if (frames.empty())
        return;
    const Frame& first = frames.front();
    const Frame& last = frames.back();
    for (const AnimatedBone& bone : bones)
    {
        if (bone.keyIndex < 0)
            continue;
        const Key ref = keys[size_t(first.firstKey + bone.keyIndex)];
        const Quaternion inverse{-ref.rotation.w, ref.rotation.x, ref.rotation.y, ref.rotation.z};
        for (const Frame& frame : frames)
        {
            if (frame.frame == first.frame || frame.frame == last.frame)
                continue;
            Key& key = keys[size_t(frame.firstKey + bone.keyIndex)];
            key.rotation = QuaternionNormalize(QuaternionMultiply(key.rotation, inverse));
            key.position = key.position - ref.position;
        }
        for (const Frame* frame : {&first, &last})
        {
            Key& key = keys[size_t(frame->firstKey + bone.keyIndex)];
            key.rotation = Quaternion::Identity();
            key.position = GenericVec3();
        }
    }
}

eBinaryAnimation* eBinaryAnimation::Copy() const
{
    eBinaryAnimation* copy = eReferenced::New<eBinaryAnimation>(sourceName);
    copy->lastFrame = lastFrame;
    copy->frames = frames;
    copy->bones = bones;
    copy->placement = placement;
    copy->keys = keys;
    copy->actions = actions;
    copy->keysPerFrame = keysPerFrame;
    copy->hasMeshData = hasMeshData;
    copy->boneRotationApplied = boneRotationApplied;
    copy->madeRelative = madeRelative;
    copy->refused = refused;
    return copy;
}

int32_t eBinaryAnimation::RecordBelow(float frame) const
{
    int32_t lo = 0, hi = int32_t(frames.size());
    // The first record whose number is not below the frame, minus one.
    while (lo < hi)
    {
        const int32_t mid = lo + (hi - lo) / 2;
        if (float(frames[size_t(mid)].frame) < frame)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo > 0 ? lo - 1 : 0;
}

const eBinaryAnimation& eBinaryAnimation::Empty()
{
    static const eBinaryAnimation empty;
    return empty;
}

Matrix4x3 KeyMatrix(const eBinaryAnimation::Key& key, bool mirrored)
{
    const Matrix3 r = MatrixFromQuaternion(key.rotation);
    Matrix4x3 m = Matrix4x3::FromRotation(r, key.position);
    if (mirrored)
        m.z = -m.z;
    return m;
}

eBinaryAnimation::Key KeyFromMatrix(const Matrix4x3& matrix, bool mirrored)
{
    Matrix3 r = matrix.Rotation();
    if (mirrored)
        r.z = -r.z;
    eBinaryAnimation::Key key;
    key.rotation = QuaternionFromMatrix(r);
    key.position = matrix.o;
    return key;
}

eBinaryAnimation* LoadBinaryAnimation(const eResourceName& name, bool* refused)
{
    if (refused)
        *refused = false;
    eResourceName path = name;
    if (!path.EndsWith(".anm"))
        path = path + ".anm";
    if (!IO::Repository::Exists(path))
        return nullptr;
    eResource* resource = GetResource(path);
    auto* animation = dynamic_cast<eBinaryAnimation*>(resource);
    if (!animation || animation->Refused())
    {
        if (refused && animation)
            *refused = true;
        if (resource)
            resource->Release();
        return nullptr;
    }
    return animation;
}
