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
	float density = texture2D(u_FogMap, var_FogCoords).a;
	outputColor = MaterialDebugColor(vec4(u_Color.rgb, u_Color.a * density));
}
