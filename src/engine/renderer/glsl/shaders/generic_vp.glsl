/*
The generic program: one texture times a colour, for 2D (GENERIC_2D), plain surfaces and
model surfaces, with the texture coordinates generated from the environment or taken from the
lightmap coordinates, and soft edges where the surface meets the scene behind it (depth fade).
colour = vertex colour * u_ColorModulate + u_Color.
*/

uniform mat4 u_TextureMatrix;
#if defined(USE_TCGEN_ENVIRONMENT)
uniform vec3 u_ViewOrigin;
uniform vec3 u_ViewUp;
#endif
uniform mat4 u_ModelMatrix;
uniform mat4 u_ModelViewProjectionMatrix;
uniform vec4 u_ColorModulate;
uniform vec4 u_Color;
uniform float u_Time;

#insert vertexSimple_vp
#insert vertexSkinning_vp
#insert vertexAnimation_vp
#insert material_vp
#insert shaderProfiler_vp

OUT(smooth) vec2 var_TexCoords;
OUT(smooth) vec4 var_Color;
#if defined(USE_DEPTH_FADE)
OUT(smooth) float var_FadeDepth;
#endif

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

#if defined(USE_TCGEN_ENVIRONMENT)
	// The view reflected on the surface, seen on a sphere around the entity's up axis.
	vec3 viewer = normalize(u_ViewOrigin - position.xyz);
	vec3 reflected = frame.normal * 2.0 * dot(frame.normal, viewer) - viewer;
	texCoord = vec2(0.5 + 0.5 * reflected.y, 0.5 - 0.5 * dot(reflected, u_ViewUp));
#elif defined(USE_TCGEN_LIGHTMAP)
	texCoord = lightMapCoord;
#endif
	var_TexCoords = (u_TextureMatrix * vec4(texCoord, 0.0, 1.0)).xy;
	var_Color = color * u_ColorModulate + u_Color;

#if defined(USE_DEPTH_FADE)
	var_FadeDepth = gl_Position.w;
#endif
}
