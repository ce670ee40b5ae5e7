/*
Forward lighting's fragment stage. The shadow maps hold, by algorithm: ESM the light-space depth,
VSM its first two moments, EVSM the moments of its positive and negative exponential warps
(omni and projective lights: the distance to the light over its radius; the sun: the depth in
its projection). With r_EVSMPostProcess the sun's map is its depth buffer and the warps are made
here. A clip map, where the light has one, shadows as its map does.
*/

#insert reliefMapping_fp
#insert computeLight_fp

uniform sampler2D u_DiffuseMap;
uniform sampler2D u_NormalMap;
uniform sampler2D u_MaterialMap;
#if defined(USE_RELIEF_MAPPING) && !defined(USE_HEIGHTMAP_IN_NORMALMAP)
uniform sampler2D u_HeightMap;
#endif
#if !defined(LIGHT_DIRECTIONAL)
uniform sampler2D u_AttenuationMapXY;
uniform sampler2D u_AttenuationMapZ;
uniform vec3 u_LightOrigin;
uniform mat4 u_LightAttenuationMatrix;
#else
uniform vec3 u_LightDir;
#endif

uniform vec2 u_SpecularExponent;
uniform float u_AlphaThreshold;
uniform vec3 u_ViewOrigin;
uniform vec3 u_LightColor;
uniform float u_LightRadius;
uniform float u_LightScale;
uniform mat4 u_ModelMatrix;
uniform vec3 u_NormalScale;

#if defined(USE_SHADOWING)
uniform float u_ShadowTexelSize;
uniform float u_ShadowBlur;
uniform sampler2D u_RandomMap;
#if defined(LIGHT_DIRECTIONAL)
uniform sampler2D u_ShadowMap0;
uniform sampler2D u_ShadowMap1;
uniform sampler2D u_ShadowMap2;
uniform sampler2D u_ShadowMap3;
uniform sampler2D u_ShadowMap4;
uniform sampler2D u_ShadowClipMap0;
uniform sampler2D u_ShadowClipMap1;
uniform sampler2D u_ShadowClipMap2;
uniform sampler2D u_ShadowClipMap3;
uniform sampler2D u_ShadowClipMap4;
uniform mat4 u_ShadowMatrix[MAX_SHADOWMAPS];
uniform vec4 u_ShadowParallelSplitDistances;
uniform mat4 u_ViewMatrix;
#elif defined(LIGHT_PROJ)
uniform sampler2D u_ShadowMap0;
uniform sampler2D u_ShadowClipMap0;
uniform mat4 u_ShadowMatrix[MAX_SHADOWMAPS];
#else
uniform samplerCube u_ShadowMap;
uniform samplerCube u_ShadowClipMap;
#endif
#endif

IN(smooth) vec3 var_Position;
IN(smooth) vec3 var_WorldPosition;
IN(smooth) vec2 var_TexCoords;
IN(smooth) vec4 var_Color;
IN(smooth) vec3 var_Tangent;
IN(smooth) vec3 var_Binormal;
IN(smooth) vec3 var_Normal;

DECLARE_OUTPUT(vec4)

#if defined(USE_SHADOWING)
#if defined(HAVE_r_overDarkeningFactor)
const float kOverDarkening = r_overDarkeningFactor;
#else
const float kOverDarkening = 30.0;
#endif

// The share of light that passes an occluder of these moments at the receiver's depth.
float Visibility(vec4 moments, float receiver)
{
#if defined(ESM)
	return clamp(exp(kOverDarkening * (moments.r - receiver)), 0.0, 1.0);
#elif defined(VSM)
	float variance = max(moments.g - moments.r * moments.r, VSM_EPSILON);
	float distance = receiver - moments.r;
	float visibility = variance / (variance + distance * distance);
#if defined(HAVE_r_lightBleedReduction)
	visibility = clamp((visibility - r_lightBleedReduction) / (1.0 - r_lightBleedReduction), 0.0, 1.0);
#endif
#if defined(VSM_CLAMP)
	visibility = clamp(visibility, 0.0, 1.0);
#endif
	return receiver <= moments.r ? 1.0 : visibility;
#elif defined(EVSM)
	vec2 warped = vec2(exp(r_EVSMExponents.x * receiver), -exp(-r_EVSMExponents.y * receiver));
	vec2 variance = max(moments.yw - moments.xz * moments.xz, vec2(VSM_EPSILON));
	vec2 distance = warped - moments.xz;
	vec2 visibility = variance / (variance + distance * distance);
	visibility.x = warped.x <= moments.x ? 1.0 : visibility.x;
	visibility.y = warped.y <= moments.z ? 1.0 : visibility.y;
	float result = min(visibility.x, visibility.y);
#if defined(HAVE_r_lightBleedReduction)
	result = clamp((result - r_lightBleedReduction) / (1.0 - r_lightBleedReduction), 0.0, 1.0);
#endif
	return result;
#else
	return 1.0;
#endif
}

