/*
Static reflections: the nearest reflection probe's cube map seen in the surface's normal-mapped
mirror direction.
*/

uniform mat4 u_TextureMatrix;
uniform mat4 u_ModelMatrix;
uniform mat4 u_ModelViewProjectionMatrix;
uniform float u_Time;

#insert vertexSimple_vp
#insert vertexSkinning_vp
#insert vertexAnimation_vp
#insert material_vp

OUT(smooth) vec3 var_Position;
OUT(smooth) vec2 var_TexCoords;
OUT(smooth) vec3 var_Tangent;
OUT(smooth) vec3 var_Binormal;
OUT(smooth) vec3 var_Normal;

void main()
{
	MaterialVertex();

	vec4 position;
	TangentFrame frame;
	vec4 color;
	vec2 texCoord;
	vec2 lightMapCoord;
	VertexFetch(position, frame, color, texCoord, lightMapCoord);
	DeformVertex(position, frame.normal, texCoord, color, u_Time);
	gl_Position = u_ModelViewProjectionMatrix * position;

	var_Position = (u_ModelMatrix * position).xyz;
	mat3 rotation = mat3(u_ModelMatrix);
	var_Tangent = rotation * frame.tangent;
	var_Binormal = rotation * frame.binormal;
	var_Normal = rotation * frame.normal;
	var_TexCoords = (u_TextureMatrix * vec4(texCoord, 0.0, 1.0)).xy;
}
