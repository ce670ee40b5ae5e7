// Registering models by name: which loader reads a name and its files, the levels of detail of
// MD3 models and what a failed name keeps answering. Main thread only.
#pragma once

// The handle of the model of that name, loading it on its first registration; 0 for what cannot
// be had. A name that failed once answers 0 without being read again.
int RE_RegisterModel(const char* name);

// "listModels": every model with its size, each level of an MD3 model on its own line; "frames"
// adds the surfaces and tags of animated levels.
void R_ListModels_f();
