#include "entity/view.h"
#include "zel/render/render_layers.h"

namespace
{
    // Views read their "Layer" by the renderer's layer names.
    struct eViewLayerNames
    {
        eViewLayerNames() { SetViewLayerLookup(&Render::LayerIdOfName); }
    } viewLayerNames;
}
