/*
The second depth reduction's fragment stage.
*/

uniform sampler2D u_DepthMap;

DECLARE_OUTPUT(vec4)

void main()
{
	// The first reduction's size: a quarter of the screen, rounded up.
	vec2 size = floor((r_FBufSize + 3.0) / 4.0);
	vec2 corner = floor(gl_FragCoord.xy) * 4.0;
	vec2 range = vec2(1.0e20, 0.0);
	for (int y = 0; y < 4; y++)
	{
		for (int x = 0; x < 4; x++)
		{
			vec2 texel = min(corner + vec2(float(x), float(y)), size - 1.0) + 0.5;
			vec2 block = texture2D(u_DepthMap, texel / size).xy;
			range = vec2(min(range.x, block.x), max(range.y, block.y));
		}
	}
	outputColor = vec4(range, 0.0, 1.0);
}
