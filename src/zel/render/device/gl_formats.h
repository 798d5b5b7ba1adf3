// The engine's formats, comparisons, blend factors and address modes as GL enums, for the "gl45" device
// (see the format table of the device's design).
#pragma once

#include <cstdint>

#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

// Extension enums the core header leaves out (anisotropic filtering, S3TC).
#ifndef GL_TEXTURE_MAX_ANISOTROPY
#define GL_TEXTURE_MAX_ANISOTROPY 0x84FE
#endif
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif

#include "zel/render/device/hw_objects.h"

namespace Render
{
    namespace Gl
    {
        struct eFormatInfo
        {
            GLenum internal = 0;
            GLenum format = 0;  // upload/readback format (0 for compressed)
            GLenum type = 0;
            bool compressed = false;
            bool depth = false;
            bool stencil = false;
        };

        // The GL formats of an engine format (a depth-flagged R32T is a depth texture); all zero when GL
        // has none.
        eFormatInfo FormatInfo(uint32_t f, bool depthFlagged);
        // The GL target a texture is made as: 3-D for volumes, cube (array), multisampled (array), 2-D
        // array or 2-D.
        GLenum TextureTarget(const eTextureCore& c);
        // Whether attaching or binding an image of the target names a layer.
        bool Layered(GLenum target);
        // The engine's comparison, blend, equation and address codes as GL enums.
        GLenum CompareFunction(uint32_t f);
        GLenum BlendFactor(uint32_t f, bool alpha);
        GLenum BlendEquation(uint32_t op);
        GLenum AddressMode(uint32_t m);
    }
}
