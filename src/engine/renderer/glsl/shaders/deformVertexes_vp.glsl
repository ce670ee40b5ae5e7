/*
The vertex deforms of a material, compiled as a vertex shader object of its own after
"#define DEFORM_STEPS <steps>" and linked into every program permutation of that deform index.
The program's vertex text declares DeformVertex and calls it.

The steps work on one vector: a LOAD step sets its xyz (position, normal, colour, texture
coordinate or a constant, times its three arguments), a wave step sets its w from
X + Y * spread + Z * time, where spread is the sum of xyz, and a MODIFY step adds
(X + Y * w) * xyz to the position, the normal or the colour. Each macro stays on one line:
GLSL before 4.20 has no line continuation.
*/

#define DSTEP_LOAD_POS(X, Y, Z) work.xyz = vec3(X, Y, Z) * pos.xyz;
#define DSTEP_LOAD_NORM(X, Y, Z) work.xyz = vec3(X, Y, Z) * normal.xyz;
#define DSTEP_LOAD_COLOR(X, Y, Z) work.xyz = vec3(X, Y, Z) * color.xyz;
#define DSTEP_LOAD_TC(X, Y, Z) work.xyz = vec3(X, Y, Z) * vec3(st, 1.0);
#define DSTEP_LOAD_VEC(X, Y, Z) work.xyz = vec3(X, Y, Z);

#define DSTEP_MODIFY_POS(X, Y, Z) pos.xyz += (X + Y * work.w) * work.xyz;
#define DSTEP_MODIFY_NORM(X, Y, Z) normal = normalize(normal + (X + Y * work.w) * work.xyz);
#define DSTEP_MODIFY_COLOR(X, Y, Z) color.xyz += (X + Y * work.w) * work.xyz;

#define DSTEP_ARGUMENT(X, Y, Z) (X + Y * (work.x + work.y + work.z) + Z * time)

#define DSTEP_NONE(X, Y, Z) work.w = 0.0;
#define DSTEP_SIN(X, Y, Z) work.w = sin(6.283185307 * DSTEP_ARGUMENT(X, Y, Z));
#define DSTEP_SQUARE(X, Y, Z) work.w = sign(sin(6.283185307 * DSTEP_ARGUMENT(X, Y, Z)));
#define DSTEP_TRIANGLE(X, Y, Z) work.w = 1.0 - abs(4.0 * fract(DSTEP_ARGUMENT(X, Y, Z) + 0.25) - 2.0);
#define DSTEP_SAWTOOTH(X, Y, Z) work.w = fract(DSTEP_ARGUMENT(X, Y, Z));
#define DSTEP_INV_SAWTOOTH(X, Y, Z) work.w = 1.0 - fract(DSTEP_ARGUMENT(X, Y, Z));
#define DSTEP_NOISE(X, Y, Z) work = deformNoise(vec4(Y * work.xyz, Z * time));
#define DSTEP_ROTGROW(X, Y, Z) work.w = work.z > X * time ? 0.0 : 0.5 * sin(Y * atan(pos.y, pos.x) + Z * time) + 0.5;

// Smooth value noise in [-1, 1] for each component, from a hash of the lattice corners.
float deformHash(vec4 p)
{
	return fract(sin(dot(p, vec4(12.9898, 78.233, 45.164, 94.673))) * 43758.5453);
}

float deformNoise1(vec4 p)
{
	vec4 cell = floor(p);
	vec4 f = p - cell;
	f = f * f * (3.0 - 2.0 * f);
	float sum = 0.0;
	for (int corner = 0; corner < 16; corner++)
	{
		vec4 offset = vec4(mod(float(corner), 2.0), mod(floor(float(corner) / 2.0), 2.0),
			mod(floor(float(corner) / 4.0), 2.0), floor(float(corner) / 8.0));
		vec4 weight = mix(1.0 - f, f, offset);
		sum += deformHash(cell + offset) * weight.x * weight.y * weight.z * weight.w;
	}
	return 2.0 * sum - 1.0;
}

vec4 deformNoise(vec4 p)
{
	return vec4(deformNoise1(p), deformNoise1(p + vec4(17.0)), deformNoise1(p + vec4(31.0)),
		deformNoise1(p + vec4(47.0)));
}

void DeformVertex(inout vec4 pos, inout vec3 normal, inout vec2 st, inout vec4 color, in float time)
{
	vec4 work = vec4(0.0);
	DEFORM_STEPS
}
