/*
The global fog of the world, drawn over the whole view after the opaque surfaces: the fog's
colour in front of each pixel, by the distance to what the depth buffer shows there.
*/

IN vec3 attr_Position;

uniform mat4 u_ModelViewProjectionMatrix;

void main()
{
	gl_Position = u_ModelViewProjectionMatrix * vec4(attr_Position, 1.0);
}
