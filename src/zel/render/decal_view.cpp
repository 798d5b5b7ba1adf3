#include "zel/render/decal_view.h"

#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"

namespace DecalViewDetail
{
    eSDLKeyword* keywords = nullptr;
    eSDLKeyword kDynamic(keywords, "Dynamic", 952);

    eView* Make(const eResourceName&)
    {
        return eReferenced::New<eDecalView>();
    }
    struct eRegistration
    {
        eRegistration() { RegisterViewMaker("decalview", &Make); }
    } registration;
}

eDecalView::eDecalView()
{
    decalView = true;
    flags |= GETS_SHADOWS | GROUND;
    spriteFlags |= PROJECTED;
}

void eDecalView::CopyFrom(const eResource& source, uint32_t copyFlags)
{
    eSpriteView::CopyFrom(source, copyFlags);
    const auto& other = static_cast<const eDecalView&>(source);
    decalFlags = other.decalFlags;
    decalView = other.decalView;
    decalOrder = other.decalOrder;
}

void eDecalView::ReadBlock(int32_t phase, eSDLReader& reader)
{
    if (phase == 0)
    {
        reader.PushKeywords(DecalViewDetail::keywords);
        if (reader.Peek(TOKEN_KEYWORD))
        {
            reader.ReadKeyword();
            reader.PopKeywords();
            decalFlags |= DYNAMIC;
            return;
        }
        reader.PopKeywords();
    }
    eSpriteView::ReadBlock(phase, reader);
}
