/*
Dispersion: refraction with an index per colour channel, so that the cube map splits into its
colours at the edges: kept with the texts, no program uses it.
*/

uniform samplerCube u_ColorMapCube;
uniform vec3 u_ViewOrigin;
uniform vec3 u_EtaRatio;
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
	vec3 color;
	color.r = textureCube(u_ColorMapCube, refract(incident, normal, u_EtaRatio.r)).r;
	color.g = textureCube(u_ColorMapCube, refract(incident, normal, u_EtaRatio.g)).g;
	color.b = textureCube(u_ColorMapCube, refract(incident, normal, u_EtaRatio.b)).b;
	vec3 reflected = textureCube(u_ColorMapCube, reflect(incident, normal)).rgb;
	float fresnel = clamp(u_FresnelBias + pow(1.0 - max(dot(-incident, normal), 0.0), u_FresnelPower) * u_FresnelScale, 0.0, 1.0);
	outputColor = vec4(mix(color, reflected, fresnel), 1.0);
}
