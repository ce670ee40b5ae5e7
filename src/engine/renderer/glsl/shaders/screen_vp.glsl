/*
A texture of the screen's size drawn over the screen in a constant colour (attr_Color is set as
a constant, not from a buffer): bloom's last pass and screen-textured stages.
*/

IN vec3 attr_Position;
IN vec4 attr_Color;

uniform mat4 u_ModelViewProjectionMatrix;

#insert material_vp

OUT(smooth) vec4 var_Color;

void main()
{
	MaterialVertex();
	gl_Position = u_ModelViewProjectionMatrix * vec4(attr_Position, 1.0);
	var_Color = attr_Color;
}
