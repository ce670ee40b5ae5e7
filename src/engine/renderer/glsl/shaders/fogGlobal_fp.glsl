/*
The global fog's fragment stage. u_UnprojectMatrix takes a window position and depth (in pixels
and 0..1) back to the world; u_FogDistanceVector gives the fog's distance coordinate of a world
position (its distance from the eye along the view), u_FogDepthVector the depth below the fog's
plane, if it has one.
*/

uniform sampler2D u_ColorMap;
uniform sampler2D u_DepthMap;
uniform vec3 u_ViewOrigin;
uniform mat4 u_ViewMatrix;
uniform mat4 u_UnprojectMatrix;
uniform vec4 u_Color;
uniform vec4 u_FogDistanceVector;
uniform vec4 u_FogDepthVector;

DECLARE_OUTPUT(vec4)

void main()
{
	float depth = texture2D(u_DepthMap, gl_FragCoord.xy / r_FBufSize).x;
	vec4 world = u_UnprojectMatrix * vec4(gl_FragCoord.xy, depth, 1.0);
	world.xyz /= world.w;

	// The distance along the view, in the fog image's units.
	float s = dot(world.xyz, u_FogDistanceVector.xyz) + u_FogDistanceVector.w;
	float t = 31.0 / 32.0;
	if (dot(u_FogDepthVector.xyz, u_FogDepthVector.xyz) > 0.0)
	{
		float below = dot(world.xyz, u_FogDepthVector.xyz) + u_FogDepthVector.w;
		float eye = dot(u_ViewOrigin, u_FogDepthVector.xyz) + u_FogDepthVector.w;
		t = below < 0.0 ? 1.0 / 32.0 : 1.0 / 32.0 + 30.0 / 32.0 * below / max(below - min(eye, 0.0), 1.0e-3);
	}
	// The coordinates may be the same all over a surface: without derivatives the level of detail
	// is undefined (software rasterisers read not-a-number), and the ramp needs only its base.
#if __VERSION__ > 120
	float density = textureLod(u_ColorMap, vec2(s, t), 0.0).a;
#else
	float density = texture2D(u_ColorMap, vec2(s, t)).a;
#endif
	outputColor = vec4(u_Color.rgb, u_Color.a * density);
}
