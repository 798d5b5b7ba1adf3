// Views made from one block of text "{Word ...}" as the skeleton and entity readers hand it to the
// view factory, in the reader's exception mode.
#pragma once

#include <string>

#include "data/sdl_reader.h"
#include "entity/view.h"

namespace KvTest
{
    // The view (count 1), or null with the data error's message.
    inline eView* ViewFromBlock(const std::string& block, std::string* error = nullptr, bool local = false)
    {
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText(block);
        try
        {
            reader.ReadBlockStart();
            reader.NextToken();
            eView* view = CreateView(reader, local, false);
            reader.ReadBlockEnd();
            reader.Close();
            return view;
        }
        catch (const eSDLError& e)
        {
            if (error)
                *error = e.Message();
            return nullptr;
        }
    }
}
