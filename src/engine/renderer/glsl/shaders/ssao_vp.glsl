/*
Screen-space ambient occlusion: the depth buffer's neighbourhood of each pixel darkens it where
it lies in a crease. The result multiplies the view.
*/

IN vec3 attr_Position;

uniform mat4 u_ModelViewProjectionMatrix;

void main()
{
	gl_Position = u_ModelViewProjectionMatrix * vec4(attr_Position, 1.0);
}
