#include "zel/render/render_primitive.h"

#include "core/report.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/material.h"
#include "zel/render/render_context.h"
#include "zel/render/render_layers.h"

namespace Render
{
    void eOperation::Submit(eContext& context)
    {
        if (eLayer* layer = context.FindLayer(layerId))
            layer->operations.push_back(this);
    }

    void ePrimitive::SetMaterial(eMaterial* newMaterial, bool flag)
    {
        material = newMaterial;
        if (material)
            material->PreparePrimitive(*this, 0, flag ? 1u : 0u);
    }

    void ePrimitive::CopyFields(const ePrimitive& o)
    {
        layerId = o.layerId;
        transform = o.transform;
        painterData = o.painterData;
        subMesh = o.subMesh;
        colour = o.colour;
        baseVertex = o.baseVertex;
        startIndex = o.startIndex;
        primitiveCount = o.primitiveCount;
        firstVertex = o.firstVertex;
        vertexCount = o.vertexCount;
        opacity = o.opacity;
        secondFactor = o.secondFactor;
        lightSet = o.lightSet;
        materialMode = o.materialMode;
        passCount = o.passCount;
        sortValue = o.sortValue;
        vertexFormat = o.vertexFormat;
        points[0] = o.points[0];
        points[1] = o.points[1];
        flags = o.flags;
        painterData2 = o.painterData2;
        mesh = o.mesh;
        material = o.material;
        target = o.target;
        lights = o.lights;
        materialParameters = o.materialParameters;
        fadeStart = o.fadeStart;
    }

    void ApplyVertexFormat(const ePrimitive& primitive)
    {
        if (eHwDeviceContext* device = CurrentDeviceContext())
            device->SetVertexFormat(primitive.vertexFormat);
    }

    void ePrimitive::Execute(eContext& context)
    {
        ApplyVertexFormat(*this);
        for (int32_t pass = 0; pass < passCount; ++pass)
        {
            if (material)
                material->Apply(pass, *this);
            if (mesh)
                mesh->Draw(context, *this);
            if (material)
                material->EndPass(pass, *this);
        }
    }

    // ---- target operations

    eTarget::~eTarget()
    {
        if (colour)
            colour->Release();
        if (depth)
            depth->Release();
    }

    eTargetRc::eTargetRc(eTarget* newTarget, eContext* newContext) : target(newTarget), context(newContext)
    {
        layerId = -1;
        if (target)
            target->AddRef();
    }

    eTargetRc::~eTargetRc()
    {
        if (context)
            ReleaseContext(context);
        if (target)
            target->Release();
    }

    void eTargetRc::Execute(eContext& caller)
    {
        if (!context || !target || !target->ColourSurface())
            return;
        {
            eContextScope scope(context);
            context->SetMainTarget(target->ColourSurface(), target->DepthSurface(), nullptr);
            context->RestoreMainTarget(true);
            context->Render(true);
        }
        caller.BindTarget();
        if (eHwDeviceContext* device = CurrentDeviceContext())
        {
            eHwViewport viewport;
            if (caller.boundEntry >= 0)
            {
                const int32_t* r = caller.targets[size_t(caller.boundEntry)].rect;
                viewport.left = r[0];
                viewport.top = r[1];
                viewport.right = r[2];
                viewport.bottom = r[3];
            }
            device->SetViewport(viewport);
        }
        if (eLayer* layer = caller.FindLayer(layerId))
            layer->SetCameraConstants();
    }

    // ---- the heap

    eHeap::eHeap()
    {
        blocks.push_back(eBlock{0, std::make_unique<ePrimitive[]>(kBlockSize)});
    }

    eHeap::~eHeap() = default;

    ePrimitive* eHeap::New(const ePrimitive* from)
    {
        ePrimitive* slot = nullptr;
        if (!freeSlots.empty())
        {
            slot = freeSlots.back();
            freeSlots.pop_back();
        }
        else
        {
            if (blocks.back().used == kBlockSize)
                blocks.push_back(eBlock{0, std::make_unique<ePrimitive[]>(kBlockSize)});
            eBlock& block = blocks.back();
            slot = &block.slots[block.used++];
        }
        ++live;
        *slot = ePrimitive{};
        slot->heap = this;
        if (from)
            slot->CopyFields(*from);
        return slot;
    }

    void eHeap::Release(ePrimitive* primitive)
    {
        if (!primitive)
            return;
        if (primitive->heap != this)
            FatalError(eReportPlace{"eHeap", 97}, "Attempting to release object that does not belong to this heap", APP_ERROR);
        primitive->heap = nullptr;  // a second release of the slot is refused like a stranger's
        freeSlots.push_back(primitive);
        --live;
    }
}
