#include "zel/render/device/gl_formats.h"

namespace Render
{
    namespace Gl
    {
        eFormatInfo FormatInfo(uint32_t f, bool depthFlagged)
        {
            switch (f)
            {
            case HWFMT_A8R8G8B8: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
            case HWFMT_X8R8G8B8:
            case HWFMT_A8B8G8R8: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
            case HWFMT_R32F: return {GL_R32F, GL_RED, GL_FLOAT};
            case HWFMT_R32U: return {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT};
            case HWFMT_R32T:
                return depthFlagged ? eFormatInfo{GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, false, true}
                                    : eFormatInfo{GL_R32F, GL_RED, GL_FLOAT};
            case HWFMT_DXT1: return {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true};
            case HWFMT_DXT3: return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true};
            case HWFMT_DXT5: return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true};
            case HWFMT_BC5: return {GL_COMPRESSED_RG_RGTC2, 0, 0, true};
            case HWFMT_BC5S: return {GL_COMPRESSED_SIGNED_RG_RGTC2, 0, 0, true};
            case HWFMT_D32F: return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, false, true};
            case HWFMT_D24S8:
            case HWFMT_R24G8T:
            case HWFMT_R24X8: return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false, true, true};
            case HWFMT_A16B16G16R16F: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
            default: return {};
            }
        }

        GLenum TextureTarget(const eTextureCore& c)
        {
            if (c.volume3d)
                return GL_TEXTURE_3D;
            if (c.kind == HWRES_TEXTURE_CUBE)
                return c.arraySize > 6 ? GL_TEXTURE_CUBE_MAP_ARRAY : GL_TEXTURE_CUBE_MAP;
            if (c.samples > 1)
                return c.arraySize > 1 ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_TEXTURE_2D_MULTISAMPLE;
            if (c.arraySize > 1)
                return GL_TEXTURE_2D_ARRAY;
            return GL_TEXTURE_2D;
        }

        bool Layered(GLenum target)
        {
            return target != GL_TEXTURE_2D && target != GL_TEXTURE_2D_MULTISAMPLE;
        }

        GLenum CompareFunction(uint32_t f)
        {
            switch (f)
            {
            case 1: return GL_NEVER;
            case 3: return GL_LESS;
            case 4: return GL_LEQUAL;
            case 5: return GL_GREATER;
            case 6: return GL_GEQUAL;
            case 7: return GL_EQUAL;
            case 8: return GL_NOTEQUAL;
            default: return GL_ALWAYS;
            }
        }

        GLenum BlendFactor(uint32_t f, bool alpha)
        {
            static const GLenum kColour[10] = {GL_ZERO,      GL_ONE,         GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                               GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA,
                                               GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};
            static const GLenum kAlpha[10] = {GL_ZERO,      GL_ONE,         GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                              GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA,
                                              GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};
            return f < 10 ? (alpha ? kAlpha[f] : kColour[f]) : GL_ZERO;
        }

        GLenum BlendEquation(uint32_t op)
        {
            switch (op)
            {
            case 2: return GL_FUNC_SUBTRACT;
            case 3: return GL_MIN;
            case 4: return GL_MAX;
            case 5: return GL_FUNC_REVERSE_SUBTRACT;
            default: return GL_FUNC_ADD;
            }
        }

        GLenum AddressMode(uint32_t m)
        {
            return m == 0 ? GL_REPEAT : m == 2 ? GL_MIRRORED_REPEAT : GL_CLAMP_TO_EDGE;
        }
    }
}
