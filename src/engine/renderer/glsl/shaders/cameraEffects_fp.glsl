/*
Camera effects' fragment stage. The grading image stacks four 16 x 16 x 16 tables in its depth;
u_ColorModulate holds the weight of each. u_DeformMagnitude darkens the corners (0: no
vignette); u_InverseGamma is 1 / r_gamma.
*/

uniform sampler2D u_CurrentMap;
#if defined(r_colorGrading)
uniform sampler3D u_ColorMap3D;
uniform vec4 u_ColorModulate;
#endif
uniform float u_DeformMagnitude;
uniform float u_InverseGamma;

IN(smooth) vec2 var_ScreenCoords;

DECLARE_OUTPUT(vec4)

#if defined(r_colorGrading)
vec3 GradeSlot(vec3 color, float slot)
{
	// Texel centres of one 16-slice table of the 64 slices.
	vec3 coords = clamp(color, 0.0, 1.0) * (15.0 / 16.0) + 0.5 / 16.0;
	coords.z = (slot * 16.0 + coords.z * 16.0) / 64.0;
	return texture3D(u_ColorMap3D, coords).rgb;
}
#endif

void main()
{
	vec4 color = texture2D(u_CurrentMap, gl_FragCoord.xy / r_FBufSize);

#if defined(r_colorGrading)
	float total = dot(u_ColorModulate, vec4(1.0));
	if (total > 0.0)
	{
		vec3 graded = GradeSlot(color.rgb, 0.0) * u_ColorModulate.x
			+ GradeSlot(color.rgb, 1.0) * u_ColorModulate.y
			+ GradeSlot(color.rgb, 2.0) * u_ColorModulate.z
			+ GradeSlot(color.rgb, 3.0) * u_ColorModulate.w;
		color.rgb = graded / total;
	}
#endif

	vec2 fromCenter = var_ScreenCoords - 0.5;
	color.rgb *= 1.0 - u_DeformMagnitude * dot(fromCenter, fromCenter);
	color.rgb = pow(max(color.rgb, vec3(0.0)), vec3(u_InverseGamma));
	outputColor = vec4(color.rgb, 1.0);
}
