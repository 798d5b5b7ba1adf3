#include "entity/uv_animation.h"

#include <cstring>

#include "base/app_events.h"
#include "base/debug_stack.h"
#include "base/quant_control.h"
#include "core/report.h"
#include "data/sdl_reader.h"
#include "entity/bone.h"
#include "entity/entity.h"
#include "entity/multi_mesh.h"
#include "entity/skeleton.h"
#include "entity/view.h"

namespace UvAnimationDetail
{
    uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
    uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

    void ReleaseList(std::vector<eDeferredMeshUpdate>& list, eView* view)
    {
        for (eDeferredMeshUpdate& update : list)
            if (update.view && (!view || update.view == view))
            {
                update.view->Release();
                update.view = nullptr;
            }
    }
}

namespace Bone
{
    eAnimator* eUvAnimation::CreateAnimator(eBone* bone, uint32_t)
    {
        return new eUvAnimator(this, bone);
    }

    void eUvAnimation::Read(eSDLReader& reader, eAnimationSystem&)
    {
        if (reader.Peek(TOKEN_STRING))
            name = eTag(reader.ReadString());
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string word = reader.Peek(TOKEN_IDENTIFIER) || reader.Peek(TOKEN_KEYWORD) ? reader.ReadIdentifier(true) : "";
            if (word == "name")
                name = eTag(reader.ReadString());
            else if (word == "shiftu" || word == "shiftv")
            {
                eChannel& channel = channels[word == "shiftu" ? 0 : 1];
                if (channel.defined)
                    reader.ReportError("eBoneUvAnimation", 0, "Animation already loaded");
                channel.from = reader.ReadNumber();
                channel.to = reader.ReadNumber();
                channel.speed = reader.ReadNumber() * 50.0f / 1000.0f;
                if (!IsValid(channel.from) || !IsValid(channel.to) || !IsValid(channel.speed))
                    reader.ReportError("eBoneUvAnimation", 0, "Invalid number");
                channel.defined = true;
                if (reader.Peek(TOKEN_IDENTIFIER) || reader.Peek(TOKEN_KEYWORD))
                {
                    if (reader.ReadIdentifier(true) == "pingpong")
                        channel.pingPong = true;
                    else
                        reader.Unget();
                }
            }
            else
                reader.ReportError("eBoneUvAnimation", 0, "unexpected token");
            reader.ReadBlockEnd();
        }
    }

    int32_t eUvAnimator::Step()
    {
        const auto& channels = static_cast<eUvAnimation*>(definition)->channels;
        const float step = float(Core::QuantControl().Step());
        for (int c = 0; c < 2; ++c)
        {
            const eUvAnimation::eChannel& channel = channels[c];
            if (!channel.defined)
                continue;
            const float inc = step * channel.speed;
            if (forward[c])
            {
                values[c] += inc;
                if (channel.to - values[c] < 1e-5f)
                {
                    if (channel.pingPong)
                        forward[c] = false;
                    else
                        values[c] = channel.from;
                }
            }
            else
            {
                values[c] -= inc;
                if (values[c] - channel.from < 1e-5f)
                    forward[c] = true;
            }
        }
        if (bone)
            for (const eBone::eViewEntry& entry : bone->views)
                if (entry.view && entry.view->Kind() == eView::KIND_MESH && entry.view->mesh)
                    entry.view->mesh->SetUvShift(true, values[0], values[1]);
        return 1;
    }

    eDeferredUpdates::eDeferredUpdates()
    {
        Subscribe(Events::cmFrameFinallyRender::kId);
    }

    eDeferredUpdates::~eDeferredUpdates()
    {
        Subscribe(Events::cmFrameFinallyRender::kId, false);
    }

    void eDeferredUpdates::OnEvent(eEvent& event)
    {
        if (event.id == Events::cmFrameFinallyRender::kId)
            pending.swap(commit);
    }

    eDeferredUpdates& DeferredUpdates()
    {
        static eDeferredUpdates updates;
        return updates;
    }

    namespace
    {
        // Subscribed from static initialisation, so that the first frame already exchanges.
        const bool deferredUpdatesSubscribed = (DeferredUpdates(), true);
    }
}

