/*
The portal's fragment stage: transparent from 1 / u_InversePortalRange away.
*/

uniform sampler2D u_CurrentMap;
uniform float u_InversePortalRange;

IN(smooth) float var_Distance;
IN(smooth) vec4 var_Color;

DECLARE_OUTPUT(vec4)

void main()
{
	vec4 color = texture2D(u_CurrentMap, gl_FragCoord.xy / r_FBufSize) * var_Color;
	color.a = clamp(1.0 - var_Distance * u_InversePortalRange, 0.0, 1.0);
	outputColor = color;
}
