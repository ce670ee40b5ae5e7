/*
The second depth reduction of the tiled light renderer: each texel of a target of one texel per
16 x 16 pixel tile holds the nearest and farthest eye distance of the 4 x 4 texels of the first
reduction under it.
*/

IN vec3 attr_Position;

uniform mat4 u_ModelViewProjectionMatrix;

void main()
{
	gl_Position = u_ModelViewProjectionMatrix * vec4(attr_Position, 1.0);
}
