/*
The records the material system's compute programs share with its buffers, in std430 layout:
per world draw surface a bounding sphere and the ids (index + 1, 0 for none) of its surface
commands; per surface command whether it survived culling and its compact draw; per culled
command the GL's indirect draw; per portal its sphere, its draw surface and its distance from
the view (-1: culled). Samplers and images are bound to units, also where textures are bindless.
*/

struct BoundingSphere
{
	vec3 origin;
	float radius;
};

struct SurfaceDescriptor
{
	BoundingSphere boundingSphere;
	uint surfaceCommandIDs[MAX_SURFACE_COMMANDS];
};

struct IndirectCompactCommand
{
	uint count;
	uint firstIndex;
	uint baseInstance;
};

struct SurfaceCommand
{
	uint enabled;
	IndirectCompactCommand drawCommand;
};

struct GLIndirectCommand
{
	uint count;
	uint instanceCount;
	uint firstIndex;
	int baseVertex;
	uint baseInstance;
};

struct PortalSurface
{
	BoundingSphere boundingSphere;
	uint drawSurfID;
	float distance;
	vec2 padding;
};

// Commands go in batches of 64, one work group each.
const uint kBatchSize = 64u;

#if defined(HAVE_ARB_bindless_texture)
#define BOUND_SAMPLER bound_sampler,
#define BOUND_IMAGE bound_image,
#else
#define BOUND_SAMPLER
#define BOUND_IMAGE
#endif
