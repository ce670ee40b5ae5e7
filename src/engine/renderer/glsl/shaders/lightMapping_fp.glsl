/*
The light-mapping program's fragment stage. Without a direction (no deluxe map, no grid) the
light falls evenly; with one, the normal shades it.
*/

#if defined(r_realtimeLighting) && defined(HAVE_ARB_uniform_buffer_object) && __VERSION__ >= 130
#if r_realtimeLightingRenderer == 1
#define USE_TILED_LIGHTS
#endif
#endif

#define USE_MATERIAL_DEBUG
#insert material_fp
#insert shaderProfiler_fp
#insert reliefMapping_fp
#insert computeLight_fp

uniform sampler2D u_DiffuseMap;
uniform sampler2D u_NormalMap;
#if defined(USE_RELIEF_MAPPING) && !defined(USE_HEIGHTMAP_IN_NORMALMAP)
uniform sampler2D u_HeightMap;
#endif
uniform sampler2D u_MaterialMap;
#if defined(r_glowMapping)
uniform sampler2D u_GlowMap;
#endif

#if defined(USE_GRID_LIGHTING)
uniform sampler3D u_LightGrid1;
#else
uniform sampler2D u_LightMap;
#endif
#if defined(USE_GRID_DELUXE_MAPPING)
uniform sampler3D u_LightGrid2;
#elif defined(USE_DELUXE_MAPPING)
uniform sampler2D u_DeluxeMap;
#endif
#if defined(USE_GRID_LIGHTING) || defined(USE_GRID_DELUXE_MAPPING)
uniform vec3 u_LightGridOrigin;
uniform vec3 u_LightGridScale;
#endif

uniform vec2 u_SpecularExponent;
uniform float u_AlphaThreshold;
uniform vec3 u_ViewOrigin;
uniform float u_LightFactor;
uniform vec3 u_NormalScale;

IN(smooth) vec3 var_Position;
IN(smooth) vec2 var_TexCoords;
IN(smooth) vec2 var_LightMapCoords;
IN(smooth) vec4 var_Color;
IN(smooth) vec3 var_Tangent;
IN(smooth) vec3 var_Binormal;
IN(smooth) vec3 var_Normal;

DECLARE_OUTPUT(vec4)

void main()
{
	MATERIAL_SAMPLER(sampler2D, u_DiffuseMap);
	MATERIAL_SAMPLER(sampler2D, u_NormalMap);
	MATERIAL_SAMPLER(sampler2D, u_HeightMap);
	MATERIAL_SAMPLER(sampler2D, u_MaterialMap);
	MATERIAL_SAMPLER(sampler2D, u_GlowMap);
	MATERIAL_SAMPLER(sampler2D, u_LightMap);
	MATERIAL_SAMPLER(sampler2D, u_DeluxeMap);

	vec3 viewDir = normalize(u_ViewOrigin - var_Position);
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
	diffuse.rgb *= var_Color.rgb;

	vec3 normal = normalize(tangentToWorld * NormalInTangentSpace(u_NormalMap, texCoords, u_NormalScale));

#if defined(r_specularMapping) || defined(USE_PHYSICAL_MAPPING)
	vec4 material = texture2D(u_MaterialMap, texCoords);
#else
	vec4 material = vec4(0.0);
#endif

#if defined(USE_GRID_LIGHTING) || defined(USE_GRID_DELUXE_MAPPING)
	vec3 gridCoords = (var_Position - u_LightGridOrigin) * u_LightGridScale;
#endif

	// The light arriving and, where the map tells, where it comes from.
	vec3 ambient = vec3(0.0);
	vec3 directed;
	vec3 lightDir = normal;
#if defined(USE_GRID_LIGHTING)
#if defined(USE_GRID_DELUXE_MAPPING)
	vec4 directionTexel = texture3D(u_LightGrid2, gridCoords);
#else
	vec4 directionTexel = vec4(0.5, 0.5, 1.0, 0.0);
#endif
	ReadLightGrid(texture3D(u_LightGrid1, gridCoords), directionTexel, ambient, directed, lightDir);
#if !defined(USE_GRID_DELUXE_MAPPING)
	// Without directions the grid's light is all ambient.
	ambient += directed;
	directed = vec3(0.0);
#endif
#else
	directed = texture2D(u_LightMap, var_LightMapCoords).rgb;
#if defined(USE_DELUXE_MAPPING)
	lightDir = normalize(texture2D(u_DeluxeMap, var_LightMapCoords).rgb * 2.0 - 1.0 + vec3(1.0e-6));
#elif defined(USE_GRID_DELUXE_MAPPING)
	lightDir = normalize(texture3D(u_LightGrid2, gridCoords).rgb - vec3(128.0 / 255.0) + vec3(1.0e-6));
#else
	ambient = directed;
	directed = vec3(0.0);
#endif
#endif
	ambient *= u_LightFactor;
	directed *= u_LightFactor;

	vec4 color = vec4(diffuse.rgb * ambient, diffuse.a * var_Color.a);
#if defined(USE_PHYSICAL_MAPPING)
	color.rgb *= material.r;
#endif
	color.rgb += SurfaceLight(normal, lightDir, viewDir, directed, diffuse.rgb, material, u_SpecularExponent);

#if defined(r_rimLighting)
	color.rgb += RimLight(normal, viewDir, ambient + directed);
#endif
#if defined(USE_REFLECTIVE_SPECULAR)
	color.rgb += EnvironmentReflection(normal, viewDir, material);
#endif
#if defined(USE_TILED_LIGHTS)
	color.rgb += TiledLights(var_Position, normal, viewDir, diffuse.rgb, material, u_SpecularExponent);
#endif
#if defined(r_glowMapping)
	color.rgb += texture2D(u_GlowMap, texCoords).rgb;
#endif

#if defined(r_showNormalMaps)
	color = vec4(0.5 + 0.5 * normal, 1.0);
#elif defined(r_showMaterialMaps)
	color = material;
#elif defined(r_showLightMaps)
	color = vec4(ambient + directed, 1.0);
#elif defined(r_showDeluxeMaps)
	color = vec4(0.5 + 0.5 * lightDir, 1.0);
#elif defined(r_showVertexColors)
	color = var_Color;
#endif
#if defined(USE_TILED_LIGHTS) && defined(r_showLightTiles)
	color = vec4(vec3(TiledLightCount() / float(16 * NUM_LIGHT_LAYERS)), 1.0);
#endif

	outputColor = ShaderProfilerColor(MaterialDebugColor(color));
}
