// The imports through which execution_context_emscripten.cpp drives
// Asyncify from inside the module. The Asyncify pass replaces them with
// calls of the functions it adds, so the module never imports them; these
// definitions only tell the link step that they are accounted for, and fail
// loudly should a build ever run without that pass.
mergeInto(LibraryManager.library, {
  start_unwind: function () { abort('the module was built without Asyncify'); },
  stop_unwind: function () { abort('the module was built without Asyncify'); },
  start_rewind: function () { abort('the module was built without Asyncify'); },
  stop_rewind: function () { abort('the module was built without Asyncify'); },
});
