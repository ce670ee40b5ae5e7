/*
Shadow fill: the shadow casters seen from a light, into its shadow map. Omni and projective
lights store the distance to the light over its radius, the sun (LIGHT_DIRECTIONAL) the depth in
its projection, as the shadow algorithm wants it (see forwardLighting_fp.glsl).
*/

uniform mat4 u_TextureMatrix;
uniform mat4 u_ModelMatrix;
uniform mat4 u_ModelViewProjectionMatrix;
uniform vec4 u_Color;
uniform float u_Time;

#insert vertexSimple_vp
#insert vertexSkinning_vp
#insert vertexAnimation_vp

OUT(smooth) vec3 var_Position;
OUT(smooth) vec2 var_TexCoords;
OUT(smooth) vec4 var_Color;

void main()
{
	vec4 position;
	TangentFrame frame;
	vec4 color;
	vec2 texCoord;
	vec2 lightMapCoord;
	VertexFetch(position, frame, color, texCoord, lightMapCoord);
	DeformVertex(position, frame.normal, texCoord, color, u_Time);
	gl_Position = u_ModelViewProjectionMatrix * position;

	// The light's origin is in the entity's space, as the distances are.
	var_Position = position.xyz;
	var_TexCoords = (u_TextureMatrix * vec4(texCoord, 0.0, 1.0)).xy;
	var_Color = u_Color;
}
