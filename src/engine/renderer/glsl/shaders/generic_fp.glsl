/*
The generic program's fragment stage: the texture times the colour, alpha-tested, faded where the
scene behind is near with depth fade.
*/

#define USE_MATERIAL_DEBUG
#insert material_fp
#insert shaderProfiler_fp

uniform sampler2D u_ColorMap;
uniform float u_AlphaThreshold;
#if defined(USE_DEPTH_FADE)
uniform sampler2D u_DepthMap;
uniform float u_DepthScale;
IN(smooth) float var_FadeDepth;
#endif

IN(smooth) vec2 var_TexCoords;
IN(smooth) vec4 var_Color;

DECLARE_OUTPUT(vec4)

void main()
{
	MATERIAL_SAMPLER(sampler2D, u_ColorMap);

	vec4 color = texture2D(u_ColorMap, var_TexCoords) * var_Color;
	if (abs(color.a + u_AlphaThreshold) <= 1.0)
	{
		discard;
	}

#if defined(USE_DEPTH_FADE)
	// Eye distances, from the depth of a projection without a far plane.
	float sceneDepth = texture2D(u_DepthMap, gl_FragCoord.xy / r_FBufSize).x;
	float sceneDistance = r_zNear / max(1.0 - sceneDepth, 1.0e-6);
	color.a *= clamp((sceneDistance - var_FadeDepth) * u_DepthScale, 0.0, 1.0);
#endif

	outputColor = ShaderProfilerColor(MaterialDebugColor(color));
}
