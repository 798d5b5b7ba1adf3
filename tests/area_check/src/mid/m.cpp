#include "mid/m.h"
  #  include "mid/deep/d.h" // a comment
