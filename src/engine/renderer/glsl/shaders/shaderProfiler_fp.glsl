/*
The render profiler of sub-groups (r_profilerRenderSubGroups), fragment stage: the surface shows
how busy its sub-groups are, from red (one lane of many) to green (all lanes), of the fragment
stage (u_ProfilerRenderSubGroups 1) or of the vertex stage (2). The shaded colour is kept in the
result at u_ProfilerZero (0), so that the shading is still done and costs what it costs.
*/

#if defined(r_profilerRenderSubGroups) && defined(HAVE_KHR_shader_subgroup_ballot) && !defined(GENERIC_2D)
uniform float u_ProfilerZero;
uniform uint u_ProfilerRenderSubGroups;

IN(flat) float var_VertexSubGroupShare;

vec4 ShaderProfilerColor(vec4 color)
{
	float share = float(subgroupBallotBitCount(subgroupBallot(true))) / float(gl_SubgroupSize);
	if (u_ProfilerRenderSubGroups == 2u)
	{
		share = var_VertexSubGroupShare;
	}
	return vec4(1.0 - share, share, 0.0, 1.0) + u_ProfilerZero * color;
}
#else
vec4 ShaderProfilerColor(vec4 color)
{
	return color;
}
#endif
