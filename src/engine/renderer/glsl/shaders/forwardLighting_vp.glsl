/*
Forward lighting: one real-time light added to a surface, a pass per light, for the three light
types of the legacy light renderer and for the shadow-mapped projective lights of the tiled one.
LIGHT_PROJ selects a projective light, LIGHT_DIRECTIONAL the sun, neither an omni light.
Attenuation works on the entity's own positions (u_LightOrigin and u_LightAttenuationMatrix are
in entity space); lighting and shadows in world space.
*/

uniform mat4 u_TextureMatrix;
uniform mat4 u_ModelMatrix;
uniform mat4 u_ModelViewProjectionMatrix;
uniform vec4 u_ColorModulate;
uniform vec4 u_Color;
uniform float u_Time;

#insert vertexSimple_vp
#insert vertexSkinning_vp
#insert vertexAnimation_vp

OUT(smooth) vec3 var_Position;
OUT(smooth) vec3 var_WorldPosition;
OUT(smooth) vec2 var_TexCoords;
OUT(smooth) vec4 var_Color;
OUT(smooth) vec3 var_Tangent;
OUT(smooth) vec3 var_Binormal;
OUT(smooth) vec3 var_Normal;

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

	var_Position = position.xyz;
	var_WorldPosition = (u_ModelMatrix * position).xyz;
	mat3 rotation = mat3(u_ModelMatrix);
	var_Tangent = rotation * frame.tangent;
	var_Binormal = rotation * frame.binormal;
	var_Normal = rotation * frame.normal;
	var_TexCoords = (u_TextureMatrix * vec4(texCoord, 0.0, 1.0)).xy;
	var_Color = color * u_ColorModulate + u_Color;
}
