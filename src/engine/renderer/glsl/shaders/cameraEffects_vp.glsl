/*
The last pass of a view onto the window: colour grading, gamma and a vignette.
*/

IN vec3 attr_Position;
IN vec4 attr_TexCoord0;

uniform mat4 u_ModelViewProjectionMatrix;

OUT(smooth) vec2 var_ScreenCoords;

void main()
{
	gl_Position = u_ModelViewProjectionMatrix * vec4(attr_Position, 1.0);
	var_ScreenCoords = gl_Position.xy / gl_Position.w * 0.5 + 0.5;
}
