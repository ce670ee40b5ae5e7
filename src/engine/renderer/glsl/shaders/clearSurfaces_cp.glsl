/*
Zeroes the draw counters of every material and view of frame u_Frame, before its culling.
*/

#insert common_cp

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(std430, binding = 4) writeonly buffer atomicCommandCountersBuffer {
	uint atomicCommandCounters[];
};

uniform uint u_Frame;

void main()
{
	uint counter = gl_GlobalInvocationID.x;
	if (counter >= uint(MAX_COMMAND_COUNTERS * MAX_VIEWS))
	{
		return;
	}
	atomicCommandCounters[counter + uint(MAX_COMMAND_COUNTERS * MAX_VIEWS) * u_Frame] = 0u;
}
