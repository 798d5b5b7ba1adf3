# Outside libraries of the render back end: EGL and OpenGL (glvnd), the HLSL route (shaderc with the
# glslang and SPIRV-Tools archives linked statically, SPIRV-Cross), and the image codecs.
# Debian's shared libshaderc.so.1 leaves glslang symbols undefined, so only the combined archive works.
pkg_check_modules(KV_RENDER_GL REQUIRED IMPORTED_TARGET egl opengl)
pkg_check_modules(KV_RENDER_SPVC REQUIRED IMPORTED_TARGET spirv-cross-c-shared)
pkg_check_modules(KV_RENDER_IMAGES REQUIRED IMPORTED_TARGET libpng libturbojpeg)
target_link_libraries(${KV_AREA_TARGET} PUBLIC
  PkgConfig::KV_RENDER_GL PkgConfig::KV_RENDER_SPVC PkgConfig::KV_RENDER_IMAGES
  -l:libshaderc_combined.a
  -Wl,--start-group glslang SPIRV MachineIndependent OSDependent HLSL OGLCompiler GenericCodeGen
  SPIRV-Tools-opt SPIRV-Tools -Wl,--end-group
  kv::threads)
