/*
The vertex fetch of skinned models: up to four bones per vertex. attr_BoneFactors holds in each
component a bone index in its integer part and that bone's weight in its fraction; the first
bone takes what the other three leave, so that a single bone of full weight is stored as its
index alone. u_Bones holds two vectors per bone: the rotation as a unit quaternion, then the
translation in xyz and the uniform scale in w.
*/

#if defined(USE_VERTEX_SKINNING)
IN vec4 attr_BoneFactors;

uniform vec4 u_Bones[2 * MAX_GLSL_BONES];

void VertexFetch(out vec4 position, out TangentFrame frame, out vec4 color, out vec2 texCoord,
	out vec2 lightMapCoord)
{
	vec4 weights = fract(attr_BoneFactors);
	weights.x = 1.0 - weights.y - weights.z - weights.w;
	TangentFrame rest;
	DecodeTangentFrame(attr_QTangent, rest);

	position = vec4(0.0, 0.0, 0.0, 1.0);
	frame.normal = vec3(0.0);
	frame.tangent = vec3(0.0);
	frame.binormal = vec3(0.0);
	for (int i = 0; i < 4; i++)
	{
		int bone = 2 * int(floor(attr_BoneFactors[i]));
		vec4 rotation = u_Bones[bone];
		vec4 translationScale = u_Bones[bone + 1];
		float weight = weights[i];
		position.xyz += weight * (RotateByQuaternion(rotation, attr_Position) * translationScale.w
			+ translationScale.xyz);
		frame.normal += weight * RotateByQuaternion(rotation, rest.normal);
		frame.tangent += weight * RotateByQuaternion(rotation, rest.tangent);
		frame.binormal += weight * RotateByQuaternion(rotation, rest.binormal);
	}
	frame.normal = normalize(frame.normal);
	frame.tangent = normalize(frame.tangent);
	frame.binormal = normalize(frame.binormal);

	color = attr_Color;
	texCoord = attr_TexCoord0.xy;
	lightMapCoord = attr_TexCoord0.zw;
}
#endif
