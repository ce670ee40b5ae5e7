/*
The vertex fetch of vertex-animated models: two frames of positions and tangent frames,
interpolated by u_VertexInterpolation (0 the first frame, 1 the second). The buffers hold
positions divided by 512, so that a model's range fits normalised shorts.
*/

#if defined(USE_VERTEX_ANIMATION)
IN vec3 attr_Position2;
IN vec4 attr_QTangent2;

uniform float u_VertexInterpolation;

void VertexFetch(out vec4 position, out TangentFrame frame, out vec4 color, out vec2 texCoord,
	out vec2 lightMapCoord)
{
	TangentFrame first;
	TangentFrame second;
	DecodeTangentFrame(attr_QTangent, first);
	DecodeTangentFrame(attr_QTangent2, second);

	position = vec4(mix(attr_Position, attr_Position2, u_VertexInterpolation) * 512.0, 1.0);
	frame.normal = normalize(mix(first.normal, second.normal, u_VertexInterpolation));
	frame.tangent = normalize(mix(first.tangent, second.tangent, u_VertexInterpolation));
	frame.binormal = normalize(mix(first.binormal, second.binormal, u_VertexInterpolation));

	color = attr_Color;
	texCoord = attr_TexCoord0.xy;
	lightMapCoord = attr_TexCoord0.zw;
}
#endif
