/*
The light tiles' fragment stage: the lights of layer u_lightLayer whose spheres reach into the
tile's part of the view frustum, between the nearest and farthest depth the tile shows. The
entries are those computeLight_fp.glsl reads: layer L of N holds lights L, L + N, ... as
(index - L) / N, one byte each, increasing; a byte 0 after the first ends the list, and a texel
whose first two bytes are 255 is empty. u_ModelMatrix is the view's world model-view matrix;
u_zFar is (tan(fov x / 2) * far, tan(fov y / 2) * far, far).
*/

struct Light
{
	vec3 center;
	float radius;
	vec3 color;
	float type;
	vec3 direction;
	float angle;
};

layout(std140) uniform u_Lights {
	Light lights[MAX_REF_LIGHTS];
};

uniform sampler2D u_DepthMap;
uniform int u_numLights;
uniform int u_lightLayer;
uniform mat4 u_ModelMatrix;
uniform vec3 u_zFar;

IN(smooth) vec2 var_TexCoords;

DECLARE_OUTPUT(uvec4)

const int kLightsPerLayer = 16;
const int kMaxEntry = 255;

// Whether the sphere reaches the side of the plane through the eye that the normal points to.
bool InFront(vec3 normal, vec3 center, float radius)
{
	return dot(normalize(normal), center) >= -radius;
}

bool Reaches(vec3 center, float radius, vec2 depthRange)
{
	float depth = -center.z;
	if (depth + radius < depthRange.x || depth - radius > depthRange.y)
	{
		return false;
	}
	// The tile's edges in normalised device coordinates, as slopes of the view.
	vec2 low = floor(gl_FragCoord.xy) * r_tileStep * 2.0 - 1.0;
	vec2 high = low + r_tileStep * 2.0;
	vec2 slope = u_zFar.xy / u_zFar.z;
	return InFront(vec3(1.0, 0.0, low.x * slope.x), center, radius)
		&& InFront(vec3(-1.0, 0.0, -high.x * slope.x), center, radius)
		&& InFront(vec3(0.0, 1.0, low.y * slope.y), center, radius)
		&& InFront(vec3(0.0, -1.0, -high.y * slope.y), center, radius);
}

void main()
{
	vec2 depthRange = texture2D(u_DepthMap, var_TexCoords).xy;
	uvec4 texel = uvec4(0u);
	int count = 0;
	for (int index = u_lightLayer; index < u_numLights && count < kLightsPerLayer; index += NUM_LIGHT_LAYERS)
	{
		int entry = (index - u_lightLayer) / NUM_LIGHT_LAYERS;
		if (entry > kMaxEntry)
		{
			break;
		}
		Light light = lights[index];
		bool lit = light.type > 1.5;
		if (!lit)
		{
			vec3 center = (u_ModelMatrix * vec4(light.center, 1.0)).xyz;
			lit = Reaches(center, light.radius, depthRange);
		}
		if (!lit)
		{
			continue;
		}
		uint shift = uint(8 * (count - 4 * (count / 4)));
		uint bits = uint(entry) << shift;
		if (count < 4)
		{
			texel.x |= bits;
		}
		else if (count < 8)
		{
			texel.y |= bits;
		}
		else if (count < 12)
		{
			texel.z |= bits;
		}
		else
		{
			texel.w |= bits;
		}
		count++;
	}
	if (count == 0)
	{
		texel.x = 0xffffu;
	}
	outputColor = texel;
}
