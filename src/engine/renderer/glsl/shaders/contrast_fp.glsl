/*
The bright pass's fragment stage: colours fade in above a luminance of one half.
*/

uniform sampler2D u_ColorMap;

IN(smooth) vec2 var_TexCoords;

DECLARE_OUTPUT(vec4)

void main()
{
	vec4 color = texture2D(u_ColorMap, var_TexCoords);
	float luminance = dot(color.rgb, vec3(0.2126, 0.7152, 0.0722));
	outputColor = vec4(color.rgb * smoothstep(0.5, 1.0, luminance), 1.0);
}
