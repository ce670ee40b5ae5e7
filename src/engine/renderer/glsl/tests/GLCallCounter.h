// Counts the GL calls that send uniforms, bind programs and create GL objects, by putting counting
// functions in front of GLEW's entry points while an object lives. For the tests and the
// benchmark; one object at a time.
#pragma once

namespace GLSLTest {

class GLCallCounter {
 public:
  GLCallCounter();
  ~GLCallCounter();
  GLCallCounter(const GLCallCounter&) = delete;
  GLCallCounter& operator=(const GLCallCounter&) = delete;

  static int uniforms;
  static int useProgram;
  static int created;
  void Reset() { uniforms = useProgram = created = 0; }
};

}  // namespace GLSLTest
