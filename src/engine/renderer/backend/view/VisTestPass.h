// The occlusion queries of a view's visibility tests, run after its depth pre-pass: each test's
// quad counts the samples that pass the depth test against all its samples.
//
// Back-end thread only.
#pragma once

// Reads the finished queries of backEnd.refdef's tests into their results and issues new ones; a
// test whose queries are still running keeps its result and issues none.
void RB_RenderVisTests();
