/*
The shadow map's first channel in grey.
*/

uniform sampler2D u_CurrentMap;

IN(smooth) vec2 var_TexCoords;

DECLARE_OUTPUT(vec4)

void main()
{
	outputColor = vec4(vec3(texture2D(u_CurrentMap, var_TexCoords).r), 1.0);
}
