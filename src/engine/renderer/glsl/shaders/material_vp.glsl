/*
The material-system glue of the vertex stage: with the material system, a program's non-global
uniforms are members of one record per surface stage in the "materials" storage block, picked by
the draw's base instance, which the fragment stage receives from here.
*/

#if defined(USE_MATERIAL_SYSTEM)
void MaterialVertex()
{
	in_drawID = drawID;
	in_baseInstance = baseInstance;
}
#else
void MaterialVertex()
{
}
#endif
