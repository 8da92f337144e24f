#pragma once
// Names of the run's result files and error file.
#include <string>

namespace tarvo {

struct Outputs {
  std::string errorfilename;
  // nomefile[1] .. nomefile[28]; an empty name marks a file the switches did not select
  std::string nomefile[29];
};

}  // namespace tarvo
