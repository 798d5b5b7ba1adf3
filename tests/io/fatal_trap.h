#pragma once
// The data and io tests name the shared fatal trap by their own namespace.

#include "support/fatal_trap.h"

namespace KvDataTest
{
    using KvTest::FatalMessage;
}
