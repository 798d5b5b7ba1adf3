#include "actor/fsm/fsm.h"

#include "data/sdl_reader.h"
#include "data/sdl_writer.h"

namespace Actor
{
    void eFsm::WriteState(eSDLWriter&) const {}
    void eFsm::ReadState(eSDLReader&) {}
}
