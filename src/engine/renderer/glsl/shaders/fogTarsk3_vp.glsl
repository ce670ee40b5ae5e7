/*
Fog volumes: the fog's colour over the surfaces inside a fog brush, thicker with the distance
from the eye and with the depth below the fog's surface plane. The fog vectors are in the
entity's space: u_FogDistanceVector gives the distance coordinate, u_FogDepthVector the depth
below the plane, u_FogEyeT the eye's depth (negative: the eye is outside the fog).
*/

uniform mat4 u_ModelMatrix;
uniform mat4 u_ModelViewProjectionMatrix;
uniform vec4 u_FogDistanceVector;
uniform vec4 u_FogDepthVector;
uniform float u_FogEyeT;
uniform float u_Time;

#insert vertexSimple_vp
#insert vertexSkinning_vp
#insert vertexAnimation_vp
#insert material_vp

OUT(smooth) vec2 var_FogCoords;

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

	float s = dot(position.xyz, u_FogDistanceVector.xyz) + u_FogDistanceVector.w;
	float t = dot(position.xyz, u_FogDepthVector.xyz) + u_FogDepthVector.w;
	// Seen from outside, the fog thickens only below its plane, by the part of the ray in it.
	if (u_FogEyeT < 0.0)
	{
		t = t < 0.0 ? 1.0 / 32.0 : 1.0 / 32.0 + 30.0 / 32.0 * t / (t - u_FogEyeT);
	}
	else
	{
		t = t < 0.0 ? 1.0 / 32.0 : 31.0 / 32.0;
	}
	var_FogCoords = vec2(s, t);
}
