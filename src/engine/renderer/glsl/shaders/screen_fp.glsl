/*
The screen program's fragment stage.
*/

#insert material_fp

uniform sampler2D u_CurrentMap;

IN(smooth) vec4 var_Color;

DECLARE_OUTPUT(vec4)

void main()
{
	outputColor = MaterialDebugColor(texture2D(u_CurrentMap, gl_FragCoord.xy / r_FBufSize) * var_Color);
}
