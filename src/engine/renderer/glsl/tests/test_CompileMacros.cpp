// The compile macros: their bits, define lists, conflicts, requirements and attributes.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/System.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/glsl/CompileMacros.h"
#include "engine/renderer/glsl/GLShader.h"
#include "engine/renderer/glsl/tests/TestPrograms.h"

namespace {

// Every macro that refuses another, ten of them.
class GLShader_testConflicts : public GLShader,
                               public GLCompileMacro_USE_BSP_SURFACE,
                               public GLCompileMacro_USE_VERTEX_SKINNING,
                               public GLCompileMacro_USE_VERTEX_ANIMATION,
                               public GLCompileMacro_USE_TCGEN_ENVIRONMENT,
                               public GLCompileMacro_USE_TCGEN_LIGHTMAP,
                               public GLCompileMacro_USE_DELUXE_MAPPING,
                               public GLCompileMacro_USE_GRID_LIGHTING,
                               public GLCompileMacro_USE_GRID_DELUXE_MAPPING,
                               public GLCompileMacro_USE_REFLECTIVE_SPECULAR,
                               public GLCompileMacro_USE_PHYSICAL_MAPPING {
 public:
  // Base classes are built in the order of the class head, whatever the order here, so GLShader
  // exists before any macro receives this. The macros take their bits in that same order, from 1
  // << 0 for USE_BSP_SURFACE to 1 << 9 for USE_PHYSICAL_MAPPING. The tests below spell these bits
  // out, so a base that moves needs them changed too.
  GLShader_testConflicts()
      : GLShader("testConflicts", "testConflicts", ATTR_POSITION),
        GLCompileMacro_USE_BSP_SURFACE(this),
        GLCompileMacro_USE_VERTEX_SKINNING(this),
        GLCompileMacro_USE_VERTEX_ANIMATION(this),
        GLCompileMacro_USE_TCGEN_ENVIRONMENT(this),
        GLCompileMacro_USE_TCGEN_LIGHTMAP(this),
        GLCompileMacro_USE_DELUXE_MAPPING(this),
        GLCompileMacro_USE_GRID_LIGHTING(this),
        GLCompileMacro_USE_GRID_DELUXE_MAPPING(this),
        GLCompileMacro_USE_REFLECTIVE_SPECULAR(this),
        GLCompileMacro_USE_PHYSICAL_MAPPING(this) {}
};

// One macro too many.
class GLShader_testEleven : public GLShader_testConflicts, public GLCompileMacro_USE_SHADOWING {
 public:
  // The ten macros of the base class register first, which makes USE_SHADOWING the eleventh. The
  // exception therefore leaves this constructor, and no object comes into being.
  GLShader_testEleven() : GLCompileMacro_USE_SHADOWING(this) {}
};

// The generic program's macros.
class GLShader_testGeneric : public GLShader,
                             public GLCompileMacro_USE_VERTEX_SKINNING,
                             public GLCompileMacro_USE_VERTEX_ANIMATION,
                             public GLCompileMacro_USE_TCGEN_ENVIRONMENT,
                             public GLCompileMacro_USE_TCGEN_LIGHTMAP,
                             public GLCompileMacro_USE_DEPTH_FADE {
 public:
  // By base order the bits are skinning 1, animation 2, environment 4, lightmap 8 and depth fade
  // 16. The masks written as plain numbers in the tests below rely on this.
  GLShader_testGeneric()
      : GLShader("testGeneric", "testGeneric", ATTR_POSITION | ATTR_TEXCOORD | ATTR_QTANGENT),
        GLCompileMacro_USE_VERTEX_SKINNING(this),
        GLCompileMacro_USE_VERTEX_ANIMATION(this),
        GLCompileMacro_USE_TCGEN_ENVIRONMENT(this),
        GLCompileMacro_USE_TCGEN_LIGHTMAP(this),
        GLCompileMacro_USE_DEPTH_FADE(this) {}
};

class CompileMacros : public ::testing::Test {
 protected:
  void SetUp() override {
    glConfigExt = {};
    // Without this flag any mask with USE_VERTEX_SKINNING in it is refused, so the tests start
    // with it on and switch it off where that is what they check.
    glConfigExt.vboVertexSkinningAvailable = true;
  }
  void TearDown() override { glConfigExt = {}; }
};

TEST_F(CompileMacros, EveryTypeHasItsNumberNameAndBit) {
  GLShader_testConflicts program;
  const auto& macros = program.GetCompileMacros();
  ASSERT_EQ(macros.size(), 10u);
  const CompileMacroType types[] = {
      CompileMacroType::USE_BSP_SURFACE,         CompileMacroType::USE_VERTEX_SKINNING,
      CompileMacroType::USE_VERTEX_ANIMATION,    CompileMacroType::USE_TCGEN_ENVIRONMENT,
      CompileMacroType::USE_TCGEN_LIGHTMAP,      CompileMacroType::USE_DELUXE_MAPPING,
      CompileMacroType::USE_GRID_LIGHTING,       CompileMacroType::USE_GRID_DELUXE_MAPPING,
      CompileMacroType::USE_REFLECTIVE_SPECULAR, CompileMacroType::USE_PHYSICAL_MAPPING};
  // A macro's type number is fixed, while its bit depends on the program: USE_REFLECTIVE_SPECULAR
  // is type 10 but, as the ninth macro here, has bit 1 << 8.
  const int numbers[] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 14};
  for (std::size_t i = 0; i < macros.size(); ++i) {
    EXPECT_EQ(macros[i]->GetBit(), 1u << i);
    EXPECT_EQ(macros[i]->GetType(), types[i]);
    EXPECT_EQ(int(macros[i]->GetType()), numbers[i]);
  }
  // The qualified name picks which of the ten macro bases is meant.
  EXPECT_STREQ(program.GLCompileMacro_USE_GRID_DELUXE_MAPPING::GetName(),
               "USE_GRID_DELUXE_MAPPING");
  // The table is indexed by type number, so its rows have to keep the order of the enum. These
  // rows are for macros the program does not have.
  EXPECT_STREQ(kCompileMacros[int(CompileMacroType::LIGHT_DIRECTIONAL)].name, "LIGHT_DIRECTIONAL");
  EXPECT_STREQ(kCompileMacros[int(CompileMacroType::USE_SHADOWING)].name, "USE_SHADOWING");
  EXPECT_STREQ(kCompileMacros[int(CompileMacroType::USE_HEIGHTMAP_IN_NORMALMAP)].name,
               "USE_HEIGHTMAP_IN_NORMALMAP");

