#pragma once
#include "low/l.h"
#include "mid/m.h"
