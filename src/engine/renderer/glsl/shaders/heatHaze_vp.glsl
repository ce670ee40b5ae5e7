/*
Heat haze: the scene behind the surface, drawn again shifted by a normal map, as air shimmering
over heat. The shift shrinks with the distance from the eye. With the material system a material
draws the haze once with the shift (u_DeformEnable 1) and once without it.
*/

uniform mat4 u_TextureMatrix;
uniform vec3 u_ViewOrigin;
uniform float u_DeformMagnitude;
uniform mat4 u_ModelMatrix;
uniform mat4 u_ModelViewProjectionMatrix;
uniform mat4 u_ModelViewMatrixTranspose;
uniform mat4 u_ProjectionMatrixTranspose;
uniform vec4 u_ColorModulate;
uniform vec4 u_Color;
uniform float u_Time;
#if defined(USE_MATERIAL_SYSTEM)
uniform float u_DeformEnable;
#endif

#insert vertexSimple_vp
#insert vertexSkinning_vp
#insert vertexAnimation_vp
#insert material_vp

OUT(smooth) vec2 var_TexCoords;
OUT(smooth) float var_Deform;
OUT(smooth) vec4 var_Color;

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

	// The transposed matrices take row vectors: the same products as the untransposed ones.
	vec4 eye = position * u_ModelViewMatrixTranspose;
	float scale = u_ProjectionMatrixTranspose[0][0] / max(-eye.z, 1.0);
	// Seen edge-on, the haze bends less.
	float facing = abs(dot(normalize(u_ViewOrigin - position.xyz), frame.normal));
	float magnitude = u_DeformMagnitude;
#if defined(USE_MATERIAL_SYSTEM)
	magnitude *= u_DeformEnable;
#endif
	var_Deform = magnitude * scale * mix(0.5, 1.0, facing);
	var_TexCoords = (u_TextureMatrix * vec4(texCoord, 0.0, 1.0)).xy;
	var_Color = color * u_ColorModulate + u_Color;
}
