/*
The light-mapping program: lit surfaces of the world and of models, lit by the lightmap (or the
vertex colours, through a white lightmap), the light grid (USE_GRID_LIGHTING), the deluxe map or
the grid's directions, normal, specular, physical, glow and relief maps, the environment probes
and the real-time lights of the tiled renderer. World surfaces (USE_BSP_SURFACE) are in world
space already; model surfaces are moved there by u_ModelMatrix.
*/

uniform mat4 u_TextureMatrix;
#if !defined(USE_BSP_SURFACE)
uniform mat4 u_ModelMatrix;
#endif
uniform mat4 u_ModelViewProjectionMatrix;
uniform vec4 u_ColorModulate;
uniform vec4 u_Color;
uniform float u_Time;

#insert vertexSimple_vp
#insert vertexSkinning_vp
#insert vertexAnimation_vp
#insert material_vp
#insert shaderProfiler_vp

OUT(smooth) vec3 var_Position;
OUT(smooth) vec2 var_TexCoords;
OUT(smooth) vec2 var_LightMapCoords;
OUT(smooth) vec4 var_Color;
OUT(smooth) vec3 var_Tangent;
OUT(smooth) vec3 var_Binormal;
OUT(smooth) vec3 var_Normal;

void main()
{
	MaterialVertex();
	ShaderProfilerVertex();

	vec4 position;
	TangentFrame frame;
	vec4 color;
	vec2 texCoord;
	vec2 lightMapCoord;
	VertexFetch(position, frame, color, texCoord, lightMapCoord);
	DeformVertex(position, frame.normal, texCoord, color, u_Time);
	gl_Position = u_ModelViewProjectionMatrix * position;

#if defined(USE_BSP_SURFACE)
	var_Position = position.xyz;
	var_Tangent = frame.tangent;
	var_Binormal = frame.binormal;
	var_Normal = frame.normal;
#else
	var_Position = (u_ModelMatrix * position).xyz;
	mat3 rotation = mat3(u_ModelMatrix);
	var_Tangent = rotation * frame.tangent;
	var_Binormal = rotation * frame.binormal;
	var_Normal = rotation * frame.normal;
#endif

	var_TexCoords = (u_TextureMatrix * vec4(texCoord, 0.0, 1.0)).xy;
	var_LightMapCoords = lightMapCoord;
	var_Color = color * u_ColorModulate + u_Color;
}
