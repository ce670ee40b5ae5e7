/*
The sky's fragment stage.
*/

#insert material_fp

uniform samplerCube u_ColorMapCube;
uniform sampler2D u_CloudMap;
uniform mat4 u_TextureMatrix;
uniform vec3 u_ViewOrigin;
uniform float u_CloudHeight;
uniform bool u_UseCloudMap;
uniform float u_AlphaThreshold;

IN(smooth) vec3 var_Position;

DECLARE_OUTPUT(vec4)

// The radius of the world sphere the clouds are drawn on, as the classic sky boxes use it.
const float kWorldRadius = 4096.0;

void main()
{
	MATERIAL_SAMPLER(samplerCube, u_ColorMapCube);
	MATERIAL_SAMPLER(sampler2D, u_CloudMap);

	vec3 direction = normalize(var_Position - u_ViewOrigin);
	vec4 color = textureCube(u_ColorMapCube, direction);

	if (u_UseCloudMap)
	{
		// Where the view ray meets the cloud sphere, as texture coordinates.
		float radius = kWorldRadius + u_CloudHeight;
		float b = kWorldRadius * direction.z;
		float along = -b + sqrt(b * b + radius * radius - kWorldRadius * kWorldRadius);
		vec3 onSphere = direction * along;
		vec2 cloudCoords = (u_TextureMatrix * vec4(onSphere.xy / radius, 0.0, 1.0)).xy;
		vec4 cloud = texture2D(u_CloudMap, cloudCoords);
		if (abs(cloud.a + u_AlphaThreshold) <= 1.0)
		{
			discard;
		}
		color = cloud;
	}
	outputColor = MaterialDebugColor(color);
}
