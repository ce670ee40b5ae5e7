/*
The first depth reduction's fragment stage. u_zFar.z is the view's far distance; pixels of the
far plane (the sky) count as neither near nor far when the block has others.
*/

uniform sampler2D u_DepthMap;
uniform vec3 u_zFar;

DECLARE_OUTPUT(vec4)

float EyeDistance(float depth)
{
	return r_zNear * u_zFar.z / (u_zFar.z - depth * (u_zFar.z - r_zNear));
}

void main()
{
	vec2 corner = floor(gl_FragCoord.xy) * 4.0;
	float nearest = u_zFar.z;
	float farthest = 0.0;
	for (int y = 0; y < 4; y++)
	{
		for (int x = 0; x < 4; x++)
		{
			vec2 pixel = min(corner + vec2(float(x), float(y)), r_FBufSize - 1.0) + 0.5;
			float depth = texture2D(u_DepthMap, pixel / r_FBufSize).x;
			if (depth >= 1.0)
			{
				continue;
			}
			float distance = EyeDistance(depth);
			nearest = min(nearest, distance);
			farthest = max(farthest, distance);
		}
	}
	farthest = max(farthest, nearest);
	outputColor = vec4(nearest, farthest, 0.0, 1.0);
}
