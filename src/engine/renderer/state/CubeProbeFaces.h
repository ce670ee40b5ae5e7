// The six views a reflection probe's cube map is rendered from, in the order of its faces (+X, -X,
// +Y, -Y, +Z, -Z): forward (the viewing direction), left and up of each.
#pragma once

constexpr int kCubeProbeFaces = 6;

constexpr float kCubeProbeFaceAxes[kCubeProbeFaces][3][3] = {
    {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}},
    {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}},
    {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}}, {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
};
