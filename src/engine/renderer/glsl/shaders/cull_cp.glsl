/*
Culls the world's surfaces for view u_ViewID of frame u_Frame: each surface's bounding sphere
against the view's frustum (the far plane aside) and, in the main view, against the depth pyramid
of the frame; the result enables or disables each of the surface's commands in the view-frame's
copy. Work groups from u_FirstPortalGroup on test the portals' spheres and store their distance
from the view, or -1. With r_materialDebug the main view's pass also leaves a record of each
surface's test in "debug" at each of its commands.
*/

#insert common_cp

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

// The depth pyramid: the largest depth under each texel, level by level.
layout(BOUND_SAMPLER binding = 0) uniform sampler2D depthImage;

layout(std430, binding = 1) readonly buffer surfaceDescriptorsSSBO {
	SurfaceDescriptor surfaces[];
};

layout(std430, binding = 2) buffer surfaceCommandsSSBO {
	SurfaceCommand surfaceCommands[];
};

layout(std430, binding = 5) buffer portalSurfacesSSBO {
	PortalSurface portalSurfaces[];
};

uniform uint u_Frame;
uniform uint u_ViewID;
uniform uint u_TotalDrawSurfs;
uniform uint u_SurfaceCommandsOffset;
uniform vec4 u_Frustum[6];
uniform bool u_UseFrustumCulling;
uniform bool u_UseOcclusionCulling;
uniform vec3 u_CameraPosition;
uniform mat4 u_ModelViewMatrix;
uniform uint u_FirstPortalGroup;
uniform uint u_TotalPortals;
uniform uint u_ViewWidth;
uniform uint u_ViewHeight;
uniform float u_P00;
uniform float u_P11;

#if defined(r_materialDebug)
// The layout the renderer reads back: see kCullingRecordBytes.
struct CullingRecord
{
	vec4 viewSphere;
	vec4 pyramidBox;
	vec4 depths;
	ivec4 texels;
	uvec4 flags;
};

const uint kRecordWritten = 1u;
const uint kRecordEnabled = 2u;
const uint kRecordFrustumCulled = 4u;
const uint kRecordPyramidRead = 8u;
const uint kRecordOcclusionCulled = 16u;

layout(std430, binding = 10) writeonly buffer debugSSBO {
	CullingRecord debugRecords[];
};

CullingRecord record;
#endif

bool OutsideFrustum(BoundingSphere sphere)
{
	// The far plane (the last) culls nothing the view draws.
	for (int i = 0; i < 5; i++)
	{
		if (dot(u_Frustum[i].xyz, sphere.origin) - u_Frustum[i].w < -sphere.radius)
		{
			return true;
		}
	}
	return false;
}

// The sphere's screen rectangle from the lines through the eye that touch it, in one plane.
vec2 TangentExtent(vec2 center, float radius, float scale)
{
	float tangent = sqrt(max(dot(center, center) - radius * radius, 0.0));
	vec2 low = mat2(tangent, radius, -radius, tangent) * center;
	vec2 high = mat2(tangent, -radius, radius, tangent) * center;
	return vec2(low.x / low.y, high.x / high.y) * scale;
}

