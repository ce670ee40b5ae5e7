/*
The vertex fetch of skinned models: up to four bones per vertex. attr_BoneFactors holds the
models' bone words as they are stored, one per bone: the bone's index in the low byte and its
weight times 255 in the high byte. The first bone takes what the other three leave, so that
rounded weights never shrink the model. u_Bones holds two vectors per bone: the rotation as a
unit quaternion, then the translation in xyz and the uniform scale in w.
*/

#if defined(USE_VERTEX_SKINNING)
IN vec4 attr_BoneFactors;

uniform vec4 u_Bones[2 * MAX_GLSL_BONES];

void VertexFetch(out vec4 position, out TangentFrame frame, out vec4 color, out vec2 texCoord,
	out vec2 lightMapCoord)
{
	vec4 indexes = mod(attr_BoneFactors, 256.0);
	vec4 weights = floor(attr_BoneFactors / 256.0) / 255.0;
	weights.x = 1.0 - weights.y - weights.z - weights.w;
	TangentFrame rest;
	DecodeTangentFrame(attr_QTangent, rest);

	position = vec4(0.0, 0.0, 0.0, 1.0);
	frame.normal = vec3(0.0);
	frame.tangent = vec3(0.0);
	frame.binormal = vec3(0.0);
	for (int i = 0; i < 4; i++)
	{
		int bone = 2 * int(indexes[i]);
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
