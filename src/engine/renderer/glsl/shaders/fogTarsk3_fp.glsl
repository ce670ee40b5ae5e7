/*
Fog volumes' fragment stage: the fog image's alpha gives the density at those coordinates.
*/

#insert material_fp

uniform sampler2D u_FogMap;
uniform vec4 u_Color;

IN(smooth) vec2 var_FogCoords;

DECLARE_OUTPUT(vec4)

void main()
{
	// The coordinates may be the same all over a surface: without derivatives the level of detail
	// is undefined (software rasterisers read not-a-number), and the ramp needs only its base.
#if __VERSION__ > 120
	float density = textureLod(u_FogMap, var_FogCoords, 0.0).a;
#else
	float density = texture2D(u_FogMap, var_FogCoords).a;
#endif
	outputColor = MaterialDebugColor(vec4(u_Color.rgb, u_Color.a * density));
}
