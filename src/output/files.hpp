#pragma once
// Output folders, result-file names and their creation at the start of a run.
#include <string>

#include "core/model.hpp"

namespace tarvo {

// Checks a run name before it becomes part of file names: letters, digits, '-', '_'
// and '.' (not first). Throws RunError otherwise.
void check_run_name(const std::string& runname);

// Makes output/ and output/errors under the working directory, where the files are
// written. Throws RunError when a folder cannot be made or is not a folder.
void FOLDERS();

// Composes the error-file name and the names of the result files the switches select.
void compose_names(Model& m, const std::string& runname, const std::string& seednumber);

// Creates the error file and the selected result files empty.
void INTFILE(const Model& m);

// Opens a selected result file for appending and returns its descriptor, or -1 (opening
// nothing) for a file the switches did not select. The file must exist: it was created at
// the start of the run, and one that has disappeared since is not made anew with only the
// later rows. Throws RunError when it cannot be opened.
int open_append(const std::string& name);

// Appends `text` to the file opened by open_append and closes it. A text that cannot be
// written whole (a full disk) is taken back, so the file keeps exactly its earlier rows,
// and is an error of the run (RunError).
void append_and_close(int fd, const std::string& name, const std::string& text);

// Closes a file opened by open_append without writing (fd -1: nothing to close).
void close_unwritten(int fd);

// After the last period: every selected result file and the error file must still be
// there. Throws RunError for the first one missing.
void check_result_files(const Model& m);

}  // namespace tarvo
