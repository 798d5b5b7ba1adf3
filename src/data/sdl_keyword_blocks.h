#pragma once
// A block body made of keyword sub-blocks "{" keyword ... "}", the form most definition blocks take.
// apply reads one sub-block's content and answers false for a keyword the body does not take,
// which is the data error "unexpected token" reported from source in the reader's mode.

#include <cstdint>

#include "data/sdl_reader.h"

template <class Apply>
void ReadKeywordBlocks(eSDLReader& reader, const char* source, Apply apply)
{
    while (reader.Peek(TOKEN_BLOCK_START))
    {
        const int32_t id = reader.ReadKeywordBlock();
        if (!apply(id))
            reader.ReportError(source, 0, "unexpected token");
        reader.ReadBlockEnd();
    }
}
