// "listShaders [pattern [sorted]]": the registry, one line per stage, by handle or with a second
// word in sort order.
#pragma once

void R_ShaderList_f();
