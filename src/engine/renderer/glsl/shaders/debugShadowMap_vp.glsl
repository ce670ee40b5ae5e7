/*
A shadow map shown on a square of the screen, for r_showShadowMaps.
*/

IN vec3 attr_Position;

uniform mat4 u_ModelViewProjectionMatrix;

OUT(smooth) vec2 var_TexCoords;

void main()
{
	gl_Position = u_ModelViewProjectionMatrix * vec4(attr_Position, 1.0);
	// The quad covers the square's viewport.
	var_TexCoords = gl_Position.xy / gl_Position.w * 0.5 + 0.5;
}
