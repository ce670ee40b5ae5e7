// How the loaded world and the models on it are lit, from the renderer's light mode (0 full
// bright, 1 vertex, 2 grid, 3 lightmaps) and what the world brought.
#pragma once

struct WorldLighting {
  bool lightMapping;            // the world has lightmaps
  bool deluxeMapping;           // and deluxe maps beside them
  bool deluxeAvailable;         // the renderer can use deluxe maps
  bool gridImage1, gridImage2;  // the light grid's images exist
  int overBrightBits;
  bool overbrightClamping;
};

struct WorldLightModes {
  int worldLightMode;
  int worldDeluxeMode;
  int modelLightMode;
  int modelDeluxeMode;
  float mapLightFactor;  // what shading multiplies lightmaps by when they were not shifted
};

WorldLightModes R_ChooseWorldLightModes(int lightMode, const WorldLighting& world);
