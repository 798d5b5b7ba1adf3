#pragma once
// Poly views: a model (".ply", a poly mesh) shown at a bone. The poly view is also the resource the
// repository makes for a model file, so a "VolumeView" block naming a model yields a copy of the
// cached poly view, its model shared with every other view of that file. The view binds the
// model's skin to its skeleton, swaps the model for its "F#S.ply" variant and the model's textures
// for their variants when the entity's texture-modification set changes, and queues the model on
// the render context every frame.
//
// Texture modifications are applied on the loading or main thread; Paint runs in the scene's paint
// jobs and only reads the view.

#include "entity/view.h"

#include <cstdint>
#include <string>

class ePolyMesh;

class ePolyView : public eView
{
public:
    // Primitive flags of the shadow passes the view stays out of.
    static constexpr uint32_t PRIMITIVE_NO_CAST = 0x80;
    static constexpr uint32_t PRIMITIVE_NO_RECEIVE = 0x100;
    static constexpr uint32_t PRIMITIVE_ONLY_SHADOWS = 0x80000;
    // Shadow settings a render context may carry: casting off, receiving off.
    static constexpr uint32_t SHADOWS_NO_CAST = 0x800;
    static constexpr uint32_t SHADOWS_NO_RECEIVE = 0x400;

    explicit ePolyView(const eResourceName& file = eResourceName());
    ~ePolyView() override;

    void Load(IO::eStream& stream) override;
    eResource* CreateSameClass() const override { return eReferenced::New<ePolyView>(); }
    void CopyFrom(const eResource& source, uint32_t copyFlags) override;
    int32_t Kind() const override { return KIND_MESH; }
    void OnBoneSet() override;
    void Update(eBone* bone) override;
    void PrepareResources(uint32_t prepareFlags) override;
    int32_t Bounds(Box3& out, const Matrix4x3& boneWorld) const override;
    void Paint(ePaintContext& context, const Matrix4x3& boneWorld) override;
    void VisitTexMods(eTexModVisit& visit) override;

    // The primitive flags of the view's draws under a context's shadow settings (null: none).
    uint32_t PrimitiveFlags(const uint32_t* shadowSettings) const;

    void SetModel(ePolyMesh* newModel);
    // Shows another model file; the variant text names the modification it shows ("" the base).
    void ReplaceModel(const eResourceName& path, const std::string& variant);
    void CopyModel(const ePolyView& source, uint32_t copyFlags);

    ePolyMesh* Model() const { return model; }
    const eTag& VariantTag() const { return variantTag; }
    const eResourceName& FileName() const { return fileName; }

private:
    void TextureVariants(eTexModVisit& visit);

    eTag auxiliaryTag;
    int32_t auxiliaryIndex = -1;
    eTag variantTag;
    eResourceName fileName;
    std::string folder;
    ePolyMesh* model = nullptr;
    int16_t textureState = 0;
};
