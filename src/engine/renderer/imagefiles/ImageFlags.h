// The image flags: the first word of an image's parameters, kept in the image record. The bit
// values are fixed: the shader parser sets most of them, the readers add the block formats.
#pragma once

namespace ImageFlags {
// Never reduced by r_picMip or the dimension limits.
constexpr int NoPicmip = 0x1;
// Reduced to the screen size (r_imageFitScreen).
constexpr int FitScreen = 0x2;
// Texels are unit vectors: resampled and renormalised as such.
constexpr int NormalMap = 0x4;
constexpr int RGBA16F = 0x8;
constexpr int RGBA32F = 0x10;
constexpr int TwoComp16F = 0x20;
constexpr int TwoComp32F = 0x40;
constexpr int OneComp16F = 0x80;
constexpr int OneComp32F = 0x100;
constexpr int Depth16 = 0x200;
constexpr int Depth24 = 0x400;
constexpr int Depth32 = 0x800;
// Packed 24-bit depth and 8-bit stencil.
constexpr int DepthStencil = 0x1000;
// Colour-shifted on load, uploaded without alpha.
constexpr int Lightmap = 0x2000;
// 16-bit integer RGBA.
constexpr int RGBA16 = 0x4000;
// Keeps an alpha channel even when every texel is opaque.
constexpr int KeepAlpha = 0x8000;
// The image of an alpha-tested stage (set by the shader parser).
constexpr int AlphaTested = 0x10000;
// The upload chose an internal format with alpha.
constexpr int HasAlpha = 0x20000;
// The pixels are blocks of that compression; a compressed reader adds its flag with a picture.
constexpr int BC1 = 0x80000;   // DXT1
constexpr int BC2 = 0x100000;  // DXT3
constexpr int BC3 = 0x200000;  // DXT5
constexpr int BC4 = 0x400000;  // RGTC1, "ATI1"
constexpr int BC5 = 0x800000;  // RGTC2, "ATI2"
constexpr int Compressed = BC1 | BC2 | BC3 | BC4 | BC5;
constexpr int Float = RGBA16F | RGBA32F | TwoComp16F | TwoComp32F | OneComp16F | OneComp32F;
// 32-bit unsigned integer RGBA.
constexpr int RGBA32UI = 0x1000000;
// A cube map cached in the home path: the KTX reader reads the file from there.
constexpr int CachedCube = 0x2000000;
}  // namespace ImageFlags
