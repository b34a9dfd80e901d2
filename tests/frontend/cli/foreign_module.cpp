// A loadable module that is not a Pixitone program: it exports none of the
// symbols the machine looks for.
extern "C" __attribute__((visibility("default"))) int foreignModuleAnswer() { return 42; }
