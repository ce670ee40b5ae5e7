/*
The occlusion's fragment stage. u_zFar is (2 tan(fov x / 2) / width, 2 tan(fov y / 2) / height,
far); u_UnprojectionParams (-(far * near), 2 (far - near), 2 far - near) take a depth to an eye
distance. Four depths at a time come from gathers.
*/

uniform sampler2D u_DepthMap;
uniform vec3 u_UnprojectionParams;
uniform vec3 u_zFar;

DECLARE_OUTPUT(vec4)

float EyeDistance(float depth)
{
	float farNear = -u_UnprojectionParams.x;
	float range = 0.5 * u_UnprojectionParams.y;
	float far = 0.5 * (u_UnprojectionParams.z + r_zNear);
	return farNear / (far - depth * range);
}

vec3 EyePosition(vec2 pixel, float distance)
{
	return vec3((pixel - 0.5 * r_FBufSize) * u_zFar.xy * distance, -distance);
}

void main()
{
	const int kRings = 4;
	vec2 pixel = gl_FragCoord.xy;
	float centerDistance = EyeDistance(texture2D(u_DepthMap, pixel / r_FBufSize).x);
	vec3 center = EyePosition(pixel, centerDistance);
	// A sample radius of about 24 units, in pixels at that distance.
	float radius = clamp(24.0 / (centerDistance * u_zFar.x), 2.0, 64.0);

	float occlusion = 0.0;
	float samples = 0.0;
	for (int ring = 1; ring <= kRings; ring++)
	{
		float spread = radius * float(ring) / float(kRings);
		for (int quadrant = 0; quadrant < 4; quadrant++)
		{
			float angle = M_PI * 0.5 * float(quadrant) + 0.7 * float(ring);
			vec2 at = pixel + vec2(cos(angle), sin(angle)) * spread;
			vec4 depths = textureGather(u_DepthMap, at / r_FBufSize);
			for (int i = 0; i < 4; i++)
			{
				vec3 position = EyePosition(at, EyeDistance(depths[i]));
				vec3 toSample = position - center;
				float closer = max(toSample.z, 0.0) / (length(toSample) + 1.0e-3);
				occlusion += closer * clamp(1.0 - length(toSample) / 48.0, 0.0, 1.0);
				samples += 1.0;
			}
		}
	}
	float visibility = 1.0 - clamp(2.0 * occlusion / samples, 0.0, 1.0);
	outputColor = vec4(vec3(visibility), 1.0);
}
