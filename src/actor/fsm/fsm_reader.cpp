#include "actor/fsm/fsm.h"

#include "data/sdl_reader.h"

namespace Actor
{
    void eFsm::ReadBlock(int32_t phase, eSDLReader& reader) { eResource::ReadBlock(phase, reader); }
}
