// The steps of completion that fold and switch the working stages: the lightmap collapse, the
// duplicate check with the reflection and lighting collapses, the stages switched by the
// renderer's features, and the lighting features each stage uses.
//
// Main thread only.
#pragma once

// Folds a colour and a lightmap stage into one lit stage, warns about duplicate stage types and
// folds normal, specular and glow maps into the stages that draw with them.
void CollapseStages();
// Switches stages on or off by the renderer's features (r_showLightMaps first).
void SwitchStagesByFeature();
// Decides which lighting features each stage uses, with the fallback images of the rest.
void SetLightingFeatures();
