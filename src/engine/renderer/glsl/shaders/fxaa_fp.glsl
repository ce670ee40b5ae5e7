/*
Anti-aliasing's fragment stage: the algorithm of fxaa3_11_fp.glsl on the view's colours.
*/

uniform sampler2D u_ColorMap;

DECLARE_OUTPUT(vec4)

#insert fxaa3_11_fp

void main()
{
	outputColor = FxaaPixel(u_ColorMap, gl_FragCoord.xy / r_FBufSize, 1.0 / r_FBufSize);
}
