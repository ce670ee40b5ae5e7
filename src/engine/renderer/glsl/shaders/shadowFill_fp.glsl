/*
Shadow fill's fragment stage: alpha-tested casters write their depth, or its moments.
*/

uniform sampler2D u_ColorMap;
uniform float u_AlphaThreshold;
#if !defined(LIGHT_DIRECTIONAL)
uniform vec3 u_LightOrigin;
uniform float u_LightRadius;
#endif

IN(smooth) vec3 var_Position;
IN(smooth) vec2 var_TexCoords;
IN(smooth) vec4 var_Color;

DECLARE_OUTPUT(vec4)

void main()
{
	vec4 color = texture2D(u_ColorMap, var_TexCoords) * var_Color;
	if (abs(color.a + u_AlphaThreshold) <= 1.0)
	{
		discard;
	}

#if defined(LIGHT_DIRECTIONAL)
	float depth = gl_FragCoord.z;
#else
	float depth = distance(var_Position, u_LightOrigin) / u_LightRadius;
#endif

#if defined(ESM)
	outputColor = vec4(depth, 0.0, 0.0, 1.0);
#elif defined(VSM)
	// The slope widens the variance so that a surface does not shadow itself.
	float dx = dFdx(depth);
	float dy = dFdy(depth);
	outputColor = vec4(depth, depth * depth + 0.25 * (dx * dx + dy * dy), 0.0, 1.0);
#elif defined(EVSM)
	float positive = exp(r_EVSMExponents.x * depth);
	float negative = -exp(-r_EVSMExponents.y * depth);
	outputColor = vec4(positive, positive * positive, negative, negative * negative);
#else
	outputColor = vec4(depth, 0.0, 0.0, 1.0);
#endif
}
