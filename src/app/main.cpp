// tarvo_sfc: one seeded run of the model from a parameter file.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <rapidjson/document.h>
#include <rapidjson/istreamwrapper.h>
#include <string>

#include "app/period_loop.hpp"
#include "core/model.hpp"
#include "core/report.hpp"
#include "output/files.hpp"
#include "state/steps.hpp"

namespace {

// The time-out handler may only use async-signal-safe calls: its texts and the error
// file name are prepared before the alarm is armed.
char g_errorfile[4096];
bool g_cerr_enabled = false;

void write_all(int fd, const char* s) {
  size_t n = std::strlen(s);
  while (n > 0) {
    ssize_t w = write(fd, s, n);
    if (w <= 0) return;
    s += w;
    n -= static_cast<size_t>(w);
  }
}

extern "C" void catchAlarm(int) {
  int fd = open(g_errorfile, O_WRONLY | O_APPEND | O_CREAT, 0664);
  if (g_cerr_enabled) write_all(STDERR_FILENO, "\n\n Run timed out!\n");
  if (fd >= 0) {
    write_all(fd, "\n Run timed out! \n");
    close(fd);
  }
  _exit(1);
}

// A fatal model error: its texts on the console error stream and in the error file.
int fatal(const tarvo::Model& m, const tarvo::ModelError& e) {
  std::cerr << e.console_text << std::endl;
  try {
    tarvo::append_error_file(m.out.errorfilename, e.file_text);
  } catch (const tarvo::RunError& w) {
    std::cout << w.what() << std::endl;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"TARVO_SFC, the Tarvo Stock Flow Consistent model"};
  std::string inputfile;
  std::string runname = "test";
  int exseed = 1;
  int fullout = 0, cerr_enabled = 0, verbose = 0;
  app.add_option("inputfile", inputfile, "A path to the json input file")
      ->required()
      ->check(CLI::ExistingFile);
  app.add_option("-r,--run", runname, "A name for the run (without spaces)")->default_val("test");
  app.add_option("-s", exseed, "A seed (positive integer)")
      ->check(CLI::PositiveNumber)
      ->default_val(1);
  app.add_option("-f,--fulloutput", fullout, "If set to 1, full output will be saved");
  app.add_option("-c,--cerr", cerr_enabled, "If set to 1, print error messages to the console");
  app.add_option("-v,--verbose", verbose, "If set to 1, print simulation progress");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  if (cerr_enabled == 0) std::cerr.setstate(std::ios::badbit);
  const bool progress = verbose != 0;
  auto say = [&](const char* text) {
    if (progress) std::cout << text << std::endl;
  };

  auto model = std::make_unique<tarvo::Model>();
  tarvo::Model& m = *model;
  try {
    const std::string seednumber = std::to_string(exseed);
    m.fulloutput = fullout;
    tarvo::check_run_name(runname);

    std::ifstream in(inputfile);
    if (!in) {
      std::cout << "Could not open input file for reading!" << std::endl;
      return 1;
    }
    rapidjson::IStreamWrapper isw(in);
    rapidjson::Document inputs;
    inputs.ParseStream(isw);
    if (inputs.HasParseError()) {
      std::cout << "Parsing of input file failed!" << std::endl;
      return 1;
    }
    say("Finished parsing input file");

    tarvo::SETPARAMS(inputs, m.p);
    tarvo::check_params(m.p);
    say("Exiting function SETPARAMS");

    tarvo::FOLDERS();
    say("Finished creating output folders");

    tarvo::compose_names(m, runname, seednumber);
    say("Finished creating output file names");

    tarvo::RESIZE(m);
    say("Exiting function RESIZE");

    tarvo::INITIALIZE(m, -exseed);
    say("Exiting function INITIALIZE; Entering simulation loop");

    std::snprintf(g_errorfile, sizeof g_errorfile, "%s", m.out.errorfilename.c_str());
    g_cerr_enabled = cerr_enabled != 0;
    signal(SIGALRM, catchAlarm);
    alarm(static_cast<unsigned>(2 * m.p.T));

    for (m.t = 1; m.t <= m.p.T; m.t++) tarvo::run_period(m, progress);
    // a run whose result files did not all survive it has not succeeded
    tarvo::check_result_files(m);

    say("End of simulation loop");
    return 0;
  } catch (const tarvo::ModelError& e) {
    return fatal(m, e);
  } catch (const tarvo::DrawError& e) {
    // t is 0 in the closing technical change of the initial conditions
    return fatal(m, tarvo::ModelError(tarvo::cat("\n\n ERROR: ", e.what, " in period ", m.t),
                                      tarvo::cat("\n ", e.what, " in period ", m.t)));
  } catch (const tarvo::RunError& e) {
    std::cout << e.what() << std::endl;
    return 1;
  } catch (const NEWMAT::BaseException& e) {
    // an index outside the state: a fault of the program, never a silent success
    std::cout << "internal error: " << (e.what() ? e.what() : "matrix error") << std::endl;
    return 1;
  } catch (const std::exception& e) {
    std::cout << "internal error: " << e.what() << std::endl;
    return 1;
  }
}
