// The stage keywords that generate colours, alphas and texture coordinates, modify texture
// coordinates, mask writes and give material parameters.
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/Log.h"
#include "engine/core/MathMatrix.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/core/Tokenizer.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/shaders/expressions/ExpressionParser.h"
#include "engine/renderer/shaders/expressions/ShaderTables.h"
#include "engine/renderer/shaders/registry/StageParse.h"
#include "engine/renderer/shaders/registry/WorkingShader.h"

namespace {

// Stays on the current line: at its end the word is empty, which callers take as a missing
// parameter.
const char* NextWord(StageParse& parse) { return COM_ParseExt(parse.text, false); }

void Expression(StageParse& parse, shaderExpression_t& expression) {
  ParseExpression(parse.text, expression, StageShaderName());
}

// Component × 255, clamped: a value a little over 1 stays white, a huge one stays defined.
uint8_t ColorByte(float component) {
  float scaled = component * 255.0f;
  // Written as a negation so that NaN also ends here, since converting it to a byte is undefined.
  // The result is cut, not rounded: 0.5 gives 127.5 and so 127.
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return uint8_t(scaled);
}

// A word that sets the colour source and nothing else; words with parameters or side effects are
// handled in RgbGen itself.
struct ColorWord {
  const char* word;
  colorSource_t rgbGen;
};
constexpr ColorWord kPlainColorWords[] = {
    {"identity", colorSource_t::IDENTITY},  {"identityLighting", colorSource_t::IDENTITY_LIGHTING},
    {"entity", colorSource_t::ENTITY},      {"oneMinusEntity", colorSource_t::ONE_MINUS_ENTITY},
    {"exactVertex", colorSource_t::VERTEX}, {"oneMinusVertex", colorSource_t::ONE_MINUS_VERTEX},
};

// Gives true even when the word is missing or unknown: after the warning the stage goes on with
// the colour source it had. TcMod, in contrast, fails on such input.
bool RgbGen(StageParse& parse) {
  shaderStage_t& stage = parse.stage;
  const char* word = NextWord(parse);
  if (word[0] == '\0') {
    Log::Warn("missing parameters for rgbGen in shader '%s'", StageShaderName());
    return true;
  }
  if (T_stricmp(word, "wave") == 0) {
    ReadWaveForm(parse.text, stage.rgbWaveForm);
    stage.rgbGen = colorSource_t::WAVE;
  } else if (T_stricmp(word, "const") == 0) {
    // A malformed vector keeps the components read before it broke.
    constexpr float kUnread = std::numeric_limits<float>::quiet_NaN();
    // NaN marks a component that was not read. If only 1 and 0.5 are read, the first two bytes
    // become 255 and 127 and the third keeps its value.
    float color[3] = {kUnread, kUnread, kUnread};
    ReadVector3(parse.text, color);
    for (int i = 0; i < 3; ++i) {
      if (!std::isnan(color[i])) stage.constColor[i] = ColorByte(color[i]);
    }
    stage.rgbGen = colorSource_t::CONST;
  } else if (T_stricmp(word, "vertex") == 0) {
    stage.rgbGen = colorSource_t::VERTEX;
    // Alpha follows the vertices only while it is still IDENTITY, so another source chosen earlier
    // in the stage is kept.
    if (stage.alphaGen == alphaSource_t::IDENTITY) stage.alphaGen = alphaSource_t::VERTEX;
  } else if (T_stricmp(word, "lightingDiffuse") == 0) {
    // This changes the stage's type as well, so the collapse treats it as the diffuse stage that
    // normal, specular and glow maps fold into.
    stage.type = stageKind_t::DIFFUSEMAP;
    stage.rgbGen = colorSource_t::IDENTITY_LIGHTING;
  } else {
    for (const ColorWord& color : kPlainColorWords) {
      if (T_stricmp(word, color.word) == 0) {
        stage.rgbGen = color.rgbGen;
        return true;
      }
    }
    Log::Warn("unknown rgbGen parameter '%s' in shader '%s'", word, StageShaderName());
  }
  return true;
}

// The alpha counterpart of ColorWord: words that need no parameter and change only the alpha
// source.
struct AlphaWord {
  const char* word;
  alphaSource_t alphaGen;
};
constexpr AlphaWord kPlainAlphaWords[] = {
    {"identity", alphaSource_t::IDENTITY},
    {"entity", alphaSource_t::ENTITY},
    {"oneMinusEntity", alphaSource_t::ONE_MINUS_ENTITY},
    {"vertex", alphaSource_t::VERTEX},
    {"oneMinusVertex", alphaSource_t::ONE_MINUS_VERTEX},
};

// Like RgbGen it gives true after any warning, and an unknown word leaves the alpha source alone.
bool AlphaGen(StageParse& parse) {
  shaderStage_t& stage = parse.stage;
  const char* word = NextWord(parse);
  if (word[0] == '\0') {
    Log::Warn("missing parameters for alphaGen in shader '%s'", StageShaderName());
    return true;
  }
  if (T_stricmp(word, "wave") == 0) {
    ReadWaveForm(parse.text, stage.alphaWaveForm);
    stage.alphaGen = alphaSource_t::WAVE;
  } else if (T_stricmp(word, "const") == 0) {
    const char* value = NextWord(parse);
    // Without a value the source still becomes CONST and the alpha byte keeps what it held. The
    // colour bytes 0 to 2 belong to rgbGen const, so the two can be combined.
    if (value[0] != '\0') stage.constColor[3] = ColorByte(ParseScriptFloat(value));
    stage.alphaGen = alphaSource_t::CONST;
  } else if (T_stricmp(word, "lightingSpecular") == 0) {
    // Known but not supported: it only warns, and the stage keeps its alpha source.
    Log::Warn("alphaGen lightingSpecular keyword not supported in shader '%s'", StageShaderName());
  } else if (T_stricmp(word, "portal") == 0) {
    // Also makes the stage a portal map. The range belongs to the whole shader, so the last stage
    // that gives one decides; without a number it stays as it was.
    stage.alphaGen = alphaSource_t::PORTAL;
    stage.type = stageKind_t::PORTALMAP;
    const char* range = NextWord(parse);
    if (range[0] != '\0') workingShader.shader.portalRange = ParseScriptFloat(range);
  } else {
    for (const AlphaWord& alpha : kPlainAlphaWords) {
      if (T_stricmp(word, alpha.word) == 0) {
        stage.alphaGen = alpha.alphaGen;
        return true;
      }
    }
    Log::Warn("unknown alphaGen parameter '%s' in shader '%s'", word, StageShaderName());
  }
  return true;
}

// One expression serves all three channels, unlike the keywords red, green and blue, which have
// one each.
bool Rgb(StageParse& parse) {
  parse.stage.rgbGen = colorSource_t::CUSTOM_RGB;
  Expression(parse, parse.stage.rgbExpression);
  return true;
}

// The template argument names the member to fill, so the three keywords share this body. Each
// reads one channel only: after "red" alone, the green and blue expressions are still what they
// were before.
template <shaderExpression_t shaderStage_t::*component>
bool ColorComponent(StageParse& parse) {
  parse.stage.rgbGen = colorSource_t::CUSTOM_RGBs;
  Expression(parse, parse.stage.*component);
  return true;
}

// Sets alpha whatever it was before, while VertexColor below respects an alpha source already
// chosen.
bool Colored(StageParse& parse) {
  parse.stage.rgbGen = colorSource_t::ENTITY;
  parse.stage.alphaGen = alphaSource_t::ENTITY;
  return true;
}

// Serves the plain and the inverse keyword. Alpha changes only if it is still IDENTITY, the same
// rule as for rgbGen vertex.
template <colorSource_t rgbGen, alphaSource_t alphaGen>
bool VertexColor(StageParse& parse) {
  parse.stage.rgbGen = rgbGen;
  if (parse.stage.alphaGen == alphaSource_t::IDENTITY) parse.stage.alphaGen = alphaGen;
  return true;
}

bool Alpha(StageParse& parse) {
  parse.stage.alphaGen = alphaSource_t::CUSTOM;
  Expression(parse, parse.stage.alphaExpression);
  return true;
}

// Reads four expressions one after another, so they must stand in the order red, green, blue,
// alpha.
bool Color(StageParse& parse) {
  shaderStage_t& stage = parse.stage;
  stage.rgbGen = colorSource_t::CUSTOM_RGBs;
  stage.alphaGen = alphaSource_t::CUSTOM;
  Expression(parse, stage.redExpression);
  Expression(parse, stage.greenExpression);
  Expression(parse, stage.blueExpression);
  Expression(parse, stage.alphaExpression);
  return true;
}

// Environment and lightmap coordinates exclude each other, so each clears the other's flag and the
// last one given counts. The words texture and base are accepted but change nothing, not even a
// flag set before; reflect and skybox change the stage's type instead.
bool TexGen(StageParse& parse) {
  shaderStage_t& stage = parse.stage;
  const char* word = NextWord(parse);
  if (word[0] == '\0') {
    Log::Warn("missing texGen parm in shader '%s'", StageShaderName());
  } else if (T_stricmp(word, "environment") == 0) {
    stage.tcGenEnvironment = true;
    stage.tcGenLightmap = false;
  } else if (T_stricmp(word, "lightmap") == 0) {
    stage.tcGenLightmap = true;
    stage.tcGenEnvironment = false;
  } else if (T_stricmp(word, "texture") == 0 || T_stricmp(word, "base") == 0) {
  } else if (T_stricmp(word, "reflect") == 0) {
    stage.type = stageKind_t::REFLECTIONMAP;
  } else if (T_stricmp(word, "skybox") == 0) {
    stage.type = stageKind_t::SKYBOXMAP;
  } else {
    Log::Warn("unknown tcGen keyword '%s' not supported in shader '%s'", word, StageShaderName());
    // The parameters of an unknown word are skipped, or they would be read as the next keywords.
    COM_SkipToNextLine(parse.text);
  }
  return true;
}

// The next modifier of bundle 0; a fifth one drops the game.
textureModifier_t& AddModifier(StageParse& parse) {
  textureBundle_t& bundle = parse.stage.bundles[TB_COLORMAP];
  if (bundle.texModCount >= kMaxTexMods) {
    // Nothing after this may run with a full list, as the line below would write past the last
    // modifier.
    Sys::Drop("ERROR: too many tcMod stages in shader '%s'", StageShaderName());
  }
  // The count goes up before the caller has read any parameter, so a line that fails halfway
  // leaves a partly filled modifier behind.
  return bundle.modifiers[bundle.texModCount++];
}

// Gives false so that it can stand after "ReadFloats(...) ||": when all numbers are read it is not
// called, otherwise it warns and the keyword fails. The message needs exactly one %s, for the
// shader's name.
bool Fail(const char* message) {
  Log::Warn(message, StageShaderName());
  return false;
}

// Reads one tcMod line into a new modifier. Modifiers are appended, so their order in the script
// is their order in the bundle. The modifier is taken before the word is known, and a missing or
// unknown word ends in the warning at the bottom with false.
bool TcMod(StageParse& parse) {
  textureModifier_t& mod = AddModifier(parse);
  const char* word = NextWord(parse);
  if (T_stricmp(word, "turb") == 0) {
    mod.kind = texModKind_t::TURBULENT;
    // Only chooses between the two warnings below; the keyword fails either way.
    int missing = 0;
    waveForm_t& wave = mod.wave;
    if (ReadFloats(parse.text, {&wave.base, &wave.amplitude, &wave.phase, &wave.frequency},
                   &missing)) {
      return true;
    }
    return Fail(missing == 0 ? "missing tcMod turb parms in shader '%s'"
                             : "missing tcMod turb in shader '%s'");
  }
  if (T_stricmp(word, "scale") == 0) {
    mod.kind = texModKind_t::SCALE;
    return ReadFloats(parse.text, {&mod.scale[0], &mod.scale[1]}) ||
           Fail("missing scale parms in shader '%s'");
  }
  if (T_stricmp(word, "scroll") == 0) {
    mod.kind = texModKind_t::SCROLL;
    return ReadFloats(parse.text, {&mod.scroll[0], &mod.scroll[1]}) ||
           Fail("missing scale scroll parms in shader '%s'");
  }
  if (T_stricmp(word, "stretch") == 0) {
    mod.kind = texModKind_t::STRETCH;
    const char* function = NextWord(parse);
    if (function[0] == '\0') return Fail("missing stretch parms in shader '%s'");
    // Stretch names its wave function first and then gives the same four numbers as turb: base,
    // amplitude, phase, frequency.
    mod.wave.function = NameToWaveFunc(function);
    waveForm_t& wave = mod.wave;
    return ReadFloats(parse.text, {&wave.base, &wave.amplitude, &wave.phase, &wave.frequency}) ||
           Fail("missing stretch parms in shader '%s'");
  }
  if (T_stricmp(word, "transform") == 0) {
    mod.kind = texModKind_t::TRANSFORM;
    // The identity fills the entries that the line does not give. The six numbers go to the 2x2
    // part (0, 1, 4, 5) and the translation (12, 13), so "1 0 0 1 0.5 0" keeps size and direction
    // and only shifts by 0.5.
    MatrixIdentity(mod.matrix);
    float* m = mod.matrix;
    return ReadFloats(parse.text, {&m[0], &m[1], &m[4], &m[5], &m[12], &m[13]}) ||
           Fail("missing transform parms in shader '%s'");
  }
  if (T_stricmp(word, "rotate") == 0) {
    mod.kind = texModKind_t::ROTATE;
    return ReadFloats(parse.text, {&mod.rotationSpeed}) ||
           Fail("missing tcMod rotate parms in shader '%s'");
  }
  if (T_stricmp(word, "entityTranslate") == 0) {
    mod.kind = texModKind_t::ENTITY_TRANSLATE;
    return true;
  }
  Log::Warn("unknown tcMod '%s' in shader '%s'", word, StageShaderName());
  return false;
}

// Reads the expression for s and then the one for t. These keywords take expressions where tcMod
// takes plain numbers, but they use up the same list of modifiers and count towards its limit.
template <texModKind_t kind>
bool ExpressionPair(StageParse& parse) {
  textureModifier_t& mod = AddModifier(parse);
  mod.kind = kind;
  Expression(parse, mod.sExpression);
  Expression(parse, mod.tExpression);
  return true;
}

// Has one expression, for the angle, and takes a modifier like the pairs above.
bool RotateExpression(StageParse& parse) {
  textureModifier_t& mod = AddModifier(parse);
  mod.kind = texModKind_t::ROTATE_EXPRESSION;
  Expression(parse, mod.rotationExpression);
  return true;
}

// Undone by maskDepth, which resets both fields: of the two keywords, the later one in the stage
// counts.
bool DepthWrite(StageParse& parse) {
  parse.depthWriteBits = GLS_DEPTHMASK_TRUE;
  parse.depthWriteExplicit = true;
  return true;
}

bool MaskDepth(StageParse& parse) {
  parse.depthWriteBits = 0;
  parse.depthWriteExplicit = false;
  return true;
}

// Adds to the bits already there, so maskRed followed by maskBlue masks both channels; no keyword
// here takes a bit away again.
template <uint32_t bits>
bool AddColorMask(StageParse& parse) {
  parse.colorMaskBits |= bits;
  return true;
}

// Sets the whole mask at once, so it does not matter which channels were masked before.
bool MaskColorAlpha(StageParse& parse) {
  parse.colorMaskBits = GLS_COLORMASK_BITS;
  return true;
}

bool WireFrame(StageParse& parse) {
  parse.polyModeBits = GLS_POLYMODE_LINE;
  return true;
}

// Stores an expression in the member named by the template argument and leaves the stage's type
// alone, so these keywords may come in any order.
template <shaderExpression_t shaderStage_t::*field>
bool MaterialExpression(StageParse& parse) {
  Expression(parse, parse.stage.*field);
  return true;
}

bool NormalFormat(StageParse& parse) {
  constexpr const char* kAxes[] = {"X", "Y", "Z"};
  // Collected here first and copied only when all three are read, so a broken line leaves the
  // stage's earlier format whole.
  int8_t signs[3];
  bool complete = true;
  // An empty word has already moved past the end of the line: skipping again would eat the next.
  bool lineEnded = false;
  for (int i = 0; i < 3 && complete; ++i) {
    const char* word = COM_ParseWord(parse.text, false);
    if (word[0] == '\0') {
      Log::Warn("missing normalFormat parm in shader '%s'", StageShaderName());
      complete = false;
      lineEnded = true;
    } else if (T_stricmp(word, kAxes[i]) == 0) {
      signs[i] = 1;
    } else if (word[0] == '-' && T_stricmp(word + 1, kAxes[i]) == 0) {
      signs[i] = -1;
    } else {
      Log::Warn("unknown normalFormat parm in shader '%s': '%s'", StageShaderName(), word);
      complete = false;
    }
  }
  if (complete) std::memcpy(parse.stage.normalFormat, signs, sizeof(signs));
  if (!lineEnded) COM_SkipToNextLine(parse.text);
  return true;
}

// Reads up to three factors. "normalScale 2 3" gives 2, 3, 1 without a warning, as the third is
// optional; "normalScale 2" warns, keeps the second factor as it was and sets the third to 1.
bool NormalScale(StageParse& parse) {
  float* scale = parse.stage.normalScale;
  bool lineEnded = false;
  for (int axis = 0; axis < 3; ++axis) {
    // Once the line has ended nothing more is read, or words of the next line would be taken as
    // factors.
    const char* word = lineEnded ? "" : NextWord(parse);
    if (word[0] == '\0') {
      lineEnded = true;
      if (axis == 2) {
        scale[axis] = 1.0f;
      } else {
        Log::Warn("missing normalScale parm in shader '%s'", StageShaderName());
      }
      continue;
    }
    scale[axis] = ParseScriptFloat(word);
    // A negative factor is warned about but kept. SetLightingFeatures later multiplies it by the
    // sign from normalFormat, so two negatives cancel out.
    if (scale[axis] < 0.0f) {
      Log::Warn(
          "not recommended negative normalScale parm in shader '%s': '%f', better use "
          "'normalFormat' to swap normal map channel direction",
          StageShaderName(), scale[axis]);
    }
  }
  if (!lineEnded) COM_SkipToNextLine(parse.text);
  return true;
}

// Whole words are compared and each is listed once, so the order of rows does not matter and "rgb"
// cannot catch "rgbGen". Keywords that differ only in a target member, kind or bit mask share one
// function through its template argument; texGen and tcGen are two names for the same one, as are
// scroll and translate.
const StageKeyword kGeneratorKeywords[] = {
    {"rgbGen", RgbGen},
    {"rgb", Rgb},
    {"red", ColorComponent<&shaderStage_t::redExpression>},
    {"green", ColorComponent<&shaderStage_t::greenExpression>},
    {"blue", ColorComponent<&shaderStage_t::blueExpression>},
    {"colored", Colored},
    {"vertexColor", VertexColor<colorSource_t::VERTEX, alphaSource_t::VERTEX>},
    {"inverseVertexColor",
     VertexColor<colorSource_t::ONE_MINUS_VERTEX, alphaSource_t::ONE_MINUS_VERTEX>},
    {"alpha", Alpha},
    {"color", Color},
    {"alphaGen", AlphaGen},
    {"texGen", TexGen},
    {"tcGen", TexGen},
    {"tcMod", TcMod},
    {"scroll", ExpressionPair<texModKind_t::SCROLL_EXPRESSIONS>},
    {"translate", ExpressionPair<texModKind_t::SCROLL_EXPRESSIONS>},
    {"scale", ExpressionPair<texModKind_t::SCALE_EXPRESSIONS>},
    {"centerScale", ExpressionPair<texModKind_t::CENTER_SCALE>},
    {"shear", ExpressionPair<texModKind_t::SHEAR>},
    {"rotate", RotateExpression},
    {"depthwrite", DepthWrite},
    {"maskRed", AddColorMask<GLS_REDMASK_FALSE>},
    {"maskGreen", AddColorMask<GLS_GREENMASK_FALSE>},
    {"maskBlue", AddColorMask<GLS_BLUEMASK_FALSE>},
    {"maskAlpha", AddColorMask<GLS_ALPHAMASK_FALSE>},
    {"maskColor", AddColorMask<GLS_REDMASK_FALSE | GLS_GREENMASK_FALSE | GLS_BLUEMASK_FALSE>},
    {"maskColorAlpha", MaskColorAlpha},
    {"maskDepth", MaskDepth},
    {"wireFrame", WireFrame},
    {"specularExponentMin", MaterialExpression<&shaderStage_t::specularExponentMin>},
    {"specularExponentMax", MaterialExpression<&shaderStage_t::specularExponentMax>},
    {"refractionIndex", MaterialExpression<&shaderStage_t::refractionIndexExpression>},
    {"fresnelPower", MaterialExpression<&shaderStage_t::fresnelPowerExpression>},
    {"fresnelScale", MaterialExpression<&shaderStage_t::fresnelScaleExpression>},
    {"fresnelBias", MaterialExpression<&shaderStage_t::fresnelBiasExpression>},
    {"normalIntensity", MaterialExpression<&shaderStage_t::normalIntensityExpression>},
    {"fogDensity", MaterialExpression<&shaderStage_t::fogDensityExpression>},
    {"depthScale", MaterialExpression<&shaderStage_t::depthScaleExpression>},
    {"deformMagnitude", MaterialExpression<&shaderStage_t::deformMagnitudeExpression>},
    {"normalFormat", NormalFormat},
    {"normalScale", NormalScale},
};

}  // namespace

// Ignores case and gives null for a word that is not in the table, so the caller must check. The
// table is static, so the pointer stays valid and must not be freed.
const StageKeyword* FindStageGeneratorKeyword(const char* word) {
  for (const StageKeyword& keyword : kGeneratorKeywords) {
    if (T_stricmp(word, keyword.word) == 0) return &keyword;
  }
  return nullptr;
}
