/*
The material-system glue of the fragment stage. A non-global sampler of a material-system program
is a bindless handle in the stage's record: MATERIAL_SAMPLER(type, name) at the start of main()
makes the sampler a program text samples by its usual name, and does nothing in other programs.
Functions that sample take their samplers as arguments for that reason.

The generic and light-mapping programs define USE_MATERIAL_DEBUG before inserting this: only
they show triangle outlines (r_showTris) and the colour of each material (r_showGlobalMaterials).
*/

#if defined(USE_MATERIAL_SYSTEM)
#define MATERIAL_SAMPLER(type, name) type name = type(name##_initial)
#else
#define MATERIAL_SAMPLER(type, name)
#endif

#if defined(USE_MATERIAL_SYSTEM) && defined(USE_MATERIAL_DEBUG)
uniform bool u_ShowTris;
uniform vec3 u_MaterialColour;

vec4 MaterialDebugColor(vec4 color)
{
	if (u_ShowTris)
	{
		return vec4(1.0);
	}
#if defined(r_showGlobalMaterials)
	return vec4(u_MaterialColour * (0.5 + 0.5 * color.rgb), color.a);
#else
	return color;
#endif
}
#else
vec4 MaterialDebugColor(vec4 color)
{
	return color;
}
#endif
