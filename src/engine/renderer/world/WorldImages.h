// The images a world load makes: lightmaps, deluxe maps and the light grid's two 3D images. The
// loader hands their texels or file names to a maker; the renderer's maker uploads them through
// the image registry, while tests and the fuzzer, which run without GL, give a stand-in.
#pragma once

#include <cstdint>

struct image_t;

// What each image is, which sets its parameters (flags, filter, wraps).
enum class WorldImageKind {
  InternalLightmap,  // from the lightmap lump
  RgbeLightmap,      // from a ".hdr" file
  FileLightmap,      // an image file of the map's directory
  FileDeluxeMap,
  RgbeDeluxeMap,  // an image file beside ".hdr" lightmaps
  InternalDeluxeMap,
  LightGrid,         // bounds x × y × z texels, linear filter
  DefaultLightGrid,  // the one-point grid
};

struct WorldImageMaker {
  // width × height × depth RGBA texels (depth 1 for 2D images).
  image_t* (*create)(const char* name, const std::uint8_t* rgba, int width, int height, int depth,
                     WorldImageKind kind) = nullptr;
  // The image file of that name, or null when none loads.
  image_t* (*find)(const char* name, WorldImageKind kind) = nullptr;
};
