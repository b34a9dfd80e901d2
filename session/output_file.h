// Output files that appear complete or not at all. A regular file, or a
// path that does not exist yet, is written to a temporary file in the same
// folder (without a name where the file system allows, else created
// exclusively as .pixitone-XXXXXX) and renamed over the path once
// complete; a symbolic link is followed to the file it names, and
// that file is replaced. A device, a FIFO, a terminal or /dev/stdout is
// written directly, and so is a descriptor's name (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N) wherever it leads; a file in /dev/shm is a file like any
// other. Every error names the path and gives the system's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run_error.h"

namespace pixitone {

// Throws RunError if path cannot be written, without opening it: a FIFO is
// never opened (its reader would see the end of the stream) and a device is
// never written. For a regular or new file it creates and removes a
// temporary file in the folder, which is what writing will need.
void checkOutputPath(const std::string& path);

// A key for the file a path names (two spellings of one file give the same
// key), so that two outputs written to one file can be refused.
std::string outputIdentity(const std::string& path);

// Whether several outputs may share the path (a sink that keeps nothing).
bool isDiscardingOutput(const std::string& path);

// A file a command reads or writes, with the option (or argument) that
// names it in messages: "--arm9", "SCRIPT".
struct NamedFile {
  std::string option;
  std::string path;
};

// Throws UsageError if writing the output would replace one of the inputs:
// the same regular file however spelt (links followed). An input that does
// not exist is left to be reported when it is read.
// A terminal, a pipe or a device both read and written is no file to
// replace and is let through.
void refuseOutputOntoInputs(const NamedFile& output, const std::vector<NamedFile>& inputs);

class OutputFile {
 public:
  // Opens the output (a FIFO's open waits for its reader). Throws RunError,
  // or Interrupted when a signal arrives while it waits.
  explicit OutputFile(const std::string& path);
  // Removes the temporary file unless commit() was reached.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(const void* data, std::size_t size);
  void write(std::string_view text) { write(text.data(), text.size()); }
  // Room for up to `bytes` bytes after what is written so far, for output
  // formatted in place (no copy through a string of its own); wrote() then
  // says how many of them were filled. Nothing else may come between.
  char* room(std::size_t bytes);
  void wrote(std::size_t bytes);
  // Whether writeAt can patch bytes already written (not a pipe or device).
  bool seekable() const { return seekable_; }
  void writeAt(uint64_t offset, const void* data, std::size_t size);
  uint64_t size() const { return written_; }
  // Writes what is buffered, closes the file and renames it into place.
  void commit();
  const std::string& path() const { return path_; }

 private:
  void flush();
  void writeAll(const char* data, std::size_t size);
  [[noreturn]] void fail(int error) const;

  std::string path_;
  std::string target_;
  std::string temporary_;  // the temporary file's name, if it has one
  bool unnamed_ = false;   // a temporary file without a name yet
  int fd_ = -1;
  bool seekable_ = false;
  uint64_t written_ = 0;
  std::vector<char> buffer_;  // its size is the capacity
  std::size_t buffered_ = 0;
};

// A whole output in one call (a screenshot, console text).
void writeOutputFile(const std::string& path, std::string_view bytes);

}  // namespace pixitone
