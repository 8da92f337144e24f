#pragma once
// Output folders, result-file names and their creation at the start of a run.
#include <fstream>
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

// Opens a selected result file for appending; throws RunError when it cannot.
// Returns false (and opens nothing) for a file the switches did not select.
bool open_append(const std::string& name, std::ofstream& f);

}  // namespace tarvo
