// The demo map's surfaces and the default light shaders. The textures are written by the build
// (tools/imagewriter).

textures/corvex/wall
{
	qer_editorimage textures/corvex/wall
	{
		map textures/corvex/wall
	}
	{
		map $lightmap
		blendfunc filter
	}
}

textures/corvex/curve
{
	{
		map textures/corvex/curve
	}
	{
		map $lightmap
		blendfunc filter
	}
}

textures/corvex/soup
{
	{
		map textures/corvex/soup
	}
	{
		map $lightmap
		blendfunc filter
	}
}

// A fog volume: drawn by the fog pass only.
textures/corvex/fog
{
	surfaceparm fog
	surfaceparm nodraw
	surfaceparm nonsolid
	fogParms ( 0.5 0.55 0.6 ) 128
}

textures/corvex/sky
{
	surfaceparm sky
	surfaceparm noimpact
	surfaceparm nolightmap
	skyParms env/corvex/sky 512 -
	noFog
}

textures/corvex/window
{
	surfaceparm trans
	cull twoSided
	{
		map textures/corvex/window
		blendfunc blend
		rgbGen identity
	}
}

textures/corvex/flame
{
	surfaceparm nonsolid
	surfaceparm nolightmap
	deformVertexes autosprite
	cull none
	{
		map textures/corvex/flame
		blendfunc add
		rgbGen wave sin 0.8 0.2 0 2
	}
}

// Mirror and portal draw their view alone: their stage only writes the depth. Seen from behind,
// in their own views, they are culled, so a mirror does not reflect itself.
textures/corvex/mirror
{
	portal
	surfaceparm nolightmap
	{
		map $whiteimage
		blendfunc GL_ZERO GL_ONE
	}
}

textures/corvex/portal
{
	portal
	surfaceparm nolightmap
	{
		map $whiteimage
		blendfunc GL_ZERO GL_ONE
	}
}

lights/defaultPointLight
{
	{
		map lights/corvex/round
		rgbGen identity
	}
}

lights/defaultProjectedLight
{
	{
		map lights/corvex/round
		rgbGen identity
	}
}

lights/defaultDynamicLight
{
	{
		map lights/corvex/round
		rgbGen identity
	}
}

// The demo model's skin: flat colours, the same whatever the light.
models/demo/post_skin
{
	cull none
	{
		map $whiteimage
		rgbGen const ( 0.9 0.6 0.1 )
	}
}

models/demo/pennant_skin
{
	cull none
	{
		map $whiteimage
		rgbGen const ( 0.8 0.1 0.6 )
	}
}

// The model's own shaders, grey, for an entity drawn without the skin.
models/demo/post
{
	{
		map $whiteimage
		rgbGen const ( 0.5 0.5 0.5 )
	}
}

models/demo/pennant
{
	cull none
	{
		map $whiteimage
		rgbGen const ( 0.5 0.5 0.5 )
	}
}
