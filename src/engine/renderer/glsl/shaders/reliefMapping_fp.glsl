/*
Normal maps and relief mapping. A normal map holds the tangent-space normal in rgb (0..1 for
-1..1) and, with USE_HEIGHTMAP_IN_NORMALMAP, the height in alpha; otherwise the height map's red
channel is the height. Relief mapping (USE_RELIEF_MAPPING) walks the view ray into the height
field, a linear search and then a binary one, and returns the texture coordinates it hits.
Samplers are arguments: see material_fp.glsl.
*/

#if defined(r_normalMapping) || defined(USE_HEIGHTMAP_IN_NORMALMAP)
vec3 NormalInTangentSpace(sampler2D normalMap, vec2 texCoords, vec3 normalScale)
{
	vec3 normal = texture2D(normalMap, texCoords).rgb * 2.0 - 1.0;
	normal *= normalScale;
	return normalize(normal);
}
#else
vec3 NormalInTangentSpace(sampler2D normalMap, vec2 texCoords, vec3 normalScale)
{
	return vec3(0.0, 0.0, 1.0);
}
#endif

#if defined(USE_RELIEF_MAPPING)
uniform float u_ReliefDepthScale;
uniform float u_ReliefOffsetBias;

// The map the heights are read from, under the name the program samples it by.
#if defined(USE_HEIGHTMAP_IN_NORMALMAP)
#define RELIEF_DEPTH_MAP u_NormalMap
#else
#define RELIEF_DEPTH_MAP u_HeightMap
#endif

float ReliefDepth(sampler2D depthMap, vec2 texCoords)
{
#if defined(USE_HEIGHTMAP_IN_NORMALMAP)
	return 1.0 - texture2D(depthMap, texCoords).a;
#else
	return 1.0 - texture2D(depthMap, texCoords).r;
#endif
}

// viewDir is the direction from the eye to the surface in tangent space.
vec2 ReliefTexCoords(sampler2D depthMap, vec2 texCoords, vec3 viewDir)
{
	const int kLinearSteps = 16;
	const int kBinarySteps = 6;
	// The offset bias lifts the height field so that its surface lies at the polygon.
	vec2 span = viewDir.xy / max(-viewDir.z, 0.05) * u_ReliefDepthScale;
	vec2 start = texCoords - span * u_ReliefOffsetBias;

	float stepSize = 1.0 / float(kLinearSteps);
	float depth = 0.0;
	float previous = 0.0;
	for (int i = 0; i < kLinearSteps; i++)
	{
		if (ReliefDepth(depthMap, start + span * depth) <= depth)
		{
			break;
		}
		previous = depth;
		depth += stepSize;
	}
	depth = min(depth, 1.0);

	float low = previous;
	float high = depth;
	for (int i = 0; i < kBinarySteps; i++)
	{
		float middle = 0.5 * (low + high);
		if (ReliefDepth(depthMap, start + span * middle) <= middle)
		{
			high = middle;
		}
		else
		{
			low = middle;
		}
	}
	return start + span * high;
}
#endif
