/*
Lighting of the surface programs: the light grid's samples, diffuse and specular terms (specular
maps, or physical maps with USE_PHYSICAL_MAPPING), reflections of the environment probes with
USE_REFLECTIVE_SPECULAR, and with USE_TILED_LIGHTS the real-time lights of the fragment's screen
tile.

The light grid: the first image holds the mean of ambient and directed light in rgb and the
ambient share in alpha, the second the light direction in rgb (0..1 for -1..1).
*/

void ReadLightGrid(vec4 texel1, vec4 texel2, out vec3 ambient, out vec3 directed,
	out vec3 direction)
{
	float ambientScale = 2.0 * texel1.a;
	ambient = texel1.rgb * ambientScale;
	directed = texel1.rgb * (2.0 - ambientScale);
	direction = normalize(texel2.rgb - vec3(128.0 / 255.0) + vec3(1.0e-6));
}

float DiffuseTerm(vec3 normal, vec3 lightDir)
{
	float NdotL = dot(normal, lightDir);
#if defined(r_halfLambertLighting)
	// Light wraps around the surface: the unlit side is not black.
	NdotL = 0.5 * NdotL + 0.5;
	return NdotL * NdotL;
#else
	return max(NdotL, 0.0);
#endif
}

// The light one source adds: diffuse colour and material (specular colour and gloss, or
// occlusion, roughness and metalness).
vec3 SurfaceLight(vec3 normal, vec3 lightDir, vec3 viewDir, vec3 lightColor, vec3 diffuse,
	vec4 material, vec2 specularExponent)
{
	float NdotL = DiffuseTerm(normal, lightDir);
	vec3 halfway = normalize(lightDir + viewDir);
	float NdotH = max(dot(normal, halfway), 0.0);
#if defined(USE_PHYSICAL_MAPPING)
	float roughness = max(material.g, 0.04);
	float metalness = material.b;
	float alpha = roughness * roughness;
	float alpha2 = alpha * alpha;
	float denominator = NdotH * NdotH * (alpha2 - 1.0) + 1.0;
	float distribution = alpha2 / (M_PI * denominator * denominator);
	vec3 reflectance = mix(vec3(0.04), diffuse, metalness);
	float VdotH = max(dot(viewDir, halfway), 0.0);
	vec3 fresnel = reflectance + (1.0 - reflectance) * pow(1.0 - VdotH, 5.0);
	vec3 specular = fresnel * distribution * 0.25;
	return (diffuse * (1.0 - metalness) + specular) * lightColor * NdotL;
#elif defined(r_specularMapping)
	float exponent = specularExponent.x * material.a + specularExponent.y;
	vec3 specular = material.rgb * pow(NdotH, exponent) * r_SpecularScale;
	return (diffuse * NdotL + specular * step(0.0, dot(normal, lightDir))) * lightColor;
#else
	return diffuse * lightColor * NdotL;
#endif
}

#if defined(r_rimLighting)
// Light grazing the silhouette.
vec3 RimLight(vec3 normal, vec3 viewDir, vec3 ambient)
{
	float rim = pow(1.0 - max(dot(normal, viewDir), 0.0), r_RimExponent);
	return ambient * rim;
}
#endif

#if defined(USE_REFLECTIVE_SPECULAR)
uniform samplerCube u_EnvironmentMap0;
uniform samplerCube u_EnvironmentMap1;
uniform float u_EnvironmentInterpolation;

// The nearest two probes' view of the reflected ray, weighted by their distances.
vec3 EnvironmentReflection(vec3 normal, vec3 viewDir, vec4 material)
{
	vec3 reflected = reflect(-viewDir, normal);
	vec3 probe0 = textureCube(u_EnvironmentMap0, reflected).rgb;
	vec3 probe1 = textureCube(u_EnvironmentMap1, reflected).rgb;
	return mix(probe1, probe0, u_EnvironmentInterpolation) * material.rgb;
}
#endif

#if defined(USE_TILED_LIGHTS)
// One record of the scene's light buffer: type 0 omni, 1 projective (a cone along direction,
// of cosine angle), 2 directional.
struct Light
{
	vec3 center;
	float radius;
	vec3 color;
	float type;
	vec3 direction;
	float angle;
};

