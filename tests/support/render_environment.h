// What every test program that makes a "gl45" device sets before its first EGL call: llvmpipe (its
// images are compared), a fixed rasteriser thread count, and Mesa's shader cache kept out of the
// user's folders; death tests fork with the device thread running.
#pragma once

namespace KvTest
{
    void SetUpRenderEnvironment();
}
