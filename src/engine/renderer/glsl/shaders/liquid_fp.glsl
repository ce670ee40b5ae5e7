/*
The liquid's fragment stage. u_UnprojectMatrix takes a window position and depth back to the
world; u_RefractionIndex bends the view, u_FresnelPower, u_FresnelScale and u_FresnelBias mix in
the reflection, u_FogDensity and u_FogColor colour the liquid by the depth seen through it.
*/

#insert material_fp
#insert reliefMapping_fp
#insert computeLight_fp

uniform sampler2D u_CurrentMap;
uniform sampler2D u_DepthMap;
uniform sampler2D u_NormalMap;
uniform sampler2D u_PortalMap;
#if defined(USE_RELIEF_MAPPING) && !defined(USE_HEIGHTMAP_IN_NORMALMAP)
uniform sampler2D u_HeightMap;
#endif
#if defined(USE_GRID_LIGHTING)
uniform sampler3D u_LightGrid1;
#endif
#if defined(USE_GRID_DELUXE_MAPPING)
uniform sampler3D u_LightGrid2;
#endif
#if defined(USE_GRID_LIGHTING) || defined(USE_GRID_DELUXE_MAPPING)
uniform vec3 u_LightGridOrigin;
uniform vec3 u_LightGridScale;
#endif

uniform vec3 u_ViewOrigin;
uniform float u_RefractionIndex;
uniform mat4 u_UnprojectMatrix;
uniform float u_FresnelPower;
uniform float u_FresnelScale;
uniform float u_FresnelBias;
uniform vec3 u_NormalScale;
uniform float u_FogDensity;
uniform vec3 u_FogColor;
uniform vec2 u_SpecularExponent;

IN(smooth) vec3 var_Position;
IN(smooth) vec2 var_TexCoords;
IN(smooth) vec3 var_Tangent;
IN(smooth) vec3 var_Binormal;
IN(smooth) vec3 var_Normal;

DECLARE_OUTPUT(vec4)

vec3 WorldAt(vec2 screenCoords)
{
	float depth = texture2D(u_DepthMap, screenCoords).x;
	vec4 world = u_UnprojectMatrix * vec4(screenCoords * r_FBufSize, depth, 1.0);
	return world.xyz / world.w;
}

void main()
{
	MATERIAL_SAMPLER(sampler2D, u_NormalMap);
	MATERIAL_SAMPLER(sampler2D, u_HeightMap);

	vec3 viewDir = normalize(u_ViewOrigin - var_Position);
	mat3 tangentToWorld = mat3(normalize(var_Tangent), normalize(var_Binormal), normalize(var_Normal));
	vec2 texCoords = var_TexCoords;
#if defined(USE_RELIEF_MAPPING)
	texCoords = ReliefTexCoords(RELIEF_DEPTH_MAP, texCoords, -viewDir * tangentToWorld);
#endif
	vec3 tangentNormal = texture2D(u_NormalMap, texCoords).rgb * 2.0 - 1.0;
#if defined(r_normalMapping) || defined(USE_HEIGHTMAP_IN_NORMALMAP)
	tangentNormal = NormalInTangentSpace(u_NormalMap, texCoords, u_NormalScale);
#endif
	vec3 normal = normalize(tangentToWorld * tangentNormal);

	vec2 screenCoords = gl_FragCoord.xy / r_FBufSize;
	// The waves shift what is seen through the surface, more with a higher index.
	vec2 refractedCoords = clamp(screenCoords + tangentNormal.xy * 0.05 * (u_RefractionIndex - 1.0 + 0.2), 0.0, 1.0);
	vec3 refraction = texture2D(u_CurrentMap, refractedCoords).rgb;
	vec3 reflection = texture2D(u_PortalMap, clamp(screenCoords + tangentNormal.xy * 0.02, 0.0, 1.0)).rgb;

	float fresnel = clamp(u_FresnelBias + pow(1.0 - max(dot(viewDir, normal), 0.0), u_FresnelPower) * u_FresnelScale, 0.0, 1.0);

	// Fog over the path through the liquid to what lies below.
	float through = distance(WorldAt(refractedCoords), var_Position);
	float fog = clamp(1.0 - exp(-u_FogDensity * through), 0.0, 1.0);
	refraction = mix(refraction, u_FogColor, fog);

	vec3 color = mix(refraction, reflection, fresnel);

#if defined(USE_GRID_LIGHTING) || defined(USE_GRID_DELUXE_MAPPING)
	vec3 gridCoords = (var_Position - u_LightGridOrigin) * u_LightGridScale;
#endif
#if defined(USE_GRID_LIGHTING)
	vec3 ambient;
	vec3 directed;
	vec3 lightDir;
#if defined(USE_GRID_DELUXE_MAPPING)
	vec4 directionTexel = texture3D(u_LightGrid2, gridCoords);
#else
	vec4 directionTexel = vec4(0.5, 0.5, 1.0, 0.0);
#endif
	ReadLightGrid(texture3D(u_LightGrid1, gridCoords), directionTexel, ambient, directed, lightDir);
	// Highlights of the grid's directed light on the waves.
	vec4 material = vec4(vec3(1.0), 1.0);
	color += SurfaceLight(normal, lightDir, viewDir, directed, vec3(0.0), material, u_SpecularExponent);
	color *= mix(vec3(1.0), ambient + directed, 0.5);
#elif defined(USE_GRID_DELUXE_MAPPING)
	vec3 lightDir = normalize(texture3D(u_LightGrid2, gridCoords).rgb - vec3(128.0 / 255.0) + vec3(1.0e-6));
	vec4 material = vec4(vec3(1.0), 1.0);
	color += SurfaceLight(normal, lightDir, viewDir, vec3(0.5), vec3(0.0), material, u_SpecularExponent);
#endif

	outputColor = MaterialDebugColor(vec4(color, 1.0));
}