#if defined(EVSM) && defined(r_EVSMPostProcess) && defined(LIGHT_DIRECTIONAL)
// The sun's map is its depth buffer: the moments of one depth.
vec4 Moments(vec4 texel)
{
	float positive = exp(r_EVSMExponents.x * texel.r);
	float negative = -exp(-r_EVSMExponents.y * texel.r);
	return vec4(positive, positive * positive, negative, negative * negative);
}
#else
vec4 Moments(vec4 texel)
{
	return texel;
}
#endif

// The offsets of the filter around a lookup: a ring turned by the random map.
vec2 FilterOffset(int i, int count)
{
	vec2 random = texture2D(u_RandomMap, gl_FragCoord.xy / 128.0).rg * 2.0 - 1.0;
	float angle = 2.0 * M_PI * (float(i) + 0.5) / float(count) + atan(random.y, random.x + 1.0e-6);
	float radius = sqrt((float(i) + 0.5) / float(count));
	return vec2(cos(angle), sin(angle)) * radius;
}

#if defined(PCSS)
const int kFilterSamples = 16;
#elif defined(HAVE_r_PCFSamples)
const int kFilterSamples = int(r_PCFSamples);
#else
const int kFilterSamples = 1;
#endif

#if defined(LIGHT_DIRECTIONAL) || defined(LIGHT_PROJ)
float FilteredVisibility(sampler2D shadowMap, vec2 coords, float receiver)
{
	float spread = u_ShadowBlur * u_ShadowTexelSize;
#if defined(PCSS)
	// The penumbra grows with the distance from the blockers to the receiver.
	float blockers = 0.0;
	float blockerDepth = 0.0;
	for (int i = 0; i < kFilterSamples; i++)
	{
		float occluder = Moments(texture2D(shadowMap, coords + FilterOffset(i, kFilterSamples) * spread * 4.0)).r;
		if (occluder < receiver)
		{
			blockers += 1.0;
			blockerDepth += occluder;
		}
	}
	if (blockers > 0.0)
	{
		blockerDepth /= blockers;
		spread *= clamp((receiver - blockerDepth) / max(blockerDepth, 1.0e-3), 0.5, 8.0);
	}
#endif
	if (kFilterSamples <= 1)
	{
		return Visibility(Moments(texture2D(shadowMap, coords)), receiver);
	}
	float sum = 0.0;
	for (int i = 0; i < kFilterSamples; i++)
	{
		sum += Visibility(Moments(texture2D(shadowMap, coords + FilterOffset(i, kFilterSamples) * spread)), receiver);
	}
	return sum / float(kFilterSamples);
}
#else
float FilteredVisibility(samplerCube shadowMap, vec3 direction, float receiver)
{
	if (kFilterSamples <= 1)
	{
		return Visibility(textureCube(shadowMap, direction), receiver);
	}
	// Offsets across the lookup direction.
	vec3 axis = abs(direction.z) < 0.9 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0);
	vec3 side = normalize(cross(direction, axis));
	vec3 up = cross(side, normalize(direction));
	float spread = u_ShadowBlur * u_ShadowTexelSize * length(direction);
	float sum = 0.0;
	for (int i = 0; i < kFilterSamples; i++)
	{
		vec2 offset = FilterOffset(i, kFilterSamples) * spread;
		sum += Visibility(textureCube(shadowMap, direction + offset.x * side + offset.y * up), receiver);
	}
	return sum / float(kFilterSamples);
}
#endif

#if defined(LIGHT_DIRECTIONAL)
// The split whose part of the view frustum holds the fragment.
int ShadowSplit()
{
	float depth = -(u_ViewMatrix * vec4(var_WorldPosition, 1.0)).z;
	int split = 0;
#if defined(r_parallelShadowSplits_1) || defined(r_parallelShadowSplits_2) || defined(r_parallelShadowSplits_3) || defined(r_parallelShadowSplits_4)
	if (depth >= u_ShadowParallelSplitDistances.x) split = 1;
#endif
#if defined(r_parallelShadowSplits_2) || defined(r_parallelShadowSplits_3) || defined(r_parallelShadowSplits_4)
	if (depth >= u_ShadowParallelSplitDistances.y) split = 2;
#endif
#if defined(r_parallelShadowSplits_3) || defined(r_parallelShadowSplits_4)
	if (depth >= u_ShadowParallelSplitDistances.z) split = 3;
#endif
#if defined(r_parallelShadowSplits_4)
	if (depth >= u_ShadowParallelSplitDistances.w) split = 4;
#endif
	return split;
}

float SunVisibility(int split)
{
	vec4 coords = u_ShadowMatrix[split] * vec4(var_WorldPosition, 1.0);
	coords.xyz /= coords.w;
	float visibility;
	if (split == 0)
	{
		visibility = min(FilteredVisibility(u_ShadowMap0, coords.xy, coords.z),
			FilteredVisibility(u_ShadowClipMap0, coords.xy, coords.z));
	}
	else if (split == 1)
	{
		visibility = min(FilteredVisibility(u_ShadowMap1, coords.xy, coords.z),
			FilteredVisibility(u_ShadowClipMap1, coords.xy, coords.z));
	}
	else if (split == 2)
	{
		visibility = min(FilteredVisibility(u_ShadowMap2, coords.xy, coords.z),
			FilteredVisibility(u_ShadowClipMap2, coords.xy, coords.z));
	}
	else if (split == 3)
	{
		visibility = min(FilteredVisibility(u_ShadowMap3, coords.xy, coords.z),
			FilteredVisibility(u_ShadowClipMap3, coords.xy, coords.z));
	}
	else
	{
		visibility = min(FilteredVisibility(u_ShadowMap4, coords.xy, coords.z),
			FilteredVisibility(u_ShadowClipMap4, coords.xy, coords.z));
	}
	return visibility;
}
#endif
#endif

