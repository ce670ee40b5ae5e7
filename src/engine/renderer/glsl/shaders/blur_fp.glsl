/*
The blur's fragment stage. u_TexScale is one texel of the target, whose size the source shares;
u_DeformMagnitude the width of the blur in texels.
*/

uniform sampler2D u_ColorMap;
uniform float u_DeformMagnitude;
uniform vec2 u_TexScale;
uniform bool u_Horizontal;

DECLARE_OUTPUT(vec4)

void main()
{
	const int kTaps = 7;
	vec2 center = gl_FragCoord.xy * u_TexScale;
	vec2 direction = u_Horizontal ? vec2(u_TexScale.x, 0.0) : vec2(0.0, u_TexScale.y);
	float sigma = max(u_DeformMagnitude, 0.5);
	vec4 sum = vec4(0.0);
	float weights = 0.0;
	for (int i = -kTaps; i <= kTaps; i++)
	{
		float offset = float(i) * sigma / 3.0;
		float weight = exp(-float(i * i) / 18.0);
		sum += texture2D(u_ColorMap, center + direction * offset) * weight;
		weights += weight;
	}
	outputColor = sum / weights;
}