layout(std140) uniform u_Lights {
	Light lights[MAX_REF_LIGHTS];
};

uniform int u_numLights;
// Some drivers type every bindless sampler as a float one and then fail to build the pipeline of
// an integer fetch. With bindless textures the tiles are read as an image on unit 0 instead.
#if defined(HAVE_ARB_bindless_texture) && __VERSION__ >= 420
layout(binding = 0, rgba32ui) readonly uniform uimage3D u_LightTilesImage;
#define LIGHT_TILE_TEXEL(coords) imageLoad(u_LightTilesImage, coords)
#else
uniform usampler3D u_LightTiles;
#define LIGHT_TILE_TEXEL(coords) texelFetch(u_LightTiles, coords, 0)
#endif

vec3 TiledLight(Light light, vec3 position, vec3 normal, vec3 viewDir, vec3 diffuse,
	vec4 material, vec2 specularExponent)
{
	vec3 lightDir;
	float attenuation = 1.0;
	if (light.type > 1.5)
	{
		lightDir = -normalize(light.direction);
	}
	else
	{
		vec3 toLight = light.center - position;
		float distance = length(toLight);
		lightDir = toLight / max(distance, 1.0e-3);
		float falloff = clamp(1.0 - distance / light.radius, 0.0, 1.0);
		attenuation = falloff * falloff;
		if (light.type > 0.5)
		{
			float cone = dot(-lightDir, normalize(light.direction));
			attenuation *= smoothstep(light.angle, mix(light.angle, 1.0, 0.1), cone);
		}
	}
	return SurfaceLight(normal, lightDir, viewDir, light.color * attenuation, diffuse, material,
		specularExponent);
}

/*
A tile's texel of each layer lists up to 16 lights, one byte each, four to a channel from the
low byte up. Layer L holds lights L, L + N, L + 2 N, ... (N layers) as (index - L) / N, in
increasing order; the first byte that is 0 after the first ends the list, and a texel whose first
two bytes are 255 holds no light. So every one of the 1024 lights has a byte with 4 layers or
more.
*/
int LightTileEntry(uvec4 texel, int slot)
{
	uint word = slot < 8 ? (slot < 4 ? texel.x : texel.y) : (slot < 12 ? texel.z : texel.w);
	return int((word >> uint(8 * (slot - 4 * (slot / 4)))) & 0xffu);
}

vec3 TiledLights(vec3 position, vec3 normal, vec3 viewDir, vec3 diffuse, vec4 material,
	vec2 specularExponent)
{
	vec3 color = vec3(0.0);
	ivec2 tile = ivec2(gl_FragCoord.xy) / TILE_SIZE;
	for (int layer = 0; layer < NUM_LIGHT_LAYERS; layer++)
	{
		uvec4 texel = LIGHT_TILE_TEXEL(ivec3(tile, layer));
		if (LightTileEntry(texel, 0) == 255 && LightTileEntry(texel, 1) == 255)
		{
			continue;
		}
		for (int slot = 0; slot < 16; slot++)
		{
			int entry = LightTileEntry(texel, slot);
			if (slot > 0 && entry == 0)
			{
				break;
			}
			int index = entry * NUM_LIGHT_LAYERS + layer;
			if (index >= u_numLights)
			{
				break;
			}
			color += TiledLight(lights[index], position, normal, viewDir, diffuse, material,
				specularExponent);
		}
	}
	return color;
}

#if defined(r_showLightTiles)
// How many lights the tile lists, for the tile debug view.
float TiledLightCount()
{
	float count = 0.0;
	ivec2 tile = ivec2(gl_FragCoord.xy) / TILE_SIZE;
	for (int layer = 0; layer < NUM_LIGHT_LAYERS; layer++)
	{
		uvec4 texel = LIGHT_TILE_TEXEL(ivec3(tile, layer));
		if (LightTileEntry(texel, 0) == 255 && LightTileEntry(texel, 1) == 255)
		{
			continue;
		}
		for (int slot = 0; slot < 16; slot++)
		{
			if (slot > 0 && LightTileEntry(texel, slot) == 0)
			{
				break;
			}
			count += 1.0;
		}
	}
	return count;
}
#endif
#endif
