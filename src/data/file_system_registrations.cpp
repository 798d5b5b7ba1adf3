// The debug switch of the block-text matrix readers; no value read depends on it.

#include "core/console_variable.h"

namespace FileSystemRegistrationsDetail
{
    Core::eConsoleBool dbg_matrixLoad("dbg_matrixLoad", false);
}