void main()
{
	vec3 lightOrigin;
#if !defined(LIGHT_DIRECTIONAL)
	lightOrigin = (u_ModelMatrix * vec4(u_LightOrigin, 1.0)).xyz;
#endif
	vec3 viewDir = normalize(u_ViewOrigin - var_WorldPosition);
	mat3 tangentToWorld = mat3(normalize(var_Tangent), normalize(var_Binormal), normalize(var_Normal));
	vec2 texCoords = var_TexCoords;

#if defined(USE_RELIEF_MAPPING)
	texCoords = ReliefTexCoords(RELIEF_DEPTH_MAP, texCoords, -viewDir * tangentToWorld);
#endif

	vec4 diffuse = texture2D(u_DiffuseMap, texCoords);
	if (abs(diffuse.a * var_Color.a + u_AlphaThreshold) <= 1.0)
	{
		discard;
	}
	vec3 normal = normalize(tangentToWorld * NormalInTangentSpace(u_NormalMap, texCoords, u_NormalScale));
	vec4 material = texture2D(u_MaterialMap, texCoords);

	// Attenuation by the light's textures, and the direction to the light.
	vec3 lightDir;
	vec3 attenuation = vec3(1.0);
#if defined(LIGHT_DIRECTIONAL)
	// u_LightDir points towards the sun.
	lightDir = normalize(u_LightDir);
#else
	lightDir = normalize(lightOrigin - var_WorldPosition);
	vec4 attenuationCoords = u_LightAttenuationMatrix * vec4(var_Position, 1.0);
#if defined(LIGHT_PROJ)
	if (attenuationCoords.w <= 0.0)
	{
		discard;
	}
	vec3 volumeCoords = vec3(attenuationCoords.xy / attenuationCoords.w, attenuationCoords.z);
#else
	vec3 volumeCoords = attenuationCoords.xyz;
#endif
	// Outside the light's volume nothing is lit, however its images wrap.
	if (any(lessThan(volumeCoords, vec3(0.0))) || any(greaterThan(volumeCoords, vec3(1.0))))
	{
		discard;
	}
	attenuation = texture2D(u_AttenuationMapXY, volumeCoords.xy).rgb;
	// Along a projective light's axis a surface across it has one depth: no derivatives to pick a
	// level by (some drivers then give NaN), and the falloff needs none.
	attenuation *= textureLod(u_AttenuationMapZ, vec2(volumeCoords.z, 0.5), 0.0).rgb;
#endif

	float shadow = 1.0;
#if defined(USE_SHADOWING)
#if defined(LIGHT_DIRECTIONAL)
	int split = ShadowSplit();
	shadow = SunVisibility(split);
#elif defined(LIGHT_PROJ)
	vec4 shadowCoords = u_ShadowMatrix[0] * vec4(var_WorldPosition, 1.0);
	float receiver = distance(var_WorldPosition, lightOrigin) / u_LightRadius;
	shadow = min(FilteredVisibility(u_ShadowMap0, shadowCoords.xy / shadowCoords.w, receiver),
		FilteredVisibility(u_ShadowClipMap0, shadowCoords.xy / shadowCoords.w, receiver));
#else
	vec3 fromLight = var_WorldPosition - lightOrigin;
	float receiver = length(fromLight) / u_LightRadius;
	shadow = min(FilteredVisibility(u_ShadowMap, fromLight, receiver),
		FilteredVisibility(u_ShadowClipMap, fromLight, receiver));
#endif
	if (shadow <= 0.0)
	{
		discard;
	}
#endif

	vec3 light = SurfaceLight(normal, lightDir, viewDir, u_LightColor * attenuation, diffuse.rgb,
		material, u_SpecularExponent);
	// An inverse light darkens through its blend by as much as another would brighten.
	vec4 color = vec4(light * shadow * abs(u_LightScale), 1.0);

#if defined(USE_SHADOWING) && defined(LIGHT_DIRECTIONAL) && defined(r_showParallelShadowSplits)
	vec3 splitColors[5];
	splitColors[0] = vec3(1.0, 0.0, 0.0);
	splitColors[1] = vec3(0.0, 1.0, 0.0);
	splitColors[2] = vec3(0.0, 0.0, 1.0);
	splitColors[3] = vec3(1.0, 1.0, 0.0);
	splitColors[4] = vec3(1.0, 0.0, 1.0);
	color.rgb = splitColors[split];
#endif
#if defined(USE_SHADOWING) && defined(r_debugShadowMaps)
	color.rgb = vec3(shadow);
#endif

	outputColor = color;
}