  // Switching a macro on twice or off twice changes nothing.
  program.GLCompileMacro_USE_GRID_LIGHTING::SetEnabled(true);
  program.GLCompileMacro_USE_GRID_LIGHTING::SetEnabled(true);
  EXPECT_EQ(program.GetActiveMacros(), 1u << 6);
  // USE_BSP_SURFACE was never on, so clearing it must leave the mask at 64. The next line then
  // clears the one bit that is set.
  program.GLCompileMacro_USE_BSP_SURFACE::SetEnabled(false);
  program.GLCompileMacro_USE_GRID_LIGHTING::SetEnabled(false);
  EXPECT_EQ(program.GetActiveMacros(), 0u);
}

TEST_F(CompileMacros, ConflictingPairsAreRefusedFromEitherSide) {
  GLShader_testConflicts program;
  // The bits in the base order of GLShader_testConflicts. SPECULAR and PHYSICAL are 1 << 8 and 1
  // << 9 here, not their type numbers 10 and 14.
  constexpr int BSP = 1 << 0, SKIN = 1 << 1, ANIM = 1 << 2, ENV = 1 << 3, LM = 1 << 4,
                DELUXE = 1 << 5, GRID = 1 << 6, GRID_DELUXE = 1 << 7, SPECULAR = 1 << 8,
                PHYSICAL = 1 << 9;
  const struct {
    int mask;
    const char* macros;  // null: refused
  } cases[] = {
      {0, ""},
      {BSP | GRID_DELUXE, nullptr},
      {SKIN | ANIM, nullptr},
      {ENV | LM, nullptr},
      {DELUXE | GRID, nullptr},
      {DELUXE | GRID_DELUXE, nullptr},
      // Only the specular side names the other.
      {SPECULAR | PHYSICAL, nullptr},
      {GRID | GRID_DELUXE, "USE_GRID_LIGHTING USE_GRID_DELUXE_MAPPING "},
      {BSP | GRID, "USE_BSP_SURFACE USE_GRID_LIGHTING "},
      {BSP | DELUXE | SPECULAR, "USE_BSP_SURFACE USE_DELUXE_MAPPING USE_REFLECTIVE_SPECULAR "},
      {PHYSICAL | SKIN | LM, "USE_VERTEX_SKINNING USE_TCGEN_LIGHTMAP USE_PHYSICAL_MAPPING "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    // The old text shows that the list replaces the string's content: mask 0 has to leave it
    // empty.
    std::string macros = "old text";
    // One conflicting pair is enough to refuse the whole mask. An accepted list follows the bits,
    // not the way the mask is written: PHYSICAL | SKIN | LM starts with USE_VERTEX_SKINNING, and
    // each name ends in a space.
    EXPECT_EQ(program.GetCompileMacrosString(c.mask, macros), c.macros != nullptr);
    if (c.macros != nullptr) {
      EXPECT_EQ(macros, c.macros);
    }
  }
}

TEST_F(CompileMacros, SkinningIsRefusedWithoutGPUSkinning) {
  GLShader_testGeneric program;
  std::string macros;
  EXPECT_TRUE(program.GetCompileMacrosString(1 | 16, macros));
  EXPECT_EQ(macros, "USE_VERTEX_SKINNING USE_DEPTH_FADE ");
  // The flag is read at each call, so the same program object now answers differently.
  glConfigExt.vboVertexSkinningAvailable = false;
  for (int mask = 0; mask < 32; ++mask) {
    // Bit 1 is skinning, and 12 is environment and lightmap together, which refuse each other.
    // Mask 22 (2 + 4 + 16) passes, mask 12 does not. The conflict of skinning with animation needs
    // no term of its own, as skinning alone already refuses the mask.
    EXPECT_EQ(program.GetCompileMacrosString(mask, macros), (mask & 1) == 0 && (mask & 12) != 12)
        << mask;
  }
}

TEST_F(CompileMacros, ActiveMacrosAddTheirAttributes) {
  GLShader_testGeneric program;
  EXPECT_EQ(program.GetVertexAttributes(), 7);
  program.GLCompileMacro_USE_VERTEX_SKINNING::SetEnabled(true);
  program.GLCompileMacro_USE_TCGEN_ENVIRONMENT::SetEnabled(true);
  // Skinning brings 16. The 4 is already part of the program's own 7, so the environment macro
  // changes nothing in the sum.
  EXPECT_EQ(program.GetVertexAttributes(), 7 | 16 | 4);
  program.SetOptionalVertexAttribute(ATTR_COLOR, true);
  program.GLCompileMacro_USE_VERTEX_SKINNING::SetEnabled(false);
  program.GLCompileMacro_USE_VERTEX_ANIMATION::SetEnabled(true);
  // The 16 has to go with skinning, while the program's own attributes stay. The colour that was
  // asked for and the animation macro together bring 8, 32 and 64.
  EXPECT_EQ(program.GetVertexAttributes(), 7 | 8 | 32 | 64);
}

TEST_F(CompileMacros, TheEleventhMacroDropsTheGame) {
  Sys::ForgetDrops();
  try {
    GLShader_testEleven program;
    FAIL() << "eleven macros were registered";
  } catch (const Sys::DropErr& drop) {
    EXPECT_STREQ(drop.what(), "Can't register more than 10 compile macros for a single shader");
  }
}

TEST_F(CompileMacros, AFixedDefineFollowsTheList) {
  GLSLTest::GLShader_testFeatures program;
  std::string macros;
  ASSERT_TRUE(program.GetCompileMacrosString(0, macros));
  EXPECT_EQ(macros, "");
  // The fixed define has no bit and is not in the list for mask 0. This call adds to the string
  // instead of replacing it, so it has to come after GetCompileMacrosString.
  program.AppendCompileMacros(macros);
  EXPECT_EQ(macros, "TEST_FIXED ");
}

}  // namespace