bool Occluded(BoundingSphere sphere)
{
	vec3 center = (u_ModelViewMatrix * vec4(sphere.origin, 1.0)).xyz;
	// A sphere that reaches in front of the near plane may be seen whatever lies behind it.
	if (-center.z - sphere.radius < r_zNear)
	{
		return false;
	}
	vec2 xs = TangentExtent(vec2(center.x, -center.z), sphere.radius, u_P00);
	vec2 ys = TangentExtent(vec2(center.y, -center.z), sphere.radius, u_P11);
	vec4 box = vec4(min(xs.x, xs.y), min(ys.x, ys.y), max(xs.x, xs.y), max(ys.x, ys.y));
	// To texture coordinates: x' = 0.5 x + 0.5 mirrored, y' = 0.5 - 0.5 y; both swap ends.
	box = vec4(0.5) - 0.5 * box.zwxy;

	// The pyramid's level 0 has the view's size; each level halves it, to at least 1.
	ivec2 viewSize = ivec2(int(u_ViewWidth), int(u_ViewHeight));
	vec2 extent = min(abs(box.zw - box.xy) * vec2(viewSize), vec2(viewSize));
	int lastLevel = int(floor(log2(float(max(max(viewSize.x, viewSize.y), 1)))));
	int level = min(int(floor(log2(max(max(extent.x, extent.y), 1.0)))), lastLevel);
	ivec2 levelSize = max(viewSize >> level, ivec2(1));
	vec2 centerCoords = 0.5 * (box.xy + box.zw) * vec2(levelSize);
	ivec2 texel = clamp(ivec2(centerCoords), ivec2(0), levelSize - 1);
	// The neighbours towards the nearer half of the texel.
	ivec2 towards = ivec2(sign(fract(centerCoords) - 0.5));
	ivec2 other = clamp(texel + towards, ivec2(0), levelSize - 1);
	float depth = max(max(texelFetch(depthImage, texel, level).r, texelFetch(depthImage, ivec2(other.x, texel.y), level).r),
		max(texelFetch(depthImage, ivec2(texel.x, other.y), level).r, texelFetch(depthImage, other, level).r));
	float sphereDepth = 1.0 + r_zNear / (center.z + sphere.radius);
#if defined(r_materialDebug)
	record.pyramidBox = box;
	record.depths = vec4(float(level), sphereDepth, depth, 0.0);
	record.texels = ivec4(texel, other);
	record.flags.x |= kRecordPyramidRead;
#endif
	return sphereDepth > depth;
}

bool Culled(BoundingSphere sphere)
{
	if (u_UseFrustumCulling && OutsideFrustum(sphere))
	{
#if defined(r_materialDebug)
		record.flags.x |= kRecordFrustumCulled;
#endif
		return true;
	}
	bool occluded = u_UseOcclusionCulling && u_ViewID == 0u && Occluded(sphere);
#if defined(r_materialDebug)
	if (occluded)
	{
		record.flags.x |= kRecordOcclusionCulled;
	}
#endif
	return occluded;
}

void main()
{
	uint index = gl_GlobalInvocationID.x;
	if (gl_WorkGroupID.x >= u_FirstPortalGroup)
	{
		uint portal = index - kBatchSize * u_FirstPortalGroup;
		if (portal >= u_TotalPortals)
		{
			return;
		}
		uint record = portal + (u_Frame * uint(MAX_VIEWS) + u_ViewID) * u_TotalPortals;
		BoundingSphere sphere = portalSurfaces[record].boundingSphere;
		portalSurfaces[record].distance = Culled(sphere) ? -1.0 : distance(u_CameraPosition, sphere.origin);
		return;
	}
	if (index >= u_TotalDrawSurfs)
	{
		return;
	}
	SurfaceDescriptor surface = surfaces[index];
#if defined(r_materialDebug)
	record = CullingRecord(vec4(0.0), vec4(0.0), vec4(0.0), ivec4(0), uvec4(kRecordWritten, u_Frame, index, 0u));
	record.viewSphere = vec4((u_ModelViewMatrix * vec4(surface.boundingSphere.origin, 1.0)).xyz, surface.boundingSphere.radius);
#endif
	uint enabled = Culled(surface.boundingSphere) ? 0u : 1u;
#if defined(r_materialDebug)
	if (enabled != 0u)
	{
		record.flags.x |= kRecordEnabled;
	}
#endif
	for (int i = 0; i < MAX_SURFACE_COMMANDS; i++)
	{
		uint id = surface.surfaceCommandIDs[i];
		if (id == 0u)
		{
			break;
		}
		surfaceCommands[id - 1u + u_SurfaceCommandsOffset].enabled = enabled;
#if defined(r_materialDebug)
		if (u_ViewID == 0u)
		{
			debugRecords[id - 1u] = record;
		}
#endif
	}
}
