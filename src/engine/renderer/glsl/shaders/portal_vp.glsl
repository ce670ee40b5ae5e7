/*
Portals: the view through the portal, fading out with the distance from the eye.
attr_Color is set as a constant.
*/

IN vec3 attr_Position;
IN vec4 attr_Color;

uniform mat4 u_ModelViewMatrix;
uniform mat4 u_ModelViewProjectionMatrix;

OUT(smooth) float var_Distance;
OUT(smooth) vec4 var_Color;

void main()
{
	gl_Position = u_ModelViewProjectionMatrix * vec4(attr_Position, 1.0);
	var_Distance = length((u_ModelViewMatrix * vec4(attr_Position, 1.0)).xyz);
	var_Color = attr_Color;
}
