/*
 * Prints one group of the counters gathered by the front end and the back end, chosen by r_speeds,
 * and then zeroes both sets. A report therefore covers what was counted since the call before it.
 */
#include "engine/renderer/commands/PerformanceCounters.h"

#include "engine/core/Log.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

void PrintCounters(int mode) {
  const FrontEndCounters& fe = rendererGlobals.pc;
  const BackEndCounters& be = backEnd.pc;
  switch (mode) {
    case 1:
      // Triangles are counted as indexes, three to each, so 300 indexes print as 100 tris. The vbo
      // and multidraw lines below divide in the same way.
      Log::Notice("%i views %i portals %i batches %i surfs %i leafs %i verts %i tris", be.views,
                  be.portals, be.batches, be.surfaces, be.leafs, be.vertexes, be.indexes / 3);
      Log::Notice("%i lights %i bout %i pvsout %i interactions", fe.lights, fe.lightsBoxOut,
                  fe.lightsPvsOut, fe.interactions);
      Log::Notice("%i draws %i vbos %i ibos %i verts %i tris", be.drawElements, be.vboVertexBuffers,
                  be.vboIndexBuffers, be.vboVertexes, be.vboIndexes / 3);
      Log::Notice("%i multidraws %i primitives %i tris", be.multiDrawElements,
                  be.multiDrawPrimitives, be.multiVboIndexes / 3);
      break;
    case 2:
      Log::Notice("(gen) %i pin %i pout %i bin %i bclip %i bout", fe.sphereCullIn, fe.sphereCullOut,
                  fe.boxCullIn, fe.boxCullClip, fe.boxCullOut);
      Log::Notice("(mdv) %i sin %i sclip %i sout %i bin %i bclip %i bout", fe.sphereCullMdvIn,
                  fe.sphereCullMdvClip, fe.sphereCullMdvOut, fe.boxCullMdvIn, fe.boxCullMdvClip,
                  fe.boxCullMdvOut);
      Log::Notice("(md5) %i bin %i bclip %i bout", fe.boxCullMd5In, fe.boxCullMd5Clip,
                  fe.boxCullMd5Out);
      break;
    case 3:
      // Taken from rendererGlobals itself and not from its counters, so the clearing afterwards
      // leaves it alone; the zNear and zFar of mode 10 are read the same way.
      Log::Notice("viewcluster: %i", rendererGlobals.viewCluster);
      break;
    case 4:
      Log::Notice("dlight srf:%i culled:%i", fe.dlightSurfaces, fe.dlightSurfacesCulled);
      Log::Notice("dlights:%i interactions:%i", fe.dlights, fe.dlightInteractions);
      break;
    case 5:
      Log::Notice("omni pyramid tests:%i bin:%i bclip:%i bout:%i", fe.pyramidTests,
                  fe.pyramidCullIn, fe.pyramidCullClip, fe.pyramidCullOut);
      break;
    case 6:
      Log::Notice("fog srf:%i batches:%i", fe.fogSurfaces, fe.fogBatches);
      break;
    case 7:
      Log::Notice("flare adds:%i tests:%i renders:%i", fe.flareAdds, fe.flareTests,
                  fe.flareRenders);
      break;
    case 8:
      Log::Notice("forward shading times: ambient:%i lighting:%i", be.forwardAmbientTime,
                  be.forwardLightingTime);
      break;
    case 10:
      Log::Notice("zNear: %.0f zFar: %.0f", rendererGlobals.viewParms.nearDistance,
                  rendererGlobals.viewParms.farDistance);
      break;
    default:
      break;
  }
}

}  // namespace

void R_PerformanceCounters() {
  // Must come before the clearing, because PrintCounters reads both sets through references and
  // not from a saved copy.
  PrintCounters(r_speeds->integer);
  // Cleared even when r_speeds selects nothing. Otherwise the first report after switching it on
  // would show the sum of all the frames before it.
  rendererGlobals.pc = {};
  backEnd.pc = {};
}
