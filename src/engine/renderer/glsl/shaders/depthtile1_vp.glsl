/*
The first depth reduction of the tiled light renderer: each texel of a quarter-size target holds
the nearest and farthest eye distance of the 4 x 4 pixels under it.
*/

IN vec3 attr_Position;

uniform mat4 u_ModelViewProjectionMatrix;

void main()
{
	gl_Position = u_ModelViewProjectionMatrix * vec4(attr_Position, 1.0);
}
