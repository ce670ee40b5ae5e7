/*
The sky: a cube map seen in the direction of the sky surface from the view, with an optional
cloud layer on a sphere of u_CloudHeight over the viewer.
*/

IN vec3 attr_Position;

uniform mat4 u_ModelMatrix;
uniform mat4 u_ModelViewProjectionMatrix;

#insert material_vp

OUT(smooth) vec3 var_Position;

void main()
{
	MaterialVertex();
	var_Position = (u_ModelMatrix * vec4(attr_Position, 1.0)).xyz;
	gl_Position = u_ModelViewProjectionMatrix * vec4(attr_Position, 1.0);
}
