/*
Bloom's bright pass: the view's bright parts, into a target of a quarter of its size that the
quad covers.
*/

IN vec3 attr_Position;

uniform mat4 u_ModelViewProjectionMatrix;

OUT(smooth) vec2 var_TexCoords;

void main()
{
	gl_Position = u_ModelViewProjectionMatrix * vec4(attr_Position, 1.0);
	// The quad covers the target, whatever its size.
	var_TexCoords = gl_Position.xy / gl_Position.w * 0.5 + 0.5;
}
