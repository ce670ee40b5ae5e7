/*
The light tiles of the tiled renderer: one point per 16 x 16 pixel tile, drawn once per light
layer into that layer of the light-tile image. attr_Position is the tile's centre in normalised
device coordinates, attr_TexCoord0 its place in the second depth reduction.
*/

IN vec3 attr_Position;
IN vec4 attr_TexCoord0;

OUT(smooth) vec2 var_TexCoords;

void main()
{
	gl_Position = vec4(attr_Position.xy, 0.0, 1.0);
	gl_PointSize = 1.0;
	var_TexCoords = attr_TexCoord0.xy;
}
