/*
Heat haze's fragment stage.
*/

#insert material_fp
#insert reliefMapping_fp

uniform sampler2D u_CurrentMap;
uniform sampler2D u_NormalMap;
uniform vec3 u_NormalScale;

IN(smooth) vec2 var_TexCoords;
IN(smooth) float var_Deform;
IN(smooth) vec4 var_Color;

DECLARE_OUTPUT(vec4)

void main()
{
	MATERIAL_SAMPLER(sampler2D, u_NormalMap);

	vec3 normal = NormalInTangentSpace(u_NormalMap, var_TexCoords, u_NormalScale);
#if !defined(r_normalMapping)
	normal = texture2D(u_NormalMap, var_TexCoords).rgb * 2.0 - 1.0;
#endif
	vec2 coords = gl_FragCoord.xy / r_FBufSize + normal.xy * var_Deform;
	vec4 color = texture2D(u_CurrentMap, clamp(coords, vec2(0.0), vec2(1.0)));
	outputColor = MaterialDebugColor(vec4(color.rgb * var_Color.rgb, 1.0));
}
