/*
Compacts the surviving surface commands of view u_ViewID of frame u_Frame into their material's
range of indirect draws and counts them in the material's counter. One work group per batch of
64 commands; every batch of a material carries the material's global id and first batch.
*/

#insert common_cp

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(std430, binding = 2) readonly buffer surfaceCommandsSSBO {
	SurfaceCommand surfaceCommands[];
};

layout(std430, binding = 3) writeonly buffer culledCommandsSSBO {
	GLIndirectCommand culledCommands[];
};

// Two batches to a vector: (global id, first batch) of each.
layout(std140, binding = 0) uniform ub_SurfaceBatches {
	uvec4 surfaceBatches[MAX_SURFACE_COMMAND_BATCHES / 2];
};

layout(binding = 4, offset = 0) uniform atomic_uint atomicCommandCounters[MAX_COMMAND_COUNTERS * MAX_VIEWFRAMES];

uniform uint u_Frame;
uniform uint u_ViewID;
uniform uint u_SurfaceCommandsOffset;

#if defined(HAVE_KHR_shader_subgroup_ballot) && defined(HAVE_KHR_shader_subgroup_arithmetic) && defined(HAVE_ARB_shader_atomic_counter_ops)
#define USE_SUBGROUP_COUNTING
#endif

void main()
{
	uint batch = gl_WorkGroupID.x;
	uvec4 pair = surfaceBatches[batch / 2u];
	uvec2 material = (batch % 2u) == 0u ? pair.xy : pair.zw;
	uint counter = material.x + uint(MAX_COMMAND_COUNTERS) * (uint(MAX_VIEWS) * u_Frame + u_ViewID);

	SurfaceCommand command = surfaceCommands[gl_GlobalInvocationID.x + u_SurfaceCommandsOffset];
	bool enabled = command.enabled != 0u;

#if defined(USE_SUBGROUP_COUNTING)
	// One atomic add per sub-group; each enabled lane takes its place after the lanes before it.
	uvec4 ballot = subgroupBallot(enabled);
	uint first = 0u;
	if (subgroupElect())
	{
		first = atomicCounterAddARB(atomicCommandCounters[counter], subgroupBallotBitCount(ballot));
	}
	first = subgroupBroadcastFirst(first);
	uint slot = first + subgroupBallotExclusiveBitCount(ballot);
#else
	uint slot = 0u;
	if (enabled)
	{
		slot = atomicCounterIncrement(atomicCommandCounters[counter]);
	}
#endif

	if (enabled)
	{
		GLIndirectCommand draw;
		draw.count = command.drawCommand.count;
		draw.instanceCount = 1u;
		draw.firstIndex = command.drawCommand.firstIndex;
		draw.baseVertex = 0;
		draw.baseInstance = command.drawCommand.baseInstance;
		culledCommands[slot + material.y * kBatchSize + u_SurfaceCommandsOffset] = draw;
	}
}
