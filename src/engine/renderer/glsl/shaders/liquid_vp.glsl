/*
Liquids: the scene behind the surface refracted, the portal view reflected by Fresnel's law,
fog thickening with the depth of liquid the eye looks through, and the light grid's light and
highlights on the waves of the normal map.
*/

IN vec3 attr_Position;
IN vec4 attr_TexCoord0;
IN vec4 attr_QTangent;

uniform mat4 u_TextureMatrix;
uniform mat4 u_ModelMatrix;
uniform mat4 u_ModelViewProjectionMatrix;

#insert material_vp

OUT(smooth) vec3 var_Position;
OUT(smooth) vec2 var_TexCoords;
OUT(smooth) vec3 var_Tangent;
OUT(smooth) vec3 var_Binormal;
OUT(smooth) vec3 var_Normal;

vec3 RotateByQuaternion(vec4 q, vec3 v)
{
	vec3 t = 2.0 * cross(q.xyz, v);
	return v + q.w * t + cross(q.xyz, t);
}

void main()
{
	MaterialVertex();

	vec4 position = vec4(attr_Position, 1.0);
	gl_Position = u_ModelViewProjectionMatrix * position;

	mat3 rotation = mat3(u_ModelMatrix);
	var_Position = (u_ModelMatrix * position).xyz;
	var_Normal = rotation * RotateByQuaternion(attr_QTangent, vec3(0.0, 0.0, 1.0));
	var_Tangent = rotation * RotateByQuaternion(attr_QTangent, vec3(1.0, 0.0, 0.0));
	var_Binormal = cross(var_Normal, var_Tangent) * (attr_QTangent.w < 0.0 ? -1.0 : 1.0);
	var_TexCoords = (u_TextureMatrix * vec4(attr_TexCoord0.xy, 0.0, 1.0)).xy;
}
