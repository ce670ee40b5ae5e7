/*
Static reflections' fragment stage. u_CameraPosition, where it is set, is the probe's position:
the reflected ray is corrected as if it started there.
*/

#insert material_fp
#insert reliefMapping_fp

uniform samplerCube u_ColorMapCube;
uniform sampler2D u_NormalMap;
#if defined(USE_RELIEF_MAPPING) && !defined(USE_HEIGHTMAP_IN_NORMALMAP)
uniform sampler2D u_HeightMap;
#endif
uniform vec3 u_ViewOrigin;
uniform vec3 u_NormalScale;
uniform vec3 u_CameraPosition;

IN(smooth) vec3 var_Position;
IN(smooth) vec2 var_TexCoords;
IN(smooth) vec3 var_Tangent;
IN(smooth) vec3 var_Binormal;
IN(smooth) vec3 var_Normal;

DECLARE_OUTPUT(vec4)

void main()
{
	MATERIAL_SAMPLER(samplerCube, u_ColorMapCube);
	MATERIAL_SAMPLER(sampler2D, u_NormalMap);
	MATERIAL_SAMPLER(sampler2D, u_HeightMap);

	vec3 viewDir = normalize(u_ViewOrigin - var_Position);
	mat3 tangentToWorld = mat3(normalize(var_Tangent), normalize(var_Binormal), normalize(var_Normal));
	vec2 texCoords = var_TexCoords;
#if defined(USE_RELIEF_MAPPING)
	texCoords = ReliefTexCoords(RELIEF_DEPTH_MAP, texCoords, -viewDir * tangentToWorld);
#endif

	vec3 normal = normalize(tangentToWorld * NormalInTangentSpace(u_NormalMap, texCoords, u_NormalScale));
	vec3 reflected = reflect(-viewDir, normal);
	// A ray from the surface, looked up from the probe's centre. Unit length: zink's bindless
	// cube lookups pick wrong texels for longer or shorter directions.
	vec3 lookup = normalize(reflected + 0.001 * (var_Position - u_CameraPosition));
	outputColor = MaterialDebugColor(vec4(textureCube(u_ColorMapCube, lookup).rgb, 1.0));
}
