/*
Motion blur's fragment stage. u_blurVec is the motion on the screen over the frame, in
normalised window units (x, y) and its strength (z).
*/

uniform sampler2D u_ColorMap;
uniform sampler2D u_DepthMap;
uniform vec3 u_blurVec;

DECLARE_OUTPUT(vec4)

void main()
{
	const int kSamples = 8;
	vec2 coords = gl_FragCoord.xy / r_FBufSize;
	float depth = texture2D(u_DepthMap, coords).x;
	// The near weapon and the like stay sharp.
	float distance = r_zNear / max(1.0 - depth, 1.0e-6);
	vec2 step = u_blurVec.xy * u_blurVec.z * clamp(distance / 256.0, 0.0, 1.0) / float(kSamples);
	vec4 sum = vec4(0.0);
	for (int i = 0; i < kSamples; i++)
	{
		sum += texture2D(u_ColorMap, coords + step * (float(i) - 0.5 * float(kSamples - 1)));
	}
	outputColor = sum / float(kSamples);
}
