/*
 * Builds what the tests run on: temporary folders, parameter documents edited in memory, models
 * sized from them, and runs of the real binary with its output captured. Documents start from the
 * baseline file and are changed by the setters before a model is made or the text is written out.
 * A TempDir must outlive whatever still uses files in it, because its destructor deletes the whole
 * tree.
 */
#include "support/test_support.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "state/steps.hpp"

namespace tarvo::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "tarvo_test_XXXXXX").string();
  // mkdtemp writes the final name over the X's, hence the writable buffer.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner rights come back first, on the root before its contents, since a folder a test has
  // locked can be neither listed nor emptied.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto& e : fs::recursive_directory_iterator(path_, ec))
    fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

bool exists(const std::string& path) { return fs::exists(path); }

// A final newline adds no empty last entry: "a\nb\n" gives two lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  std::string l;
  while (std::getline(s, l)) out.push_back(l);
  return out;
}

RunResult run_program(const std::vector<std::string>& args, const std::string& cwd) {
  return run_binary(TARVO_SFC_BIN, args, cwd);
}

RunResult run_binary(const std::string& binary, const std::vector<std::string>& args,
                     const std::string& cwd) {
  // Captured output goes to files in a folder of its own, so it neither clutters cwd nor blocks
  // the child on a full pipe.
  TempDir io;
  const std::string out_path = io.file("stdout"), err_path = io.file("stderr");
  pid_t pid = fork();
  if (pid == 0) {
    // The child leaves by _exit so that it does not flush stdio buffers or run exit handlers
    // copied from the test process. Status 127 marks a failed setup or exec.
    if (chdir(cwd.c_str()) != 0) _exit(127);
    if (!freopen(out_path.c_str(), "w", stdout) || !freopen(err_path.c_str(), "w", stderr))
      _exit(127);
    std::vector<char*> argv;
    std::string bin = binary;
    argv.push_back(bin.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Runs after chdir, so a relative binary path is resolved against cwd.
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  RunResult r;
  // Death by a signal becomes 128 plus its number, so an abort (6) gives 134.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  return r;
}

rapidjson::Document baseline_document() {
  rapidjson::Document d;
  d.Parse(read_file(std::string(TARVO_SOURCE_DIR) + "/params/baseline.json").c_str());
  if (d.HasParseError()) throw std::runtime_error("baseline.json does not parse");
  return d;
}

// Returns a reference into the document, so edits through it change d; a named group must already
// exist as a non-empty array.
static rapidjson::Value& group_object(rapidjson::Document& d, const char* group) {
  if (!*group) return d;
  return d[group][0];
}

void set_int(rapidjson::Document& d, const char* group, const char* key, int v) {
  auto& o = group_object(d, group);
  // AddMember does not look for an existing key, so without the removal the object would hold it
  // twice. The key text is copied into the document's allocator and need not outlive the call.
  o.RemoveMember(key);
  o.AddMember(rapidjson::Value(key, d.GetAllocator()), rapidjson::Value(v), d.GetAllocator());
}

void set_real(rapidjson::Document& d, const char* group, const char* key, double v) {
  auto& o = group_object(d, group);
  o.RemoveMember(key);
  o.AddMember(rapidjson::Value(key, d.GetAllocator()), rapidjson::Value(v), d.GetAllocator());
}

void remove_key(rapidjson::Document& d, const char* group, const char* key) {
  group_object(d, group).RemoveMember(key);
}

std::string to_json(const rapidjson::Document& d) {
  rapidjson::StringBuffer b;
  rapidjson::Writer<rapidjson::StringBuffer> w(b);
  d.Accept(w);
  return b.GetString();
}

rapidjson::Document small_document(int T) {
  rapidjson::Document d = baseline_document();
  set_int(d, "params", "N1", 3);
  set_int(d, "params", "N2", 12);
  set_int(d, "params", "T", T);
  return d;
}

std::unique_ptr<Model> sized_model(const rapidjson::Document& d, const std::string& dir) {
  auto m = std::make_unique<Model>();
  SETPARAMS(d, m->p);
  // Bad parameters throw here, before RESIZE allocates anything from them.
  check_params(m->p);
  m->out.errorfilename = dir + "/Errors.txt";
  write_file(m->out.errorfilename, "");  // as at the start of a run: reports append to it
  RESIZE(*m);
  return m;
}

std::unique_ptr<Model> energy_sector(const std::string& dir, int T) {
  auto owner = sized_model(small_document(T), dir);
  Model& m = *owner;
  m.tolerance = 1e-06;
  m.rng.seed = -7;
  m.w(2) = 1;
  m.pf = 0.01;
  m.mi_en = 0.025;
  m.t_CO2_en = 0;
  for (int tt = 1; tt <= T; tt++) {
    m.A_de(tt) = 0.4;
    m.EM_de(tt) = 1;
    // Fuel price over thermal efficiency, 0.025; it must follow any change to pf or A_de above.
    m.C_de(tt) = 0.01 / 0.4;  // as last computed
    m.CF_ge(tt) = 0.75;
  }
  m.exp_quota_0 = m.p.exp_quota;
  return owner;
}

// Only ModelError is turned into texts; any other exception passes through to the test.
FatalTexts fatal_texts(const std::function<void()>& step) {
  try {
    step();
  } catch (const ModelError& e) {
    return {e.console_text, e.file_text};
  }
  return {};
}

}  // namespace tarvo::testing
