/*
The render profiler of sub-groups (r_profilerRenderSubGroups), vertex stage: the share of the
vertex shader's sub-group that is busy, for the fragment stage to show. Never in 2D.
*/

#if defined(r_profilerRenderSubGroups) && defined(HAVE_KHR_shader_subgroup_ballot) && !defined(GENERIC_2D)
OUT(flat) float var_VertexSubGroupShare;

void ShaderProfilerVertex()
{
	var_VertexSubGroupShare = float(subgroupBallotBitCount(subgroupBallot(true))) / float(gl_SubgroupSize);
}
#else
void ShaderProfilerVertex()
{
}
#endif
