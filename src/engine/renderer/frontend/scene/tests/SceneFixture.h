// A registered renderer without GL for the front end's tests: the command queue's fixture with
// shaders made by the test (sort and sorted position set directly, as shader completion would set
// them), render entities, view definitions and the drops they cause.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

#include "engine/core/tests/DropMessage.h"
#include "engine/renderer/commands/tests/CommandQueueFixture.h"
#include "engine/renderer/frontend/scene/Scene.h"
#include "engine/renderer/frontend/scene/VisTests.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SceneRecords.h"

namespace TestSupport {

class SceneTest : public CommandQueueTest {
 protected:
  void SetUp() override {
    CommandQueueTest::SetUp();
    R_InitVisTests();
    // As the renderer's start leaves it: model 0 stands in for every bad handle, and the default
    // shader, which entities without a model draw with, sorts as opaque.
    R_ModelInit();
    rendererGlobals.defaultShader->sort = 3;
  }
  void TearDown() override {
    CommandQueueTest::TearDown();
    glConfigExt.realtimeLighting = false;
    glConfigExt.reflectionCubeMapsBuilt = false;
  }

  // A shader registered at the next handle, sorted by sort at sortedPosition.
  shader_t& MakeShader(const char* name, float sort, int sortedPosition) {
    shader_t& shader = ownShaders_.emplace_back();
    std::strncpy(shader.name, name, sizeof(shader.name) - 1);
    shader.sort = sort;
    shader.sortedPosition = sortedPosition;
    shader.index = shaderArrays.count;
    shaderArrays.byHandle[std::size_t(shaderArrays.count++)] = &shader;
    return shader;
  }

  static refEntity_t Entity(float x) {
    refEntity_t entity{};
    entity.reType = RT_MODEL;
    VectorSet(entity.origin, x, 0, 0);
    return entity;
  }

  // A 640 x 480 view along +x from the origin; without a world unless flags say otherwise.
  static refdef_t View(uint32_t flags = RDF_NOWORLDMODEL) {
    refdef_t view{};
    view.width = 640;
    view.height = 480;
    view.fovX = 90;
    view.fovY = 73.74f;
    VectorSet(view.viewAxis[0], 1, 0, 0);
    VectorSet(view.viewAxis[1], 0, 1, 0);
    VectorSet(view.viewAxis[2], 0, 0, 1);
    view.flags = flags;
    return view;
  }

  template <typename Command>
  std::vector<const Command*> QueuedOf() {
    std::vector<const Command*> found;
    for (const RenderCommand* command : Queued()) {
      if (auto* cast = dynamic_cast<const Command*>(command)) found.push_back(cast);
    }
    return found;
  }

 private:
  std::deque<shader_t> ownShaders_;
};

}  // namespace TestSupport
