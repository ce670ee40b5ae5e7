/*
The vertex fetch of the surface programs, inserted before vertexSkinning_vp.glsl and
vertexAnimation_vp.glsl: the tangent frame every fetch decodes, the attributes all of them read,
and the fetch of static geometry, taken when the program is built for neither bones nor frames.

attr_TexCoord0 holds the texture coordinates in xy and the lightmap coordinates in zw.
attr_QTangent is the tangent frame as a unit quaternion; the sign of w is the handedness of the
binormal.
*/

IN vec3 attr_Position;
IN vec4 attr_TexCoord0;
IN vec4 attr_QTangent;
IN vec4 attr_Color;

struct TangentFrame
{
	vec3 normal;
	vec3 tangent;
	vec3 binormal;
};

vec3 RotateByQuaternion(vec4 q, vec3 v)
{
	vec3 t = 2.0 * cross(q.xyz, v);
	return v + q.w * t + cross(q.xyz, t);
}

void DecodeTangentFrame(vec4 q, out TangentFrame frame)
{
	frame.normal = RotateByQuaternion(q, vec3(0.0, 0.0, 1.0));
	frame.tangent = RotateByQuaternion(q, vec3(1.0, 0.0, 0.0));
	frame.binormal = cross(frame.normal, frame.tangent) * (q.w < 0.0 ? -1.0 : 1.0);
}

// Linked in from the deform vertex shader of the permutation's deform index.
void DeformVertex(inout vec4 pos, inout vec3 normal, inout vec2 st, inout vec4 color, in float time);

#if !defined(USE_VERTEX_SKINNING) && !defined(USE_VERTEX_ANIMATION)
void VertexFetch(out vec4 position, out TangentFrame frame, out vec4 color, out vec2 texCoord,
	out vec2 lightMapCoord)
{
	position = vec4(attr_Position, 1.0);
	DecodeTangentFrame(attr_QTangent, frame);
	color = attr_Color;
	texCoord = attr_TexCoord0.xy;
	lightMapCoord = attr_TexCoord0.zw;
}
#endif
