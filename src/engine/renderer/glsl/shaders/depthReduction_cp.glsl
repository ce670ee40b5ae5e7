/*
Builds the depth pyramid of occlusion culling, one level per dispatch: the first level copies the
depth buffer (a packed depth and stencil format) into the float image; each further level keeps
the largest depth of the texels below it, taking the third column and row of an odd-sized level
too, so that no texel is lost where the size rounds down.
*/

#insert common_cp

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(BOUND_SAMPLER binding = 0) uniform sampler2D depthTextureInitial;
layout(r32f, BOUND_IMAGE binding = 1) uniform readonly image2D depthImageIn;
layout(r32f, BOUND_IMAGE binding = 2) uniform writeonly image2D depthImageOut;

uniform uint u_ViewWidth;
uniform uint u_ViewHeight;
uniform bool u_InitialDepthLevel;

void main()
{
	ivec2 texel = ivec2(gl_GlobalInvocationID.xy);
	if (texel.x >= int(u_ViewWidth) || texel.y >= int(u_ViewHeight))
	{
		return;
	}
	if (u_InitialDepthLevel)
	{
		imageStore(depthImageOut, texel, vec4(texelFetch(depthTextureInitial, texel, 0).r));
		return;
	}

	ivec2 inputSize = imageSize(depthImageIn);
	ivec2 last = inputSize - 1;
	ivec2 base = texel * 2;
	float depth = 0.0;
	int columns = (inputSize.x & 1) != 0 ? 3 : 2;
	int rows = (inputSize.y & 1) != 0 ? 3 : 2;
	for (int y = 0; y < rows; y++)
	{
		for (int x = 0; x < columns; x++)
		{
			ivec2 at = min(base + ivec2(x, y), last);
			depth = max(depth, imageLoad(depthImageIn, at).r);
		}
	}
	imageStore(depthImageOut, texel, vec4(depth));
}