bool ApplyMeshAnimation(eMultiMesh& mesh, const eBinaryAnimation::MeshBlock& block)
{
    using namespace UvAnimationDetail;
    mesh.stamp = PaintedFrameCount();
    const size_t size = block.size();
    const size_t stride = size_t(mesh.Stride());
    const bool shortVertices = mesh.ShortVertices();
    const size_t perVertex = shortVertices ? (stride >= 12 ? stride - 12 : 0) : stride;
    size_t at = 0;
    for (;;)
    {
        if (size - at < 8)
            return false;
        const uint32_t first = U32(block.data() + at);
        const uint16_t count = U16(block.data() + at + 4);
        const uint16_t flags = U16(block.data() + at + 6);
        at += 8;
        if (first == 0 && count == 0)
            return true;
        if (first >= uint32_t(mesh.VertexCount()) || uint64_t(first) + count > uint64_t(mesh.VertexCount()))
            return false;
        const size_t bytes = size_t(count) * perVertex;
        // A short vertex takes its 12 position bytes from where its packed data starts: the last
        // one reads past its own share, which must still lie inside the block.
        const size_t positionBytes = stride < 12 ? stride : 12;
        const size_t read = shortVertices && count > 0 ? (size_t(count) - 1) * perVertex + positionBytes : bytes;
        if (size - at < bytes || size - at < read)
            return false;
        uint8_t* target = mesh.Lock(int32_t(first), int32_t(count));
        if (!target)
            return false;
        if (shortVertices)
            for (size_t v = 0; v < count; ++v)
                std::memcpy(target + v * stride, block.data() + at + v * perVertex, positionBytes);
        else
            std::memcpy(target, block.data() + at, bytes);
        mesh.Unlock();
        at += bytes;
        if (flags & 1)
        {
            if (size - at < 24)
                return false;
            float f[6];
            std::memcpy(f, block.data() + at, 24);
            at += 24;
            bool sane = true;
            for (float v : f)
                sane = sane && IsValid(v) && v > -1000000.0f && v < 1000000.0f;
            if (sane)
                mesh.SetBounds(Box3{GenericVec3(f[0], f[1], f[2]), GenericVec3(f[3], f[4], f[5])});
        }
    }
}

void ApplyNow(const eDeferredMeshUpdate& update)
{
    if (!update.view || !update.block || !update.view->mesh)
        return;
    if (ApplyMeshAnimation(*update.view->mesh, *update.block))
        return;
    if (eBone* bone = update.view->bone)
    {
        eSkeleton* skeleton = bone->RootSkeleton();
        char text[512];
        std::snprintf(text, sizeof text, "Invalid mesh animation: %s (%s)!", update.animation.c_str(),
                      DescribeEntity(skeleton ? skeleton->owner : nullptr).c_str());
        Warning(eReportPlace{"eBoneStateAnimationAction", 0}, text);
    }
}

void Queue(const eDeferredMeshUpdate& update)
{
    if (update.view)
        update.view->AddRef();
    Bone::DeferredUpdates().pending.push_back(update);
}

void CommitDeferredUpdates()
{
    Core::eScope scope("commit.anm");
    std::vector<eDeferredMeshUpdate>& commit = Bone::DeferredUpdates().commit;
    for (eDeferredMeshUpdate& update : commit)
        if (update.view)
        {
            ApplyNow(update);
            update.view->Release();
            update.view = nullptr;
        }
    commit.clear();
}

void ReleaseDeferredFor(eView* view)
{
    UvAnimationDetail::ReleaseList(Bone::DeferredUpdates().pending, view);
    if (!view)
        UvAnimationDetail::ReleaseList(Bone::DeferredUpdates().commit, nullptr);
}

void ReleaseAllDeferred()
{
    // Emptied, not only let go: nothing may swap them into a frame again after a scene ends.
    UvAnimationDetail::ReleaseList(Bone::DeferredUpdates().pending, nullptr);
    UvAnimationDetail::ReleaseList(Bone::DeferredUpdates().commit, nullptr);
    Bone::DeferredUpdates().pending.clear();
    Bone::DeferredUpdates().commit.clear();
}
