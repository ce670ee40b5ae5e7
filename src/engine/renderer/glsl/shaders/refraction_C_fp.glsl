/*
Refraction through a surface into a cube map, with Fresnel's reflection: kept with the texts, no
program uses it.
*/

uniform samplerCube u_ColorMapCube;
uniform vec3 u_ViewOrigin;
uniform float u_RefractionIndex;
uniform float u_FresnelPower;
uniform float u_FresnelScale;
uniform float u_FresnelBias;

IN(smooth) vec3 var_Position;
IN(smooth) vec3 var_Normal;

DECLARE_OUTPUT(vec4)

void main()
{
	vec3 incident = normalize(var_Position - u_ViewOrigin);
	vec3 normal = normalize(var_Normal);
	vec3 refracted = refract(incident, normal, 1.0 / u_RefractionIndex);
	vec3 reflected = reflect(incident, normal);
	float fresnel = clamp(u_FresnelBias + pow(1.0 - max(dot(-incident, normal), 0.0), u_FresnelPower) * u_FresnelScale, 0.0, 1.0);
	vec3 color = mix(textureCube(u_ColorMapCube, refracted).rgb, textureCube(u_ColorMapCube, reflected).rgb, fresnel);
	outputColor = vec4(color, 1.0);
}
