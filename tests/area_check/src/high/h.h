#pragma once
#include <vector>
#include "platform/anything.h"
#include "low/l.h"
#include "mid/m.h"
#include "support/helper.h"
