// The shared 3D math: vectors and angles, matrices, quaternions, transforms, boxes and planes.
#pragma once

#include "engine/core/MathBounds.h"
#include "engine/core/MathMatrix.h"
#include "engine/core/MathPlane.h"
#include "engine/core/MathQuaternion.h"
#include "engine/core/MathTransform.h"
#include "engine/core/MathVector.h"
