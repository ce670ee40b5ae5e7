/*
Dispersion through a surface into a cube map: kept with the texts, no program uses it.
*/

IN vec3 attr_Position;
IN vec4 attr_QTangent;

uniform mat4 u_ModelMatrix;
uniform mat4 u_ModelViewProjectionMatrix;

OUT(smooth) vec3 var_Position;
OUT(smooth) vec3 var_Normal;

void main()
{
	vec3 t = 2.0 * cross(attr_QTangent.xyz, vec3(0.0, 0.0, 1.0));
	vec3 normal = vec3(0.0, 0.0, 1.0) + attr_QTangent.w * t + cross(attr_QTangent.xyz, t);
	gl_Position = u_ModelViewProjectionMatrix * vec4(attr_Position, 1.0);
	var_Position = (u_ModelMatrix * vec4(attr_Position, 1.0)).xyz;
	var_Normal = mat3(u_ModelMatrix) * normal;
}
