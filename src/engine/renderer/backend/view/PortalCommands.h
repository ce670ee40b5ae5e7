// The stencil protocol of portal views. Before a portal's view, its surface marks its pixels by
// raising the stencil from the parent's level to the next and sets their depth to the far plane;
// after it, the surface is drawn with its own material where the stencil holds the portal's
// level and the stencil is lowered back.
//
// Back-end thread only.
#pragma once

class FinalisePortalCommand;
class PreparePortalCommand;
class RenderCommand;

const RenderCommand* RB_PreparePortal(const PreparePortalCommand& command);
const RenderCommand* RB_FinalisePortal(const FinalisePortalCommand& command);
