/*
Fast approximate anti-aliasing after the design of FXAA 3.11: the local luma contrast finds the
pixels on edges; for those, the edge's direction (horizontal or vertical) and side are taken from
the luma gradients, the edge is followed both ways until its luma changes, and the pixel is
blended across the edge by how near it lies to the edge's end, plus a sub-pixel blend for thin
features.
*/

const float kFxaaEdgeThreshold = 0.166;
const float kFxaaEdgeThresholdMin = 0.0833;
const float kFxaaSubpixel = 0.75;
const int kFxaaSearchSteps = 10;

float FxaaLuma(vec4 color)
{
	return dot(color.rgb, vec3(0.299, 0.587, 0.114));
}

float FxaaLumaAt(sampler2D tex, vec2 coords)
{
	return FxaaLuma(texture2D(tex, coords));
}

vec4 FxaaPixel(sampler2D tex, vec2 coords, vec2 texel)
{
	vec4 center = texture2D(tex, coords);
	float lumaCenter = FxaaLuma(center);
	float lumaNorth = FxaaLumaAt(tex, coords + vec2(0.0, texel.y));
	float lumaSouth = FxaaLumaAt(tex, coords - vec2(0.0, texel.y));
	float lumaEast = FxaaLumaAt(tex, coords + vec2(texel.x, 0.0));
	float lumaWest = FxaaLumaAt(tex, coords - vec2(texel.x, 0.0));

	float lumaMax = max(lumaCenter, max(max(lumaNorth, lumaSouth), max(lumaEast, lumaWest)));
	float lumaMin = min(lumaCenter, min(min(lumaNorth, lumaSouth), min(lumaEast, lumaWest)));
	float contrast = lumaMax - lumaMin;
	if (contrast < max(kFxaaEdgeThresholdMin, lumaMax * kFxaaEdgeThreshold))
	{
		return center;
	}

	float lumaNorthEast = FxaaLumaAt(tex, coords + texel);
	float lumaSouthWest = FxaaLumaAt(tex, coords - texel);
	float lumaNorthWest = FxaaLumaAt(tex, coords + vec2(-texel.x, texel.y));
	float lumaSouthEast = FxaaLumaAt(tex, coords + vec2(texel.x, -texel.y));

	// Sub-pixel blend: how much the pixel stands out from its neighbourhood's mean.
	float neighbourhood = (2.0 * (lumaNorth + lumaSouth + lumaEast + lumaWest)
		+ lumaNorthEast + lumaSouthWest + lumaNorthWest + lumaSouthEast) / 12.0;
	float subpixel = clamp(abs(neighbourhood - lumaCenter) / contrast, 0.0, 1.0);
	subpixel = smoothstep(0.0, 1.0, subpixel);
	subpixel = subpixel * subpixel * kFxaaSubpixel;

	float horizontal = abs(lumaNorthWest + lumaNorthEast - 2.0 * lumaNorth)
		+ 2.0 * abs(lumaWest + lumaEast - 2.0 * lumaCenter)
		+ abs(lumaSouthWest + lumaSouthEast - 2.0 * lumaSouth);
	float vertical = abs(lumaNorthWest + lumaSouthWest - 2.0 * lumaWest)
		+ 2.0 * abs(lumaNorth + lumaSouth - 2.0 * lumaCenter)
		+ abs(lumaNorthEast + lumaSouthEast - 2.0 * lumaEast);
	bool isHorizontal = horizontal >= vertical;

	// The side of the edge: towards the steeper gradient.
	float luma1 = isHorizontal ? lumaSouth : lumaWest;
	float luma2 = isHorizontal ? lumaNorth : lumaEast;
	float gradient1 = abs(luma1 - lumaCenter);
	float gradient2 = abs(luma2 - lumaCenter);
	float stepLength = isHorizontal ? texel.y : texel.x;
	float lumaSide;
	if (gradient1 >= gradient2)
	{
		stepLength = -stepLength;
		lumaSide = luma1;
	}
	else
	{
		lumaSide = luma2;
	}
	float gradient = 0.25 * max(gradient1, gradient2);
	float lumaEdge = 0.5 * (lumaCenter + lumaSide);

	vec2 edgeCoords = coords;
	vec2 along;
	if (isHorizontal)
	{
		edgeCoords.y += 0.5 * stepLength;
		along = vec2(texel.x, 0.0);
	}
	else
	{
		edgeCoords.x += 0.5 * stepLength;
		along = vec2(0.0, texel.y);
	}

	// Follow the edge both ways until its luma leaves the edge's.
	vec2 coords1 = edgeCoords - along;
	vec2 coords2 = edgeCoords + along;
	float delta1 = FxaaLumaAt(tex, coords1) - lumaEdge;
	float delta2 = FxaaLumaAt(tex, coords2) - lumaEdge;
	bool done1 = abs(delta1) >= gradient;
	bool done2 = abs(delta2) >= gradient;
	for (int i = 0; i < kFxaaSearchSteps; i++)
	{
		if (done1 && done2)
		{
			break;
		}
		if (!done1)
		{
			coords1 -= along * 1.5;
			delta1 = FxaaLumaAt(tex, coords1) - lumaEdge;
			done1 = abs(delta1) >= gradient;
		}
		if (!done2)
		{
			coords2 += along * 1.5;
			delta2 = FxaaLumaAt(tex, coords2) - lumaEdge;
			done2 = abs(delta2) >= gradient;
		}
	}

	float distance1 = isHorizontal ? coords.x - coords1.x : coords.y - coords1.y;
	float distance2 = isHorizontal ? coords2.x - coords.x : coords2.y - coords.y;
	bool nearer1 = distance1 < distance2;
	float nearest = min(distance1, distance2);
	float edgeLength = distance1 + distance2;

	// Blend only when the nearer end turns the way the pixel's own luma does.
	bool centerBelow = lumaCenter - lumaEdge < 0.0;
	bool endBelow = (nearer1 ? delta1 : delta2) < 0.0;
	float edgeBlend = endBelow != centerBelow ? 0.5 - nearest / edgeLength : 0.0;

	float blend = max(edgeBlend, subpixel);
	vec2 finalCoords = coords;
	if (isHorizontal)
	{
		finalCoords.y += blend * stepLength;
	}
	else
	{
		finalCoords.x += blend * stepLength;
	}
	return texture2D(tex, finalCoords);
}
