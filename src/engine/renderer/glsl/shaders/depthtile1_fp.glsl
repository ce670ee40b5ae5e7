/*
The first depth reduction's fragment stage. u_zFar.z is the view's far distance; pixels of the
far plane (the sky) count as neither near nor far when the block has others.
*/

uniform sampler2D u_DepthMap;
uniform vec3 u_zFar;

DECLARE_OUTPUT(vec4)

// The depth buffer holds (ndc + 1) / 2 of the view's projection: ndc runs from 0 at the near to
// 1 at the far distance, or from -1 to 1 without a far plane (a far distance of 0).
float EyeDistance(float depth)
{
	float ndc = 2.0 * depth - 1.0;
	if (u_zFar.z <= 0.0)
	{
		return 2.0 * r_zNear / max(1.0 - ndc, 1.0e-6);
	}
	return r_zNear * u_zFar.z / (u_zFar.z - ndc * (u_zFar.z - r_zNear));
}

void main()
{
	vec2 corner = floor(gl_FragCoord.xy) * 4.0;
	float nearest = u_zFar.z > 0.0 ? u_zFar.z : 1.0e20;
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
